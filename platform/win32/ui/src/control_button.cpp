// The "Button" class: push buttons and check boxes. Owner-drawn buttons (BS_OWNERDRAW) ask their
// parent to draw them with WM_DRAWITEM; a click is reported as BN_CLICKED in WM_COMMAND.
#include "control_state.h"

namespace kt::win32ui {
namespace {
// Handles input and painting for button windows, with its state in the window's control slot.
// Mouse input captures on press, follows the pointer, and clicks if released inside; Space and
// BM_CLICK reach the same click function. That function updates the check mark and then notifies
// the parent. Painting is left to the parent for owner-drawn buttons and done by drawPlainFace
// otherwise.
struct ButtonState {
    int check = BST_UNCHECKED;
    bool pushed = false;
    bool focused = false;
    bool tracking = false;
};

bool inside(HWND hwnd, LPARAM lp) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    // PtInRect leaves out the right and bottom edges: on a button 80 wide, x = 79 is inside and 80
    // is not. Under capture, coordinates can be negative, which the signed macros preserve.
    return PtInRect(&rc, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
}

void click(HWND hwnd, ButtonState& s) {
    const DWORD type = styleOf(hwnd) & BS_TYPEMASK;
    // The check changes before the parent is told, so a BM_GETCHECK sent from its BN_CLICKED
    // handler reads the new value. Types other than the two automatic ones leave the check alone.
    if (type == BS_AUTOCHECKBOX) s.check = s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    if (type == BS_AUTORADIOBUTTON) s.check = BST_CHECKED;
    InvalidateRect(hwnd, nullptr, TRUE);
    // Keep this last: the parent may destroy the button while handling it, and s would then be
    // gone.
    notifyParent(hwnd, BN_CLICKED);
}
}  // namespace

void drawPlainFace(HDC dc, const RECT& rc, bool pushed, const char* text, bool enabled) {
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &rc, face);
    DeleteObject(face);
    HBRUSH frame = CreateSolidBrush(pushed ? 0x404040 : 0xA0A0A0);
    FrameRect(dc, &rc, frame);
    DeleteObject(frame);
    // DrawTextA takes a writable rectangle, so it gets a copy.
    RECT t = rc;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT));
    DrawTextA(dc, text, -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

LRESULT CALLBACK buttonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    ButtonState* s = controlState<ButtonState>(hwnd);
    if (!s) return 0;
    switch (msg) {
    case BM_GETCHECK: return s->check;
    case BM_SETCHECK:
        // Setting the same value again causes no repaint, and the parent isn't notified in either
        // case.
        if (s->check != static_cast<int>(wp)) {
            s->check = static_cast<int>(wp);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    // The check value sits in the low bits with flags above it: checked and focused gives 1 | 8 =
    // 9.
    case BM_GETSTATE: return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        s->pushed = wp != 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case BM_SETSTYLE: {
        // Replaces the type bits and keeps the rest of the window style.
        DWORD style = (styleOf(hwnd) & ~BS_TYPEMASK) | (static_cast<DWORD>(wp) & BS_TYPEMASK);
        SetWindowLongPtrA(hwnd, GWL_STYLE, style);
        if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case BM_CLICK: click(hwnd, *s); return 0;
    case WM_LBUTTONDOWN:
    // The second press of a fast pair arrives as a double click; treating it as a press keeps that
    // click from being lost.
    case WM_LBUTTONDBLCLK:
        // Capture brings the release here even when the pointer has left the button.
        SetCapture(hwnd);
        SetFocus(hwnd);
        s->tracking = true;
        s->pushed = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_MOUSEMOVE:
        // Repaints just when the pointer crosses the edge, so the button pops up outside and sinks
        // again inside.
        if (s->tracking && s->pushed != inside(hwnd, lp)) {
            s->pushed = !s->pushed;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->tracking) {
            const bool hit = inside(hwnd, lp);
            // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED would otherwise look like a
            // lost press.
            s->tracking = false;
            s->pushed = false;
            ReleaseCapture();
            InvalidateRect(hwnd, nullptr, TRUE);
            if (hit) click(hwnd, *s);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // lp is the window taking the capture. Losing it to another window cancels the press
        // without a click.
        if (s->tracking && reinterpret_cast<HWND>(lp) != hwnd) {
            s->tracking = false;
            s->pushed = false;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_KEYDOWN:
        if (wp == VK_SPACE) {
            s->pushed = true;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_KEYUP:
        // Needs the press to have been seen here, so a Space held down before focus arrived
        // doesn't click. The repaint comes from click.
        if (wp == VK_SPACE && s->pushed) {
            s->pushed = false;
            click(hwnd, *s);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = msg == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    // Claims the erase is done; WM_PAINT covers the face itself, which avoids flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        const bool enabled = IsWindowEnabled(hwnd);
        if ((styleOf(hwnd) & BS_TYPEMASK) == BS_OWNERDRAW) {
            UINT state = (s->pushed ? ODS_SELECTED : 0) | (s->focused ? ODS_FOCUS : 0) |
                         (enabled ? 0 : ODS_DISABLED) | (s->check == BST_CHECKED ? ODS_CHECKED : 0);
            sendDrawItem(hwnd, ODT_BUTTON, 0, state, dc, rc);
        } else {
            char text[256];
            GetWindowTextA(hwnd, text, sizeof text);
            // A checked plain button is drawn sunken, the same as a pressed one.
            drawPlainFace(dc, rc, s->pushed || s->check == BST_CHECKED, text, enabled);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

}  // namespace kt::win32ui
