#pragma once
// Per-model wiring of the serial chips: which converter protocol a board speaks, how each chip is
// selected, where the transceiver sits, which digital-output path it has, which channels have a
// converter level, and the start-up options. One row per ModelCode; a code without a row gets the
// empty wiring (nothing is programmed).

#include <ntddk.h>

namespace kestrel::serial {

enum class SelectKind : UCHAR {
    None,
    GpioLow,      // a GPIO line, active low
    ExpanderLow,  // an expander bit, active low
    Field,        // the 3-bit select field takes this value
};

struct SelectLine {
    SelectKind kind;
    UCHAR number;  // line, expander bit or field value
};

enum class ConverterProtocol : UCHAR {
    None,
    A,   // clock line 5, data line 4, both chips of the pair deselected after a word
    A2,  // clock line 1, data line 3 (fast bits), both chips deselected after a word
    B,   // clock line 1, data line 3, select field
    C,   // clock line 1, data line 3, one converter
    D,   // clock line 1, data line 3, the two converters of the Envy24HT board
};

enum class ConverterStartup : UCHAR {
    None,
    Codecs,           // the codec sequence on every converter (or both at once)
    FixedInputCodec,  // the codec with fixed input gain
    EightChannelDac,  // Orvik Weir
    Envy24HtBoard,    // Orvik Loch
};

enum class OutputLevelRule : UCHAR {
    None,
    CodecAttenuation,   // chip (n - 1) / 2, register 6 (odd n) or 7 (even n)
    SingleCodec,        // one converter, register 4 (odd n) or 5 (even n)
    EightChannelDac,    // 0.5 dB steps of attenuation, 255 = mute
    MonitorMaster,      // stored only; the monitor mix applies it
};

enum class DigitalOutputPath : UCHAR {
    None,            // settings are only stored
    OldTransmitter,  // one 8-bit control word
    Transceiver,     // channel-status bytes in the transceiver
    Envy24Ht,        // 16-bit channel-status word of the controller
};

enum class FpgaImage : UCHAR { None, Tdif, Qlink };

struct ConverterChip {
    SelectLine select;
    UCHAR addressBase;  // high bits of the address byte
};

constexpr ULONG kMaxConverters = 4;
constexpr ULONG kBothConverters = 0xFF;  // WriteConverter chip number selecting a pair at once

struct BoardWiring {
    ULONG modelCode;
    ConverterProtocol protocol;
    UCHAR registerMask;  // register bits of the address byte
    ConverterChip chips[kMaxConverters];
    ConverterStartup startup;
    BOOLEAN startupBothAtOnce;  // the codec sequence goes to both chips in one word
    SelectLine transceiver;
    BOOLEAN startsTransceiver;
    DigitalOutputPath digitalOutput;
    UCHAR outputFirst;  // channels with a converter output level
    UCHAR outputLast;
    OutputLevelRule outputRule;
    UCHAR inputFirst;  // channels with a converter input gain (codec registers 4 and 5)
    UCHAR inputLast;
    FpgaImage fpga;
    BOOLEAN spdifSourceAtStart;
    BOOLEAN channel910SourceAtStart;
    BOOLEAN resetsMidiAtStart;
};

// The row of a model; the empty row for unknown codes. Never null.
const BoardWiring& WiringOf(ULONG modelCode);

}  // namespace kestrel::serial
