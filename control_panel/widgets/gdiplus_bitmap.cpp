/*
 * Copies an image resource into a global block owned by the object and has GDI+ decode it from
 * there; a failed load leaves the object empty.
 */
#include "gdiplus_bitmap.h"

#include <cstring>

void CGdiPlusBitmapResource::Empty() {
    // The bitmap goes first, since GDI+ may read its source for as long as the bitmap lives.
    CGdiPlusBitmap::Empty();
    if (m_hBuffer) {
        GlobalUnlock(m_hBuffer);
        GlobalFree(m_hBuffer);
        m_hBuffer = nullptr;
    }
}

bool CGdiPlusBitmapResource::Load(UINT id, LPCSTR type, HMODULE module) {
    Empty();
    if (!module) module = AfxGetResourceHandle();
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCE(id), type);
    if (!resource) return false;
    const DWORD size = SizeofResource(module, resource);
    const void* data = LockResource(LoadResource(module, resource));
    if (!data || size == 0) return false;
    m_hBuffer = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!m_hBuffer) return false;
    void* buffer = GlobalLock(m_hBuffer);
    if (!buffer) {
        Empty();
        return false;
    }
    std::memcpy(buffer, data, size);
    IStream* stream = nullptr;
    // FALSE keeps the block from being freed with the stream; Empty frees it.
    if (CreateStreamOnHGlobal(m_hBuffer, FALSE, &stream) == S_OK) {
        m_pBitmap = Gdiplus::Bitmap::FromStream(stream);
        stream->Release();
        if (m_pBitmap && m_pBitmap->GetLastStatus() == Gdiplus::Ok) return true;
    }
    Empty();
    return false;
}
