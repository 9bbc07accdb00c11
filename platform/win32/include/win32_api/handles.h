// Kernel-object handles: closing them, and the security attributes the create calls take.
#pragma once

#include "base_types.h"

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Closes a device, event or thread handle. Closing a device handle sends the driver its close
// request. FALSE with ERROR_INVALID_HANDLE for an unknown handle.
BOOL WINAPI CloseHandle(HANDLE hObject);
