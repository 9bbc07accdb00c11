// Rtl registry helpers with paths relative to the well-known roots.
#include "registry_support.h"
#include "unicode.h"
#include "verifier_checks.h"

using namespace nt::detail;

namespace {

// Each routine here builds a short-lived CallKey, which checks that the call is allowed, turns the
// root selector and path into an open key, and closes that key when it goes out of scope. The
// routine then either passes the handle on to the matching Zw call or just returns the status of
// the open. A handle supplied by the caller takes the same path but is left open.
constexpr ULONG kRelativeToMask = 0x0000FFFF;

// Resolves relativeTo + path to an open key handle; ownsHandle tells whether the caller
// must close it.
NTSTATUS resolve(KernelState& state, ULONG relativeTo, PCWSTR path, bool create, ACCESS_MASK access, HANDLE& handle,
                 bool& ownsHandle)
{
    ownsHandle = false;
    if (relativeTo & RTL_REGISTRY_HANDLE) {
        // With the handle flag set, path is not text but the key handle itself. It is only looked
        // up for validity, create and access play no part, and ownsHandle stays false.
        handle = const_cast<PWSTR>(path);
        registry::KeyRef key;
        ACCESS_MASK granted;
        return keyFromHandle(state, handle, key, granted);
    }
    std::u16string base;
    // Only the low 16 bits pick the root, so flags in the upper half do not disturb the choice.
    switch (relativeTo & kRelativeToMask) {
    case RTL_REGISTRY_ABSOLUTE: break;
    case RTL_REGISTRY_SERVICES: base = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services"; break;
    case RTL_REGISTRY_CONTROL: base = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control"; break;
    case RTL_REGISTRY_WINDOWS_NT: base = u"\\Registry\\Machine\\Software\\Microsoft\\Windows NT\\CurrentVersion"; break;
    case RTL_REGISTRY_DEVICEMAP: base = u"\\Registry\\Machine\\Hardware\\DeviceMap"; break;
    case RTL_REGISTRY_USER: base = u"\\Registry\\User\\.Default"; break;
    default: return STATUS_INVALID_PARAMETER;
    }
    std::u16string relative = fromWide(path);
    std::u16string full = base;
    if (!relative.empty()) {
        // A separator is added only between a root and a path that lacks one: the services root
        // plus "Foo" ends in "Services\Foo". An absolute path has no base and is left as it is,
        // and an empty path opens the root itself.
        if (!full.empty() && relative.front() != u'\\')
            full += u'\\';
        full += relative;
    }
    NTSTATUS status = openKeyHandle(state, nullptr, full, create, access, &handle, nullptr);
    // Ownership is claimed only on success, so the destructor does not close a handle that was not
    // opened.
    ownsHandle = NT_SUCCESS(status);
    return status;
}

// The key of one Rtl call: the entry checks, then relativeTo + path resolved and opened for the
// call; what it opened it closes.
class CallKey {
public:
    CallKey(const char* routine, ULONG relativeTo, PCWSTR path, bool create, ACCESS_MASK access)
        : state_(requireState(routine))
    {
        // If the call is not allowed, resolve is skipped; handle_ and owns_ keep their defaults
        // and the destructor has nothing to close.
        status_ = registryCallAllowed(routine) ? resolve(state_, relativeTo, path, create, access, handle_, owns_)
                                               : STATUS_INVALID_DEVICE_STATE;
    }
    ~CallKey()
    {
        if (owns_)
            closeKeyHandle(state_, handle_);
    }
    // A copy would close the same handle a second time.
    CallKey(const CallKey&) = delete;
    CallKey& operator=(const CallKey&) = delete;

    NTSTATUS status() const { return status_; }
    HANDLE handle() const { return handle_; }

private:
    KernelState& state_;
    NTSTATUS status_ = STATUS_UNSUCCESSFUL;
    HANDLE handle_ = nullptr;
    bool owns_ = false;
};

}  // namespace

NTSTATUS RtlWriteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName, ULONG valueType, PVOID valueData,
                               ULONG valueLength)
{
    CallKey key("RtlWriteRegistryValue", relativeTo, path, false, KEY_SET_VALUE);
    if (!NT_SUCCESS(key.status()))
        return key.status();
    UNICODE_STRING name;
    // The name points at the caller's text without copying it, which is enough because it is used
    // only within this call.
    RtlInitUnicodeString(&name, valueName);
    return ZwSetValueKey(key.handle(), &name, 0, valueType, valueData, valueLength);
}

NTSTATUS RtlCheckRegistryKey(ULONG relativeTo, PWSTR path)
{
    // The temporary lives to the end of the full expression, so the status is copied out before
    // the key is closed.
    return CallKey("RtlCheckRegistryKey", relativeTo, path, false, KEY_READ).status();
}

NTSTATUS RtlCreateRegistryKey(ULONG relativeTo, PWSTR path)
{
    // This is the one routine that asks for creation; the new key's handle is closed at once and
    // only the status remains.
    return CallKey("RtlCreateRegistryKey", relativeTo, path, true, KEY_ALL_ACCESS).status();
}

NTSTATUS RtlDeleteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName)
{
    CallKey key("RtlDeleteRegistryValue", relativeTo, path, false, KEY_SET_VALUE);
    if (!NT_SUCCESS(key.status()))
        return key.status();
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    return ZwDeleteValueKey(key.handle(), &name);
}
