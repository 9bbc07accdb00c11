#include "windows_paths.h"

#include <algorithm>
#include <system_error>

namespace win32::detail {
namespace {

bool refusedInName(char c, bool wildcard) {
    if (static_cast<unsigned char>(c) < 32) return true;
    switch (c) {
    case '<': case '>': case ':': case '"': case '|': return true;
    case '*': case '?': return !wildcard;
    default: return false;
    }
}

std::string trimTrailingDotsAndSpaces(std::string name) {
    if (name == "." || name == "..") return name;
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    return name;
}

bool globMatch(std::string_view name, std::string_view pattern) {
    // Iterative '*' matching with one backtrack point.
    std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || upperAscii(pattern.substr(p, 1)) == upperAscii(name.substr(n, 1)))) {
            ++n, ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) { return upperAscii(a) == upperAscii(b); }

bool matchesPattern(std::string_view name, std::string_view pattern) {
    if (pattern == "*.*") return true;
    return globMatch(name, pattern);
}

ParsedPath parseWindowsPath(std::string_view path, const std::vector<std::string>& currentDirectory,
                            bool wildcardLast) {
    ParsedPath result;
    if (path.empty()) {
        result.error = ERROR_PATH_NOT_FOUND;
        return result;
    }
    if (path.size() >= MAX_PATH) {
        result.error = ERROR_FILENAME_EXCED_RANGE;
        return result;
    }
    std::string text(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    std::vector<std::string> names;
    std::string_view rest = text;
    if (rest.size() >= 2 && rest[0] == '\\' && rest[1] == '\\') {
        result.error = ERROR_PATH_NOT_FOUND;  // \\server\share, \\?\ and \\.\ are not on this drive
        return result;
    }
    if (rest.size() >= 2 && rest[1] == ':') {
        if (rest[0] != 'C' && rest[0] != 'c') {
            result.error = ERROR_PATH_NOT_FOUND;
            return result;
        }
        rest.remove_prefix(2);
        if (rest.empty() || rest[0] != '\\') names = currentDirectory;  // "C:name" is relative
    } else if (rest[0] != '\\') {
        names = currentDirectory;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('\\', start);
        if (end == std::string_view::npos) end = rest.size();
        if (end > start) parts.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::string name = trimTrailingDotsAndSpaces(parts[i]);
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!names.empty()) names.pop_back();  // C:\.. is C:\, as on Windows
            continue;
        }
        for (char c : name) {
            if (refusedInName(c, wildcardLast && last)) {
                result.error = ERROR_INVALID_NAME;
                return result;
            }
        }
        names.push_back(std::move(name));
    }
    result.names = std::move(names);
    return result;
}

ResolvedPath resolveOnDrive(const std::filesystem::path& drive, const std::vector<std::string>& names) {
    ResolvedPath result;
    std::error_code ec;
    const auto rootStatus = std::filesystem::symlink_status(drive, ec);
    if (ec || !std::filesystem::is_directory(rootStatus)) {
        result.error = ERROR_PATH_NOT_FOUND;
        return result;
    }
    std::filesystem::path current = drive;
    result.isDirectory = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        if (!result.isDirectory) {
            result.error = ERROR_PATH_NOT_FOUND;
            return result;
        }
        bool found = false;
        for (std::filesystem::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string entry = it->path().filename().string();
            if (!sameNameIgnoringCase(entry, names[i])) continue;
            const auto status = it->symlink_status(ec);
            if (ec) break;
            // A link, a device node or a socket is not part of the drive.
            if (!std::filesystem::is_directory(status) && !std::filesystem::is_regular_file(status)) continue;
            current = it->path();
            result.names.push_back(entry);
            result.isDirectory = std::filesystem::is_directory(status);
            found = true;
            break;
        }
        if (!found) {
            result.error = last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
            return result;
        }
    }
    result.host = current;
    return result;
}

std::string displayPath(const std::vector<std::string>& names) {
    std::string text = "C:\\";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) text += '\\';
        text += names[i];
    }
    return text;
}

}  // namespace win32::detail
