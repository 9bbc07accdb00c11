// The control panel's resource table (bitmaps, icon, the About picture, strings), generated at
// build time. A program registers it once at start-up, before it loads any resource.
#pragma once

#include <windows.h>

void RegisterPanelResources();
