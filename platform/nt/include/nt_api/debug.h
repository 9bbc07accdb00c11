// Debugger output and assertions. Output goes to the host's capture (nt::Kernel).
#pragma once

#include "nt_api/base_types.h"

// printf-style; %ws / %ls / %S take a UTF-16 string, %wZ a PUNICODE_STRING. Returns 0.
ULONG DbgPrint(PCSTR format, ...);
ULONG DbgPrintEx(ULONG componentId, ULONG level, PCSTR format, ...);
void DbgBreakPoint();

inline constexpr ULONG DPFLTR_IHVAUDIO_ID = 0x5B;
inline constexpr ULONG DPFLTR_IHVDRIVER_ID = 0x4D;
inline constexpr ULONG DPFLTR_ERROR_LEVEL = 0;
inline constexpr ULONG DPFLTR_WARNING_LEVEL = 1;
inline constexpr ULONG DPFLTR_TRACE_LEVEL = 2;
inline constexpr ULONG DPFLTR_INFO_LEVEL = 3;

#define KdPrint(args) DbgPrint args
#define KdPrintEx(args) DbgPrintEx args

// A failed assertion is a verifier finding (the checked-build assertion).
void RtlAssert(PVOID failedAssertion, PVOID fileName, ULONG lineNumber, PCHAR message);
#ifndef ASSERT
#define ASSERT(expression) \
    ((!(expression)) ? (RtlAssert((PVOID) #expression, (PVOID)__FILE__, __LINE__, nullptr), FALSE) : TRUE)
#endif
#define NT_ASSERT(expression) ASSERT(expression)

// Marks code that may only run where paging is allowed (IRQL <= APC_LEVEL).
KIRQL KeGetCurrentIrql();
#define PAGED_CODE()                                                                                \
    ((KeGetCurrentIrql() > 1 /* APC_LEVEL */)                                                       \
         ? (RtlAssert((PVOID) "PAGED_CODE at raised IRQL", (PVOID)__FILE__, __LINE__, nullptr), FALSE) \
         : TRUE)
