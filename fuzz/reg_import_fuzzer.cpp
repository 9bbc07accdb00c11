// Fuzzes the whole import against a real store file, with two properties:
// - a refused import leaves the store as it was: its export is unchanged;
// - an accepted import leaves a store that exports, and that export imported into a fresh store
//   exports to the same text again.
// Every input starts from the same store: the fixed keys plus the small tree below.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_check.h"
#include "reg_import.h"
#include "registry/reg_file.h"
#include "registry/store.h"

namespace {

constexpr const char* kStartingTree =
    "Windows Registry Editor Version 5.00\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnock\\Kestrel]\r\n"
    "@=\"default\"\r\n"
    "\"Level\"=dword:00000010\r\n"
    "\"Blob\"=hex:00,01,02\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnock\\Kestrel\\Sub]\r\n"
    "\"Multi\"=hex(7):61,00,00,00,00,00\r\n"
    "[HKEY_CURRENT_USER\\Software\\kestrelcpl]\r\n"
    "\"WindowLayout\"=hex:01\r\n";

// Store files on a memory file system where there is one: every input opens two fresh stores.
std::filesystem::path scratchFolder() {
    std::error_code error;
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path base = std::filesystem::is_directory(shm, error)
                                           ? shm
                                           : std::filesystem::temp_directory_path();
    return base / ("kt-reg-fuzz-" + std::to_string(getpid()));
}

void removeStore(const std::filesystem::path& file) {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(file.string() + suffix, ignored);
    }
}

std::unique_ptr<registry::Store> freshStore(const std::filesystem::path& file) {
    removeStore(file);
    return std::make_unique<registry::Store>(file);
}

std::string exportAll(registry::Store& store, const char* when) {
    std::string text;
    const registry::RegFileResult result = registry::exportRegText(store, text);
    regfuzz::require(result.ok(), std::string("the export ") + when + " failed: " + result.message);
    return text;
}

// The store every input starts from, made once; each input works on a copy of the file (a
// closed store has no journal beside it).
const std::filesystem::path& startingStore(const std::filesystem::path& folder) {
    static const std::filesystem::path file = [&] {
        const std::filesystem::path made = folder / "start.db";
        auto store = freshStore(made);
        const registry::RegFileResult start = registry::importRegText(*store, kStartingTree);
        regfuzz::require(start.ok(), "the starting tree did not import: " + start.message);
        return made;
    }();
    return file;
}

std::unique_ptr<registry::Store> storeFromStart(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "target.db";
    removeStore(file);
    std::filesystem::copy_file(startingStore(folder), file);
    return std::make_unique<registry::Store>(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made at the first input, removed when the run ends (a crash leaves it for a look).
    static const struct ScratchFolder {
        std::filesystem::path path = scratchFolder();
        ScratchFolder() { std::filesystem::create_directories(path); }
        ~ScratchFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } scratch;
    const std::filesystem::path& folder = scratch.path;
    const std::vector<std::uint8_t> bytes(data, data + size);

    std::string before;
    std::string after;
    bool accepted = false;
    {
        auto store = storeFromStart(folder);
        before = exportAll(*store, "before the import");
        const registry::RegFileResult result = registry::detail::importRegBytes(*store, bytes);
        accepted = result.ok();
        if (!accepted) regfuzz::require(!result.message.empty(), "a refused import without a message");
        after = exportAll(*store, accepted ? "after an accepted import" : "after a refused import");
    }
    if (!accepted) {
        regfuzz::require(after == before, "a refused import changed the store");
        return 0;
    }
    auto copy = freshStore(folder / "copy.db");
    const registry::RegFileResult again = registry::importRegText(*copy, after);
    regfuzz::require(again.ok(), "the export of an accepted import does not import: line " +
                                     std::to_string(again.line) + ": " + again.message);
    regfuzz::require(exportAll(*copy, "of the copy") == after,
                     "the export of an accepted import imports to a different export");
    return 0;
}
