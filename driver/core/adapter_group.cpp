#include "core/adapter_group.h"

namespace kestrel {
namespace {

struct AdapterGroupTable {
    KSPIN_LOCK Lock;
    ULONG Count;
    CAdapter* Entries[kAdapterGroupSize];
};

// Driver-wide state: reset by DriverEntry at every load.
AdapterGroupTable g_AdapterGroup;

}  // namespace

void ResetAdapterGroup()
{
    KeInitializeSpinLock(&g_AdapterGroup.Lock);
    g_AdapterGroup.Count = 0;
    for (CAdapter*& entry : g_AdapterGroup.Entries)
        entry = nullptr;
}

BOOLEAN EnterAdapterGroup(CAdapter* adapter)
{
    AdapterGroupLock lock;
    for (CAdapter* entry : g_AdapterGroup.Entries) {
        if (entry == adapter)
            return TRUE;
    }
    for (CAdapter*& entry : g_AdapterGroup.Entries) {
        if (entry == nullptr) {
            entry = adapter;
            ++g_AdapterGroup.Count;
            return TRUE;
        }
    }
    return FALSE;
}

void LeaveAdapterGroup(CAdapter* adapter)
{
    AdapterGroupLock lock;
    for (CAdapter*& entry : g_AdapterGroup.Entries) {
        if (entry == adapter) {
            entry = nullptr;
            --g_AdapterGroup.Count;
            return;
        }
    }
}

AdapterGroupLock::AdapterGroupLock()
{
    KeAcquireSpinLock(&g_AdapterGroup.Lock, &m_OldIrql);
}

AdapterGroupLock::~AdapterGroupLock()
{
    KeReleaseSpinLock(&g_AdapterGroup.Lock, m_OldIrql);
}

ULONG AdapterGroupLock::Count() const
{
    return g_AdapterGroup.Count;
}

CAdapter* AdapterGroupLock::Entry(ULONG index) const
{
    return index < kAdapterGroupSize ? g_AdapterGroup.Entries[index] : nullptr;
}

}  // namespace kestrel
