// Mouse capture, keyboard focus, leave tracking, key state and cursors. The layer keeps one
// capture and one focus window for the GUI thread, where all windows live.
#include "host_widget.h"
#include "window_state.h"

#include <QCursor>
#include <QGuiApplication>

#include <set>

using namespace kt::win32ui;

namespace {
// The four window handles are not cleared here when a window dies; GetCapture and GetFocus test
// theirs with IsWindow on each read and drop a dead one, so read those two through the getters.
HWND gCapture = nullptr;
HWND gFocus = nullptr;
HWND gTracked = nullptr;
HWND gHover = nullptr;
HCURSOR gCursor = nullptr;
std::set<int> gKeysDown;

struct CursorShape {
    WORD id;
    Qt::CursorShape shape;
};
constexpr CursorShape kCursors[] = {{32512, Qt::ArrowCursor}, {32513, Qt::IBeamCursor},
                                    {32514, Qt::WaitCursor}, {32649, Qt::PointingHandCursor}};
// Cursor handles are this base plus the id, so no cursor object has to exist: id 32513 (0x7F01)
// becomes 0x7F7F01, and applyCursor finds the shape by the same sum.
constexpr ULONG_PTR kCursorBase = 0x7F0000;
}  // namespace

namespace kt::win32ui {

// A leave request serves once: the post is followed by clearing gTracked, so the window must call
// TrackMouseEvent again to hear of the next leave.
void mouseEnteredWindow(HWND h) {
    if (gTracked && gTracked != h) {
        PostMessageA(gTracked, WM_MOUSELEAVE, 0, 0);
        gTracked = nullptr;
    }
    gHover = h;
}

void mouseLeftWidget(HWND h) {
    if (gTracked == h) {
        PostMessageA(gTracked, WM_MOUSELEAVE, 0, 0);
        gTracked = nullptr;
    }
    if (gHover == h) gHover = nullptr;
}

// A null or unknown cursor handle matches no table entry and leaves the arrow.
void applyCursor(HWND h) {
    QWidget* w = widgetOf(h);
    if (!w) return;
    auto value = reinterpret_cast<ULONG_PTR>(gCursor);
    Qt::CursorShape shape = Qt::ArrowCursor;
    for (auto& c : kCursors)
        if (value == kCursorBase + c.id) shape = c.shape;
    w->setCursor(shape);
}

void noteKey(int vk, bool down) {
    if (down) gKeysDown.insert(vk);
    else gKeysDown.erase(vk);
}

}  // namespace kt::win32ui

HWND WINAPI SetCapture(HWND hwnd) {
    if (!IsWindow(hwnd)) return nullptr;
    HWND old = gCapture;
    // The new owner is stored before the old one is told, so a WM_CAPTURECHANGED handler that
    // calls GetCapture already sees it.
    gCapture = hwnd;
    if (old && old != hwnd) SendMessageA(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL WINAPI ReleaseCapture() {
    HWND old = gCapture;
    gCapture = nullptr;
    if (old) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND WINAPI GetCapture() {
    if (gCapture && !IsWindow(gCapture)) gCapture = nullptr;
    return gCapture;
}

HWND WINAPI SetFocus(HWND hwnd) {
    if (hwnd && (!IsWindow(hwnd) || !IsWindowEnabled(hwnd))) return nullptr;
    HWND old = gFocus;
    if (old && !IsWindow(old)) old = nullptr;
    // Setting the focus to the window that already has it sends no messages.
    if (old == hwnd) return old;
    // Stored before either message goes out, so both handlers see the new focus through GetFocus;
    // the loser is told before the winner.
    gFocus = hwnd;
    if (old) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd) {
        if (QWidget* w = widgetOf(hwnd)) w->setFocus(Qt::OtherFocusReason);
        SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}

HWND WINAPI GetFocus() {
    if (gFocus && !IsWindow(gFocus)) gFocus = nullptr;
    return gFocus;
}

BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT tme) {
    if (!tme || tme->cbSize != sizeof(TRACKMOUSEEVENT) || !IsWindow(tme->hwndTrack)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only leave tracking is acted on; other requests succeed without effect.
    if (!(tme->dwFlags & TME_LEAVE)) return TRUE;
    if (tme->dwFlags & TME_CANCEL) {
        if (gTracked == tme->hwndTrack) gTracked = nullptr;
        return TRUE;
    }
    if (gHover != tme->hwndTrack) {
        // The pointer is not over the window: the leave is due at once.
        PostMessageA(tme->hwndTrack, WM_MOUSELEAVE, 0, 0);
        return TRUE;
    }
    gTracked = tme->hwndTrack;
    return TRUE;
}

BOOL WINAPI GetCursorPos(LPPOINT p) {
    if (!p) return FALSE;
    QPoint q = QCursor::pos();
    *p = {q.x(), q.y()};
    return TRUE;
}

// Shift and Control also count as down when Qt reports the modifier, which covers presses that
// noteKey was not told of. Down is the high bit alone, a negative SHORT; the low toggle bit is
// never set.
SHORT WINAPI GetKeyState(int vk) {
    auto mods = QGuiApplication::queryKeyboardModifiers();
    bool down = gKeysDown.count(vk) > 0;
    if (vk == VK_SHIFT) down = down || (mods & Qt::ShiftModifier);
    if (vk == VK_CONTROL) down = down || (mods & Qt::ControlModifier);
    return down ? static_cast<SHORT>(0x8000) : 0;
}

SHORT WINAPI GetAsyncKeyState(int vk) { return GetKeyState(vk); }

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (instance || !IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& c : kCursors)
        if (c.id == id) return reinterpret_cast<HCURSOR>(kCursorBase + id);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    HCURSOR old = gCursor;
    gCursor = cursor;
    // The window under the pointer changes at once; with none hovered, the cursor is only
    // remembered.
    if (gHover) applyCursor(gHover);
    return old;
}

HCURSOR WINAPI GetCursor() { return gCursor; }
