#include "interrupt_dispatch.h"

#include <algorithm>
#include <thread>

#include "kernel_state.h"
#include "processor.h"
#include "spin_lock.h"
#include "verifier_checks.h"

namespace nt::detail {
namespace {

// A routine that claims a level interrupt this many times in a row without the line
// dropping never quiets its device.
constexpr unsigned kStormLimit = 10'000;

}  // namespace

InterruptDispatch::InterruptDispatch(sim::InterruptController& controller) : controller_(controller) {}

InterruptDispatch::~InterruptDispatch()
{
    disconnectAll();
}

void InterruptDispatch::mapVector(ULONG vector, unsigned irq, KIRQL irql)
{
    if (irq >= sim::InterruptController::kLineCount || irq >= 32) {
        Verifier::report(FindingKind::ApiMisuse, "interrupt vector mapped to IRQ " + std::to_string(irq) +
                                                     ", which the machine does not have");
        return;
    }
    std::lock_guard lock(mutex_);
    vectors_[vector] = VectorTarget{irq, irql};
}

NTSTATUS InterruptDispatch::connect(PKINTERRUPT* interruptObject, PKSERVICE_ROUTINE serviceRoutine,
                                    PVOID serviceContext, PKSPIN_LOCK spinLock, ULONG vector, KIRQL irql,
                                    KIRQL synchronizeIrql, KINTERRUPT_MODE interruptMode, BOOLEAN shareVector,
                                    KAFFINITY processorEnableMask)
{
    if (interruptObject == nullptr || serviceRoutine == nullptr || synchronizeIrql < irql || irql <= DISPATCH_LEVEL ||
        processorEnableMask == 0)
        return STATUS_INVALID_PARAMETER;
    bool deliverNow = false;
    PKINTERRUPT interrupt;
    {
        std::lock_guard lock(mutex_);
        auto target = vectors_.find(vector);
        if (target == vectors_.end())
            return STATUS_INVALID_PARAMETER;
        Line& line = lines_[target->second.irq];
        for (PKINTERRUPT other : line.connected)
            if (!other->shared || !shareVector)
                return STATUS_INVALID_PARAMETER;
        interrupt = new (std::nothrow) _KINTERRUPT{};
        if (interrupt == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        interrupt->routine = serviceRoutine;
        interrupt->context = serviceContext;
        interrupt->ownLock = 0;
        interrupt->lock = spinLock != nullptr ? spinLock : &interrupt->ownLock;
        interrupt->vector = vector;
        interrupt->irq = target->second.irq;
        interrupt->irql = irql;
        interrupt->synchronizeIrql = synchronizeIrql;
        interrupt->mode = interruptMode;
        interrupt->shared = shareVector != FALSE;
        interrupt->running = 0;
        interrupt->connected = true;
        line.connected.push_back(interrupt);
        if (!line.listening) {
            unsigned irq = interrupt->irq;
            line.listener = controller_.line(irq).onChange([this, irq](bool level) {
                if (level)
                    deliver(irq);
            });
            line.listening = true;
        }
        deliverNow = controller_.line(interrupt->irq).level();
    }
    *interruptObject = interrupt;
    if (deliverNow)
        deliver(interrupt->irq);
    return STATUS_SUCCESS;
}

bool InterruptDispatch::disconnect(PKINTERRUPT interrupt)
{
    {
        std::lock_guard lock(mutex_);
        bool found = false;
        for (auto& [irq, line] : lines_) {
            auto it = std::find(line.connected.begin(), line.connected.end(), interrupt);
            if (it != line.connected.end()) {
                line.connected.erase(it);
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        interrupt->connected = false;
    }
    // A routine may still run on another processor; the object lives until it returns.
    while (interrupt->running.load() != 0)
        std::this_thread::yield();
    delete interrupt;
    return true;
}

bool InterruptDispatch::isConnected(PKINTERRUPT interrupt) const
{
    std::lock_guard lock(mutex_);
    for (const auto& [irq, line] : lines_)
        if (std::find(line.connected.begin(), line.connected.end(), interrupt) != line.connected.end())
            return true;
    return false;
}

KIRQL InterruptDispatch::lineIrql(unsigned irq) const
{
    std::lock_guard lock(mutex_);
    auto it = lines_.find(irq);
    if (it == lines_.end() || it->second.connected.empty())
        return 0;
    KIRQL highest = 0;
    for (PKINTERRUPT interrupt : it->second.connected)
        highest = std::max(highest, interrupt->irql);
    return highest;
}

bool InterruptDispatch::lineIsLatched(unsigned irq) const
{
    std::lock_guard lock(mutex_);
    auto it = lines_.find(irq);
    return it != lines_.end() && !it->second.connected.empty() && it->second.connected.front()->mode == Latched;
}

bool InterruptDispatch::lineLevel(unsigned irq) const
{
    return controller_.line(irq).level();
}

namespace {

std::uint32_t lineBit(unsigned irq)
{
    return std::uint32_t{1} << irq;
}

// Takes the interrupt's lock, or hands the interrupt to the processor holding it (which
// delivers it when it releases the lock and lowers its IRQL). False when handed over.
bool lockOrHandOver(PKINTERRUPT interrupt, unsigned irq)
{
    for (;;) {
        if (tryAcquireSpinLockRaw(interrupt->lock))
            return true;
        ULONG_PTR holderWord = __atomic_load_n(interrupt->lock, __ATOMIC_ACQUIRE);
        auto holder = reinterpret_cast<Processor*>(holderWord);
        if (holder == nullptr)
            continue;
        if (holder == &currentProcessor()) {
            Verifier::report(FindingKind::SpinLockMisuse, "interrupt lock already held by the interrupted processor");
            return false;
        }
        holder->pendingInterrupts.fetch_or(lineBit(irq));
        if (__atomic_load_n(interrupt->lock, __ATOMIC_ACQUIRE) == holderWord)
            return false;
    }
}

}  // namespace

void InterruptDispatch::deliver(unsigned irq)
{
    Processor& processor = currentProcessor();
    KIRQL irql = lineIrql(irq);
    if (irql == 0)
        return;
    if (processor.irql >= irql) {
        processor.pendingInterrupts.fetch_or(lineBit(irq));
        return;
    }
    // Cleared before the routines run: a request that arrives meanwhile stays pending.
    processor.pendingInterrupts.fetch_and(~lineBit(irq));
    bool latched = lineIsLatched(irq);
    KIRQL before = processor.irql;
    unsigned claimedInARow = 0;
    bool handedOver = false;
    while (!handedOver) {
        std::vector<PKINTERRUPT> routines;
        {
            std::lock_guard lock(mutex_);
            auto it = lines_.find(irq);
            if (it == lines_.end())
                break;
            routines = it->second.connected;
            for (PKINTERRUPT interrupt : routines)
                ++interrupt->running;
        }
        bool claimed = false;
        for (PKINTERRUPT interrupt : routines) {
            if (!claimed && !handedOver && interrupt->connected.load()) {
                processor.irql = interrupt->synchronizeIrql;
                if (lockOrHandOver(interrupt, irq)) {
                    ++processor.interruptDepth;
                    claimed = interrupt->routine(interrupt, interrupt->context) != FALSE;
                    --processor.interruptDepth;
                    if (processor.irql != interrupt->synchronizeIrql)
                        Verifier::report(FindingKind::IrqlViolation, "interrupt service routine changed the IRQL");
                    releaseSpinLockRaw(interrupt->lock, "interrupt dispatch");
                } else {
                    handedOver = true;
                }
                processor.irql = irql;
            }
            --interrupt->running;
        }
        if (handedOver)
            break;
        if (!claimed) {
            ++unclaimed_;
            break;
        }
        if (latched || !controller_.line(irq).level())
            break;
        if (++claimedInARow >= kStormLimit) {
            Verifier::report(FindingKind::InterruptStorm, "IRQ " + std::to_string(irq) + " claimed " +
                                                              std::to_string(kStormLimit) +
                                                              " times in a row while its line stays asserted");
            break;
        }
    }
    lowerIrqlInternal(processor, before);
}

std::size_t InterruptDispatch::connectedCount() const
{
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [irq, line] : lines_)
        count += line.connected.size();
    return count;
}

void InterruptDispatch::disconnectAll()
{
    std::vector<PKINTERRUPT> all;
    {
        std::lock_guard lock(mutex_);
        for (auto& [irq, line] : lines_) {
            all.insert(all.end(), line.connected.begin(), line.connected.end());
            if (line.listening)
                controller_.line(irq).removeListener(line.listener);
            line.listening = false;
        }
    }
    for (PKINTERRUPT interrupt : all)
        disconnect(interrupt);
}

void deliverPendingInterrupts(Processor& processor)
{
    KernelState* state = currentState();
    if (state == nullptr) {
        processor.pendingInterrupts.store(0);
        return;
    }
    // Highest line IRQL first, as the interrupt controller would.
    for (;;) {
        std::uint32_t pending = processor.pendingInterrupts.load();
        unsigned chosen = 0;
        KIRQL chosenIrql = 0;
        for (unsigned irq = 0; irq < 32; ++irq) {
            if (!(pending & lineBit(irq)))
                continue;
            KIRQL irql = state->interrupts.lineIrql(irq);
            if (irql == 0)
                processor.pendingInterrupts.fetch_and(~lineBit(irq));
            else if (irql > chosenIrql) {
                chosen = irq;
                chosenIrql = irql;
            }
        }
        if (chosenIrql == 0 || chosenIrql <= processor.irql)
            return;
        processor.pendingInterrupts.fetch_and(~lineBit(chosen));
        if (state->interrupts.lineIsLatched(chosen) || state->interrupts.lineLevel(chosen))
            state->interrupts.deliver(chosen);
    }
}

}  // namespace nt::detail
