/*
 * Tests activation from registration to unloading: a server library is entered in a temporary
 * registry, its class is found by class id or ProgID, the library is loaded, and its factory and
 * objects are used and released. Loaded libraries belong to the whole process and not to one test,
 * so idle ones are freed after a test and references must not outlive it. The lifetime tests ask
 * the loaded library's own DllCanUnloadNow, which answers S_FALSE while objects, outside factory
 * references or server locks exist. The failure tests check both the error code and that the out
 * pointer is cleared.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/com.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "tests/platform/testserver/test_widget.h"
#include "tests/support/test_support.h"

namespace {

const std::string kServerPath = WREN_TEST_SERVER_PATH;
// A library that loads but lacks the server entry points, so using it gives CO_E_ERRORINDLL and
// not CO_E_DLLNOTFOUND.
const std::string kNoExportPath = WREN_TEST_NOEXPORT_PATH;

// The registry holds the resolved path, so expected paths need their symbolic links resolved too.
// A path that can't be resolved comes back unchanged.
std::string RealPath(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// Returns nullopt when the key can't be opened. Without a name it reads the key's default value.
std::optional<std::string> StringValue(const std::string& path, const std::string& name = "") {
    wren::RegKey key;
    if (key.Open(HKEY_CLASSES_ROOT, path) != ERROR_SUCCESS)
        return std::nullopt;
    return key.GetString(name);
}

bool KeyExists(const std::string& path) {
    wren::RegKey key;
    return key.Open(HKEY_CLASSES_ROOT, path) == ERROR_SUCCESS;
}

// Writes just the library path of a class, without running the server's own registration. The
// ASSERT macros need a function returning void, and a failure leaves only this helper, not the
// calling test.
void SetInprocServer(REFCLSID clsid, const std::string& path) {
    wren::RegKey key;
    ASSERT_EQ(
        key.Create(HKEY_CLASSES_ROOT, "CLSID\\" + wren::GuidToString(clsid) + "\\InprocServer32"),
        ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("", path), ERROR_SUCCESS);
}

// The server's own DllCanUnloadNow, reached without loading it a second time.
class ServerHandle {
  public:
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so create this
    // after the activation that loads it. A successful dlopen also adds a reference, which keeps
    // the library mapped until the destructor gives it back.
    ServerHandle() : handle_(dlopen(kServerPath.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
    ~ServerHandle() {
        if (handle_)
            dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }
    // E_FAIL stands for a missing export and differs from both answers the tests expect, S_OK and
    // S_FALSE.
    HRESULT CanUnloadNow() const {
        auto fn = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(handle_, "DllCanUnloadNow"));
        return fn ? fn() : E_FAIL;
    }

  private:
    void* handle_;
};

// The temporary handle is closed before the function returns, so asking does not keep the library
// loaded.
bool ServerLoaded() {
    return ServerHandle().loaded();
}

// Gives each test a scoped registry with the test server registered in it. registry_ is a member,
// so it is in place before SetUp writes to it and is still there during TearDown.
class Activation : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(wren::RegisterServerLibrary(kServerPath), S_OK); }
    // The test's local pointers are gone by now, so the server is idle and can be unloaded before
    // the next test.
    void TearDown() override { CoFreeUnusedLibraries(); }

    // Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failure
    // the pointer is empty, so callers check it before use.
    wren::ComPtr<ITestWidget> Create() {
        wren::ComPtr<ITestWidget> w;
        EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                                   w.put_void()),
                  S_OK);
        return w;
    }

    wren::test::ScopedRegistry registry_;
};

TEST_F(Activation, RegistrationWritesTheScriptCategoriesAndTypeLibrary) {
    const std::string cls = "CLSID\\" + wren::GuidToString(CLSID_TestWidget);
    EXPECT_EQ(StringValue(cls + "\\InprocServer32"), RealPath(kServerPath));
    EXPECT_EQ(StringValue(cls + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(StringValue(cls + "\\ProgID"), kTestWidgetProgId);
    EXPECT_EQ(StringValue(cls + "\\VersionIndependentProgID"), kTestWidgetIndependentProgId);
    EXPECT_TRUE(KeyExists(cls + "\\Programmable"));
    EXPECT_TRUE(
        KeyExists(cls + "\\Implemented Categories\\" + wren::GuidToString(CATID_TestWidgets)));
    EXPECT_EQ(StringValue(std::string(kTestWidgetIndependentProgId) + "\\CurVer"),
              kTestWidgetProgId);
    // Type libraries are registered by version, then locale, then platform: 1.0, 0 for the neutral
    // locale, and linux.
    const std::string lib = "TypeLib\\" + wren::GuidToString(LIBID_TestWidgetLib) + "\\1.0";
    EXPECT_EQ(StringValue(lib), kTestWidgetTypeLibName);
    EXPECT_EQ(StringValue(lib + "\\0\\linux"), RealPath(kServerPath));
}

TEST_F(Activation, UnregistrationRemovesWhatRegistrationAdded) {
    wren::RegKey other;  // a class of someone else, under the never-removed CLSID key
    ASSERT_EQ(other.Create(HKEY_CLASSES_ROOT, "CLSID\\{12345678-0000-0000-0000-000000000000}"),
              ERROR_SUCCESS);
    other.Close();
    ASSERT_EQ(wren::UnregisterServerLibrary(kServerPath), S_OK);
    EXPECT_FALSE(KeyExists("CLSID\\" + wren::GuidToString(CLSID_TestWidget)));
    EXPECT_FALSE(KeyExists(kTestWidgetProgId));
    EXPECT_FALSE(KeyExists(kTestWidgetIndependentProgId));
    EXPECT_FALSE(KeyExists("TypeLib\\" + wren::GuidToString(LIBID_TestWidgetLib)));
    EXPECT_TRUE(KeyExists("CLSID\\{12345678-0000-0000-0000-000000000000}"));
    wren::ComPtr<ITestWidget> w;
    // The lookup goes through the registry, so the class can't be created once its key is gone.
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                               w.put_void()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(Activation, RegisteringTwiceIsHarmless) {
    // SetUp has already registered the server once; this second run writes over existing keys.
    ASSERT_EQ(wren::RegisterServerLibrary(kServerPath), S_OK);
    EXPECT_TRUE(Create());
}

TEST_F(Activation, CreatesTheClassThroughTheRegistry) {
    auto w = Create();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->SetValue(42), S_OK);
    LONG v = 0;
    ASSERT_EQ(w->GetValue(&v), S_OK);
    EXPECT_EQ(v, 42);
    // Objects are independent.
    auto other = Create();
    ASSERT_TRUE(other);
    // v still holds 42 from the first object, so the 0 expected next must come from this call.
    ASSERT_EQ(other->GetValue(&v), S_OK);
    EXPECT_EQ(v, 0);
}

TEST_F(Activation, ModulePathNamesTheServerLibrary) {
    auto w = Create();
    ASSERT_TRUE(w);
    wren::UniqueBstr path;
    ASSERT_EQ(w->GetModulePath(path.put()), S_OK);
    EXPECT_EQ(wren::Utf16ToUtf8(path.get()), RealPath(kServerPath));
}

TEST_F(Activation, ProgIdResolvesToTheClass) {
    CLSID clsid{};
    // The first name carries no version; the second is the versioned one, in lower case.
    ASSERT_EQ(CLSIDFromProgID(u"Wren.TestWidget", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestWidget);
    ASSERT_EQ(CLSIDFromProgID(u"wren.testwidget.1", &clsid), S_OK);  // keys ignore case
    EXPECT_EQ(clsid, CLSID_TestWidget);
    wren::ComPtr<ITestWidget> w;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ITestWidget, w.put_void()), S_OK);
}

TEST_F(Activation, ProgIdFollowsCurVerWhenItHasNoClsid) {
    wren::RegKey key;
    // This name has a CurVer key but no CLSID key, so the lookup has to go on to the ProgID named
    // there and take the class id from it.
    ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, "Wren.OnlyCurVer\\CurVer"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("", kTestWidgetProgId), ERROR_SUCCESS);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Wren.OnlyCurVer", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestWidget);
}

TEST_F(Activation, ProgIdFailures) {
    wren::RegKey key;
    // LoopA names LoopB as its current version and LoopB names LoopA, so the lookup must give up
    // instead of following them forever.
    ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, "Wren.LoopA\\CurVer"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("", "Wren.LoopB"), ERROR_SUCCESS);
    ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, "Wren.LoopB\\CurVer"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("", "Wren.LoopA"), ERROR_SUCCESS);
    ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, "Wren.BadClsid\\CLSID"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("", "not a guid"), ERROR_SUCCESS);
    key.Close();

    // The last name contains a backslash, which makes it a path of keys and not a ProgID; it has
    // to fail like the others.
    const char16_t* names[] = {u"Wren.Unknown", u"Wren.LoopA", u"Wren.BadClsid", u"",
                               u"CLSID\\{9E2D4C6A-81F0-4B3D-A5C7-3F1E0D2B6A84}"};
    for (const char16_t* name : names) {
        // Starts with a valid class id, so GUID_NULL afterwards proves that the failing call
        // cleared it.
        CLSID clsid = CLSID_TestWidget;
        EXPECT_EQ(CLSIDFromProgID(name, &clsid), CO_E_CLASSSTRING) << wren::Utf16ToUtf8(name);
        EXPECT_EQ(clsid, GUID_NULL);
    }
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(u"Wren.TestWidget", nullptr), E_INVALIDARG);
}

// One failing activation; the context and the expected result apply to both CoCreateInstance and
// CoGetClassObject. The words server, noexport, missing and text in serverPath are replaced by
// real paths in the test body, and other text is registered as it stands.
struct FailureCase {
    const char* name;
    const char* serverPath;  // registered as InprocServer32; null: not registered at all
    DWORD context;
    HRESULT result;
};

// Unlike Activation, this fixture registers no server, so the registry holds only what the case
// itself writes.
class ActivationFailure : public ::testing::TestWithParam<FailureCase> {
  protected:
    wren::test::ScopedRegistry registry_;
    wren::test::TempDir dir_;
};

// A class id the test server does not implement. Even when its library is registered for it, the
// answer is CLASS_E_CLASSNOTAVAILABLE.
constexpr CLSID kOtherClass = MakeGuid("5a5a5a5a-0000-4000-8000-000000000001");

TEST_P(ActivationFailure, ReportsWithoutCrashing) {
    const FailureCase& c = GetParam();
    if (c.serverPath) {
        std::string path = c.serverPath;
        if (path == "server")
            path = kServerPath;
        if (path == "noexport")
            path = kNoExportPath;
        // No file is created under this name, while the text case below does create one that the
        // loader rejects. Both must give the same error.
        if (path == "missing")
            path = dir_.file("libmissing.so");
        if (path == "text") {
            path = dir_.file("libtext.so");
            std::ofstream(path) << "not a library\n";
        }
        SetInprocServer(kOtherClass, path);
    }
    // A non-null start value, so that a null pointer afterwards can only come from the call.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kOtherClass, nullptr, c.context, IID_IUnknown, &out), c.result);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetClassObject(kOtherClass, c.context, nullptr, IID_IClassFactory, &out), c.result);
    EXPECT_EQ(out, nullptr);
    // The server case loads the library without getting an object from it, and this fixture has no
    // TearDown to unload it.
    CoFreeUnusedLibraries();
}

// An empty path counts as not registered. So does a class with a valid in-process path when the
// context allows only a local server. The case names become part of the test names, so they must
// be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActivationFailure,
    ::testing::Values(
        FailureCase{"Unregistered", nullptr, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        FailureCase{"EmptyPath", "", CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        FailureCase{"LibraryMissing", "missing", CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
        FailureCase{"NotALibrary", "text", CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
        FailureCase{"NoExport", "noexport", CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
        FailureCase{"ClassNotInServer", "server", CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
        FailureCase{"LocalServerOnly", "server", CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActivationDamagedStore, ReportsARegistryReadError) {
    wren::test::ScopedRegistry registry;
    // The temporary stream is closed at the end of this statement, so all 4096 bytes are in the
    // file before it is reopened.
    std::ofstream(registry.path(), std::ios::binary | std::ios::trunc) << std::string(4096, '\x5a');
    wren::SetRegistryPath(registry.path());  // reopen on the damaged file
    void* out = reinterpret_cast<void*>(1);
    // A store that can't be read must not be reported as a class that is not registered.
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
              REGDB_E_READREGDB);
    EXPECT_EQ(out, nullptr);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Wren.TestWidget", &clsid), REGDB_E_READREGDB);
}

TEST(ActivationArguments, NullOutPointer) {
    wren::test::ScopedRegistry registry;
    // The class is not registered in this registry either, so E_POINTER shows that the null check
    // comes before the lookup.
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr),
              E_POINTER);
    EXPECT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_ALL, nullptr, IID_IUnknown, nullptr),
              E_POINTER);
}

TEST(RegisterServerLibrary, FailsCleanlyForLibrariesThatAreNoServers) {
    wren::test::ScopedRegistry registry;
    wren::test::TempDir dir;
    EXPECT_EQ(wren::RegisterServerLibrary(dir.file("libmissing.so")), CO_E_DLLNOTFOUND);
    EXPECT_EQ(wren::RegisterServerLibrary(kNoExportPath), CO_E_ERRORINDLL);
    EXPECT_EQ(wren::UnregisterServerLibrary(kNoExportPath), CO_E_ERRORINDLL);
}

// ---- Lock count, unloading and aggregation ----------------------------------------------------

TEST_F(Activation, FactoryReferenceKeepsTheLibraryLoaded) {
    wren::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    // Taken after the factory request, because that is what loads the library.
    ServerHandle server;
    ASSERT_TRUE(server.loaded());
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
    // The same cached factory every time.
    wren::ComPtr<IClassFactory> again;
    ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               again.put_void()),
              S_OK);
    EXPECT_EQ(again.get(), factory.get());
    // Both pointers refer to the same factory, so one reference is still out after this and the
    // module stays in use until factory is reset too.
    again.reset();
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
    factory.reset();
    EXPECT_EQ(server.CanUnloadNow(), S_OK);  // the module's own cached reference does not count
}

TEST_F(Activation, LockServerAndLiveObjectsPreventUnloading) {
    {
        // The factory pointer ends with this block, so that only the lock taken through it keeps
        // the module in use.
        wren::ComPtr<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IClassFactory, factory.put_void()),
                  S_OK);
        ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    }
    ServerHandle server;
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded());
    {
        // The lock belongs to the module and not to a pointer, so a newly fetched factory can
        // release it.
        wren::ComPtr<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IClassFactory, factory.put_void()),
                  S_OK);
        ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    }
    EXPECT_EQ(server.CanUnloadNow(), S_OK);

    auto w = Create();
    ASSERT_TRUE(w);
    LONG locks = 0;
    ASSERT_EQ(w->GetModuleLockCount(&locks), S_OK);
    // The one live object accounts for this lock; the factory cached by the module adds none.
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
    w.reset();
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

TEST_F(Activation, FreeUnusedLibrariesUnloadsOnlyIdleServers) {
    // No ServerHandle is kept in this test: its own reference would leave the library mapped, and
    // the check for unloading below would fail.
    auto w = Create();
    ASSERT_TRUE(w);
    CoFreeUnusedLibraries();
    ASSERT_TRUE(ServerLoaded());
    ASSERT_EQ(w->SetValue(3), S_OK);  // still callable
    w.reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());
    // Loaded again on demand.
    w = Create();
    ASSERT_TRUE(w);
    EXPECT_TRUE(ServerLoaded());
}

TEST_F(Activation, ConcurrentFirstActivationLoadsTheLibraryOnce) {
    // Starts from an unloaded library, so that the threads really compete for the first load.
    CoFreeUnusedLibraries();
    ASSERT_FALSE(ServerLoaded());
    std::vector<std::thread> threads;
    std::vector<HRESULT> results(8, E_FAIL);
    // Plain pointers are enough because they are only compared. Each thread gives back its
    // reference when it ends.
    std::vector<IClassFactory*> factories(8, nullptr);
    for (size_t i = 0; i < results.size(); ++i) {
        // i is captured by value because the loop goes on changing it. The vectors have their full
        // size already and each thread writes only its own elements, so no lock is needed.
        threads.emplace_back([&, i] {
            wren::ComPtr<IClassFactory> f;
            results[i] = CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr,
                                          IID_IClassFactory, f.put_void());
            factories[i] = f.get();
            wren::ComPtr<ITestWidget> w;
            if (f)
                f->CreateInstance(nullptr, IID_ITestWidget, w.put_void());
        });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], S_OK);
        EXPECT_EQ(factories[i], factories[0]);  // one library, one module, one factory
    }
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());  // no reference was left behind
}

TEST_F(Activation, ServerObjectThroughTheInterfaceTable) {
    wren::ComPtr<IGlobalInterfaceTable> git;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, git.put_void()),
              S_OK);
    auto w = Create();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->SetValue(5), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(git->RegisterInterfaceInGlobal(w.get(), IID_ITestWidget, &cookie), S_OK);
    w.reset();  // the table keeps the object alive
    LONG seen = 0;
    // The join comes in the same statement, so seen can be read right after it. It stays 0 if the
    // table does not hand out the object.
    std::thread([&] {
        wren::ComPtr<ITestWidget> other;
        if (SUCCEEDED(git->GetInterfaceFromGlobal(cookie, IID_ITestWidget, other.put_void())))
            other->GetValue(&seen);
    }).join();
    EXPECT_EQ(seen, 5);
    ServerHandle server;
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
    // The table holds the last reference, so revoking it destroys the object and makes the module
    // idle.
    ASSERT_EQ(git->RevokeInterfaceFromGlobal(cookie), S_OK);
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

// An outer object that counts the reference calls that reach it.
class Outer final : public IUnknown {
  public:
    // The outer object answers for IUnknown itself, since an aggregate must have a single
    // identity, and passes other requests to the inner object. Before inner is set there is
    // nothing to ask, hence E_NOINTERFACE.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        ++queries;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (inner)
            return inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Returns the difference of the two counters but never deletes the object, because the tests
    // create it on the stack.
    ULONG AddRef() override { return ++addRefs - releases; }
    ULONG Release() override { return addRefs - ++releases; }

    // The inner object's own IUnknown, which does not delegate to the outer object; releasing it
    // destroys the inner object.
    wren::ComPtr<IUnknown> inner;
    int addRefs = 0;
    int releases = 0;
    int queries = 0;
};

TEST_F(Activation, AggregatedObjectDelegatesReferenceCountingToTheOuter) {
    Outer outer;
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               outer.inner.put_void()),
              S_OK);
    ASSERT_TRUE(outer.inner);
    EXPECT_EQ(outer.addRefs, 0);  // creating the inner object does not touch the outer one

    ITestWidget* widget = nullptr;
    // This call goes straight to the inner object's own IUnknown, so it does not count in queries;
    // the one made through widget further down does.
    ASSERT_EQ(outer.inner->QueryInterface(IID_ITestWidget, reinterpret_cast<void**>(&widget)),
              S_OK);
    EXPECT_EQ(outer.addRefs, 1);  // the reference handed out is the outer object's
    widget->AddRef();
    EXPECT_EQ(outer.addRefs, 2);
    widget->Release();
    EXPECT_EQ(outer.releases, 1);

    // QueryInterface through the inner interface is answered by the outer object.
    IUnknown* identity = nullptr;
    ASSERT_EQ(widget->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.queries, 1);
    identity->Release();

    ASSERT_EQ(widget->SetValue(9), S_OK);
    LONG locks = 0;
    ASSERT_EQ(widget->GetModuleLockCount(&locks), S_OK);
    EXPECT_EQ(locks, 1);  // the aggregate holds a module lock too
    // The third release. The additions were the query for widget, the explicit AddRef and the
    // query for identity, so both counters now stand at 3.
    widget->Release();
    EXPECT_EQ(outer.addRefs, outer.releases);

    ServerHandle server;
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
    outer.inner.reset();  // destroys the inner object
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

TEST_F(Activation, AggregationMustAskForIUnknown) {
    Outer outer;
    void* out = reinterpret_cast<void*>(1);
    // The outer object needs the IUnknown that does not delegate, so an aggregate can't be created
    // with another interface in the request.
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestWidget, &outer, CLSCTX_INPROC_SERVER, IID_ITestWidget, &out),
        CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outer.addRefs, 0);
    ServerHandle server;
    EXPECT_EQ(server.CanUnloadNow(), S_OK);  // nothing was left behind
}

TEST_F(Activation, UnsupportedInterfaceDestroysTheNewObject) {
    void* out = reinterpret_cast<void*>(1);
    // The class exists but does not support IStream, so the object made for this request must be
    // destroyed again. If it leaked, its module lock would turn the S_OK below into S_FALSE.
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IStream, &out),
              E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ServerHandle server;
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

}  // namespace
