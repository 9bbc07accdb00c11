#pragma once
// Rate and clock facts of the family: the rate table with its register codes, and per model how a
// rate change reaches the board (which clock-select lines, receiver and converters move, and how
// the speed range is programmed). The board code reads its model's row once per change and runs
// the steps the row names, so adding a model means adding a row, not a branch.

#include <ntddk.h>

namespace kestrel::rate {

constexpr ULONG kRateCount = 14;
// In table order; model rate ranges are index ranges into it.
constexpr ULONG kRates[kRateCount] = {8000,  9600,  11025, 12000, 16000, 22050,  24000,
                                      32000, 44100, 48000, 88200, 96000, 176400, 192000};
// Code of each rate for the controller's rate register.
constexpr UCHAR kRateCodes[kRateCount] = {6, 3, 10, 2, 5, 9, 1, 4, 8, 0, 11, 7, 12, 14};
constexpr ULONG kNotARate = kRateCount;
constexpr ULONG kLowestRate = kRates[0];
constexpr ULONG kHighestRate = kRates[kRateCount - 1];

// The external follower never looks below 32000 Hz (table index 7).
constexpr ULONG kLowestFollowedIndex = 7;
// A measured rate within this distance of a table rate is taken for it.
constexpr ULONG kFollowTolerance = 2000;
// Band limits of the speed ranges.
constexpr ULONG kDoubleSpeedFirst = 88200;
constexpr ULONG kQuadSpeedFirst = 176400;

// Clock-source codes.
constexpr ULONG kClockInternal = 0;
constexpr ULONG kClockDigitalInput = 1;
constexpr ULONG kClockSecondSource = 2;  // word clock, TDIF bus or Q-LINK bus
constexpr ULONG kClockQlinkSlave = 3;
constexpr ULONG kHighestClockSource = 3;

// Lock states of the external clock.
constexpr ULONG kLockLost = 0;
constexpr ULONG kLocked = 1;
constexpr ULONG kLockMismatch = 2;

// Orvik Loch: the line that runs its converters. A rate or clock change holds them with it
// low; the board stops with it low.
constexpr ULONG kLochLineConverterRun = 22;

// Converter latency reported to ASIO clients, in frames.
constexpr ULONG kInputLatencyFrames = 43;
constexpr ULONG kInputLatencyQuadFrames = 38;
constexpr ULONG kOutputLatencyFrames = 28;

// How the clock source is switched on a model.
enum class ClockPlan : UCHAR {
    Plain,     // rate register only
    Tarn,      // line 4 follows the digital input choice
    Loch,      // converters held around the change
    Receiver,  // transceiver receiver stopped and restarted
    Fell,      // receiver, and line 7 low for the digital input
    TarnR2,    // receiver, and line 6 high for the digital input
    Tdif,      // expander bits, line 5, receiver, TDIF rate bits
    Qlink,     // expander bits, line 5, receiver
};

// How the speed range (single, double, quad) is programmed.
enum class SpeedPlan : UCHAR {
    ClearOnly,        // clear the high-rate bit
    Loch,             // high-rate bit, converter rate sequence, release
    Line0,            // line 0 high for double speed
    ConverterReset,   // converter reset, format register, run (optionally line 0)
    ConverterFormat,  // format register on every converter, no reset
};

struct MODEL_RATE_PLAN {
    ULONG ModelCode;
    ClockPlan Clock;
    SpeedPlan Speed;
    BOOLEAN DrivesLine0;     // ConverterReset: line 0 marks double speed
    UCHAR ConverterChip;     // chip argument of the converter writes (or serial::kBothConverters)
    UCHAR ConverterCount;    // ConverterFormat: chips 0 .. count - 1
    BOOLEAN AllowsDouble;
    BOOLEAN AllowsQuad;
};

// The row of a model; a code outside the table gets the plain row.
const MODEL_RATE_PLAN& RatePlanOf(ULONG modelCode);
// Index of a rate in kRates, or kNotARate.
ULONG RateIndex(ULONG rate);

}  // namespace kestrel::rate
