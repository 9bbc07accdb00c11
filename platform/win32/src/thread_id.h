// Thread ids: one numbering for CreateThread, GetCurrentThreadId and the window layer's queues.
#pragma once

#include <windows.h>

namespace win32::detail {
DWORD allocateThreadId();            // a new id, never handed out before
void adoptThreadId(DWORD id);        // the calling thread takes this id (a CreateThread body)
}  // namespace win32::detail
