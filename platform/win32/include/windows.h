// The Win32 API as the package's user-mode code sees it. Each area has its own header under
// win32_api/; this one pulls them all in, as <windows.h> does on Windows.
#pragma once

#include "win32_api/base_types.h"
#include "win32_api/error.h"
#include "win32_api/winuser.h"
#include "win32_api/wingdi.h"
#include "win32_api/shellapi.h"
