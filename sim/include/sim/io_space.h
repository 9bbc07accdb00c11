#pragma once
// The PC's I/O port space: ranges of ports mapped to devices, 8/16/32-bit accesses.
//
// Every access costs bus time on the clock (consume), so a driver polling a status port sees
// virtual time pass. Unmapped ports read all ones and ignore writes, as on a PC.
//
// Threading: read/write may be called from any thread. Device handlers run on the calling thread
// with no IoSpace lock held; a device serialises its own state. map/unmap must not race with an
// access to the range being changed (the machine maps at boot and when it assigns resources).
//
// Cost: an access takes no lock unless logging is on. Ports are looked up in a table of atomic
// pointers (mapping changes are rare and publish into it); the cycle time and the logging switch
// are atomics.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/clock.h"

namespace sim {

using Port = std::uint16_t;

// A device answering a range of ports. `offset` is relative to the mapped base; `width` is 1, 2
// or 4 bytes. Values are right-aligned (a 1-byte read returns 0..0xFF).
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual std::uint32_t portRead(std::uint16_t offset, unsigned width) = 0;
    virtual void portWrite(std::uint16_t offset, std::uint32_t value, unsigned width) = 0;
};

inline constexpr Nanos kDefaultPortCycle = 250;

struct PortAccess {
    enum class Kind { Read, Write };
    Kind kind;
    Port port;
    unsigned width;
    std::uint32_t value;
    Nanos time;  // clock time when the access started
};

class IoSpace {
public:
    explicit IoSpace(Clock& clock);

    // Maps [base, base + length) to `device`. Fails (returns false) on an empty range, a range
    // past 0xFFFF or one overlapping an existing mapping; nothing changes then.
    bool map(Port base, std::uint32_t length, PortDevice& device);
    // Removes the mapping that starts at `base`. Returns false if none does.
    bool unmap(Port base);

    // An access wider than 1 byte must lie in one mapping; one that straddles a boundary or
    // touches unmapped ports reads all ones (in its width) and is dropped on write.
    std::uint32_t read(Port port, unsigned width);
    void write(Port port, std::uint32_t value, unsigned width);

    void setCycleTime(Nanos perAccess);
    Nanos cycleTime() const;

    // Access log for tests: off by default; when on, every access is appended.
    void setLogging(bool on);
    std::vector<PortAccess> log() const;
    void clearLog();

private:
    struct Mapping {
        Port base;
        std::uint32_t length;
        PortDevice* device;
    };
    // The port table in pages of 256 ports; a page exists once a mapping touched it.
    static constexpr unsigned kPageBits = 8;
    static constexpr std::uint32_t kPageSize = 1u << kPageBits;
    static constexpr std::uint32_t kPageCount = 0x10000u >> kPageBits;
    using Page = std::array<std::atomic<const Mapping*>, kPageSize>;

    // Returns the device and offset for a whole access, or nullptr. Lock-free.
    PortDevice* resolve(Port port, unsigned width, std::uint16_t& offset) const;
    const Mapping* mappingAt(Port port) const;
    // Points every port of [base, base + length) at `mapping` (lock held).
    void publishLocked(std::uint32_t base, std::uint32_t length, const Mapping* mapping);
    void record(PortAccess::Kind kind, Port port, unsigned width, std::uint32_t value, Nanos time);

    Clock& clock_;
    std::array<std::atomic<Page*>, kPageCount> pages_{};
    std::atomic<Nanos> cycle_{kDefaultPortCycle};
    std::atomic<bool> logging_{false};

    mutable std::mutex mutex_;  // mappings, pages and the log
    std::vector<std::unique_ptr<Mapping>> mappings_;
    // Unmapped entries stay allocated until the space goes, so an access that raced with the
    // unmap never reads freed memory.
    std::vector<std::unique_ptr<Mapping>> retired_;
    std::vector<std::unique_ptr<Page>> pageStore_;
    std::vector<PortAccess> log_;
};

// Port 0x80, the POST diagnostic port: writes are taken and reads answer 0xFF (in every width's
// low byte; wider reads all ones). Drivers use it as a short fixed delay.
class PostPort : public PortDevice {
public:
    static constexpr Port kBase = 0x80;
    std::uint32_t portRead(std::uint16_t offset, unsigned width) override;
    void portWrite(std::uint16_t offset, std::uint32_t value, unsigned width) override;
    std::uint8_t lastWritten() const { return last_; }

private:
    std::uint8_t last_ = 0;
};

constexpr std::uint32_t allOnes(unsigned width) {
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1u;
}

}  // namespace sim
