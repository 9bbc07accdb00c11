/*
 * Sits between the panel library and the simulated machine's connection, copying the property data
 * the library sets and, on request, altering what comes back. Constructing a WatchedWire makes it
 * the current connection, and from then on property traffic passes through ioControl, which
 * records, refuses, forwards or patches each request. Tests steer it and read the record from
 * their own thread while the library may call from another, so the record and the switches share
 * one mutex. The hold on notifications works apart from this, in wait, by keeping a thread back
 * after its event has fired.
 */
#include "hardware_rig.h"

#include <algorithm>
#include <cstring>

#include "machine/machine.h"
#include "protocol/control_layouts.h"
#include "protocol/control_protocol.h"
#include "sim/boards/board.h"

namespace cpl_test {
namespace {

constexpr std::uint32_t kPropertyGet = 1, kPropertySet = 2;  // KSPROPERTY_TYPE_GET, _SET
// KSPROPERTY begins with a 16-byte set GUID, followed by the 32-bit id and the 32-bit flags: 16 +
// 4 + 4 = 24 bytes.
constexpr std::uint32_t kPropertyIdOffset = 16, kPropertyFlagsOffset = 20, kPropertyBytes = 24;

// Copies instead of casting the pointer, because the buffer need not be aligned for a 32-bit read.
std::uint32_t word(const void* bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, static_cast<const std::uint8_t*>(bytes) + offset, sizeof value);
    return value;
}

}  // namespace

// inner_ must be bound before setConnection replaces the current connection; afterwards
// connection() would no longer give the machine's own.
WatchedWire::WatchedWire() : inner_(*win32::connection()) { win32::setConnection(this); }

WatchedWire::~WatchedWire()
{
    // Comes first so that a thread parked in wait() is woken while the condition variable still
    // exists.
    releaseNotifications();
    win32::setConnection(&inner_);
}

std::uint32_t WatchedWire::wait(const win32::RemoteHandle* events, std::uint32_t count, bool waitAll,
                                std::uint32_t timeoutMs)
{
    const std::uint32_t result = inner_.wait(events, count, waitAll, timeoutMs);
    // A result below count is the index of an event that fired; timeouts and failures pass
    // straight through. The constructing thread is exempt, since it is the one that must go on to
    // call releaseNotifications.
    if (std::this_thread::get_id() != owner_ && result < count) {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return !holding_; });
    }
    return result;
}

void WatchedWire::holdNotifications()
{
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void WatchedWire::releaseNotifications()
{
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    released_.notify_all();
}

win32::RemoteStatus WatchedWire::ioControl(win32::RemoteHandle file, std::uint32_t code, const void* input,
                                           std::uint32_t inputLength, void* output, std::uint32_t outputLength,
                                           const win32::IoCompletion& completion)
{
    const bool property = code == protocol::kIoctlKsProperty && input != nullptr && inputLength >= kPropertyBytes;
    const std::uint32_t id = property ? word(input, kPropertyIdOffset) : 0;
    const std::uint32_t flags = property ? word(input, kPropertyFlagsOffset) : 0;
    if (property && flags == kPropertySet && output != nullptr) {
        const auto* data = static_cast<const std::uint8_t*>(output);
        std::lock_guard lock(mutex_);
        // Recorded before the refusal check, so sets() also lists SETs that were refused. For a
        // SET the output buffer carries the value being sent.
        sets_.emplace_back(id, std::vector<std::uint8_t>(data, data + outputLength));
        if (std::find(refused_.begin(), refused_.end(), id) != refused_.end()) {
            // Completed here at once, as the machine completes a request it does not pend.
            constexpr win32::RemoteStatus kUnsuccessful = static_cast<win32::RemoteStatus>(0xC0000001);
            *completion.status = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(kUnsuccessful));
            *completion.information = 0;
            // A caller waiting on the event for completion would otherwise never wake.
            if (completion.event != 0)
                inner_.setEvent(completion.event);
            return kUnsuccessful;
        }
    }
    const win32::RemoteStatus status = inner_.ioControl(file, code, input, inputLength, output, outputLength, completion);
    // Patches only a GET that has already succeeded; one still pending is returned as it is.
    if (property && flags == kPropertyGet && status == win32::kStatusSuccess && output != nullptr) {
        std::lock_guard lock(mutex_);
        if (clockStatus_) {
            std::size_t at = SIZE_MAX;
            if (id == protocol::DeviceData && outputLength >= protocol::kSettingsBlockBytes)
                at = offsetof(protocol::SETTINGS_BLOCK, ExternalClockStatus);
            else if (id == protocol::ExternalClockStatus && outputLength >= sizeof(std::int32_t))
                at = 0;
            if (at != SIZE_MAX)
                std::memcpy(static_cast<std::uint8_t*>(output) + at, &*clockStatus_, sizeof *clockStatus_);
        }
    }
    return status;
}

std::vector<std::vector<std::uint8_t>> WatchedWire::sets(std::uint32_t id)
{
    std::lock_guard lock(mutex_);
    std::vector<std::vector<std::uint8_t>> found;
    for (const auto& [setId, data] : sets_)
        if (setId == id)
            found.push_back(data);
    return found;
}

std::vector<std::int32_t> WatchedWire::setValues(std::uint32_t id)
{
    std::vector<std::int32_t> values;
    // Data shorter than four bytes yields 0 rather than being skipped, so the positions match
    // those of sets(id).
    for (const auto& data : sets(id))
        values.push_back(data.size() >= 4 ? static_cast<std::int32_t>(word(data.data(), 0)) : 0);
    return values;
}

void WatchedWire::clear()
{
    // Forgets the recorded SETs only; a reported clock status and refused ids stay in force.
    std::lock_guard lock(mutex_);
    sets_.clear();
}

void WatchedWire::reportClockStatus(std::int32_t status)
{
    std::lock_guard lock(mutex_);
    clockStatus_ = status;
}

void WatchedWire::refuseSets(std::uint32_t id)
{
    std::lock_guard lock(mutex_);
    refused_.push_back(id);
}

std::array<std::uint8_t, 24> TransmittedChannelStatus(CplMachine& machine, std::size_t index)
{
    std::array<std::uint8_t, 24> bytes{};
    const auto probe = machine.machine().simBoard(index).transceiver();
    std::memcpy(bytes.data(), probe.channelStatus.data(), bytes.size());
    return bytes;
}

}  // namespace cpl_test
