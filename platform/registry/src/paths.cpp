/*
 * Translates between full registry paths as text and a root plus a relative path. A first word is
 * cut off the text and looked up in a small table, ignoring ASCII case; the remainder is copied as
 * it stands, without checking its components. Formatting goes the other way and uses the long root
 * name.
 */
#include "registry/paths.h"

#include <array>
#include <cctype>

namespace registry {
namespace {

struct RootSpelling {
    Root root;
    std::string_view longName;
    std::string_view shortName;
};

constexpr std::array<RootSpelling, 4> kRootSpellings{{
    {Root::LocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {Root::CurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {Root::ClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {Root::Users, "HKEY_USERS", "HKU"},
}};

// CurrentUser and ClassesRoot have no entry of their own, so a kernel path yields only
// LocalMachine or Users.
struct KernelRoot {
    Root root;
    std::string_view prefix;
};

constexpr std::string_view kKernelRegistryPrefix = "\\REGISTRY\\";
constexpr std::array<KernelRoot, 2> kKernelRoots{{
    {Root::LocalMachine, "MACHINE"},
    {Root::Users, "USER"},
}};

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast matters because std::toupper is undefined for negative char values, which UTF-8
        // bytes above 0x7F can be.
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Splits "ROOT\rest" into the root word and the rest (without the separator).
void splitFirst(std::string_view path, std::string_view& first, std::string_view& rest) {
    // Without a separator, substr(0, npos) takes the whole text. "HKLM\SOFTWARE\X" gives "HKLM"
    // and "SOFTWARE\X"; "HKLM" and "HKLM\" both give an empty rest, the root key itself.
    const auto sep = path.find('\\');
    first = path.substr(0, sep);
    rest = sep == std::string_view::npos ? std::string_view{} : path.substr(sep + 1);
}

}  // namespace

Status parseWin32Path(std::string_view fullPath, KeyLocation& location) {
    std::string_view first;
    std::string_view rest;
    splitFirst(fullPath, first, rest);
    for (const auto& spelling : kRootSpellings) {
        if (equalsIgnoringAsciiCase(first, spelling.longName) ||
            equalsIgnoringAsciiCase(first, spelling.shortName)) {
            location = KeyLocation{spelling.root, std::string(rest)};
            return Status::Success;
        }
    }
    return Status::InvalidArgument;
}

Status parseKernelPath(std::string_view fullPath, KeyLocation& location) {
    if (fullPath.size() < kKernelRegistryPrefix.size() ||
        !equalsIgnoringAsciiCase(fullPath.substr(0, kKernelRegistryPrefix.size()),
                                 kKernelRegistryPrefix)) {
        return Status::InvalidArgument;
    }
    std::string_view first;
    std::string_view rest;
    splitFirst(fullPath.substr(kKernelRegistryPrefix.size()), first, rest);
    for (const auto& kernelRoot : kKernelRoots) {
        if (equalsIgnoringAsciiCase(first, kernelRoot.prefix)) {
            location = KeyLocation{kernelRoot.root, std::string(rest)};
            return Status::Success;
        }
    }
    return Status::InvalidArgument;
}

Status parseFullPath(std::string_view fullPath, KeyLocation& location) {
    // A leading backslash selects the kernel form, since no Win32 root spelling starts with one.
    if (!fullPath.empty() && fullPath.front() == '\\') return parseKernelPath(fullPath, location);
    return parseWin32Path(fullPath, location);
}

const char* rootName(Root root) {
    for (const auto& spelling : kRootSpellings) {
        // data() can serve as a C string here because the table's views cover whole string
        // literals, which end in a NUL.
        if (spelling.root == root) return spelling.longName.data();
    }
    return "";
}

std::string formatWin32Path(const KeyLocation& location) {
    std::string text = rootName(location.root);
    if (!location.path.empty()) {
        text += '\\';
        text += location.path;
    }
    return text;
}

}  // namespace registry
