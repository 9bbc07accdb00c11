// Device, clock, buffer and information properties of the control set.
#include "control/control_handlers.h"
#include "control/property_rules.h"

namespace kestrel {
namespace {

constexpr ULONG kDriverMajorVersion = 5;
constexpr ULONG kDriverMinorVersion = 10;
constexpr ULONG kBufferSizeMinimum = protocol::kBufferSizes[0];
constexpr ULONG kBufferSizeMaximum = protocol::kBufferSizes[protocol::kBufferSizeCount - 1];
constexpr LONG kGranularityPowersOfTwo = -1;

using NameReader = NTSTATUS (CEnvy24Hardware::*)(ULONG, PWCHAR);

NTSTATUS AnswerName(PIRP irp, PKSIDENTIFIER request, PVOID data, NameReader read)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return AnswerNothing(irp);
    RtlZeroMemory(data, protocol::kNameBufferBytes);
    (context.Hardware->*read)(ArgumentOf(request), static_cast<PWCHAR>(data));
    irp->IoStatus.Information = protocol::kNameBufferBytes;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS GetModelGuid(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return STATUS_UNSUCCESSFUL;
    const GUID* guid = ModelGuidOf(context.Hardware->ModelCode());
    if (guid == nullptr)
        return STATUS_UNSUCCESSFUL;
    RtlCopyMemory(data, guid, sizeof(GUID));
    irp->IoStatus.Information = sizeof(GUID);
    return STATUS_SUCCESS;
}

NTSTATUS SetModelGuid(PIRP, PKSIDENTIFIER, PVOID)
{
    return STATUS_SUCCESS;
}

NTSTATUS GetDeviceInfo(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    ULONG values[3];
    context.Hardware->GetDeviceInfo(values);
    RtlCopyMemory(data, values, sizeof(protocol::DEVICE_INFO));
    irp->IoStatus.Information = sizeof(protocol::DEVICE_INFO);
    return STATUS_SUCCESS;
}

NTSTATUS GetAsioRunning(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    return AnswerValue(irp, data, context.Adapter->AsioRunning() ? 1 : 0);
}

NTSTATUS GetInputChannelName(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return AnswerName(irp, request, data, &CEnvy24Hardware::GetInputChannelName);
}

NTSTATUS GetOutputChannelName(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return AnswerName(irp, request, data, &CEnvy24Hardware::GetOutputChannelName);
}

NTSTATUS SetCanSampleRate(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return STATUS_SUCCESS;
    return context.Adapter->CanSetRate(ValueOf(data), TRUE) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS GetLatencies(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return AnswerNothing(irp);
    ULONG input = 0;
    ULONG output = 0;
    context.Hardware->GetConverterLatency(context.Adapter->GetSampleRate(), &input, &output);
    const ULONG buffer = context.Adapter->GetActualBufferSize();
    const protocol::LATENCIES latencies = {input + buffer, output + buffer};
    RtlCopyMemory(data, &latencies, sizeof(latencies));
    irp->IoStatus.Information = sizeof(latencies);
    return STATUS_SUCCESS;
}

NTSTATUS GetBufferSizeRange(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return AnswerNothing(irp);
    protocol::BUFFER_SIZE_RANGE range;
    if (context.Adapter->IsBusyApartFromAsio()) {
        const ULONG actual = context.Adapter->GetActualBufferSize();
        range = {actual, actual, actual, 0};
    } else {
        range = {kBufferSizeMinimum, kBufferSizeMaximum, context.Adapter->GetRequestedBufferSize(),
                 kGranularityPowersOfTwo};
    }
    RtlCopyMemory(data, &range, sizeof(range));
    irp->IoStatus.Information = sizeof(range);
    return STATUS_SUCCESS;
}

NTSTATUS GetAsioDriverName(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return AnswerNothing(irp);
    RtlZeroMemory(data, protocol::kNameBufferBytes);
    context.Hardware->GetAsioDriverName(static_cast<PWCHAR>(data));
    irp->IoStatus.Information = protocol::kNameBufferBytes;
    return STATUS_SUCCESS;
}

NTSTATUS GetDriverBuild(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return AnswerNothing(irp);
    return AnswerValue(irp, data, protocol::kDriverBuildNumber);
}

NTSTATUS GetStatusFlags(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return AnswerNothing(irp);
    return AnswerValue(irp, data, context.Adapter->TakeStatusFlags());
}

// Variable length: the header alone when the buffer cannot take the whole list.
NTSTATUS GetBufferSizeList(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return STATUS_UNSUCCESSFUL;
    auto* list = static_cast<protocol::BUFFER_SIZE_LIST*>(data);
    const bool whole = context.DataLength >= sizeof(protocol::BUFFER_SIZE_LIST);
    list->ByteCount = whole ? sizeof(protocol::BUFFER_SIZE_LIST) : protocol::kBufferSizeListHeaderBytes;
    list->Count = protocol::kBufferSizeCount;
    if (whole) {
        for (ULONG i = 0; i < protocol::kBufferSizeCount; ++i)
            list->Sizes[i] = protocol::kBufferSizes[i];
    }
    irp->IoStatus.Information = list->ByteCount;
    return STATUS_SUCCESS;
}

NTSTATUS GetBufferSize(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    return AnswerValue(irp, data, context.Adapter->GetActualBufferSize());
}

// Ids 26 and 52: a size, or +1 / -1 to step through the supported sizes.
NTSTATUS SetBufferSize(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return STATUS_SUCCESS;
    return context.Adapter->SetBufferSize(static_cast<LONG>(ValueOf(data)));
}

NTSTATUS GetRequestedBufferSize(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    return AnswerValue(irp, data, context.Adapter->GetRequestedBufferSize());
}

// The handle is a 32-bit user handle of the requesting process.
NTSTATUS SetNotifyEvent(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return STATUS_SUCCESS;
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(ValueOf(data)));
    return context.Adapter->RegisterNotifyEvent(handle, context.FileObject, irp->RequestorMode);
}

NTSTATUS SetReleaseNotifyEvent(PIRP irp, PKSIDENTIFIER, PVOID)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (IsUsable(context))
        context.Adapter->ReleaseNotifyEvent();
    return STATUS_SUCCESS;
}

NTSTATUS GetDriverAndFirmwareVersion(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context) || !context.Adapter->IsStarted())
        return AnswerNothing(irp);
    const protocol::DRIVER_AND_FIRMWARE_VERSION version = {
        kDriverMajorVersion, kDriverMinorVersion, 0, protocol::kDriverBuildNumber, {0, 0, 0}};
    RtlCopyMemory(data, &version, sizeof(version));
    irp->IoStatus.Information = sizeof(version);
    return STATUS_SUCCESS;
}

NTSTATUS GetSampleRate(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    return AnswerValue(irp, data, context.Adapter->GetSampleRate());
}

// A rate in Hz, or +1 / -1 for the model's next higher / lower rate.
NTSTATUS SetSampleRate(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return STATUS_SUCCESS;
    return context.Adapter->SetSampleRate(static_cast<LONG>(ValueOf(data)));
}

NTSTATUS GetBusy(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsUsable(context))
        return AnswerNothing(irp);
    return AnswerValue(irp, data, context.Adapter->IsBusy() ? 1 : 0);
}

// One byte of the EEPROM's upper half; an EEPROM that does not answer reads 0.
NTSTATUS GetEepromRead(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    const ULONG offset = ArgumentOf(request);
    if (offset >= protocol::kEepromWindow)
        return STATUS_INVALID_PARAMETER;
    if (!IsUsable(context))
        return AnswerNothing(irp);
    ULONG value = 0;
    const NTSTATUS status = context.Hardware->ReadEepromByte(offset, &value);
    if (!NT_SUCCESS(status))
        return status;
    return AnswerValue(irp, data, value & 0xFF);
}

}  // namespace kestrel
