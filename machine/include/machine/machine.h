#pragma once
// A simulated PC with PCI audio boards, the kernel and KS stand-ins, the registry, and the
// package's kernel driver loaded and started on every board.
//
// Boot runs in three steps, which tests may take one by one to look in between:
//   powerOn()     clock, 512 MB of memory, port space, interrupt controller, PCI bus, the
//                 registry store, the boards in their slots with the firmware's port and IRQ
//                 assignment, the kernel and one physical device object per board;
//   loadDriver()  the driver's DriverEntry;
//   startBoards() AddDevice, Start (raw and translated resources) and a capabilities query for
//                 each board, through the PnP manager.
// boot() does all three.
//
// Threading: one host thread drives the machine (boot, pnp, runFor, dump). Kernel worker
// threads run work items; runFor waits for them between steps.

#include <ntddk.h>
#include <ks.h>

#include <array>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine/machine_config.h"
#include "machine/pnp_action.h"
#include "sim/clock.h"
#include "sim/pci_bus.h"

class CAdapter;

namespace sim {
namespace boards {
class Board;
}
class Envy24Family;
class InterruptController;
class IoSpace;
class PhysicalMemory;
class PostPort;
}  // namespace sim
namespace registry {
class Store;
}
namespace nt {
class Kernel;
}
namespace ks {
class PnpManager;
struct DeviceResources;
}

namespace machine {

class InProcessConnection;

inline constexpr std::uint64_t kMemoryBytes = 512ull * 1024 * 1024;

// One board as the machine set it up.
struct BoardInstance {
    BoardSlot config;
    unsigned slot = 0;
    sim::PciLocation location;
    std::array<sim::Port, 4> barBases{};
    std::array<std::uint32_t, 4> barSizes{};
    unsigned irq = 0;
    ULONG vector = 0;
    KIRQL irql = 0;
    std::vector<std::u16string> hardwareIds;
    std::u16string instancePath;
    PDEVICE_OBJECT pdo = nullptr;
    NTSTATUS addStatus = STATUS_PENDING;    // STATUS_PENDING: not tried yet
    NTSTATUS startStatus = STATUS_PENDING;
    std::optional<DEVICE_CAPABILITIES> capabilities;
    bool pulled = false;   // surprise-removed: no longer on the bus
    bool removed = false;  // removed through a remove action
    // On a machine with a Windows folder: whether the board's device node had the driver
    // installed at power-on (install wrote it). A board without is left without driver.
    bool driverInstalled = true;
    bool uninstalled = false;  // removed by the device manager (SetupDiRemoveDevice)
};

class Machine {
public:
    explicit Machine(MachineConfig config);
    // Removes the devices, unloads the driver (the kernel reports leaks) and shuts down.
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Throws std::runtime_error with a readable message when the machine cannot be built (a
    // slot taken twice, a registry store that cannot be opened, the port window full).
    void powerOn();
    NTSTATUS loadDriver();
    void startBoards();
    // powerOn, loadDriver, startBoards; then paced mode if configured. Returns the driver's
    // load status.
    NTSTATUS boot();

    // Applies a PnP or power action to one board. STATUS_NO_SUCH_DEVICE for a board index out of
    // range or a board without device.
    NTSTATUS pnp(PnpAction action, std::size_t boardIndex);

    // Lets `duration` of virtual time pass: stepped in slices of at most kRunSlice, waiting for
    // the kernel's work queues after each; paced, waits for the wall clock.
    static constexpr sim::Nanos kRunSlice = sim::kNanosPerMilli;
    void runFor(sim::Nanos duration);

    nlohmann::json dump();

    // ---- the Windows installation ----
    // The host folder that is the machine's drive C:, "drive_c" beside the registry store. The
    // machine's Win32 file functions see it; nothing outside it.
    std::filesystem::path systemDrive() const;
    // Whether drive C: has a Windows folder. Without one the package counts as installed on
    // every board (the tools' and tests' usual machine); with one, each board's device node
    // decides (see installPackage).
    bool windowsInstalled() const;
    // Lays out what the installation package would (install.cpp). Needs powerOn(); the boards
    // run the driver from the next boot on.
    void installPackage();
    // The device manager's removal of a present device (SetupDiRemoveDevice through the
    // connection): the remove requests, and the board stays without driver.
    NTSTATUS removeDevice(const std::string& instanceId);
    // Every ExitWindowsEx request (EWX_ flags), in order.
    const std::vector<std::uint32_t>& exitWindowsRequests() const { return exitWindowsRequests_; }

    // ---- for tests and tools ----
    const MachineConfig& config() const { return config_; }
    std::size_t boardCount() const { return boards_.size(); }
    const BoardInstance& board(std::size_t index) const { return boards_.at(index); }
    sim::boards::Board& simBoard(std::size_t index);
    sim::Envy24Family& controller(std::size_t index);
    // nullptr when the board has no device (not added, failed start, removed).
    PKSDEVICE ksDevice(std::size_t index) const;
    CAdapter* adapter(std::size_t index) const;
    nt::Kernel& kernel();
    ks::PnpManager& pnpManager();
    // The user-mode connection of this process to the machine (installed for the Win32
    // stand-in from powerOn until the machine is destroyed).
    InProcessConnection& connection();
    sim::Clock& clock();
    sim::IoSpace& io();
    sim::PciBus& pciBus();
    registry::Store& registryStore();
    PDRIVER_OBJECT driverObject() const { return driver_; }
    // The resource lists the firmware assignment gives board `index`.
    ks::DeviceResources resources(std::size_t index) const;

private:
    void placeBoards();
    void createPhysicalDevice(BoardInstance& instance);
    void pull(std::size_t index);
    void listAudioEndpoints();
    void requirePoweredOn() const;

    MachineConfig config_;
    std::unique_ptr<sim::Clock> clock_;
    std::unique_ptr<sim::PhysicalMemory> memory_;
    std::unique_ptr<sim::IoSpace> io_;
    std::unique_ptr<sim::InterruptController> interrupts_;
    std::unique_ptr<sim::PciBus> pciBus_;
    std::unique_ptr<sim::PostPort> postPort_;
    std::unique_ptr<registry::Store> store_;
    std::vector<std::unique_ptr<sim::boards::Board>> simBoards_;
    std::vector<BoardInstance> boards_;
    std::unique_ptr<nt::Kernel> kernel_;
    PDRIVER_OBJECT driver_ = nullptr;
    std::unique_ptr<ks::PnpManager> pnp_;
    std::unique_ptr<InProcessConnection> connection_;
    bool poweredOn_ = false;
    std::filesystem::path storePath_;
    std::vector<std::uint32_t> exitWindowsRequests_;
};

}  // namespace machine
