// DefWindowProc: the default handling every window procedure falls back on.
#include "gdi_objects.h"
#include "host_widget.h"

#include <algorithm>
#include <cstring>

using namespace kt::win32ui;

// Answers the messages a window procedure passes on, mostly by reading or writing the window's
// text, font, background brush and cursor. That record is touched under stateMutex, and the calls
// that draw, reach Qt or send messages come after the lock's scope has ended. Cursor messages are
// offered to the parent first, and wheel messages move up the parent chain.
LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        if (cs && cs->lpszName) {
            StateLock lock(stateMutex);
            if (Window* w = findWindow(hwnd)) w->text = cs->lpszName;
        }
        return TRUE;
    }
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        QWidget* widget = nullptr;
        {
            StateLock lock(stateMutex);
            Window* w = findWindow(hwnd);
            if (!w) return FALSE;
            w->text = text ? text : "";
            // Only a window without WS_CHILD shows its text as a widget title; a child just stores
            // it.
            if (!(w->style & WS_CHILD)) widget = w->widget;
        }
        if (widget) widget->setWindowTitle(QString::fromLocal8Bit(text ? text : ""));
        return TRUE;
    }
    case WM_GETTEXT: {
        StateLock lock(stateMutex);
        Window* w = findWindow(hwnd);
        auto* out = reinterpret_cast<char*>(lParam);
        if (!w || !out || wParam == 0) return 0;
        // wParam includes the terminator, so one character fewer is copied: a 4-byte buffer
        // receives "Hel" from "Hello".
        size_t n = std::min(w->text.size(), static_cast<size_t>(wParam - 1));
        std::memcpy(out, w->text.data(), n);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        StateLock lock(stateMutex);
        Window* w = findWindow(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT: {
        {
            StateLock lock(stateMutex);
            if (Window* w = findWindow(hwnd)) w->font = reinterpret_cast<HFONT>(wParam);
        }
        if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_GETFONT: {
        StateLock lock(stateMutex);
        Window* w = findWindow(hwnd);
        return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_PAINT: {
        // Nothing is drawn, but the pair validates the update region; otherwise the window would
        // keep being asked to paint.
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush;
        {
            StateLock lock(stateMutex);
            Window* w = findWindow(hwnd);
            brush = w ? w->background : nullptr;
        }
        // Zero tells the sender that the background was not erased.
        if (!brush) return 0;
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
        return 1;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETCURSOR: {
        HWND parent = GetParent(hwnd);
        if (parent && SendMessageA(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
        // wParam names the window under the pointer. A parent asked by its child returns FALSE
        // here, and the child then goes on to set its own cursor.
        if (reinterpret_cast<HWND>(wParam) != hwnd) return FALSE;
        HCURSOR cursor;
        {
            StateLock lock(stateMutex);
            Window* w = findWindow(hwnd);
            cursor = w ? w->cursor : nullptr;
        }
        SetCursor(cursor ? cursor : LoadCursorA(nullptr, IDC_ARROW));
        return FALSE;
    }
    case WM_MOUSEWHEEL:
        if (HWND parent = GetParent(hwnd)) return SendMessageA(parent, msg, wParam, lParam);
        return 0;
    default: return 0;
    }
}
