/*
 * Turns backslash-separated key paths and single value names into pairs of the caller's spelling
 * and its folded form. Both entry points go through one check and differ there only in the length
 * limit.
 */
#include "names.h"

#include "registry/text.h"
#include "registry/types.h"

namespace registry::detail {
namespace {

Status checkName(std::string_view name, std::size_t maxLength, KeyName& checked) {
    if (name.find('\0') != std::string_view::npos) return Status::InvalidArgument;
    auto folded = foldName(name);
    // The fold comes first because utf16Length expects valid UTF-8, and a failed fold
    // short-circuits before the length is taken.
    if (!folded || utf16Length(name) > maxLength) return Status::InvalidArgument;
    checked = KeyName{std::string(name), std::move(*folded)};
    return Status::Success;
}

}  // namespace

Status splitKeyPath(std::string_view path, std::vector<KeyName>& names) {
    names.clear();
    if (path.empty()) return Status::Success;
    std::size_t start = 0;
    while (true) {
        const auto sep = path.find('\\', start);
        const auto component = path.substr(start, sep == std::string_view::npos ? sep : sep - start);
        KeyName checked;
        // A doubled, leading or trailing separator shows up here: "A\" yields "A", then an empty
        // component. Names accepted before a bad component stay in the output.
        if (component.empty()) return Status::InvalidArgument;
        if (const auto status = checkName(component, kMaxKeyNameLength, checked);
            status != Status::Success) {
            return status;
        }
        names.push_back(std::move(checked));
        if (sep == std::string_view::npos) return Status::Success;
        start = sep + 1;
    }
}

Status checkValueName(std::string_view name, KeyName& checked) {
    return checkName(name, kMaxValueNameLength, checked);
}

}  // namespace registry::detail
