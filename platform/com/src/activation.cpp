// Activation of in-process servers: CoGetClassObject and CoCreateInstance, and unloading.
#include <string>

#include "apartment.h"
#include "combaseapi.h"
#include "inproc_servers.h"

WINOLEAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                           LPVOID* ppv) {
    if (ppv == nullptr) return E_INVALIDARG;
    *ppv = nullptr;
    if (pvReserved != nullptr) return E_INVALIDARG;
    if (!com::threadMayUseCom()) return CO_E_NOTINITIALIZED;
    // Only in-process servers exist here; a request for any other kind finds none registered.
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    std::string path;
    const HRESULT found = com::findInprocServer(rclsid, path);
    if (FAILED(found)) return found;
    return com::getClassObjectFrom(path, rclsid, riid, ppv);
}

WINOLEAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                           LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<LPVOID*>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

WINOLEAPI_(void) CoFreeUnusedLibraries() { com::freeUnusedServers(); }
