// Executive: pool, fast mutexes, system work items, timer resolution, raised statuses.
#pragma once

#include "nt_api/base_types.h"
#include "nt_api/ke.h"

// ---- pool ----
typedef enum _POOL_TYPE {
    NonPagedPool = 0,
    PagedPool = 1,
    NonPagedPoolMustSucceed = 2,
    NonPagedPoolCacheAligned = 4,
    PagedPoolCacheAligned = 5,
    NonPagedPoolNx = 512,
} POOL_TYPE;

// Tags are four characters, first character in the low byte (as the debugger shows them).
// NonPagedPool at IRQL <= DISPATCH_LEVEL, PagedPool at IRQL <= APC_LEVEL.
// Returns NULL when the pool cannot satisfy the request. Contents are not zeroed.
PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);
PVOID ExAllocatePool(POOL_TYPE poolType, SIZE_T numberOfBytes);
// A tag that differs from the allocation's, or a block freed twice, is a finding.
void ExFreePoolWithTag(PVOID p, ULONG tag);
void ExFreePool(PVOID p);

// ---- fast mutexes (raise to APC_LEVEL while held; not recursive) ----
typedef struct _FAST_MUTEX {
    LONG Count;
    PKTHREAD Owner;
    ULONG Contention;
    KEVENT Event;
    ULONG OldIrql;
} FAST_MUTEX, *PFAST_MUTEX;
void ExInitializeFastMutex(PFAST_MUTEX fastMutex);
void ExAcquireFastMutex(PFAST_MUTEX fastMutex);
BOOLEAN ExTryToAcquireFastMutex(PFAST_MUTEX fastMutex);
void ExReleaseFastMutex(PFAST_MUTEX fastMutex);

// ---- system worker threads ----
typedef enum _WORK_QUEUE_TYPE {
    CriticalWorkQueue = 0,
    DelayedWorkQueue = 1,
    HyperCriticalWorkQueue = 2,
} WORK_QUEUE_TYPE;

typedef void WORKER_THREAD_ROUTINE(PVOID parameter);
typedef WORKER_THREAD_ROUTINE* PWORKER_THREAD_ROUTINE;
typedef struct _WORK_QUEUE_ITEM {
    LIST_ENTRY List;
    PWORKER_THREAD_ROUTINE WorkerRoutine;
    PVOID Parameter;
} WORK_QUEUE_ITEM, *PWORK_QUEUE_ITEM;
inline void ExInitializeWorkItem(PWORK_QUEUE_ITEM item, PWORKER_THREAD_ROUTINE routine, PVOID parameter)
{
    item->WorkerRoutine = routine;
    item->Parameter = parameter;
    item->List.Flink = nullptr;
}
// The routine runs at PASSIVE_LEVEL on a system worker thread. IRQL <= DISPATCH_LEVEL.
void ExQueueWorkItem(PWORK_QUEUE_ITEM workItem, WORK_QUEUE_TYPE queueType);

// ---- timer resolution ----
// Resolution in 100-ns units. With setResolution TRUE the request is kept until
// released with FALSE; returns the resolution in force afterwards.
ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN setResolution);

// ---- raised statuses (structured exceptions) ----
// Kernel routines that raise on failure (MmProbeAndLockPages, ExRaiseStatus) throw
// NtRaisedStatus; drivers catch it with __try / __except as on Windows.
struct NtRaisedStatus {
    NTSTATUS status;
};
[[noreturn]] void ExRaiseStatus(NTSTATUS status);

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
// The C++ library may already define __try as try; __except is ours alone.
#ifndef __try
#define __try try
#endif
#ifndef __except
#define __except(filter) catch (const ::NtRaisedStatus& ntRaisedStatus_)
#define GetExceptionCode() (ntRaisedStatus_.status)
#endif

// ---- processor features ----
// Feature numbers as the kernel reports them. Callable at any IRQL.
#define PF_XMMI64_INSTRUCTIONS_AVAILABLE 10
#define PF_SSE3_INSTRUCTIONS_AVAILABLE 13
#define PF_SSSE3_INSTRUCTIONS_AVAILABLE 36
#define PF_SSE4_1_INSTRUCTIONS_AVAILABLE 37
#define PF_SSE4_2_INSTRUCTIONS_AVAILABLE 38
#define PF_AVX_INSTRUCTIONS_AVAILABLE 39
#define PF_AVX2_INSTRUCTIONS_AVAILABLE 40
// TRUE when every processor of the machine has the feature (the host's own processor, asked with
// CPUID, less any feature the host hides for a test). Unknown numbers: FALSE.
BOOLEAN ExIsProcessorFeaturePresent(ULONG processorFeature);
