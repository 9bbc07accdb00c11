// Internal state of the window layer: the window objects behind the handles, the registered
// classes, the per-thread message queues and the GDI objects. One mutex (stateMutex) guards the
// handle table, the queues and every window's invalid region; window procedures are never called
// with it held. Windows live on the Qt GUI thread (their widgets must); any thread may send or
// post to them, and any thread has its own queue for PostThreadMessage and GetMessage.
#pragma once

#include <windows.h>

#include <QImage>
#include <QRegion>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QWidget;

namespace kt::win32ui {

class HostWidget;

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

struct Window {
    HWND handle = nullptr;
    std::string className;
    WNDPROC proc = nullptr;
    UINT classStyle = 0;
    HBRUSH background = nullptr;
    HCURSOR cursor = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    std::vector<HWND> children;
    int id = 0;
    std::string text;
    RECT rect{};  // relative to the parent's client area; screen coordinates for a top-level window
    DWORD thread = 0;
    LONG_PTR userData = 0;
    HFONT font = nullptr;
    std::string tooltip;
    bool destroying = false;
    // Painting: the window's pixels (client size) and what still needs a WM_PAINT.
    QImage backing;
    QRegion invalid;
    bool eraseNeeded = false;
    bool internalPaint = false;
    int beginPaints = 0;  // BeginPaint calls so far: tells whether a WM_PAINT handler painted
    HostWidget* widget = nullptr;
    // Per-class extra state of the built-in controls (button, trackbar, tab, combo, scroll bar).
    std::shared_ptr<void> control;
};

struct SentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    DWORD sender = 0;
};

struct ThreadQueue {
    DWORD thread = 0;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::condition_variable_any changed;
    bool quit = false;
    int quitCode = 0;
    HHOOK cbtHook = nullptr;
    HOOKPROC cbtProc = nullptr;
};

// Sent by UpdateWindow on another thread; the owner's queue handles it, no window procedure sees it.
constexpr UINT kUpdateNowMessage = 0x7FF0;

extern std::recursive_mutex stateMutex;
using StateLock = std::unique_lock<std::recursive_mutex>;

// All under stateMutex.
Window* findWindow(HWND h);
ThreadQueue& queueOf(DWORD thread);
void wakeThread(DWORD thread);  // the queue of `thread` has something new (takes the lock)

// Unlocked helpers (take the lock themselves).
Window* windowOrNull(HWND h);  // GUI-thread use only: the pointer stays valid until destruction
bool isGuiThread();
DWORD guiThread();
QWidget* widgetOf(HWND h);
void dispatchPendingPaints(DWORD thread);
void processSentMessages(DWORD thread);
void postInput(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
void invalidateWhole(Window& w, bool erase);
HWND windowAtScreen(HWND topLevel, POINT screen);
HWND topLevelOf(HWND h);
HWND firstInvalidWindow(DWORD thread, HWND filter);  // under stateMutex
void dispatchPaint(HWND hwnd);  // WM_PAINT to the window procedure, on the owner's thread
void forEachWindow(const std::function<void(Window&)>& f);  // under stateMutex
void resizeBacking(Window& w);
void killTimersOf(HWND hwnd);

// Built-in window classes of the common controls.
LRESULT CALLBACK buttonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK comboProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK trackbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK tabProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK scrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK dialogProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK staticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK tooltipProc(HWND, UINT, WPARAM, LPARAM);

// Screen of the layer's device contexts (GDI) used by the built-in controls.
QImage* surfaceOf(HDC dc);

// Tracking for WM_MOUSELEAVE and the cursor.
void mouseEnteredWindow(HWND h);
void mouseLeftWidget(HWND h);
void applyCursor(HWND h);

}  // namespace kt::win32ui

namespace kt::win32ui {
void installPump();     // on the GUI thread, once the QApplication exists
void installMessageBoxPresenter();  // message boxes answered by a person (message_box.cpp)
void installFileDialogPresenter();  // open and save dialogs answered by a person (file_dialog.cpp)
void pumpMessages();    // dispatches what the GUI thread's queue holds, paints included
bool messagesPending(); // the GUI thread's queue holds something or a window needs painting
}  // namespace kt::win32ui

namespace kt::win32ui {
HDC createWindowDC(HWND hwnd, const QRegion* clip);  // a DC drawing into the window's pixels
void destroyDC(HDC dc);
}  // namespace kt::win32ui

namespace kt::win32ui {
const QImage* iconImage(HICON icon);  // nullptr when not an icon handle
}  // namespace kt::win32ui
