#pragma once
// The dispatcher lock guards the signal state of every event, mutex, semaphore and timer.
// Waiters sleep on one condition variable that every signal wakes.

#include <condition_variable>
#include <mutex>

#include "ntddk.h"

namespace nt::detail {

std::mutex& dispatcherMutex();
std::condition_variable& dispatcherChanged();

// Sets a timer's (or event's) signal state and wakes waiters.
void signalObject(DISPATCHER_HEADER& header);

// The wait behind KeWaitForSingleObject / KeWaitForMultipleObjects; routine names the
// caller in findings.
NTSTATUS waitForObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType, PLARGE_INTEGER timeout, const char* routine);

// Wakes waiters so they look again at the world (work finished, time moved).
void pokeWaiters();

}  // namespace nt::detail
