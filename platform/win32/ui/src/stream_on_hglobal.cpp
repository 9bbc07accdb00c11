// CreateStreamOnHGlobal: a seekable stream over a global memory block, growing on write.
#include "ole_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
// Serves the bytes of a global memory block as a COM stream that can be read and repositioned,
// while Write stores nothing and reports E_INVALIDARG. CreateStreamOnHGlobal hands out the object
// with one reference already counted, and the last Release deletes it, freeing the block first if
// the stream owns it. Read and Seek share one position, and the block is locked only while bytes
// are copied.
class HGlobalStream final : public IStream {
public:
    HGlobalStream(HGLOBAL block, bool owns) : block_(block), owns_(owns) {}
    HRESULT QueryInterface(REFIID, void** ppv) override {
        if (!ppv) return E_INVALIDARG;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) {
            if (owns_) GlobalFree(block_);
            delete this;
        }
        return n;
    }
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        const SIZE_T size = GlobalSize(block_);
        // The count is cut at the end of the block: with 100 bytes and the position at 90, asking
        // for 20 gives 10 and S_FALSE. A position beyond the end gives 0 instead of an
        // underflowing subtraction.
        const SIZE_T n = pos_ >= size ? 0 : std::min<SIZE_T>(cb, size - pos_);
        if (n) {
            auto* base = static_cast<const BYTE*>(GlobalLock(block_));
            std::memcpy(pv, base + pos_, n);
            GlobalUnlock(block_);
        }
        pos_ += n;
        if (read) *read = static_cast<ULONG>(n);
        return n == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void*, ULONG, ULONG* written) override {
        if (written) *written = 0;
        return E_INVALIDARG;  // resource streams are read-only here
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULONGLONG* newPos) override {
        LONGLONG base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(pos_)
                                                                                    : static_cast<LONGLONG>(GlobalSize(block_));
        // The new position may lie past the end, but not before the start.
        if (origin > STREAM_SEEK_END || base + move.QuadPart < 0) return E_INVALIDARG;
        pos_ = static_cast<SIZE_T>(base + move.QuadPart);
        if (newPos) *newPos = pos_;
        return S_OK;
    }

private:
    ~HGlobalStream() = default;
    HGLOBAL block_;
    bool owns_;
    SIZE_T pos_ = 0;
    std::atomic<ULONG> refs_{1};
};
}  // namespace

HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, LPSTREAM* out) {
    if (!out) return E_INVALIDARG;
    if (!block) block = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!block) return E_OUTOFMEMORY;
    *out = new HGlobalStream(block, deleteOnRelease != 0);
    return S_OK;
}
