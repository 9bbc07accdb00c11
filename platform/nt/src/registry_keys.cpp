// Zw* key routines over the registry store.
#include "registry_info.h"
#include "registry_support.h"
#include "unicode.h"
#include "verifier_checks.h"

using namespace nt::detail;

namespace {

// Windows reports key times as 100-ns units since 1601.
LONGLONG toSystemTime(std::int64_t unixNanos)
{
    constexpr LONGLONG kUnixEpochAsSystemTime = 116'444'736'000'000'000LL;
    return kUnixEpochAsSystemTime + unixNanos / 100;
}

NTSTATUS openFromAttributes(const char* routine, PHANDLE keyHandle, ACCESS_MASK desiredAccess,
                            POBJECT_ATTRIBUTES objectAttributes, bool create, PULONG disposition)
{
    KernelState& state = requireState(routine);
    if (!registryCallAllowed(routine))
        return STATUS_INVALID_DEVICE_STATE;
    if (keyHandle == nullptr || objectAttributes == nullptr || objectAttributes->ObjectName == nullptr)
        return STATUS_INVALID_PARAMETER;
    return openKeyHandle(state, objectAttributes->RootDirectory, fromUnicodeString(*objectAttributes->ObjectName),
                         create, desiredAccess, keyHandle, disposition);
}

}  // namespace

NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes)
{
    return openFromAttributes("ZwOpenKey", keyHandle, desiredAccess, objectAttributes, false, nullptr);
}

NTSTATUS ZwCreateKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                     ULONG titleIndex, PUNICODE_STRING className, ULONG createOptions, PULONG disposition)
{
    return openFromAttributes("ZwCreateKey", keyHandle, desiredAccess, objectAttributes, true, disposition);
}

NTSTATUS ZwClose(HANDLE handle)
{
    KernelState& state = requireState("ZwClose");
    checkIrqlAtMost(PASSIVE_LEVEL, "ZwClose");
    HandleTable::Entry entry;
    if (!state.handles.close(handle, entry)) {
        nt::Verifier::report(nt::FindingKind::ApiMisuse, "ZwClose of " + hexPointer(handle) + ", which is not open");
        return STATUS_INVALID_HANDLE;
    }
    if (entry.kind == HandleTable::Kind::Object)
        state.objects.dereference(entry.object);
    return STATUS_SUCCESS;
}

NTSTATUS ZwDeleteKey(HANDLE keyHandle)
{
    KernelState& state = requireState("ZwDeleteKey");
    registry::KeyRef key;
    ACCESS_MASK access;
    NTSTATUS status = keyForCall(state, "ZwDeleteKey", keyHandle, key, access);
    if (!NT_SUCCESS(status))
        return status;
    if (!(access & DELETE) && (access & KEY_ALL_ACCESS) != KEY_ALL_ACCESS)
        return STATUS_ACCESS_DENIED;
    return ntStatusFromRegistry(state.registry.deleteKey(key, ""));
}

NTSTATUS ZwEnumerateKey(HANDLE keyHandle, ULONG index, KEY_INFORMATION_CLASS infoClass, PVOID keyInformation,
                        ULONG length, PULONG resultLength)
{
    KernelState& state = requireState("ZwEnumerateKey");
    registry::KeyRef key;
    ACCESS_MASK access;
    NTSTATUS status = keyForCall(state, "ZwEnumerateKey", keyHandle, key, access);
    if (!NT_SUCCESS(status))
        return status;
    if (!(access & KEY_ENUMERATE_SUB_KEYS))
        return STATUS_ACCESS_DENIED;
    std::string name;
    status = ntStatusFromRegistry(state.registry.enumKey(key, index, name));
    if (!NT_SUCCESS(status))
        return status;
    registry::KeyRef subkey;
    registry::KeyInfo info;
    if (state.registry.openKey(key, name, subkey) == registry::Status::Success)
        state.registry.queryKeyInfo(subkey, info);
    auto nameBytes = utf16Bytes(fromUtf8(name));
    InfoRecord record(keyInformation, length, resultLength);
    switch (infoClass) {
    case KeyBasicInformation: {
        KEY_BASIC_INFORMATION fixed{};
        fixed.LastWriteTime.QuadPart = toSystemTime(info.lastWriteTimeNanos);
        fixed.NameLength = static_cast<ULONG>(nameBytes.size());
        return record.write(&fixed, FIELD_OFFSET(KEY_BASIC_INFORMATION, Name),
                            {{FIELD_OFFSET(KEY_BASIC_INFORMATION, Name), nameBytes}});
    }
    case KeyNodeInformation: {
        KEY_NODE_INFORMATION fixed{};
        fixed.LastWriteTime.QuadPart = toSystemTime(info.lastWriteTimeNanos);
        fixed.NameLength = static_cast<ULONG>(nameBytes.size());
        fixed.ClassOffset = 0xFFFFFFFFu;
        fixed.ClassLength = 0;
        return record.write(&fixed, FIELD_OFFSET(KEY_NODE_INFORMATION, Name),
                            {{FIELD_OFFSET(KEY_NODE_INFORMATION, Name), nameBytes}});
    }
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

NTSTATUS ZwQueryKey(HANDLE keyHandle, KEY_INFORMATION_CLASS infoClass, PVOID keyInformation, ULONG length,
                    PULONG resultLength)
{
    KernelState& state = requireState("ZwQueryKey");
    registry::KeyRef key;
    ACCESS_MASK access;
    NTSTATUS status = keyForCall(state, "ZwQueryKey", keyHandle, key, access);
    if (!NT_SUCCESS(status))
        return status;
    registry::KeyInfo info;
    status = ntStatusFromRegistry(state.registry.queryKeyInfo(key, info));
    if (!NT_SUCCESS(status))
        return status;
    InfoRecord record(keyInformation, length, resultLength);
    switch (infoClass) {
    case KeyFullInformation: {
        KEY_FULL_INFORMATION fixed{};
        fixed.LastWriteTime.QuadPart = toSystemTime(info.lastWriteTimeNanos);
        fixed.ClassOffset = 0xFFFFFFFFu;
        fixed.SubKeys = info.subkeyCount;
        fixed.MaxNameLen = info.maxSubkeyNameLength * sizeof(WCHAR);
        fixed.Values = info.valueCount;
        fixed.MaxValueNameLen = info.maxValueNameLength * sizeof(WCHAR);
        fixed.MaxValueDataLen = info.maxValueDataLength;
        return record.write(&fixed, FIELD_OFFSET(KEY_FULL_INFORMATION, Class), {});
    }
    case KeyBasicInformation: {
        registry::Root root;
        std::string path;
        state.registry.keyPath(key, root, path);
        auto slash = path.rfind('\\');
        auto nameBytes = utf16Bytes(fromUtf8(slash == std::string::npos ? path : path.substr(slash + 1)));
        KEY_BASIC_INFORMATION fixed{};
        fixed.LastWriteTime.QuadPart = toSystemTime(info.lastWriteTimeNanos);
        fixed.NameLength = static_cast<ULONG>(nameBytes.size());
        return record.write(&fixed, FIELD_OFFSET(KEY_BASIC_INFORMATION, Name),
                            {{FIELD_OFFSET(KEY_BASIC_INFORMATION, Name), nameBytes}});
    }
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

NTSTATUS ZwFlushKey(HANDLE keyHandle)
{
    KernelState& state = requireState("ZwFlushKey");
    registry::KeyRef key;
    ACCESS_MASK access;
    // Every write is durable when it returns; flushing only validates the handle.
    return keyFromHandle(state, keyHandle, key, access);
}
