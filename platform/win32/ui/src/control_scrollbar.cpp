// The scroll bar class ("ScrollBar") as a control: range, page and position, SetScrollInfo and
// friends, and a plain face. Clicks on its ends report line steps to the parent.
#include "control_state.h"

#include <algorithm>

namespace kt::win32ui {
namespace {
// Keeps a scroll bar's range, page and position, and answers both the SBM messages and the usual
// scroll functions, which forward to it by SendMessageA. Changes to range, page or position pass
// through clampPos, so the position stays where a full page still fits. A click on an end tells
// the parent and moves nothing itself; the parent is expected to set the new position.
struct ScrollState {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 0, 0, 0};
};

int clampPos(const SCROLLINFO& i, int pos) {
    // The last position is where the page still fits: range 0 to 99 with page 10 gives 99 - 10 + 1
    // = 90. Without a page it is nMax.
    const int top = i.nPage > 0 ? i.nMax - static_cast<int>(i.nPage) + 1 : i.nMax;
    // The inner max matters when the page is larger than the range, since std::clamp requires its
    // low bound not to exceed the high one.
    return std::clamp(pos, i.nMin, std::max(i.nMin, top));
}
}  // namespace

LRESULT CALLBACK scrollBarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    ScrollState* s = controlState<ScrollState>(hwnd);
    if (!s) return 0;
    SCROLLINFO& i = s->info;
    switch (msg) {
    case SBM_SETSCROLLINFO: {
        auto* in = reinterpret_cast<const SCROLLINFO*>(lp);
        if (!in) return i.nPos;
        // Range comes before page, and page before position, since each limit depends on the one
        // before. An inverted range collapses to its minimum.
        if (in->fMask & SIF_RANGE) i.nMin = in->nMin, i.nMax = std::max(in->nMin, in->nMax);
        // Range 0 to 100 holds 101 positions, so a page of 200 is cut to 101.
        if (in->fMask & SIF_PAGE) i.nPage = std::min<UINT>(in->nPage, static_cast<UINT>(i.nMax - i.nMin + 1));
        if (in->fMask & SIF_POS) i.nPos = in->nPos;
        // Runs even without SIF_POS, because a smaller range can strand the old position: with
        // page 10 and range cut to 0 to 50, position 90 becomes 41.
        i.nPos = clampPos(i, i.nPos);
        // A bar whose page covers its whole range has nothing to scroll: it stays drawn, disabled,
        // and comes back enabled once there is room again.
        if (in->fMask & SIF_DISABLENOSCROLL)
            EnableWindow(hwnd, i.nMax > i.nMin && static_cast<int>(i.nPage) < i.nMax - i.nMin + 1);
        if (wp) InvalidateRect(hwnd, nullptr, TRUE);
        return i.nPos;
    }
    case SBM_GETSCROLLINFO: {
        auto* out = reinterpret_cast<SCROLLINFO*>(lp);
        if (!out) return FALSE;
        // Fills in just the fields the caller's mask asks for; the others keep their values.
        if (out->fMask & SIF_RANGE) out->nMin = i.nMin, out->nMax = i.nMax;
        if (out->fMask & SIF_PAGE) out->nPage = i.nPage;
        if (out->fMask & SIF_POS) out->nPos = i.nPos;
        if (out->fMask & SIF_TRACKPOS) out->nTrackPos = i.nTrackPos;
        return TRUE;
    }
    case SBM_SETPOS: {
        // Returns the previous position, unlike SBM_SETSCROLLINFO, which returns the new one.
        int old = i.nPos;
        i.nPos = clampPos(i, static_cast<int>(wp));
        if (lp) InvalidateRect(hwnd, nullptr, TRUE);
        return old;
    }
    case SBM_GETPOS: return i.nPos;
    case SBM_SETRANGE:
        i.nMin = static_cast<int>(wp);
        i.nMax = std::max(i.nMin, static_cast<int>(lp));
        i.nPos = clampPos(i, i.nPos);
        return 0;
    case WM_LBUTTONDOWN: {
        RECT rc;
        GetClientRect(hwnd, &rc);
        const int x = GET_X_LPARAM(lp);
        // The end zones are as long as the bar is high: on a horizontal bar of 200 by 16, x below
        // 16 steps left and x from 184 steps right. The middle gives -1, as SB_LINELEFT is itself
        // 0.
        const int code = x < rc.bottom ? SB_LINELEFT : x >= rc.right - rc.bottom ? SB_LINERIGHT : -1;
        if (code >= 0 && GetParent(hwnd))
            SendMessageA(GetParent(hwnd), (styleOf(hwnd) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, 0),
                         reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        drawPlainFace(dc, rc, false, "", IsWindowEnabled(hwnd));
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

}  // namespace kt::win32ui

using namespace kt::win32ui;

int WINAPI SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    // Serves scroll bar controls; requests for a window's own built-in bars fail, here and in the
    // functions below.
    if (bar != SB_CTL) return 0;
    return static_cast<int>(SendMessageA(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
}
BOOL WINAPI GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (bar != SB_CTL) return FALSE;
    return static_cast<BOOL>(SendMessageA(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}
int WINAPI SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    if (bar != SB_CTL) return 0;
    return static_cast<int>(SendMessageA(hwnd, SBM_SETPOS, static_cast<WPARAM>(pos), redraw));
}
int WINAPI GetScrollPos(HWND hwnd, int bar) {
    return bar == SB_CTL ? static_cast<int>(SendMessageA(hwnd, SBM_GETPOS, 0, 0)) : 0;
}
BOOL WINAPI SetScrollRange(HWND hwnd, int bar, int lo, int hi, BOOL redraw) {
    if (bar != SB_CTL) return FALSE;
    SendMessageA(hwnd, SBM_SETRANGE, static_cast<WPARAM>(lo), hi);
    // SBM_SETRANGE doesn't repaint, so the redraw is done here.
    if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}
