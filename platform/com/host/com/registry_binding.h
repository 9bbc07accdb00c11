// Which registry store the COM library reads its class registrations from. Programs and tests
// only; product code never names a store.
//
// The path is chosen as the machine chooses its store, so that a host started with the machine's
// --registry reads the registry the driver writes: the path given to setRegistryPath (a
// program's --registry option), else $KESTREL_REGISTRY, else the user's default file. The store
// is opened at the first lookup after a change, and kept open until the next change.
#pragma once

#include <filesystem>
#include <optional>

namespace com::host {

__attribute__((visibility("default"))) void setRegistryPath(
    const std::optional<std::filesystem::path>& explicitPath);

// The file the next lookup reads.
__attribute__((visibility("default"))) std::filesystem::path registryPath();

}  // namespace com::host
