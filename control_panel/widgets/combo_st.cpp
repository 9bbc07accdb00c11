/*
 * Draws the drop-down box and its list rows in the panel's flat colours. Create forces the styles
 * that make Windows send a draw request per item, and DrawItem serves both the closed face and the
 * rows, told apart by the item state.
 */
#include "combo_st.h"

#include "colours.h"
#include "drawing.h"

BOOL CComboST::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // CBS_HASSTRINGS makes the box keep the item texts, which DrawItem reads back with GetLBText.
    return CComboBox::Create(style | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL, rect, parent, id);
}

void CComboST::DrawItem(LPDRAWITEMSTRUCT dis) {
    CDC* dc = CDC::FromHandle(dis->hDC);
    CRect rc(dis->rcItem);
    const bool face = dis->itemState & ODS_COMBOBOXEDIT;
    const bool selected = face || (dis->itemState & ODS_SELECTED);
    const bool disabled = dis->itemState & ODS_DISABLED;
    // A disabled box keeps showing its selection: in the disabled grey on the light face, where
    // the mid grey would hide it.
    dc->FillSolidRect(&rc, face && disabled ? panel::kLightGrey : selected ? panel::kMidGrey : panel::kButtonGrey);
    CRect text = rc;
    if (face) {
        // In a face 100 pixels wide the arrow takes 86 to 100, and the text is centred in the 86
        // pixels left of it.
        CRect arrow(rc.right - kArrowWidth, rc.top, rc.right, rc.bottom);
        dc->FillSolidRect(&arrow, panel::kButtonGrey);
        const CPoint c = arrow.CenterPoint();
        const POINT tri[3] = {{c.x - 4, c.y - 2}, {c.x + 4, c.y - 2}, {c.x, c.y + 2}};
        const COLORREF arrowInk = disabled ? panel::kDisabledText : 0x000000;
        CBrush ink(arrowInk);
        CPen pen(PS_SOLID, 1, arrowInk);
        CBrush* oldBrush = dc->SelectObject(&ink);
        CPen* oldPen = dc->SelectObject(&pen);
        dc->Polygon(tri, 3);
        dc->SelectObject(oldBrush);
        dc->SelectObject(oldPen);
        text.right = arrow.left;
        CBrush edge(panel::kOutline);
        dc->FrameRect(&rc, &edge);
    }
    // An empty selection arrives as itemID -1, so the face and frame are drawn but no text is
    // fetched.
    if (static_cast<int>(dis->itemID) < 0) return;
    CString item;
    GetLBText(static_cast<int>(dis->itemID), item);
    CFont font;
    panel::CreateTahoma(font, 11, FW_NORMAL);
    CFont* old = dc->SelectObject(&font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(disabled ? panel::kDisabledText : 0x000000);
    dc->DrawText(item, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc->SelectObject(old);
}
