/*
 * Makes the panel's fonts and rounded boxes, putting the DC's own brush and pen back after
 * drawing.
 */
#include "drawing.h"

#include "colours.h"

#include <algorithm>

namespace panel {

BOOL CreateTahoma(CFont& font, int pixels, int weight) {
    return font.CreateFont(-pixels, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, "Tahoma");
}

void RoundedBox(CDC& dc, const CRect& rect, COLORREF fill, int penWidth, COLORREF outline) {
    CBrush brush;
    if (fill == CLR_NONE) brush.CreateStockObject(NULL_BRUSH);
    else brush.CreateSolidBrush(fill);
    // A solid pen of width 0 would still draw one pixel, hence PS_NULL.
    CPen pen(penWidth > 0 ? PS_SOLID : PS_NULL, std::max(penWidth, 1), outline);
    CBrush* oldBrush = dc.SelectObject(&brush);
    CPen* oldPen = dc.SelectObject(&pen);
    // RoundRect takes the corner ellipse's full size, so radius 4 becomes 8.
    dc.RoundRect(&rect, CPoint(2 * kCornerRadius, 2 * kCornerRadius));
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

}  // namespace panel
