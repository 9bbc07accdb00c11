// The tab control class ("SysTabControl32"): one row of tabs along the top. A click on another
// tab asks the parent (TCN_SELCHANGING, which may refuse), selects it and reports TCN_SELCHANGE.
// With TCS_OWNERDRAWFIXED the parent draws each tab through WM_DRAWITEM.
#include "control_state.h"

#include <QFontMetrics>

#include <algorithm>
#include <cstring>

namespace kt::win32ui {
namespace {
// Keeps a row of tabs and works out their rectangles afresh from texts and sizes whenever they are
// needed. Painting, hit testing and TCM_GETITEMRECT share itemRect, so a click lands on the tab
// that was drawn there. A click asks the parent, changes the selection and then reports it, while
// TCM_SETCURSEL changes it without notifying.
struct TabItem {
    std::string text;
    LPARAM param = 0;
};
// current is -1 exactly when there are no tabs: the first insert selects tab 0, and TCM_SETCURSEL
// refuses an index out of range.
struct TabState {
    std::vector<TabItem> items;
    int current = -1;
    // A zero here means unset: the row height falls back to kDefaultRow and the width follows the
    // text.
    SIZE itemSize{0, 0};
    // Negative means kDefaultMinWidth applies.
    int minWidth = -1;
};

constexpr int kDefaultRow = 20;
constexpr int kTextPadding = 12;
constexpr int kDefaultMinWidth = 42;

int rowHeight(const TabState& s) { return s.itemSize.cy > 0 ? s.itemSize.cy : kDefaultRow; }

// Adds up widths from the left, so the cost grows with the index. An index past the end would
// yield the last tab's rectangle, which is why callers check it first.
RECT itemRect(HWND hwnd, const TabState& s, int index) {
    int x = 2;
    const int minW = s.minWidth >= 0 ? s.minWidth : kDefaultMinWidth;
    QFontMetrics m(QFont(QStringLiteral("Tahoma")));
    RECT r{};
    for (int i = 0; i <= index && i < static_cast<int>(s.items.size()); ++i) {
        // A fixed width wins outright; otherwise the tab takes the largest of minimum, set width
        // and padded text. With default sizes, text 40 wide gives 40 + 12 = 52, so the first tab
        // spans x 2 to 54 and the next starts at 54.
        int w = (styleOf(hwnd) & TCS_FIXEDWIDTH) && s.itemSize.cx > 0
                    ? s.itemSize.cx
                    : std::max(minW, std::max<int>(s.itemSize.cx, m.horizontalAdvance(QString::fromStdString(s.items[i].text)) + kTextPadding));
        r = {x, 2, x + w, 2 + rowHeight(s)};
        x += w;
    }
    return r;
}

void notify(HWND hwnd, UINT code, LRESULT* result) {
    NMHDR nm{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), code};
    // With no parent the answer stays 0, which WM_LBUTTONDOWN reads as permission to switch.
    LRESULT r = 0;
    if (HWND parent = GetParent(hwnd)) r = SendMessageA(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
    if (result) *result = r;
}
}  // namespace

LRESULT CALLBACK tabProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    TabState* s = controlState<TabState>(hwnd);
    if (!s) return 0;
    const int count = static_cast<int>(s->items.size());
    switch (msg) {
    case TCM_GETITEMCOUNT: return count;
    case TCM_INSERTITEM: {
        auto* item = reinterpret_cast<const TCITEMA*>(lp);
        if (!item) return -1;
        // An index beyond the end appends, and a negative one inserts at the front.
        int at = std::clamp(static_cast<int>(wp), 0, count);
        TabItem t;
        if ((item->mask & TCIF_TEXT) && item->pszText) t.text = item->pszText;
        if (item->mask & TCIF_PARAM) t.param = item->lParam;
        s->items.insert(s->items.begin() + at, t);
        // The first tab becomes selected. Later, inserting at or before the current tab moves the
        // index along with it: current 1 and an insert at 0 gives 2, the same tab as before.
        if (s->current < 0) s->current = 0;
        else if (at <= s->current && count > 0) ++s->current;
        InvalidateRect(hwnd, nullptr, TRUE);
        return at;
    }
    case TCM_SETITEM:
    case TCM_GETITEM: {
        auto* item = reinterpret_cast<TCITEMA*>(lp);
        int i = static_cast<int>(wp);
        if (!item || i < 0 || i >= count) return FALSE;
        if (msg == TCM_SETITEM) {
            if ((item->mask & TCIF_TEXT) && item->pszText) s->items[i].text = item->pszText;
            if (item->mask & TCIF_PARAM) s->items[i].param = item->lParam;
            InvalidateRect(hwnd, nullptr, TRUE);
        } else {
            if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
                // Leaves room for the terminator: a buffer of 8 receives at most 7 characters.
                size_t n = std::min(s->items[i].text.size(), static_cast<size_t>(item->cchTextMax - 1));
                std::memcpy(item->pszText, s->items[i].text.data(), n);
                item->pszText[n] = 0;
            }
            if (item->mask & TCIF_PARAM) item->lParam = s->items[i].param;
        }
        return TRUE;
    }
    case TCM_DELETEITEM: {
        int i = static_cast<int>(wp);
        if (i < 0 || i >= count) return FALSE;
        s->items.erase(s->items.begin() + i);
        // If the index now lies past the end it moves to the new last tab, or to -1 when none
        // remain.
        if (s->current >= static_cast<int>(s->items.size())) s->current = static_cast<int>(s->items.size()) - 1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case TCM_GETITEMRECT: {
        int i = static_cast<int>(wp);
        auto* rc = reinterpret_cast<RECT*>(lp);
        if (!rc || i < 0 || i >= count) return FALSE;
        *rc = itemRect(hwnd, *s, i);
        return TRUE;
    }
    case TCM_GETCURSEL: return s->current;
    case TCM_SETCURSEL: {
        int i = static_cast<int>(wp);
        if (i < 0 || i >= count) return -1;
        int old = s->current;
        s->current = i;
        InvalidateRect(hwnd, nullptr, TRUE);
        return old;
    }
    case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lp);
        if (!info) return -1;
        for (int i = 0; i < count; ++i) {
            RECT r = itemRect(hwnd, *s, i);
            // The right edge is excluded, so a point on the border of two neighbours belongs to
            // the right-hand one.
            if (PtInRect(&r, info->pt)) {
                info->flags = TCHT_ONITEM;
                return i;
            }
        }
        info->flags = TCHT_NOWHERE;
        return -1;
    }
    case TCM_SETITEMSIZE: {
        SIZE old = s->itemSize;
        // Width is in the low word and height in the high word; the old size is returned packed
        // the same way.
        s->itemSize = {LOWORD(lp), HIWORD(lp)};
        InvalidateRect(hwnd, nullptr, TRUE);
        return MAKELONG(old.cx, old.cy);
    }
    case TCM_SETMINTABWIDTH: {
        int old = s->minWidth;
        s->minWidth = static_cast<int>(lp);
        return old;
    }
    case TCM_ADJUSTRECT: {
        auto* rc = reinterpret_cast<RECT*>(lp);
        if (!rc) return 0;
        // Margin, row and margin: with the default row, 2 + 20 + 2 = 24.
        const int top = 2 + rowHeight(*s) + 2;
        // A nonzero wp grows a display area to the window around it; zero shrinks a window to its
        // display area. A window of (0, 0, 300, 200) becomes (2, 24, 298, 198), and the other
        // direction restores it.
        if (wp) {
            rc->top -= top, rc->left -= 2, rc->right += 2, rc->bottom += 2;
        } else {
            rc->top += top, rc->left += 2, rc->right -= 2, rc->bottom -= 2;
        }
        return 0;
    }
    case WM_LBUTTONDOWN: {
        TCHITTESTINFO info{{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, 0};
        int i = static_cast<int>(tabProc(hwnd, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
        // Clicking empty space or the current tab sends no notifications.
        if (i < 0 || i == s->current) return 0;
        LRESULT refused = 0;
        notify(hwnd, TCN_SELCHANGING, &refused);
        if (refused) return 0;
        // The parent may have destroyed the control while answering, so the state is looked up
        // again before use.
        s = controlState<TabState>(hwnd);
        if (!s) return 0;
        // Set before TCN_SELCHANGE, so a parent that asks for the current tab gets the new one.
        s->current = i;
        InvalidateRect(hwnd, nullptr, TRUE);
        notify(hwnd, TCN_SELCHANGE, nullptr);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        // The tabs cover part of the control, so the whole background is filled first.
        FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
        for (int i = 0; i < count; ++i) {
            RECT r = itemRect(hwnd, *s, i);
            if (styleOf(hwnd) & TCS_OWNERDRAWFIXED)
                sendDrawItem(hwnd, ODT_TAB, static_cast<UINT>(i), i == s->current ? ODS_SELECTED : 0, dc, r);
            else
                drawPlainFace(dc, r, i == s->current, s->items[i].text.c_str(), true);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

}  // namespace kt::win32ui
