// Resource ids of KestrelUninstaller.
#pragma once

#define IDD_KESTRELUNINSTALLER_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_STATUS 1000
#define IDC_UNINSTALL 1001
#define IDC_STATIC (-1)
