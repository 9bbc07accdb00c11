#pragma once
// The PC's I/O port space: ranges of ports mapped to devices, 8/16/32-bit accesses.
//
// Every access costs bus time on the clock (consume), so a driver polling a status port sees
// virtual time pass. Unmapped ports read all ones and ignore writes, as on a PC.
//
// Threading: read/write may be called from any thread. Device handlers run on the calling thread
// with no IoSpace lock held; a device serialises its own state. map/unmap must not race with an
// access to the range being changed (the machine maps at boot and when it assigns resources).

#include <cstdint>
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
    // Returns the device and offset for a whole access, or nullptr.
    PortDevice* resolve(Port port, unsigned width, std::uint16_t& offset) const;
    void record(PortAccess::Kind kind, Port port, unsigned width, std::uint32_t value, Nanos time);

    Clock& clock_;
    mutable std::mutex mutex_;
    std::vector<Mapping> mappings_;
    Nanos cycle_ = kDefaultPortCycle;
    bool logging_ = false;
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

std::uint32_t allOnes(unsigned width);

}  // namespace sim
