// Host side of the window layer, for programs and tests only (product code never includes it):
// the Qt application with the fonts registered, pumping the GUI thread's queue, grabbing a
// window's pixels, the resource tables of a program and what the shell stand-in was asked to open.
#pragma once

#include <windows.h>

#include "win32/shell_requests.h"

#include <QImage>

#include <memory>
#include <string>
#include <vector>

class QApplication;
class QWidget;

namespace kt::win32ui {

// Creates the QApplication (on the given Qt platform, e.g. "offscreen"; nullptr keeps Qt's
// choice), registers Tahoma from the system's fonts and starts pumping the queue. A missing font
// is reported on stderr with the family Qt falls back to.
class Application {
public:
    Application(int& argc, char** argv, const char* platform = nullptr);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    int exec();
    bool tahomaAvailable() const { return tahoma_; }

private:
    std::unique_ptr<QApplication> app_;
    bool tahoma_ = false;
};

// Runs Qt's events and the window layer's queue (sent, posted, paint) until nothing is left.
void pump();

// The window's pixels as shown: its backing image with its visible children drawn over it.
QImage grab(HWND hwnd);
QWidget* widgetOf(HWND hwnd);
// On a real display: waits (up to timeoutMs) until the top-level window is shown on the screen
// and returns the screen's pixels where the window is. Null when it never became visible.
QImage grabScreen(HWND hwnd, int timeoutMs = 5000);

// Files dropped at `at` (client coordinates of hwnd) on hwnd: WM_DROPFILES goes to hwnd or the
// nearest window around it that accepts files (which frees the block with DragFinish). False
// when no window there accepts files.
bool dropFiles(HWND hwnd, const std::vector<std::string>& paths, POINT at = {0, 0});

// The device-interface notifications windows asked for and still have (their windows exist).
struct DeviceNotification {
    HWND window;
    GUID interfaceClass;
};
std::vector<DeviceNotification> deviceNotifications();

void registerResource(HMODULE module, WORD id, LPCSTR type, const BYTE* data, size_t size);
void registerString(HMODULE module, UINT id, const std::string& text);

// What ShellExecuteA was asked (recorded by the Win32 library).
using ShellRequest = win32::ShellRequest;
using win32::clearShellRequests;
using win32::shellRequests;

}  // namespace kt::win32ui
