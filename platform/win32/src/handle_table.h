#pragma once
// The process's user-mode view of its handles. Every handle value is a handle of the machine's
// table (what the connection hands out), so a handle passed inside a request means the same
// object to the driver. This table only remembers what kind of object each one is.
//
// Threading: any thread; one host mutex guards the map.

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>

#include "win32/connection.h"

namespace win32::detail {
using win32::RemoteStatus;
using win32::RemoteHandle;

// DiskFile: a file of the sandboxed drive, held by this process alone (not the machine's).
// NamedMutex: a named mutex of this process (its existence is held by a file lock, see named_mutex.cpp).
enum class HandleKind { File, Event, Thread, DiskFile, NamedMutex };

struct ThreadRecord {
    std::thread thread;
    int priority = THREAD_PRIORITY_NORMAL;
    DWORD exitCode = STILL_ACTIVE;
    DWORD id = 0;
    // Whoever of the ending thread and CloseHandle comes second closes the end event: a handle
    // closed while its thread runs leaves the event to the thread.
    std::atomic<bool> released{false};
};

struct HandleRecord {
    HandleKind kind = HandleKind::Event;
    RemoteHandle remote = 0;
    bool overlapped = false;               // files opened with FILE_FLAG_OVERLAPPED
    std::shared_ptr<ThreadRecord> thread;  // threads: the remote handle is its end event
    int fd = -1;                           // disk files, named mutexes
};

HANDLE addHandle(const HandleRecord& record);
bool findHandle(HANDLE handle, HandleRecord& record);
// Removes the entry and returns it.
bool takeHandle(HANDLE handle, HandleRecord& record);

inline RemoteHandle remoteOf(HANDLE handle) { return static_cast<RemoteHandle>(reinterpret_cast<std::uintptr_t>(handle)); }
inline HANDLE handleOf(RemoteHandle remote) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(remote)); }

// Closes a disk file's descriptor (file_system.cpp).
void closeDiskFile(const HandleRecord& record);
// Ends this handle's hold on a named mutex (named_mutex.cpp).
void closeNamedMutex(const HandleRecord& record);
// Opens a file of the drive for CreateFileA (file_system.cpp): an open that another open of the
// same file does not share, or that does not share what an earlier open does, fails with
// ERROR_SHARING_VIOLATION.
HANDLE createDiskFile(LPCSTR path, DWORD access, DWORD shareMode, DWORD disposition);

// The connection, or nullptr after setting ERROR_DEVICE_NOT_CONNECTED.
Connection* requireConnection();
// The Win32 error a kernel status gives.
DWORD errorFromStatus(RemoteStatus status);

}  // namespace win32::detail
