/*
 * Draws push buttons and check boxes entirely by itself, from up to four bitmap faces and a table
 * of state colours. PreSubclassWindow makes the button owner-drawn and first notes whether it was
 * a check box, since the owner-drawn type replaces that information. Mouse and click handlers
 * change the hover or check state and invalidate; DrawItem then derives the whole look from that
 * state and the item flags. The object owns its face bitmaps, and every new set of faces frees the
 * old one.
 */
#include "button_st.h"

#include "colours.h"
#include "drawing.h"
#include "zip_bitmap.h"

#include <algorithm>

namespace {
// A COLORREF is laid out as 0xBBGGRR, so this is red 106, green 165, blue 255: a light blue.
constexpr COLORREF kHoverBack = 0xFFA56A;
constexpr COLORREF kInactiveBack = 0xAEAEAE;

// A grey copy of a face: each pixel becomes its luminance 0.299 R + 0.587 G + 0.114 B.
HBITMAP greyFace(HBITMAP face) {
    BITMAP bm{};
    // A face that failed to load yields null, and DrawItem then falls back to another face.
    if (!face || !GetObjectA(face, sizeof bm, &bm)) return nullptr;
    HDC src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
    HGDIOBJ oldSrc = SelectObject(src, face);
    // Compatible with a DC that holds a colour bitmap, so the copy is in colour too.
    HBITMAP colour = CreateCompatibleBitmap(src, bm.bmWidth, bm.bmHeight);
    HGDIOBJ oldDst = SelectObject(dst, colour);
    for (int y = 0; y < bm.bmHeight; ++y)
        for (int x = 0; x < bm.bmWidth; ++x) {
            COLORREF c = GetPixel(src, x, y);
            // Adding 0.5 rounds to nearest: pure green gives 149.685 + 0.5, so level 150.
            const int l = std::clamp(static_cast<int>(0.299 * GetRValue(c) + 0.587 * GetGValue(c) + 0.114 * GetBValue(c) + 0.5), 0, 255);
            SetPixel(dst, x, y, RGB(l, l, l));
        }
    // A bitmap can be selected into only one DC at a time, so both are released here; the caller
    // owns the returned copy.
    SelectObject(src, oldSrc);
    SelectObject(dst, oldDst);
    DeleteDC(src);
    DeleteDC(dst);
    return colour;
}
}  // namespace

BEGIN_MESSAGE_MAP(CButtonST, CButton)
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_SETCURSOR()
    ON_WM_ERASEBKGND()
    ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
    ON_MESSAGE(BM_SETSTYLE, OnSetStyle)
END_MESSAGE_MAP()

CButtonST::CButtonST() {
    m_colours[BTNST_COLOR_BK_IN] = kHoverBack;
    m_colours[BTNST_COLOR_FG_IN] = GetSysColor(COLOR_BTNTEXT);
    m_colours[BTNST_COLOR_BK_OUT] = kInactiveBack;
    m_colours[BTNST_COLOR_FG_OUT] = GetSysColor(COLOR_BTNTEXT);
    // Focus starts with the same colours as the idle state, so it shows no difference until
    // SetColor changes one of them.
    m_colours[BTNST_COLOR_BK_FOCUS] = kInactiveBack;
    m_colours[BTNST_COLOR_FG_FOCUS] = GetSysColor(COLOR_BTNTEXT);
}

CButtonST::~CButtonST() { FreeFaces(); }

void CButtonST::FreeFaces() {
    for (HBITMAP& f : m_faces) {
        if (f) DeleteObject(f);
        // Clearing the slot makes a repeated call harmless; SetBitmaps and the destructor both
        // come through here.
        f = nullptr;
    }
}

void CButtonST::PreSubclassWindow() {
    // The button draws itself: whatever type it was created with, it becomes owner-drawn.
    const DWORD style = GetStyle();
    // The old type has to be read before the next line overwrites it. A flag already set through
    // SetCheckBox is kept.
    m_checkBox = m_checkBox || (style & BS_TYPEMASK) == BS_AUTOCHECKBOX || (style & BS_TYPEMASK) == BS_CHECKBOX;
    ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, static_cast<LONG>((style & ~BS_TYPEMASK) | BS_OWNERDRAW));
}

// Slots are 0 normal, 1 hover, 2 disabled and 3 checked. All four are freed, so a later call also
// drops the checked face. Without a disabled bitmap a grey copy of the normal face is made. The
// result reports only on the normal face.
BOOL CButtonST::SetBitmaps(UINT normal, UINT hover, UINT disabled) {
    FreeFaces();
    m_faces[0] = LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCE(normal));
    if (hover) m_faces[1] = LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCE(hover));
    m_faces[2] = disabled ? LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCE(disabled)) : greyFace(m_faces[0]);
    Invalidate();
    return m_faces[0] != nullptr;
}

BOOL CButtonST::SetCheckBitmaps(UINT checked, UINT unchecked) {
    // This has to come first, because SetBitmaps frees slot 3 as well.
    const BOOL loaded = SetBitmaps(unchecked);
    m_faces[3] = LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCE(checked));
    return loaded && m_faces[3] != nullptr;
}

void CButtonST::SetColor(ColourState state, COLORREF colour, BOOL repaint) {
    m_colours[state] = colour;
    if (repaint) Invalidate();
}

void CButtonST::SetTooltipText(LPCSTR text) {
    // The button is registered as a tool once, on the first call; later calls only replace its
    // text.
    if (!m_tooltip.m_hWnd) {
        m_tooltip.Create(this);
        m_tooltip.AddTool(this, text);
    } else {
        m_tooltip.UpdateTipText(text, this);
    }
}

CString CButtonST::GetTooltipText() const {
    CString s;
    if (m_tooltip.m_hWnd) m_tooltip.GetText(s, const_cast<CButtonST*>(this));
    return s;
}

void CButtonST::SetCheckBox(bool check) { m_checkBox = check; }

LRESULT CButtonST::OnSetStyle(WPARAM style, LPARAM redraw) {
    // A new style picks push or check-box behaviour; the button stays owner-drawn.
    const DWORD type = static_cast<DWORD>(style) & BS_TYPEMASK;
    // Unlike PreSubclassWindow this overwrites the flag: BS_DEFPUSHBUTTON, for example, turns
    // check-box behaviour off.
    m_checkBox = type == BS_AUTOCHECKBOX || type == BS_CHECKBOX;
    DefWindowProc(BM_SETSTYLE, (style & ~BS_TYPEMASK) | BS_OWNERDRAW, redraw);
    return 0;
}

void CButtonST::OnMouseMove(UINT flags, CPoint point) {
    if (!m_hover) {
        m_hover = true;
        // A leave request is used up once WM_MOUSELEAVE is delivered, so it is made anew on the
        // first move after each entry; m_hover marks that it is pending.
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, HOVER_DEFAULT};
        TrackMouseEvent(&tme);
        Invalidate();
    }
    CButton::OnMouseMove(flags, point);
}

void CButtonST::OnMouseLeave() {
    m_hover = false;
    Invalidate();
}

BOOL CButtonST::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
    if (m_handCursor) {
        ::SetCursor(LoadCursorA(nullptr, IDC_HAND));
        return TRUE;
    }
    return CButton::OnSetCursor(wnd, hitTest, message);
}

// An owner-drawn button does not toggle itself, so the check is flipped here, before the parent is
// told. Returning FALSE from this reflected handler lets BN_CLICKED go on to the parent.
BOOL CButtonST::OnClicked() {
    if (m_checkBox) {
        SetCheck(GetCheck() == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        Invalidate();
    }
    if (!m_url.empty()) {
        ShellExecuteA(nullptr, "open", m_url.c_str(), nullptr, nullptr, SW_SHOW);
        return TRUE;  // a link button opens its address; the parent is not told
    }
    return FALSE;
}

void CButtonST::DrawItem(LPDRAWITEMSTRUCT dis) {
    CDC* dc = CDC::FromHandle(dis->hDC);
    CRect rc(dis->rcItem);
    const bool disabled = dis->itemState & ODS_DISABLED;
    const bool focused = dis->itemState & ODS_FOCUS;
    const bool checked = m_checkBox && GetCheck() == BST_CHECKED;
    // A checked box is drawn like a held button, with face and text shifted by one pixel.
    const bool pressed = (dis->itemState & ODS_SELECTED) || checked;
    // Hover wins over focus when the colours are chosen.
    ColourState back = m_hover ? BTNST_COLOR_BK_IN : focused ? BTNST_COLOR_BK_FOCUS : BTNST_COLOR_BK_OUT;
    ColourState fore = m_hover ? BTNST_COLOR_FG_IN : focused ? BTNST_COLOR_FG_FOCUS : BTNST_COLOR_FG_OUT;
    dc->FillSolidRect(&rc, m_colours[back]);
    // Order of preference is disabled, checked, hover, normal, and a missing face falls through to
    // the next. A checked box under the mouse thus keeps its checked face on the hover background.
    HBITMAP face = disabled && m_faces[2] ? m_faces[2]
                   : checked && m_faces[3]  ? m_faces[3]
                   : m_hover && m_faces[1]  ? m_faces[1]
                                            : m_faces[0];
    if (face) {
        BITMAP bm{};
        GetObjectA(face, sizeof bm, &bm);
        HDC mem = CreateCompatibleDC(dis->hDC);
        HGDIOBJ old = SelectObject(mem, face);
        // A 16 x 16 face in a 60 x 24 button at the origin goes to (22, 4), or to (23, 5) when
        // pressed.
        const int x = (m_faceAtLeft ? rc.left : rc.left + (rc.Width() - bm.bmWidth) / 2) + (pressed ? 1 : 0);
        const int y = rc.top + (rc.Height() - bm.bmHeight) / 2 + (pressed ? 1 : 0);
        BitBlt(dis->hDC, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    CString text;
    GetWindowText(text);
    // The caption goes over the face and is centred in the whole button, even when the face sits
    // at the left.
    if (!text.IsEmpty()) {
        CFont font;
        panel::CreateTahoma(font, 11, FW_NORMAL);
        CFont* old = dc->SelectObject(&font);
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(disabled ? panel::kDisabledText : m_colours[fore]);
        CRect t = rc;
        if (pressed) t.OffsetRect(1, 1);
        dc->DrawText(text, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        dc->SelectObject(old);
    }
    // The edge is drawn last so that neither face nor text can cover it.
    CBrush edge(panel::kOutline);
    dc->FrameRect(&rc, &edge);
}
