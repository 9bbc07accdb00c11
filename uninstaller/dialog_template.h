#pragma once
// Dialog template 102 as the resource compiler would hold it: caption, font, size and controls
// in dialog units. The class library's stand-in does not read templates, so the dialog lays
// itself out from this table in OnInitDialog.

#include <windows.h>

struct DialogControl {
    const char* className;  // "BUTTON", "STATIC"
    const char* text;
    int id;
    int x, y, cx, cy;  // dialog units
    DWORD style;
};

struct DialogTemplate {
    int id;
    const char* caption;
    const char* fontFace;
    int fontPoints;
    int cx, cy;  // dialog units
    const DialogControl* controls;
    int controlCount;
};

const DialogTemplate& uninstallerDialogTemplate();

// Dialog units to pixels for the template's font (MS Sans Serif 8: base units 6 x 13).
int dialogUnitsToPixelsX(int units);
int dialogUnitsToPixelsY(int units);
