// Events and waits. Waiting follows the machine's clock: a stepped machine moves its clock
// while the only runnable thread waits.
#pragma once

#include "base_types.h"
#include "handles.h"

#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000UL
#define WAIT_ABANDONED 0x00000080UL
#define WAIT_TIMEOUT 0x00000102UL
#define WAIT_FAILED 0xFFFFFFFFUL
#define MAXIMUM_WAIT_OBJECTS 64

// Unnamed events only: a name gives NULL with ERROR_NOT_SUPPORTED.
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCSTR lpName);
BOOL WINAPI SetEvent(HANDLE hEvent);
BOOL WINAPI ResetEvent(HANDLE hEvent);
// Events and thread handles (signalled when the thread has ended).
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);

// Named mutexes, seen by every process of the machine's user: a mutex exists while any handle to
// it is open, in this process or another. Only existence is offered (the single-instance rule of
// a program): the mutex cannot be owned (bInitialOwner must be FALSE), waited for or released.
// Opening an existing one succeeds with ERROR_ALREADY_EXISTS as the last error. A name is
// required (ERROR_INVALID_PARAMETER without one). The objects live in $KESTREL_OBJECT_DIR, by
// default /tmp/kestrel-objects-<uid>.
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
#define CreateMutex CreateMutexA
