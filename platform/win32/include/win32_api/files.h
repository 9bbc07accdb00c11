// Files and folders of the machine's drive C: (its Windows folder is C:\Windows): the Windows
// folder, the current directory, finding files by pattern, attributes, deleting, and reading
// and writing files opened with CreateFileA.
//
// Paths follow the Windows rules: '\' or '/' between names, an optional drive letter, names
// compared without regard to case, "." and ".." taken apart lexically (".." never climbs above
// C:\), trailing dots and spaces of a name dropped. Nothing outside the drive exists: another
// drive, a UNC path, a name that on the host is a symbolic link, or a path that climbs out
// fails as a missing file or folder does (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND).
#pragma once

#include "base_types.h"
#include "file_io.h"

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#ifndef FILE_ATTRIBUTE_NORMAL
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#endif
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#ifndef OPEN_EXISTING
#define OPEN_EXISTING 3
#endif
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#ifndef ERROR_NO_MORE_FILES
#define ERROR_NO_MORE_FILES 18L
#endif
#ifndef ERROR_FILE_EXISTS
#define ERROR_FILE_EXISTS 80L
#endif
#ifndef ERROR_INVALID_NAME
#define ERROR_INVALID_NAME 123L
#endif
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206L
#endif
#ifndef ERROR_ALREADY_EXISTS
#define ERROR_ALREADY_EXISTS 183L
#endif
#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif

typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;
typedef WIN32_FIND_DATAA WIN32_FIND_DATA;
typedef LPWIN32_FIND_DATAA LPWIN32_FIND_DATA;

// "C:\Windows". Returns the length without the terminator, or the size needed with it when
// uSize is too small (nothing is written then).
UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
// The process's current directory (C:\ at start), the same return rule.
DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);

// The entries of one folder whose names match the last part of lpFileName ('*' any run of
// characters, '?' one; "*.*" everything), in the order of their upper-cased names, taken when
// the search starts. "." and ".." are entries of every folder but C:\. No match:
// ERROR_FILE_NOT_FOUND; the folder missing: ERROR_PATH_NOT_FOUND. FindNextFileA ends with
// ERROR_NO_MORE_FILES.
HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindClose(HANDLE hFindFile);

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
// FILE_ATTRIBUTE_NORMAL alone clears them all; READONLY, HIDDEN, SYSTEM and ARCHIVE are kept.
BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);
// ERROR_ACCESS_DENIED for a read-only file or a folder, ERROR_SHARING_VIOLATION while the file
// is open.
BOOL WINAPI DeleteFileA(LPCSTR lpFileName);

// CreateFileA on a file of the drive honours the share modes: an open fails with
// ERROR_SHARING_VIOLATION when an open handle of the same file does not share the access it asks
// for (FILE_SHARE_READ, FILE_SHARE_WRITE), or when it does not share the access a handle already
// has. A truncating disposition counts as writing.
//
// On a file opened with CreateFileA: from the file's position on. Overlapped positions are not
// used (files are read and written synchronously).
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped);
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped);

#define GetWindowsDirectory GetWindowsDirectoryA
#define GetCurrentDirectory GetCurrentDirectoryA
#define SetCurrentDirectory SetCurrentDirectoryA
#define FindFirstFile FindFirstFileA
#define FindNextFile FindNextFileA
#define GetFileAttributes GetFileAttributesA
#define SetFileAttributes SetFileAttributesA
#define DeleteFile DeleteFileA
