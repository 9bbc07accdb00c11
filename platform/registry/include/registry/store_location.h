#pragma once

#include <filesystem>
#include <optional>

namespace registry {

// Environment variable that names the store file; it wins over everything else.
inline constexpr const char* kStorePathVariable = "KESTREL_REGISTRY";

// Where the store lives: $KESTREL_REGISTRY when set and not empty, else `explicitPath` (the
// machine's --registry option) when given, else $XDG_DATA_HOME/kestrel/registry.db, else
// ~/.local/share/kestrel/registry.db. Folders are created by Store when it opens the file.
std::filesystem::path resolveStorePath(const std::optional<std::filesystem::path>& explicitPath);

// resolveStorePath without an explicit path.
std::filesystem::path defaultStorePath();

}  // namespace registry
