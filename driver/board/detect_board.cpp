#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "board/model_table.h"
#include "core/adapter.h"

namespace kestrel {
namespace {

// A start without at least this many partial descriptors cannot carry the controller's four
// port ranges and its interrupt.
constexpr ULONG kMinimumPartialDescriptors = 5;

// Port-range lengths that identify the controller's register blocks.
constexpr ULONG kControlBlockLength = envy24::kCcsBlockPorts;
constexpr ULONG kMultiTrackBlockLength = envy24::kMtBlockPorts;
constexpr ULONG kMultiTrackBlockLengthHT = envy24::kHtMtBlockPorts;

// Compares unit by unit and calls it a match as soon as either string ends, so an ID that goes
// on after the subsystem part (a revision suffix) still selects its model. maxUnits bounds the
// walk through the device's buffer.
BOOLEAN HardwareIdMatches(PCWSTR deviceId, ULONG maxUnits, PCWSTR modelId)
{
    for (ULONG i = 0; i < maxUnits; ++i) {
        if (deviceId[i] == 0 || modelId[i] == 0)
            return TRUE;
        if (deviceId[i] != modelId[i])
            return FALSE;
    }
    return TRUE;
}

}  // namespace
}  // namespace kestrel

NTSTATUS CEnvy24Hardware::DetectBoard(PCM_RESOURCE_LIST translatedResources)
{
    m_ModelCode = 0;

    ULONG idBytes = 0;
    PWCHAR hardwareId = m_Adapter->GetHardwareId(&idBytes);
    if (hardwareId != nullptr) {
        // Every match overwrites the values, so the last matching row wins.
        for (ULONG i = 0; i < kestrel::kDetectableModelCount; ++i) {
            const kestrel::MODEL_INFO& model = kestrel::g_ModelTable[i];
            if (!kestrel::HardwareIdMatches(hardwareId, idBytes / sizeof(WCHAR), model.HardwareId))
                continue;
            m_ModelCode = model.ModelCode;
            m_IsEnvy24HT = model.IsEnvy24HT;
            m_CaptureChannels = model.CaptureChannels;
            m_PlaybackChannels = model.PlaybackChannels;
            m_LowestRateIndex = model.LowestRateIndex;
            m_HighestRateIndex = model.HighestRateIndex;
            m_PositionOffset = model.PositionOffset;
        }
    }
    if (m_ModelCode == 0)
        return STATUS_UNSUCCESSFUL;

    if (translatedResources == nullptr || translatedResources->Count == 0 ||
        translatedResources->List[0].PartialResourceList.Count < kestrel::kMinimumPartialDescriptors)
        return STATUS_INSUFFICIENT_RESOURCES;

    const CM_PARTIAL_RESOURCE_LIST& partials = translatedResources->List[0].PartialResourceList;
    BOOLEAN haveControlBlock = FALSE;
    BOOLEAN haveMultiTrackBlock = FALSE;
    ULONG interrupts = 0;
    for (ULONG i = 0; i < partials.Count; ++i) {
        const CM_PARTIAL_RESOURCE_DESCRIPTOR& descriptor = partials.PartialDescriptors[i];
        if (descriptor.Type == CmResourceTypePort) {
            const ULONG length = descriptor.u.Port.Length;
            if (length == kestrel::kControlBlockLength) {
                m_CcsBase = descriptor.u.Port.Start.LowPart;
                haveControlBlock = TRUE;
            } else if (length == kestrel::kMultiTrackBlockLength || length == kestrel::kMultiTrackBlockLengthHT) {
                m_MtBase = descriptor.u.Port.Start.LowPart;
                haveMultiTrackBlock = TRUE;
            }
        } else if (descriptor.Type == CmResourceTypeInterrupt) {
            m_InterruptLevel = descriptor.u.Interrupt.Level;
            m_InterruptVector = descriptor.u.Interrupt.Vector;
            m_InterruptAffinity = descriptor.u.Interrupt.Affinity;
            m_InterruptFlags = descriptor.Flags;
            ++interrupts;
        }
    }
    if (!haveControlBlock || !haveMultiTrackBlock || interrupts != 1)
        return STATUS_INSUFFICIENT_RESOURCES;
    return STATUS_SUCCESS;
}
