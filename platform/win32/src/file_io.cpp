// CreateFileA, DeviceIoControl and GetOverlappedResult over the machine connection.
#include <windows.h>

#include "handle_table.h"

using namespace win32::detail;

namespace {

// A 32-bit build of this library serves a 32-bit process: the driver reads its requests'
// pointers and handles as 4 bytes.
constexpr bool kThis32bitProcess = sizeof(void*) == 4;

// Waits on an event of the machine's table; the request cannot be given up.
void waitFor(win32::Connection& connection, win32::RemoteHandle event) {
    (void)connection.wait(&event, 1, false, win32::Connection::kInfinite);
}

// Reads one word of a completion record. The acquire load pairs with a store from whoever
// completes the request, so what was written before that store can be seen once the new value is.
ULONG_PTR loadResult(const std::uintptr_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

// Turns a status into the Win32 result. A negative status is a failure and becomes the last error;
// zero or above is success and leaves the last error alone. The byte count is handed out in both
// cases.
BOOL finish(RemoteStatus status, ULONG_PTR information, LPDWORD bytesReturned) {
    if (bytesReturned != nullptr) {
        *bytesReturned = static_cast<DWORD>(information);
    }
    if (status < 0) {
        SetLastError(errorFromStatus(status));
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE) {
    // Device interface paths ("\\?\..." or "\\.\...") go to the machine; every other path
    // names a file of the drive.
    if (lpFileName != nullptr && !(lpFileName[0] == '\\' && lpFileName[1] == '\\' &&
                                   (lpFileName[2] == '?' || lpFileName[2] == '.') && lpFileName[3] == '\\')) {
        return createDiskFile(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition);
    }
    // A null name also ends up here, since the test above lets only real strings through to the
    // drive. It is refused below, once a connection exists.
    win32::Connection* connection = requireConnection();
    if (connection == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    // A device can only be opened, not created, so any other disposition is answered as a name
    // that was not found.
    if (lpFileName == nullptr || dwCreationDisposition != OPEN_EXISTING) {
        SetLastError(lpFileName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    win32::RemoteHandle remote = 0;
    const RemoteStatus status = connection->create(lpFileName, &remote);
    // A status of success with a zero handle counts as not found, so no record is added without a
    // remote handle.
    if (status < 0 || remote == 0) {
        SetLastError(status < 0 ? errorFromStatus(status) : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HandleRecord record;
    record.kind = HandleKind::File;
    record.remote = remote;
    // DeviceIoControl chooses between its asynchronous and its waiting path by this flag, not by
    // the OVERLAPPED argument alone.
    record.overlapped = (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    return addHandle(record);
}

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                            LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                            LPOVERLAPPED lpOverlapped) {
    HandleRecord record;
    if (!findHandle(hDevice, record) || record.kind != HandleKind::File) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    win32::Connection* connection = requireConnection();
    if (connection == nullptr) {
        return FALSE;
    }
    // A null buffer is fine as long as its size is zero, for control codes that carry no input or
    // no output.
    if ((lpInBuffer == nullptr && nInBufferSize != 0) || (lpOutBuffer == nullptr && nOutBufferSize != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    if (lpOverlapped != nullptr && record.overlapped) {
        // The pending mark goes in before the request is sent. The completion may arrive before
        // ioControl returns, and a mark written afterwards would wipe out its result.
        lpOverlapped->Internal = static_cast<ULONG_PTR>(win32::kStatusPending);
        lpOverlapped->InternalHigh = 0;
        if (lpOverlapped->hEvent != nullptr) {
            // An event still signalled from an earlier request would end the caller's wait before
            // this one is done.
            connection->resetEvent(remoteOf(lpOverlapped->hEvent));
        }
        win32::IoCompletion completion;
        completion.event = remoteOf(lpOverlapped->hEvent);
        // The result words are the caller's own OVERLAPPED, so it has to stay in place until the
        // request completes. GetOverlappedResult later reads the same two words.
        completion.status = reinterpret_cast<std::uintptr_t*>(&lpOverlapped->Internal);
        completion.information = reinterpret_cast<std::uintptr_t*>(&lpOverlapped->InternalHigh);
        completion.from32bitProcess = kThis32bitProcess;
        const RemoteStatus status = connection->ioControl(record.remote, dwIoControlCode, lpInBuffer, nInBufferSize,
                                                          lpOutBuffer, nOutBufferSize, completion);
        if (status == win32::kStatusPending) {
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
        return finish(status, loadResult(reinterpret_cast<std::uintptr_t*>(&lpOverlapped->InternalHigh)), lpBytesReturned);
    }

    // A synchronous request: wait for it on an event of our own, then report as Windows does,
    // also through an OVERLAPPED given on a handle that was not opened for overlapped I/O.
    std::uintptr_t statusWord = 0;
    std::uintptr_t information = 0;
    win32::IoCompletion completion;
    completion.event = connection->createEvent(true, false);
    completion.status = &statusWord;
    completion.information = &information;
    completion.from32bitProcess = kThis32bitProcess;
    const RemoteStatus first = connection->ioControl(record.remote, dwIoControlCode, lpInBuffer, nInBufferSize,
                                                     lpOutBuffer, nOutBufferSize, completion);
    // The result words are locals of this call, so it must not return while the request is
    // pending; the completion would then write into a dead stack frame.
    if (first == win32::kStatusPending) {
        waitFor(*connection, completion.event);
    }
    connection->close(completion.event);
    // A request refused before it started (a handle the machine no longer knows, no memory for
    // the request) never reaches its completion record: the returned status is its result.
    const auto status = first == win32::kStatusPending ? static_cast<RemoteStatus>(loadResult(&statusWord)) : first;
    if (first != win32::kStatusPending) {
        // Going through the signed type keeps the sign: on a 64-bit build a negative status fills
        // the upper half of the word with ones. Reading it back as a RemoteStatus gives the same
        // value.
        statusWord = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(first));
    }
    if (lpOverlapped != nullptr) {
        lpOverlapped->Internal = statusWord;
        lpOverlapped->InternalHigh = information;
        if (lpOverlapped->hEvent != nullptr) {
            // The event is set last, so a thread woken by it finds both result words already
            // filled in.
            connection->setEvent(remoteOf(lpOverlapped->hEvent));
        }
    }
    return finish(status, loadResult(&information), lpBytesReturned);
}

BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                                BOOL bWait) {
    HandleRecord record;
    if (!findHandle(hFile, record) || record.kind != HandleKind::File || lpOverlapped == nullptr) {
        SetLastError(lpOverlapped == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Internal holds the pending status from DeviceIoControl until the completion replaces it, so
    // this word alone tells whether the request is still running.
    if (static_cast<RemoteStatus>(loadResult(reinterpret_cast<std::uintptr_t*>(&lpOverlapped->Internal))) == win32::kStatusPending) {
        // Without an event there is nothing to wait on, so a waiting caller gets the same answer
        // as one that only polls.
        if (!bWait || lpOverlapped->hEvent == nullptr) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        win32::Connection* connection = requireConnection();
        if (connection == nullptr) {
            return FALSE;
        }
        waitFor(*connection, remoteOf(lpOverlapped->hEvent));
    }
    // The status is loaded again because the wait above may have changed it, and the byte count is
    // meaningful only after completion.
    return finish(static_cast<RemoteStatus>(loadResult(reinterpret_cast<std::uintptr_t*>(&lpOverlapped->Internal))),
                  loadResult(reinterpret_cast<std::uintptr_t*>(&lpOverlapped->InternalHigh)), lpNumberOfBytesTransferred);
}
