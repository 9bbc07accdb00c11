#include "dialog_template.h"

#include "resource.h"

#ifndef SS_LEFT
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#endif

namespace {

constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

const DialogControl kControls[] = {
    {"BUTTON", "Uninstall Kestrel Drivers", IDC_UNINSTALL, 47, 8, 92, 16, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {"STATIC", "", IDC_STATUS, 7, 32, 172, 10, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {"STATIC", "Version 5069", IDC_STATIC, 7, 48, 172, 9, WS_CHILD | WS_VISIBLE | SS_CENTER},
};

const DialogTemplate kTemplate{IDD_KESTRELUNINSTALLER_DIALOG,
                               "Varnock Kestrel Uninstaller",
                               "MS Sans Serif",
                               8,
                               186,
                               62,
                               kControls,
                               static_cast<int>(sizeof kControls / sizeof kControls[0])};

}  // namespace

const DialogTemplate& uninstallerDialogTemplate() { return kTemplate; }

int dialogUnitsToPixelsX(int units) { return units * kBaseUnitX / 4; }
int dialogUnitsToPixelsY(int units) { return units * kBaseUnitY / 8; }
