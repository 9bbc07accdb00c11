// Which registry store the COM library reads its class registrations from. Programs and tests
// only; product code never names a store.
//
// Until a program says otherwise the library opens the store that registry::resolveStorePath
// names without an explicit path: $KESTREL_REGISTRY, else the default file of the user. A program
// with a --registry option passes it to setRegistryPath, where $KESTREL_REGISTRY still wins, as
// for every other user of the store. The store is opened at the first lookup after a change, and
// kept open until the next change.
#pragma once

#include <filesystem>
#include <optional>

namespace com::host {

__attribute__((visibility("default"))) void setRegistryPath(
    const std::optional<std::filesystem::path>& explicitPath);

// The file the next lookup reads (after the rules above).
__attribute__((visibility("default"))) std::filesystem::path registryPath();

}  // namespace com::host
