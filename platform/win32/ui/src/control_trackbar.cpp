// The trackbar class ("msctls_trackbar32"): an integer position in a range with line and page
// sizes; keys and clicks move it and report WM_VSCROLL or WM_HSCROLL to the parent.
#include "control_state.h"

#include <algorithm>

namespace kt::win32ui {
namespace {
// Holds a trackbar's range, position and step sizes and answers the TBM messages from them. A key
// press goes through setPos, which clamps and repaints, and only then through report, so the
// parent hears the clamped position. Painting derives the thumb from the same fields.
struct TrackbarState {
    int min = 0, max = 100, pos = 0, line = 1, page = 20;
};

// The code travels in the low word of wParam and the position in the high word, so just the low 16
// bits of pos arrive. The control's handle in lParam tells the parent which control moved.
void report(HWND hwnd, int code, int pos) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    UINT msg = (styleOf(hwnd) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    SendMessageA(parent, msg, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(hwnd));
}
}  // namespace

LRESULT CALLBACK trackbarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    TrackbarState* s = controlState<TrackbarState>(hwnd);
    if (!s) return 0;
    auto setPos = [&](int p, bool redraw) {
        p = std::clamp(p, s->min, s->max);
        if (p == s->pos) return false;
        s->pos = p;
        if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
        return true;
    };
    switch (msg) {
    case TBM_GETPOS: return s->pos;
    case TBM_GETRANGEMIN: return s->min;
    case TBM_GETRANGEMAX: return s->max;
    case TBM_SETPOS: setPos(static_cast<int>(lp), wp != 0); return 0;
    case TBM_SETRANGE:
        s->min = static_cast<short>(LOWORD(lp));
        // A maximum below the minimum is raised to it, because std::clamp needs min <= max: 10 and
        // 5 give the range 10 to 10.
        s->max = std::max<int>(s->min, static_cast<short>(HIWORD(lp)));
        setPos(s->pos, wp != 0);
        s->pos = std::clamp(s->pos, s->min, s->max);
        return 0;
    case TBM_SETRANGEMIN: s->min = static_cast<int>(lp); s->pos = std::max(s->pos, s->min); if (wp) InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case TBM_SETRANGEMAX: s->max = static_cast<int>(lp); s->pos = std::min(s->pos, s->max); if (wp) InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case TBM_SETLINESIZE: { int old = s->line; s->line = static_cast<int>(lp); return old; }
    case TBM_GETLINESIZE: return s->line;
    case TBM_SETPAGESIZE: { int old = s->page; s->page = static_cast<int>(lp); return old; }
    case TBM_GETPAGESIZE: return s->page;
    case WM_KEYDOWN: {
        int code = -1, p = s->pos;
        switch (wp) {
        case VK_LEFT: case VK_UP: code = SB_LINEUP; p -= s->line; break;
        case VK_RIGHT: case VK_DOWN: code = SB_LINEDOWN; p += s->line; break;
        case VK_PRIOR: code = SB_PAGEUP; p -= s->page; break;
        case VK_NEXT: code = SB_PAGEDOWN; p += s->page; break;
        case VK_HOME: code = SB_TOP; p = s->min; break;
        case VK_END: code = SB_BOTTOM; p = s->max; break;
        default: return 0;
        }
        setPos(p, true);
        // Sent even if the key could not move the position, for instance at the end of the range;
        // SB_ENDSCROLL then closes the action.
        report(hwnd, code, s->pos);
        report(hwnd, SB_ENDSCROLL, s->pos);
        return 0;
    }
    case WM_LBUTTONDOWN: SetFocus(hwnd); return 0;
    // Keeps a dialog from using the arrow keys to move the focus.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
        const bool vert = styleOf(hwnd) & TBS_VERT;
        // At least 1, so that a range of one value does not divide by zero.
        const int span = std::max(1, s->max - s->min);
        const int len = vert ? rc.bottom - 10 : rc.right - 10;
        // The thumb's centre. With range 0 to 100, position 50 and 210 pixels, len is 200 and at
        // is 105, so the thumb spans 101 to 109.
        const int at = 5 + (s->pos - s->min) * len / span;
        RECT thumb = vert ? RECT{0, at - 4, rc.right, at + 4} : RECT{at - 4, 0, at + 4, rc.bottom};
        drawPlainFace(dc, thumb, false, "", IsWindowEnabled(hwnd));
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

}  // namespace kt::win32ui
