// The panel's colours (COLORREF, 0x00BBGGRR) and the background test its controls share.
#pragma once

#include <windows.h>

namespace panel {
constexpr COLORREF kPanelBackground = 0xF0F0F0;
constexpr COLORREF kDarkFrame = 0x2E3636;
constexpr COLORREF kOutline = 0x0A0A0A;
constexpr COLORREF kLightGrey = 0xE6E6E6;
constexpr COLORREF kMidGrey = 0xB5B5B5;
constexpr COLORREF kButtonGrey = 0xD7D7D7;
constexpr COLORREF kDisabledText = 0xBEBEBE;
constexpr int kCornerRadius = 4;

// Controls switch between dark and light text by the red component (low byte) of their background.
inline bool RedAtLeast(COLORREF c, int threshold) { return GetRValue(c) >= threshold; }
}  // namespace panel
