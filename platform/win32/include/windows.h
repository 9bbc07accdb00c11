// The Win32 API as the package's user-mode code sees it. Each area has its own header under
// win32_api/; this one pulls them all in, as <windows.h> does on Windows.
#pragma once

#include "win32_api/base_types.h"
#include "win32_api/error.h"
#include "win32_api/winuser.h"
#include "win32_api/wingdi.h"
#include "win32_api/shellapi.h"
#include "win32_api/handles.h"
#include "win32_api/file_io.h"
#include "win32_api/files.h"
#include "win32_api/synch.h"
#include "win32_api/threads.h"
#include "win32_api/debug_output.h"
#include "win32_api/winreg.h"
#include "win32_api/system_info.h"
#include "win32_api/memory.h"
#include "win32_api/mmsystem.h"
#include "win32_api/commdlg.h"
