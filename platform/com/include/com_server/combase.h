// The building blocks of an in-process server, linked into each server module (target
// kt_com_server): objects with a non-delegating unknown that can be aggregated, a class factory
// driven by a table of class templates, and the module's object and lock counts behind
// DllCanUnloadNow.
//
// A server declares its classes in a template table and implements its exports with the two
// helpers at the end:
//
//   const CFactoryTemplate g_Templates[] = {{L"Name", &CLSID_Thing, CThing::CreateInstance}};
//   STDAPI DllGetClassObject(REFCLSID c, REFIID i, LPVOID* p)
//       { return ComServerGetClassObject(g_Templates, 1, c, i, p); }
//   STDAPI DllCanUnloadNow() { return ComServerCanUnloadNow(); }
//
// Counts are per module: every object derived from CBaseObject (class factories included) counts
// while it exists, and IClassFactory::LockServer(TRUE) counts until its LockServer(FALSE).
// Threads: counts and reference counts are atomic; everything else follows the object's own
// rules.
#pragma once

#include <atomic>

#include "objbase.h"

// IUnknown's three methods under other names, so that an object can offer its own identity
// (the non-delegating unknown) while its interfaces delegate to the aggregate's owner.
interface INonDelegatingUnknown {
    STDMETHOD(NonDelegatingQueryInterface)(REFIID riid, void** ppv) PURE;
    STDMETHOD_(ULONG, NonDelegatingAddRef)() PURE;
    STDMETHOD_(ULONG, NonDelegatingRelease)() PURE;

protected:
    ~INonDelegatingUnknown() = default;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

// Counts the live objects of the module; the name is for diagnostics.
class CBaseObject {
public:
    explicit CBaseObject(LPCSTR pName);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    LPCSTR Name() const { return m_pName; }
    static LONG ObjectsActive();

private:
    LPCSTR m_pName;
};

// An object with a reference count and an owner: itself, or the outer unknown of the aggregate
// it was created into. The object deletes itself when its count reaches 0. It holds no
// reference on its owner (the owner holds the object).
class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(LPCSTR pName, LPUNKNOWN pUnk);
    ~CUnknown() override = default;

    // The unknown every interface of the object delegates to.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    // IID_IUnknown gives the non-delegating unknown (the object's identity); a class adds its
    // interfaces by overriding this and falling back to it.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

private:
    std::atomic<LONG> m_cRef{0};
    LPUNKNOWN m_pUnknown;
};

// Hands out an interface pointer with one reference added.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// The IUnknown methods of a CUnknown-derived class's interfaces: all of them go to the owner.
#define DECLARE_IUNKNOWN                                                                           \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {                                \
        return GetOwner()->QueryInterface(riid, ppv);                                              \
    }                                                                                              \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }                         \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

// Creates one object of a class. pUnkOuter is the aggregate's owner or null; a class that cannot
// be aggregated sets *phr = CLASS_E_NOAGGREGATION and returns null. A failure returns null with
// *phr set, or an object with *phr set (which the factory then deletes).
typedef CUnknown* (*LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);

// One class of the server: its name (UTF-16), class id and creation function.
struct CFactoryTemplate {
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;

    bool IsClassID(REFCLSID rclsid) const { return *m_ClsID == rclsid; }
};

// The class object of one template.
class CClassFactory : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // E_POINTER without ppv; with an owner the iid must be IID_IUnknown, else E_NOINTERFACE; then
    // the template's creation function (E_OUTOFMEMORY when it gives nothing and no reason) and a
    // query of the new object for riid.
    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    static bool IsLocked();

private:
    ~CClassFactory() override = default;

    std::atomic<LONG> m_cRef{0};
    const CFactoryTemplate* m_pTemplate;
};

// DllGetClassObject over a template table: riid must be IID_IUnknown or IID_IClassFactory
// (else E_NOINTERFACE), rclsid one of the templates' (else CLASS_E_CLASSNOTAVAILABLE); a new
// class factory with one reference, or E_OUTOFMEMORY.
HRESULT ComServerGetClassObject(const CFactoryTemplate* pTemplates, int cTemplates, REFCLSID rclsid,
                                REFIID riid, void** ppv);

// DllCanUnloadNow: S_FALSE while the server is locked or any of its objects exists, else S_OK.
HRESULT ComServerCanUnloadNow();
