// Converter chips: the register write in each board's protocol variant, the per-model start-up
// sequences and the attenuators of the Envy24HT board.
//
// A converter word is an address byte (chip address in the high bits, register in the low bits)
// followed by the value, sent while the chip is selected. PASSIVE_LEVEL; every word holds the
// serial lock from select to deselect.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "board/loch_monitor.h"
#include "board/serial_link.h"
#include "board/serial_link_wiring.h"

using namespace kestrel;
using namespace kestrel::serial;

namespace {

struct RegisterValue {
    UCHAR reg;
    UCHAR value;
};

// Stereo codecs with input gain (Brook, Rill, Brook second revision, Kestrel, Fell): power up,
// release reset, interface format, then unity gain and attenuation on registers 4-7.
constexpr RegisterValue kCodecStartup[] = {{0, 0x07}, {1, 0x03}, {2, 0x60}, {3, 0x19},
                                           {4, 0x7F}, {5, 0x7F}, {6, 0x7F}, {7, 0x7F}};
// Stereo codec with fixed input gain (Mere, TDIF, Q-LINK): reset is released after the format
// is set, and the attenuation is written twice.
constexpr RegisterValue kFixedInputCodecStartup[] = {{0, 0x07}, {1, 0x00}, {2, 0x60}, {3, 0x0D}, {1, 0x03},
                                                     {4, 0x7F}, {5, 0x7F}, {4, 0x7F}, {5, 0x7F}};
// Eight-channel DAC of Orvik Weir, programmed while GPIO line 7 is high.
constexpr RegisterValue kEightChannelDacStartup[] = {{0, 0x0C}, {1, 0x02}, {2, 0}, {3, 0},    {4, 0},
                                                     {5, 0},    {6, 0},    {7, 0}, {11, 0},   {12, 0},
                                                     {8, 0x15}, {9, 0x01}, {10, 0x3F}};
constexpr ULONG kWeirProgramLine = 7;
// Orvik Loch: chip 2 is the multichannel DAC, chip 1 the stereo ADC.
constexpr ULONG kLochDac = 2;
constexpr RegisterValue kLochDacStartup[] = {{2, 0x00},  {2, 0x4E},  {0, 0x06},  {1, 0x02},  {3, 0x01},
                                             {4, 0xFF},  {5, 0xFF},  {6, 0x80},  {7, 0x80},  {8, 0x80},
                                             {9, 0x80},  {11, 0x80}, {12, 0x80}, {10, 0x00}, {13, 0x00},
                                             {14, 0x00}, {15, 0x00}, {2, 0x4F}};
constexpr ULONG kLochClockLines[] = {8, 9, 10, 11};
constexpr ULONG kLochClockReleaseLine = 11;
constexpr ULONG kLochConverterEnableLine = 22;
constexpr ULONG kLochLinkResetMicroseconds = 100;
// The attenuators of the Loch DAC: 127 = 0 dB, 0 = off; bit 7 makes the value take effect.
constexpr ULONG kLochAttenuators = 8;
constexpr ULONG kLochLevelLimit = 128;
constexpr UCHAR kLochLevelLoad = 0x80;
constexpr ULONG kLochFirstAttenuatorRegister = 4;
constexpr ULONG kLochSkippedRegisterFrom = 6;  // attenuators 6 and 7 sit one register higher
constexpr ULONG kLochUnity = 127;

bool UsesPairSelect(ConverterProtocol protocol)
{
    return protocol == ConverterProtocol::A || protocol == ConverterProtocol::A2;
}

bool HasChip(const BoardWiring& wiring, ULONG chip)
{
    return chip < kMaxConverters && wiring.chips[chip].select.kind != SelectKind::None;
}

}  // namespace

void CEnvy24Hardware::WriteConverter(ULONG chip, ULONG reg, ULONG value)
{
    const BoardWiring& wiring = WiringOf(m_ModelCode);
    const bool pair = UsesPairSelect(wiring.protocol);
    if (wiring.protocol == ConverterProtocol::None)
        return;
    if (!(HasChip(wiring, chip) || (pair && chip == kBothConverters)))
        return;

    SerialLinkGuard guard(m_SerialLock);
    const ConverterChip& addressed = wiring.chips[chip == kBothConverters ? 0 : chip];
    const UCHAR address = static_cast<UCHAR>(addressed.addressBase | (reg & wiring.registerMask));

    if (wiring.protocol == ConverterProtocol::B || wiring.protocol == ConverterProtocol::D) {
        SetGpioLineLocked(kLineData, FALSE);
        SetGpioLineLocked(kLineClock, TRUE);
    }
    for (ULONG c = 0; c < kMaxConverters; ++c) {
        if (HasChip(wiring, c) && (c == chip || chip == kBothConverters))
            DriveSelectLocked(static_cast<UCHAR>(wiring.chips[c].select.kind), wiring.chips[c].select.number, TRUE);
    }
    KeStallExecutionProcessor(kBitMicroseconds);

    const UCHAR bytes[2] = {address, static_cast<UCHAR>(value)};
    for (UCHAR byte : bytes) {
        for (ULONG i = 0; i < kBitsPerByte; ++i) {
            const BOOLEAN bit = (byte >> (kBitsPerByte - 1 - i)) & 1;
            if (wiring.protocol == ConverterProtocol::A)
                SendClock5BitLocked(bit);
            else if (wiring.protocol == ConverterProtocol::A2)
                SendClock1FastBitLocked(bit);
            else
                SendClock1BitLocked(bit);
        }
    }

    // The pair protocols release both chips of the pair after every word.
    for (ULONG c = 0; c < kMaxConverters; ++c) {
        if (HasChip(wiring, c) && (pair || c == chip))
            DriveSelectLocked(static_cast<UCHAR>(wiring.chips[c].select.kind), wiring.chips[c].select.number, FALSE);
    }
    KeStallExecutionProcessor(kBitMicroseconds);
}

void CEnvy24Hardware::SetLochLevel(ULONG attenuator, ULONG value)
{
    if (attenuator >= kLochAttenuators || value >= kLochLevelLimit)
        return;
    const ULONG reg = kLochFirstAttenuatorRegister + attenuator + (attenuator >= kLochSkippedRegisterFrom ? 1 : 0);
    WriteConverter(kLochDac, reg, value | kLochLevelLoad);
}

void CEnvy24Hardware::InitConverters()
{
    const BoardWiring& wiring = WiringOf(m_ModelCode);
    SerialLinkGuard guard(m_SerialLock);

    switch (wiring.startup) {
    case ConverterStartup::Codecs:
        if (wiring.startupBothAtOnce) {
            for (const RegisterValue& rv : kCodecStartup)
                WriteConverter(kBothConverters, rv.reg, rv.value);
        } else {
            for (ULONG chip = 0; chip < kMaxConverters; ++chip) {
                if (!HasChip(wiring, chip))
                    continue;
                for (const RegisterValue& rv : kCodecStartup)
                    WriteConverter(chip, rv.reg, rv.value);
            }
        }
        break;
    case ConverterStartup::FixedInputCodec:
        for (const RegisterValue& rv : kFixedInputCodecStartup)
            WriteConverter(0, rv.reg, rv.value);
        break;
    case ConverterStartup::EightChannelDac:
        SetGpioLineLocked(kWeirProgramLine, TRUE);
        for (const RegisterValue& rv : kEightChannelDacStartup)
            WriteConverter(0, rv.reg, rv.value);
        SetGpioLineLocked(kWeirProgramLine, FALSE);
        break;
    case ConverterStartup::Envy24HtBoard: {
        // Pulse the converter-link reset, keeping the other bits of the register.
        const ULONG link = ReadRegister(kRegisterMt, envy24::kMtConverterLinkReset, 1);
        WriteRegister(kRegisterMt, envy24::kMtConverterLinkReset, link | envy24::kConverterLinkReset, 1);
        KeStallExecutionProcessor(kLochLinkResetMicroseconds);
        WriteRegister(kRegisterMt, envy24::kMtConverterLinkReset, link & ~ULONG{envy24::kConverterLinkReset}, 1);
        for (const RegisterValue& rv : kLochDacStartup)
            WriteConverter(kLochDac, rv.reg, rv.value);
        RestartLochChip1();
        for (ULONG line : kLochClockLines)
            SetGpioLineLocked(line, FALSE);
        KeStallExecutionProcessor(kBitMicroseconds);
        SetGpioLineLocked(kLochClockReleaseLine, TRUE);
        SetGpioLineLocked(kLochConverterEnableLine, TRUE);
        SetGpioLineLocked(kLochMonitorSourceLine, FALSE);
        SetLochLevel(0, kLochUnity);
        SetLochLevel(1, kLochUnity);
        for (ULONG attenuator = 2; attenuator < kLochAttenuators; ++attenuator)
            SetLochLevel(attenuator, 0);
        break;
    }
    case ConverterStartup::None:
        break;
    }

    if (wiring.spdifSourceAtStart)
        SetGpioLineLocked(kLineSpdifSource, m_Settings.SpdifSource != 0);
}
