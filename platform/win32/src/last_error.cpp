// The last-error value is per thread, as on Windows: a call that fails sets it, and a caller
// reads it before its next call.
#include <windows.h>

namespace {
thread_local DWORD tlsLastError = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError() { return tlsLastError; }

void WINAPI SetLastError(DWORD dwErrCode) { tlsLastError = dwErrCode; }
