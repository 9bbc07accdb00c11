#pragma once
// A control panel test: a booted machine with the chosen boards and the real main window with
// its pages, created modeless and shown (offscreen), as the program shows it. Input goes in as a
// person gives it: mouse events on the controls' widgets, then the window layer's queue is run.
// Message boxes are answered by the scripted responder (win32::setMessageBoxResponder).

#include <windows.h>

#include <gtest/gtest.h>
#include <win32ui/host.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>
#include <vector>

#include "app/orca_dialog.h"
#include "cpl_rig.h"
#include "kestrelpnl.h"
#include "win32/message_boxes.h"
#include "win32/system_drive.h"

namespace cpl_test {

// Input to a window, at a point in its client area.
inline QWidget* widgetOf(HWND hwnd) { return kt::win32ui::widgetOf(hwnd); }
inline void press(HWND hwnd, QPoint p)
{
    QTest::mousePress(widgetOf(hwnd), Qt::LeftButton, Qt::NoModifier, p);
    kt::win32ui::pump();
}
inline void moveTo(HWND hwnd, QPoint p)
{
    QWidget* w = widgetOf(hwnd);
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    kt::win32ui::pump();
}
inline void release(HWND hwnd, QPoint p)
{
    QTest::mouseRelease(widgetOf(hwnd), Qt::LeftButton, Qt::NoModifier, p);
    kt::win32ui::pump();
}
inline void click(HWND hwnd, QPoint p)
{
    press(hwnd, p);
    release(hwnd, p);
}
// A click in the middle of the window.
inline void click(HWND hwnd)
{
    RECT rc{};
    ::GetClientRect(hwnd, &rc);
    click(hwnd, QPoint(rc.right / 2, rc.bottom / 2));
}
inline void wheel(HWND hwnd, int delta, QPoint p = QPoint(5, 5))
{
    QWidget* w = widgetOf(hwnd);
    QWheelEvent e(p, w->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
    kt::win32ui::pump();
}
// The colour of a grabbed pixel as a COLORREF.
inline COLORREF pixelAt(const QImage& image, int x, int y)
{
    const QRgb c = image.pixel(x, y);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}
inline std::string windowText(HWND hwnd)
{
    char text[512] = {};
    ::GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

class CplTest : public ::testing::Test {
protected:
    // `createWindow` false: the test sets things up (registry values, the command line) and
    // calls CreateMainWindow itself.
    explicit CplTest(std::vector<BoardModel> boards = {BoardModel::Kestrel}, bool createWindow = true)
        : machine_(std::move(boards)), createWindow_(createWindow)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(machine_.booted());
        drive_ = std::filesystem::temp_directory_path() /
                 ("kt_cpl_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(drive_);
        std::filesystem::create_directories(drive_);
        win32::setSystemDrive(drive_);
        win32::clearMessageBoxes();
        if (createWindow_)
            CreateMainWindow();
    }
    void TearDown() override
    {
        DestroyMainWindow();
        win32::setMessageBoxResponder({});
        win32::setSystemDrive(std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(drive_, ignored);
    }

    void CreateMainWindow(const CString& commandLine = CString())
    {
        dialog_ = std::make_unique<COrcaDialog>();
        dialog_->SetCommandLine(commandLine);
        ASSERT_TRUE(dialog_->Create(COrcaDialog::kTemplateId));
        dialog_->ShowWindow(SW_SHOW);
        kt::win32ui::pump();
    }
    void DestroyMainWindow()
    {
        if (dialog_ && dialog_->m_hWnd)
            dialog_->DestroyWindow();
        dialog_.reset();
        kt::win32ui::pump();
    }

    COrcaDialog& dialog() { return *dialog_; }
    HWND hwnd() { return dialog_->m_hWnd; }
    HWND control(int id) { return ::GetDlgItem(dialog_->m_hWnd, id); }
    // A click in the middle of the main window's control `id`.
    void clickControl(int id)
    {
        HWND child = control(id);
        ASSERT_NE(child, nullptr) << "no control " << id;
        click(child);
    }
    // A click on tab `index` of the page tab.
    void selectTab(int index)
    {
        HWND tab = control(IDC_PAGE_TAB);
        RECT item{};
        ASSERT_TRUE(::SendMessageA(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
        click(tab, QPoint((item.left + item.right) / 2, (item.top + item.bottom) / 2));
    }
    int selectedTab() { return static_cast<int>(::SendMessageA(control(IDC_PAGE_TAB), TCM_GETCURSEL, 0, 0)); }

    // The library's notifications arrive on their own thread: runs the window layer's queue
    // until `done` holds (false when it did not within `timeoutMs`).
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            kt::win32ui::pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    QImage grab()
    {
        kt::win32ui::pump();
        return kt::win32ui::grab(hwnd());
    }
    // Saves the main window's grab as <build>/screenshots/cpl/<name>.png for a person to look at.
    void saveGrab(const std::string& name)
    {
        std::filesystem::create_directories(KT_SCREENSHOT_DIR);
        EXPECT_TRUE(grab().save(QString::fromStdString(std::string(KT_SCREENSHOT_DIR) + "/" + name + ".png")));
    }

    // Drive C: of the test's files (a host folder of its own).
    const std::filesystem::path& drive() const { return drive_; }

    CplMachine machine_;
    std::filesystem::path drive_;
    std::unique_ptr<COrcaDialog> dialog_;
    bool createWindow_;
};

}  // namespace cpl_test
