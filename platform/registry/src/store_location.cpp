#include "registry/store_location.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace registry {
namespace {

constexpr const char* kAppFolder = "kestrel";
constexpr const char* kStoreFileName = "registry.db";

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return std::filesystem::current_path();
}

std::filesystem::path dataHome() {
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') return xdg;
    return homeFolder() / ".local" / "share";
}

}  // namespace

std::filesystem::path resolveStorePath(const std::optional<std::filesystem::path>& explicitPath) {
    if (const char* fromEnvironment = std::getenv(kStorePathVariable);
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    if (explicitPath && !explicitPath->empty()) return *explicitPath;
    return dataHome() / kAppFolder / kStoreFileName;
}

std::filesystem::path defaultStorePath() { return resolveStorePath(std::nullopt); }

}  // namespace registry
