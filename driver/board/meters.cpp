// Peak meters: the 22 hardware meters read on every monitor tick, the current block they fill
// and the hold block that GetMeters hands out.
//
// Hardware peak indices: 0-9 playback channels 1-10, 10-17 analog inputs 1-8, 18-19 the digital
// input, 20-21 the mixer's left and right bus. Each read returns the peak since the previous
// read of that meter, as one byte of magnitude.
//
// Serialization: the monitor work item's update of the hold block and GetMeters' copy-and-reset
// of it run under the board's meter spin lock, so a peak that arrives between GetMeters' copy
// and its reset is never lost and a reader never sees a half-updated block. The hardware is
// read before the lock is taken; the lock covers only the arithmetic on the two blocks.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"

using namespace kestrel;
using namespace kestrel::envy24;

namespace {

constexpr ULONG kHardwareMeters = 22;
constexpr ULONG kMeterShift = 7;
constexpr ULONG kPlaybackPeak = 0;  // peak index of playback channel 1
constexpr ULONG kInputPeak = 10;    // of analog input 1
constexpr ULONG kDigitalPeak = 18;  // of the digital input's left channel
constexpr ULONG kMixerPeak = 20;    // of the mixer's left bus

// Positions in the 32 values (meter-block entry n is value n - 1).
constexpr ULONG kInputValues = 0;
constexpr ULONG kPlaybackValues = 10;
constexpr ULONG kOutputValues = 20;
constexpr ULONG kMixerValues = 30;
constexpr ULONG kOutputPairs = 5;
constexpr ULONG kChannelsPerBank = 10;

constexpr USHORT kCodeMixer = 1;
constexpr USHORT kCodeFirstInputs = 2;
constexpr USHORT kCodeLastInputs = 5;
constexpr USHORT kCodeDigital = 6;
constexpr USHORT kCodeDigitalSwapped = 7;

// The peak indices an output pair shows for its routing code (left, right).
void PairSources(USHORT code, ULONG pair, ULONG* left, ULONG* right)
{
    *left = kPlaybackPeak + 2 * pair;
    *right = *left + 1;
    if (code == kCodeMixer) {
        *left = kMixerPeak;
        *right = kMixerPeak + 1;
    } else if (code >= kCodeFirstInputs && code <= kCodeLastInputs) {
        *left = kInputPeak + 2 * (code - kCodeFirstInputs);
        *right = *left + 1;
    } else if (code == kCodeDigital) {
        *left = kDigitalPeak;
        *right = kDigitalPeak + 1;
    } else if (code == kCodeDigitalSwapped) {
        *left = kDigitalPeak + 1;
        *right = kDigitalPeak;
    }
}

}  // namespace

void CEnvy24Hardware::ReadMeters()
{
    if (m_MtBase == 0)
        return;
    USHORT peaks[kHardwareMeters];
    for (ULONG i = 0; i < kHardwareMeters; ++i) {
        WriteRegister(kRegisterMt, kMtPeakIndex, i, 1);
        peaks[i] = static_cast<USHORT>((ReadRegister(kRegisterMt, kMtPeakData, 1) & 0xFF) << kMeterShift);
    }

    USHORT current[kMeterValues];
    for (ULONG n = 0; n < kChannelsPerBank; ++n) {
        current[kInputValues + n] = peaks[kInputPeak + n];
        current[kPlaybackValues + n] = peaks[kPlaybackPeak + n];
    }
    for (ULONG pair = 0; pair < kOutputPairs; ++pair) {
        ULONG left = 0;
        ULONG right = 0;
        PairSources(m_Settings.OutputSource[2 * pair], pair, &left, &right);
        current[kOutputValues + 2 * pair] = peaks[left];
        current[kOutputValues + 2 * pair + 1] = peaks[right];
    }
    current[kMixerValues] = peaks[kMixerPeak];
    current[kMixerValues + 1] = peaks[kMixerPeak + 1];

    KIRQL irql;
    KeAcquireSpinLock(&m_MeterLock, &irql);
    for (ULONG n = 0; n < kMeterValues; ++n) {
        m_MeterCurrent[n] = current[n];
        if (current[n] > m_MeterHold[n])
            m_MeterHold[n] = current[n];
    }
    KeReleaseSpinLock(&m_MeterLock, irql);
}

NTSTATUS CEnvy24Hardware::GetMeters(PUSHORT levels)
{
    if (levels == nullptr)
        return STATUS_UNSUCCESSFUL;
    USHORT held[kMeterValues];
    KIRQL irql;
    KeAcquireSpinLock(&m_MeterLock, &irql);
    for (ULONG n = 0; n < kMeterValues; ++n) {
        held[n] = m_MeterHold[n];
        m_MeterHold[n] = m_MeterCurrent[n];  // cleared, then the current readings folded in
    }
    KeReleaseSpinLock(&m_MeterLock, irql);
    // Entry 0 of the caller's block is not the board's.
    RtlCopyMemory(levels + 1, held, sizeof(held));
    return STATUS_SUCCESS;
}

void CEnvy24Hardware::GetCurrentMeters(PUSHORT values)
{
    KIRQL irql;
    KeAcquireSpinLock(&m_MeterLock, &irql);
    RtlCopyMemory(values, m_MeterCurrent, sizeof(m_MeterCurrent));
    KeReleaseSpinLock(&m_MeterLock, irql);
}
