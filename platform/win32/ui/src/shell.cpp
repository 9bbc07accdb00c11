// ShellExecute: the stand-in opens nothing. It records each request so that tests and tools can
// see what would have been opened; "open" (or no verb) succeeds, other verbs have no handler.
#include "win32ui/host.h"
#include "window_state.h"

#include <strings.h>

namespace {
std::mutex shellMutex;
std::vector<kt::win32ui::ShellRequest>& log() {
    static std::vector<kt::win32ui::ShellRequest> l;
    return l;
}
constexpr ULONG_PTR kSeErrNoAssoc = 31;
constexpr ULONG_PTR kSeErrFileNotFound = 2;
constexpr ULONG_PTR kShellSuccess = 42;
}  // namespace

namespace kt::win32ui {
std::vector<ShellRequest> shellRequests() {
    std::lock_guard lock(shellMutex);
    return log();
}
void clearShellRequests() {
    std::lock_guard lock(shellMutex);
    log().clear();
}
}  // namespace kt::win32ui

HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR params, LPCSTR dir, INT show) {
    if (!file || !*file) return reinterpret_cast<HINSTANCE>(kSeErrFileNotFound);
    const std::string v = verb ? verb : "open";
    const bool handled = strcasecmp(v.c_str(), "open") == 0;
    std::lock_guard lock(shellMutex);
    log().push_back({hwnd, v, file, params ? params : "", dir ? dir : "", show, handled});
    return reinterpret_cast<HINSTANCE>(handled ? kShellSuccess : kSeErrNoAssoc);
}
