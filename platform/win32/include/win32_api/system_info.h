// The Windows version, restarting Windows, and message boxes.
#pragma once

#include "base_types.h"

struct HWND__;
typedef HWND__* HWND;

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;
typedef OSVERSIONINFOA OSVERSIONINFO;
typedef LPOSVERSIONINFOA LPOSVERSIONINFO;

// The machine's Windows: Windows 98 (4.10, the 9x family), XP (5.1) or Vista (6.0), both NT.
// dwOSVersionInfoSize must be sizeof(OSVERSIONINFOA), else ERROR_INSUFFICIENT_BUFFER.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
#define GetVersionEx GetVersionExA

// Waits on the machine's clock (a stepped machine moves its clock on); without a machine, on the
// host's.
void WINAPI Sleep(DWORD dwMilliseconds);

#define EWX_LOGOFF 0x00000000
#define EWX_SHUTDOWN 0x00000001
#define EWX_REBOOT 0x00000002
#define EWX_FORCE 0x00000004
#define EWX_POWEROFF 0x00000008
// The machine records the request (it restarts when its run ends); FALSE with
// ERROR_DEVICE_NOT_CONNECTED when no machine is attached.
BOOL WINAPI ExitWindowsEx(UINT uFlags, DWORD dwReason);

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif
#define IDYES 6
#define IDNO 7

// Shows the box and returns the button pressed: by the scripted responder when one is set
// (win32/message_boxes.h), else by a person through the window layer's presenter. With
// neither, the box cannot be shown: 0 with ERROR_NOT_SUPPORTED.
int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
#define MessageBox MessageBoxA
