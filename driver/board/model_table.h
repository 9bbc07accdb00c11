#pragma once
// The board model table: everything that differs between the models of the family, as constant
// data indexed by model. The hardware-ID match of detection walks the detectable rows in table
// order; every other per-model choice looks its row up by ModelCode.

#include <ntddk.h>

#include "board/filter_tables.h"

namespace kestrel {

struct SLOT_MAP {
    const USHORT* Slots;  // DMA slot (and label index) per channel
    ULONG Count;
};

struct MODEL_INFO {
    PCWSTR HardwareId;  // nullptr for the second revisions, which no hardware ID selects
    ULONG ModelCode;
    BOOLEAN IsEnvy24HT;
    ULONG CaptureChannels;
    ULONG PlaybackChannels;
    ULONG LowestRateIndex;   // into the hardware rate table
    ULONG HighestRateIndex;
    ULONG PositionOffset;    // frames
    SLOT_MAP CaptureMap;
    SLOT_MAP PlaybackMap;
    const FILTER_TABLE* Filters;
    PCWSTR NameSuffix;       // begins with a space
    BOOLEAN AesEbuLabels;    // the digital pair is labelled AES/EBU instead of SPDIF
    PCWSTR AsioDriverName;
    PCSTR GsifDriverName;
    PCSTR GsifMidiInName;
    PCSTR GsifMidiOutName;
};

// The thirteen models a hardware ID selects, in the order detection compares them.
constexpr ULONG kDetectableModelCount = 13;
// All fifteen rows: the detectable ones followed by the two second revisions.
constexpr ULONG kModelCount = 15;
extern const MODEL_INFO g_ModelTable[kModelCount];

// The row of a ModelCode, or nullptr for a code outside the table.
const MODEL_INFO* FindModel(ULONG modelCode);

}  // namespace kestrel
