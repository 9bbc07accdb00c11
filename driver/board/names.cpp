/*
 * Turns the board's model code and channel-to-slot maps into the names handed to audio clients.
 * Channel names start from a label chosen by slot, to which the model row's suffix is joined; the
 * ASIO and GSIF driver names come whole from the row, with family names standing in when the model
 * code has no row. Each getter looks its row up again, writes only into the caller's buffer and
 * returns success even when the resulting name is empty.
 */
#include "board/envy24_hardware.h"
#include "board/model_table.h"
#include "board/names.h"

namespace kestrel {
namespace {

// Text limits of the name buffers, in bytes of UTF-16 text.
constexpr ULONG kInputNameTextBytes = 64;
// As large as the whole name buffer, so ComposeChannelName lowers it by one unit: (128 - 2) / 2
// gives 63 characters of text.
constexpr ULONG kOutputNameTextBytes = 128;
constexpr ULONG kAsioNameTextBytes = 64;

constexpr ULONG kInputLabelCount = 12;
constexpr ULONG kOutputLabelCount = 10;
constexpr USHORT kFirstDigitalSlot = 8;

// Indexed by slot, not by channel; entries 8 and 9 must stay the digital pair, because LabelOf
// replaces exactly those two.
constexpr PCWSTR kInputLabels[kInputLabelCount] = {
    u"Analog In 1", u"Analog In 2", u"Analog In 3", u"Analog In 4", u"Analog In 5",  u"Analog In 6",
    u"Analog In 7", u"Analog In 8", u"SPDIF In L",  u"SPDIF In R",  u"Monitor L",    u"Monitor R",
};
constexpr PCWSTR kAesEbuInputLabels[2] = {u"AES/EBU In L", u"AES/EBU In R"};

constexpr PCWSTR kOutputLabels[kOutputLabelCount] = {
    u"Analog Out 1/2 L", u"Analog Out 1/2 R", u"Analog Out 3/4 L", u"Analog Out 3/4 R", u"Analog Out 5/6 L",
    u"Analog Out 5/6 R", u"Analog Out 7/8 L", u"Analog Out 7/8 R", u"SPDIF Out L",      u"SPDIF Out R",
};
constexpr PCWSTR kAesEbuOutputLabels[2] = {u"AES/EBU Out L", u"AES/EBU Out R"};

// Used only when FindModel returns no row.
constexpr WCHAR kFamilyAsioName[] = u"Bryntel ASIO";
constexpr CHAR kFamilyGsifDriverName[] = "Bryntel Orvik GSIF driver";
constexpr CHAR kFamilyGsifMidiIn[] = "Bryntel GSIF MIDI In";
constexpr CHAR kFamilyGsifMidiOut[] = "Bryntel GSIF MIDI Out";

// The label of a slot, or nullptr when the index names no label.
PCWSTR LabelOf(USHORT index, const PCWSTR* labels, ULONG labelCount, const PCWSTR* aesEbuLabels, BOOLEAN aesEbu)
{
    if (index >= labelCount)
        return nullptr;
    // Slot 9 on an AES/EBU model gives aesEbuLabels[1], while the monitor slots 10 and 11 keep
    // their ordinary labels.
    if (aesEbu && (index == kFirstDigitalSlot || index == kFirstDigitalSlot + 1))
        return aesEbuLabels[index - kFirstDigitalSlot];
    return labels[index];
}

}  // namespace

void CopyAnsiBounded(PCHAR buffer, ULONG bufferBytes, PCSTR source)
{
    if (buffer == nullptr || bufferBytes == 0)
        return;
    ULONG i = 0;
    if (source != nullptr) {
        // Testing i + 1 keeps one byte for the terminator: a 4-byte buffer takes at most 3
        // characters. A null source leaves i at 0 and yields an empty string.
        for (; i + 1 < bufferBytes && source[i] != '\0'; ++i)
            buffer[i] = source[i];
    }
    buffer[i] = '\0';
}

ULONG WideLengthBytes(PCWSTR text)
{
    ULONG units = 0;
    if (text != nullptr) {
        while (text[units] != 0)
            ++units;
    }
    return units * sizeof(WCHAR);
}

void ComposeChannelName(PWCHAR buffer, PCWSTR label, PCWSTR suffix, ULONG maxTextBytes)
{
    // Clears the full buffer whatever maxTextBytes says, so the caller must always supply
    // kChannelNameBufferBytes. The zeros also terminate the text, as nothing below writes a
    // terminator.
    RtlZeroMemory(buffer, kChannelNameBufferBytes);
    // The last unit of the buffer always stays a terminator.
    const ULONG limitUnits = (maxTextBytes < kChannelNameBufferBytes ? maxTextBytes
                                                                      : kChannelNameBufferBytes - sizeof(WCHAR)) /
                             sizeof(WCHAR);
    ULONG used = 0;
    if (label != nullptr) {
        for (; used < limitUnits && label[used] != 0; ++used)
            buffer[used] = label[used];
    }
    const ULONG suffixUnits = WideLengthBytes(suffix) / sizeof(WCHAR);
    // With a 32-unit limit, "Analog In 1" takes 11 units and leaves room for a suffix of up to 21;
    // a longer one is dropped, leaving the label alone.
    if (suffix == nullptr || used + suffixUnits > limitUnits)
        return;
    RtlCopyMemory(buffer + used, suffix, suffixUnits * sizeof(WCHAR));
}

}  // namespace kestrel

// A channel past the map, or a slot without a label, leaves only the model suffix as the name.
NTSTATUS CEnvy24Hardware::GetInputChannelName(ULONG channel, PWCHAR buffer)
{
    const kestrel::MODEL_INFO* model = kestrel::FindModel(m_ModelCode);
    PCWSTR label = nullptr;
    if (channel < kestrel::kCaptureSlots) {
        label = kestrel::LabelOf(m_InputNameMap[channel], kestrel::kInputLabels, kestrel::kInputLabelCount,
                                 kestrel::kAesEbuInputLabels, model != nullptr && model->AesEbuLabels);
    }
    kestrel::ComposeChannelName(buffer, label, model != nullptr ? model->NameSuffix : nullptr,
                                kestrel::kInputNameTextBytes);
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::GetOutputChannelName(ULONG channel, PWCHAR buffer)
{
    const kestrel::MODEL_INFO* model = kestrel::FindModel(m_ModelCode);
    PCWSTR label = nullptr;
    if (channel < kestrel::kPlaybackSlots) {
        label = kestrel::LabelOf(m_OutputNameMap[channel], kestrel::kOutputLabels, kestrel::kOutputLabelCount,
                                 kestrel::kAesEbuOutputLabels, model != nullptr && model->AesEbuLabels);
    }
    kestrel::ComposeChannelName(buffer, label, model != nullptr ? model->NameSuffix : nullptr,
                                kestrel::kOutputNameTextBytes);
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::GetAsioDriverName(PWCHAR buffer)
{
    const kestrel::MODEL_INFO* model = kestrel::FindModel(m_ModelCode);
    // The name goes in as the label, so an overlong one is cut at 32 characters rather than
    // dropped as a suffix would be.
    kestrel::ComposeChannelName(buffer, model != nullptr ? model->AsioDriverName : kestrel::kFamilyAsioName, nullptr,
                                kestrel::kAsioNameTextBytes);
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::GetGsifDriverName(PCHAR buffer)
{
    const kestrel::MODEL_INFO* model = kestrel::FindModel(m_ModelCode);
    kestrel::CopyAnsiBounded(buffer, kestrel::kGsifNameBufferBytes,
                             model != nullptr ? model->GsifDriverName : kestrel::kFamilyGsifDriverName);
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::GetGsifMidiNames(PCHAR inBuffer, PCHAR outBuffer)
{
    const kestrel::MODEL_INFO* model = kestrel::FindModel(m_ModelCode);
    // The two copies are independent: a null buffer skips its own name and the other is still
    // filled.
    kestrel::CopyAnsiBounded(inBuffer, kestrel::kGsifNameBufferBytes,
                             model != nullptr ? model->GsifMidiInName : kestrel::kFamilyGsifMidiIn);
    kestrel::CopyAnsiBounded(outBuffer, kestrel::kGsifNameBufferBytes,
                             model != nullptr ? model->GsifMidiOutName : kestrel::kFamilyGsifMidiOut);
    return STATUS_SUCCESS;
}
