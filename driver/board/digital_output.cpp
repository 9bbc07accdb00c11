// The user's digital-output settings (mode, data type, emphasis, copy state) on the three paths a
// board may have: the older transmitter's control word, the transceiver's channel-status bytes,
// or the Envy24HT's 16-bit channel-status word. The rate-dependent bits use the current rate, so
// every rate change applies the settings again. Also the two source switches. PASSIVE_LEVEL.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "board/serial_link.h"
#include "board/serial_link_wiring.h"
#include "board/settings_guard.h"

using namespace kestrel;
using namespace kestrel::serial;

namespace {

constexpr UCHAR kModeConsumer = 1;
// These are the codes found in the settings block's Emphasis field, not channel-status bits; each
// path translates them itself. Zero selects J.17 rather than no emphasis, so a zero-filled block
// in professional mode turns all three emphasis bits on.
constexpr UCHAR kEmphasis5015 = 2;
constexpr UCHAR kEmphasisJ17 = 0;
constexpr UCHAR kEmphasisNone = 1;
constexpr UCHAR kEmphasisNotIndicated = 3;
constexpr UCHAR kGenerationCopy = 1;

// Channel-status bits (IEC 60958 numbering within each byte).
constexpr UCHAR kStatusNonAudio = 0x02;           // byte 0 bit 1
constexpr UCHAR kStatusCopyPermitted = 0x04;      // byte 0 bit 2 (consumer)
constexpr UCHAR kStatusConsumerEmphasis = 0x38;   // byte 0 bits 3-5
constexpr UCHAR kStatusConsumer5015 = 0x08;
constexpr UCHAR kStatusRateBits = 0xC0;           // byte 0 bits 6-7
constexpr UCHAR kStatusNonAudioRate = 0x80;
constexpr UCHAR kStatusGenerationOriginal = 0x80; // byte 1 bit 7
constexpr UCHAR kStatusLowNibble = 0x0F;          // bytes 3 and 4, bits 0-3
constexpr UCHAR kProEmphasisAll = 0x1C;           // byte 0 bits 2-4
// The complement of kProEmphasisAll: ANDing with it drops bits 2-4 and keeps the other five.
constexpr UCHAR kProEmphasisClear = 0xE3;
constexpr UCHAR kProEmphasis5015Keep = 0xEF;
constexpr UCHAR kProEmphasis5015 = 0x0C;
constexpr ULONG kByteControl = 0;
constexpr ULONG kByteCategory = 1;  // bit 7: generation (L bit)
constexpr ULONG kByteSampleFrequency = 3;
constexpr ULONG kByteOriginalFrequency = 4;

struct ConsumerRateBits {
    ULONG rate;
    UCHAR byte0;
    UCHAR byte3;
    UCHAR byte4;
};
// Each row spreads one rate over three status bytes. 96000, for example, gives 0x00 in byte 0, 0
// in byte 3 and 4 in byte 4, so above 48000 only byte 4 tells the rates apart.
constexpr ConsumerRateBits kConsumerRates[] = {
    {22050, 0x00, 0, 9}, {32000, 0xC0, 3, 0}, {44100, 0x40, 0, 0},
    {48000, 0x80, 2, 0}, {88200, 0x00, 0, 5}, {96000, 0x00, 0, 4},
};

struct RateValue {
    ULONG rate;
    ULONG value;
};
constexpr RateValue kProfessionalRates[] = {{32000, 0xC0}, {44100, 0x40}, {48000, 0x80}};

// Older transmitter control words.
constexpr UCHAR kTransmitterNonAudio = 0x28;
// 44100 is left out on purpose of the lookup: it falls to the caller's default, which is 0 for
// consumer and kTransmitterProfessionalOther for professional.
constexpr RateValue kTransmitterConsumer[] = {{32000, 0x04}, {48000, 0x02}};
constexpr RateValue kTransmitterProfessional[] = {{32000, 0x00}, {48000, 0x08}};
constexpr UCHAR kTransmitterProfessionalOther = 0x10;

// Envy24HT channel-status word.
constexpr RateValue kHtRates[] = {{32000, 0x3010}, {44100, 0x0010}, {48000, 0x2010}, {88200, 0x4010},
                                  {96000, 0x5010}, {176400, 0x7010}, {192000, 0x6010}};
// Same value as the 44100 row, so a rate missing from the table is announced as 44100.
constexpr ULONG kHtOtherRate = 0x0010;
constexpr ULONG kHtConsumer = 0x0001;
constexpr ULONG kHtEmphasis = 0x0008;
constexpr ULONG kHtCopyProtected = 0x0004;
constexpr ULONG kHtGeneration = 0x0800;
constexpr ULONG kHtNonAudio = 0x2002;

// The array reference lets the compiler deduce N, so tables of different lengths share this
// search. A rate without a row yields the caller's default: 44100 in kTransmitterProfessional with
// default 0x10 returns 0x10.
template <size_t N>
ULONG LookupRate(const RateValue (&table)[N], ULONG rate, ULONG otherwise)
{
    for (const RateValue& row : table) {
        if (row.rate == rate)
            return row.value;
    }
    return otherwise;
}

}  // namespace

// Starts from one of three prepared status blocks, then adjusts single fields by mask and value.
// The block has to be prepared before the updates, since they refine what it set up. The guard
// spans the whole sequence, so other users of the serial lock cannot get in between two status
// bytes.
void CEnvy24Hardware::ProgramTransceiverStatus()
{
    const SPDIF_SETTINGS_BLOCK& s = m_Settings.Spdif;
    SerialLinkGuard guard(m_SerialLock);

    if (s.Mode == kModeConsumer) {
        if (s.DataType != 0) {
            // Consumer non-audio data ends here: emphasis, copy state and the current rate are not
            // consulted, and the rate field gets the fixed value 0x80, whatever m_CurrentRate is.
            PrepareStatusBlock(kStatusNonAudioConsumer);
            UpdateStatusByte(kByteControl, kStatusRateBits, kStatusNonAudioRate);
            return;
        }
        PrepareStatusBlock(kStatusConsumer);
        UpdateStatusByte(kByteControl, kStatusNonAudio, s.DataType != 0 ? kStatusNonAudio : 0);
        // Consumer mode expresses only 50/15; J.17, none and not indicated all write zero into
        // bits 3-5.
        UpdateStatusByte(kByteControl, kStatusConsumerEmphasis, s.Emphasis == kEmphasis5015 ? kStatusConsumer5015 : 0);
        // Two settings collapse into three states. Copying permitted gives 0x04 in byte 0 and 0x80
        // in byte 1, and Generation is ignored. With protection on, a copy gives 0 and 0, while
        // any other Generation value counts as an original and gives 0 and 0x80.
        if (s.CopyProtection == 0) {
            UpdateStatusByte(kByteControl, kStatusCopyPermitted, kStatusCopyPermitted);
            UpdateStatusByte(kByteCategory, kStatusGenerationOriginal, kStatusGenerationOriginal);
        } else if (s.Generation == kGenerationCopy) {
            UpdateStatusByte(kByteControl, kStatusCopyPermitted, 0);
            UpdateStatusByte(kByteCategory, kStatusGenerationOriginal, 0);
        } else {
            UpdateStatusByte(kByteControl, kStatusCopyPermitted, 0);
            UpdateStatusByte(kByteCategory, kStatusGenerationOriginal, kStatusGenerationOriginal);
        }
        // Starts with zeros so that a rate without a row still writes all three fields, instead of
        // leaving them as the prepared block had them.
        ConsumerRateBits bits = {m_CurrentRate, 0, 0, 0};
        for (const ConsumerRateBits& row : kConsumerRates) {
            if (row.rate == m_CurrentRate)
                bits = row;
        }
        UpdateStatusByte(kByteControl, kStatusRateBits, bits.byte0);
        UpdateStatusByte(kByteSampleFrequency, kStatusLowNibble, bits.byte3);
        UpdateStatusByte(kByteOriginalFrequency, kStatusLowNibble, bits.byte4);
        return;
    }

    PrepareStatusBlock(kStatusProfessional);
    UpdateStatusByte(kByteControl, kStatusNonAudio, s.DataType != 0 ? kStatusNonAudio : 0);
    // Read back after the non-audio update, so that the emphasis change below builds on that bit
    // instead of losing it.
    const UCHAR byte0 = ReadStatusByte(kByteControl);
    UCHAR emphasis = byte0;
    // 50/15 needs bit 4 low and bits 2-3 high, hence a mask and then an OR: 0x91 becomes 0x81,
    // then 0x8D. An Emphasis value outside the four codes leaves the byte as it was.
    if (s.Emphasis == kEmphasisJ17)
        emphasis = static_cast<UCHAR>(byte0 | kProEmphasisAll);
    else if (s.Emphasis == kEmphasisNone || s.Emphasis == kEmphasisNotIndicated)
        emphasis = static_cast<UCHAR>(byte0 & kProEmphasisClear);
    else if (s.Emphasis == kEmphasis5015)
        emphasis = static_cast<UCHAR>((byte0 & kProEmphasis5015Keep) | kProEmphasis5015);
    // Skips the serial write when the emphasis bits already hold the wanted pattern.
    if (emphasis != byte0)
        WriteStatusByte(kByteControl, emphasis);
    // Only 32000, 44100 and 48000 have a professional code; higher rates write 0 into bits 6-7.
    UpdateStatusByte(kByteControl, kStatusRateBits,
                     static_cast<UCHAR>(LookupRate(kProfessionalRates, m_CurrentRate, 0)));
}

// One 8-bit word into the older transmitter, clocked on line 2 with data on line 3; it has no
// select.
void CEnvy24Hardware::ProgramTransmitterWord()
{
    const SPDIF_SETTINGS_BLOCK& s = m_Settings.Spdif;
    UCHAR word;
    // Data type outranks mode and rate: non-audio sends the same word in both modes.
    if (s.DataType != 0)
        word = kTransmitterNonAudio;
    else if (s.Mode == kModeConsumer)
        word = static_cast<UCHAR>(LookupRate(kTransmitterConsumer, m_CurrentRate, 0));
    else
        word = static_cast<UCHAR>(LookupRate(kTransmitterProfessional, m_CurrentRate, kTransmitterProfessionalOther));

    SerialLinkGuard guard(m_SerialLock);
    // Most significant bit first: 0x08 goes out as 0,0,0,0,1,0,0,0. Data changes only while the
    // clock is low and has a full stall to settle before the rising edge; the clock is left high
    // after the last bit.
    for (ULONG i = 0; i < kBitsPerByte; ++i) {
        SetGpioLineLocked(kLineTransmitterClock, FALSE);
        SetGpioLineLocked(kLineTransmitterData, (word >> (kBitsPerByte - 1 - i)) & 1);
        KeStallExecutionProcessor(kBitMicroseconds);
        SetGpioLineLocked(kLineTransmitterClock, TRUE);
        KeStallExecutionProcessor(kBitMicroseconds);
    }
}

// The Envy24HT takes its channel status while the digital output is switched off.
void CEnvy24Hardware::ProgramEnvy24HtStatus()
{
    const SPDIF_SETTINGS_BLOCK& s = m_Settings.Spdif;
    // The table value is the base that the flags are ORed into: 96000 starts as 0x5010.
    ULONG value = LookupRate(kHtRates, m_CurrentRate, kHtOtherRate);
    if (s.Mode != 0) {
        value |= kHtConsumer;
        if (s.Emphasis == kEmphasis5015)
            value |= kHtEmphasis;
    } else {
        if (s.Emphasis == kEmphasis5015)
            value |= kHtEmphasis;
        if (s.CopyProtection != 0)
            value |= kHtCopyProtected;
        if (s.Generation != 0)
            value |= kHtGeneration;
    }
    // An assignment, not an OR: for non-audio data the rate, mode and emphasis gathered above are
    // discarded.
    if (s.DataType != 0)
        value = kHtNonAudio;

    // The other bits of the configuration register are carried through both writes. The final
    // write sets the enable bit whatever it was before, so the output is on when this returns.
    const ULONG old = ReadRegister(kRegisterCcs, envy24::kHtCcsDigitalConfiguration, 1);
    const ULONG off = old & ~ULONG{envy24::kHtDigitalOutputEnable};
    WriteRegister(kRegisterCcs, envy24::kHtCcsDigitalConfiguration, off, 1);
    WriteRegister(kRegisterMt, envy24::kHtMtChannelStatus, value, 2);
    WriteRegister(kRegisterCcs, envy24::kHtCcsDigitalConfiguration, off | envy24::kHtDigitalOutputEnable, 1);
}

// The board's wiring entry picks exactly one path. The settings come from m_Settings and the rate
// from m_CurrentRate, so both must be up to date before the call.
void CEnvy24Hardware::ApplyDigitalOutputSettings()
{
    switch (WiringOf(m_ModelCode).digitalOutput) {
    case DigitalOutputPath::OldTransmitter:
        ProgramTransmitterWord();
        break;
    case DigitalOutputPath::Transceiver:
        // A board whose transceiver did not identify itself at start-up is taken to have none:
        // its channel status stays unprogrammed (the settings are still stored and saved), so no
        // serial traffic goes to a chip that is not there.
        if (m_TransceiverPresent)
            ProgramTransceiverStatus();
        break;
    case DigitalOutputPath::Envy24Ht:
        ProgramEnvy24HtStatus();
        break;
    case DigitalOutputPath::None:
        break;
    }
}

NTSTATUS CEnvy24Hardware::SetDigitalOutputSettings(const SPDIF_SETTINGS_BLOCK& settings)
{
    // The guard covers storing, saving and programming. The programming functions take the same
    // m_SerialLock again further down, so changes to the locking must allow for that nesting.
    SettingsGuard settingsGuard(m_SerialLock);
    m_Settings.Spdif = settings;
    SaveSettings();
    ApplyDigitalOutputSettings();
    return STATUS_SUCCESS;
}

void CEnvy24Hardware::GetDigitalOutputSettings(SPDIF_SETTINGS_BLOCK* settings)
{
    // A null pointer is ignored and the caller gets no sign of it.
    if (settings != nullptr)
        *settings = m_Settings.Spdif;
}

NTSTATUS CEnvy24Hardware::SetSpdifSource(ULONG flag)
{
    SettingsGuard settingsGuard(m_SerialLock);
    // Checked before anything is stored, so a refused call leaves the setting, the line and the
    // saved copy unchanged.
    if (!IsStarted())
        return STATUS_UNSUCCESSFUL;
    // Reduced to 0 or 1 before storing, so a flag of 5 is saved as 1. InitConverters drives the
    // same line from this field at start-up on boards whose wiring asks for it.
    m_Settings.SpdifSource = flag != 0 ? 1 : 0;
    SetGpioLine(kLineSpdifSource, m_Settings.SpdifSource != 0);
    SaveSettings();
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::SetChannel910Source(ULONG flag)
{
    SettingsGuard settingsGuard(m_SerialLock);
    if (!IsStarted())
        return STATUS_UNSUCCESSFUL;
    m_Settings.Channel910Source = flag != 0 ? 1 : 0;
    // This switch is an expander bit, not a GPIO line like the S/PDIF source; otherwise the order
    // is the same: store, switch, save.
    SetExpanderBit(kExpanderChannel910Source, m_Settings.Channel910Source != 0);
    SaveSettings();
    return STATUS_SUCCESS;
}
