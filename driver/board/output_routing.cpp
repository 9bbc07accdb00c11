// Output routing: which source each output pair plays. The routing code of the first channel
// of a pair (1, 3, 5, 7, 9) decides for the pair:
//   0 playback (DMA), 1 monitor mixer, 2-5 analog inputs 1/2 to 7/8, 6 digital input,
//   7 digital input with left and right exchanged; any other code plays the DMA.
// The Envy24HT (Orvik Loch) has no mixer and routes only inputs 1/2 and the digital input.
// PASSIVE_LEVEL, under the settings guard.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "board/settings_guard.h"

using namespace kestrel;
using namespace kestrel::envy24;

namespace {

constexpr ULONG kAnalogPairs = 4;
constexpr ULONG kDigitalPairChannel = 9;
constexpr USHORT kRouteCodes = 8;

struct Envy24Selectors {
    USHORT source;  // MT 0x30, per pair at bits 2j (left) and 8 + 2j (right)
    UCHAR input;    // MT 0x34, per pair at byte j: low nibble left, high nibble right
};

// Source field: 0 DMA, 1 mixer, 2 analog input, 3 digital input; the input nibble names the
// analog input (0-7) or the digital channel (0 left, 8 right).
constexpr Envy24Selectors kEnvy24Selectors[kRouteCodes] = {
    {0x0000, 0x00}, {0x0101, 0x00}, {0x0202, 0x10}, {0x0202, 0x32},
    {0x0202, 0x54}, {0x0202, 0x76}, {0x0303, 0x80}, {0x0303, 0x08},
};

// MT 0x32, the digital output pair: source fields in bits 0-1 (left) and 2-3 (right), the input
// nibbles in bits 8-15.
constexpr USHORT kEnvy24DigitalRoutes[kRouteCodes] = {
    0x0000, 0x0005, 0x100A, 0x320A, 0x540A, 0x760A, 0x800F, 0x080F,
};

// Envy24HT, MT 0x2C: per analog pair j three-bit fields at bit 8 + 3j (left) and 20 + 3j
// (right); the digital pair at bits 0-2 and 3-5. Field 2/3 = analog input 1/2, 6/7 = digital
// input left/right.
constexpr ULONG kHtAnalogInputs12 = 0x300200;
constexpr ULONG kHtDigital = 0x700600;
constexpr ULONG kHtDigitalSwapped = 0x600700;
constexpr ULONG kHtPairShift = 3;
constexpr ULONG kHtDigitalInputs12 = 0x1A;
constexpr ULONG kHtDigitalDigital = 0x3E;
constexpr ULONG kHtDigitalDigitalSwapped = 0x37;

constexpr USHORT kCodeAnalogInputs12 = 2;
constexpr USHORT kCodeDigital = 6;
constexpr USHORT kCodeDigitalSwapped = 7;

USHORT Known(USHORT code)
{
    return code < kRouteCodes ? code : 0;
}

ULONG HtAnalogPair(USHORT code)
{
    switch (code) {
    case kCodeAnalogInputs12: return kHtAnalogInputs12;
    case kCodeDigital: return kHtDigital;
    case kCodeDigitalSwapped: return kHtDigitalSwapped;
    default: return 0;
    }
}

ULONG HtDigitalPair(USHORT code)
{
    switch (code) {
    case kCodeAnalogInputs12: return kHtDigitalInputs12;
    case kCodeDigital: return kHtDigitalDigital;
    case kCodeDigitalSwapped: return kHtDigitalDigitalSwapped;
    default: return 0;
    }
}

}  // namespace

void CEnvy24Hardware::ApplyOutputRouting()
{
    SettingsGuard settingsGuard(m_SerialLock);
    if (m_MtBase == 0)
        return;
    if (m_IsEnvy24HT)
        ApplyEnvy24HtOutputRouting();
    else
        ApplyEnvy24OutputRouting();
}

void CEnvy24Hardware::ApplyEnvy24OutputRouting()
{
    ULONG sources = 0;
    ULONG inputs = 0;
    for (ULONG j = 0; j < kAnalogPairs; ++j) {
        const Envy24Selectors& selectors = kEnvy24Selectors[Known(m_Settings.OutputSource[2 * j])];
        sources |= static_cast<ULONG>(selectors.source) << (2 * j);
        inputs |= static_cast<ULONG>(selectors.input) << (8 * j);
    }
    WriteRegister(kRegisterMt, kMtRoutingAnalog, sources, 2);
    WriteRegister(kRegisterMt, kMtRoutingCapture, inputs, 4);
    WriteRegister(kRegisterMt, kMtRoutingDigital, kEnvy24DigitalRoutes[Known(m_Settings.OutputSource[kDigitalPairChannel - 1])], 2);
}

void CEnvy24Hardware::ApplyEnvy24HtOutputRouting()
{
    ULONG routing = 0;
    for (ULONG j = 0; j < kAnalogPairs; ++j)
        routing |= HtAnalogPair(m_Settings.OutputSource[2 * j]) << (kHtPairShift * j);
    routing |= HtDigitalPair(m_Settings.OutputSource[kDigitalPairChannel - 1]);
    WriteRegister(kRegisterMt, kHtMtRouting, routing, 4);
}
