// The server building blocks of com_server/combase.h.
#include "com_server/combase.h"

#include <new>

namespace {

// Per module: this library is linked statically into each server and its symbols stay hidden.
std::atomic<LONG> g_cActiveObjects{0};
std::atomic<LONG> g_cServerLocks{0};

}  // namespace

CBaseObject::CBaseObject(LPCSTR pName) : m_pName(pName) { ++g_cActiveObjects; }

CBaseObject::~CBaseObject() { --g_cActiveObjects; }

LONG CBaseObject::ObjectsActive() { return g_cActiveObjects.load(); }

CUnknown::CUnknown(LPCSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName),
      // Without an owner the object is its own: its non-delegating unknown has IUnknown's layout.
      m_pUnknown(pUnk != nullptr ? pUnk
                                 : reinterpret_cast<LPUNKNOWN>(static_cast<PNDUNKNOWN>(this))) {}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown) {
        return GetInterface(reinterpret_cast<LPUNKNOWN>(static_cast<PNDUNKNOWN>(this)), ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
    const LONG count = --m_cRef;
    if (count == 0) {
        // Guards against a destructor that takes and drops a reference of its own.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CBaseObject("Class factory"), m_pTemplate(pTemplate) {}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        return GetInterface(static_cast<IClassFactory*>(this), ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CClassFactory::Release() {
    const LONG count = --m_cRef;
    if (count == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // An aggregated object can hand its owner only its non-delegating unknown.
    if (pUnkOuter != nullptr && riid != IID_IUnknown) return E_NOINTERFACE;

    HRESULT hr = S_OK;
    CUnknown* object = m_pTemplate->m_lpfnNew(pUnkOuter, &hr);
    if (object == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    // The temporary reference makes a failed query free the object.
    object->NonDelegatingAddRef();
    hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock) {
    if (fLock) {
        ++g_cServerLocks;
        return S_OK;
    }
    // An unlock without a lock is ignored rather than leaving a count below zero.
    LONG locks = g_cServerLocks.load();
    while (locks > 0 && !g_cServerLocks.compare_exchange_weak(locks, locks - 1)) {
    }
    return S_OK;
}

bool CClassFactory::IsLocked() { return g_cServerLocks.load() > 0; }

HRESULT ComServerGetClassObject(const CFactoryTemplate* pTemplates, int cTemplates, REFCLSID rclsid,
                                REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    for (int i = 0; i < cTemplates; ++i) {
        if (!pTemplates[i].IsClassID(rclsid)) continue;
        auto* factory = new (std::nothrow) CClassFactory(&pTemplates[i]);
        if (factory == nullptr) return E_OUTOFMEMORY;
        return GetInterface(static_cast<IClassFactory*>(factory), ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComServerCanUnloadNow() {
    return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() > 0 ? S_FALSE : S_OK;
}
