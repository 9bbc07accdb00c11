// CAdapter: the model's filter factories and the open-filter bookkeeping. PASSIVE_LEVEL.
#include "core/adapter.h"

#include "board/filter_tables.h"

// Unfinished: builds one filter factory per row; the factories arrive with the KS filters. Until
// then the table is kept so the filter code can build from it, and no factory exists.
NTSTATUS CAdapter::CreateFilterFactories(const kestrel::FILTER_TABLE_ENTRY* table, ULONG count, PVOID out)
{
    m_FilterTable = table;
    m_FilterTableCount = count;
    if (out != nullptr)
        *static_cast<PVOID*>(out) = nullptr;
    return STATUS_SUCCESS;
}
