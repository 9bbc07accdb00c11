#pragma once
// Interrupt connection and delivery. The HAL's vector map names, for each translated
// vector, the machine's IRQ line and the device IRQL. A rising line runs the connected
// service routines on the thread that raised it, at their synchronize IRQL, unless that
// processor's IRQL masks the line; then the line stays pending on that processor until
// its IRQL drops. Shared lines call each routine until one claims the interrupt; a level
// line still asserted after a claim is delivered again.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "ntddk.h"
#include "sim/interrupts.h"

struct _KINTERRUPT {
    PKSERVICE_ROUTINE routine;
    PVOID context;
    PKSPIN_LOCK lock;
    KSPIN_LOCK ownLock;
    ULONG vector;
    unsigned irq;
    KIRQL irql;
    KIRQL synchronizeIrql;
    KINTERRUPT_MODE mode;
    bool shared;
    std::atomic<int> running;
    std::atomic<bool> connected;
};

namespace nt::detail {

class InterruptDispatch {
public:
    explicit InterruptDispatch(sim::InterruptController& controller);
    ~InterruptDispatch();

    void mapVector(ULONG vector, unsigned irq, KIRQL irql);

    NTSTATUS connect(PKINTERRUPT* interruptObject, PKSERVICE_ROUTINE serviceRoutine, PVOID serviceContext,
                     PKSPIN_LOCK spinLock, ULONG vector, KIRQL irql, KIRQL synchronizeIrql,
                     KINTERRUPT_MODE interruptMode, BOOLEAN shareVector, KAFFINITY processorEnableMask);
    bool disconnect(PKINTERRUPT interrupt);
    bool isConnected(PKINTERRUPT interrupt) const;

    // Runs the line's routines on the calling processor (or leaves the line pending there).
    void deliver(unsigned irq);
    // The IRQL of a line, or 0 when nothing is connected to it.
    KIRQL lineIrql(unsigned irq) const;
    bool lineIsLatched(unsigned irq) const;
    bool lineLevel(unsigned irq) const;

    std::size_t connectedCount() const;
    std::uint64_t unclaimedCount() const { return unclaimed_.load(); }
    // Disconnects everything (kernel teardown).
    void disconnectAll();

private:
    struct Line {
        std::vector<PKINTERRUPT> connected;
        sim::InterruptLine::ListenerId listener = 0;
        bool listening = false;
    };
    struct VectorTarget {
        unsigned irq;
        KIRQL irql;
    };

    sim::InterruptController& controller_;
    mutable std::mutex mutex_;
    std::map<ULONG, VectorTarget> vectors_;
    std::map<unsigned, Line> lines_;
    std::atomic<std::uint64_t> unclaimed_{0};
};

}  // namespace nt::detail
