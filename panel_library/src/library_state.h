#pragma once
// The library's one process-wide state: the boards found, their open handles, the change events
// and the notification thread, the client callback and the open count. There are no locks; the
// client serialises opening, closing and re-discovery with its other calls.

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "kestrelpnl.h"

namespace kestrelpnl {

struct LibraryState {
    // Interface paths in discovery order. A slot holds a path of any length: a path too long for
    // a fixed 255-byte slot would otherwise name the wrong interface or none.
    std::array<std::string, DEP_MAX_DEVICES> paths;
    std::int32_t deviceCount = 0;
    std::array<HANDLE, DEP_MAX_DEVICES> changeEvents{};
    std::atomic<int> running{0};
    std::array<HANDLE, DEP_MAX_DEVICES> devices{};
    HANDLE thread = nullptr;
    // Which start of the notification thread is current: a thread that outlives its stop (it
    // was stopped from its own callback) ends instead of serving a later start.
    std::atomic<std::uint32_t> threadGeneration{0};
    std::atomic<DEP_CALLBACK> callback{nullptr};
    std::atomic<void*> context{nullptr};
    std::int32_t openCount = 0;
};

LibraryState& state();

// Whether the device index names a found board.
inline bool validDevice(std::int32_t device) { return device >= 0 && device < state().deviceCount; }

// Discovery and start-up of the first open (and of every re-discovery); shut-down of the last
// close. Rediscover() runs both and may be called from the notification thread itself.
void Discover();
void Shutdown();
void Rediscover();

}  // namespace kestrelpnl
