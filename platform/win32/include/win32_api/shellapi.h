// The shell's ShellExecute. The stand-in opens nothing: it records every request, so a test
// sees what would have been opened (verb, file, parameters).
#pragma once

#include "winuser.h"

#define SW_SHOWDEFAULT 10
HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, INT nShowCmd);
#define ShellExecute ShellExecuteA
