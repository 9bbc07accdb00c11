// State of the built-in controls, kept in the window's control slot.
#pragma once

#include "window_state.h"

namespace kt::win32ui {

template <typename T>
T* controlState(HWND hwnd) {
    StateLock lock(stateMutex);
    Window* w = findWindow(hwnd);
    if (!w) return nullptr;
    if (!w->control) w->control = std::make_shared<T>();
    return static_cast<T*>(w->control.get());
}

inline DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)); }

inline void notifyParent(HWND hwnd, WORD code) {
    if (HWND parent = GetParent(hwnd))
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

inline LRESULT sendDrawItem(HWND hwnd, UINT type, UINT item, UINT state, HDC dc, const RECT& rc) {
    DRAWITEMSTRUCT dis{type, static_cast<UINT>(GetDlgCtrlID(hwnd)), item, ODA_DRAWENTIRE, state, hwnd, dc, rc, 0};
    HWND parent = GetParent(hwnd);
    return parent ? SendMessageA(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis)) : 0;
}

// A plain face for the controls that are not owner-drawn.
void drawPlainFace(HDC dc, const RECT& rc, bool pushed, const char* text, bool enabled);

}  // namespace kt::win32ui
