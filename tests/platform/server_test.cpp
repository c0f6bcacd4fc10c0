/*
 * Tests a COM server module from class lookup to registration. Init gives g_module the class map,
 * GetClassObject returns a cached factory for a class in it, and CreateInstance on that factory
 * builds the object. A living object or a factory in use holds a lock on the module, and
 * CanUnloadNow answers S_OK at zero locks. The tests share g_module and g_map, so each has to
 * release its factories and objects before it ends: TearDown calls Term and then expects no locks.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/server.h"
#include "tests/support/test_support.h"

struct ISample : IUnknown {
    virtual HRESULT Ping() = 0;
};
WREN_IID(ISample, "3c1f5e7a-9b2d-4a60-8e14-d7c2b5a09f31");

namespace {

// Repeated in upper case in the script and in the registration test; all three have to change
// together.
constexpr CLSID kSampleClass = MakeGuid("3c1f5e7a-9b2d-4a60-8e14-d7c2b5a09f32");
constexpr CLSID kThrowingClass = MakeGuid("3c1f5e7a-9b2d-4a60-8e14-d7c2b5a09f33");
constexpr CLSID kUnknownClass = MakeGuid("3c1f5e7a-9b2d-4a60-8e14-d7c2b5a09f34");
constexpr CATID kSampleCategory = MakeGuid("3c1f5e7a-9b2d-4a60-8e14-d7c2b5a09f35");

// What a sample object saw of its module while it was destroyed.
LONG g_locksDuringDestruction = -1;

class CSample : public ISample, public wren::ComObjectRoot {
  public:
    ~CSample() { g_locksDuringDestruction = Module()->GetLockCount(); }
    // Both IIDs get the same ISample address. The cast matters because the class has several bases
    // and a void* cannot be adjusted to the right one later.
    void* FindInterface(REFIID riid) {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISample))
            return static_cast<ISample*>(this);
        return nullptr;
    }
    HRESULT Ping() override { return S_OK; }
};

class CThrowing : public ISample, public wren::ComObjectRoot {
  public:
    CThrowing() { throw std::runtime_error("construction fails"); }
    void* FindInterface(REFIID) { return nullptr; }
    HRESULT Ping() override { return S_OK; }
};

// NoRemove keeps the CLSID key when the script is undone, while the class key under it goes.
// %MODULE% is replaced by the module's path.
constexpr const char* kSampleScript = R"(
HKCR
{
    NoRemove CLSID
    {
        ForceRemove {3C1F5E7A-9B2D-4A60-8E14-D7C2B5A09F32} = s 'Sample Class'
        {
            InprocServer32 = s '%MODULE%'
        }
    }
}
)";

// A module object with static storage, as in a real server library.
wren::ServerModule g_module;
// Not const, because the module keeps each class's factory in its entry. The sample class has to
// stay at index 0, where tests read cachedFactory.
wren::ClassEntry g_map[] = {
    wren::MakeClassEntry<CSample>(kSampleClass, kSampleScript, {kSampleCategory}),
    wren::MakeClassEntry<CThrowing>(kThrowingClass),
};

class ServerModuleTest : public ::testing::Test {
  protected:
    void SetUp() override { g_module.Init(g_map, std::size(g_map)); }
    void TearDown() override {
        g_module.Term();
        EXPECT_EQ(g_module.GetLockCount(), 0);
    }
    wren::ComPtr<IClassFactory> Factory() {
        wren::ComPtr<IClassFactory> f;
        EXPECT_EQ(g_module.GetClassObject(kSampleClass, IID_IClassFactory, f.put_void()), S_OK);
        return f;
    }
};

TEST_F(ServerModuleTest, GetClassObjectArguments) {
    EXPECT_EQ(g_module.GetClassObject(kSampleClass, IID_IClassFactory, nullptr), E_POINTER);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(g_module.GetClassObject(kUnknownClass, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(g_module.GetClassObject(kSampleClass, IID_ISample, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(g_module.GetLockCount(), 0);
    EXPECT_EQ(g_module.CanUnloadNow(), S_OK);
}

// Outside references to the factory share one lock: three pointers still count as 1, and the last
// one, held as IUnknown, keeps the module locked after the other two are gone. The cache itself
// adds no lock.
TEST_F(ServerModuleTest, FactoryHoldsOneLockWhileAnyoneHoldsIt) {
    auto first = Factory();
    EXPECT_EQ(g_module.GetLockCount(), 1);
    EXPECT_EQ(g_map[0].cachedFactory, first.get());
    auto second = Factory();
    EXPECT_EQ(second.get(), first.get());  // cached
    EXPECT_EQ(g_module.GetLockCount(), 1);
    wren::ComPtr<IUnknown> asUnknown = first.try_query<IUnknown>();
    EXPECT_EQ(g_module.GetLockCount(), 1);
    first.reset();
    second.reset();
    EXPECT_EQ(g_module.GetLockCount(), 1);
    EXPECT_EQ(g_module.CanUnloadNow(), S_FALSE);
    asUnknown.reset();
    EXPECT_EQ(g_module.GetLockCount(), 0);
    EXPECT_EQ(g_module.CanUnloadNow(), S_OK);
}

TEST_F(ServerModuleTest, LockServerCounts) {
    auto f = Factory();
    ASSERT_EQ(f->LockServer(TRUE), S_OK);
    ASSERT_EQ(f->LockServer(TRUE), S_OK);
    f.reset();
    EXPECT_EQ(g_module.GetLockCount(), 2);
    // The two locks outlived the first factory, so a new reference is needed to undo them. The
    // count is 3 with it, 1 after both unlocks and 0 after the reset.
    f = Factory();
    ASSERT_EQ(f->LockServer(FALSE), S_OK);
    ASSERT_EQ(f->LockServer(FALSE), S_OK);
    f.reset();
    EXPECT_EQ(g_module.CanUnloadNow(), S_OK);
}

TEST_F(ServerModuleTest, ObjectsHoldTheModuleUntilTheirDestructorHasRun) {
    wren::ComPtr<ISample> obj;
    {
        // The factory is released at the end of this scope, so the lock counted below belongs to
        // the object alone.
        auto f = Factory();
        ASSERT_EQ(f->CreateInstance(nullptr, IID_ISample, obj.put_void()), S_OK);
    }
    ASSERT_EQ(obj->Ping(), S_OK);
    EXPECT_EQ(g_module.GetLockCount(), 1);
    g_locksDuringDestruction = -1;
    obj.reset();
    // Still locked while the destructor ran: the library cannot go away under it.
    EXPECT_EQ(g_locksDuringDestruction, 1);
    EXPECT_EQ(g_module.GetLockCount(), 0);
}

TEST_F(ServerModuleTest, FailingConstructorLeavesNoLockBehind) {
    wren::ComPtr<IClassFactory> f;
    ASSERT_EQ(g_module.GetClassObject(kThrowingClass, IID_IClassFactory, f.put_void()), S_OK);
    void* out = reinterpret_cast<void*>(1);
    // The constructor's exception must not cross the COM call: it comes back as E_FAIL with the
    // out pointer cleared.
    EXPECT_EQ(f->CreateInstance(nullptr, IID_ISample, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(f->CreateInstance(nullptr, IID_ISample, nullptr), E_POINTER);
    f.reset();
    EXPECT_EQ(g_module.GetLockCount(), 0);
}

TEST_F(ServerModuleTest, TermReleasesTheCachedFactories) {
    auto f = Factory();
    IClassFactory* old = f.get();
    f.reset();
    g_module.Term();
    EXPECT_EQ(g_map[0].cachedFactory, nullptr);
    g_module.Init(g_map, std::size(g_map));
    f = Factory();
    EXPECT_TRUE(f);
    (void)old;  // a new factory; the old one is gone (ASan would report a leak otherwise)
}

TEST_F(ServerModuleTest, ConcurrentRequestsShareOneFactory) {
    std::vector<IClassFactory*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes its own element of a vector sized beforehand, so no mutex is needed.
        // The pointers are only compared afterwards, not followed, since the threads have released
        // their references.
        threads.emplace_back([&seen, i] {
            wren::ComPtr<IClassFactory> f;
            if (SUCCEEDED(g_module.GetClassObject(kSampleClass, IID_IClassFactory, f.put_void())))
                seen[i] = f.get();
        });
    }
    for (auto& t : threads) t.join();
    for (IClassFactory* f : seen) EXPECT_EQ(f, seen[0]);
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(g_module.GetLockCount(), 0);
}

TEST_F(ServerModuleTest, ModulePathIsTheFileHoldingTheModuleObject) {
    char exe[PATH_MAX];
    // g_module is linked into the test program, so its file is the running executable; realpath
    // resolves the /proc link to a plain path.
    ASSERT_NE(realpath("/proc/self/exe", exe), nullptr);
    EXPECT_EQ(g_module.ModulePath(), exe);
}

TEST_F(ServerModuleTest, RegisterServerRunsScriptsAndCategories) {
    wren::test::ScopedRegistry registry;
    ASSERT_EQ(g_module.RegisterServer(), S_OK);
    const std::string cls = "CLSID\\{3C1F5E7A-9B2D-4A60-8E14-D7C2B5A09F32}";
    wren::RegKey key;
    ASSERT_EQ(key.Open(HKEY_CLASSES_ROOT, cls + "\\InprocServer32"), ERROR_SUCCESS);
    EXPECT_EQ(key.GetString(""), g_module.ModulePath());
    EXPECT_EQ(key.Open(HKEY_CLASSES_ROOT,
                       cls + "\\Implemented Categories\\" + wren::GuidToString(kSampleCategory)),
              ERROR_SUCCESS);
    key.Close();
    ASSERT_EQ(g_module.UnregisterServer(), S_OK);
    EXPECT_EQ(key.Open(HKEY_CLASSES_ROOT, cls), ERROR_FILE_NOT_FOUND);
    // The parent key survives because the script marks it NoRemove.
    EXPECT_EQ(key.Open(HKEY_CLASSES_ROOT, "CLSID"), ERROR_SUCCESS);
}

}  // namespace
