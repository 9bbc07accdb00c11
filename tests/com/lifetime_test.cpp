// Objects of the test server through CoCreateInstance: reference counting to destruction,
// QueryInterface rules, aggregation, and unloading only when DllCanUnloadNow agrees.
#include <atomic>

#include "com_fixture.h"

namespace comtest {
namespace {

// Tests here reach the server through COM activation, so registration in SetUp must come before
// the first create call. The objectsAlive() checks show whether the last references really
// destroyed the objects.
class ServerObjectTest : public InitializedComTest {
public:
    void SetUp() override {
        InitializedComTest::SetUp();
        registerTestServer();
    }

    // Returns an object whose single reference belongs to the caller. A failed creation is
    // recorded but does not stop the test, because ASSERT macros cannot be used in a function that
    // returns a value. The pointer then stays null, so callers test it before use.
    ICounter* createCounter(REFCLSID clsid = CLSID_TestCounter) {
        ICounter* counter = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                                   reinterpret_cast<void**>(&counter)),
                  S_OK);
        return counter;
    }
};

TEST_F(ServerObjectTest, TheLastReleaseDestroysTheObject) {
    ICounter* counter = createCounter();
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(objectsAlive(), 1);  // the class factory is gone already
    // Creation left one reference, AddRef makes two and the query below makes three. The releases
    // therefore return 2, 1 and 0, even though one of them goes through the IUnknown pointer: both
    // pointers share one count.
    EXPECT_EQ(counter->AddRef(), 2u);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(counter->Release(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(objectsAlive(), 1);
    EXPECT_EQ(counter->Increment(), 1);
    EXPECT_EQ(counter->Release(), 0u);
    EXPECT_EQ(objectsAlive(), 0);
}

TEST_F(ServerObjectTest, QueryInterfaceKeepsOneIdentityAndRefusesUnknownInterfaces) {
    ICounter* counter = createCounter();
    ASSERT_NE(counter, nullptr);
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ICounter* again = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(first->QueryInterface(IID_ICounter, reinterpret_cast<void**>(&again)), S_OK);
    ASSERT_EQ(again->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
    // COM compares objects by their IUnknown pointer, so a query for it must give the same address
    // whichever interface is asked.
    EXPECT_EQ(first, second);
    EXPECT_EQ(again, counter);
    // Both pointers reach the same stored value: the first call makes it 1, the second 2.
    EXPECT_EQ(counter->Increment(), 1);
    EXPECT_EQ(again->Increment(), 2);

    // Starts as a non-null dummy so that the check below proves a failed query clears the output
    // pointer.
    void* none = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(counter->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(counter->QueryInterface(IID_ICounter, nullptr), E_POINTER);

    // Creation and the three successful queries hold four references. Three releases leave one, so
    // the 0 returned by the last also shows that the two failed queries added none.
    second->Release();
    again->Release();
    first->Release();
    EXPECT_EQ(counter->Release(), 0u);
    EXPECT_EQ(objectsAlive(), 0);
}

TEST_F(ServerObjectTest, AFactoryFromCoGetClassObjectCreatesObjectsAndCounts) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(objectsAlive(), 1);
    ICounter* counter = nullptr;
    // A null output pointer leaves nowhere to return the object. The count of 2 below, factory
    // plus counter, shows that this call left no object behind.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ICounter, nullptr), E_POINTER);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
    EXPECT_EQ(objectsAlive(), 2);
    void* none = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(objectsAlive(), 2);  // the object the failed query made is gone again
    // Returning 0 while the counter is still alive shows that a created object holds no reference
    // on its factory.
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(counter->Release(), 0u);
    EXPECT_EQ(objectsAlive(), 0);
}

// The controlling unknown of an aggregate that holds one inner object.
class Outer : public IUnknown {
public:
    // Passing this as the outer unknown is what requests aggregation. The default riid obtains the
    // inner object's own unknown, the one pointer whose count is separate from the owner's.
    HRESULT create(REFCLSID clsid, REFIID riid = IID_IUnknown) {
        return CoCreateInstance(clsid, this, CLSCTX_INPROC_SERVER, riid, reinterpret_cast<void**>(&inner_));
    }
    // Gives up the reference that keeps the inner object alive. No destructor does this, so a test
    // that created an inner object must call it, after releasing the interfaces it obtained.
    // Clearing the pointer makes a second call do nothing.
    void destroy() {
        if (inner_ != nullptr) inner_->Release();
        inner_ = nullptr;
    }
    IUnknown* inner() const { return inner_; }
    LONG references() const { return refs_; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // Answering here, not in the inner object, gives the whole aggregate one identity.
        // Forwarding the other queries does not loop back, because inner_ is the inner object's
        // non-delegating unknown.
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner_ != nullptr ? inner_->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs_); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs_); }

private:
    // The initial 1 stands for the test that owns the object.
    std::atomic<LONG> refs_{1};
    IUnknown* inner_ = nullptr;
};

// Follows the owner's count from 1 to 2 with the ICounter query and to 3 with the identity query.
// Both releases then arrive at the owner and bring it back to 1, although one is made through the
// inner object's interface.
TEST_F(ServerObjectTest, AnAggregatedObjectDelegatesItsUnknownToTheOwner) {
    Outer outer;
    ASSERT_EQ(outer.create(CLSID_TestCounter), S_OK);
    ASSERT_NE(outer.inner(), nullptr);
    EXPECT_EQ(outer.references(), 1);  // the inner object holds no reference on its owner

    ICounter* counter = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
    EXPECT_EQ(outer.references(), 2);  // the inner interface counts on the owner
    IUnknown* identity = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.references(), 3);
    EXPECT_EQ(counter->Increment(), 1);
    identity->Release();
    counter->Release();
    EXPECT_EQ(outer.references(), 1);

    // With all interface pointers released, the inner object still lives through inner_, and
    // destroy() is what ends it.
    EXPECT_EQ(objectsAlive(), 1);
    outer.destroy();
    EXPECT_EQ(objectsAlive(), 0);
}

// The creator for this class refuses a non-null outer before constructing anything, hence the
// count of zero.
TEST_F(ServerObjectTest, AggregationIsRefusedByAClassThatCannotBeAggregated) {
    Outer outer;
    EXPECT_EQ(outer.create(CLSID_TestSolo), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(outer.inner(), nullptr);
    EXPECT_EQ(objectsAlive(), 0);
    // On its own the class works.
    ICounter* solo = createCounter(CLSID_TestSolo);
    ASSERT_NE(solo, nullptr);
    EXPECT_EQ(solo->Release(), 0u);
}

// An owner needs the non-delegating unknown, so COM allows no other interface in an aggregating
// creation. This class does offer ICounter, so the refusal comes from that rule and not from a
// missing interface.
TEST_F(ServerObjectTest, AnAggregateMayAskOnlyForTheInnerUnknown) {
    Outer outer;
    EXPECT_EQ(outer.create(CLSID_TestCounter, IID_ICounter), E_NOINTERFACE);
    EXPECT_EQ(outer.inner(), nullptr);
    EXPECT_EQ(objectsAlive(), 0);
}

// Takes away the reasons to stay loaded one by one: first a live object, then a server lock, and
// only with both gone may the library go.
TEST_F(ServerObjectTest, CoFreeUnusedLibrariesUnloadsOnlyWhenDllCanUnloadNowAgrees) {
    ICounter* counter = createCounter();
    ASSERT_NE(counter, nullptr);
    CoFreeUnusedLibraries();
    ASSERT_TRUE(isLoaded(KT_TEST_SERVER)) << "unloaded under a live object";
    EXPECT_EQ(counter->Increment(), 1);

    // A server lock keeps it loaded without any object.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    counter->Release();
    EXPECT_EQ(objectsAlive(), 0);
    CoFreeUnusedLibraries();
    ASSERT_TRUE(isLoaded(KT_TEST_SERVER)) << "unloaded while locked";

    // The lock belongs to the server, not to the factory that set it, so a new factory can undo
    // it. That factory must also be released before the unload attempt, since it counts as a live
    // object.
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(isLoaded(KT_TEST_SERVER));

    // Loaded again on the next activation, with fresh module state.
    ICounter* fresh = createCounter();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(objectsAlive(), 1);
    fresh->Release();
}

TEST_F(ComTest, TheLastCoUninitializeUnloadsTheServersThatAgree) {
    registerTestServer();
    // S_OK, where a repeated initialisation would give S_FALSE, shows that COM was not yet
    // initialised on this thread. The CoUninitialize below is therefore the last one.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ICounter* counter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                               reinterpret_cast<void**>(&counter)),
              S_OK);
    counter->Release();
    // Releasing the last object does not unload the library by itself; the check pins the unload
    // to CoUninitialize.
    ASSERT_TRUE(isLoaded(KT_TEST_SERVER));
    CoUninitialize();
    EXPECT_FALSE(isLoaded(KT_TEST_SERVER));
}

}  // namespace
}  // namespace comtest
