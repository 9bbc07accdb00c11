#pragma once
// A kernel on a bare simulated machine with one minidriver loaded whose dispatch routines only
// record what they were called with, and one physical device object to add it to.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <ntddk.h>
#include <ks.h>

#include "ks/pnp_manager.h"
#include "nt/kernel.h"
#include "registry/store.h"
#include "sim/clock.h"
#include "sim/interrupts.h"
#include "sim/io_space.h"
#include "sim/physical_memory.h"

namespace kstest {

// What the recording minidriver saw, in call order ("Add", "Start", ...).
struct DispatchLog {
    std::vector<std::string> calls;
    // Per Start call: KSDEVICE.Started as the minidriver saw it, and the lists it got.
    std::vector<bool> startedAtStart;
    std::vector<PCM_RESOURCE_LIST> translatedAtStart;
    std::vector<std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR>> translatedDescriptors;
    // Results the minidriver returns.
    NTSTATUS startResult = STATUS_SUCCESS;
    NTSTATUS queryStopResult = STATUS_SUCCESS;
    NTSTATUS queryRemoveResult = STATUS_SUCCESS;
    NTSTATUS queryPowerResult = STATUS_SUCCESS;
    // Called by Add with the new device (a test's chance to fill the bag).
    void (*onAdd)(PKSDEVICE device) = nullptr;
    PKSDEVICE lastDevice = nullptr;
};

class KsFixture : public ::testing::Test {
protected:
    KsFixture();
    ~KsFixture() override;

    // Loads the recording minidriver and makes the PnP manager for it.
    void loadDriver();
    PDEVICE_OBJECT makePdo();
    static ks::DeviceResources boardResources();

    // The names of the calls so far, then cleared.
    std::vector<std::string> takeCalls();

    std::filesystem::path storePath_;
    sim::Clock clock_;
    sim::IoSpace io_{clock_};
    sim::PhysicalMemory memory_{clock_, 64ull * 1024 * 1024};
    sim::InterruptController interrupts_;
    std::unique_ptr<registry::Store> store_;
    std::unique_ptr<nt::Kernel> kernel_;
    PDRIVER_OBJECT driver_ = nullptr;
    std::unique_ptr<ks::PnpManager> pnp_;
    std::vector<std::string> busLog_;

public:
    static DispatchLog* log;
    // The descriptor's one filter: a reference GUID and the topology category.
    static const GUID kStaticReference;
    static const GUID kTopologyCategory;
    static const KSFILTER_DESCRIPTOR kStaticFilter;
};

}  // namespace kstest
