#pragma once
// Changes of the settings block run one at a time per board: a setter stores its fields,
// programs the hardware and saves the whole block under this guard, so a save never copies a
// block that another setter is half-way through, and the registry ends with the block of the
// last change. It holds the board's serial-link lock (a recursive kernel mutex), so the serial
// transfers a setter makes stay inside the same hold and the two locks can never be taken in
// opposite orders. PASSIVE_LEVEL: property handlers, start-up and the monitor work item.

#include "board/serial_link.h"

namespace kestrel {

using SettingsGuard = serial::SerialLinkGuard;

}  // namespace kestrel
