#pragma once

#include <functional>
#include <mutex>
#include <set>

namespace nt::detail {

struct Processor;

struct ProcessorRegistry {
    std::mutex mutex;
    std::set<Processor*> processors;
    unsigned nextNumber = 0;
};

ProcessorRegistry& processorRegistry();
// Calls visit for every live processor while the registry is locked.
void forEachProcessor(const std::function<void(Processor&)>& visit);

}  // namespace nt::detail
