// Named mutexes across processes. Each name is a file in the object folder; every open handle
// holds a lock on its own descriptor of that file. The first opener takes an exclusive lock
// (which succeeds only while nobody holds the name) and turns it into a shared one; later openers
// fail the exclusive try, so they know the mutex already exists, and hold a shared lock too
// (tries are made one at a time, under a guard lock of the folder). The
// locks end with their descriptors, so a mutex disappears with its last handle, also when a
// process dies.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "handle_table.h"

using namespace win32::detail;

namespace {

std::atomic<unsigned> nextMutexHandle{1};

std::filesystem::path objectFolder() {
    if (const char* folder = std::getenv("KESTREL_OBJECT_DIR"); folder && *folder) return folder;
    return std::filesystem::temp_directory_path() / ("kestrel-objects-" + std::to_string(::getuid()));
}

// Any character a file name cannot hold becomes '_' (names differing only there share a mutex).
std::string fileNameOf(const char* name) {
    std::string file = "mutex-";
    for (const char* c = name; *c; ++c) file += (*c == '/' || *c == '\\' || *c == '\0') ? '_' : *c;
    return file;
}

}  // namespace

namespace win32::detail {
void closeNamedMutex(const HandleRecord& record) { ::close(record.fd); }
}  // namespace win32::detail

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
    if (lpName == nullptr || *lpName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bInitialOwner) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::error_code error;
    const std::filesystem::path folder = objectFolder();
    std::filesystem::create_directories(folder, error);
    const std::string path = (folder / fileNameOf(lpName)).string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // The try and the turn to a shared lock happen under the folder's guard: no other opener
    // can make its own try between them.
    const int guard = ::open((folder / "guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (guard >= 0) ::flock(guard, LOCK_EX);
    const bool first = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool held = ::flock(fd, LOCK_SH) == 0;
    if (guard >= 0) ::close(guard);
    if (!held) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    HandleRecord record;
    record.kind = HandleKind::NamedMutex;
    record.fd = fd;
    record.remote = 0x68000000u | (nextMutexHandle.fetch_add(1) << 2);
    HANDLE handle = addHandle(record);
    SetLastError(first ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}
