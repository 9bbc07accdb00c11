// Dropped files: the HDROP block, the calls that read it, and the window layer's delivery of a
// drop (from Qt's drag and drop, or from a test) to a window that accepts files.
#include "window_state.h"

#include <win32ui/host.h>

#include <algorithm>
#include <cstring>

namespace {

// The block's list: the paths one after another, each with its zero, and a final zero.
const char* fileList(HDROP drop, SIZE_T& bytes) {
    const auto* block = static_cast<const BYTE*>(GlobalLock(drop));
    if (!block) return nullptr;
    const SIZE_T size = GlobalSize(drop);
    DROPFILES header{};
    if (size < sizeof header) {
        GlobalUnlock(drop);
        return nullptr;
    }
    std::memcpy(&header, block, sizeof header);
    if (header.pFiles < sizeof header || header.pFiles >= size || header.fWide) {
        GlobalUnlock(drop);
        return nullptr;
    }
    bytes = size - header.pFiles;
    return reinterpret_cast<const char*>(block + header.pFiles);
}

}  // namespace

void WINAPI DragAcceptFiles(HWND hwnd, BOOL accept) {
    const LONG_PTR ex = GetWindowLongPtrA(hwnd, GWL_EXSTYLE);
    SetWindowLongPtrA(hwnd, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~static_cast<LONG_PTR>(WS_EX_ACCEPTFILES)));
}

UINT WINAPI DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT cch) {
    SIZE_T bytes = 0;
    const char* list = fileList(drop, bytes);
    if (!list) return 0;
    UINT count = 0, found = 0;
    bool have = false;
    for (SIZE_T at = 0; at < bytes && list[at] != '\0';) {
        const SIZE_T length = strnlen(list + at, bytes - at);
        if (count == index) {
            found = static_cast<UINT>(length);
            have = true;
            if (buffer && cch > 0) {
                const SIZE_T copied = std::min<SIZE_T>(length, cch - 1);
                std::memcpy(buffer, list + at, copied);
                buffer[copied] = '\0';
                found = static_cast<UINT>(copied);
            }
        }
        ++count;
        at += length + 1;
    }
    GlobalUnlock(drop);
    if (index == 0xFFFFFFFFu) return count;
    return have ? found : 0;
}

BOOL WINAPI DragQueryPoint(HDROP drop, LPPOINT point) {
    const auto* block = static_cast<const BYTE*>(GlobalLock(drop));
    if (!block || !point || GlobalSize(drop) < sizeof(DROPFILES)) {
        if (block) GlobalUnlock(drop);
        return FALSE;
    }
    DROPFILES header{};
    std::memcpy(&header, block, sizeof header);
    GlobalUnlock(drop);
    *point = header.pt;
    return !header.fNC;
}

void WINAPI DragFinish(HDROP drop) { GlobalFree(drop); }

namespace kt::win32ui {

bool dropFiles(HWND hwnd, const std::vector<std::string>& paths, POINT at) {
    // The drop goes to the window, or the nearest window around it, that accepts files.
    HWND target = hwnd;
    while (target && !(GetWindowLongPtrA(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) target = GetParent(target);
    if (!target || paths.empty()) return false;
    MapWindowPoints(hwnd, target, &at, 1);
    SIZE_T listBytes = 1;
    for (const std::string& path : paths) listBytes += path.size() + 1;
    HDROP drop = GlobalAlloc(GHND, sizeof(DROPFILES) + listBytes);
    auto* block = static_cast<BYTE*>(GlobalLock(drop));
    if (!block) return false;
    DROPFILES header{sizeof(DROPFILES), at, FALSE, FALSE};
    std::memcpy(block, &header, sizeof header);
    SIZE_T offset = sizeof header;
    for (const std::string& path : paths) {
        std::memcpy(block + offset, path.c_str(), path.size() + 1);
        offset += path.size() + 1;
    }
    GlobalUnlock(drop);
    SendMessageA(target, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    return true;
}

}  // namespace kt::win32ui
