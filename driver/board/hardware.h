#pragma once
// CHardware: the abstract board interface the adapter and the streaming code talk to. The order of
// the virtual operations is fixed (slot order); CEnvy24Hardware implements all of them and adds
// its own after the last one.
//
// Threading: unless an operation says otherwise it is called at PASSIVE_LEVEL from Plug and Play
// callbacks, property handlers or the monitor work item. The period operations (OnChannelPeriod,
// OnStreamPeriod) and the six transfer operations run at DISPATCH_LEVEL.

#include <ntddk.h>
#include <ks.h>

struct WAVEFORMATEX;
class CAdapter;

namespace kestrel {

// One MIDI byte read from the UART with the time it was read (100-ns units).
struct MIDI_INPUT_RECORD {
    ULONG Valid;       // 1
    ULONG Data;        // the byte, in the low 8 bits
    ULONGLONG Time;    // time base of the deferred procedure
    ULONG Tag;         // always 13
};

// One entry of a MIDI output request: a length followed by up to 20 data bytes (24 bytes).
struct MIDI_OUTPUT_ENTRY {
    ULONG Length;
    UCHAR Data[20];
};
static_assert(sizeof(MIDI_OUTPUT_ENTRY) == 24);

constexpr ULONG kChannelNameBufferBytes = 128;
constexpr ULONG kGsifNameBufferBytes = 32;

}  // namespace kestrel

class CHardware {
public:
    explicit CHardware(CAdapter* adapter);

    CHardware(const CHardware&) = delete;
    CHardware& operator=(const CHardware&) = delete;

    // Board objects are created with the pool's placement new (core/pool.h); delete hands the
    // block back to the pool.
    static void operator delete(void* block);

    // Sample rate and clock.
    virtual NTSTATUS SetSampleRate(ULONG rate) = 0;
    virtual NTSTATUS IsSampleRateSupported(ULONG rate) = 0;
    virtual ULONG TrackExternalRate() = 0;
    virtual ULONG GetAdjacentRate(BOOLEAN up) = 0;
    virtual BOOLEAN CanChangeRate() = 0;
    virtual BOOLEAN IsRateAcceptable(ULONG rate) = 0;
    virtual void StoreBufferSize(ULONG frames) = 0;
    // DMA engines.
    virtual NTSTATUS StartDma(ULONG rate, ULONG periodFrames, ULONG startTag) = 0;
    virtual void StopDma() = 0;
    // MIDI UART.
    virtual void ResetMidiUart() = 0;
    virtual void DrainMidiInput() = 0;
    // Every 50 ms from the monitor work item (PASSIVE_LEVEL): meters and clock check.
    virtual void OnMonitorTick() = 0;
    virtual ULONG ReadMidiByte(kestrel::MIDI_INPUT_RECORD* record) = 0;
    virtual ULONG WriteMidiBytes(ULONG count, const kestrel::MIDI_OUTPUT_ENTRY* entries) = 0;
    virtual void Reserved15() = 0;
    virtual void Reserved16() = 0;
    virtual ULONG MidiOutputSpace() = 0;
    // Period bookkeeping, DISPATCH_LEVEL, from the deferred procedure.
    virtual void OnChannelPeriod(BOOLEAN own, ULONG offset, ULONG recordIndex) = 0;
    virtual void OnStreamPeriod(ULONG offset, ULONG recordIndex) = 0;
    // Transfers of one period, DISPATCH_LEVEL. Per-channel buffers hold P 32-bit samples.
    virtual void WritePlaybackChannels(LONG* const* buffers) = 0;
    virtual void MixPlaybackChannels(LONG* const* buffers) = 0;
    virtual void WritePlaybackInterleaved(ULONG groupId, const WAVEFORMATEX* format, const void* first,
                                          const void* second, ULONG firstFrames, ULONG secondFrames) = 0;
    virtual void MixPlaybackInterleaved(ULONG groupId, const WAVEFORMATEX* format, const void* first,
                                        const void* second, ULONG firstFrames, ULONG secondFrames) = 0;
    virtual void ReadCaptureChannels(LONG* const* buffers) = 0;
    virtual void ReadCaptureInterleaved(ULONG groupId, void* first, void* second, ULONG firstFrames,
                                        ULONG secondFrames, const WAVEFORMATEX* format) = 0;
    // Names: 128-byte UTF-16 buffers.
    virtual NTSTATUS GetInputChannelName(ULONG channel, PWCHAR buffer) = 0;
    virtual NTSTATUS GetOutputChannelName(ULONG channel, PWCHAR buffer) = 0;
    virtual void GetConverterLatency(ULONG rate, PULONG inputFrames, PULONG outputFrames) = 0;
    virtual NTSTATUS GetAsioDriverName(PWCHAR buffer) = 0;
    virtual NTSTATUS SetDirectMonitor(LONG input, LONG output, LONG gain, LONG state, LONG pan) = 0;
    // Current frame index of the playback ring, for the ASIO sample position.
    virtual ULONG GetSamplePosition() = 0;
    // Three values: capture channel count, playback channel count, ModelCode.
    virtual void GetDeviceInfo(PULONG out) = 0;
    // GSIF names: 32-byte ANSI buffers.
    virtual NTSTATUS GetGsifDriverName(PCHAR buffer);
    virtual NTSTATUS GetGsifMidiNames(PCHAR inBuffer, PCHAR outBuffer);
    virtual NTSTATUS DetectBoard(PCM_RESOURCE_LIST translatedResources) = 0;
    virtual void Reserved36();
    virtual NTSTATUS StartHardware() = 0;
    virtual void StopHardware() = 0;
    virtual ULONG Reserved39();

protected:
    // Not virtual: a virtual destructor would take slots of its own, here or in front of the
    // operations CEnvy24Hardware adds after the 39. Board objects are destroyed as what they are.
    ~CHardware() = default;

    CAdapter* m_Adapter;
    ULONG m_BaseRate;          // 44100 until a rate is set
    ULONG m_BasePeriodFrames;  // 256 until streaming sets the period
};
