#pragma once
// Repair of Envy24HT functions that the firmware left in power state D3: such a function does
// not decode its registers until it is back in D0 with its subsystem ID restored. Runs once from
// DriverEntry, before the KS device descriptor is registered, at PASSIVE_LEVEL.

namespace kestrel {

// Walks every bus, device and function through configuration mechanism 1 (ports 0xCF8/0xCFC)
// and brings each Envy24HT function in D3 to D0. Functions in any other state, and every other
// device, see no configuration write.
void RepairEnvy24HtPowerStates();

}  // namespace kestrel
