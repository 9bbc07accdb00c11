#pragma once
// A booted machine for one test, seen through a narrow door so that user-mode test files (which
// include <windows.h>) and kernel-side ones (which include <ntddk.h>) can share it. The machine
// installs the in-process connection, so the Win32 calls of the test reach its boards.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sim/boards/board_model.h"

namespace machine {
class Machine;
}

namespace filters_test {

using sim::boards::BoardModel;

enum class Os { Xp, Vista };

class Rig {
public:
    explicit Rig(std::vector<BoardModel> boards, Os os = Os::Vista);
    explicit Rig(BoardModel board, Os os = Os::Vista) : Rig(std::vector<BoardModel>{board}, os) {}
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    machine::Machine& machine() { return *machine_; }
    void runForMs(unsigned milliseconds);

    // Runs the board's DMA engines (as a streaming client would) or stops them.
    bool startDma(std::size_t board, unsigned rate, unsigned periodFrames);
    void stopDma(std::size_t board);
    // Marks an ASIO client as streaming on the board (the busy rule counts it).
    void setAsioRunning(std::size_t board, bool running);
    // Handles of this process still open on the machine.
    std::size_t openFileCount();
    // Stops a board as Plug and Play does (QueryStop, Stop) and starts it again with its
    // resources. TRUE when the request succeeded.
    bool stopBoard(std::size_t board);
    bool restartBoard(std::size_t board);
    // The next `count` kernel pool allocations after `skip` successful ones fail.
    void failPoolAllocations(unsigned skip, unsigned count);

private:
    std::unique_ptr<machine::Machine> machine_;
};

}  // namespace filters_test
