// CComboST: the panel's owner-drawn drop-down list: face 0xB5B5B5 with the arrow area 0xD7D7D7,
// items centred on one line in black Tahoma 11 pixels, the selected one on 0xB5B5B5. Disabled, the
// face is 0xE6E6E6 with the selection and the arrow in the disabled grey 0xBEBEBE.
#pragma once

#include <afxwin.h>

class CComboST : public CComboBox {
public:
    static constexpr int kArrowWidth = 14;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void MeasureItem(LPMEASUREITEMSTRUCT mis) override { mis->itemHeight = 16; }
};
