/*
 * Manages the memory contexts and their bitmaps. Both classes keep the bitmap that was selected
 * before their own and put it back before theirs is deleted, since GDI can't delete a bitmap that
 * is still selected.
 */
#include "mem_dc.h"

CMyMemDC::~CMyMemDC() { Release(); }

void CMyMemDC::Release() {
    if (!m_hDC) return;
    if (m_oldBitmap) SelectObject(m_oldBitmap);
    m_oldBitmap = nullptr;
    m_bitmap.DeleteObject();
    DeleteDC();
    m_cx = m_cy = 0;
}

bool CMyMemDC::Prepare(CDC* target, int cx, int cy) {
    // False tells the caller that the old picture is still there and can be copied as it is.
    if (m_hDC && cx == m_cx && cy == m_cy) return false;
    Release();
    CreateCompatibleDC(target);
    m_bitmap.CreateCompatibleBitmap(target, cx, cy);
    m_oldBitmap = SelectObject(&m_bitmap);
    m_cx = cx;
    m_cy = cy;
    return true;
}

CMemDC::CMemDC(CDC* target, const CRect* area) : m_target(target) {
    if (area) {
        m_rect = *area;
    } else {
        BITMAP bm{};
        // The target is a window's DC: its clip box is the client area the paint covers.
        CBitmap* current = target->GetCurrentBitmap();
        if (current && current->GetBitmap(&bm)) m_rect = CRect(0, 0, bm.bmWidth, bm.bmHeight);
    }
    CreateCompatibleDC(target);
    m_bitmap.CreateCompatibleBitmap(target, m_rect.Width(), m_rect.Height());
    m_oldBitmap = SelectObject(&m_bitmap);
}

CMemDC::~CMemDC() {
    // The bitmap's 0, 0 lands on the area's top left corner, so drawing coordinates count from
    // there. The copy needs the bitmap still selected, and the target must still exist.
    m_target->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, 0, 0, SRCCOPY);
    SelectObject(m_oldBitmap);
}
