#pragma once
// Shared pieces of the kernel registry routines: resolving "\Registry\..." paths and key
// handles to store keys, mapping store results to NTSTATUS.

#include <string>

#include "kernel_state.h"
#include "registry/status.h"

namespace nt::detail {

NTSTATUS ntStatusFromRegistry(registry::Status status);
ACCESS_MASK expandKeyAccess(ACCESS_MASK access);

// Opens (or with create, creates) the key named by a kernel path, relative to root when
// root is not NULL, and returns a new handle.
NTSTATUS openKeyHandle(KernelState& state, HANDLE root, const std::u16string& path, bool create, ACCESS_MASK access,
                       HANDLE* handle, ULONG* disposition);
// The store key behind a key handle; STATUS_INVALID_HANDLE when it is none.
NTSTATUS keyFromHandle(KernelState& state, HANDLE handle, registry::KeyRef& key, ACCESS_MASK& access);
// The checks every registry routine starts with: PASSIVE_LEVEL and not on a streaming path. A
// failed check has been reported to the verifier.
bool registryCallAllowed(const char* routine);
// Those checks, then the store key and granted access behind an open key handle.
NTSTATUS keyForCall(KernelState& state, const char* routine, HANDLE handle, registry::KeyRef& key,
                    ACCESS_MASK& access);
// Closes a key handle opened internally.
void closeKeyHandle(KernelState& state, HANDLE handle);

}  // namespace nt::detail
