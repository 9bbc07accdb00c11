// GetOpenFileNameA and GetSaveFileNameA: the dialog's answer comes from the scripted responder or
// from the presenter a person uses; the questions the dialog asks itself (a file that must
// exist, a file about to be replaced) are message boxes, answered the same way.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "win32/file_dialogs.h"
#include "windows_paths.h"

namespace {

std::mutex dialogsMutex;
// Held by pointer so that a responder with state (a script of answers) is called itself, not a
// copy, while the lock is not held.
std::shared_ptr<win32::FileDialogResponder> responder;
win32::FileDialogPresenter presenter;
std::vector<win32::FileDialogRecord> shown;
thread_local DWORD lastDialogError = 0;

std::vector<std::pair<std::string, std::string>> filterPairs(LPCSTR filter) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (filter == nullptr) return pairs;
    for (const char* p = filter; *p != '\0';) {
        std::string text = p;
        p += text.size() + 1;
        if (*p == '\0') break;  // a text without a pattern ends the list
        std::string pattern = p;
        p += pattern.size() + 1;
        pairs.emplace_back(std::move(text), std::move(pattern));
    }
    return pairs;
}

// The names below C:\ of the answer, taken from `folder` when it is relative; empty when it
// is no path of the drive.
std::vector<std::string> answerNames(const std::string& answer, const std::string& folder) {
    using win32::detail::parseWindowsPath;
    std::vector<std::string> base;
    if (!folder.empty()) {
        base = parseWindowsPath(folder, {}).names;
    } else {
        char current[MAX_PATH] = {};
        if (GetCurrentDirectoryA(MAX_PATH, current) > 0) base = parseWindowsPath(current, {}).names;
    }
    const win32::detail::ParsedPath parsed = parseWindowsPath(answer, base);
    if (parsed.error != ERROR_SUCCESS) return {};
    return parsed.names;
}

std::optional<std::string> ask(HWND owner, const win32::FileDialogRecord& record) {
    std::shared_ptr<win32::FileDialogResponder> answer;
    win32::FileDialogPresenter show;
    {
        std::lock_guard lock(dialogsMutex);
        answer = responder;
        show = presenter;
    }
    if (answer && *answer) return (*answer)(record);
    if (show) return show(owner, record);
    return std::nullopt;
}

BOOL runDialog(LPOPENFILENAMEA ofn, bool save) {
    lastDialogError = 0;
    if (ofn == nullptr || ofn->lStructSize != sizeof(OPENFILENAMEA)) {
        lastDialogError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) {
        lastDialogError = CDERR_INITIALIZATION;
        return FALSE;
    }
    win32::FileDialogRecord record;
    record.save = save;
    record.title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
    record.filters = filterPairs(ofn->lpstrFilter);
    record.defaultExtension = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
    record.initialName = std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
    record.initialFolder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
    record.flags = ofn->Flags;

    // A refused answer returns to the dialog, as for a person; the same answer again ends it as
    // Cancel, so a script that keeps its answer cannot keep the dialog open for ever.
    std::string path;
    std::vector<std::string> refused;
    for (;;) {
        const std::optional<std::string> answer = ask(ofn->hwndOwner, record);
        if (!answer || std::find(refused.begin(), refused.end(), *answer) != refused.end()) break;
        refused.push_back(*answer);
        std::vector<std::string> names = answerNames(*answer, record.initialFolder);
        if (names.empty()) continue;  // not a file name of the drive
        std::string& name = names.back();
        if (!record.defaultExtension.empty() && name.find('.') == std::string::npos)
            name += "." + record.defaultExtension;
        const std::string full = win32::detail::displayPath(names);
        const DWORD attributes = GetFileAttributesA(full.c_str());
        const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
        if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        if (!save && !exists && (ofn->Flags & OFN_FILEMUSTEXIST) != 0) {
            const std::string text = name + "\r\nFile not found.\r\nCheck the file name and try again.";
            MessageBoxA(ofn->hwndOwner, text.c_str(), record.title.c_str(), MB_OK | MB_ICONWARNING);
            continue;
        }
        if (save && exists && (ofn->Flags & OFN_OVERWRITEPROMPT) != 0) {
            const std::string text = name + " already exists.\r\nDo you want to replace it?";
            if (MessageBoxA(ofn->hwndOwner, text.c_str(), record.title.c_str(), MB_YESNO | MB_ICONWARNING) != IDYES)
                continue;
        }
        path = full;
        break;
    }
    if (!path.empty()) record.answer = path;
    {
        std::lock_guard lock(dialogsMutex);
        shown.push_back(record);
    }
    if (path.empty()) return FALSE;  // Cancel: no error

    if (path.size() + 1 > ofn->nMaxFile) {
        lastDialogError = FNERR_BUFFERTOOSMALL;
        if (ofn->nMaxFile >= 2) {
            const WORD needed = static_cast<WORD>(path.size() + 1);
            std::memcpy(ofn->lpstrFile, &needed, sizeof needed);
        }
        return FALSE;
    }
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    const std::size_t nameAt = path.rfind('\\') + 1;
    const std::size_t dot = path.rfind('.');
    ofn->nFileOffset = static_cast<WORD>(nameAt);
    ofn->nFileExtension = static_cast<WORD>(dot != std::string::npos && dot > nameAt ? dot + 1 : 0);
    if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0) {
        const std::string title = path.substr(nameAt);
        const std::size_t n = std::min<std::size_t>(title.size(), ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, title.data(), n);
        ofn->lpstrFileTitle[n] = '\0';
    }
    // The pair whose pattern the name matches, else the first.
    ofn->nFilterIndex = 1;
    for (std::size_t i = 0; i < record.filters.size(); ++i) {
        bool matches = false;
        const std::string& patterns = record.filters[i].second;
        for (std::size_t at = 0; at <= patterns.size();) {
            const std::size_t end = std::min(patterns.find(';', at), patterns.size());
            matches = matches || win32::detail::matchesPattern(path.substr(nameAt), patterns.substr(at, end - at));
            at = end + 1;
        }
        if (matches) {
            ofn->nFilterIndex = static_cast<DWORD>(i + 1);
            break;
        }
    }
    return TRUE;
}

}  // namespace

namespace win32 {

void setFileDialogResponder(FileDialogResponder r) {
    std::lock_guard lock(dialogsMutex);
    responder = std::make_shared<FileDialogResponder>(std::move(r));
}

void setFileDialogPresenter(FileDialogPresenter p) {
    std::lock_guard lock(dialogsMutex);
    presenter = std::move(p);
}

std::vector<FileDialogRecord> fileDialogs() {
    std::lock_guard lock(dialogsMutex);
    return shown;
}

void clearFileDialogs() {
    std::lock_guard lock(dialogsMutex);
    shown.clear();
}

}  // namespace win32

BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA lpofn) { return runDialog(lpofn, false); }
BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA lpofn) { return runDialog(lpofn, true); }
DWORD WINAPI CommDlgExtendedError(void) { return lastDialogError; }
