#pragma once
// CAdapter: the KS device context, one per board. Allocated zero-filled from non-paged pool at
// Add and attached to the KSDEVICE's object bag, so KS destroys it with the device.
//
// Threading: the lifecycle operations (Initialize, Start, Stop, ...) arrive at PASSIVE_LEVEL,
// serialized by KS. OnPeriodElapsed runs at DISPATCH_LEVEL in the board's deferred procedure.
// Property handlers call the setters at PASSIVE_LEVEL, possibly from several handles at once.

#include <ntddk.h>
#include <ks.h>

#include "board/envy24_hardware.h"

namespace kestrel {

// Device states reported by GetState.
enum DeviceState : ULONG {
    kStateAdded = 0,
    kStateStarted = 1,
    kStateStopPending = 2,
    kStateRemovePending = 3,
    kStateStopped = 4,
    kStateSurpriseRemoved = 5,
    kStateRemoved = 6,
    kStatePoweredDown = 7,
};

// WDM levels: 0 = WDM 6.0 (Vista and later), 1 = 1.32 (XP), 2 = 1.16, 3 = 1.05, 4 = 1.0.
enum WdmLevel : ULONG {
    kWdmVista = 0,
    kWdmXp = 1,
    kWdm2000 = 2,
    kWdm98SE = 3,
    kWdm98 = 4,
};

constexpr ULONG kDefaultSampleRate = 44100;
constexpr ULONG kDefaultBufferFrames = 256;

struct FILTER_TABLE_ENTRY;

}  // namespace kestrel

class CAdapter {
public:
    CAdapter() = default;
    virtual ~CAdapter();

    CAdapter(const CAdapter&) = delete;
    CAdapter& operator=(const CAdapter&) = delete;

    // ---- the 21 operations, in slot order ----
    virtual PWCHAR GetHardwareId(PULONG lengthBytes);
    virtual NTSTATUS SaveSettings(PVOID data, ULONG length);
    virtual NTSTATUS LoadSettings(PVOID data, ULONG length);
    virtual ULONG SetStatusFlags(ULONG bits);
    virtual ULONG GetSampleRate();
    // A rate in Hz, or +1 / -1 for the next higher / lower supported rate.
    virtual NTSTATUS SetSampleRate(LONG rateOrStep);
    virtual void SetExternalLocked(BOOLEAN locked);
    // A size in frames, or +1 / -1 to step through the buffer-size table.
    virtual NTSTATUS SetBufferSize(LONG sizeOrStep);
    virtual ULONG GetActualBufferSize();
    virtual ULONG GetRequestedBufferSize();
    virtual BOOLEAN AcquireRemoveLock();
    virtual void ReleaseRemoveLock();
    virtual PKSDEVICE GetKsDevice();
    virtual ULONG GetState();
    virtual void OnPeriodElapsed(ULONG periodFrames);
    virtual void SetHardwareReady(BOOLEAN ready);
    virtual void SetExternalSync(BOOLEAN external);
    virtual BOOLEAN IsHardwareReady();
    virtual NTSTATUS CreateFilterFactories(const kestrel::FILTER_TABLE_ENTRY* table, ULONG count, PVOID out);
    virtual NTSTATUS Reserved20();
    virtual NTSTATUS Reserved21();

    // ---- lifecycle, called by the device dispatch ----
    NTSTATUS Initialize(PKSDEVICE device);
    NTSTATUS Start(PIRP irp, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw);
    NTSTATUS QueryStop(PIRP irp);
    void CancelStop(PIRP irp);
    void Stop(PIRP irp);
    NTSTATUS QueryRemove(PIRP irp);
    void CancelRemove(PIRP irp);
    void Remove(PIRP irp);
    void SurpriseRemoval(PIRP irp);
    NTSTATUS SetPower(PIRP irp, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from);

    // ---- used by the board and the streaming and control code ----
    CEnvy24Hardware* Hardware() const { return m_Hardware; }
    ULONG WdmLevel() const { return m_WdmLevel; }
    ULONG PeriodFrames() const { return m_PeriodFrames; }
    ULONG PreviousState() const { return m_PreviousState; }
    BOOLEAN ExternalSync() const { return m_ExternalSync; }
    BOOLEAN ExternalLocked() const { return m_ExternalLocked; }
    BOOLEAN NotifyAttached() const { return m_NotifyAttached; }
    BOOLEAN GsifRunning() const { return m_GsifRunning; }
    BOOLEAN AsioRunning() const { return m_AsioRunning; }
    // True while any wave, ASIO or GSIF stream is active: rate changes are refused then.
    BOOLEAN IsBusy() const;
    // KsGenerateEvents of SettingsChanged on the event target; nothing when there is none.
    void SignalSettingsChanged();
    // The filter-open counter and idle event.
    void OnFilterOpened();
    void OnFilterClosed();

    // Write-or-mix wrappers of the transfer engine: mix while more than one playback client is
    // active, unless the caller asks for exclusive writing. They return the frames moved.
    ULONG PlaybackInterleaved(ULONG groupId, const WAVEFORMATEX* format, const void* first, const void* second,
                              ULONG firstFrames, ULONG secondFrames, BOOLEAN exclusive);
    ULONG PlaybackChannels(LONG* const* buffers, BOOLEAN exclusive);

private:
    void EnterState(ULONG state);
    void ReadHardwareId();
    void FreeHardwareId();
    void SetNotificationEvent();
    void ArmPeriodicTimer();
    void DisarmPeriodicTimer();
    static KDEFERRED_ROUTINE PeriodicTimerDpc;
    static KDEFERRED_ROUTINE MidiTimerDpc;

    PKSDEVICE m_KsDevice = nullptr;
    PVOID m_EventTarget = nullptr;  // control filter that receives SettingsChanged
    ULONG m_State = kestrel::kStateAdded;
    ULONG m_PreviousState = kestrel::kStateAdded;
    CEnvy24Hardware* m_Hardware = nullptr;
    ULONG m_SampleRate = kestrel::kDefaultSampleRate;
    BOOLEAN m_ExternalSync = FALSE;
    BOOLEAN m_ExternalLocked = FALSE;
    ULONG m_RequestedBufferSize = kestrel::kDefaultBufferFrames;
    ULONG m_ActualBufferSize = kestrel::kDefaultBufferFrames;
    ULONG m_PeriodFrames = kestrel::kDefaultBufferFrames;
    BOOLEAN m_HardwareReady = FALSE;
    BOOLEAN m_AsioRunning = FALSE;
    BOOLEAN m_GsifRunning = FALSE;
    BOOLEAN m_MoreThanOneClient = FALSE;
    ULONG m_ActiveWaveStreams = 0;
    ULONG m_StatusFlags = 0;
    ULONG m_WdmLevel = kestrel::kWdmXp;
    PWCHAR m_HardwareId = nullptr;
    ULONG m_HardwareIdBytes = 0;
    LONG m_OpenFilters = 0;
    KEVENT m_IdleEvent = {};
    PKEVENT m_NotifyEvent = nullptr;
    KSPIN_LOCK m_ClientListLock = 0;
    KSPIN_LOCK m_WaitQueueLock = 0;
    KMUTEX m_StreamMutex = {};
    LIST_ENTRY m_FilterFactories = {};
    LIST_ENTRY m_WaveStreams = {};
    LIST_ENTRY m_MidiPins = {};
    LIST_ENTRY m_PendingWaits = {};
    KTIMER m_PeriodicTimer = {};
    KDPC m_PeriodicDpc = {};
    BOOLEAN m_PeriodicTimerArmed = FALSE;
    KTIMER m_MidiTimer = {};
    KDPC m_MidiDpc = {};
    IO_REMOVE_LOCK m_RemoveLock = {};
    BOOLEAN m_NotifyAttached = FALSE;
    BOOLEAN m_InGroupTable = FALSE;
};
