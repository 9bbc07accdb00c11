// Zw* value routines over the registry store.
#include "registry_info.h"
#include "registry_support.h"
#include "unicode.h"
#include "verifier_checks.h"

using namespace nt::detail;

namespace {

std::string valueNameOf(PUNICODE_STRING valueName)
{
    return valueName == nullptr ? std::string() : toUtf8(fromUnicodeString(*valueName));
}

NTSTATUS describeValue(KEY_VALUE_INFORMATION_CLASS infoClass, const std::u16string& name,
                       const registry::Value& value, PVOID information, ULONG length, PULONG resultLength)
{
    InfoRecord record(information, length, resultLength);
    ULONG type = static_cast<ULONG>(value.type);
    auto dataLength = static_cast<ULONG>(value.data.size());
    auto nameBytes = utf16Bytes(name);
    switch (infoClass) {
    case KeyValueBasicInformation: {
        KEY_VALUE_BASIC_INFORMATION fixed{};
        fixed.Type = type;
        fixed.NameLength = static_cast<ULONG>(nameBytes.size());
        return record.write(&fixed, FIELD_OFFSET(KEY_VALUE_BASIC_INFORMATION, Name),
                            {{FIELD_OFFSET(KEY_VALUE_BASIC_INFORMATION, Name), nameBytes}});
    }
    case KeyValueFullInformation: {
        KEY_VALUE_FULL_INFORMATION fixed{};
        ULONG nameOffset = FIELD_OFFSET(KEY_VALUE_FULL_INFORMATION, Name);
        fixed.Type = type;
        fixed.NameLength = static_cast<ULONG>(nameBytes.size());
        fixed.DataOffset = alignUp4(nameOffset + fixed.NameLength);
        fixed.DataLength = dataLength;
        return record.write(&fixed, nameOffset, {{nameOffset, nameBytes}, {fixed.DataOffset, value.data}});
    }
    case KeyValuePartialInformation: {
        KEY_VALUE_PARTIAL_INFORMATION fixed{};
        fixed.Type = type;
        fixed.DataLength = dataLength;
        ULONG dataOffset = FIELD_OFFSET(KEY_VALUE_PARTIAL_INFORMATION, Data);
        return record.write(&fixed, dataOffset, {{dataOffset, value.data}});
    }
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

}  // namespace

NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, KEY_VALUE_INFORMATION_CLASS infoClass,
                         PVOID keyValueInformation, ULONG length, PULONG resultLength)
{
    KernelState& state = requireState("ZwQueryValueKey");
    registry::KeyRef key;
    ACCESS_MASK access;
    NTSTATUS status = keyForCall(state, "ZwQueryValueKey", keyHandle, key, access);
    if (!NT_SUCCESS(status))
        return status;
    if (!(access & KEY_QUERY_VALUE))
        return STATUS_ACCESS_DENIED;
    if (resultLength == nullptr)
        return STATUS_INVALID_PARAMETER;
    registry::Value value;
    status = ntStatusFromRegistry(state.registry.queryValue(key, valueNameOf(valueName), value));
    if (!NT_SUCCESS(status))
        return status;
    std::u16string name = valueName == nullptr ? std::u16string() : fromUnicodeString(*valueName);
    return describeValue(infoClass, name, value, keyValueInformation, length, resultLength);
}

NTSTATUS ZwEnumerateValueKey(HANDLE keyHandle, ULONG index, KEY_VALUE_INFORMATION_CLASS infoClass,
                             PVOID keyValueInformation, ULONG length, PULONG resultLength)
{
    KernelState& state = requireState("ZwEnumerateValueKey");
    registry::KeyRef key;
    ACCESS_MASK access;
    NTSTATUS status = keyForCall(state, "ZwEnumerateValueKey", keyHandle, key, access);
    if (!NT_SUCCESS(status))
        return status;
    if (!(access & KEY_QUERY_VALUE))
        return STATUS_ACCESS_DENIED;
    if (resultLength == nullptr)
        return STATUS_INVALID_PARAMETER;
    registry::NamedValue named;
    status = ntStatusFromRegistry(state.registry.enumValue(key, index, named));
    if (!NT_SUCCESS(status))
        return status;
    return describeValue(infoClass, fromUtf8(named.name), named.value, keyValueInformation, length, resultLength);
}

NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG titleIndex, ULONG type, PVOID data,
                       ULONG dataSize)
{
    KernelState& state = requireState("ZwSetValueKey");
    registry::KeyRef key;
    ACCESS_MASK access;
    NTSTATUS status = keyForCall(state, "ZwSetValueKey", keyHandle, key, access);
    if (!NT_SUCCESS(status))
        return status;
    if (!(access & KEY_SET_VALUE))
        return STATUS_ACCESS_DENIED;
    if (data == nullptr && dataSize != 0)
        return STATUS_INVALID_PARAMETER;
    std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data), dataSize);
    return ntStatusFromRegistry(
        state.registry.setValue(key, valueNameOf(valueName), static_cast<registry::ValueType>(type), bytes));
}

NTSTATUS ZwDeleteValueKey(HANDLE keyHandle, PUNICODE_STRING valueName)
{
    KernelState& state = requireState("ZwDeleteValueKey");
    registry::KeyRef key;
    ACCESS_MASK access;
    NTSTATUS status = keyForCall(state, "ZwDeleteValueKey", keyHandle, key, access);
    if (!NT_SUCCESS(status))
        return status;
    if (!(access & KEY_SET_VALUE))
        return STATUS_ACCESS_DENIED;
    return ntStatusFromRegistry(state.registry.deleteValue(key, valueNameOf(valueName)));
}
