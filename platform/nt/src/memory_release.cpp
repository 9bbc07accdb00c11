#include "memory_release.h"

#include "dpc.h"
#include "kernel_state.h"
#include "remove_lock_registry.h"
#include "spin_lock_order.h"
#include "verifier_checks.h"

namespace nt::detail {

void checkMemoryRelease(KernelState& state, const void* begin, std::size_t size, const char* what)
{
    auto address = reinterpret_cast<std::uintptr_t>(begin);
    checkDpcsIn(address, size);
    for (const void* timer : state.timers.cancelTimersIn(address, size))
        Verifier::report(FindingKind::ActiveObjectFreed,
                         std::string(what) + " freed while timer " + hexPointer(timer) + " is set");
    for (const void* item : state.work.queuedIn(address, size)) {
        state.work.remove(item);
        Verifier::report(FindingKind::ActiveObjectFreed,
                         std::string(what) + " freed while work item " + hexPointer(item) + " is queued");
    }
    forgetRemoveLocksIn(address, size, what);
    forgetSpinLocksIn(address, size);
}

}  // namespace nt::detail
