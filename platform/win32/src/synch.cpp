// Events and waits over the machine connection.
#include <windows.h>

#include <chrono>
#include <thread>

#include "handle_table.h"

using namespace win32::detail;

// How often a wait for a running thread looks again.
static constexpr auto kThreadWaitRecheck = std::chrono::microseconds(100);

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

// A thread runs in real time, so a timed wait that includes a running thread counts its time-out
// on the wall clock, as Windows does. Waiting on the machine's clock instead would let the waiter
// move virtual time to its deadline as soon as the thread was briefly descheduled, and give up on
// a thread that was about to end (a stop that then left its thread running into an unloaded
// module). The wait neither moves the machine's clock nor holds it back.
static std::uint32_t waitWithThreads(win32::Connection& connection, const win32::RemoteHandle* remotes, DWORD count,
                                     bool all, DWORD milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const std::uint32_t result = connection.wait(remotes, count, all, 0);
        if (result != win32::Connection::kWaitTimeout || std::chrono::steady_clock::now() >= deadline) {
            return result;
        }
        std::this_thread::sleep_for(kThreadWaitRecheck);
    }
}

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
    bool threadRuns = false;
    for (DWORD i = 0; i < nCount; ++i) {
        HandleRecord record;
        if (!findHandle(lpHandles[i], record) || record.kind == HandleKind::File) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        remotes[i] = record.remote;
        if (record.kind == HandleKind::Thread && record.thread &&
            __atomic_load_n(&record.thread->exitCode, __ATOMIC_ACQUIRE) == STILL_ACTIVE) {
            threadRuns = true;
        }
    }
    const bool all = bWaitAll != FALSE;
    std::uint32_t result;
    if (threadRuns && dwMilliseconds != 0 && dwMilliseconds != INFINITE) {
        result = waitWithThreads(*connection, remotes, nCount, all, dwMilliseconds);
    } else {
        result = connection->wait(remotes, nCount, all, dwMilliseconds);
    }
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
