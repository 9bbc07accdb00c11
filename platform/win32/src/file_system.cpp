// The file functions over the sandboxed drive C: (see win32_api/files.h and windows_paths.h).
#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <map>
#include <set>
#include <unordered_set>

#include "handle_table.h"
#include "win32/system_drive.h"
#include "windows_paths.h"

using namespace win32::detail;

namespace {

// HIDDEN, SYSTEM and ARCHIVE live in an extended attribute of the host file; READONLY is the
// host file's write permission.
constexpr const char* kAttributeName = "user.win32.attributes";
// Applied both when storing and when reading back, so other bits, READONLY among them, neither
// enter the stored value nor come out of it.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// One open of a file: what it may do and what it lets later opens do.
struct OpenFile {
    // Also identifies this entry when closeDiskFile removes it, since one file may have several
    // opens.
    int fd;
    bool reads;
    // True for a truncating disposition as well, even if the caller asked only to read.
    bool writes;
    DWORD shareMode;
};
using FileId = std::pair<dev_t, ino_t>;

// The state shared by all file functions; the mutex guards every other member. It is not
// recursive, so code holding it must not call lookup, systemDrive or closeDiskFile.
struct DriveState {
    std::mutex mutex;
    // Set once the drive has been decided, by setSystemDrive or from the environment. An explicit
    // choice of no drive is therefore not replaced by the environment variable.
    bool chosen = false;
    std::optional<std::filesystem::path> drive;
    std::vector<std::string> currentDirectory;  // names below C:\ as stored
    // Keyed by device and inode, so different paths to one file meet in the same entry. An entry
    // exists only while the file has opens; DeleteFileA relies on that.
    std::map<FileId, std::vector<OpenFile>> openFiles;
};

// Whether a new open may join the opens a file already has: each side must share what the
// other one does.
bool sharesWith(const std::vector<OpenFile>& opens, bool reads, bool writes, DWORD shareMode) {
    for (const OpenFile& open : opens) {
        // The new open's wishes against what the earlier opens share. If a reader shares only
        // FILE_SHARE_READ, a second reader passes this test and a writer is turned away.
        if ((reads && (open.shareMode & FILE_SHARE_READ) == 0) || (writes && (open.shareMode & FILE_SHARE_WRITE) == 0))
            return false;
        // The other direction: an earlier writer blocks a new open that does not offer
        // FILE_SHARE_WRITE, even if that open only reads.
        if ((open.reads && (shareMode & FILE_SHARE_READ) == 0) || (open.writes && (shareMode & FILE_SHARE_WRITE) == 0))
            return false;
    }
    return true;
}

DriveState& state() {
    // Built on first use, so it is ready even for calls made while other static objects are being
    // constructed.
    static DriveState instance;
    return instance;
}

// Callers hold the mutex.
std::optional<std::filesystem::path> driveLocked(DriveState& s) {
    // The environment is read once, on the first need. An unset or empty variable leaves no drive,
    // and lookup then reports ERROR_PATH_NOT_FOUND.
    if (!s.chosen) {
        s.chosen = true;
        if (const char* env = std::getenv(win32::kSystemDriveVariable); env != nullptr && *env != '\0') {
            s.drive = std::filesystem::path(env);
        }
    }
    return s.drive;
}

// Sets the last error and returns false, which converts to FALSE, so the BOOL functions can end
// with a single return statement.
bool fail(DWORD error) {
    SetLastError(error);
    return false;
}

// Looks a path up; false with the last error set when it is not there.
bool lookup(LPCSTR path, ResolvedPath& resolved, bool wildcardLast = false, std::string* lastName = nullptr) {
    if (path == nullptr) return fail(ERROR_INVALID_PARAMETER);
    auto& s = state();
    std::vector<std::string> current;
    std::optional<std::filesystem::path> drive;
    {
        // Only copies are taken under the lock. The walk over the host's folders runs without it,
        // and callers are free to lock the mutex after lookup returns.
        std::lock_guard lock(s.mutex);
        drive = driveLocked(s);
        current = s.currentDirectory;
    }
    ParsedPath parsed = parseWindowsPath(path, current, wildcardLast);
    if (parsed.error != ERROR_SUCCESS) return fail(parsed.error);
    if (!drive) return fail(ERROR_PATH_NOT_FOUND);
    // With lastName given, only the folder is resolved and the last name is handed back unchecked.
    // That is how a file yet to be created or a wildcard pattern gets through. The root has no
    // last name and is refused.
    if (lastName != nullptr) {
        if (parsed.names.empty()) return fail(ERROR_PATH_NOT_FOUND);
        *lastName = parsed.names.back();
        parsed.names.pop_back();
    }
    resolved = resolveOnDrive(*drive, parsed.names);
    if (resolved.error != ERROR_SUCCESS) {
        // With the last name split off, a missing folder on the way is a missing path.
        return fail(lastName != nullptr ? ERROR_PATH_NOT_FOUND : resolved.error);
    }
    return true;
}

// Combines the stored attributes with what the host knows of the file. INVALID_FILE_ATTRIBUTES
// means the host entry is gone; the last error is left to the caller.
DWORD attributesOf(const std::filesystem::path& host, bool isDirectory) {
    struct stat info {};
    if (::lstat(host.c_str(), &info) != 0) return INVALID_FILE_ATTRIBUTES;
    DWORD kept = isDirectory ? 0 : FILE_ATTRIBUTE_ARCHIVE;  // a host-made file counts as new
    DWORD stored = 0;
    // A value of the wrong size is ignored and the default stays. A stored zero does count, so a
    // file whose ARCHIVE bit was cleared does not get it back.
    if (::lgetxattr(host.c_str(), kAttributeName, &stored, sizeof stored) == sizeof stored) kept = stored & kKeptAttributes;
    DWORD attributes = kept;
    if (isDirectory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if ((info.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    // NORMAL stands alone and is used only when no other bit is set. A stored ARCHIVE on a file
    // without owner write permission gives ARCHIVE and READONLY together.
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// Moves the Unix epoch to the one FILETIME uses. Time zero becomes 116444736000000000 ticks, or
// 0x019DB1DED53E8000, split into high 0x019DB1DE and low 0xD53E8000.
FILETIME fileTime(const struct timespec& t) {
    // 100 ns units since 1601-01-01.
    const std::uint64_t ticks = (static_cast<std::uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
                                static_cast<std::uint64_t>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Fills one search result from the host's present state. It returns false, with data untouched,
// when the entry has vanished, and FindNextFileA then moves on to the next one.
bool fillFindData(const std::filesystem::path& host, const std::string& name, bool isDirectory,
                  WIN32_FIND_DATAA& data) {
    struct stat info {};
    if (::lstat(host.c_str(), &info) != 0) return false;
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = attributesOf(host, isDirectory);
    data.ftCreationTime = fileTime(info.st_ctim);
    data.ftLastAccessTime = fileTime(info.st_atim);
    data.ftLastWriteTime = fileTime(info.st_mtim);
    const std::uint64_t size = isDirectory ? 0 : static_cast<std::uint64_t>(info.st_size);
    // Sizes of 4 GiB and more need both halves: 5 GiB is 0x140000000, so high is 1 and low is
    // 0x40000000.
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
    std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
    return true;
}

// Name and host path are kept apart because the entries for "." and ".." both carry the host path
// of the searched folder itself.
struct FindEntry {
    std::string name;
    std::filesystem::path host;
    bool isDirectory;
};

// A listing taken in full by FindFirstFileA, and the index of the entry to hand out next. Its
// address is the search handle the caller holds.
struct FindSearch {
    std::vector<FindEntry> entries;
    std::size_t next = 0;
};

// Guards the set below and also the position inside each search.
std::mutex searchesMutex;
// Owns the open searches. A handle is looked up here before it is dereferenced, so a closed or
// made-up one gives ERROR_INVALID_HANDLE.
std::unordered_set<FindSearch*> liveSearches;

// Shifted left by two and joined to the disk range when a file is opened: the first handle value
// is 0x70000004, the next 0x70000008.
std::atomic<std::uint32_t> nextDiskHandle{1};

// Tells whether a name can exist on the drive. createDiskFile uses it to refuse new names, and
// FindFirstFileA to leave out host files that have no Windows name.
bool validWindowsName(const std::string& name) {
    if (name.empty() || name.size() >= MAX_PATH) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 32 || std::strchr("<>:\"|?*\\", c) != nullptr) return false;
    return true;
}

}  // namespace

namespace win32 {

void setSystemDrive(std::optional<std::filesystem::path> hostFolder) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.chosen = true;
    s.drive = std::move(hostFolder);
    // The names were resolved on the previous drive and may not exist on the new one, so the
    // current directory goes back to the root.
    s.currentDirectory.clear();
}

std::optional<std::filesystem::path> systemDrive() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return driveLocked(s);
}

}  // namespace win32

namespace win32::detail {

// Takes the open out of the sharing table, then closes it. The order matters: fstat needs a live
// descriptor, and once closed its number could be given to a new open, whose entry would then be
// removed instead.
void closeDiskFile(const HandleRecord& record) {
    struct stat info {};
    if (::fstat(record.fd, &info) == 0) {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        auto found = s.openFiles.find({info.st_dev, info.st_ino});
        if (found != s.openFiles.end()) {
            std::erase_if(found->second, [&](const OpenFile& open) { return open.fd == record.fd; });
            // An empty list left behind would make DeleteFileA treat the file as still open.
            if (found->second.empty()) s.openFiles.erase(found);
        }
    }
    ::close(record.fd);
}

// Opens or creates a file of the drive. The folder is looked up first, so a missing folder and a
// missing file give different errors; then the disposition is checked against what exists and
// translated to open flags.
HANDLE createDiskFile(LPCSTR path, DWORD access, DWORD shareMode, DWORD disposition) {
    // The five dispositions are consecutive numbers, from CREATE_NEW to TRUNCATE_EXISTING, so a
    // range check covers them.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string lastName;
    ResolvedPath folder;
    if (!lookup(path, folder, false, &lastName)) return INVALID_HANDLE_VALUE;
    if (!folder.isDirectory) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::string> names = folder.names;
    names.push_back(lastName);
    auto& s = state();
    std::optional<std::filesystem::path> drive;
    {
        std::lock_guard lock(s.mutex);
        drive = driveLocked(s);
    }
    ResolvedPath existing = resolveOnDrive(*drive, names);
    const bool exists = existing.error == ERROR_SUCCESS;
    if (exists && existing.isDirectory) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (exists && disposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    // Emptying a file changes it, so these dispositions count as writing for the READONLY and
    // sharing checks even when access asks only for reading.
    const bool writing = (access & GENERIC_WRITE) != 0 || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    if (exists && writing && (attributesOf(existing.host, false) & FILE_ATTRIBUTE_READONLY) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Only a new name needs this check; an existing one has already been found on the drive.
    if (!exists && !validWindowsName(lastName)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // O_NOFOLLOW makes the open fail if the last name is a symbolic link, which could lead out of
    // the drive's folder.
    int flags = O_CLOEXEC | O_NOFOLLOW;
    flags |= (access & GENERIC_WRITE) != 0 ? ((access & GENERIC_READ) != 0 ? O_RDWR : O_WRONLY) : O_RDONLY;
    // With O_EXCL, a file that appeared after the check above makes the open fail with
    // ERROR_FILE_EXISTS instead of being opened unexamined.
    if (!exists) flags |= O_CREAT | O_EXCL;
    if (exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) flags |= O_TRUNC;
    // POSIX leaves O_TRUNC with O_RDONLY undefined. GENERIC_READ with TRUNCATE_EXISTING is
    // therefore opened with O_RDWR.
    if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) == O_RDONLY) flags = (flags & ~O_ACCMODE) | O_RDWR;
    const std::filesystem::path host = exists ? existing.host : folder.host / lastName;
    const bool reads = (access & GENERIC_READ) != 0;
    // The sharing check and the open are one step, so a truncating open never touches a file
    // that another open does not share.
    std::lock_guard lock(s.mutex);
    struct stat before {};
    // A file that does not exist yet has no earlier opens to agree with, so the sharing check is
    // skipped.
    if (exists && ::lstat(host.c_str(), &before) == 0) {
        auto found = s.openFiles.find({before.st_dev, before.st_ino});
        if (found != s.openFiles.end() && !sharesWith(found->second, reads, writing, shareMode)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
    }
    const int fd = ::open(host.c_str(), flags, 0666);
    if (fd < 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errno == EEXIST ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    struct stat info {};
    ::fstat(fd, &info);
    // Registered under the identity of the descriptor just opened, which also covers a file
    // created by this call.
    s.openFiles[{info.st_dev, info.st_ino}].push_back(OpenFile{fd, reads, writing, shareMode});
    HandleRecord record;
    record.kind = HandleKind::DiskFile;
    record.fd = fd;
    // Disk file handles come from a range of their own, apart from the machine's handles.
    record.remote = 0x70000000u | (nextDiskHandle.fetch_add(1) << 2);
    // Windows reports ERROR_ALREADY_EXISTS on success when an ALWAYS disposition met a file.
    SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                     : ERROR_SUCCESS);
    return addHandle(record);
}

}  // namespace win32::detail

UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
    static constexpr char kWindows[] = "C:\\Windows";
    constexpr UINT length = sizeof kWindows - 1;
    // The text has 10 characters, so a buffer of 11 is enough. A smaller or null one gets 11 back,
    // the size including the terminator; success returns 10.
    if (lpBuffer == nullptr || uSize <= length) return length + 1;
    std::memcpy(lpBuffer, kWindows, sizeof kWindows);
    return length;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
    std::string text;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        text = displayPath(s.currentDirectory);
    }
    // The result counts the terminator only when the buffer is too small. For a path of 10
    // characters, a length of 10 returns 11 and copies nothing, while 11 copies it and returns 10.
    if (lpBuffer == nullptr || nBufferLength <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(lpBuffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
    ResolvedPath resolved;
    if (!lookup(lpPathName, resolved)) {
        return FALSE;
    }
    if (!resolved.isDirectory) return fail(ERROR_DIRECTORY);
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Stores the names as resolved on the drive, not the caller's text, so later relative paths
    // start from a folder that was found.
    s.currentDirectory = resolved.names;
    return TRUE;
}

// Takes the whole listing at once, sorts it and returns the first match through FindNextFileA.
// Files added later do not show up in a running search.
HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    if (lpFindFileData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string pattern;
    ResolvedPath folder;
    if (!lookup(lpFileName, folder, true, &pattern)) return INVALID_HANDLE_VALUE;
    if (!folder.isDirectory) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_unique<FindSearch>();
    // The root has no parent, so it lists neither "." nor "..". Elsewhere they come first, ahead
    // of the sorted names, if the pattern matches them.
    if (!folder.names.empty()) {
        for (const char* dot : {".", ".."})
            if (matchesPattern(dot, pattern)) search->entries.push_back({dot, folder.host, true});
    }
    std::vector<FindEntry> found;
    std::error_code ec;
    // The error_code forms keep host errors from throwing. An error ends the walk, and the entries
    // gathered so far are still used.
    for (std::filesystem::directory_iterator it(folder.host, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto status = it->symlink_status(ec);
        if (ec) break;
        const bool isDirectory = std::filesystem::is_directory(status);
        if (!isDirectory && !std::filesystem::is_regular_file(status)) continue;  // links are not on the drive
        if (!validWindowsName(name) || !matchesPattern(name, pattern)) continue;
        found.push_back({name, it->path(), isDirectory});
    }
    // The host returns names in no fixed order; comparing them in upper case gives a listing that
    // ignores ASCII case.
    std::sort(found.begin(), found.end(),
              [](const FindEntry& a, const FindEntry& b) { return upperAscii(a.name) < upperAscii(b.name); });
    search->entries.insert(search->entries.end(), found.begin(), found.end());
    if (search->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Ownership passes to the set, and FindClose deletes the search. It has to be registered
    // before FindNextFileA, which accepts only known handles, and the lock released, since that
    // function takes it too.
    FindSearch* raw = search.release();
    {
        std::lock_guard lock(searchesMutex);
        liveSearches.insert(raw);
    }
    if (!FindNextFileA(raw, lpFindFileData)) {
        FindClose(raw);
        // Set after FindClose so that it replaces the ERROR_NO_MORE_FILES left when each entry
        // vanished before it could be read.
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return raw;
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    // Held for the whole call, so FindClose on another thread cannot delete the search while it is
    // in use.
    std::lock_guard lock(searchesMutex);
    auto* search = static_cast<FindSearch*>(hFindFile);
    if (liveSearches.count(search) == 0) return fail(ERROR_INVALID_HANDLE);
    if (lpFindFileData == nullptr) return fail(ERROR_INVALID_PARAMETER);
    while (search->next < search->entries.size()) {
        const FindEntry& entry = search->entries[search->next++];
        // An entry removed since the search began is passed over.
        if (fillFindData(entry.host, entry.name, entry.isDirectory, *lpFindFileData)) return TRUE;
    }
    return fail(ERROR_NO_MORE_FILES);
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
    std::lock_guard lock(searchesMutex);
    auto* search = static_cast<FindSearch*>(hFindFile);
    // Erasing doubles as the validity check, so a second close of the same handle fails here and
    // does not delete twice.
    if (liveSearches.erase(search) == 0) return fail(ERROR_INVALID_HANDLE);
    delete search;
    return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
    ResolvedPath resolved;
    if (!lookup(lpFileName, resolved)) return INVALID_FILE_ATTRIBUTES;
    const DWORD attributes = attributesOf(resolved.host, resolved.isDirectory);
    // The path was there during lookup but gone when its attributes were read, and attributesOf
    // sets no last error itself.
    if (attributes == INVALID_FILE_ATTRIBUTES) SetLastError(ERROR_FILE_NOT_FOUND);
    return attributes;
}

BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
    ResolvedPath resolved;
    if (!lookup(lpFileName, resolved)) return FALSE;
    // READONLY is ignored for folders: attributesOf does not report it for them, and taking away a
    // host folder's write permission would block creating files in it.
    if (!resolved.isDirectory) {
        struct stat info {};
        if (::lstat(resolved.host.c_str(), &info) != 0) return fail(ERROR_FILE_NOT_FOUND);
        const mode_t writable = S_IWUSR | S_IWGRP;
        // Setting READONLY turns 0644 into 0444. Clearing it gives write permission to owner and
        // group, so 0444 becomes 0664.
        const mode_t mode = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? (info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH))
                                                                             : (info.st_mode | writable);
        // st_mode also carries the file type; the mask leaves the permission bits that chmod
        // accepts.
        if (::chmod(resolved.host.c_str(), mode & 07777) != 0) return fail(ERROR_ACCESS_DENIED);
    }
    // Stored even when zero, because a missing value would make attributesOf report ARCHIVE for a
    // file.
    const DWORD kept = dwFileAttributes & kKeptAttributes;
    // A file system without extended attributes keeps only READONLY.
    (void)::lsetxattr(resolved.host.c_str(), kAttributeName, &kept, sizeof kept, 0);
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
    ResolvedPath resolved;
    if (!lookup(lpFileName, resolved)) return FALSE;
    if (resolved.isDirectory || resolved.names.empty()) return fail(ERROR_ACCESS_DENIED);
    // Unlinking on the host depends on the folder's permissions, not the file's, so READONLY has
    // to be enforced here.
    if ((attributesOf(resolved.host, false) & FILE_ATTRIBUTE_READONLY) != 0) return fail(ERROR_ACCESS_DENIED);
    struct stat info {};
    if (::lstat(resolved.host.c_str(), &info) != 0) return fail(ERROR_FILE_NOT_FOUND);
    auto& s = state();
    // The lock covers both the check and the unlink, so createDiskFile cannot open the file in
    // between. Any registered open blocks the deletion, whatever its share mode.
    std::lock_guard lock(s.mutex);
    if (s.openFiles.count({info.st_dev, info.st_ino}) != 0) return fail(ERROR_SHARING_VIOLATION);
    if (::unlink(resolved.host.c_str()) != 0) return fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return TRUE;
}

namespace {

// Lets only files of the drive through to ReadFile and WriteFile; a device handle is found in the
// table but refused for its kind.
bool diskRecord(HANDLE handle, HandleRecord& record) {
    if (!findHandle(handle, record) || record.kind != HandleKind::DiskFile) return fail(ERROR_INVALID_HANDLE);
    return true;
}

}  // namespace

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED) {
    HandleRecord record;
    // Cleared first, so every failure below reports zero bytes, even if part of the data was
    // already transferred.
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
    if (!diskRecord(hFile, record)) return FALSE;
    if (lpBuffer == nullptr && nNumberOfBytesToRead != 0) return fail(ERROR_INVALID_PARAMETER);
    DWORD total = 0;
    // The host may return less than asked for, so reading goes on until the buffer is full or the
    // file ends. At the end of the file the call succeeds with a short count, possibly zero.
    while (total < nNumberOfBytesToRead) {
        const ssize_t got = ::read(record.fd, static_cast<char*>(lpBuffer) + total, nNumberOfBytesToRead - total);
        // A signal that interrupts the call before any data moved is no error; the read is simply
        // repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(ERROR_ACCESS_DENIED);
        if (got == 0) break;
        total += static_cast<DWORD>(got);
    }
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = total;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED) {
    HandleRecord record;
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
    if (!diskRecord(hFile, record)) return FALSE;
    if (lpBuffer == nullptr && nNumberOfBytesToWrite != 0) return fail(ERROR_INVALID_PARAMETER);
    DWORD total = 0;
    // A partial write continues from the first unwritten byte, so success means that the whole
    // buffer went out. Data goes to the descriptor's current position, which reads and writes on
    // the handle share.
    while (total < nNumberOfBytesToWrite) {
        const ssize_t put = ::write(record.fd, static_cast<const char*>(lpBuffer) + total, nNumberOfBytesToWrite - total);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return fail(ERROR_ACCESS_DENIED);
        total += static_cast<DWORD>(put);
    }
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = total;
    return TRUE;
}
