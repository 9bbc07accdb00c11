#pragma once
// Which registry store the Win32 registry and SetupAPI functions of this process use: the path
// given here (the machine gives its own), else the store's usual choice ($KESTREL_REGISTRY, then
// the default file).

#include <filesystem>
#include <optional>

namespace registry {
class Store;
}

namespace win32 {

void setRegistryPath(std::optional<std::filesystem::path> path);
// The store, opened on first use; nullptr when it cannot be opened.
registry::Store* registryStore();

// Keys under HKEY_CLASSES_ROOT refuse to be created or written (ERROR_ACCESS_DENIED), as for a
// user without administrator rights; reading stays allowed.
void setClassesRootWritable(bool writable);

}  // namespace win32
