/*
 * Boots a machine with the boards a test asks for and puts a recorder between it and the library's
 * Win32 calls. The recorder notes each opened path and each request, and can hide or lengthen
 * interface paths, refuse chosen requests or answer meter reads itself; the rest goes on to the
 * machine's own connection. Its records and settings share one mutex, because the library also
 * calls from its notification thread, and that mutex is not held during calls into the machine.
 */
#include "panel_rig.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kt_test/registry_path.h"
#include "machine/connection.h"
#include "machine/machine.h"
#include "protocol/control_protocol.h"

namespace panel_test {

// The request header is a 16-byte set GUID, then the id, then the flags, so the id needs 16 + 4 =
// 20 bytes. A shorter input gives 0xFFFFFFFF.
std::uint32_t SentRequest::id() const
{
    std::uint32_t value = 0xFFFFFFFF;
    if (input.size() >= 20)
        std::memcpy(&value, input.data() + 16, sizeof value);
    return value;
}

// The flags follow the id at offset 20, so an input below 24 bytes has none and gives 0.
std::uint32_t SentRequest::flags() const
{
    std::uint32_t value = 0;
    if (input.size() >= 24)
        std::memcpy(&value, input.data() + 20, sizeof value);
    return value;
}

std::vector<win32::InterfaceRecord> RecordingConnection::interfaces(const win32::InterfaceClass& classGuid)
{
    auto records = inner_.interfaces(classGuid);
    std::lock_guard lock(mutex_);
    // Counted before the hidden case returns, so a discovery that finds nothing still shows in
    // enumerations().
    ++enumerations_;
    if (hide_)
        return {};
    for (auto& record : records)
        record.path += suffix_;
    return records;
}

win32::RemoteStatus RecordingConnection::create(const std::string& path, win32::RemoteHandle* handle)
{
    std::string real = path;
    {
        std::lock_guard lock(mutex_);
        // Recorded as the caller gave it, suffix included, and even if the open then fails.
        created_.push_back(path);
        // Only a path longer than the suffix is cut, so the result is never empty. Paths without
        // the suffix pass unchanged.
        if (!suffix_.empty() && real.size() > suffix_.size() && real.ends_with(suffix_))
            real.resize(real.size() - suffix_.size());
    }
    return inner_.create(real, handle);
}

win32::RemoteStatus RecordingConnection::ioControl(win32::RemoteHandle file, std::uint32_t code, const void* input,
                                                   std::uint32_t inputLength, void* output, std::uint32_t outputLength,
                                                   const win32::IoCompletion& completion)
{
    SentRequest sent;
    sent.code = code;
    if (input != nullptr)
        sent.input.assign(static_cast<const unsigned char*>(input), static_cast<const unsigned char*>(input) + inputLength);
    // Copied before the request runs: for a SET this is the value sent, for a GET only the buffer
    // as it was passed in, so its size counts and not its content.
    if (output != nullptr)
        sent.data.assign(static_cast<unsigned char*>(output), static_cast<unsigned char*>(output) + outputLength);
    bool refuse = false;
    std::optional<std::vector<std::uint16_t>> meters;
    {
        std::lock_guard lock(mutex_);
        for (auto [c, id] : refused_)
            refuse = refuse || (c == code && id == sent.id());
        // The peaks are copied under the lock, so they can be used after it is released.
        if (code == protocol::kIoctlKsProperty && sent.id() == protocol::MeterLevels)
            meters = meters_;
    }
    win32::RemoteStatus status;
    // Requests answered here complete at once, as the machine completes a request it does not pend.
    auto complete = [&](win32::RemoteStatus result, std::uint32_t bytes) {
        *completion.status = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(result));
        *completion.information = bytes;
        // The event comes last, since a waiter may read the status and the byte count as soon as
        // it wakes.
        if (completion.event != 0)
            inner_.setEvent(completion.event);
        return result;
    };
    // A refusal wins over the meter override. The override needs room for word 0 and the peaks, so
    // 3 peaks take 2 + 6 = 8 bytes; with a smaller buffer the request goes to the driver.
    if (refuse) {
        status = complete(static_cast<win32::RemoteStatus>(0xC0000001), 0);  // STATUS_UNSUCCESSFUL
    } else if (meters && output != nullptr && outputLength >= 2 + 2 * meters->size()) {
        // Word 0 is left as the driver leaves it: not written.
        std::memcpy(static_cast<unsigned char*>(output) + 2, meters->data(), 2 * meters->size());
        status = complete(win32::kStatusSuccess, outputLength);
    } else {
        status = inner_.ioControl(file, code, input, inputLength, output, outputLength, completion);
    }
    sent.status = status;
    std::lock_guard lock(mutex_);
    // Added after completion, so requests from two threads stand in the order they finished, not
    // the order they began.
    requests_.push_back(std::move(sent));
    return status;
}

std::vector<SentRequest> RecordingConnection::requests()
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<SentRequest> RecordingConnection::requestsFor(std::uint32_t id, std::uint32_t flags)
{
    std::vector<SentRequest> found;
    // requests() takes the lock and returns a copy, so the search runs without holding it.
    for (auto& request : requests())
        if (request.code == protocol::kIoctlKsProperty && request.id() == id && request.flags() == flags)
            found.push_back(request);
    return found;
}

std::vector<std::string> RecordingConnection::createdPaths()
{
    std::lock_guard lock(mutex_);
    return created_;
}

unsigned RecordingConnection::enumerations()
{
    std::lock_guard lock(mutex_);
    return enumerations_;
}

// Drops the records only. The suffix, hiding, meter override and refusals stay in force.
void RecordingConnection::clear()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
    created_.clear();
    enumerations_ = 0;
}

// Set this before the library discovers: create() strips only the current suffix, so paths listed
// under an earlier one would no longer match.
void RecordingConnection::lengthenPaths(std::string suffix)
{
    std::lock_guard lock(mutex_);
    suffix_ = std::move(suffix);
}

void RecordingConnection::hideInterfaces(bool hide)
{
    std::lock_guard lock(mutex_);
    hide_ = hide;
}

void RecordingConnection::overrideMeters(std::vector<std::uint16_t> peaks)
{
    std::lock_guard lock(mutex_);
    meters_ = std::move(peaks);
}

// Refusals add up, and each applies to one pair of control code and id.
void RecordingConnection::refuse(std::uint32_t code, std::uint32_t id)
{
    std::lock_guard lock(mutex_);
    refused_.emplace_back(code, id);
}

PanelRig::PanelRig(std::vector<BoardModel> boards)
{
    machine::MachineConfig config;
    config.boards.clear();
    for (BoardModel model : boards) {
        machine::BoardSlot slot;
        slot.model = model;
        config.boards.push_back(slot);
    }
    config.registryPath = kt_test::RegistryPathForThisTest("panel");
    config.paced = true;
    machine_ = std::make_unique<machine::Machine>(std::move(config));
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_TRUE(NT_SUCCESS(machine_->boot()));
    recorder_ = std::make_unique<RecordingConnection>(machine_->connection());
    win32::setConnection(recorder_.get());
}

// The body runs before the members are destroyed, so Win32 calls have stopped going to the
// recorder by the time it is freed.
PanelRig::~PanelRig() { win32::setConnection(&machine_->connection()); }

std::size_t PanelRig::openFileCount() { return machine_->connection().openFileCount(); }

// Removes the board by surprise, without asking the library first; the index is the position in
// the list given to the constructor.
bool PanelRig::pull(std::size_t index)
{
    return NT_SUCCESS(machine_->pnp(machine::PnpAction::Surprise, index));
}

}  // namespace panel_test
