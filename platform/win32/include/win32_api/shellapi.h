// The shell's ShellExecute, change notices and dropped files. The stand-in opens nothing: it
// records every request, so a test sees what would have been opened (verb, file, parameters).
#pragma once

#include "winuser.h"

#define SW_SHOWDEFAULT 10
HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, INT nShowCmd);
#define ShellExecute ShellExecuteA

// Tells the shell that something it shows changed; the stand-in records each notice.
#define SHCNE_ASSOCCHANGED 0x08000000L
#define SHCNF_IDLIST 0x0000
void WINAPI SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2);

// Files dropped on a window that accepts them (WS_EX_ACCEPTFILES): WM_DROPFILES carries an HDROP
// in wParam, a DROPFILES block in global memory followed by the paths, each ending in a zero,
// the list ending in one more. The window reads it with DragQueryFileA and frees it with
// DragFinish.
#define WM_DROPFILES 0x0233
typedef HGLOBAL HDROP;
typedef struct _DROPFILES {
    DWORD pFiles;  // offset of the file list from the block's start
    POINT pt;      // where the files were dropped, client coordinates
    BOOL fNC;
    BOOL fWide;    // the stand-in's lists are ANSI
} DROPFILES, *LPDROPFILES;
// Sets or clears WS_EX_ACCEPTFILES.
void WINAPI DragAcceptFiles(HWND hWnd, BOOL fAccept);
// iFile 0xFFFFFFFF: the number of files. Otherwise the length of path iFile (without its zero),
// copied into lpszFile (cch characters with the zero) when given; 0 for an index past the end.
UINT WINAPI DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);
BOOL WINAPI DragQueryPoint(HDROP hDrop, LPPOINT lppt);
void WINAPI DragFinish(HDROP hDrop);
#define DragQueryFile DragQueryFileA
