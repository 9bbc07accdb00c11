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

#include "board/hardware.h"
#include "board/model_codes.h"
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

class CEnvy24Hardware : public CHardware {
public:
    explicit CEnvy24Hardware(CAdapter* adapter);
    ~CEnvy24Hardware() override;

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
    LONG Cursor(ULONG set, ULONG index) const;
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
    // Serializes GPIO shadow updates and whole bit-banged transfers (PASSIVE_LEVEL).
    KMUTEX m_SerialLock;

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
};
