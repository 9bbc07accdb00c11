#pragma once
// The steps of the uninstall procedure. Each is best effort: whatever is missing or refuses to
// change is passed over without a message. Status texts go to `status` as they arise.

#include <functional>

using StatusSink = std::function<void(const char* text)>;

// Removes every device with a KSCATEGORY_TOPOLOGY interface (present or not) whose first hardware
// id starts with the board's prefix.
void RemoveDevices();
// Deletes the ASIO driver's entries and its class keys.
void RemoveRegistryKeys();
// Deletes the package's files from the Windows folders.
void RemovePackageFiles(const StatusSink& status);
// Deletes the package's INF files, found by their first bytes, with their precompiled copies.
void RemoveInfFiles(const StatusSink& status);
// Whether Windows is of the NT family.
bool IsWindowsNt();
