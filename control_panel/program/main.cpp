// kestrelcpl: the control panel program. It boots the simulated PC it shows (or attaches to a
// served one), then runs the application as Windows would start it.
#include <win32ui/host.h>

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/orca_cpl_app.h"
#include "app/orca_dialog.h"
#include "command_line.h"
#include "machine/hosted_machine.h"
#include "pages/orca_page.h"
#include "panel_resources.h"
#include "win32/socket_wire.h"

namespace {

using cpl_program::Options;

constexpr int kExitOk = 0, kExitFailure = 1, kExitUsage = 2;

// The tab position of page `index` (pages come in a fixed order; a missing one takes none).
int TabPosition(const COrcaDialog& dialog, int index)
{
    int position = 0;
    for (int i = 0; i < index; ++i)
        position += dialog.Page(i) != nullptr;
    return dialog.Page(index) ? position : -1;
}

class ProgramApp : public COrcaCplApp {
public:
    explicit ProgramApp(const Options& options) : m_options(options) {}
    int ExitCode() const { return m_exitCode; }

protected:
    void RunMainWindow(COrcaDialog& dialog) override
    {
        if (!m_options.screenshot.empty()) {
            Screenshot(dialog);
            return;
        }
        // Both run once the modal loop has started, with the window and its pages made.
        QTimer::singleShot(0, [this, &dialog] {
            if (m_options.pageGiven)
                dialog.Tab().SelectPage(TabPosition(dialog, m_options.page));
        });
        if (m_options.runForSeconds) {
            // Closed as a person closes it (the save questions may still be asked).
            QTimer::singleShot(static_cast<int>(*m_options.runForSeconds * 1000), [&dialog] {
                if (dialog.m_hWnd)
                    dialog.PostMessage(WM_CLOSE);
            });
        }
        dialog.DoModal();
    }

private:
    void Screenshot(COrcaDialog& dialog)
    {
        m_exitCode = kExitFailure;
        if (!dialog.Create(COrcaDialog::kTemplateId))
            return;
        dialog.ShowWindow(SW_SHOW);
        if (m_options.pageGiven) {
            const int position = TabPosition(dialog, m_options.page);
            if (position < 0) {
                std::fprintf(stderr, "kestrelcpl: the %s page is not in this build\n", cpl_program::kPageNames[m_options.page]);
                dialog.DestroyWindow();
                return;
            }
            dialog.Tab().SelectPage(position);
        }
        kt::win32ui::pump();
        const QImage image = kt::win32ui::grab(dialog.m_hWnd);
        if (image.isNull() || !image.save(QString::fromStdString(m_options.screenshot), "PNG"))
            std::fprintf(stderr, "kestrelcpl: cannot save the screenshot as %s\n", m_options.screenshot.c_str());
        else
            m_exitCode = kExitOk;
        dialog.DestroyWindow();
    }

    const Options& m_options;
    int m_exitCode = kExitOk;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = cpl_program::ParseCommandLine(args);
    if (auto* error = std::get_if<cpl_program::UsageError>(&parsed)) {
        std::fprintf(stderr, "kestrelcpl: %s\n", error->message.c_str());
        return kExitUsage;
    }
    const Options& options = std::get<Options>(parsed);
    if (options.help) {
        std::fputs(cpl_program::UsageText().c_str(), stdout);
        return kExitOk;
    }

    // A served machine is used when one is named and no machine of our own is asked for.
    const char* socket = std::getenv(win32::wire::kSocketVariable);
    std::unique_ptr<machine::HostedMachine> host;
    if (!socket || !*socket || !options.machineArgs.empty()) {
        try {
            host = std::make_unique<machine::HostedMachine>(options.machineArgs);
        } catch (const machine::MachineArgsError& error) {
            std::fprintf(stderr, "kestrelcpl: %s\n", error.what());
            return kExitUsage;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "kestrelcpl: the machine did not start: %s\n", error.what());
            return kExitFailure;
        }
    }

    kt::win32ui::Application qt(argc, argv, options.screenshot.empty() ? nullptr : "offscreen");
    RegisterPanelResources();
    ProgramApp app(options);
    app.m_lpCmdLine = options.commandLine.c_str();
    app.InitInstance();
    app.ExitInstance();
    return app.ExitCode();
}
