// The file side of .reg export and import: reading, and replacing a file only once the new
// text is completely on disk.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "reg_format.h"
#include "reg_import.h"
#include "registry/reg_file.h"

namespace registry {
namespace {

RegFileResult ioFailure(Status status, const std::string& what, const std::filesystem::path& file,
                        const std::string& reason) {
    return RegFileResult{status, 0, what + " " + file.string() + ": " + reason};
}

}  // namespace

RegFileResult importRegFile(Store& store, const std::filesystem::path& file) {
    std::error_code error;
    // The error_code overload reports trouble as false instead of throwing. A missing file and a
    // directory both give NotFound and differ only in the reason.
    if (!std::filesystem::is_regular_file(file, error)) {
        return ioFailure(Status::NotFound, "cannot read", file,
                         std::filesystem::exists(file, error) ? "not a regular file" : "no such file");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return ioFailure(Status::StoreError, "cannot read", file, std::strerror(errno));
    // The extra parentheses stop this from being parsed as a function declaration. Binary mode
    // hands the bytes over untranslated, as the decoder needs them to recognise the encoding.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (in.bad()) return ioFailure(Status::StoreError, "cannot read", file, std::strerror(errno));
    RegFileResult result = detail::importRegBytes(store, bytes);
    if (!result.ok()) {
        // The line is named only when there is one; the importer uses 0 for failures such as an
        // odd byte count or a store error.
        const std::string where =
            result.line != 0 ? file.string() + " line " + std::to_string(result.line) : file.string();
        result.message = where + ": " + result.message;
    }
    return result;
}

RegFileResult exportRegFile(Store& store, const std::filesystem::path& file,
                            const std::optional<std::string>& subtree) {
    std::string text;
    // The text is built in full before any file is opened, so a failed export does not touch the
    // target.
    RegFileResult result = exportRegText(store, text, subtree);
    if (!result.ok()) {
        result.message = "cannot export to " + file.string() + ": " + result.message;
        return result;
    }
    const std::vector<std::uint8_t> bytes = detail::encodeRegFileBytes(text);

    // The temporary file sits beside the target, because a rename cannot cross file systems. The
    // process id keeps two exporting processes apart: "x.reg" becomes "x.reg.tmp-1234" in process
    // 1234.
    std::filesystem::path temporary = file;
    temporary += ".tmp-" + std::to_string(getpid());
    {
        // The scope closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return ioFailure(Status::StoreError, "cannot write", file, std::strerror(errno));
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Flushing hands over the buffered bytes now, so that a write error shows in the stream
        // state tested next.
        out.flush();
        if (!out) {
            // Copied before the clean-up, since remove may change errno.
            const std::string reason = std::strerror(errno);
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return ioFailure(Status::StoreError, "cannot write", file, reason);
        }
    }
    std::error_code error;
    // On POSIX this replaces an existing target in one step, so readers see either the old file or
    // the new one. If it fails, the old file is still in place and only the temporary one is
    // removed.
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return ioFailure(Status::StoreError, "cannot write", file, error.message());
    }
    return result;
}

}  // namespace registry
