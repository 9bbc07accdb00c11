#pragma once
// What ShellExecuteA was asked and SHChangeNotify was told. The stand-in opens nothing: it
// records each request, so that tests and tools can see what would have been opened.

#include <string>
#include <vector>

struct HWND__;

namespace win32 {

struct ShellRequest {
    HWND__* hwnd;
    std::string verb;
    std::string file;
    std::string parameters;
    std::string directory;
    int show;
    bool opened;  // the verb has a handler ("open", or none)
};
// What SHChangeNotify was told (the event, the flags, whether items were named).
struct ShellChange {
    long event;
    unsigned flags;
    bool items;
};
std::vector<ShellRequest> shellRequests();
std::vector<ShellChange> shellChanges();
// Clears both lists.
void clearShellRequests();

}  // namespace win32
