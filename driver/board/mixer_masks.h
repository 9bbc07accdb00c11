#pragma once
// The groups of the 64-bit solo and mute masks. A solo in a group mutes every other member of
// that group; groups do not act on each other.

#include <ntddk.h>

namespace kestrel::mixer {

// Sources: bits 0-9 playback 1-10 (10-17 spare), bits 42-51 inputs 1-10.
constexpr ULONGLONG kSourceGroup = 0x3FFFFull | (0x3FFull << 42);
// Outputs: bits 20-29 output channels 1-10 (30-37 spare).
constexpr ULONGLONG kOutputGroup = 0x3FFFFull << 20;
// Masters: bit 18 left, bit 19 right (38-41 spare).
constexpr ULONGLONG kMasterGroup = (0x3ull << 18) | (0xFull << 38);
constexpr ULONGLONG kMaskGroups[] = {kSourceGroup, kOutputGroup, kMasterGroup};

constexpr ULONG kPlaybackMuteFirstBit = 0;
constexpr ULONG kInputMuteFirstBit = 42;
constexpr ULONG kMasterLeftMuteBit = 18;
constexpr ULONG kMasterRightMuteBit = 19;
constexpr ULONG kOutputMuteFirstBit = 20;

static_assert((kSourceGroup & kOutputGroup) == 0 && (kSourceGroup & kMasterGroup) == 0 &&
              (kOutputGroup & kMasterGroup) == 0);

}  // namespace kestrel::mixer
