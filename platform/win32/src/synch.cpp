// Events and waits over the machine connection.
#include <windows.h>

#include "handle_table.h"

using namespace win32::detail;

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
    if (lpName != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    win32::Connection* connection = requireConnection();
    if (connection == nullptr) {
        return nullptr;
    }
    HandleRecord record;
    record.kind = HandleKind::Event;
    record.remote = connection->createEvent(bManualReset != FALSE, bInitialState != FALSE);
    if (record.remote == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return addHandle(record);
}

static BOOL changeEvent(HANDLE hEvent, bool set) {
    HandleRecord record;
    win32::Connection* connection = win32::connection();
    if (!findHandle(hEvent, record) || record.kind != HandleKind::Event || connection == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const bool done = set ? connection->setEvent(record.remote) : connection->resetEvent(record.remote);
    if (!done) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI SetEvent(HANDLE hEvent) { return changeEvent(hEvent, true); }
BOOL WINAPI ResetEvent(HANDLE hEvent) { return changeEvent(hEvent, false); }

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    win32::Connection* connection = requireConnection();
    if (connection == nullptr) {
        return WAIT_FAILED;
    }
    win32::RemoteHandle remotes[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < nCount; ++i) {
        HandleRecord record;
        if (!findHandle(lpHandles[i], record) || record.kind == HandleKind::File) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        remotes[i] = record.remote;
    }
    const std::uint32_t result = connection->wait(remotes, nCount, bWaitAll != FALSE, dwMilliseconds);
    if (result == win32::Connection::kWaitFailed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (result == win32::Connection::kWaitTimeout) {
        return WAIT_TIMEOUT;
    }
    return WAIT_OBJECT_0 + result;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}
