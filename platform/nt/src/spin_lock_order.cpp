#include "spin_lock_order.h"

#include <map>
#include <mutex>
#include <set>

#include "processor.h"
#include "verifier_checks.h"

namespace nt::detail {
namespace {

struct OrderGraph {
    std::mutex mutex;
    // lock -> locks that were taken while it was held
    std::map<std::uintptr_t, std::set<std::uintptr_t>> takenAfter;
    std::set<std::pair<std::uintptr_t, std::uintptr_t>> reported;
};

OrderGraph& orderGraph()
{
    static OrderGraph graph;
    return graph;
}

}  // namespace

void recordSpinLockOrder(PKSPIN_LOCK acquired)
{
    Processor& processor = currentProcessor();
    if (processor.heldSpinLocks.empty())
        return;
    auto taken = reinterpret_cast<std::uintptr_t>(acquired);
    auto& graph = orderGraph();
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> inversions;
    {
        std::lock_guard lock(graph.mutex);
        for (PKSPIN_LOCK heldLock : processor.heldSpinLocks) {
            auto held = reinterpret_cast<std::uintptr_t>(heldLock);
            if (held == taken)
                continue;
            graph.takenAfter[held].insert(taken);
            auto reverse = graph.takenAfter.find(taken);
            if (reverse != graph.takenAfter.end() && reverse->second.count(held) != 0) {
                auto key = std::minmax(held, taken);
                if (graph.reported.insert(key).second)
                    inversions.emplace_back(held, taken);
            }
        }
    }
    for (auto [held, takenLock] : inversions)
        Verifier::report(FindingKind::SpinLockOrder,
                         "spin lock " + hexPointer(reinterpret_cast<void*>(takenLock)) + " acquired while holding " +
                             hexPointer(reinterpret_cast<void*>(held)) + ", elsewhere taken in the opposite order");
}

void forgetSpinLocksIn(std::uintptr_t begin, std::size_t size)
{
    auto& graph = orderGraph();
    std::uintptr_t end = begin + size;
    std::lock_guard lock(graph.mutex);
    auto inRange = [&](std::uintptr_t p) { return p >= begin && p < end; };
    for (auto it = graph.takenAfter.begin(); it != graph.takenAfter.end();) {
        if (inRange(it->first)) {
            it = graph.takenAfter.erase(it);
            continue;
        }
        for (auto inner = it->second.begin(); inner != it->second.end();)
            inner = inRange(*inner) ? it->second.erase(inner) : std::next(inner);
        ++it;
    }
    for (auto it = graph.reported.begin(); it != graph.reported.end();)
        it = (inRange(it->first) || inRange(it->second)) ? graph.reported.erase(it) : std::next(it);
}

}  // namespace nt::detail
