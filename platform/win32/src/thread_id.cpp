// Thread ids as Windows hands them out: a DWORD per thread, stable for the thread's life, the
// same one CreateThread reported for the threads it started. Threads the package did not start
// (the program's first thread, library threads) get theirs on first use.
#include "thread_id.h"

#include <atomic>

namespace {
std::atomic<DWORD> nextThreadId{0x1000};
thread_local DWORD tlsThreadId = 0;
}  // namespace

namespace win32::detail {
DWORD allocateThreadId() { return nextThreadId.fetch_add(4); }
void adoptThreadId(DWORD id) { tlsThreadId = id; }
}  // namespace win32::detail

DWORD WINAPI GetCurrentThreadId() {
    if (tlsThreadId == 0) tlsThreadId = win32::detail::allocateThreadId();
    return tlsThreadId;
}
