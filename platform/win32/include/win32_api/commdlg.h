// The common file dialogs: GetOpenFileNameA and GetSaveFileNameA with OPENFILENAMEA.
//
// A person answers them through the window layer's dialog; programs and tests can set a scripted
// responder instead (win32/file_dialogs.h), as message boxes have one. Either way the dialog
// returns a full path of the drive: a relative answer is taken from the initial folder (or the
// current directory), and a name without an extension gets lpstrDefExt.
#pragma once

#include "base_types.h"
#include "winuser.h"

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;  // pairs of display text and pattern, each ended by '\0', then one more '\0'
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based; the pair chosen when the dialog returns
    LPSTR lpstrFile;     // in: initial name (or empty); out: the full path
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;  // out: the name with its extension (optional)
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;     // out: offset of the name in lpstrFile
    WORD nFileExtension;  // out: offset of the extension (after the dot), 0 when there is none
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEA, *LPOPENFILENAMEA;
typedef OPENFILENAMEA OPENFILENAME;
typedef LPOPENFILENAMEA LPOPENFILENAME;

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002  // a save to an existing file asks first; No returns to the dialog
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000  // an open of a missing file says so and returns to the dialog
#define OFN_EXPLORER 0x00080000
#define OFN_ENABLESIZING 0x00800000

#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_BUFFERTOOSMALL 0x3003  // lpstrFile too small: its first two bytes hold the size needed

// TRUE with the chosen path; FALSE on Cancel (CommDlgExtendedError() is 0) or an error.
BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA lpofn);
BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA lpofn);
DWORD WINAPI CommDlgExtendedError(void);

#define GetOpenFileName GetOpenFileNameA
#define GetSaveFileName GetSaveFileNameA
