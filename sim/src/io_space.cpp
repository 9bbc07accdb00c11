// Port I/O space with per-access bus time.
#include "sim/io_space.h"

#include <algorithm>

namespace sim {

namespace {
bool validWidth(unsigned width) { return width == 1 || width == 2 || width == 4; }
}  // namespace

IoSpace::IoSpace(Clock& clock) : clock_(clock) {}

bool IoSpace::map(Port base, std::uint32_t length, PortDevice& device) {
    // The sum is done in 32 bits so that it cannot wrap: base 0xFFF0 with length 0x10 ends exactly
    // at 0x10000 and is accepted, while length 0x11 is refused.
    if (length == 0 || std::uint32_t{base} + length > 0x10000u) return false;
    std::lock_guard lock(mutex_);
    const std::uint32_t end = std::uint32_t{base} + length;
    for (const auto& m : mappings_) {
        const std::uint32_t mEnd = std::uint32_t{m->base} + m->length;
        // The ranges are half-open, so a mapping may begin at the very port where another ends.
        if (base < mEnd && m->base < end) return false;
    }
    // The pages hold raw pointers to the Mapping, so it lives on the heap, where growth of the
    // vector does not move it.
    mappings_.push_back(std::make_unique<Mapping>(Mapping{base, length, &device}));
    publishLocked(base, length, mappings_.back().get());
    return true;
}

bool IoSpace::unmap(Port base) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(mappings_.begin(), mappings_.end(),
                                    [&](const auto& m) { return m->base == base; });
    if (found == mappings_.end()) return false;
    publishLocked((*found)->base, (*found)->length, nullptr);
    // Lookups take no lock, so a reader may still hold this pointer after the ports are cleared.
    // The Mapping is therefore parked in retired_ instead of being freed.
    retired_.push_back(std::move(*found));
    mappings_.erase(found);
    return true;
}

// Must be called with mutex_ held. Pages are created on the first mapping that touches them and
// are kept after an unmap. The release stores pair with the acquire loads in mappingAt(), so a
// reader that finds a pointer also sees the finished object behind it.
void IoSpace::publishLocked(std::uint32_t base, std::uint32_t length, const Mapping* mapping) {
    for (std::uint32_t port = base; port < base + length; ++port) {
        std::atomic<Page*>& slot = pages_[port >> kPageBits];
        Page* page = slot.load(std::memory_order_relaxed);
        if (page == nullptr) {
            if (mapping == nullptr) continue;  // nothing was ever mapped here
            pageStore_.push_back(std::make_unique<Page>());
            page = pageStore_.back().get();
            slot.store(page, std::memory_order_release);
        }
        (*page)[port & (kPageSize - 1)].store(mapping, std::memory_order_release);
    }
}

const IoSpace::Mapping* IoSpace::mappingAt(Port port) const {
    const Page* page = pages_[port >> kPageBits].load(std::memory_order_acquire);
    if (page == nullptr) return nullptr;
    return (*page)[port & (kPageSize - 1)].load(std::memory_order_acquire);
}

// Only the first port is looked up, and the whole access must fit that mapping. With base 0x100
// and length 4, a 4-byte access at 0x102 ends at 0x106, past 0x104, and finds no device, even if
// another mapping begins at 0x104.
PortDevice* IoSpace::resolve(Port port, unsigned width, std::uint16_t& offset) const {
    const Mapping* mapping = mappingAt(port);
    if (mapping == nullptr) return nullptr;
    const std::uint32_t end = std::uint32_t{mapping->base} + mapping->length;
    if (std::uint32_t{port} + width > end) return nullptr;  // runs past the mapping's end
    offset = static_cast<std::uint16_t>(port - mapping->base);
    return mapping->device;
}

std::uint32_t IoSpace::read(Port port, unsigned width) {
    const bool logging = logging_.load(std::memory_order_relaxed);
    const Nanos start = logging ? clock_.now() : 0;
    // All ones is the answer when no device responds, as on an undriven bus. An invalid width
    // reaches no device at all, yet is still logged and still costs a bus cycle.
    std::uint32_t value = validWidth(width) ? allOnes(width) : 0xFFFFFFFFu;
    std::uint16_t offset = 0;
    if (validWidth(width)) {
        if (PortDevice* device = resolve(port, width, offset)) {
            value = device->portRead(offset, width) & allOnes(width);
        }
    }
    // The log entry carries the time from before the device was called, and the bus time is
    // charged last, so it does not include the access's own cycle.
    if (logging) record(PortAccess::Kind::Read, port, width, value, start);
    clock_.consume(cycleTime());
    return value;
}

void IoSpace::write(Port port, std::uint32_t value, unsigned width) {
    const bool logging = logging_.load(std::memory_order_relaxed);
    const Nanos start = logging ? clock_.now() : 0;
    std::uint16_t offset = 0;
    if (validWidth(width)) {
        value &= allOnes(width);
        if (PortDevice* device = resolve(port, width, offset)) device->portWrite(offset, value, width);
    }
    if (logging) record(PortAccess::Kind::Write, port, width, value, start);
    clock_.consume(cycleTime());
}

void IoSpace::setCycleTime(Nanos perAccess) { cycle_.store(perAccess, std::memory_order_relaxed); }

Nanos IoSpace::cycleTime() const { return cycle_.load(std::memory_order_relaxed); }

void IoSpace::setLogging(bool on) {
    // record() checks the flag again under this mutex, so once setLogging(false) has returned no
    // further entry can be added.
    std::lock_guard lock(mutex_);
    logging_.store(on, std::memory_order_relaxed);
}

std::vector<PortAccess> IoSpace::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void IoSpace::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

void IoSpace::record(PortAccess::Kind kind, Port port, unsigned width, std::uint32_t value,
                     Nanos time) {
    std::lock_guard lock(mutex_);
    // Logging may have been switched off since the access began.
    if (logging_.load(std::memory_order_relaxed)) {
        log_.push_back(PortAccess{kind, port, width, value, time});
    }
}

std::uint32_t PostPort::portRead(std::uint16_t, unsigned width) { return allOnes(width); }

void PostPort::portWrite(std::uint16_t, std::uint32_t value, unsigned) {
    // Only the low byte is kept whatever the width, so writing 0x1234 leaves 0x34.
    last_ = static_cast<std::uint8_t>(value);
}

}  // namespace sim
