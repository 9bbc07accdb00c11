/*
 * Imports .reg data in three stages: bytes to lines, lines to a list of changes, and changes to
 * store calls. Decoding and parsing finish before the transaction starts, so a syntax error never
 * reaches the store. Failures come back with a status, a message and, where one is known, the line
 * number.
 */
#include "reg_import.h"

#include "reg_format.h"
#include "reg_parser.h"
#include "registry/reg_file.h"
#include "registry/store.h"

namespace registry {
namespace {

using detail::RegChange;

RegFileResult failure(Status status, std::size_t line, std::string message) {
    return RegFileResult{status, line, std::move(message)};
}

// Applies parsed changes in one store transaction; the first refused change undoes them all.
RegFileResult apply(Store& store, const std::vector<RegChange>& changes) {
    RegFileResult result;
    const Status status = store.transaction([&] {
        // The key most recently opened by an OpenKey change; value changes carry no key and act on
        // this one. It therefore depends on the order of the list, and on the parser refusing
        // value lines that do not follow an opened key.
        KeyRef current;
        for (const RegChange& change : changes) {
            Status step = Status::Success;
            std::string what;
            switch (change.kind) {
            case RegChange::Kind::OpenKey:
                step = store.createKey(change.key.root, change.key.path, current);
                what = "cannot create key " + formatWin32Path(change.key);
                break;
            case RegChange::Kind::DeleteKey:
                step = store.deleteTree(store.rootKey(change.key.root), change.key.path);
                if (step == Status::NotFound) step = Status::Success;  // already gone is fine
                what = "cannot delete key " + formatWin32Path(change.key);
                break;
            case RegChange::Kind::SetValue:
                step = store.setValue(current, change.valueName, change.value.type, change.value.data);
                what = "cannot set value \"" + change.valueName + "\"";
                break;
            case RegChange::Kind::DeleteValue:
                step = store.deleteValue(current, change.valueName);
                // As with keys, a missing value counts as deleted, so importing the same file
                // twice succeeds.
                if (step == Status::NotFound) step = Status::Success;
                what = "cannot delete value \"" + change.valueName + "\"";
                break;
            }
            if (step != Status::Success) {
                // The callback can return only a status, so the line and message are kept in the
                // captured result.
                result = failure(step, change.line, what + ": " + statusName(step));
                return step;
            }
        }
        return Status::Success;
    });
    // If the result is still ok, no change was refused and the transaction itself failed, so there
    // is no line to name.
    if (status != Status::Success && result.ok()) {
        result = failure(status, 0, "registry store failed: " + store.lastError());
    }
    return result;
}

}  // namespace

namespace detail {

RegFileResult importRegBytes(Store& store, const std::vector<std::uint8_t>& bytes) {
    const DecodeResult decoded = decodeRegFileBytes(bytes);
    if (!decoded.ok) return failure(Status::InvalidArgument, decoded.badLine, decoded.message);
    const ParseResult parsed = parseRegLines(decoded.lines);
    if (!parsed.ok) return failure(Status::InvalidArgument, parsed.line, parsed.message);
    return apply(store, parsed.changes);
}

}  // namespace detail

// Text takes the same route as file bytes, so it gets the same validation and line numbering.
RegFileResult importRegText(Store& store, std::string_view utf8Text) {
    return detail::importRegBytes(store, std::vector<std::uint8_t>(utf8Text.begin(), utf8Text.end()));
}

}  // namespace registry
