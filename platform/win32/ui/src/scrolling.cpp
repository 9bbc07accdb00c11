// ScrollWindow: the client area moves by the amounts given. The window layer keeps no pixels
// between paints worth moving, so the whole window is invalidated instead of blitting the part
// that stays visible; what a client sees after the next paint is the same.
#include "window_state.h"

#include <vector>

BOOL WINAPI ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scrollRect, const RECT*) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!scrollRect) {
        // Collected first: a child's move may reach code that changes the list.
        std::vector<HWND> children;
        for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
        for (HWND c : children) {
            RECT r;
            if (!GetWindowRect(c, &r)) continue;
            MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
            SetWindowPos(c, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    InvalidateRect(hwnd, scrollRect, TRUE);
    return TRUE;
}
