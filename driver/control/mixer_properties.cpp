// Mixer, level and routing properties: each one hands its value to the board object, which
// applies the model's channel table, stores the value in the settings block, programs the
// hardware, saves the block and signals SettingsChanged. A SET with a channel the model does
// not take still succeeds (and still saves); a GET of such a channel fails.
#include "control/control_handlers.h"
#include "control/property_rules.h"

namespace kestrel {
namespace {

using protocol::CHANNEL_VALUE;

// The monitor-mixer setters and getters of the board object are not part of this build yet;
// until they are, the properties that need them refuse with STATUS_NOT_IMPLEMENTED.
constexpr NTSTATUS kMixerNotWired = STATUS_NOT_IMPLEMENTED;

NTSTATUS SetLevelOnBoard(CEnvy24Hardware& hardware, ULONG id, ULONG channel, LONG value)
{
    switch (id) {
    case protocol::DacLevel:
        return hardware.SetOutputLevel(channel, value);
    case protocol::AdcLevel:
        return hardware.SetInputLevel(channel, value);
    default:
        return kMixerNotWired;
    }
}

// The getters of the converter levels take channels 1 to 8 on every model.
constexpr ULONG kLevelGetLastChannel = 8;

NTSTATUS GetLevelFromBoard(CEnvy24Hardware& hardware, ULONG id, ULONG channel, PLONG value)
{
    switch (id) {
    case protocol::DacLevel:
        return channel >= 1 && channel <= kLevelGetLastChannel ? hardware.GetOutputLevel(channel, value)
                                                               : STATUS_UNSUCCESSFUL;
    case protocol::AdcLevel:
        return channel >= 1 && channel <= kLevelGetLastChannel ? hardware.GetInputLevel(channel, value)
                                                               : STATUS_UNSUCCESSFUL;
    default:
        return kMixerNotWired;
    }
}

}  // namespace

NTSTATUS SetChannelValue(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return STATUS_SUCCESS;
    const auto* value = static_cast<const CHANNEL_VALUE*>(data);
    const NTSTATUS status = SetLevelOnBoard(*context.Hardware, request->Id, value->Channel, value->Value);
    return status == kMixerNotWired ? status : STATUS_SUCCESS;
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

NTSTATUS GetOutputSource(PIRP, PKSIDENTIFIER, PVOID)
{
    return kMixerNotWired;
}

NTSTATUS SetOutputSource(PIRP irp, PKSIDENTIFIER, PVOID)
{
    return IsReady(DescribeRequest(irp)) ? kMixerNotWired : STATUS_SUCCESS;
}

NTSTATUS GetMask(PIRP, PKSIDENTIFIER, PVOID)
{
    return kMixerNotWired;
}

NTSTATUS SetMask(PIRP irp, PKSIDENTIFIER, PVOID)
{
    return IsReady(DescribeRequest(irp)) ? kMixerNotWired : STATUS_SUCCESS;
}

NTSTATUS GetSingleValue(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    const KESTREL_SETTINGS& settings = context.Hardware->Settings();
    switch (request->Id) {
    case protocol::Channel910Source:
        return AnswerValue(irp, data, settings.Channel910Source);
    case protocol::SpdifSource:
        return AnswerValue(irp, data, settings.SpdifSource);
    default:
        return kMixerNotWired;
    }
}

NTSTATUS SetSingleValue(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return STATUS_SUCCESS;
    switch (request->Id) {
    case protocol::Channel910Source:
        return context.Hardware->SetChannel910Source(ValueOf(data));
    case protocol::SpdifSource:
        return context.Hardware->SetSpdifSource(ValueOf(data));
    default:
        return kMixerNotWired;
    }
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

NTSTATUS GetBassManagement(PIRP, PKSIDENTIFIER, PVOID)
{
    return kMixerNotWired;
}

NTSTATUS SetBassManagement(PIRP irp, PKSIDENTIFIER, PVOID)
{
    return IsReady(DescribeRequest(irp)) ? kMixerNotWired : STATUS_SUCCESS;
}

NTSTATUS SetDirectMonitor(PIRP irp, PKSIDENTIFIER, PVOID)
{
    return IsReady(DescribeRequest(irp)) ? kMixerNotWired : STATUS_SUCCESS;
}

NTSTATUS GetDirectMonitorDisable(PIRP, PKSIDENTIFIER, PVOID)
{
    return kMixerNotWired;
}

NTSTATUS SetDirectMonitorDisable(PIRP irp, PKSIDENTIFIER, PVOID)
{
    return IsReady(DescribeRequest(irp)) ? kMixerNotWired : STATUS_SUCCESS;
}

// The settings block, with its rate and buffer-size fields refreshed; the reading handle
// becomes the one SettingsChanged goes to.
NTSTATUS GetDeviceData(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    KESTREL_SETTINGS& settings = context.Hardware->Settings();
    settings.SampleRate = context.Adapter->GetSampleRate();
    settings.BufferSize = context.Adapter->GetRequestedBufferSize();
    RtlCopyMemory(data, &settings, sizeof(KESTREL_SETTINGS));
    irp->IoStatus.Information = sizeof(KESTREL_SETTINGS);
    context.Adapter->SetEventTarget(context.Filter);
    return STATUS_SUCCESS;
}

NTSTATUS GetMeterLevels(PIRP irp, PKSIDENTIFIER, PVOID)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return AnswerNothing(irp);
    context.Adapter->SetEventTarget(context.Filter);
    return kMixerNotWired;
}

}  // namespace kestrel
