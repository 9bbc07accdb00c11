#include "core/pci_repair.h"

#include <ntddk.h>

namespace kestrel {
namespace {

// Configuration mechanism 1: an address dword with the enable bit, then 32-bit data.
const PULONG kConfigAddressPort = reinterpret_cast<PULONG>(static_cast<ULONG_PTR>(0xCF8));
const PULONG kConfigDataPort = reinterpret_cast<PULONG>(static_cast<ULONG_PTR>(0xCFC));
// Reading the POST port gives the bus a short settle time between two configuration writes.
const PUCHAR kDelayPort = reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(0x80));

constexpr ULONG kFirstFunction = 0x80000000;  // enable bit, bus 0, device 0, function 0
constexpr ULONG kLastFunction = 0x80FFFF00;   // bus 255, device 31, function 7
constexpr ULONG kFunctionStep = 0x100;

constexpr ULONG kEnvy24HtId = 0x17241412;  // device 0x1724, vendor 0x1412
constexpr ULONG kRegisterId = 0x00;
constexpr ULONG kRegisterSubsystem = 0x2C;
constexpr ULONG kRegisterLegacy = 0x40;
constexpr ULONG kRegisterPowerControl = 0x84;
constexpr ULONG kPowerStateMask = 0x3;
constexpr ULONG kPowerStateD3 = 0x3;
constexpr ULONG kLegacyAfterWake = 0x00800000;

ULONG ReadConfig(ULONG function, ULONG offset)
{
    WRITE_PORT_ULONG(kConfigAddressPort, function | offset);
    return READ_PORT_ULONG(kConfigDataPort);
}

void WriteConfig(ULONG function, ULONG offset, ULONG value)
{
    WRITE_PORT_ULONG(kConfigAddressPort, function | offset);
    WRITE_PORT_ULONG(kConfigDataPort, value);
}

void WakeFunction(ULONG function)
{
    const ULONG powerControl = ReadConfig(function, kRegisterPowerControl);
    if ((powerControl & kPowerStateMask) != kPowerStateD3)
        return;
    // The move to D0 resets the subsystem ID, so it is saved first and written back after.
    const ULONG subsystem = ReadConfig(function, kRegisterSubsystem);
    WriteConfig(function, kRegisterPowerControl, powerControl & ~kPowerStateMask);
    (void)READ_PORT_UCHAR(kDelayPort);
    WriteConfig(function, kRegisterLegacy, kLegacyAfterWake);
    WriteConfig(function, kRegisterSubsystem, subsystem);
}

}  // namespace

void RepairEnvy24HtPowerStates()
{
    for (ULONG function = kFirstFunction;; function += kFunctionStep) {
        if (ReadConfig(function, kRegisterId) == kEnvy24HtId)
            WakeFunction(function);
        if (function == kLastFunction)
            break;
    }
}

}  // namespace kestrel
