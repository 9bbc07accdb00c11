#pragma once
// The host folder that the file functions of this process see as drive C: (the machine's
// Windows folder is its "Windows" subfolder). The machine sets it from its data directory; a
// program started on its own takes $KESTREL_SYSTEM_DRIVE. Unset, no file exists.

#include <filesystem>
#include <optional>

namespace win32 {

inline constexpr const char* kSystemDriveVariable = "KESTREL_SYSTEM_DRIVE";

// Setting a drive also sets the current directory back to C:\.
void setSystemDrive(std::optional<std::filesystem::path> hostFolder);
std::optional<std::filesystem::path> systemDrive();

}  // namespace win32
