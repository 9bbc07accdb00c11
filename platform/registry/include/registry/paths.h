#pragma once

#include <string>
#include <string_view>

#include "registry/status.h"
#include "registry/types.h"

namespace registry {

// A key named by root and backslash-separated path below it.
struct KeyLocation {
    Root root = Root::LocalMachine;
    std::string path;
    friend bool operator==(const KeyLocation&, const KeyLocation&) = default;
};

// "HKEY_LOCAL_MACHINE\SOFTWARE\x" or "HKLM\SOFTWARE\x" (HKCU, HKCR, HKU likewise), root names
// case-insensitive. A lone root name gives an empty path.
Status parseWin32Path(std::string_view fullPath, KeyLocation& location);

// "\Registry\Machine\SOFTWARE\x" gives LocalMachine, "\Registry\User\..." gives Users.
Status parseKernelPath(std::string_view fullPath, KeyLocation& location);

// Either of the two forms above.
Status parseFullPath(std::string_view fullPath, KeyLocation& location);

// "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT", "HKEY_USERS".
const char* rootName(Root root);

// "HKEY_LOCAL_MACHINE\SOFTWARE\x" (just the root name for an empty path).
std::string formatWin32Path(const KeyLocation& location);

}  // namespace registry
