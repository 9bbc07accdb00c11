/*
 * Paints a tab control by hand and switches between the page windows behind its tabs. In mode 2
 * the base OnPaint fixes the drawing order and calls the virtual DrawMainBorder and DrawItemTab,
 * which the derived control overrides for its look. That control keeps pages and companions in two
 * arrays indexed like the tab items, and AddPage, SelectPage and RemoveAllPages keep arrays,
 * items, count and current index in step. The page windows are only shown, hidden and moved here,
 * not destroyed. PageArea serves both Layout and the frame painting, so pages and painted
 * background coincide.
 */
#include "base_tab_ctrl.h"

#include "colours.h"
#include "drawing.h"

namespace {
constexpr int kItemWidth = 40, kItemHeight = 21, kMinTabWidth = 60;
constexpr int kBarBorder = 4;
// The bands of an unselected tab run from grey 230 (0xE6) at the top down to 230 - 19 * 5 = 135 at
// the bottom.
constexpr int kBands = 20, kBandDarken = 5;
constexpr COLORREF kTabText = 0x505050;
constexpr int kTabFontPixels = 12;
constexpr int kBitmapRight = 11, kBitmapTop = 4;
}  // namespace

BEGIN_MESSAGE_MAP(CBaseTabCtrl, CTabCtrl)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CBaseTabCtrl::EnableDraw(int mode) {
    if (mode < 0 || mode > 2) return FALSE;
    m_mode = mode;
    // The style bit is removed first and then added back for mode 2 only, so a switch in either
    // direction leaves it right.
    ModifyStyle(TCS_OWNERDRAWFIXED, mode == 2 ? TCS_OWNERDRAWFIXED : 0);
    Invalidate();
    return TRUE;
}

COLORREF CBaseTabCtrl::GetTabColor(bool) const { return GetSysColor(COLOR_BTNFACE); }
COLORREF CBaseTabCtrl::GetTabTextColor(bool) const { return GetSysColor(COLOR_WINDOWTEXT); }

void CBaseTabCtrl::DrawMainBorder(CDC* dc, const CRect& client) { dc->FillSolidRect(&client, GetTabColor(false)); }

void CBaseTabCtrl::DrawItemTab(CDC* dc, int index, const CRect& rect, bool selected) {
    dc->FillSolidRect(&rect, GetTabColor(selected));
    char text[64] = {};
    TCITEMA item{TCIF_TEXT, 0, 0, text, sizeof text};
    GetItem(index, &item);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetTabTextColor(selected));
    CRect r = rect;
    dc->DrawText(text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// OnPaint fills the whole client area in mode 2, so the background is reported as erased to avoid
// flicker.
BOOL CBaseTabCtrl::OnEraseBkgnd(CDC* dc) {
    if (m_mode != 2) return CTabCtrl::OnEraseBkgnd(dc);
    return TRUE;
}

void CBaseTabCtrl::OnPaint() {
    if (m_mode != 2) {
        // Default must run before a CPaintDC exists: constructing one validates the update region
        // and would leave the platform nothing to paint.
        Default();
        return;
    }
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    DrawMainBorder(&dc, client);
    const int count = GetItemCount(), selected = GetCurSel();
    for (int i = count - 1; i >= 0; --i) {
        if (i == selected) continue;
        CRect r;
        GetItemRect(i, &r);
        DrawItemTab(&dc, i, r, false);
    }
    // GetCurSel gives -1 when no tab is selected; then the loop above has drawn them all.
    if (selected >= 0) {
        CRect r;
        GetItemRect(selected, &r);
        r.InflateRect(2, 2);
        DrawItemTab(&dc, selected, r, true);
    }
}

BEGIN_MESSAGE_MAP(CEnTabCtrl, CBaseTabCtrl)
    ON_WM_SIZE()
    ON_WM_HSCROLL()
    ON_NOTIFY_REFLECT(TCN_SELCHANGE, OnSelChange)
END_MESSAGE_MAP()

BOOL CEnTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // WS_CLIPCHILDREN keeps the full-client fill in OnPaint from painting over child windows such
    // as the scroll bar.
    if (!CTabCtrl::Create(style | WS_CLIPCHILDREN, rect, parent, id)) return FALSE;
    SetItemSize(CSize(kItemWidth, kItemHeight));
    SetMinTabWidth(kMinTabWidth);
    EnableDraw(2);
    CRect client;
    GetClientRect(&client);
    // The style lacks WS_VISIBLE because m_showScrollBar starts false; ShowScrollBar changes the
    // flag and the window together.
    m_scrollBar.Create(WS_CHILD, CRect(kScrollBarInset, client.bottom - kScrollBarBottomGap - kScrollBarHeight,
                                       client.right - kScrollBarInset, client.bottom - kScrollBarBottomGap),
                       this, kScrollBarId);
    return TRUE;
}

CRect CEnTabCtrl::PageArea() const {
    CRect rc;
    GetClientRect(&rc);
    CRect item;
    if (GetItemCount() > 0) GetItemRect(0, &item);
    // A first tab ending at y = 23 puts the page top at 27; without tabs the nominal height gives
    // 21 + 4 = 25.
    rc.top = (GetItemCount() > 0 ? item.bottom : kItemHeight) + kBarBorder;
    rc.DeflateRect(kBarBorder, 0, kBarBorder, kBarBorder);
    // In a client 300 high the area ends at 296, or at 277 with the scroll bar, which itself takes
    // 281 to 296.
    if (m_showScrollBar) rc.bottom -= kScrollBarHeight + kScrollBarBottomGap;
    return rc;
}

void CEnTabCtrl::Layout() {
    const CRect area = PageArea();
    // The area is in this control's client coordinates, so a page has to be its child to land
    // below the tabs. Companions are not moved.
    for (int i = 0; i < m_count; ++i)
        if (m_pages[i] && m_pages[i]->m_hWnd) m_pages[i]->MoveWindow(&area);
    CRect client;
    GetClientRect(&client);
    // WM_SIZE can arrive while the control is still being created, before the scroll bar has a
    // window.
    if (m_scrollBar.m_hWnd)
        m_scrollBar.MoveWindow(kScrollBarInset, client.bottom - kScrollBarBottomGap - kScrollBarHeight,
                               client.Width() - 2 * kScrollBarInset, kScrollBarHeight);
}

int CEnTabCtrl::AddPage(LPCSTR caption, CWnd* page, CWnd* companion) {
    // A null page is refused like a full control, before any item is inserted, so items and arrays
    // stay aligned.
    if (m_count >= kMaxPages || !page) return -1;
    InsertItem(m_count, caption);
    m_pages[m_count] = page;
    m_companions[m_count] = companion;
    page->ShowWindow(SW_HIDE);
    if (companion) companion->ShowWindow(SW_HIDE);
    ++m_count;
    Layout();
    // True only for the first page added, or the first after RemoveAllPages; it goes through
    // SelectPage so that it also gets focus and the activation message.
    if (m_current < 0) SelectPage(0);
    return m_count - 1;
}

// Selecting the current page again hides nothing but still shows it, focuses it and sends
// WM_PAGE_ACTIVATED. That message goes last, so the page handles it when already visible.
// SetCurSel raises no TCN_SELCHANGE, so this does not re-enter through OnSelChange.
void CEnTabCtrl::SelectPage(int index) {
    if (index < 0 || index >= m_count) return;
    if (m_current >= 0 && m_current != index) {
        m_pages[m_current]->ShowWindow(SW_HIDE);
        if (m_companions[m_current]) m_companions[m_current]->ShowWindow(SW_HIDE);
    }
    m_current = index;
    SetCurSel(index);
    m_pages[index]->ShowWindow(SW_SHOW);
    if (m_companions[index]) m_companions[index]->ShowWindow(SW_SHOW);
    m_pages[index]->SetFocus();
    m_pages[index]->SendMessage(WM_PAGE_ACTIVATED, static_cast<WPARAM>(index), 0);
}

void CEnTabCtrl::RemoveAllPages() {
    // The handle checks let this run after some page windows have already been destroyed.
    for (int i = 0; i < m_count; ++i) {
        if (m_pages[i] && m_pages[i]->m_hWnd) m_pages[i]->ShowWindow(SW_HIDE);
        if (m_companions[i] && m_companions[i]->m_hWnd) m_companions[i]->ShowWindow(SW_HIDE);
        m_pages[i] = m_companions[i] = nullptr;
    }
    while (GetItemCount() > 0) DeleteItem(GetItemCount() - 1);
    m_count = 0;
    m_current = -1;
}

CWnd* CEnTabCtrl::CurrentPage() const { return m_current >= 0 ? m_pages[m_current] : nullptr; }

void CEnTabCtrl::ShowScrollBar(bool show) {
    m_showScrollBar = show;
    m_scrollBar.ShowWindow(show ? SW_SHOW : SW_HIDE);
    Layout();
}

// Deletes the bitmap it replaces. If loading fails the handle is null and DrawMainBorder leaves
// the picture out.
void CEnTabCtrl::SetBarBitmap(UINT id) {
    if (m_barBitmap) DeleteObject(m_barBitmap);
    m_barBitmap = LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
    Invalidate();
}

void CEnTabCtrl::OnSize(UINT, int, int) { Layout(); }

void CEnTabCtrl::OnSelChange(NMHDR*, LRESULT* result) {
    // The tab control has already moved its selection when this arrives, while m_current still
    // names the page SelectPage must hide.
    SelectPage(GetCurSel());
    *result = 0;
}

// The scroll bar notifies its parent, this control, so its messages are passed on to the page that
// scrolls. The position travels in 16 bits.
void CEnTabCtrl::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    if (CWnd* page = CurrentPage())
        page->SendMessage(WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(bar ? bar->m_hWnd : nullptr));
}

void CEnTabCtrl::DrawMainBorder(CDC* dc, const CRect& client) {
    dc->FillSolidRect(&client, panel::kDarkFrame);
    CRect area = PageArea();
    dc->FillSolidRect(&area, panel::kButtonGrey);
    if (m_barBitmap) {
        BITMAP bm{};
        GetObjectA(m_barBitmap, sizeof bm, &bm);
        CDC mem;
        mem.CreateCompatibleDC(dc);
        HGDIOBJ old = ::SelectObject(mem.m_hDC, m_barBitmap);
        // Anchored to the right edge: a bitmap 100 wide in a client 800 wide starts at 800 - 11 -
        // 100 = 689.
        dc->BitBlt(client.right - kBitmapRight - bm.bmWidth, kBitmapTop, bm.bmWidth, bm.bmHeight, &mem, 0, 0, SRCCOPY);
        ::SelectObject(mem.m_hDC, old);
    }
}

void CEnTabCtrl::DrawItemTab(CDC* dc, int index, const CRect& rect, bool selected) {
    CRect r = rect;
    r.bottom += panel::kCornerRadius;  // the lower corners go under the page area
    if (selected) {
        panel::RoundedBox(*dc, r, m_highlight, 2, panel::kOutline);
    } else {
        for (int band = 0; band < kBands; ++band) {
            const int c = 0xE6 - band * kBandDarken;
            // Each band ends where the next one starts, so integer rounding leaves no gaps: at
            // height 27, bands 1 and 2 cover rows 1 to 2 and 2 to 4.
            const int top = r.top + band * r.Height() / kBands, bottom = r.top + (band + 1) * r.Height() / kBands;
            dc->FillSolidRect(r.left + 1, top, r.Width() - 2, bottom - top, RGB(c, c, c));
        }
        panel::RoundedBox(*dc, r, CLR_NONE, 2, panel::kOutline);
    }
    char text[64] = {};
    TCITEMA item{TCIF_TEXT, 0, 0, text, sizeof text};
    GetItem(index, &item);
    CFont font;
    panel::CreateTahoma(font, kTabFontPixels, FW_BOLD);
    CFont* old = dc->SelectObject(&font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kTabText);
    // The text is centred in the original rectangle; using the extended one would push it down.
    CRect t = rect;
    dc->DrawText(text, -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The font must leave the DC before the local CFont is destroyed, since a selected font cannot
    // be deleted.
    dc->SelectObject(old);
}
