#pragma once
// The other adapters of the group as the ASIO start and stop reach them at PASSIVE_LEVEL: taken
// from the group table under its lock, each held by its remove lock so that none goes away while
// it is started or stopped, and released when the walk ends.

#include "core/adapter.h"
#include "core/adapter_group.h"

namespace kestrel {

class AsioGroupPeers {
public:
    explicit AsioGroupPeers(CAdapter* self)
    {
        AdapterGroupLock group;
        for (ULONG i = 0; i < kAdapterGroupSize; ++i) {
            CAdapter* other = group.Entry(i);
            if (other != nullptr && other != self && other->AcquireRemoveLock())
                m_Peers[m_Count++] = other;
        }
    }
    ~AsioGroupPeers()
    {
        for (ULONG i = 0; i < m_Count; ++i)
            m_Peers[i]->ReleaseRemoveLock();
    }
    AsioGroupPeers(const AsioGroupPeers&) = delete;
    AsioGroupPeers& operator=(const AsioGroupPeers&) = delete;

    ULONG Count() const { return m_Count; }
    CAdapter* Peer(ULONG index) const { return m_Peers[index]; }

private:
    CAdapter* m_Peers[kAdapterGroupSize] = {};
    ULONG m_Count = 0;
};

// Runs `action` on every adapter of the group, this one included (also when it found no entry
// in the table), under the group lock. For the period copies: any IRQL up to DISPATCH_LEVEL.
template <class Action>
void ForEachGroupAdapter(CAdapter* self, Action action)
{
    AdapterGroupLock group;
    BOOLEAN selfSeen = FALSE;
    for (ULONG i = 0; i < kAdapterGroupSize; ++i) {
        CAdapter* adapter = group.Entry(i);
        if (adapter == nullptr)
            continue;
        selfSeen = selfSeen || adapter == self;
        action(adapter);
    }
    if (!selfSeen)
        action(self);
}

}  // namespace kestrel
