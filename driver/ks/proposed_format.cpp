// KSPROPERTY_PIN_PROPOSEDATAFORMAT of the wave filters, and the component id.
#include "ks/intersection.h"

#include <ksmedia.h>

#include "core/adapter.h"
#include "ks/wave_templates.h"

namespace kestrel {
namespace {

constexpr ULONG kBareFormat = sizeof(KSDATAFORMAT);
constexpr ULONG kWithWaveFormat = sizeof(KSDATAFORMAT_WAVEFORMATEX);
constexpr ULONG kWithExtensible = sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE);
constexpr USHORT kExtensibleExtraBytes = 22;
constexpr ULONG kNonPcmPin = 1;

bool RateAndBytesAgree(const WAVEFORMATEX& wave)
{
    return static_cast<ULONGLONG>(wave.nSamplesPerSec) * wave.nBlockAlign == wave.nAvgBytesPerSec;
}

NTSTATUS CheckPcm(const KSFILTER_DESCRIPTOR* filter, ULONG pinId, const KSDATAFORMAT* format, ULONG length,
                  CAdapter* adapter)
{
    if (format->FormatSize == kBareFormat)
        return STATUS_SUCCESS;
    if (length < kWithWaveFormat || format->FormatSize < kWithWaveFormat)
        return STATUS_NO_MATCH;
    const WAVEFORMATEX& wave = reinterpret_cast<const KSDATAFORMAT_WAVEFORMATEX*>(format)->WaveFormatEx;
    if (wave.wBitsPerSample != 16 && wave.wBitsPerSample != 32)
        return STATUS_NO_MATCH;
    if (wave.nSamplesPerSec != adapter->GetSampleRate() || !RateAndBytesAgree(wave))
        return STATUS_NO_MATCH;
    if (wave.wFormatTag == WAVE_FORMAT_PCM && wave.cbSize == 0)
        return wave.nChannels == 2 ? STATUS_SUCCESS : STATUS_NO_MATCH;
    if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave.cbSize == kExtensibleExtraBytes) {
        if (length < kWithExtensible || format->FormatSize < kWithExtensible)
            return STATUS_NO_MATCH;
        if (wave.nChannels == 2)
            return STATUS_SUCCESS;
        const KSPIN_DESCRIPTOR& pin = filter->PinDescriptors[pinId].PinDescriptor;
        if (pin.DataRangesCount == 0 || pin.DataRanges[0]->FormatSize < sizeof(KSDATARANGE_AUDIO))
            return STATUS_NO_MATCH;
        const auto* range = reinterpret_cast<const KSDATARANGE_AUDIO*>(pin.DataRanges[0]);
        return wave.nChannels == range->MaximumChannels ? STATUS_SUCCESS : STATUS_NO_MATCH;
    }
    return STATUS_NO_MATCH;
}

NTSTATUS CheckNonPcm(const KSFILTER_DESCRIPTOR* filter, ULONG pinId, const KSDATAFORMAT* format, ULONG length)
{
    if (pinId != kNonPcmPin || filter->PinDescriptorsCount <= kNonPcmPin ||
        filter->PinDescriptors[kNonPcmPin].PinDescriptor.DataFlow != KSPIN_DATAFLOW_IN)
        return STATUS_NO_MATCH;
    if (format->FormatSize == kBareFormat)
        return STATUS_SUCCESS;
    if (length < kWithWaveFormat || format->FormatSize < kWithWaveFormat)
        return STATUS_NO_MATCH;
    const WAVEFORMATEX& wave = reinterpret_cast<const KSDATAFORMAT_WAVEFORMATEX*>(format)->WaveFormatEx;
    return wave.wBitsPerSample == 16 && wave.nChannels == 2 && RateAndBytesAgree(wave) ? STATUS_SUCCESS
                                                                                       : STATUS_NO_MATCH;
}

}  // namespace

NTSTATUS ProposeDataFormatHandler(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    PKSDEVICE device = filter != nullptr ? KsGetDevice(filter) : nullptr;
    auto* adapter = device != nullptr ? static_cast<CAdapter*>(device->Context) : nullptr;
    if (adapter == nullptr)
        return STATUS_NO_MATCH;
    const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    const ULONG pinId = reinterpret_cast<PKSP_PIN>(request)->PinId;
    const KSFILTER_DESCRIPTOR* descriptor = filter->Descriptor;
    if (pinId >= descriptor->PinDescriptorsCount)
        return STATUS_NO_MATCH;
    const auto* format = static_cast<const KSDATAFORMAT*>(data);
    if (format->FormatSize < kBareFormat || format->FormatSize > length)
        return STATUS_NO_MATCH;
    if (!IsEqualGUID(format->Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX))
        return STATUS_NO_MATCH;
    if (IsEqualGUID(format->SubFormat, KSDATAFORMAT_SUBTYPE_PCM))
        return CheckPcm(descriptor, pinId, format, length, adapter);
    if (IsEqualGUID(format->SubFormat, KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF) ||
        IsEqualGUID(format->SubFormat, KSDATAFORMAT_SUBTYPE_WMA_SPDIF))
        return CheckNonPcm(descriptor, pinId, format, length);
    return STATUS_NO_MATCH;
}

NTSTATUS ComponentIdHandler(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    RtlCopyMemory(data, &g_ComponentId, sizeof(KSCOMPONENTID));
    irp->IoStatus.Information = sizeof(KSCOMPONENTID);
    return STATUS_SUCCESS;
}

}  // namespace kestrel
