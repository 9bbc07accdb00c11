// Control and template ids of the main window: the tab, the settings panel, the device selector
// and the web button. Tests find the controls by these ids.
#pragma once

#define IDD_ORCA_DIALOG 3145
#define IDC_PAGE_TAB 4000
#define IDC_SETTINGS_PANEL 4040
#define IDC_SELECT_DEVICE_1 9006
#define IDC_SELECT_DEVICE_2 9007
#define IDC_SELECT_DEVICE_3 9008
#define IDC_SELECT_DEVICE_4 9031
#define IDC_DEVICE_LABEL_1 4042  // .. 4045
#define IDC_WEB_BUTTON 9016

// Page templates (the pages lay themselves out; the ids name them).
#define IDD_MIXER_PAGE 106
#define IDD_IO_PAGE 3003  // input and output pages
#define IDD_HARDWARE_PAGE 3004
#define IDD_ABOUT_PAGE 3005
