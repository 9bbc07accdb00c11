// Off-screen drawing contexts. CMyMemDC is kept by a control between paints: a memory context
// with a bitmap of the client size, re-rendered only when the control is dirty and copied with
// one block transfer. CMemDC lives for one paint and copies itself to the target when destroyed.
#pragma once

#include <afxwin.h>

class CMyMemDC : public CDC {
public:
    CMyMemDC() = default;
    ~CMyMemDC() override;
    // (Re)creates the context compatible with `target` for a bitmap of cx by cy; keeps the one it
    // has when the size is unchanged. Returns whether a new bitmap was made (its pixels are undefined).
    bool Prepare(CDC* target, int cx, int cy);
    void CopyTo(CDC* target, int x = 0, int y = 0) { target->BitBlt(x, y, m_cx, m_cy, this, 0, 0, SRCCOPY); }
    int Width() const { return m_cx; }
    int Height() const { return m_cy; }

private:
    void Release();
    CBitmap m_bitmap;
    CBitmap* m_oldBitmap = nullptr;
    int m_cx = 0, m_cy = 0;
};

class CMemDC : public CDC {
public:
    explicit CMemDC(CDC* target, const CRect* area = nullptr);
    ~CMemDC() override;
    CMemDC* operator->() { return this; }
    operator CMemDC*() { return this; }

private:
    CDC* m_target;
    CRect m_rect;
    CBitmap m_bitmap;
    CBitmap* m_oldBitmap = nullptr;
};
