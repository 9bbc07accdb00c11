#pragma once
// PCI configuration space, functions and the host bridge's configuration mechanism 1.
//
// ConfigSpace is 256 bytes with a write mask per bit (1 = writable), a write-1-to-clear mask and
// a log of every write (the raw value offered, before masking) for tests.
//
// Threading: ConfigSpace and PciBus are thread-safe. A PciFunction's configWrite hook runs on
// the writing thread with no bus lock held.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "sim/io_space.h"

namespace sim {

namespace pci {
inline constexpr std::uint8_t kVendorId = 0x00;
inline constexpr std::uint8_t kDeviceId = 0x02;
inline constexpr std::uint8_t kCommand = 0x04;
inline constexpr std::uint8_t kStatus = 0x06;
inline constexpr std::uint8_t kRevisionAndClass = 0x08;
inline constexpr std::uint8_t kCacheLineSize = 0x0C;  // and the latency timer at 0x0D
inline constexpr std::uint8_t kHeaderType = 0x0E;
inline constexpr std::uint8_t kBar0 = 0x10;
inline constexpr unsigned kBarCount = 6;
inline constexpr std::uint8_t kSubsystem = 0x2C;  // subsystem vendor (low word) and id (high)
inline constexpr std::uint8_t kCapabilitiesPointer = 0x34;
inline constexpr std::uint8_t kInterruptLine = 0x3C;
inline constexpr std::uint8_t kInterruptPin = 0x3D;

inline constexpr std::uint16_t kCommandIoSpace = 0x0001;
inline constexpr std::uint16_t kCommandBusMaster = 0x0004;
inline constexpr std::uint16_t kStatusCapabilityList = 0x0010;
inline constexpr std::uint16_t kStatusErrorBits = 0xF900;  // written 1 to clear
inline constexpr std::uint32_t kBarIoSpace = 0x1;
inline constexpr std::uint8_t kInterruptPinA = 1;

// Configuration mechanism 1.
inline constexpr Port kConfigAddressPort = 0xCF8;
inline constexpr Port kConfigDataPort = 0xCFC;
inline constexpr std::uint32_t kConfigEnable = 0x80000000u;
}  // namespace pci

class ConfigSpace {
public:
    static constexpr unsigned kSize = 256;

    struct Write {
        std::uint8_t offset;
        unsigned width;
        std::uint32_t value;  // as offered by the writer
    };

    ConfigSpace();

    // Device-side set-up: bytes and masks as the device defines them. Not logged.
    void setRaw(std::uint8_t offset, std::uint32_t value, unsigned width);
    void setWritableBits(std::uint8_t offset, std::uint32_t mask, unsigned width);
    void setWriteOneToClearBits(std::uint8_t offset, std::uint32_t mask, unsigned width);
    // An I/O BAR of `size` ports (a power of two, at least 4): the base bits are writable,
    // bit 0 reads 1, and writing all ones reads back the size mask.
    void defineIoBar(unsigned index, std::uint32_t size);

    // Guest access. An access that runs past byte 255 reads all ones and writes nothing; widths
    // other than 1, 2 or 4 behave the same.
    std::uint32_t read(unsigned offset, unsigned width) const;
    void write(unsigned offset, std::uint32_t value, unsigned width);

    std::vector<Write> writeLog() const;
    void clearWriteLog();

private:
    static bool inRange(unsigned offset, unsigned width);

    mutable std::mutex mutex_;
    std::array<std::uint8_t, kSize> bytes_{};
    std::array<std::uint8_t, kSize> writable_{};
    std::array<std::uint8_t, kSize> writeOneToClear_{};
    std::vector<Write> log_;
};

// One function on the bus. The bus routes every configuration access through configRead and
// configWrite, so a device can react to what is written (power state, BARs) by overriding them;
// the defaults go straight to config().
class PciFunction {
public:
    virtual ~PciFunction() = default;
    virtual ConfigSpace& config() = 0;
    virtual std::uint32_t configRead(unsigned offset, unsigned width);
    virtual void configWrite(unsigned offset, std::uint32_t value, unsigned width);
};

struct PciLocation {
    std::uint8_t bus = 0;
    std::uint8_t device = 0;    // 0-31
    std::uint8_t function = 0;  // 0-7
    auto operator<=>(const PciLocation&) const = default;
};

// The host bridge: mechanism 1 at 0xCF8 (address, 32-bit) and 0xCFC-0xCFF (data). Every
// bus/device/function address answers; an absent function reads all ones and ignores writes.
// With the enable bit (31) clear the data port reads all ones and writes go nowhere.
// Map it with io.map(pci::kConfigAddressPort, 8, bus).
class PciBus : public PortDevice {
public:
    // Fails (false) if the location is taken or out of range.
    bool attach(PciLocation where, PciFunction& function);
    bool attach(std::uint8_t bus, std::uint8_t device, std::uint8_t function, PciFunction& f) {
        return attach(PciLocation{bus, device, function}, f);
    }
    void detach(PciLocation where);
    PciFunction* find(PciLocation where) const;
    std::vector<PciLocation> locations() const;

    // The bus driver's configuration requests (IRP_MN_READ/WRITE_CONFIG), byte-granular.
    std::uint32_t configRead(PciLocation where, unsigned offset, unsigned width) const;
    void configWrite(PciLocation where, unsigned offset, std::uint32_t value, unsigned width);
    std::uint32_t configRead(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                             unsigned offset, unsigned width) const {
        return configRead(PciLocation{bus, device, function}, offset, width);
    }
    void configWrite(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                     unsigned offset, std::uint32_t value, unsigned width) {
        configWrite(PciLocation{bus, device, function}, offset, value, width);
    }

    std::uint32_t portRead(std::uint16_t offset, unsigned width) override;
    void portWrite(std::uint16_t offset, std::uint32_t value, unsigned width) override;

    std::uint32_t addressRegister() const;

private:
    // Decodes the address register; nullopt when disabled.
    std::optional<std::pair<PciLocation, unsigned>> decodedAddress() const;

    mutable std::mutex mutex_;
    std::uint32_t address_ = 0;
    std::map<PciLocation, PciFunction*> functions_;
};

}  // namespace sim
