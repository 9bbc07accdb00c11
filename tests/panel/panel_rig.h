#pragma once
// A booted machine for one panel-library test, seen through a narrow door (user-mode test
// files include <windows.h>, the machine needs <ntddk.h>), and a connection that stands between
// libkestrelpnl.so and the machine: it forwards every call and keeps a record of the requests,
// so a test sees the bytes the library sends; it can also change what the machine shows (longer
// interface paths, a meter reading, a refused request).
//
// The machine runs paced: the library's notification thread waits without time-out, and on a
// stepped clock such a waiter would move virtual time by itself. No test here depends on time.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/boards/board_model.h"
#include "win32/connection.h"

namespace machine {
class Machine;
}

namespace panel_test {

using sim::boards::BoardModel;

struct SentRequest {
    std::uint32_t code = 0;
    std::vector<unsigned char> input;
    std::vector<unsigned char> data;  // the data buffer as it was sent
    std::int32_t status = 0;
    std::uint32_t id() const;     // property or event id (bytes 16..19 of the input)
    std::uint32_t flags() const;  // bytes 20..23
};

class RecordingConnection : public win32::Connection {
public:
    explicit RecordingConnection(win32::Connection& inner) : inner_(inner) {}

    std::vector<win32::InterfaceRecord> interfaces(const win32::InterfaceClass& classGuid) override;
    win32::RemoteStatus create(const std::string& path, win32::RemoteHandle* handle) override;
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
                       std::uint32_t timeoutMs) override
    {
        return inner_.wait(events, count, waitAll, timeoutMs);
    }
    void* allocateShared(std::size_t bytes) override { return inner_.allocateShared(bytes); }
    void freeShared(void* block) override { inner_.freeShared(block); }

    win32::Connection& inner() { return inner_; }

    // What the library did.
    std::vector<SentRequest> requests();
    std::vector<SentRequest> requestsFor(std::uint32_t id, std::uint32_t flags);
    std::vector<std::string> createdPaths();
    unsigned enumerations();
    void clear();

    // What the machine shows.
    // Every interface path gets this text appended (CreateFileA with such a path reaches the
    // real one).
    void lengthenPaths(std::string suffix);
    // Interfaces of the class are not shown at all.
    void hideInterfaces(bool hide);
    // MeterLevels GETs are answered here with these 32 peak words, as a board with signal at its
    // meter points would answer.
    void overrideMeters(std::vector<std::uint16_t> peaks);
    // Requests with this code and property/event id fail with STATUS_UNSUCCESSFUL without
    // reaching the driver.
    void refuse(std::uint32_t code, std::uint32_t id);

private:
    win32::Connection& inner_;
    std::mutex mutex_;
    std::vector<SentRequest> requests_;
    std::vector<std::string> created_;
    unsigned enumerations_ = 0;
    std::string suffix_;
    bool hide_ = false;
    std::optional<std::vector<std::uint16_t>> meters_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> refused_;
};

class PanelRig {
public:
    explicit PanelRig(std::vector<BoardModel> boards = {BoardModel::Kestrel});
    // Puts the machine's own connection back before the machine goes.
    ~PanelRig();
    PanelRig(const PanelRig&) = delete;
    PanelRig& operator=(const PanelRig&) = delete;

    machine::Machine& machine() { return *machine_; }
    RecordingConnection& connection() { return *recorder_; }
    std::size_t openFileCount();
    // Pulls board `index` out of the machine (surprise removal).
    bool pull(std::size_t index);

private:
    std::unique_ptr<machine::Machine> machine_;
    std::unique_ptr<RecordingConnection> recorder_;
};

}  // namespace panel_test
