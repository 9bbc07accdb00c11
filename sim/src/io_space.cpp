// Port I/O space with per-access bus time.
#include "sim/io_space.h"

#include <algorithm>

namespace sim {

std::uint32_t allOnes(unsigned width) {
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1u;
}

namespace {
bool validWidth(unsigned width) { return width == 1 || width == 2 || width == 4; }
}  // namespace

IoSpace::IoSpace(Clock& clock) : clock_(clock) {}

bool IoSpace::map(Port base, std::uint32_t length, PortDevice& device) {
    if (length == 0 || std::uint32_t{base} + length > 0x10000u) return false;
    std::lock_guard lock(mutex_);
    const std::uint32_t end = std::uint32_t{base} + length;
    for (const Mapping& m : mappings_) {
        const std::uint32_t mEnd = std::uint32_t{m.base} + m.length;
        if (base < mEnd && m.base < end) return false;
    }
    mappings_.push_back(Mapping{base, length, &device});
    return true;
}

bool IoSpace::unmap(Port base) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(mappings_.begin(), mappings_.end(),
                                    [&](const Mapping& m) { return m.base == base; });
    if (found == mappings_.end()) return false;
    mappings_.erase(found);
    return true;
}

PortDevice* IoSpace::resolve(Port port, unsigned width, std::uint16_t& offset) const {
    std::lock_guard lock(mutex_);
    for (const Mapping& m : mappings_) {
        if (port >= m.base && std::uint32_t{port} + width <= std::uint32_t{m.base} + m.length) {
            offset = static_cast<std::uint16_t>(port - m.base);
            return m.device;
        }
    }
    return nullptr;
}

std::uint32_t IoSpace::read(Port port, unsigned width) {
    const Nanos start = clock_.now();
    std::uint32_t value = validWidth(width) ? allOnes(width) : 0xFFFFFFFFu;
    std::uint16_t offset = 0;
    if (validWidth(width)) {
        if (PortDevice* device = resolve(port, width, offset)) {
            value = device->portRead(offset, width) & allOnes(width);
        }
    }
    record(PortAccess::Kind::Read, port, width, value, start);
    clock_.consume(cycleTime());
    return value;
}

void IoSpace::write(Port port, std::uint32_t value, unsigned width) {
    const Nanos start = clock_.now();
    std::uint16_t offset = 0;
    if (validWidth(width)) {
        value &= allOnes(width);
        if (PortDevice* device = resolve(port, width, offset)) device->portWrite(offset, value, width);
    }
    record(PortAccess::Kind::Write, port, width, value, start);
    clock_.consume(cycleTime());
}

void IoSpace::setCycleTime(Nanos perAccess) {
    std::lock_guard lock(mutex_);
    cycle_ = perAccess;
}

Nanos IoSpace::cycleTime() const {
    std::lock_guard lock(mutex_);
    return cycle_;
}

void IoSpace::setLogging(bool on) {
    std::lock_guard lock(mutex_);
    logging_ = on;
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
    if (logging_) log_.push_back(PortAccess{kind, port, width, value, time});
}

std::uint32_t PostPort::portRead(std::uint16_t, unsigned width) { return allOnes(width); }

void PostPort::portWrite(std::uint16_t, std::uint32_t value, unsigned) {
    last_ = static_cast<std::uint8_t>(value);
}

}  // namespace sim
