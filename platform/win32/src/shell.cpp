// ShellExecute: the stand-in opens nothing. It records each request so that tests and tools can
// see what would have been opened; "open" (or no verb) succeeds, other verbs have no handler.
#include <windows.h>

#include <strings.h>

#include <mutex>

#include "win32/shell_requests.h"

namespace {
std::mutex shellMutex;
std::vector<win32::ShellRequest>& log() {
    static std::vector<win32::ShellRequest> l;
    return l;
}
std::vector<win32::ShellChange>& changes() {
    static std::vector<win32::ShellChange> c;
    return c;
}
constexpr ULONG_PTR kSeErrNoAssoc = 31;
constexpr ULONG_PTR kSeErrFileNotFound = 2;
constexpr ULONG_PTR kShellSuccess = 42;
}  // namespace

namespace win32 {
std::vector<ShellRequest> shellRequests() {
    std::lock_guard lock(shellMutex);
    return log();
}
void clearShellRequests() {
    std::lock_guard lock(shellMutex);
    log().clear();
    changes().clear();
}
std::vector<ShellChange> shellChanges() {
    std::lock_guard lock(shellMutex);
    return changes();
}
}  // namespace win32

HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR params, LPCSTR dir, INT show) {
    if (!file || !*file) return reinterpret_cast<HINSTANCE>(kSeErrFileNotFound);
    const std::string v = verb ? verb : "open";
    const bool handled = strcasecmp(v.c_str(), "open") == 0;
    std::lock_guard lock(shellMutex);
    log().push_back({hwnd, v, file, params ? params : "", dir ? dir : "", show, handled});
    return reinterpret_cast<HINSTANCE>(handled ? kShellSuccess : kSeErrNoAssoc);
}

void WINAPI SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2) {
    std::lock_guard lock(shellMutex);
    changes().push_back({wEventId, uFlags, dwItem1 != nullptr || dwItem2 != nullptr});
}
