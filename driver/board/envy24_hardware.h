#pragma once
// CEnvy24Hardware: one board built on the Envy24 or the Envy24HT controller. One class serves all
// thirteen models (and the two second revisions); the model found at start decides every
// model-specific path through m_ModelCode.
//
// The implementation is split by hardware area, one source file each:
//   envy24_hardware.cpp      construction, trivial operations, device info
//   detect_board.cpp         detection from the hardware ID and the resource list
//   names.cpp                channel, ASIO and GSIF names
//   start_hardware.cpp       StartHardware / StopHardware
//   registers.cpp            register access primitives, PCI configuration requests
//   eeprom.cpp               the EEPROM image
//   gpio.cpp                 GPIO lines and the shadow
//   midi_uart.cpp            MIDI UART primitives
//   init_controller.cpp      controller reset and initialisation
//   serial_link.cpp          bit-banged serial primitives and the expander
//   converters.cpp           converter writes, start-up and levels
//   transceiver.cpp          digital transceiver and channel status
//   digital_output.cpp       digital-output settings on the three paths
//   fpga.cpp                 FPGA configuration load
//   settings.cpp             loading and saving the settings block
//   sample_rate.cpp          rates, speed ranges, clock sources, measurement, external follower
//   dma.cpp                  DMA buffers, start/stop, position readers
//   interrupt.cpp            interrupt routines, period records, deferred procedure
//   transfer.cpp             the six transfer operations
//   monitor_tick.cpp         the periodic poll
//   mixer_channels.cpp       which mixer channels each model accepts, direct-monitor inputs
//   mixer_settings.cpp       mixer, routing and settings-block setters and getters
//   solo_mute.cpp            solo, mute and the effective mute mask
//   monitor_mix.cpp          ApplyMonitorMix on both controllers, SetDirectMonitor
//   output_routing.cpp       ApplyOutputRouting on both controllers
//   meters.cpp               peak-meter read, hold block, GetMeters

#include "board/hardware.h"
#include "board/model_codes.h"
#include "board/plane_layout.h"
#include "persist/settings_block.h"

namespace kestrel {

// Access kinds of ReadRegister / WriteRegister.
enum RegisterKind : ULONG {
    kRegisterCcs = 1,      // control block, 1, 2 or 4 bytes
    kRegisterIndexed = 2,  // indexed registers, count bytes at consecutive indexes
    kRegisterEeprom = 3,   // EEPROM bus, count bytes at consecutive byte addresses
    kRegisterMt = 6,       // multi-track block, 1, 2 or 4 bytes
};

constexpr ULONG kEepromImageBytes = 44;
constexpr ULONG kPlaybackSlots = 10;
constexpr ULONG kCaptureSlots = 12;
constexpr ULONG kPeriodRecordCount = 64;
constexpr ULONG kRingPeriods = 4;
constexpr ULONG kMaxPeriodFrames = 512;

// The meter block of GetMeters: 33 16-bit entries, of which the board writes 1-32 (entry 0 is
// left as the caller had it). Entries 1-10 inputs, 11-20 playback, 21-30 outputs as routed,
// 31-32 the mixer's left and right bus. Values are the hardware byte shifted left by 7.
constexpr ULONG kMeterLevelEntries = 33;
constexpr ULONG kMeterValues = 32;
constexpr ULONG kBassManagementBytes = 120;

// One record per playback period interrupt, written by the interrupt routine and read by the
// deferred procedure.
struct PERIOD_RECORD {
    ULONG CapturePosition;
    ULONG PlaybackPosition;
    ULONG DigitalCapturePosition;
    ULONG DigitalPlaybackPosition;
    LONGLONG Interval;  // 100-ns units since the previous period interrupt
};

// Cursor indexes within a cursor set.
enum CursorIndex : ULONG {
    kCursorPlaybackWrite = 0,
    kCursorCaptureRead = 1,
    kCursorDigitalPlaybackWrite = 2,
    kCursorDigitalCaptureRead = 3,
};
enum CursorSet : ULONG {
    kChannelCursors = 0,  // ASIO and GSIF per-channel transfers
    kStreamCursors = 1,   // KS wave pins
};

// One physically contiguous DMA ring buffer.
struct DMA_BUFFER {
    PVOID Virtual;
    PHYSICAL_ADDRESS Physical;
    ULONG Bytes;
};

}  // namespace kestrel

namespace kestrel::transfer {
struct PIN_RINGS;
}  // namespace kestrel::transfer

class CEnvy24Hardware : public CHardware {
public:
    explicit CEnvy24Hardware(CAdapter* adapter);

    // ---- CHardware, in slot order ----
    NTSTATUS SetSampleRate(ULONG rate) override;
    NTSTATUS IsSampleRateSupported(ULONG rate) override;
    ULONG TrackExternalRate() override;
    ULONG GetAdjacentRate(BOOLEAN up) override;
    BOOLEAN CanChangeRate() override;
    BOOLEAN IsRateAcceptable(ULONG rate) override;
    void StoreBufferSize(ULONG frames) override;
    NTSTATUS StartDma(ULONG rate, ULONG periodFrames, ULONG startTag) override;
    void StopDma() override;
    void ResetMidiUart() override;
    void DrainMidiInput() override;
    void OnMonitorTick() override;
    ULONG ReadMidiByte(kestrel::MIDI_INPUT_RECORD* record) override;
    ULONG WriteMidiBytes(ULONG count, const kestrel::MIDI_OUTPUT_ENTRY* entries) override;
    void Reserved15() override;
    void Reserved16() override;
    ULONG MidiOutputSpace() override;
    void OnChannelPeriod(BOOLEAN own, ULONG offset, ULONG recordIndex) override;
    void OnStreamPeriod(ULONG offset, ULONG recordIndex) override;
    void WritePlaybackChannels(LONG* const* buffers) override;
    void MixPlaybackChannels(LONG* const* buffers) override;
    void WritePlaybackInterleaved(ULONG groupId, const WAVEFORMATEX* format, const void* first,
                                  const void* second, ULONG firstFrames, ULONG secondFrames) override;
    void MixPlaybackInterleaved(ULONG groupId, const WAVEFORMATEX* format, const void* first,
                                const void* second, ULONG firstFrames, ULONG secondFrames) override;
    void ReadCaptureChannels(LONG* const* buffers) override;
    void ReadCaptureInterleaved(ULONG groupId, void* first, void* second, ULONG firstFrames,
                                ULONG secondFrames, const WAVEFORMATEX* format) override;
    NTSTATUS GetInputChannelName(ULONG channel, PWCHAR buffer) override;
    NTSTATUS GetOutputChannelName(ULONG channel, PWCHAR buffer) override;
    void GetConverterLatency(ULONG rate, PULONG inputFrames, PULONG outputFrames) override;
    NTSTATUS GetAsioDriverName(PWCHAR buffer) override;
    NTSTATUS SetDirectMonitor(LONG input, LONG output, LONG gain, LONG state, LONG pan) override;
    ULONG GetSamplePosition() override;
    void GetDeviceInfo(PULONG out) override;
    NTSTATUS GetGsifDriverName(PCHAR buffer) override;
    NTSTATUS GetGsifMidiNames(PCHAR inBuffer, PCHAR outBuffer) override;
    NTSTATUS DetectBoard(PCM_RESOURCE_LIST translatedResources) override;
    NTSTATUS StartHardware() override;
    void StopHardware() override;

    // ---- added by CEnvy24Hardware, in slot order ----
    virtual NTSTATUS ReadEeprom();
    virtual void SetGpioLine(ULONG line, BOOLEAN on);
    virtual void WriteGpio(ULONG value);
    virtual BOOLEAN GetGpioLine(ULONG line);
    virtual ULONG ReadGpio();
    virtual NTSTATUS InitController();
    virtual void ApplyMonitorMix();
    virtual void ApplyOutputRouting();
    virtual NTSTATUS ConnectInterrupt();
    virtual NTSTATUS AllocateDmaBuffers();
    virtual void FreeDmaBuffers();
    virtual ULONG GetPlaybackPosition(ULONG periodFrames);
    virtual ULONG GetCapturePosition(ULONG periodFrames);
    virtual ULONG GetPlayback2Position(ULONG periodFrames);
    virtual ULONG GetCapture2Position(ULONG periodFrames);

    // After the last added operation, so the 54 slots above keep their fixed places.
    virtual ~CEnvy24Hardware();

    // ---- model (detect_board.cpp, names.cpp) ----
    ULONG ModelCode() const { return m_ModelCode; }
    BOOLEAN IsEnvy24HT() const { return m_IsEnvy24HT; }
    ULONG CaptureChannels() const { return m_CaptureChannels; }
    ULONG PlaybackChannels() const { return m_PlaybackChannels; }
    BOOLEAN IsRunning() const { return m_Running; }
    // Copies the slot and name maps of the model (first step of the board-specific start-up).
    void LoadModelMaps();
    // Creates the model's filter factories through the adapter; always succeeds.
    NTSTATUS CreateFilterSet();

    // ---- register access (registers.cpp) ----
    ULONG ReadRegister(ULONG kind, ULONG offset, ULONG count);
    void WriteRegister(ULONG kind, ULONG offset, ULONG value, ULONG count);
    NTSTATUS ReadPciConfig(PVOID buffer, ULONG offset, ULONG length);
    NTSTATUS WritePciConfig(PVOID buffer, ULONG offset, ULONG length);
    void SetInterruptMask(UCHAR bits, BOOLEAN masked);
    NTSTATUS ReadEepromByte(ULONG index, PULONG value);
    const UCHAR* EepromImage() const { return m_Eeprom; }

    // ---- MIDI UART (midi_uart.cpp) ----
    NTSTATUS WriteMidi(UCHAR byte, BOOLEAN isCommand);
    NTSTATUS ReadMidi(PUCHAR byte);
    NTSTATUS ResetMidiAtStart();

    // ---- serial links, converters, transceiver, FPGA (serial_link.cpp ... fpga.cpp) ----
    void WriteConverter(ULONG chip, ULONG reg, ULONG value);
    void InitConverters();
    void SetLochLevel(ULONG attenuator, ULONG value);
    NTSTATUS SetOutputLevel(ULONG channel, LONG level);
    NTSTATUS SetInputLevel(ULONG channel, LONG level);
    NTSTATUS GetOutputLevel(ULONG channel, PLONG level);
    NTSTATUS GetInputLevel(ULONG channel, PLONG level);
    void ApplyInputLevels();
    void ApplyOutputLevels();
    void WriteTransceiver(ULONG reg, ULONG value);
    ULONG ReadTransceiver(ULONG reg);
    void InitTransceiver();
    NTSTATUS SetDigitalOutputSettings(const kestrel::SPDIF_SETTINGS_BLOCK& settings);
    void GetDigitalOutputSettings(kestrel::SPDIF_SETTINGS_BLOCK* settings);
    void ApplyDigitalOutputSettings();
    NTSTATUS SetSpdifSource(ULONG flag);
    NTSTATUS SetChannel910Source(ULONG flag);
    void SetExpanderBit(ULONG bit, BOOLEAN on);
    NTSTATUS LoadFpga();

    // ---- settings block (settings.cpp) ----
    void LoadSettingsOrDefaults();
    NTSTATUS SaveSettings();
    kestrel::KESTREL_SETTINGS& Settings() { return m_Settings; }

    // ---- monitor mixer, routing, meters (mixer_settings.cpp ... meters.cpp) ----
    // PASSIVE_LEVEL, from property handlers (several handles at once) and the monitor work item.
    // Every setter stores, programs the hardware and saves the whole block inside one hold of
    // the settings guard (settings_guard.h), so concurrent setters run one after the other and
    // each save copies a whole block. A channel the model does not accept stores nothing; the
    // block is saved anyway and the setter succeeds. Getters fail with STATUS_UNSUCCESSFUL for
    // a channel the model does not accept or a null output. Mixer levels are 1/256 dB, at most
    // 0 (higher values are taken as 0), -32768 = off; pans run from -32768 (hard right) to
    // 32767 (hard left) and are clamped to that range.
    // Refreshes the rate and buffer-size fields from the adapter and copies the 232 bytes.
    NTSTATUS GetSettings(kestrel::KESTREL_SETTINGS* out);
    NTSTATUS SetPlaybackSourceVolume(ULONG channel, LONG level);
    NTSTATUS GetPlaybackSourceVolume(ULONG channel, PLONG level);
    NTSTATUS SetPlaybackSourcePan(ULONG channel, LONG pan);
    NTSTATUS GetPlaybackSourcePan(ULONG channel, PLONG pan);
    NTSTATUS SetInputSourceVolume(ULONG channel, LONG level);
    NTSTATUS GetInputSourceVolume(ULONG channel, PLONG level);
    NTSTATUS SetInputSourcePan(ULONG channel, LONG pan);
    NTSTATUS GetInputSourcePan(ULONG channel, PLONG pan);
    // side 1 = left, 2 = right.
    NTSTATUS SetMixerMaster(ULONG side, LONG level);
    NTSTATUS GetMixerMaster(ULONG side, PLONG level);
    NTSTATUS SetSolo(ULONGLONG mask);
    ULONGLONG GetSolo();
    NTSTATUS SetMute(ULONGLONG mask);
    ULONGLONG GetMute();           // the requested mutes
    ULONGLONG GetEffectiveMute();  // what the hardware is programmed with
    // The routing code of output `channel` (0-7, see ApplyOutputRouting), kept as 16 bits.
    NTSTATUS SetOutputRouting(ULONG channel, ULONG code);
    NTSTATUS GetOutputRouting(ULONG channel, PULONG code);
    NTSTATUS SetInvertMask(ULONG mask);
    ULONG GetInvertMask();
    NTSTATUS SetLinkMask(ULONGLONG mask);
    ULONGLONG GetLinkMask();
    NTSTATUS SetOutputDim(ULONG value);
    ULONG GetOutputDim();
    NTSTATUS SetOutputMute(ULONG value);
    ULONG GetOutputMute();
    NTSTATUS SetDirectMonitorDisable(ULONG flag);
    ULONG GetDirectMonitorDisable();
    // Copies out the 32 hold values into entries 1-32 of `levels` (kMeterLevelEntries), then
    // restarts the hold from the latest readings.
    NTSTATUS GetMeters(PUSHORT levels);
    // The opaque 120-byte block; set only while the device is started (otherwise success and
    // nothing changes). Not part of the settings block and not saved.
    NTSTATUS SetBassManagementParams(const void* data);
    NTSTATUS GetBassManagementParams(void* data);
    // Reads the 22 hardware peak meters into the current block and folds them into the hold
    // block. The first step of every monitor tick.
    void ReadMeters();
    // Probes for tests and the dump: the current readings (entries 1-32 in 0-31).
    void GetCurrentMeters(PUSHORT values);

    // ---- rate and clock (sample_rate.cpp) ----
    NTSTATUS SetSampleRateEx(ULONG rate, BOOLEAN force);
    NTSTATUS SetClockSource(ULONG code);
    ULONG GetClockSource() const;
    void MeasureRate();
    ULONG CurrentRate() const { return m_CurrentRate; }
    ULONG MeasuredRate() const { return m_MeasuredRate; }
    ULONG LockState() const { return m_LockState; }

    // ---- DMA and interrupt (dma.cpp, interrupt.cpp) ----
    BOOLEAN IsDmaRunning() const { return m_DmaRunning; }
    ULONG PeriodFrames() const { return m_PeriodFrames; }
    ULONG InterruptCount() const { return m_InterruptCount; }
    LONG Cursor(ULONG set, ULONG index) const
    {
        if (set > kestrel::kStreamCursors || index > kestrel::kCursorDigitalCaptureRead)
            return 0;
        // An interlocked read: the deferred procedure may move the cursor on another processor.
        return InterlockedCompareExchange(const_cast<volatile LONG*>(&m_Cursors[set][index]), 0, 0);
    }
    // "Now" in 100-ns units from the performance counter (overflow-free form).
    static LONGLONG Now100ns();
    static LONGLONG NowNanoseconds();

private:
    // ---- model values (set by DetectBoard and LoadModelMaps) ----
    ULONG m_ModelCode = kestrel::kModelOrvikTarn;
    BOOLEAN m_IsEnvy24HT = FALSE;
    ULONG m_CaptureChannels = 12;
    ULONG m_PlaybackChannels = 10;
    ULONG m_LowestRateIndex = 0;
    ULONG m_HighestRateIndex = 13;
    ULONG m_PositionOffset = 0;
    USHORT m_PlaybackSlotMap[kestrel::kPlaybackSlots] = {};
    USHORT m_CaptureSlotMap[kestrel::kCaptureSlots] = {};
    USHORT m_OutputNameMap[kestrel::kPlaybackSlots] = {};
    USHORT m_InputNameMap[kestrel::kCaptureSlots] = {};
    // The plane runs of the two slot maps for the per-channel transfers (transfer.cpp).
    kestrel::transfer::PLANE_LAYOUT m_PlaybackLayout = {};
    kestrel::transfer::PLANE_LAYOUT m_CaptureLayout = {};
    // Works out the two layouts from the slot maps and channel counts (LoadModelMaps).
    void LayOutPlaneRuns();
    // Interrupt resource found by DetectBoard.
    ULONG m_InterruptLevel = 0;
    ULONG m_InterruptVector = 0;
    KAFFINITY m_InterruptAffinity = 0;
    USHORT m_InterruptFlags = 0;
    BOOLEAN m_Running = FALSE;

    // ---- controller registers (registers.cpp, eeprom.cpp, gpio.cpp) ----
    ULONG m_CcsBase = 0;
    ULONG m_MtBase = 0;
    UCHAR m_Eeprom[kestrel::kEepromImageBytes] = {};
    UCHAR m_RawConfig[4] = {};
    ULONG m_GpioShadow = 0;
    UCHAR m_ExpanderShadow = 0;
    // Serializes GPIO shadow updates, whole bit-banged transfers and changes of the settings block
    // with their save (PASSIVE_LEVEL; recursive for its owner; see settings_guard.h).
    KMUTEX m_SerialLock;
    // Serializes the owners of the DMA engines: StartDma, StopDma and the rate measurement, which
    // runs the capture engine on its own while no stream does (PASSIVE_LEVEL; see
    // engine_guard.h). Taken before m_SerialLock, never while holding it.
    KMUTEX m_EngineLock;
    // Taken once per mixing transfer so that two mixing clients of this board (a render pin's
    // Process beside the deferred procedure) never interleave their read-modify-write of a ring
    // slot (DISPATCH_LEVEL; see transfer_mix_lock.h).
    KSPIN_LOCK m_MixLock = 0;

    // ---- settings ----
    kestrel::KESTREL_SETTINGS m_Settings = {};

    // ---- rate and clock ----
    ULONG m_CurrentRate = 44100;
    BOOLEAN m_ExternalClock = FALSE;
    ULONG m_MeasuredRate = 0;
    ULONG m_DetectedRate = 0;
    USHORT m_MissCount = 0;
    ULONG m_TickCount = 0;
    ULONG m_LockState = 1;

    // ---- DMA, interrupt, deferred procedure ----
    kestrel::DMA_BUFFER m_PlaybackBuffer = {};
    kestrel::DMA_BUFFER m_CaptureBuffer = {};
    kestrel::DMA_BUFFER m_DigitalPlaybackBuffer = {};
    kestrel::DMA_BUFFER m_DigitalCaptureBuffer = {};
    BOOLEAN m_DmaRunning = FALSE;
    ULONG m_PeriodFrames = 256;
    ULONG m_PlayingPeriod = 0;
    LONGLONG m_LastInterruptTime = 0;
    kestrel::PERIOD_RECORD m_Records[kestrel::kPeriodRecordCount] = {};
    ULONG m_RecordWriteIndex = 0;
    ULONG m_StartTag = 0;
    ULONG m_InterruptCount = 0;
    PKINTERRUPT m_Interrupt = nullptr;
    KDPC m_Dpc = {};
    volatile LONG m_Cursors[2][4] = {};

    // ---- private helpers of each area: add below in your own block ----

    // ---- transfer engine (transfer.cpp): one direction's rings, slot map and stream cursors as
    // an interleaved pin sees them ----
    kestrel::transfer::PIN_RINGS PlaybackPinRings() const;
    kestrel::transfer::PIN_RINGS CapturePinRings() const;

public:
    // ---- interrupt (interrupt.cpp): disconnects the interrupt and removes a queued deferred
    // procedure; does nothing when none is connected. Called by StopHardware. ----
    void DisconnectInterrupt();
private:

    // ---- driver stream: rate and clock (sample_rate.cpp, clock_source.cpp) ----
    // Rate-register code and clock-source lines of the selected source, per model.
    void ProgramExternalClock(ULONG source);
    void ProgramInternalClock(UCHAR rateCode);
    void ProgramSpeedRange(ULONG rate);
    void ProgramTdifRateBits(ULONG rate);
    void StopReceiver();
    void RunReceiver(BOOLEAN externalInput);
    void HoldLochConverters();
    void RestartLochChip1();
    void LochRate(ULONG rate);
    void ReleaseLochConverters();
    void ClearHighRateBit();
    void SetLockState(ULONG state);
    // ---- driver stream: DMA (dma.cpp) ----
    void ProgramRing(ULONG addressRegister, ULONG sizeRegister, ULONG countRegister, ULONG registerBytes,
                     const kestrel::DMA_BUFFER& buffer, ULONG ringBytes, ULONG periodBytes);
    // ---- driver stream: interrupt and deferred procedure (interrupt.cpp) ----
    static KSERVICE_ROUTINE Envy24Isr;
    static KSERVICE_ROUTINE Envy24HtIsr;
    static KDEFERRED_ROUTINE PeriodDpc;
    void NotifyPeriodClients(ULONG offset, ULONG recordIndex);
    void ZeroPlayedPeriod(ULONG recordIndex);
    void AdvanceCursors(ULONG set, ULONG offset, ULONG recordIndex);
    BOOLEAN m_DpcInitialized = FALSE;
public:
    // Period interrupts whose playback bit was set, and the deferred procedures that ran for them.
    ULONG DeferredCount() const { return m_DeferredCount; }
    const kestrel::PERIOD_RECORD& Record(ULONG index) const { return m_Records[index & (kestrel::kPeriodRecordCount - 1)]; }
    // The rings as the driver sees them (tests and diagnostics read them).
    const kestrel::DMA_BUFFER& PlaybackRing() const { return m_PlaybackBuffer; }
    const kestrel::DMA_BUFFER& CaptureRing() const { return m_CaptureBuffer; }
    const kestrel::DMA_BUFFER& DigitalPlaybackRing() const { return m_DigitalPlaybackBuffer; }
    const kestrel::DMA_BUFFER& DigitalCaptureRing() const { return m_DigitalCaptureBuffer; }
    // Sets one cursor (interlocked). For tests that place a span at a chosen ring position.
    void SetCursor(ULONG set, ULONG index, LONG frame);
    // The interrupt routine's work (device IRQL): FALSE when the interrupt is not this board's.
    BOOLEAN ServiceInterrupt(BOOLEAN envy24ht);
    // The deferred procedure's work for one record (DISPATCH_LEVEL).
    void RunPeriod(ULONG recordIndex);
    // Overwrites one period record, as the interrupt routine would; for tests that replay a
    // chosen hardware state through RunPeriod.
    void SetRecord(ULONG index, const kestrel::PERIOD_RECORD& record)
    {
        m_Records[index & (kestrel::kPeriodRecordCount - 1)] = record;
    }
private:
    ULONG m_DeferredCount = 0;
public:
    // Clock checks the monitor tick has run (every 11th tick).
    ULONG ClockCheckCount() const { return m_ClockCheckCount; }
    // Saves of the settings block this board made (successful or not).
    ULONG SaveCount() const { return m_SaveCount; }
    // Monitor polls (OnMonitorTick calls) so far.
    ULONG PollCount() const { return m_PollCount; }
private:
    ULONG m_PollCount = 0;
    ULONG m_ClockCheckCount = 0;
    ULONG m_SaveCount = 0;

    // ---- driver chips: registers, EEPROM, GPIO, serial links, converters, transceiver ----
    // The helpers named ...Locked expect m_SerialLock to be held by the caller.
    BOOLEAN ReadEepromBusByte(ULONG address, PUCHAR value);
    void WriteEepromBusByte(ULONG address, UCHAR value);
    void WriteGpioLocked(ULONG value);
    void SetGpioLineLocked(ULONG line, BOOLEAN on);
    void SetSelectFieldLocked(ULONG value);
    void SendClock1BitLocked(BOOLEAN bit);
    void SendClock5BitLocked(BOOLEAN bit);
    void SendClock1FastBitLocked(BOOLEAN bit);
    void SendClock1ByteLocked(UCHAR byte);
    void ShiftExpanderLocked(UCHAR value, BOOLEAN withWaits);
    void SetExpanderBitLocked(ULONG bit, BOOLEAN on);
    void DriveSelectLocked(UCHAR kind, UCHAR number, BOOLEAN selected);
    void SelectTransceiverLocked(BOOLEAN selected);
    void SetupGpioFromEeprom();
    void CheckSecondRevision();
    void InitBoard();
    void ApplyStartupOptions();
    void ProgramOutputLevel(ULONG channel);
    void ProgramInputLevel(ULONG channel);
    void WriteStatusByte(ULONG index, UCHAR value);
    UCHAR ReadStatusByte(ULONG index);
    void UpdateStatusByte(ULONG index, UCHAR mask, UCHAR value);
    void PrepareStatusBlock(ULONG variant);
    void ProgramTransceiverStatus();
    void ProgramTransmitterWord();
    void ProgramEnvy24HtStatus();
    BOOLEAN IsStarted();
    // ---- monitor mixer (mixer_settings.cpp, solo_mute.cpp, monitor_mix.cpp, meters.cpp) ----
    void ApplyEnvy24MonitorMix();
    void ApplyLochMonitorMix();
    void ApplyEnvy24OutputRouting();
    void ApplyEnvy24HtOutputRouting();
    // Brings the effective mute mask up to date from the solo and requested mute masks and
    // programs what changed: the output levels when the outputs group changed, then the mix.
    void RecomputeEffectiveMute();
    // Programs the converter output levels again without saving (a mute or solo of an output).
    void ReprogramOutputLevels();
    NTSTATUS StoreMixerLevel(SHORT* field, ULONG channel, ULONG acceptedMask, LONG level);
    NTSTATUS StoreMixerPan(SHORT* field, ULONG channel, ULONG acceptedMask, LONG pan);
    // The meter hold against GetMeters (DISPATCH_LEVEL while held; see meters.cpp).
    KSPIN_LOCK m_MeterLock = 0;
    USHORT m_MeterCurrent[kestrel::kMeterValues] = {};
    USHORT m_MeterHold[kestrel::kMeterValues] = {};
    UCHAR m_BassManagement[kestrel::kBassManagementBytes] = {};
    // Set by InitTransceiver when the chip answered with its identification.
    BOOLEAN m_TransceiverPresent = FALSE;
};
