/*
 * Keeps a bitmap selected in a memory context of its own, so that repeated drawing needs no new
 * setup. LoadBitmap records the size; the first drawing call creates the context through Source,
 * and later ones reuse it until Free. Without a loaded bitmap Source gives null and the drawing
 * methods do nothing.
 */
#include "zip_bitmap.h"

CZipBitmap::~CZipBitmap() { Free(); }

void CZipBitmap::Free() {
    if (m_dc.m_hDC) {
        // GDI does not delete a bitmap that is selected into a context, so the old one goes back
        // in before DeleteObject runs.
        m_dc.SelectObject(m_oldBitmap);
        m_dc.DeleteDC();
    }
    m_oldBitmap = nullptr;
    DeleteObject();
    m_cx = m_cy = 0;
}

BOOL CZipBitmap::LoadBitmap(UINT id) {
    Free();
    if (!CBitmap::LoadBitmap(id)) return FALSE;
    BITMAP bm{};
    GetBitmap(&bm);
    m_cx = bm.bmWidth;
    m_cy = bm.bmHeight;
    return TRUE;
}

CDC* CZipBitmap::Source() {
    if (!m_hObject) return nullptr;
    if (!m_dc.m_hDC) {
        m_dc.CreateCompatibleDC(nullptr);
        m_oldBitmap = m_dc.SelectObject(this);
    }
    return &m_dc;
}

void CZipBitmap::Draw(CDC* dc, int x, int y) {
    if (CDC* src = Source()) dc->BitBlt(x, y, m_cx, m_cy, src, 0, 0, SRCCOPY);
}

void CZipBitmap::DrawPart(CDC* dc, int x, int y, int cx, int cy) {
    if (cx <= 0 || cy <= 0) return;
    if (CDC* src = Source()) dc->BitBlt(x, y, cx, cy, src, x, y, SRCCOPY);
}

void CZipBitmap::DrawStretched(CDC* dc, const CRect& r) {
    if (CDC* src = Source()) dc->StretchBlt(r.left, r.top, r.Width(), r.Height(), src, 0, 0, m_cx, m_cy, SRCCOPY);
}

void CZipBitmap::DrawTransparent(CDC* dc, int x, int y) {
    if (CDC* src = Source()) DrawTransparent(dc, x, y, src->GetPixel(0, 0));
}

void CZipBitmap::DrawTransparent(CDC* dc, int x, int y, COLORREF transparent) {
    CDC* src = Source();
    if (!src) return;
    // The mask is white where the picture has the transparent colour, black elsewhere.
    CDC maskDc;
    maskDc.CreateCompatibleDC(dc);
    CBitmap mask;
    mask.CreateBitmap(m_cx, m_cy, 1, 1, nullptr);
    CBitmap* oldMask = maskDc.SelectObject(&mask);
    // Copying colour to monochrome turns pixels of the source's background colour white and the
    // others black, which is what builds the mask.
    COLORREF oldBk = src->SetBkColor(transparent);
    maskDc.BitBlt(0, 0, m_cx, m_cy, src, 0, 0, SRCCOPY);
    src->SetBkColor(oldBk);
    // Background where the mask is white, picture where it is black.
    COLORREF oldText = dc->SetTextColor(RGB(0, 0, 0));
    COLORREF oldDcBk = dc->SetBkColor(RGB(255, 255, 255));
    dc->BitBlt(x, y, m_cx, m_cy, &maskDc, 0, 0, SRCAND);
    CDC pictureDc;
    pictureDc.CreateCompatibleDC(dc);
    CBitmap picture;
    picture.CreateCompatibleBitmap(dc, m_cx, m_cy);
    CBitmap* oldPicture = pictureDc.SelectObject(&picture);
    pictureDc.BitBlt(0, 0, m_cx, m_cy, src, 0, 0, SRCCOPY);
    pictureDc.SetTextColor(RGB(255, 255, 255));
    pictureDc.SetBkColor(RGB(0, 0, 0));
    pictureDc.BitBlt(0, 0, m_cx, m_cy, &maskDc, 0, 0, SRCAND);  // white mask bits become black here
    // Where the mask is white, the target was kept and the picture is now black, so OR leaves the
    // target; elsewhere the target was cleared to black and OR puts in the picture's colour.
    dc->BitBlt(x, y, m_cx, m_cy, &pictureDc, 0, 0, SRCPAINT);
    dc->SetTextColor(oldText);
    dc->SetBkColor(oldDcBk);
    pictureDc.SelectObject(oldPicture);
    maskDc.SelectObject(oldMask);
}
