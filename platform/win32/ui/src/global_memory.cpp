// Global memory blocks. Movable blocks are handles; GlobalLock gives their address.
#include "window_state.h"

#include <set>

namespace {
// Backs global memory handles with heap blocks, the handle being the block's address. Calls taking
// a handle look it up in a shared set under blockMutex, so an unknown or freed one is refused
// without being dereferenced.
struct Block {
    std::vector<BYTE> bytes;
    int locks = 0;
};
std::set<Block*>& blocks() {
    static std::set<Block*> b;
    return b;
}
std::mutex blockMutex;
// The caller must hold blockMutex, and keep it while using the result.
Block* checked(HGLOBAL h) {
    auto* b = static_cast<Block*>(h);
    return blocks().count(b) ? b : nullptr;
}
}  // namespace

HGLOBAL WINAPI GlobalAlloc(UINT, SIZE_T bytes) {
    // Exactly 1 GiB still passes; one byte more fails.
    if (bytes > (SIZE_T{1} << 30)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* b = new Block{std::vector<BYTE>(bytes, 0)};
    std::lock_guard lock(blockMutex);
    blocks().insert(b);
    return b;
}

LPVOID WINAPI GlobalLock(HGLOBAL h) {
    std::lock_guard lock(blockMutex);
    Block* b = checked(h);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++b->locks;
    return b->bytes.data();
}

BOOL WINAPI GlobalUnlock(HGLOBAL h) {
    std::lock_guard lock(blockMutex);
    Block* b = checked(h);
    if (!b || b->locks == 0) return FALSE;
    // TRUE means still locked: after two locks, the first unlock returns TRUE and the second
    // FALSE.
    return --b->locks > 0;
}

SIZE_T WINAPI GlobalSize(HGLOBAL h) {
    std::lock_guard lock(blockMutex);
    Block* b = checked(h);
    return b ? b->bytes.size() : 0;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL h) {
    std::lock_guard lock(blockMutex);
    Block* b = checked(h);
    if (!b) return h;  // failure returns the handle
    blocks().erase(b);
    delete b;
    return nullptr;
}
