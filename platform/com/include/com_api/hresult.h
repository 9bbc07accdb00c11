// HRESULT values with their Windows numbers, and the macros that build and test them. An HRESULT
// is a 32-bit LONG: bit 31 set means failure, bits 16-26 the facility, bits 0-15 the code.
#pragma once

#include "win32_api/base_types.h"

#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1
#define FACILITY_NULL 0
#define FACILITY_RPC 1
#define FACILITY_ITF 4
#define FACILITY_WIN32 7

// Tests only the sign, so S_FALSE counts as success. The cast matters: an unsigned 0x80004005
// would compare as >= 0 and a failure would pass.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)
#define HRESULT_SEVERITY(hr) (((hr) >> 31) & 0x1)
// The fields are shifted as ULONG, so severity 1 reaches bit 31 without signed overflow.
// MAKE_HRESULT(1, FACILITY_ITF, 0x110) gives 0x80040110, the value of CLASS_E_NOAGGREGATION.
#define MAKE_HRESULT(sev, fac, code)                                                               \
    static_cast<HRESULT>((static_cast<ULONG>(sev) << 31) | (static_cast<ULONG>(fac) << 16) |      \
                         static_cast<ULONG>(code))

// A Win32 error code as an HRESULT of the Win32 facility; 0 stays S_OK.
inline constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    // A value with bit 31 set turns negative here and is returned unchanged, so converting an
    // existing failure HRESULT again does no harm. A positive code keeps only its low 16 bits: 5
    // becomes 0x80070005.
    return static_cast<HRESULT>(error) <= 0
               ? static_cast<HRESULT>(error)
               : static_cast<HRESULT>((error & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// Where long is 64 bits, a literal such as 0x80004005L is positive; the cast makes it the negative
// 32-bit value that functions return, so equality tests match.
#define _HRESULT_TYPEDEF_(value) (static_cast<HRESULT>(value))

#define S_OK _HRESULT_TYPEDEF_(0x00000000L)
// Passes SUCCEEDED, so a caller that must tell it from S_OK, as with ComServerCanUnloadNow, has to
// compare the value itself.
#define S_FALSE _HRESULT_TYPEDEF_(0x00000001L)
#define NOERROR S_OK

#define E_UNEXPECTED _HRESULT_TYPEDEF_(0x8000FFFFL)
#define E_NOTIMPL _HRESULT_TYPEDEF_(0x80004001L)
#define E_NOINTERFACE _HRESULT_TYPEDEF_(0x80004002L)
#define E_POINTER _HRESULT_TYPEDEF_(0x80004003L)
#define E_ABORT _HRESULT_TYPEDEF_(0x80004004L)
#define E_FAIL _HRESULT_TYPEDEF_(0x80004005L)
// The 0x8007 values carry facility 7 with a Win32 code below: 5 here, then 6, 14 and 87.
#define E_ACCESSDENIED _HRESULT_TYPEDEF_(0x80070005L)
#define E_HANDLE _HRESULT_TYPEDEF_(0x80070006L)
#define E_OUTOFMEMORY _HRESULT_TYPEDEF_(0x8007000EL)
#define E_INVALIDARG _HRESULT_TYPEDEF_(0x80070057L)

#define CLASS_E_NOAGGREGATION _HRESULT_TYPEDEF_(0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE _HRESULT_TYPEDEF_(0x80040111L)

#define REGDB_E_READREGDB _HRESULT_TYPEDEF_(0x80040150L)
#define REGDB_E_WRITEREGDB _HRESULT_TYPEDEF_(0x80040151L)
#define REGDB_E_KEYMISSING _HRESULT_TYPEDEF_(0x80040152L)
#define REGDB_E_INVALIDVALUE _HRESULT_TYPEDEF_(0x80040153L)
#define REGDB_E_CLASSNOTREG _HRESULT_TYPEDEF_(0x80040154L)

#define CO_E_NOTINITIALIZED _HRESULT_TYPEDEF_(0x800401F0L)
#define CO_E_ALREADYINITIALIZED _HRESULT_TYPEDEF_(0x800401F1L)
#define CO_E_CLASSSTRING _HRESULT_TYPEDEF_(0x800401F3L)
#define CO_E_IIDSTRING _HRESULT_TYPEDEF_(0x800401F4L)
#define CO_E_DLLNOTFOUND _HRESULT_TYPEDEF_(0x800401F8L)
#define CO_E_ERRORINDLL _HRESULT_TYPEDEF_(0x800401F9L)

#define RPC_E_CHANGED_MODE _HRESULT_TYPEDEF_(0x80010106L)

static_assert(sizeof(HRESULT) == 4, "HRESULT is 32 bits");
static_assert(FAILED(E_NOINTERFACE) && SUCCEEDED(S_FALSE), "severity bit");
// Evaluated at compile time, which needs HRESULT_FROM_WIN32 to stay constexpr; 14 is 0x0E and 87
// is 0x57.
static_assert(HRESULT_FROM_WIN32(14) == E_OUTOFMEMORY && HRESULT_FROM_WIN32(87) == E_INVALIDARG,
              "Win32 facility");
