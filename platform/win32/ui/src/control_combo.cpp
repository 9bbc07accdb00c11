// The combo box class ("ComboBox") in its drop-down-list form. The closed box shows the
// selection (owner-drawn boxes ask the parent with WM_DRAWITEM, ODS_COMBOBOXEDIT); a click opens
// the list as a popup window below the box, whose rows are owner-drawn the same way; a click on
// a row selects it and reports CBN_SELCHANGE. Up and Down change the selection while closed.
#include "control_state.h"

#include <algorithm>
#include <cstring>

namespace kt::win32ui {
namespace {
// Runs a drop-down list from two windows that share one state: the closed box and a popup created
// when it opens. The popup finds its box through GWLP_USERDATA, and a non-null list handle means
// open. User choices from either window go through select, which repaints and notifies the parent,
// whereas CB_SETCURSEL changes the row silently. Both windows paint rows through drawItem. The
// dialog and static text procedures also live here and share none of this state.
struct ComboState {
    std::vector<std::string> items;
    int current = -1;
    int itemHeight = 16;
    HWND list = nullptr;
};

constexpr char kListClass[] = "ComboLBox";

void select(HWND combo, ComboState& s, int i) {
    // Rows out of range and the row already selected are dropped, so callers can pass an unchecked
    // index and the parent hears of real changes alone.
    if (i < 0 || i >= static_cast<int>(s.items.size()) || i == s.current) return;
    s.current = i;
    InvalidateRect(combo, nullptr, TRUE);
    notifyParent(combo, CBN_SELCHANGE);
}

// Popup rows are reported with the box's handle and id, so the parent sees one control for both.
// An item of -1 means no selection: a plain box shows blank text, and an owner receives it as an
// unsigned itemID of 0xFFFFFFFF.
void drawItem(HWND combo, const ComboState& s, HDC dc, int item, RECT r, UINT state) {
    if (styleOf(combo) & CBS_OWNERDRAWFIXED) {
        // The owner draws the row as for its own combo box.
        DRAWITEMSTRUCT dis{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(combo)), static_cast<UINT>(item), ODA_DRAWENTIRE,
                           state, combo, dc, r, 0};
        if (HWND parent = GetParent(combo)) SendMessageA(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    drawPlainFace(dc, r, (state & ODS_SELECTED) != 0, item >= 0 ? s.items[item].c_str() : "", true);
}

void closeList(ComboState& s) {
    if (s.list) {
        HWND l = s.list;
        // Cleared before the window is destroyed, so a closeList re-entered from messages sent
        // during destruction finds nothing to do.
        s.list = nullptr;
        DestroyWindow(l);
    }
}

LRESULT CALLBACK listProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    HWND combo = reinterpret_cast<HWND>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    ComboState* s = combo ? controlState<ComboState>(combo) : nullptr;
    // Messages sent while the popup is being created arrive before its user data is set, and take
    // the default path.
    if (!s) return DefWindowProcA(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_LBUTTONUP: {
        // With rows 16 high, a click at y = 40 gives 40 / 16 = row 2.
        const int row = GET_Y_LPARAM(lp) / s->itemHeight;
        // Close first: select notifies the parent, which then finds the list shut and may even
        // destroy the box.
        closeList(*s);
        select(combo, *s, row);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        for (int i = 0; i < static_cast<int>(s->items.size()); ++i)
            drawItem(combo, *s, dc, i, RECT{0, i * s->itemHeight, rc.right, (i + 1) * s->itemHeight},
                     i == s->current ? ODS_SELECTED : 0);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

void openList(HWND combo, ComboState& s) {
    // The static initialiser registers the popup's class once, on the first opening.
    static bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = listProc;
        wc.lpszClassName = kListClass;
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    RECT r;
    GetWindowRect(combo, &r);
    // An empty list still gets the height of one row; select refuses a click there, as row 0 is
    // out of range.
    const int rows = std::max<int>(1, static_cast<int>(s.items.size()));
    // The popup is a child of the combo's top-level window, so it stays inside the grab.
    HWND top = topLevelOf(combo);
    // A child window is placed in its parent's client coordinates, so the box's lower left corner
    // is converted from screen coordinates.
    POINT p{r.left, r.bottom};
    ScreenToClient(top, &p);
    s.list = CreateWindowExA(0, kListClass, "", WS_CHILD, p.x, p.y, r.right - r.left, rows * s.itemHeight, top, nullptr,
                             nullptr, nullptr);
    // On failure the handle stays null, which the rest of the code reads as closed.
    if (!s.list) return;
    // Set before the window is shown, so the first paint can find the box and its rows.
    SetWindowLongPtrA(s.list, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(combo));
    ShowWindow(s.list, SW_SHOW);
}
}  // namespace

LRESULT CALLBACK comboProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    ComboState* s = controlState<ComboState>(hwnd);
    if (!s) return 0;
    // Taken before the message changes the list, so CB_ADDSTRING can return it as the new row's
    // index: with 3 rows present, the new one is row 3.
    const int count = static_cast<int>(s->items.size());
    switch (msg) {
    case CB_ADDSTRING:
        s->items.emplace_back(lp ? reinterpret_cast<const char*>(lp) : "");
        return count;
    case CB_DELETESTRING: {
        int i = static_cast<int>(wp);
        if (i < 0 || i >= count) return CB_ERR;
        s->items.erase(s->items.begin() + i);
        // current must be -1 or below the number of rows, because drawItem indexes with it.
        // Deleting from 3 rows with row 2 selected leaves 2, so the selection clears.
        if (s->current >= static_cast<int>(s->items.size())) s->current = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(s->items.size());
    }
    case CB_GETCOUNT: return count;
    case CB_RESETCONTENT: s->items.clear(); s->current = -1; InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case CB_GETCURSEL: return s->current;
    case CB_SETCURSEL: {
        int i = static_cast<int>(wp);
        // With 3 rows, asking for row 5 clears the selection and returns CB_ERR, while -1 clears
        // it on request.
        s->current = (i >= 0 && i < count) ? i : -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return s->current >= 0 || i == -1 ? s->current : CB_ERR;
    }
    case CB_GETLBTEXTLEN: {
        int i = static_cast<int>(wp);
        return i >= 0 && i < count ? static_cast<LRESULT>(s->items[i].size()) : CB_ERR;
    }
    case CB_GETLBTEXT: {
        int i = static_cast<int>(wp);
        if (i < 0 || i >= count || !lp) return CB_ERR;
        // The terminator is copied too and no buffer size is passed, so the caller needs room for
        // CB_GETLBTEXTLEN plus one.
        std::memcpy(reinterpret_cast<char*>(lp), s->items[i].c_str(), s->items[i].size() + 1);
        return static_cast<LRESULT>(s->items[i].size());
    }
    // At least 1, because listProc divides by the height to find a row.
    case CB_SETITEMHEIGHT: s->itemHeight = std::max(1, static_cast<int>(lp)); return 0;
    case CB_GETITEMHEIGHT: return s->itemHeight;
    case CB_SHOWDROPDOWN:
        if (wp && !s->list) openList(hwnd, *s);
        else if (!wp) closeList(*s);
        return TRUE;
    case CB_GETDROPPEDSTATE: return s->list != nullptr;
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        if (s->list) {
            closeList(*s);
        } else {
            // Sent before opening so the parent can fill the list first. It may also destroy the
            // box, hence the fresh state lookup below.
            notifyParent(hwnd, CBN_DROPDOWN);
            if ((s = controlState<ComboState>(hwnd))) openList(hwnd, *s);
        }
        return 0;
    // The popup belongs to the top-level window, not the box, so it would outlive the box if it
    // weren't closed here.
    case WM_KILLFOCUS:
    case WM_DESTROY: closeList(*s); return 0;
    case WM_KEYDOWN:
        // From no selection, Down gives -1 + 1 = row 0, and Up is raised to row 0 as well. At
        // either end select ignores the key.
        if (wp == VK_DOWN) select(hwnd, *s, s->current + 1);
        else if (wp == VK_UP) select(hwnd, *s, std::max(0, s->current - 1));
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        drawItem(hwnd, *s, dc, s->current, rc, ODS_COMBOBOXEDIT | (GetFocus() == hwnd ? ODS_FOCUS : 0) |
                                                   (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED));
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

LRESULT CALLBACK dialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
        // Closing the window becomes the same command as Cancel. The default handling is skipped,
        // so ending the dialog is up to whoever handles IDCANCEL.
        SendMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

LRESULT CALLBACK staticProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        char text[256];
        GetWindowTextA(hwnd, text, sizeof text);
        SetBkMode(dc, TRANSPARENT);
        DrawTextA(dc, text, -1, &rc, DT_LEFT | DT_WORDBREAK);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace kt::win32ui
