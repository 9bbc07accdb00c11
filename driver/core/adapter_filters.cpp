// CAdapter: the model's filter factories. One factory per row of the model's table, each in its
// own factory block, registered with its reference string and its interface registry values.
// PASSIVE_LEVEL, from device start.
#include "core/adapter.h"

#include "board/filter_tables.h"
#include "core/pool.h"
#include "ks/filter_factory_block.h"

namespace kestrel {
namespace {

// The KS proxy: user-mode clients open every filter interface through it.
constexpr WCHAR kKsProxyClsid[] = u"{17CCA71B-ECD7-11D0-B908-00A0C9223196}";

// Copies a row string into a local buffer, cut and still terminated when too long.
template <ULONG Chars>
void CopyTerminated(WCHAR (&target)[Chars], const WCHAR* source, ULONG sourceChars)
{
    ULONG i = 0;
    for (; i + 1 < Chars && i < sourceChars && source[i] != 0; ++i)
        target[i] = source[i];
    target[i] = 0;
}

ULONG LengthOf(const WCHAR* text)
{
    ULONG length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

NTSTATUS WriteStringValue(HANDLE key, PCWSTR name, PCWSTR value)
{
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    return ZwSetValueKey(key, &valueName, 0, REG_SZ, const_cast<PWCHAR>(value),
                         (LengthOf(value) + 1) * sizeof(WCHAR));
}

// "CLSID" and "FriendlyName" of the factory's interface, then its interfaces are enabled.
NTSTATUS RegisterInterfaceValues(PKSFILTERFACTORY factory, PCWSTR friendlyName)
{
    PUNICODE_STRING link = KsFilterFactoryGetSymbolicLink(factory);
    if (link == nullptr)
        return STATUS_UNSUCCESSFUL;
    HANDLE key = nullptr;
    NTSTATUS status = IoOpenDeviceInterfaceRegistryKey(link, KEY_WRITE, &key);
    if (NT_SUCCESS(status)) {
        status = WriteStringValue(key, u"CLSID", kKsProxyClsid);
        if (NT_SUCCESS(status))
            status = WriteStringValue(key, u"FriendlyName", friendlyName);
        ZwClose(key);
    }
    if (NT_SUCCESS(status))
        status = KsFilterFactorySetDeviceClassesState(factory, TRUE);
    return status;
}

void FreeFactoryBlock(PVOID block)
{
    PoolFree(block);
}

}  // namespace
}  // namespace kestrel

NTSTATUS CAdapter::CreateFilterFactories(const kestrel::FILTER_TABLE_ENTRY* table, ULONG count, PVOID out)
{
    using kestrel::FILTER_FACTORY_BLOCK;
    m_FilterTable = table;
    m_FilterTableCount = count;
    if (out != nullptr)
        *static_cast<PVOID*>(out) = nullptr;
    if (!IsListEmpty(&m_FilterFactories))
        return STATUS_SUCCESS;

    NTSTATUS result = STATUS_UNSUCCESSFUL;
    for (ULONG i = 0; table != nullptr && i < count; ++i) {
        const kestrel::FILTER_TABLE_ENTRY& row = table[i];
        auto* block = static_cast<FILTER_FACTORY_BLOCK*>(
            kestrel::PoolAllocateZeroed(NonPagedPool, sizeof(FILTER_FACTORY_BLOCK), kestrel::kPoolTag));
        if (block == nullptr)
            continue;
        if (!NT_SUCCESS(KsAddItemToObjectBag(m_KsDevice->Bag, block, kestrel::FreeFactoryBlock))) {
            kestrel::PoolFree(block);
            continue;
        }
        if (!kestrel::FillFactoryBlock(*block, row)) {
            result = STATUS_UNSUCCESSFUL;
            continue;
        }
        InsertTailList(&m_FilterFactories, &block->Link);
        if (out != nullptr && *static_cast<PVOID*>(out) == nullptr)
            *static_cast<PVOID*>(out) = block;

        WCHAR friendlyName[kestrel::kFilterFriendlyNameChars];
        WCHAR reference[kestrel::kFilterReferenceChars];
        kestrel::CopyTerminated(friendlyName, row.FriendlyName, kestrel::kFilterFriendlyNameChars);
        kestrel::CopyTerminated(reference, row.ReferenceString, kestrel::kFilterReferenceChars);

        KsAcquireDevice(m_KsDevice);
        if (m_WdmLevel == kestrel::kWdmVista)
            kestrel::ApplyVistaPinNames(*block, row);
        PKSFILTERFACTORY factory = nullptr;
        result = KsCreateFilterFactory(m_KsDevice->FunctionalDeviceObject, &block->Filter, reference, nullptr,
                                       KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory);
        if (NT_SUCCESS(result)) {
            block->Factory = factory;
            result = kestrel::RegisterInterfaceValues(factory, friendlyName);
        }
        KsReleaseDevice(m_KsDevice);
        if (factory != nullptr)
            factory->Context = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(row.Id));
    }
    return result;
}

void CAdapter::ReleaseFilterFactories()
{
    while (!IsListEmpty(&m_FilterFactories)) {
        PLIST_ENTRY entry = RemoveHeadList(&m_FilterFactories);
        auto* block = CONTAINING_RECORD(entry, kestrel::FILTER_FACTORY_BLOCK, Link);
        KsRemoveItemFromObjectBag(m_KsDevice->Bag, block, TRUE);
    }
}
