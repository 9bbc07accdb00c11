#pragma once
// The adapter group: the driver-wide table of up to four boards that the ASIO and GSIF clients
// and the period notification treat as one device. An adapter takes the first free entry; a
// fifth adapter gets none and runs on its own (see CAdapter::Start).
//
// Threading: Enter and Leave run at PASSIVE_LEVEL from the Plug and Play callbacks. Readers may
// run at DISPATCH_LEVEL (the deferred procedure of another board). A reader that calls into the
// other adapters holds an AdapterGroupLock for the whole walk; Leave takes the same lock, so once
// Leave has returned no reader still uses the adapter it removed. Lock order: the group lock is
// taken before any lock of an adapter, never while one is held.

#include <ntddk.h>

class CAdapter;

namespace kestrel {

constexpr ULONG kAdapterGroupSize = 4;

// Empties the table. DriverEntry calls it, since each load of the driver starts fresh.
void ResetAdapterGroup();
// Enters the adapter in the first free entry. Returns FALSE when all four entries are taken.
BOOLEAN EnterAdapterGroup(CAdapter* adapter);
// Removes the adapter if it is in the table; otherwise nothing happens.
void LeaveAdapterGroup(CAdapter* adapter);

// Holds the group lock (raising to DISPATCH_LEVEL) for a walk over the table.
class AdapterGroupLock {
public:
    AdapterGroupLock();
    ~AdapterGroupLock();
    AdapterGroupLock(const AdapterGroupLock&) = delete;
    AdapterGroupLock& operator=(const AdapterGroupLock&) = delete;

    // Number of entries in use.
    ULONG Count() const;
    // Entry i (0 to kAdapterGroupSize - 1); nullptr for a free entry. Entries keep their place,
    // so a free entry may sit between used ones.
    CAdapter* Entry(ULONG index) const;

private:
    KIRQL m_OldIrql;
};

}  // namespace kestrel
