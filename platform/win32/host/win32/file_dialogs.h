#pragma once
// File dialogs for programs and tests: every open or save dialog shown is recorded; a scripted
// responder answers in place of a person; the window layer installs the presenter that shows a
// real dialog. An answer is the path as a person would type it, or nothing for Cancel.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace win32 {

struct FileDialogRecord {
    bool save = false;
    std::string title;
    std::vector<std::pair<std::string, std::string>> filters;  // (display text, pattern)
    std::string defaultExtension;
    std::string initialName;
    std::string initialFolder;
    std::uint32_t flags = 0;
    std::optional<std::string> answer;  // the full path the dialog returned
};

using FileDialogResponder = std::function<std::optional<std::string>(const FileDialogRecord&)>;
// An empty function removes the responder.
void setFileDialogResponder(FileDialogResponder responder);
// How a dialog is shown to a person when no responder is set (owner handle, record).
using FileDialogPresenter = std::function<std::optional<std::string>(void* owner, const FileDialogRecord&)>;
void setFileDialogPresenter(FileDialogPresenter presenter);

std::vector<FileDialogRecord> fileDialogs();
void clearFileDialogs();

}  // namespace win32
