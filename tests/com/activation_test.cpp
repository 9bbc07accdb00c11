// CoCreateInstance through the registry store: what each broken registration gives, and what a
// working one gives.
#include <thread>

#include "com_fixture.h"

namespace comtest {
namespace {

void* const kGarbage = reinterpret_cast<void*>(0x1);

TEST_F(ComTest, CoCreateInstanceBeforeCoInitializeFailsWithNotInitialized) {
    registerTestServer();
    void* object = kGarbage;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_FALSE(isLoaded(KT_TEST_SERVER));
}

TEST_F(ComTest, AThreadWithoutCoInitializeWorksInTheProcessMultithreadedApartment) {
    registerTestServer();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    HRESULT insideApartment = E_FAIL;
    std::thread([&] {
        IUnknown* object = nullptr;
        insideApartment = CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                           reinterpret_cast<void**>(&object));
        if (object != nullptr) object->Release();
    }).join();
    CoUninitialize();
    EXPECT_EQ(insideApartment, S_OK);

    HRESULT afterApartment = S_OK;
    std::thread([&] {
        void* object = nullptr;
        afterApartment = CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object);
    }).join();
    EXPECT_EQ(afterApartment, CO_E_NOTINITIALIZED);
}

TEST_F(ComTest, InitializationIsCountedPerThreadAndKeepsItsModel) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(CoInitializeEx(reinterpret_cast<void*>(1), COINIT_APARTMENTTHREADED), E_INVALIDARG);
    CoUninitialize();
    // One of the two successful initializations is still open.
    registerTestServer();
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    if (object != nullptr) object->Release();
    CoUninitialize();
    void* again = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &again),
              CO_E_NOTINITIALIZED);
    CoUninitialize();  // unbalanced: ignored
}

struct BrokenRegistration {
    const char* name;
    void (*registerIt)(ComTest&);
    CLSID clsid;
    DWORD context;
    HRESULT expected;
};

class BrokenRegistrationTest : public InitializedComTest,
                               public ::testing::WithParamInterface<BrokenRegistration> {};

TEST_P(BrokenRegistrationTest, CoCreateInstanceReportsIt) {
    GetParam().registerIt(*this);
    void* object = kGarbage;
    EXPECT_EQ(CoCreateInstance(GetParam().clsid, nullptr, GetParam().context, IID_IUnknown, &object),
              GetParam().expected);
    EXPECT_EQ(object, nullptr);
}

void registerNothing(ComTest&) {}

const BrokenRegistration kBrokenRegistrations[] = {
    {"ClassNotRegistered", registerNothing, CLSID_TestCounter, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
    {"ClassKeyWithoutInprocServer32", [](ComTest& t) { t.registerClassWithoutServer(CLSID_TestCounter); },
     CLSID_TestCounter, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
    {"EmptyInprocServer32Path",
     [](ComTest& t) { t.registerServer(CLSID_TestCounter, ""); },
     CLSID_TestCounter, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
    {"InprocServer32NamesNoFile",
     [](ComTest& t) {
         t.registerServer(CLSID_TestCounter, "/nonexistent/libnothing.so");
     },
     CLSID_TestCounter, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
    {"InprocServer32NamesAFileThatIsNoLibrary",
     [](ComTest& t) {
         t.registerServer(CLSID_TestCounter, (t.folder_ / "registry.db").string());
     },
     CLSID_TestCounter, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
    {"ServerWithoutDllGetClassObject",
     [](ComTest& t) { t.registerServer(CLSID_TestCounter, KT_NO_ENTRY_SERVER); },
     CLSID_TestCounter, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
    {"ServerDoesNotKnowTheClass",
     [](ComTest& t) {
         t.registerServer(CLSID_TestUnknownToServer, KT_TEST_SERVER);
     },
     CLSID_TestUnknownToServer, CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
    {"OnlyALocalServerAskedFor", [](ComTest& t) { t.registerTestServer(); },
     CLSID_TestCounter, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
};

INSTANTIATE_TEST_SUITE_P(Registrations, BrokenRegistrationTest, ::testing::ValuesIn(kBrokenRegistrations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitializedComTest, AServerWithoutDllGetClassObjectIsNotLeftLoaded) {
    registerServer(CLSID_TestCounter, KT_NO_ENTRY_SERVER);
    void* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_ERRORINDLL);
    EXPECT_FALSE(isLoaded(KT_NO_ENTRY_SERVER));
}

TEST_F(InitializedComTest, AnExpandStringPathTakesItsVariablesFromTheEnvironment) {
    const std::filesystem::path server(KT_TEST_SERVER);
    setenv("KT_COM_TEST_SERVER_DIR", server.parent_path().c_str(), 1);
    registerServer(CLSID_TestCounter, "%KT_COM_TEST_SERVER_DIR%/" + server.filename().string(), nativeClassesKey(),
                   registry::ValueType::ExpandString);
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    if (object != nullptr) object->Release();
    unsetenv("KT_COM_TEST_SERVER_DIR");
}

TEST_F(InitializedComTest, TheClassIsReadFromTheViewOfTheProcessWordSize) {
    // The other view names nothing loadable; only the view this build reads finds the server.
    const std::string otherView =
        sizeof(void*) == 4 ? "SOFTWARE\\Classes\\CLSID" : "SOFTWARE\\Wow6432Node\\Classes\\CLSID";
    registerServer(CLSID_TestCounter, "/nonexistent/other-view.so", otherView);
    registerServer(CLSID_TestCounter, KT_TEST_SERVER, nativeClassesKey());
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    if (object != nullptr) object->Release();
}

TEST_F(InitializedComTest, AClassRegisteredOnlyUnderThePlainKeyIsFoundByEveryBuild) {
    // A registry of 32-bit Windows has no 32-bit view; a 32-bit build falls back to the plain key.
    registerServer(CLSID_TestCounter, KT_TEST_SERVER, "SOFTWARE\\Classes\\CLSID");
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    if (object != nullptr) object->Release();
}

TEST_F(InitializedComTest, TheProgramsRegistryPathWinsOverTheEnvironmentAsForTheMachine) {
    registerTestServer();  // in the store the fixture bound as the program's path
    const std::filesystem::path other = folder_ / "environment.db";
    { registry::Store empty(other); }
    setenv("KESTREL_REGISTRY", other.c_str(), 1);
    com::host::setRegistryPath(folder_ / "registry.db");
    EXPECT_EQ(com::host::registryPath(), folder_ / "registry.db");
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    if (object != nullptr) object->Release();

    // Without a program path the environment names the store: the empty one.
    com::host::setRegistryPath(std::nullopt);
    EXPECT_EQ(com::host::registryPath(), other);
    void* none = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &none),
              REGDB_E_CLASSNOTREG);
    unsetenv("KESTREL_REGISTRY");
}

TEST_F(InitializedComTest, ARegistryThatCannotBeOpenedGivesReadRegDb) {
    // A folder where the store file should be.
    std::filesystem::create_directories(folder_ / "blocked.db");
    com::host::setRegistryPath(folder_ / "blocked.db");
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_READREGDB);
}

}  // namespace
}  // namespace comtest
