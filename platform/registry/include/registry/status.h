#pragma once

// Results of registry store operations. The store never throws across its API (only the
// constructor of Store does); the kernel and user-mode stand-ins map these to NTSTATUS and
// Win32 error codes.

namespace registry {

enum class Status {
    Success,
    NotFound,         // the key or value does not exist
    NoMoreItems,      // enumeration index past the last entry
    AccessDenied,     // a root or a protected system key cannot be deleted
    KeyHasSubkeys,    // a plain delete of a key that still has subkeys
    KeyDeleted,       // the key behind an opened KeyRef was deleted since it was opened
    InvalidArgument,  // malformed name or path, bad UTF-8, name too long, tree too deep
    StoreError,       // the database failed (I/O error, busy past the timeout, corrupt file)
};

// Stable text for messages and test output ("Success", "NotFound", ...).
const char* statusName(Status status);

}  // namespace registry
