#include "registry_support.h"

#include "registry/paths.h"
#include "unicode.h"
#include "verifier_checks.h"

namespace nt::detail {

NTSTATUS ntStatusFromRegistry(registry::Status status)
{
    switch (status) {
    case registry::Status::Success: return STATUS_SUCCESS;
    case registry::Status::NotFound: return STATUS_OBJECT_NAME_NOT_FOUND;
    case registry::Status::NoMoreItems: return STATUS_NO_MORE_ENTRIES;
    case registry::Status::AccessDenied: return STATUS_ACCESS_DENIED;
    case registry::Status::KeyHasSubkeys: return STATUS_CANNOT_DELETE;
    case registry::Status::KeyDeleted: return STATUS_KEY_DELETED;
    case registry::Status::InvalidArgument: return STATUS_OBJECT_NAME_INVALID;
    case registry::Status::StoreError: return STATUS_REGISTRY_IO_FAILED;
    }
    return STATUS_UNSUCCESSFUL;
}

ACCESS_MASK expandKeyAccess(ACCESS_MASK access)
{
    ACCESS_MASK expanded = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (access & GENERIC_READ)
        expanded |= KEY_READ;
    if (access & GENERIC_WRITE)
        expanded |= KEY_WRITE;
    if (access & GENERIC_EXECUTE)
        expanded |= KEY_READ;
    if (access & (GENERIC_ALL | MAXIMUM_ALLOWED))
        expanded |= KEY_ALL_ACCESS;
    return expanded;
}

NTSTATUS openKeyHandle(KernelState& state, HANDLE root, const std::u16string& path, bool create, ACCESS_MASK access,
                       HANDLE* handle, ULONG* disposition)
{
    if (handle == nullptr)
        return STATUS_INVALID_PARAMETER;
    *handle = nullptr;
    std::string utf8 = toUtf8(path);
    registry::KeyRef base{};
    std::string subPath;
    if (root != nullptr) {
        ACCESS_MASK rootAccess;
        NTSTATUS status = keyFromHandle(state, root, base, rootAccess);
        if (!NT_SUCCESS(status))
            return status;
        if (!utf8.empty() && utf8.front() == '\\')
            return STATUS_OBJECT_PATH_INVALID;
        subPath = utf8;
    } else {
        registry::KeyLocation location;
        if (registry::parseKernelPath(utf8, location) != registry::Status::Success)
            return STATUS_OBJECT_NAME_INVALID;
        base = state.registry.rootKey(location.root);
        subPath = location.path;
    }
    registry::KeyRef key{};
    registry::Status result;
    bool created = false;
    if (create)
        result = state.registry.createKey(base, subPath, key, &created);
    else
        result = state.registry.openKey(base, subPath, key);
    if (result != registry::Status::Success)
        return ntStatusFromRegistry(result);
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    HandleTable::Entry entry;
    entry.kind = HandleTable::Kind::Key;
    entry.key = key;
    entry.access = expandKeyAccess(access);
    *handle = state.handles.insert(entry);
    return STATUS_SUCCESS;
}

NTSTATUS keyFromHandle(KernelState& state, HANDLE handle, registry::KeyRef& key, ACCESS_MASK& access)
{
    HandleTable::Entry entry;
    if (!state.handles.lookup(handle, entry) || entry.kind != HandleTable::Kind::Key)
        return STATUS_INVALID_HANDLE;
    key = entry.key;
    access = entry.access;
    return STATUS_SUCCESS;
}

bool registryCallAllowed(const char* routine)
{
    return checkIrqlAtMost(PASSIVE_LEVEL, routine) && checkNotStreamingPath("registry call", routine);
}

NTSTATUS keyForCall(KernelState& state, const char* routine, HANDLE handle, registry::KeyRef& key,
                    ACCESS_MASK& access)
{
    if (!registryCallAllowed(routine))
        return STATUS_INVALID_DEVICE_STATE;
    return keyFromHandle(state, handle, key, access);
}

void closeKeyHandle(KernelState& state, HANDLE handle)
{
    HandleTable::Entry entry;
    state.handles.close(handle, entry);
}

}  // namespace nt::detail
