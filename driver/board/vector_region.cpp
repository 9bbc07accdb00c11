// The driver's table of open vector regions: one entry per open region, claimed with an
// interlocked exchange and found by the opening thread and IRQL. Only the opening thread reads
// or writes the rest of its entry, so nothing else needs a lock.
#include "board/vector_region.h"

#include "board/transfer_wide.h"

namespace kestrel::transfer::wide {
namespace {

// More regions than this open at once (one per processor running a deferred procedure) find no
// entry; their transfers then save for themselves, as outside a region.
constexpr ULONG kRegionEntries = 64;

struct REGION_ENTRY {
    PVOID volatile Owner;  // the thread, or nullptr for a free entry
    VectorRegion* Region;
    KIRQL Irql;
};

REGION_ENTRY g_RegionEntries[kRegionEntries];

// Where a thread's search starts: thread objects are at least 64 bytes apart.
ULONG FirstEntryOf(PKTHREAD thread)
{
    return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(thread) >> 6) % kRegionEntries;
}

}  // namespace

VectorRegion* CurrentVectorRegion()
{
    const PKTHREAD self = KeGetCurrentThread();
    const KIRQL irql = KeGetCurrentIrql();
    const ULONG first = FirstEntryOf(self);
    for (ULONG i = 0; i < kRegionEntries; ++i) {
        const REGION_ENTRY& entry = g_RegionEntries[(first + i) % kRegionEntries];
        if (ReadPointerNoFence(&entry.Owner) == self && entry.Irql == irql)
            return entry.Region;
    }
    return nullptr;
}

VectorRegion::VectorRegion() : m_Entry(kNoEntry), m_Irql(KeGetCurrentIrql()), m_Saved(FALSE), m_Refused(FALSE)
{
    if (CurrentVectorRegion() != nullptr)
        return;
    const PKTHREAD self = KeGetCurrentThread();
    const ULONG first = FirstEntryOf(self);
    for (ULONG i = 0; i < kRegionEntries; ++i) {
        const ULONG index = (first + i) % kRegionEntries;
        REGION_ENTRY& entry = g_RegionEntries[index];
        if (InterlockedCompareExchangePointer(&entry.Owner, self, nullptr) == nullptr) {
            entry.Region = this;
            entry.Irql = m_Irql;
            m_Entry = index;
            return;
        }
    }
}

VectorRegion::~VectorRegion()
{
    if (m_Saved)
        KeRestoreExtendedProcessorState(&m_Save);
    if (m_Entry != kNoEntry) {
        REGION_ENTRY& entry = g_RegionEntries[m_Entry];
        entry.Region = nullptr;
        InterlockedExchangePointer(&entry.Owner, nullptr);
    }
}

BOOLEAN VectorRegion::SaveAvx()
{
    if (m_Saved || m_Refused)
        return m_Saved;
    m_Saved = HasAvx2() && NT_SUCCESS(KeSaveExtendedProcessorState(XSTATE_MASK_AVX, &m_Save));
    m_Refused = !m_Saved;
    return m_Saved;
}

}  // namespace kestrel::transfer::wide
