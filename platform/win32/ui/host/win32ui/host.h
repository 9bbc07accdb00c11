// Host side of the window layer, for programs and tests only (product code never includes it):
// the Qt application with the fonts registered, pumping the GUI thread's queue, grabbing a
// window's pixels, the resource tables of a program and what the shell stand-in was asked to open.
#pragma once

#include <windows.h>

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

void registerResource(HMODULE module, WORD id, LPCSTR type, const BYTE* data, size_t size);
void registerString(HMODULE module, UINT id, const std::string& text);

struct ShellRequest {
    HWND hwnd;
    std::string verb;
    std::string file;
    std::string parameters;
    std::string directory;
    int show;
    bool opened;
};
std::vector<ShellRequest> shellRequests();
void clearShellRequests();

}  // namespace kt::win32ui
