// Drawing helpers every panel control uses: Tahoma at a pixel height, and the rounded box of the
// panel's flat look (corners of the 4-pixel radius).
#pragma once

#include <afxwin.h>

namespace panel {

// Tahoma whose characters are `pixels` high (an em of that many pixels).
BOOL CreateTahoma(CFont& font, int pixels, int weight = FW_NORMAL);

// A box with rounded corners: filled with `fill` (no fill when it is CLR_NONE), outlined with a
// pen `penWidth` wide in `outline` (no outline when penWidth is 0).
void RoundedBox(CDC& dc, const CRect& rect, COLORREF fill, int penWidth = 0, COLORREF outline = 0);

}  // namespace panel
