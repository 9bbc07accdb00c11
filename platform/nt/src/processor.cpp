// Processor objects: one per host thread, created on first use and kept in a registry
// so that DPC flushing can see every processor.
#include "processor.h"

#include <mutex>

#include "processor_registry.h"

namespace nt::detail {
namespace {

struct ThreadProcessor {
    Processor processor;
};

thread_local ThreadProcessor threadProcessor;
// The same as a plain pointer: an object with a constructor is reached through its first-use
// check on every access, this is one read (every call into the kernel asks for its processor).
thread_local Processor* threadProcessorPointer = nullptr;

}  // namespace

ProcessorRegistry& processorRegistry()
{
    static ProcessorRegistry registry;
    return registry;
}

Processor::Processor()
{
    auto& registry = processorRegistry();
    std::lock_guard lock(registry.mutex);
    number = registry.nextNumber++;
    thread.processor = this;
    registry.processors.insert(this);
}

Processor::~Processor()
{
    auto& registry = processorRegistry();
    std::lock_guard lock(registry.mutex);
    registry.processors.erase(this);
}

void forEachProcessor(const std::function<void(Processor&)>& visit)
{
    auto& registry = processorRegistry();
    std::lock_guard lock(registry.mutex);
    for (Processor* processor : registry.processors)
        visit(*processor);
}

Processor& currentProcessor()
{
    Processor* processor = threadProcessorPointer;
    if (processor == nullptr) {
        processor = &threadProcessor.processor;
        threadProcessorPointer = processor;
    }
    return *processor;
}

Processor* processorOfThread(PKTHREAD thread)
{
    if (thread == nullptr)
        return nullptr;
    return thread->processor;
}

bool inStreamingPath(const Processor& processor)
{
    return processor.interruptDepth > 0 || processor.streamingDpcDepth > 0;
}

}  // namespace nt::detail

PKTHREAD KeGetCurrentThread()
{
    return &nt::detail::currentProcessor().thread;
}

// Host threads are many and short-lived; drivers index per-processor data by these
// numbers, so the kernel presents one processor to them.
ULONG KeGetCurrentProcessorNumber()
{
    return 0;
}

ULONG KeQueryActiveProcessorCount(KAFFINITY* activeProcessors)
{
    if (activeProcessors != nullptr)
        *activeProcessors = 1;
    return 1;
}
