#pragma once
// The lock that keeps two mixing clients of one board from interleaving their read-modify-write
// of a ring slot. A render pin's Process can run on one processor while the deferred procedure
// mixes an ASIO or GSIF client on another; both add into the same period of the same rings.
//
// Why a lock and not a compare-exchange per slot: the compare-exchange costs one locked
// instruction per sample (640 for ten channels at 64 frames) and keeps the loop from being
// vectorized. Measured on the benchmarks, ten channels at 64 frames took 7.1 us per-channel and
// 5.7 us from a 16-bit pin with compare-exchange, and 1.3 us and 0.9 us with this lock and a
// plain, vectorized loop. The lock costs one locked instruction per transfer; two mixing clients
// of one board take turns for the length of one period's copy, which is shorter than the
// compare-exchange loops alone took.
//
// Only mixing transfers take the lock. An exclusive write replaces the period instead of adding
// to it; it is ordered against nothing, so a mix that runs at the same moment may keep either
// side's sample of a slot.

#include <ntddk.h>

namespace kestrel::transfer {

// Holds the mix lock of one board for the guard's lifetime. Caller: a transfer operation at
// DISPATCH_LEVEL. The lock is never held while another lock is taken, so it cannot join a
// lock-order cycle.
class MixLockGuard {
public:
    explicit MixLockGuard(PKSPIN_LOCK lock) : m_Lock(lock) { KeAcquireSpinLockAtDpcLevel(m_Lock); }
    ~MixLockGuard() { KeReleaseSpinLockFromDpcLevel(m_Lock); }
    MixLockGuard(const MixLockGuard&) = delete;
    MixLockGuard& operator=(const MixLockGuard&) = delete;

private:
    PKSPIN_LOCK m_Lock;
};

}  // namespace kestrel::transfer
