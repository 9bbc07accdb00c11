// Memory manager: physically contiguous memory for DMA and memory descriptor lists.
#pragma once

#include "nt_api/base_types.h"

typedef enum _MEMORY_CACHING_TYPE {
    MmNonCached = 0,
    MmCached = 1,
    MmWriteCombined = 2,
} MEMORY_CACHING_TYPE;

typedef enum _MM_PAGE_PRIORITY {
    LowPagePriority = 0,
    NormalPagePriority = 16,
    HighPagePriority = 32,
} MM_PAGE_PRIORITY;

typedef enum _LOCK_OPERATION {
    IoReadAccess = 0,
    IoWriteAccess = 1,
    IoModifyAccess = 2,
} LOCK_OPERATION;

// Page-aligned block below (or at) highestAcceptableAddress from the machine's physical
// memory; NULL when no such block exists. PASSIVE_LEVEL only.
PVOID MmAllocateContiguousMemory(SIZE_T numberOfBytes, PHYSICAL_ADDRESS highestAcceptableAddress);
PVOID MmAllocateContiguousMemorySpecifyCache(SIZE_T numberOfBytes, PHYSICAL_ADDRESS lowestAcceptableAddress,
                                             PHYSICAL_ADDRESS highestAcceptableAddress,
                                             PHYSICAL_ADDRESS boundaryAddressMultiple,
                                             MEMORY_CACHING_TYPE cacheType);
void MmFreeContiguousMemory(PVOID baseAddress);
// Physical address of a byte inside contiguous memory; 0 for other addresses.
PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID baseAddress);

// ---- memory descriptor lists ----
typedef struct _MDL {
    struct _MDL* Next;
    CSHORT Size;
    CSHORT MdlFlags;
    PVOID Process;
    PVOID MappedSystemVa;
    PVOID StartVa;
    ULONG ByteCount;
    ULONG ByteOffset;
} MDL, *PMDL;

inline constexpr CSHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
inline constexpr CSHORT MDL_PAGES_LOCKED = 0x0002;
inline constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;
inline constexpr CSHORT MDL_ALLOCATED_FIXED_SIZE = 0x0008;

inline PVOID MmGetMdlVirtualAddress(const MDL* mdl) { return (PCHAR)mdl->StartVa + mdl->ByteOffset; }
inline ULONG MmGetMdlByteCount(const MDL* mdl) { return mdl->ByteCount; }
inline ULONG MmGetMdlByteOffset(const MDL* mdl) { return mdl->ByteOffset; }

struct _IRP;
// Describes [virtualAddress, +length); NULL for a zero length or no memory. IRQL <= DISPATCH_LEVEL.
PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota,
                   struct _IRP* irp);
void IoFreeMdl(PMDL mdl);
// Locks the pages; raises STATUS_ACCESS_VIOLATION (catch with __except) when the range
// is not accessible memory of the caller. IRQL <= APC_LEVEL.
void MmProbeAndLockPages(PMDL memoryDescriptorList, KPROCESSOR_MODE accessMode, LOCK_OPERATION operation);
void MmUnlockPages(PMDL memoryDescriptorList);
void MmBuildMdlForNonPagedPool(PMDL memoryDescriptorList);
// System address of locked pages; NULL on failure unless bugCheckOnFailure.
PVOID MmMapLockedPagesSpecifyCache(PMDL memoryDescriptorList, KPROCESSOR_MODE accessMode,
                                   MEMORY_CACHING_TYPE cacheType, PVOID requestedAddress,
                                   ULONG bugCheckOnFailure, ULONG priority);
PVOID MmMapLockedPages(PMDL memoryDescriptorList, KPROCESSOR_MODE accessMode);
void MmUnmapLockedPages(PVOID baseAddress, PMDL memoryDescriptorList);
PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority);
