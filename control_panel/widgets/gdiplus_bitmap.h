// GDI+ bitmap holders. CGdiPlusBitmapResource loads a resource of a given type (the About page's
// "JPEG" 4050) into a movable global block, opens a stream on it and makes the bitmap from the
// stream; it frees the bitmap and the block when destroyed or reloaded.
#pragma once

#include <afxwin.h>
#include <gdiplus.h>

class CGdiPlusBitmap {
public:
    CGdiPlusBitmap() = default;
    virtual ~CGdiPlusBitmap() { Empty(); }
    CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
    CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;
    virtual void Empty() {
        delete m_pBitmap;
        m_pBitmap = nullptr;
    }
    operator Gdiplus::Bitmap*() const { return m_pBitmap; }
    Gdiplus::Bitmap* m_pBitmap = nullptr;
};

class CGdiPlusBitmapResource : public CGdiPlusBitmap {
public:
    CGdiPlusBitmapResource() = default;
    ~CGdiPlusBitmapResource() override { Empty(); }
    bool Load(UINT id, LPCSTR type, HMODULE module = nullptr);
    void Empty() override;

private:
    HGLOBAL m_hBuffer = nullptr;
};
