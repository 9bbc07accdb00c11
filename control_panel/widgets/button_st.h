// CButtonST: the owner-drawn push or check button of the panel. Faces from bitmaps for the
// normal, hover and disabled states (a missing disabled face is derived in grey by luminance);
// background and text colours per state (inactive, hover, focused); hover tracked with
// TrackMouseEvent until WM_MOUSELEAVE; optional hand cursor and tooltip; a button with a URL
// opens it with the shell's "open" when clicked. Check buttons keep their state through the
// button messages; a check button given a checked face shows it while checked.
#pragma once

#include <afxcmn.h>

class CButtonST : public CButton {
public:
    enum ColourState { BTNST_COLOR_BK_IN = 0, BTNST_COLOR_FG_IN, BTNST_COLOR_BK_OUT, BTNST_COLOR_FG_OUT,
                       BTNST_COLOR_BK_FOCUS, BTNST_COLOR_FG_FOCUS, BTNST_MAX_COLORS };

    CButtonST();
    ~CButtonST() override;
    BOOL SetBitmaps(UINT normal, UINT hover = 0, UINT disabled = 0);
    // A check button's two faces: `checked` while checked, `unchecked` otherwise (also its normal
    // face, from which the disabled one is derived).
    BOOL SetCheckBitmaps(UINT checked, UINT unchecked);
    void SetColor(ColourState state, COLORREF colour, BOOL repaint = TRUE);
    COLORREF GetColor(ColourState state) const { return m_colours[state]; }
    void SetURL(LPCSTR url) { m_url = url ? url : ""; }
    void SetTooltipText(LPCSTR text);
    void SetBtnCursor(bool hand) { m_handCursor = hand; }
    void SetFaceAtLeft(bool atLeft) { m_faceAtLeft = atLeft; }  // the face at the left edge, not centred
    void SetCheckBox(bool check);  // behaves as a check box: a click toggles the checked face
    bool IsHovering() const { return m_hover; }
    CString GetTooltipText() const;

    void DrawItem(LPDRAWITEMSTRUCT dis) override;

protected:
    void PreSubclassWindow() override;
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    BOOL OnClicked();
    afx_msg LRESULT OnSetStyle(WPARAM style, LPARAM redraw);
    DECLARE_MESSAGE_MAP()

private:
    void FreeFaces();
    HBITMAP m_faces[4] = {};  // normal, hover, disabled, checked
    COLORREF m_colours[BTNST_MAX_COLORS];
    std::string m_url;
    CToolTipCtrl m_tooltip;
    bool m_hover = false;
    bool m_handCursor = false;
    bool m_checkBox = false;
    bool m_faceAtLeft = false;
    bool m_checked = false;
};
