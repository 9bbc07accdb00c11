// Mixer, level and routing properties: each one hands its value to the board object, which
// applies the model's channel table, stores the value in the settings block, programs the
// hardware, saves the block and signals SettingsChanged. A SET with a channel the model does
// not take still succeeds (and still saves); a GET of such a channel fails.
#include "control/control_handlers.h"
#include "control/property_rules.h"

namespace kestrel {
namespace {

using protocol::CHANNEL_VALUE;

// The getters of the converter levels take channels 1 to 8 on every model.
constexpr ULONG kLevelGetLastChannel = 8;
constexpr ULONG kMasterLeft = 1;
constexpr ULONG kMasterRight = 2;

bool IsConverterLevel(ULONG id)
{
    return id == protocol::DacLevel || id == protocol::AdcLevel;
}

NTSTATUS SetLevelOnBoard(CEnvy24Hardware& hardware, ULONG id, ULONG channel, LONG value)
{
    switch (id) {
    case protocol::DacLevel:
        return hardware.SetOutputLevel(channel, value);
    case protocol::AdcLevel:
        return hardware.SetInputLevel(channel, value);
    case protocol::InputMixerLevel:
        return hardware.SetInputSourceVolume(channel, value);
    case protocol::InputMixerPan:
        return hardware.SetInputSourcePan(channel, value);
    case protocol::SwReturnMixerLevel:
        return hardware.SetPlaybackSourceVolume(channel, value);
    case protocol::SwReturnMixerPan:
        return hardware.SetPlaybackSourcePan(channel, value);
    case protocol::MixerOutputLevel:
        // Only the two masters exist; another channel saves the block like any refused channel.
        if (channel == kMasterLeft || channel == kMasterRight)
            return hardware.SetMixerMaster(channel, value);
        return hardware.SaveSettings();
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

NTSTATUS GetLevelFromBoard(CEnvy24Hardware& hardware, ULONG id, ULONG channel, PLONG value)
{
    if (IsConverterLevel(id) && (channel < 1 || channel > kLevelGetLastChannel))
        return STATUS_UNSUCCESSFUL;
    switch (id) {
    case protocol::DacLevel:
        return hardware.GetOutputLevel(channel, value);
    case protocol::AdcLevel:
        return hardware.GetInputLevel(channel, value);
    case protocol::InputMixerLevel:
        return hardware.GetInputSourceVolume(channel, value);
    case protocol::InputMixerPan:
        return hardware.GetInputSourcePan(channel, value);
    case protocol::SwReturnMixerLevel:
        return hardware.GetPlaybackSourceVolume(channel, value);
    case protocol::SwReturnMixerPan:
        return hardware.GetPlaybackSourcePan(channel, value);
    case protocol::MixerOutputLevel:
        return channel == kMasterLeft || channel == kMasterRight ? hardware.GetMixerMaster(channel, value)
                                                                 : STATUS_UNSUCCESSFUL;
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

ULONGLONG MaskOf(const void* data)
{
    const auto* mask = static_cast<const protocol::MASK64*>(data);
    return static_cast<ULONGLONG>(mask->Low) | (static_cast<ULONGLONG>(mask->High) << 32);
}

}  // namespace

NTSTATUS SetChannelValue(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return STATUS_SUCCESS;
    const auto* value = static_cast<const CHANNEL_VALUE*>(data);
    (void)SetLevelOnBoard(*context.Hardware, request->Id, value->Channel, value->Value);
    // A refused channel still completes with success: the block was saved and announced.
    return STATUS_SUCCESS;
}

NTSTATUS GetChannelValue(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    const USHORT channel = ChannelArgumentOf(request);
    LONG value = 0;
    const NTSTATUS status = GetLevelFromBoard(*context.Hardware, request->Id, channel, &value);
    if (!NT_SUCCESS(status))
        return status;
    auto* answer = static_cast<CHANNEL_VALUE*>(data);
    answer->Channel = channel;
    answer->Value = static_cast<SHORT>(value);
    irp->IoStatus.Information = sizeof(CHANNEL_VALUE);
    return STATUS_SUCCESS;
}

NTSTATUS SetOutputSource(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return STATUS_SUCCESS;
    const auto* source = static_cast<const protocol::OUTPUT_SOURCE*>(data);
    (void)context.Hardware->SetOutputRouting(source->Channel, source->Source & 0xFFFF);
    return STATUS_SUCCESS;
}

NTSTATUS GetOutputSource(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    const USHORT channel = ChannelArgumentOf(request);
    ULONG code = 0;
    const NTSTATUS status = context.Hardware->GetOutputRouting(channel, &code);
    if (!NT_SUCCESS(status))
        return status;
    const protocol::OUTPUT_SOURCE answer = {code, channel, 1};
    RtlCopyMemory(data, &answer, sizeof(answer));
    irp->IoStatus.Information = sizeof(answer);
    return STATUS_SUCCESS;
}

NTSTATUS GetMask(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    ULONGLONG mask = 0;
    switch (request->Id) {
    case protocol::Solo:
        mask = context.Hardware->GetSolo();
        break;
    case protocol::Mute:
        mask = context.Hardware->GetMute();
        break;
    default:
        mask = context.Hardware->GetLinkMask();
        break;
    }
    const protocol::MASK64 answer = {static_cast<ULONG>(mask), static_cast<ULONG>(mask >> 32)};
    RtlCopyMemory(data, &answer, sizeof(answer));
    irp->IoStatus.Information = sizeof(answer);
    return STATUS_SUCCESS;
}

NTSTATUS SetMask(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return STATUS_SUCCESS;
    const ULONGLONG mask = MaskOf(data);
    switch (request->Id) {
    case protocol::Solo:
        return context.Hardware->SetSolo(mask);
    case protocol::Mute:
        return context.Hardware->SetMute(mask);
    default:
        return context.Hardware->SetLinkMask(mask);
    }
}

NTSTATUS GetSingleValue(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    CEnvy24Hardware& hardware = *context.Hardware;
    switch (request->Id) {
    case protocol::OutDim:
        return AnswerValue(irp, data, hardware.GetOutputDim());
    case protocol::OutMute:
        return AnswerValue(irp, data, hardware.GetOutputMute());
    case protocol::InputInversion:
        return AnswerValue(irp, data, hardware.GetInvertMask());
    case protocol::Channel910Source:
        return AnswerValue(irp, data, hardware.Settings().Channel910Source);
    case protocol::SpdifSource:
        return AnswerValue(irp, data, hardware.Settings().SpdifSource);
    case protocol::DirectMonitorDisable:
        return AnswerValue(irp, data, hardware.GetDirectMonitorDisable());
    case protocol::SyncSource:
        return AnswerValue(irp, data, hardware.GetClockSource());
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

// The 32-bit settings the board keeps. Channel910Source and SpdifSource are refused while the
// device is not started and SyncSource also while the DMA runs (the board says so); the others
// are stored whatever their value.
NTSTATUS SetSingleValue(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return STATUS_SUCCESS;
    CEnvy24Hardware& hardware = *context.Hardware;
    const ULONG value = ValueOf(data);
    switch (request->Id) {
    case protocol::OutDim:
        return hardware.SetOutputDim(value);
    case protocol::OutMute:
        return hardware.SetOutputMute(value);
    case protocol::InputInversion:
        return hardware.SetInvertMask(value);
    case protocol::Channel910Source:
        return hardware.SetChannel910Source(value);
    case protocol::SpdifSource:
        return hardware.SetSpdifSource(value);
    case protocol::DirectMonitorDisable:
        return hardware.SetDirectMonitorDisable(value);
    case protocol::SyncSource:
        // Refused (and announced) while the board is not started or its DMA runs.
        return hardware.SetClockSource(value);
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

// Five 32-bit values, each used as its low 16 bits.
NTSTATUS SetDirectMonitor(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return STATUS_SUCCESS;
    const auto* monitor = static_cast<const protocol::DIRECT_MONITOR*>(data);
    auto low16 = [](LONG value) { return static_cast<LONG>(static_cast<SHORT>(value & 0xFFFF)); };
    return context.Hardware->SetDirectMonitor(low16(monitor->Input), low16(monitor->Output), low16(monitor->Gain),
                                              low16(monitor->State), low16(monitor->Pan));
}

NTSTATUS GetSpdifSettings(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return AnswerNothing(irp);
    SPDIF_SETTINGS_BLOCK settings{};
    context.Hardware->GetDigitalOutputSettings(&settings);
    static_assert(sizeof(settings) == sizeof(protocol::SPDIF_SETTINGS_DATA));
    RtlCopyMemory(data, &settings, sizeof(settings));
    irp->IoStatus.Information = sizeof(settings);
    return STATUS_SUCCESS;
}

NTSTATUS SetSpdifSettings(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return STATUS_SUCCESS;
    SPDIF_SETTINGS_BLOCK settings;
    RtlCopyMemory(&settings, data, sizeof(settings));
    return context.Hardware->SetDigitalOutputSettings(settings);
}

NTSTATUS GetExternalClockStatus(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    return AnswerValue(irp, data, context.Hardware->LockState());
}

NTSTATUS GetBassManagement(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    const NTSTATUS status = context.Hardware->GetBassManagementParams(data);
    irp->IoStatus.Information = NT_SUCCESS(status) ? protocol::kBassManagementBytes : 0;
    return status;
}

NTSTATUS SetBassManagement(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return STATUS_SUCCESS;
    return context.Hardware->SetBassManagementParams(data);
}

// The settings block, with its rate and buffer-size fields refreshed; the reading handle
// becomes the one SettingsChanged goes to.
NTSTATUS GetDeviceData(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    KESTREL_SETTINGS block;
    const NTSTATUS status = context.Hardware->GetSettings(&block);
    if (!NT_SUCCESS(status))
        return status;
    RtlCopyMemory(data, &block, sizeof(block));
    irp->IoStatus.Information = sizeof(block);
    context.Adapter->SetEventTarget(context.Filter);
    return STATUS_SUCCESS;
}

// Bytes 0 and 1 are left as the caller sent them; 32 peaks follow. Reading restarts the hold.
NTSTATUS GetMeterLevels(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return AnswerNothing(irp);
    USHORT levels[kMeterLevelEntries] = {};
    const NTSTATUS status = context.Hardware->GetMeters(levels);
    if (!NT_SUCCESS(status))
        return status;
    static_assert(sizeof(levels) == sizeof(protocol::METER_LEVELS));
    RtlCopyMemory(static_cast<PUCHAR>(data) + sizeof(USHORT), &levels[1], kMeterValues * sizeof(USHORT));
    irp->IoStatus.Information = sizeof(levels);
    context.Adapter->SetEventTarget(context.Filter);
    return STATUS_SUCCESS;
}

}  // namespace kestrel
