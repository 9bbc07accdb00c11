// Mixer settings files (.kst): the 360-byte image of one board's settings, the check a file must
// pass to be loaded, the record a reset sends, the order in which a record is sent to a board,
// and the file access behind them. The settings panel (rotary_panel.h) puts these together.
//
// Layout, little-endian: the magic "acro" (0x6F726361 read as a 32-bit value), 4 unused bytes,
// the 348-byte DEVICE_DATA record as the panel library reports it, 4 unused bytes. A writer puts
// zeros in both unused fields; a reader ignores them.
//
// A file's contents are not trusted: a record read from a file only ever goes to the panel
// library's setters, which check every value (and the driver checks it again); the panel shows
// what the driver reports afterwards, never the file's values.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "kestrelpnl.h"

namespace settings_file {

inline constexpr std::size_t kFileBytes = 360;
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kRecordOffset = 8;
inline constexpr std::uint32_t kMagic = 0x6F726361;  // "acro"
static_assert(kRecordOffset + sizeof(DEVICE_DATA) + 4 == kFileBytes);

using Image = std::array<unsigned char, kFileBytes>;

// The file image of a record.
Image MakeImage(const DEVICE_DATA& record);
// The record of what a read from a file's start returned, when it is a settings file: exactly
// kFileBytes bytes with the magic in front. Anything else (a short read, another magic) is not.
std::optional<DEVICE_DATA> RecordOf(const unsigned char* bytes, std::size_t count);

// The settings a reset sends: neutral converter levels, the input mixer closed, the first
// software-return pair open, every pair linked, 44100 Hz, 256 samples, consumer audio out.
DEVICE_DATA DefaultRecord();

// Sends a record to a board through the panel library, field group by field group: output
// sources, DAC, ADC and mixer output levels, the mixer levels and pans, rate, clock and buffer
// size, the digital sources, solo, mute and link, ASIO direct monitoring, the digital output's
// settings and the input inversion. Not sent: the effective mute mask, the clock status, the
// output dim and mute (the driver's own). Results are not checked: the driver refuses values it
// cannot take and the panel then shows what it kept.
void SendRecord(int device, const DEVICE_DATA& record);

// File access. Reading denies writers; writing creates or truncates with exclusive access.
// The open file for a load, or INVALID_HANDLE_VALUE.
HANDLE OpenForReading(const char* path);
// The record of an open file (read from its start), when it is a settings file.
std::optional<DEVICE_DATA> ReadRecord(HANDLE file);
// Creates (or truncates) `path` and writes the image; true only when all of it was written.
bool WriteImage(const char* path, const Image& image);

// "C:\mixes\live.kst" -> "live": the name a document is shown under.
std::string FileTitle(const std::string& path);

}  // namespace settings_file
