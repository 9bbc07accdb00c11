// A small in-process server for the COM tests, built on the server building blocks.
#include "com_server/combase.h"
#include "test_classes.h"

namespace {

// One class serves both CLSIDs. The two static creators differ in whether they accept an outer
// unknown, and the template table picks between them.
class CTestCounter : public CUnknown, public ICounter {
public:
    CTestCounter(LPCSTR name, LPUNKNOWN outer) : CUnknown(name, outer) {}

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Handles ICounter alone. A null ppv or another riid falls through to the base, which
        // supplies the error codes.
        if (ppv != nullptr && riid == IID_ICounter) return GetInterface(static_cast<ICounter*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP_(LONG) Increment() override { return ++value_; }

    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
        return new CTestCounter("Test counter", outer);
    }

    // The same object, for a class that cannot be part of an aggregate.
    static CUnknown* CreateSolo(LPUNKNOWN outer, HRESULT* phr) {
        // Refusing before the allocation leaves nothing to clean up.
        if (outer != nullptr) {
            *phr = CLASS_E_NOAGGREGATION;
            return nullptr;
        }
        return new CTestCounter("Test solo", nullptr);
    }

private:
    // A plain LONG, so concurrent Increment calls on one object would need outside locking.
    LONG value_ = 0;
};

const CFactoryTemplate g_Templates[] = {
    {u"Test counter", &CLSID_TestCounter, CTestCounter::CreateInstance},
    {u"Test solo", &CLSID_TestSolo, CTestCounter::CreateSolo},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                            LPVOID* ppv) {
    // The entry count comes from the array itself, so a new row is picked up without another edit.
    return ComServerGetClassObject(g_Templates, sizeof(g_Templates) / sizeof(g_Templates[0]), rclsid, riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return ComServerCanUnloadNow(); }

// C linkage keeps the exported name equal to TEST_SERVER_OBJECTS_ALIVE; renaming one without the
// other breaks the lookup by name.
extern "C" __attribute__((visibility("default"))) LONG TestServerObjectsAlive() {
    return CBaseObject::ObjectsActive();
}
