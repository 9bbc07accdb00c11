#pragma once
// The Plug and Play and power manager for KS minidrivers. Host side: the machine and tests use
// it to add the devices of a loaded driver and to send every PnP and power request, in the
// orders Windows sends them.
//
// Requests travel as IRPs (IRP_MJ_PNP / IRP_MJ_POWER) sent with IoCallDriver to the top of the
// device stack, where the class driver calls the minidriver's KSDEVICE_DISPATCH routine. What the
// PCI bus driver does for a request (putting the function into a power state, the capabilities
// it fills in first) comes from the device's BusInterface.
//
// Orders:
//   start          START_DEVICE: Start(translated, raw), then PostStart. A failed start is
//                  followed by REMOVE_DEVICE, as on Windows (unless disabled for a test).
//   stopDevice     QUERY_STOP, then STOP; a refused query gets CANCEL_STOP.
//   removeDevice   QUERY_REMOVE, then REMOVE (KS calls Stop first while started); a refused
//                  query gets CANCEL_REMOVE.
//   surpriseRemove SURPRISE_REMOVAL, then REMOVE (no Stop: the hardware is gone).
//   sleep          system QUERY_POWER (QueryPower), system SET_POWER, device SET_POWER D3
//                  (SetPower(D3, D0)), then the bus puts the function into D3.
//   wake           system SET_POWER S0, the bus puts the function into D0, then device
//                  SET_POWER D0 (SetPower(D0, D3)).
// A Start sent to a device that is already started reaches the minidriver with
// KSDEVICE.Started still TRUE (the "already started" case).
//
// Threading: call from one host thread at a time, at PASSIVE_LEVEL (a plain host thread).

#include <ntddk.h>
#include <ks.h>

#include <functional>
#include <map>
#include <optional>

#include "ks/resource_list.h"

namespace ks {

// What the bus driver contributes for one device.
struct BusInterface {
    // Puts the function into a device power state (a PCI function: configuration 0x84).
    std::function<void(DEVICE_POWER_STATE)> setPowerState;
    // The capabilities the bus reports before the function driver adds its own. Defaults:
    // version 1, D0 in S0 and D3 in every other system state.
    std::optional<DEVICE_CAPABILITIES> capabilities;
};

class PnpManager {
public:
    // `driver` has run its DriverEntry (and so KsInitializeDriver).
    explicit PnpManager(PDRIVER_OBJECT driver);
    // Removes every device still present.
    ~PnpManager();
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    // Calls the driver's AddDevice for `pdo`. The device exists only when this succeeds.
    NTSTATUS addDevice(PDEVICE_OBJECT pdo, BusInterface bus = {});

    NTSTATUS start(PDEVICE_OBJECT pdo, const DeviceResources& resources,
                   ResourceFault fault = ResourceFault::None);
    // Tests that look at a device after its failed start turn the follow-up removal off.
    void setRemoveAfterFailedStart(bool remove) { removeAfterFailedStart_ = remove; }

    // Single requests, for tests that need a sequence Windows may send in pieces.
    NTSTATUS queryStop(PDEVICE_OBJECT pdo);
    void cancelStop(PDEVICE_OBJECT pdo);
    void stop(PDEVICE_OBJECT pdo);
    NTSTATUS queryRemove(PDEVICE_OBJECT pdo);
    void cancelRemove(PDEVICE_OBJECT pdo);
    void remove(PDEVICE_OBJECT pdo);
    void surpriseRemoval(PDEVICE_OBJECT pdo);
    NTSTATUS setDevicePower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state);
    NTSTATUS setSystemPower(PDEVICE_OBJECT pdo, SYSTEM_POWER_STATE state);
    NTSTATUS querySystemPower(PDEVICE_OBJECT pdo, SYSTEM_POWER_STATE state, POWER_ACTION action);

    // The sequences of the header comment.
    NTSTATUS stopDevice(PDEVICE_OBJECT pdo);
    NTSTATUS removeDevice(PDEVICE_OBJECT pdo);
    void surpriseRemove(PDEVICE_OBJECT pdo);
    NTSTATUS queryCapabilities(PDEVICE_OBJECT pdo, DEVICE_CAPABILITIES& capabilities);
    NTSTATUS sleep(PDEVICE_OBJECT pdo, SYSTEM_POWER_STATE state = PowerSystemSleeping3);
    NTSTATUS wake(PDEVICE_OBJECT pdo);

    // The KSDEVICE on `pdo`, or nullptr when none is present (never added, or removed).
    PKSDEVICE ksDevice(PDEVICE_OBJECT pdo) const;
    bool present(PDEVICE_OBJECT pdo) const { return ksDevice(pdo) != nullptr; }

private:
    struct Node {
        BusInterface bus;
        DeviceResources resources;
    };
    using FillStack = std::function<void(IO_STACK_LOCATION&)>;
    NTSTATUS send(PDEVICE_OBJECT pdo, UCHAR major, UCHAR minor, const FillStack& fill);
    void busSetPower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state);
    Node* node(PDEVICE_OBJECT pdo);

    PDRIVER_OBJECT driver_;
    std::map<PDEVICE_OBJECT, Node> nodes_;
    bool removeAfterFailedStart_ = true;
};

}  // namespace ks
