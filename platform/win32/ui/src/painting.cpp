// Invalidation and WM_PAINT. A window's invalid region grows with InvalidateRect from any thread;
// the owner's queue turns it into WM_PAINT when nothing else is queued, and UpdateWindow sends
// WM_PAINT at once (from another thread it waits until the owner has painted). BeginPaint hands
// out a DC clipped to the invalid region and validates it; EndPaint shows the new pixels.
#include "host_widget.h"
#include "window_state.h"

namespace kt::win32ui {

void dispatchPaint(HWND hwnd) {
    WNDPROC proc;
    int before;
    {
        StateLock lock(stateMutex);
        Window* w = findWindow(hwnd);
        if (!w) return;
        proc = w->proc;
        before = w->beginPaints;
    }
    CallWindowProcA(proc, hwnd, WM_PAINT, 0, 0);
    // A window procedure that ignores WM_PAINT must not make the queue paint forever; one that
    // painted keeps whatever was invalidated while it painted (another thread may have).
    StateLock lock(stateMutex);
    if (Window* w = findWindow(hwnd); w && w->beginPaints == before) {
        w->invalid = QRegion();
        w->eraseNeeded = false;
        w->internalPaint = false;
    }
}

HWND firstInvalidWindow(DWORD thread, HWND filter) {
    // Handles grow with creation, so parents come before their children.
    HWND best = nullptr;
    ULONG_PTR bestKey = ~ULONG_PTR{0};
    forEachWindow([&](Window& w) {
        if (w.thread != thread || (filter && w.handle != filter)) return;
        if (w.invalid.isEmpty() && !w.internalPaint) return;
        if (!(w.style & WS_VISIBLE) || w.destroying) return;
        auto key = reinterpret_cast<ULONG_PTR>(w.handle);
        if (key < bestKey) {
            bestKey = key;
            best = w.handle;
        }
    });
    return best;
}

}  // namespace kt::win32ui

using namespace kt::win32ui;

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rc, BOOL erase) {
    DWORD owner;
    {
        StateLock lock(stateMutex);
        Window* w = findWindow(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        const int cx = w->rect.right - w->rect.left, cy = w->rect.bottom - w->rect.top;
        QRect area = rc ? QRect(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top) : QRect(0, 0, cx, cy);
        area &= QRect(0, 0, cx, cy);
        if (!area.isEmpty()) w->invalid += area;
        if (erase) w->eraseNeeded = true;
        owner = w->thread;
    }
    wakeThread(owner);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rc) {
    StateLock lock(stateMutex);
    Window* w = findWindow(hwnd);
    if (!w) return FALSE;
    if (rc) w->invalid -= QRect(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
    else w->invalid = QRegion();
    if (w->invalid.isEmpty()) w->eraseNeeded = false;
    return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rc, BOOL) {
    StateLock lock(stateMutex);
    Window* w = findWindow(hwnd);
    if (!w) return FALSE;
    QRect b = w->invalid.boundingRect();
    if (rc) *rc = {b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
    return !w->invalid.isEmpty();
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
    {
        StateLock lock(stateMutex);
        Window* w = findWindow(hwnd);
        if (!w) return FALSE;
        if (w->thread != GetCurrentThreadId()) {
            // From another thread: the owner checks and paints in one step, so a paint the owner's
            // queue already made is not repeated, and this thread waits until it is done.
            lock.unlock();
            SendMessageA(hwnd, kUpdateNowMessage, 0, 0);
            return IsWindow(hwnd);
        }
        if ((w->invalid.isEmpty() && !w->internalPaint) || !(w->style & WS_VISIBLE)) return TRUE;
    }
    dispatchPaint(hwnd);
    return TRUE;
}

BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* rc, HRGN, UINT flags) {
    if (!IsWindow(hwnd)) return FALSE;
    if (flags & RDW_INVALIDATE) InvalidateRect(hwnd, rc, (flags & RDW_ERASE) != 0);
    if (flags & RDW_INTERNALPAINT) {
        StateLock lock(stateMutex);
        if (Window* w = findWindow(hwnd)) w->internalPaint = true;
    }
    if (flags & RDW_VALIDATE) ValidateRect(hwnd, rc);
    if (flags & RDW_ALLCHILDREN) {
        std::vector<HWND> children;
        {
            StateLock lock(stateMutex);
            if (Window* w = findWindow(hwnd)) children = w->children;
        }
        for (HWND c : children) RedrawWindow(c, nullptr, nullptr, flags & ~RDW_UPDATENOW);
    }
    if (flags & RDW_UPDATENOW) {
        UpdateWindow(hwnd);
        if (flags & RDW_ALLCHILDREN) {
            std::vector<HWND> children;
            {
                StateLock lock(stateMutex);
                if (Window* w = findWindow(hwnd)) children = w->children;
            }
            for (HWND c : children) RedrawWindow(c, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        }
    }
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    QRegion region;
    bool erase;
    {
        StateLock lock(stateMutex);
        Window* w = findWindow(hwnd);
        if (!w || !ps || w->thread != GetCurrentThreadId()) return nullptr;
        region = w->invalid;
        erase = w->eraseNeeded;
        ++w->beginPaints;
        w->invalid = QRegion();
        w->eraseNeeded = false;
        w->internalPaint = false;
    }
    HDC dc = createWindowDC(hwnd, &region);
    *ps = PAINTSTRUCT{};
    ps->hdc = dc;
    QRect b = region.boundingRect();
    ps->rcPaint = {b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
    ps->fErase = erase && SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    return dc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

HDC WINAPI GetDC(HWND hwnd) {
    Window* w = windowOrNull(hwnd);
    if (!w || w->thread != GetCurrentThreadId()) return nullptr;
    return createWindowDC(hwnd, nullptr);
}

int WINAPI ReleaseDC(HWND hwnd, HDC dc) {
    if (!dc) return 0;
    destroyDC(dc);
    if (QWidget* widget = widgetOf(hwnd)) widget->update();
    return 1;
}
