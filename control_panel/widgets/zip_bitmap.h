// A bitmap with its size and a memory context cached: drawn at a point, in part at the same
// place (the peak meter uncovers its face this way), stretched, or transparently through a
// monochrome mask made from one colour (by default the colour of its top-left pixel).
#pragma once

#include <afxwin.h>

class CZipBitmap : public CBitmap {
public:
    CZipBitmap() = default;
    ~CZipBitmap() override;
    BOOL LoadBitmap(UINT id);
    int Width() const { return m_cx; }
    int Height() const { return m_cy; }
    void Draw(CDC* dc, int x, int y);
    void DrawPart(CDC* dc, int x, int y, int cx, int cy);  // own pixels x..x+cx, y..y+cy to the same place
    void DrawStretched(CDC* dc, const CRect& rect);
    void DrawTransparent(CDC* dc, int x, int y);
    void DrawTransparent(CDC* dc, int x, int y, COLORREF transparent);
    void Free();

private:
    CDC* Source();
    CDC m_dc;
    CBitmap* m_oldBitmap = nullptr;
    int m_cx = 0, m_cy = 0;
};
