#pragma once
// Windows path rules over the sandboxed drive C:. A path is taken apart lexically into the
// names below C:\ and then looked up name by name in the host folder of the drive, without
// regard to case. A host entry that is a symbolic link (or anything but a file or a folder) is
// not seen at all, so no lookup leaves the drive's folder.

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace win32::detail {

// The names of a path below C:\ as written (dots resolved, trailing dots and spaces dropped),
// or a Win32 error: ERROR_PATH_NOT_FOUND (another drive, a UNC or device path, empty),
// ERROR_INVALID_NAME (a character Windows refuses in names; '*' and '?' are allowed in the last
// name when `wildcardLast`), ERROR_FILENAME_EXCED_RANGE (MAX_PATH or longer).
struct ParsedPath {
    std::vector<std::string> names;
    DWORD error = ERROR_SUCCESS;
};
ParsedPath parseWindowsPath(std::string_view path, const std::vector<std::string>& currentDirectory,
                            bool wildcardLast = false);

// A path looked up on the drive: the host path and the names as stored, or an error
// (ERROR_PATH_NOT_FOUND when a folder on the way is missing, ERROR_FILE_NOT_FOUND when only the
// last name is). With `parentOnly` only the folders are looked up and `missingLast` holds the
// last name as written (for creating it).
struct ResolvedPath {
    std::filesystem::path host;
    std::vector<std::string> names;
    bool isDirectory = false;
    DWORD error = ERROR_SUCCESS;
};
ResolvedPath resolveOnDrive(const std::filesystem::path& drive, const std::vector<std::string>& names);

// "C:\" + names joined with '\'.
std::string displayPath(const std::vector<std::string>& names);

bool sameNameIgnoringCase(std::string_view a, std::string_view b);
std::string upperAscii(std::string_view text);
// '*' and '?' matching without regard to case; "*.*" matches every name.
bool matchesPattern(std::string_view name, std::string_view pattern);

}  // namespace win32::detail
