// KestrelUninstaller on machines that kestrel-machine's install laid out.
#include <windows.h>

#include <gtest/gtest.h>
#include <win32ui/host.h>

#include <QImage>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "machine_rig.h"
#include "registry/reg_file.h"
#include "registry/store.h"
#include "uninstaller_app.h"
#include "uninstaller_dlg.h"
#include "win32/connection.h"
#include "win32/message_boxes.h"

namespace fs = std::filesystem;

namespace {

// The dialog with its status line watched: every text is read back from the status control.
class WatchedDialog : public CKestrelUninstallerDlg {
public:
    WatchedDialog(bool runAtOnce, bool clickButton) : CKestrelUninstallerDlg(runAtOnce), click_(clickButton) {}
    std::vector<std::string> shown;

protected:
    BOOL OnInitDialog() override {
        const BOOL result = CKestrelUninstallerDlg::OnInitDialog();
        if (click_) {
            // What the button sends when it is clicked, through the dialog's queue.
            HWND button = ::GetDlgItem(m_hWnd, IDC_UNINSTALL);
            ::PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_UNINSTALL, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        }
        return result;
    }
    void SetStatus(const char* text) override {
        CKestrelUninstallerDlg::SetStatus(text);
        char line[MAX_PATH] = {};
        ::GetWindowTextA(::GetDlgItem(m_hWnd, IDC_STATUS), line, MAX_PATH);
        shown.push_back(line);
    }

private:
    bool click_;
};

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> fileList(const fs::path& drive) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(drive))
        files.insert(fs::relative(entry.path(), drive).string() + (entry.is_directory() ? "/" : ""));
    return files;
}

class InstalledMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kt_uninstall_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        drive_ = dir_ / "drive_c";
        win32::clearDebugOutput();
        win32::clearMessageBoxes();
    }
    void TearDown() override {
        win32::setMessageBoxResponder({});
        fs::remove_all(dir_);
    }

    std::set<std::string> registryLines() {
        registry::Store store(dir_ / "registry.db");
        const fs::path file = dir_ / "export.reg";
        EXPECT_TRUE(registry::exportRegFile(store, file).ok());
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string text;  // the export is UTF-16LE; its text is ASCII
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) text += bytes[i];
        std::set<std::string> lines;
        std::istringstream stream(text);
        std::string key, line;
        while (std::getline(stream, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            if (line[0] == '[') key = line;
            lines.insert(line[0] == '[' ? line : key + " " + line);
        }
        return lines;
    }
    fs::path windows() const { return drive_ / "Windows"; }  // the rig's drive C: is dir_/drive_c

    fs::path dir_;
    fs::path drive_;
};

TEST_F(InstalledMachineTest, InstallLaysOutTheFilesTheInfAndTheAsioEntriesAndTheDriverRunsFromTheNextBoot) {
    MachineRig rig(dir_, RigOs::Vista);
    rig.layOutWindows();
    rig.install();
    for (const char* file : {"system32/drivers/kestrel_64.sys", "system32/kestrel_64.cpl", "system32/kestrelpnl.dll",
                             "system32/ktasio64.dll", "SysWOW64/ktasio.dll", "kestrelCpl.exe", "inf/oem0.inf",
                             "inf/OEM0.PNF"})
        EXPECT_TRUE(fs::is_regular_file(windows() / file)) << file;
    std::ifstream inf(windows() / "inf" / "oem0.inf");
    std::string first;
    std::getline(inf, first);
    EXPECT_EQ(first, "; Varnock Kestrel driver package (VarnockKestrel.inf)\r");

    const std::set<std::string> lines = registryLines();
    for (const char* key : {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO\\Varnock Kestrel ASIO]",
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\ASIO\\Varnock Kestrel ASIO]",
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52}\\InprocServer32]",
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Classes\\CLSID\\{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52}\\InprocServer32]"})
        EXPECT_EQ(lines.count(key), 1u) << key;
    EXPECT_EQ(lines.count("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Classes\\CLSID\\{4E8B2D17-93A6-4C5F-8E21-"
                          "6B0D7A3C9F52}\\InprocServer32] @=\"C:\\\\Windows\\\\SysWOW64\\\\ktasio.dll\""),
              1u);

    rig.boot();
        EXPECT_TRUE(rig.driverInstalled(0));
    EXPECT_TRUE(rig.driverRuns(0));
}

TEST_F(InstalledMachineTest, WithoutAnInstallationTheBoardOfAWindowsMachineHasNoDriver) {
    MachineRig rig(dir_, RigOs::Xp);
    rig.layOutWindows();
    rig.boot();
        EXPECT_FALSE(rig.driverInstalled(0));
    EXPECT_FALSE(rig.driverRuns(0));
}

// The edge cases on one machine: a read-only kestrel.sys, the board's INF with its PNF, another
// product's INF, an INF naming the board too late, a board at &REV_02 beside one with
// subsystem 5B201412; started with an argument on the NT family.
TEST_F(InstalledMachineTest, StartedWithAnArgumentItRemovesThePackageAndClosesWithoutAClick) {
    MachineRig rig(dir_, RigOs::Xp, true);
    rig.layOutWindows();
    rig.install();
    writeText(windows() / "inf" / "oem7.inf", "; Varnock Kestrel, second copy\r\n[Version]\r\n");
    writeText(windows() / "inf" / "OEM7.PNF", "pnf of oem7");
    writeText(windows() / "inf" / "oem9.inf", std::string(300, ';') + "\r\n; Varnock Kestrel\r\n");
    writeText(windows() / "lastgood" / "system32" / "drivers" / "kestrel.sys", "last good copy");
    fs::permissions(windows() / "system32" / "drivers" / "kestrel.sys", fs::perms::owner_write | fs::perms::group_write |
                    fs::perms::others_write, fs::perm_options::remove);

    rig.boot();
        ASSERT_TRUE(rig.driverRuns(0));
    ASSERT_TRUE(rig.driverRuns(1));
    win32::clearDebugOutput();

    CKestrelUninstallerApp app(1);
    EXPECT_FALSE(app.InitInstance());  // returned: nobody clicked

    EXPECT_FALSE(rig.driverRuns(0));
    EXPECT_TRUE(rig.uninstalled(0));
    EXPECT_TRUE(rig.driverRuns(1));  // SUBSYS_5B201412 stays
    const std::vector<std::string> debug = win32::debugOutput();
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "Found one: PCI\\VEN_1412&DEV_1712&SUBSYS_5B2C1412&REV_02"), 1);
    EXPECT_NE(std::find(debug.begin(), debug.end(), "C:\\Windows\\system32\\drivers\\kestrel.sys\r\n"), debug.end());
    EXPECT_NE(std::find(debug.begin(), debug.end(), "C:\\Windows\\system32\\drivers"), debug.end());

    for (const char* gone : {"system32/drivers/kestrel.sys", "system32/kestrel.cpl", "system32/kestrelpnl.dll",
                             "system32/ktasio.dll", "kestrelCpl.exe", "lastgood/system32/drivers/kestrel.sys",
                             "inf/oem0.inf", "inf/OEM0.PNF", "inf/oem7.inf", "inf/OEM7.PNF"})
        EXPECT_FALSE(fs::exists(windows() / gone)) << gone;
    for (const char* kept : {"inf/oem8.inf", "inf/OEM8.PNF", "inf/oem9.inf", "system32/other.dll"})
        EXPECT_TRUE(fs::exists(windows() / kept)) << kept;
    EXPECT_TRUE(win32::messageBoxes().empty());  // NT: no reboot question
    EXPECT_TRUE(rig.exitWindowsRequests().empty());

    const std::set<std::string> lines = registryLines();
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("Varnock Kestrel ASIO"), std::string::npos) << line;
        EXPECT_EQ(line.find("4E8B2D17"), std::string::npos) << line;
        EXPECT_EQ(line.find("SUBSYS_5B2C1412"), std::string::npos) << line;
    }
    bool tarnNode = false;
    for (const auto& line : lines) tarnNode |= line.find("SUBSYS_5B201412") != std::string::npos;
    EXPECT_TRUE(tarnNode);
}

TEST_F(InstalledMachineTest, TheStatusLineShowsEveryTextInOrderAndTheClickRunsTheProcedure) {
    MachineRig rig(dir_, RigOs::Xp);
    rig.layOutWindows();
    rig.install();
    rig.boot();
        WatchedDialog dialog(false, true);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.shown, (std::vector<std::string>{
                                "Uninstalling Devices...", "Searching for installed Files...",
                                "Uninstalling kestrelCpl.exe", "Uninstalling kestrel.cpl", "Uninstalling kestrelpnl.dll",
                                "Uninstalling ktasio.dll", "Uninstalling kestrel.sys", "Scanning oem0.inf",
                                "Found Orvik inf file oem0.inf", "Scanning oem8.inf", "Uninstalling done"}));
}

// Windows 98: the question is asked; Yes restarts (recorded by the machine), No does not.
class RebootTest : public InstalledMachineTest, public ::testing::WithParamInterface<int> {};

TEST_P(RebootTest, OnWindows9xTheRebootQuestionDecidesTheRestart) {
    MachineRig rig(dir_, RigOs::Win98);
    rig.layOutWindows();
    rig.install();
    rig.boot();
        WatchedDialog dialog(true, false);
    const int answer = GetParam();
    win32::setMessageBoxResponder([&](const win32::MessageBoxRecord&) {
        // The dialog after the run, while the question is open.
        kt::win32ui::pump();
        QImage shot = kt::win32ui::grab(dialog.GetSafeHwnd());
        EXPECT_FALSE(shot.isNull());
        if (answer == IDYES) shot.save(QString::fromStdString(std::string(KT_SCREENSHOT_DIR) + "/uninstaller_after_run.png"));
        return answer;
    });
    dialog.DoModal();
    const auto boxes = win32::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Portline Uninstall");
    EXPECT_EQ(boxes[0].text, "Your system must be rebooted in order for\nthis uninstall process to be completed.\n\n"
                             "Should your system be rebooted now?");
    EXPECT_EQ(boxes[0].type, static_cast<std::uint32_t>(MB_YESNO));
    if (answer == IDYES) {
        EXPECT_EQ(dialog.shown.back(), "Status: Initiating Reboot.");
        EXPECT_EQ(rig.exitWindowsRequests(), (std::vector<std::uint32_t>{EWX_REBOOT}));
    } else {
        EXPECT_EQ(dialog.shown.back(), "Uninstalling done");
        EXPECT_TRUE(rig.exitWindowsRequests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, RebootTest, ::testing::Values(IDYES, IDNO),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == IDYES ? "Yes" : "No");
                         });

// Install, then uninstall: the registry and drive C: come back to what they were, apart from
// what is left on purpose.
TEST_F(InstalledMachineTest, InstallThenUninstallLeavesTheRegistryAndTheWindowsFolderAsBefore) {
    MachineRig rig(dir_, RigOs::Vista);
    rig.layOutWindows();
    const std::set<std::string> registryBefore = registryLines();
    const std::set<std::string> filesBefore = fileList(drive_);
    rig.install();
    {
        rig.boot();
                CKestrelUninstallerApp app(1);
        app.InitInstance();
        rig.shutDown();
    }
    {
        // The next boot: the board is found again, without driver.
        rig.boot();
                EXPECT_FALSE(rig.driverInstalled(0));
        EXPECT_FALSE(rig.driverRuns(0));
        rig.shutDown();
    }
    EXPECT_EQ(fileList(drive_), filesBefore);
    const std::set<std::string> registryAfter = registryLines();
    for (const auto& line : registryBefore) EXPECT_EQ(registryAfter.count(line), 1u) << "lost: " << line;
    // Left on purpose: the driver's service key (the procedure removes no service), the
    // parents of the removed ASIO and class keys, and the interface class keys.
    const std::vector<std::string> allowed = {
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\kestrel",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO]",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node]",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\ASIO]",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Classes]",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Classes\\CLSID]",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes]",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID]",
        // Windows keeps the audio endpoints of a removed device (their state says not present).
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft]",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows]",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]",
        // The driver's names of its media categories are the system's once written.
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\MediaCategories",
    };
    for (const auto& line : registryAfter) {
        if (registryBefore.count(line) != 0) continue;
        // The interface classes stay as (empty) class keys; no interface key below them may.
        const std::string classes = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";
        const std::string below = line.rfind(classes, 0) == 0 ? line.substr(classes.size()) : std::string("x");
        const bool classKey = line == "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control]" || below == "]" ||
                              (below.back() == ']' && std::count(below.begin(), below.end(), '\\') == 1);
        const bool expected = classKey || std::any_of(allowed.begin(), allowed.end(), [&](const std::string& prefix) {
                                  return line.rfind(prefix, 0) == 0;
                              });
        EXPECT_TRUE(expected) << "left behind: " << line;
        if (expected) std::printf("left on purpose: %s\n", line.c_str());
    }
}

}  // namespace

namespace {

TEST_F(InstalledMachineTest, TheInstallCommandTakesOptionsOnEitherSideAndNamesABadArgument) {
    std::string out;
    const std::string store = (dir_ / "registry.db").string();
    EXPECT_EQ(runMachineCli({"install", "--os", "98", "--registry", store}, out), 0) << out;
    EXPECT_NE(out.find("installed the package on 1 board(s)"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_regular_file(windows() / "system32" / "drivers" / "kestrel.sys"));
    EXPECT_FALSE(fs::exists(windows() / "system32" / "drivers" / "kestrel_64.sys"));
    EXPECT_EQ(runMachineCli({"--registry", store, "install"}, out), 0) << out;
    EXPECT_TRUE(fs::is_regular_file(windows() / "inf" / "oem1.inf"));  // the next free number
    EXPECT_EQ(runMachineCli({"--registry", store, "install", "now"}, out), 2);
    EXPECT_NE(out.find("install takes no arguments, not 'now'"), std::string::npos) << out;
    EXPECT_EQ(runMachineCli({"--registry", store, "--os", "95", "install"}, out), 2);
}

}  // namespace
