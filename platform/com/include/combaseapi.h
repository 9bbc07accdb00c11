// The COM library: apartments, activation of in-process servers through the registry, library
// unloading, GUID text and task memory.
//
// Threads: every function may be called from any thread. A thread uses COM between a successful
// CoInitialize/CoInitializeEx and its matching CoUninitialize; a thread that never initialized
// works in the process's multithreaded apartment as long as some thread has initialized one
// (the implicit apartment), and gets CO_E_NOTINITIALIZED otherwise.
//
// Activation: CoGetClassObject and CoCreateInstance read the default value of
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 (REG_SZ, or REG_EXPAND_SZ with %NAME% taken from
// the environment) as the path of a shared object, load it with dlopen once per process, and call
// its exported DllGetClassObject. A 32-bit process reads the 32-bit view first,
// HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Classes\CLSID\{clsid} (on 64-bit Windows the same key
// as HKEY_CLASSES_ROOT\WOW6432Node\CLSID), and the plain key after it.
// Which registry store is read: see com/registry_binding.h.
#pragma once

#include "com_api/com_types.h"
#include "unknwn.h"

WINOLEAPI CoInitialize(LPVOID pvReserved);
WINOLEAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
WINOLEAPI_(void) CoUninitialize();

WINOLEAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                           LPVOID* ppv);
WINOLEAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                           LPVOID* ppv);

// Asks every loaded server's DllCanUnloadNow and unloads those that answer S_OK.
WINOLEAPI_(void) CoFreeUnusedLibraries();

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (hex digits in either case) to a GUID; anything else
// is CO_E_CLASSSTRING (CO_E_IIDSTRING for IIDFromString) and leaves the output zeroed.
WINOLEAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
WINOLEAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
// Writes the braced upper-case form with its terminator; returns the characters written
// including the terminator (39), or 0 when cchMax is too small.
WINOLEAPI_(int) StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The same text in memory from CoTaskMemAlloc, which the caller frees with CoTaskMemFree.
WINOLEAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
WINOLEAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);

WINOLEAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb);
WINOLEAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
WINOLEAPI_(void) CoTaskMemFree(LPVOID pv);

// The exports of an in-process server, as CoGetClassObject and CoFreeUnusedLibraries call them.
typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* LPFNCANUNLOADNOW)();
