#pragma once
// What the hardware page tests need besides the main window: the wire between the panel library
// and the machine, watched (the property values the library sets) and, where a test asks, with
// the board's clock status reported as another value; and what the board's transmitter sends.
// Plain types only, so the machine's headers stay in hardware_rig.cpp.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>

#include "cpl_rig.h"
#include "win32/connection.h"

namespace cpl_test {

// Stands between the library and the machine's connection from construction to destruction.
class WatchedWire : public win32::Connection {
public:
    WatchedWire();
    ~WatchedWire() override;
    WatchedWire(const WatchedWire&) = delete;
    WatchedWire& operator=(const WatchedWire&) = delete;

    // The data of every SET of property `id` the library sent, in order.
    std::vector<std::vector<std::uint8_t>> sets(std::uint32_t id);
    // The first 32-bit value of each of those SETs.
    std::vector<std::int32_t> setValues(std::uint32_t id);
    void clear();
    // The board's settings (and its clock status property) read back with this clock status.
    void reportClockStatus(std::int32_t status);
    // SETs of property `id` fail with STATUS_UNSUCCESSFUL without reaching the driver, as the
    // driver refuses a change it cannot make (a clock source while a stream runs).
    void refuseSets(std::uint32_t id);
    // Other threads' waits that an event ends (the library's notification thread waking for a
    // change) return only once released: the main window hears of no change meanwhile.
    void holdNotifications();
    void releaseNotifications();

    std::vector<win32::InterfaceRecord> interfaces(const win32::InterfaceClass& classGuid) override
    {
        return inner_.interfaces(classGuid);
    }
    win32::RemoteStatus create(const std::string& path, win32::RemoteHandle* handle) override
    {
        return inner_.create(path, handle);
    }
    win32::RemoteStatus createChild(win32::RemoteHandle parent, const void* name, std::uint32_t nameBytes,
                                    win32::RemoteHandle* handle) override
    {
        return inner_.createChild(parent, name, nameBytes, handle);
    }
    bool close(win32::RemoteHandle handle) override { return inner_.close(handle); }
    win32::RemoteStatus ioControl(win32::RemoteHandle file, std::uint32_t code, const void* input,
                                  std::uint32_t inputLength, void* output, std::uint32_t outputLength,
                                  const win32::IoCompletion& completion) override;
    win32::RemoteHandle createEvent(bool manualReset, bool initialState) override
    {
        return inner_.createEvent(manualReset, initialState);
    }
    bool setEvent(win32::RemoteHandle event) override { return inner_.setEvent(event); }
    bool resetEvent(win32::RemoteHandle event) override { return inner_.resetEvent(event); }
    std::uint32_t wait(const win32::RemoteHandle* events, std::uint32_t count, bool waitAll,
                       std::uint32_t timeoutMs) override;
    void* allocateShared(std::size_t bytes) override { return inner_.allocateShared(bytes); }
    void freeShared(void* block) override { inner_.freeShared(block); }
    win32::RemoteStatus removeDevice(const std::string& instanceId) override { return inner_.removeDevice(instanceId); }
    bool exitWindows(std::uint32_t flags) override { return inner_.exitWindows(flags); }
    OsVersion osVersion() override { return inner_.osVersion(); }
    std::uint64_t machineTimeNanos() override { return inner_.machineTimeNanos(); }

private:
    win32::Connection& inner_;
    std::mutex mutex_;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> sets_;
    std::optional<std::int32_t> clockStatus_;
    std::vector<std::uint32_t> refused_;
    std::thread::id owner_ = std::this_thread::get_id();
    bool holding_ = false;
    std::condition_variable released_;
};

// The channel-status bytes board `index`'s transmitter sends (IEC 60958 numbering).
std::array<std::uint8_t, 24> TransmittedChannelStatus(CplMachine& machine, std::size_t index);

}  // namespace cpl_test
