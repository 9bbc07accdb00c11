// Thread ids as Windows hands them out: a DWORD per thread, stable for the thread's life.
#include <windows.h>

#include <sys/syscall.h>
#include <unistd.h>

DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }
