// Resource identifiers of the control panel that its widgets use.
#pragma once

#define IDB_METER_DARK 3022   // meter face for dark backgrounds, 113 pixels tall
#define IDB_METER_LIGHT 3089  // meter face for the light colour scheme, 113 pixels tall
#define IDB_LED_OFF 3154      // device selector, unchecked
#define IDB_LED_ON 3155       // device selector, checked
#define IDB_WEB_LINK 9046     // the web button
#define IDI_PANEL 3159        // the program's icon
#define IDR_ABOUT_JPEG 4050   // the About page picture, resource type "JPEG"
#define IDB_BUTTON_FACE 3160  // settings-file button face
#define IDB_BUTTON_HOVER 3161
// The hardware page's step buttons: each arrow has a normal face and a lit one for the hover. Of
// each pair (9030/9029 up, 9022/9023 down) the first is the lit face, as 3155 is the LED's lit one.
#define IDB_ARROW_DOWN_HOVER 9022
#define IDB_ARROW_DOWN 9023
#define IDB_ARROW_UP_HOVER 9030
#define IDB_ARROW_UP 9029

#include "string_ids.h"

constexpr int kMeterFaceHeight = 113;
constexpr int kMeterFaceWidth = 8;
constexpr int kArrowFaceSize = 18;  // the step buttons' faces are square
