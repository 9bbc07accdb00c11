// Data intersection: the format a caller's range and a pin's range have in common, at the rate
// the board can run now.
#include "ks/intersection.h"

#include <ksmedia.h>

#include "core/adapter.h"

namespace kestrel {
namespace {

constexpr ULONG kWaveFormatExAnswer = sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE);  // 104
constexpr ULONG kDsoundAnswer = sizeof(KSDATAFORMAT_DSOUND_EXTENSIBLE);          // 112
constexpr ULONG kPlainAnswer = sizeof(KSDATAFORMAT);                             // 64
constexpr USHORT kExtensibleExtraBytes = 22;
constexpr ULONG kStereo = 2;
constexpr ULONG kWideContainer = 32;
constexpr ULONG kWideValidBits = 24;
constexpr ULONG kNarrowBits = 16;
static_assert(kWaveFormatExAnswer == 104 && kDsoundAnswer == 112);

CAdapter* AdapterOfFilter(PVOID filter)
{
    PKSDEVICE device = KsGetDevice(filter);
    return device != nullptr ? static_cast<CAdapter*>(device->Context) : nullptr;
}

bool IsNonPcm(const GUID& subtype)
{
    return IsEqualGUID(subtype, KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF) || IsEqualGUID(subtype, KSDATAFORMAT_SUBTYPE_WMA_SPDIF);
}

void FillWaveFormat(WAVEFORMATEXTENSIBLE& wave, const GUID& subtype, ULONG channels, ULONG mask, ULONG container,
                    ULONG validBits, ULONG rate, USHORT tag)
{
    wave.Format.wFormatTag = tag;
    wave.Format.nChannels = static_cast<USHORT>(channels);
    wave.Format.nSamplesPerSec = rate;
    wave.Format.nBlockAlign = static_cast<USHORT>(channels * container / 8);
    wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * rate;
    wave.Format.wBitsPerSample = static_cast<USHORT>(container);
    wave.Format.cbSize = kExtensibleExtraBytes;
    wave.Samples.wValidBitsPerSample = static_cast<USHORT>(validBits);
    wave.dwChannelMask = mask;
    wave.SubFormat = subtype;
}

NTSTATUS Intersect(bool render, PVOID context, PKSDATARANGE caller, PKSDATARANGE own, ULONG bufferSize, PVOID data,
                   PULONG dataSize)
{
    // 1. What the caller asks for decides the answer's shape.
    ULONG answerSize = 0;
    const bool plain = IsEqualGUID(caller->Specifier, KSDATAFORMAT_SPECIFIER_NONE);
    const bool dsound = IsEqualGUID(caller->Specifier, KSDATAFORMAT_SPECIFIER_DSOUND);
    if (plain) {
        answerSize = kPlainAnswer;
    } else {
        const bool subtypeAllowed = IsEqualGUID(caller->SubFormat, KSDATAFORMAT_SUBTYPE_PCM) ||
                                    (render && IsNonPcm(caller->SubFormat));
        if (!IsEqualGUID(caller->MajorFormat, KSDATAFORMAT_TYPE_AUDIO) || !subtypeAllowed)
            return STATUS_INVALID_PARAMETER;
        if (dsound)
            answerSize = kDsoundAnswer;
        else if (IsEqualGUID(caller->Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX))
            answerSize = kWaveFormatExAnswer;
        else
            return STATUS_INVALID_PARAMETER;
    }

    // 2. Size query and short buffers.
    if (bufferSize == 0) {
        *dataSize = answerSize;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (bufferSize < answerSize)
        return STATUS_BUFFER_TOO_SMALL;
    if (plain) {
        auto* format = static_cast<PKSDATAFORMAT>(data);
        RtlCopyMemory(format, caller, kPlainAnswer);
        format->FormatSize = kPlainAnswer;
        *dataSize = kPlainAnswer;
        return STATUS_SUCCESS;
    }
    if (caller->FormatSize < sizeof(KSDATARANGE_AUDIO) || own->FormatSize < sizeof(KSDATARANGE_AUDIO))
        return STATUS_INVALID_PARAMETER;
    const auto* callerAudio = reinterpret_cast<const KSDATARANGE_AUDIO*>(caller);
    const auto* pinAudio = reinterpret_cast<const KSDATARANGE_AUDIO*>(own);

    // 3. The rate: the running one while the rate is locked, else the best the pin can offer.
    CAdapter* adapter = AdapterOfFilter(context);
    if (adapter == nullptr)
        return STATUS_NO_MATCH;
    const ULONG callerMin = callerAudio->MinimumSampleFrequency;
    const ULONG callerMax = callerAudio->MaximumSampleFrequency;
    const ULONG pinMin = pinAudio->MinimumSampleFrequency;
    const ULONG pinMax = pinAudio->MaximumSampleFrequency;
    ULONG rate = 0;
    if (adapter->IsBusy() || adapter->ExternalSync()) {
        rate = adapter->GetSampleRate();
        if (rate < callerMin || rate > callerMax)
            return STATUS_NO_MATCH;
    } else {
        rate = callerMax < pinMax ? callerMax : pinMax;
        if (rate < pinMin)
            rate = pinMin;
        if (callerMax > pinMin && callerMin < pinMin)
            rate = pinMin;
        if (!adapter->CanSetRate(rate, FALSE))
            return STATUS_NO_MATCH;
    }

    // 4. Ranges that do not overlap.
    if (callerMin > pinMax || callerMax < pinMin)
        return STATUS_NO_MATCH;

    // 5. The format.
    ULONG channels = kStereo;
    ULONG mask = KSAUDIO_SPEAKER_STEREO;
    ULONG container = kNarrowBits;
    ULONG validBits = kNarrowBits;
    USHORT dsoundTag = WAVE_FORMAT_EXTENSIBLE;
    if (IsNonPcm(caller->SubFormat)) {
        dsoundTag = IsEqualGUID(caller->SubFormat, KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF) ? WAVE_FORMAT_DOLBY_AC3_SPDIF
                                                                                       : WAVE_FORMAT_WMA_SPDIF;
    } else {
        const ULONG pinChannels = pinAudio->MaximumChannels;
        const ULONG callerChannels = callerAudio->MaximumChannels;
        channels = pinChannels < callerChannels ? pinChannels : callerChannels;
        if (channels == kStereo) {
            mask = KSAUDIO_SPEAKER_STEREO;
        } else {
            channels = pinChannels;
            mask = 0;
        }
        const ULONG pinBits = pinAudio->MaximumBitsPerSample;
        const ULONG callerBits = callerAudio->MaximumBitsPerSample;
        if ((pinBits < callerBits ? pinBits : callerBits) > kNarrowBits) {
            container = kWideContainer;
            validBits = kWideValidBits;
        }
    }

    RtlZeroMemory(data, answerSize);
    auto* header = static_cast<PKSDATAFORMAT>(data);
    header->FormatSize = answerSize;
    header->MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    header->SubFormat = caller->SubFormat;
    header->Specifier = caller->Specifier;
    if (dsound) {
        auto* answer = static_cast<PKSDATAFORMAT_DSOUND_EXTENSIBLE>(data);
        FillWaveFormat(answer->BufferDesc.WaveFormatExt, caller->SubFormat, channels, mask, container, validBits, rate,
                       dsoundTag);
    } else {
        auto* answer = static_cast<PKSDATAFORMAT_WAVEFORMATEXTENSIBLE>(data);
        FillWaveFormat(answer->WaveFormatExt, caller->SubFormat, channels, mask, container, validBits, rate,
                       WAVE_FORMAT_EXTENSIBLE);
    }
    *dataSize = answerSize;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS RenderIntersectHandler(PVOID context, PIRP, PKSP_PIN, PKSDATARANGE callerRange, PKSDATARANGE pinRange,
                                ULONG bufferSize, PVOID data, PULONG dataSize)
{
    return Intersect(true, context, callerRange, pinRange, bufferSize, data, dataSize);
}

NTSTATUS CaptureIntersectHandler(PVOID context, PIRP, PKSP_PIN, PKSDATARANGE callerRange, PKSDATARANGE pinRange,
                                 ULONG bufferSize, PVOID data, PULONG dataSize)
{
    return Intersect(false, context, callerRange, pinRange, bufferSize, data, dataSize);
}

}  // namespace kestrel
