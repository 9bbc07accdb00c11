// CBaseTabCtrl: a tab control with three drawing modes (0 and 1 leave painting to the platform,
// 2 switches owner-drawn fixed tabs on and paints the frame, then every tab but the selected one
// from the last to the first, then the selected tab enlarged by 2 pixels on top).
// CEnTabCtrl: the main window's page tabs: up to five pages below the tab row, the scroll bar
// for the pages, and the panel's tab look.
#pragma once

#include "scroll_bar_ctrl.h"

#include <afxcmn.h>

class CBaseTabCtrl : public CTabCtrl {
public:
    BOOL EnableDraw(int mode);  // FALSE for modes other than 0, 1, 2
    int DrawMode() const { return m_mode; }

protected:
    virtual void DrawMainBorder(CDC* dc, const CRect& client);
    virtual void DrawItemTab(CDC* dc, int index, const CRect& rect, bool selected);
    virtual COLORREF GetTabColor(bool selected) const;
    virtual COLORREF GetTabTextColor(bool selected) const;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    int m_mode = 0;
};

class CEnTabCtrl : public CBaseTabCtrl {
public:
    static constexpr int kMaxPages = 5;
    static constexpr UINT kScrollBarId = 1000;
    static constexpr int kScrollBarHeight = 15;
    static constexpr int kScrollBarInset = 11;
    static constexpr int kScrollBarBottomGap = 4;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int AddPage(LPCSTR caption, CWnd* page, CWnd* companion = nullptr);  // -1 when full
    void SelectPage(int index);
    // Deletes every tab item and forgets the pages (their windows stay, hidden); AddPage then
    // registers them again.
    void RemoveAllPages();
    CWnd* CurrentPage() const;
    void ShowScrollBar(bool show);
    CScrollBarCtrl& ScrollBar() { return m_scrollBar; }
    void SetBarBitmap(UINT bitmapId);
    void SetHighlightColour(COLORREF c) { m_highlight = c; Invalidate(); }
    CRect PageArea() const;
    static constexpr UINT WM_PAGE_ACTIVATED = WM_APP + 40;  // sent to a page that became current

protected:
    void DrawMainBorder(CDC* dc, const CRect& client) override;
    void DrawItemTab(CDC* dc, int index, const CRect& rect, bool selected) override;
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnSelChange(NMHDR*, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void Layout();
    CWnd* m_pages[kMaxPages] = {};
    CWnd* m_companions[kMaxPages] = {};
    int m_count = 0;
    int m_current = -1;
    CScrollBarCtrl m_scrollBar;
    bool m_showScrollBar = false;
    HBITMAP m_barBitmap = nullptr;
    COLORREF m_highlight = 0xD7D7D7;
};
