// The module as an application meets it: registration, class factory, interface chain and slot
// layout, module lock count, aggregation.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/driver/driver_fixture.h"

namespace {

using wren::test::DriverModuleTest;

// Used to show that the driver object does not offer IDispatch: the interface chain test expects
// E_NOINTERFACE for it.
constexpr IID kIID_IDispatch = MakeGuid("00020400-0000-0000-c000-000000000046");

// The virtual-table slot of a member function (Itanium C++ ABI: a pointer to a virtual member
// holds 1 + the slot's byte offset).
template <class C, class R, class... A>
size_t SlotOf(R (C::*member)(A...)) {
    // A member pointer is two words under this ABI, the function part and an adjustment to this.
    // No cast exposes them, so the bytes are copied out, with the static_assert guarding the size.
    struct Representation {
        std::uintptr_t ptr;
        std::ptrdiff_t adjustment;
    } representation;
    static_assert(sizeof(member) == sizeof(representation));
    std::memcpy(&representation, &member, sizeof representation);
    // Removing the 1 leaves a byte offset, which the pointer size turns into an index. With 8-byte
    // pointers, slot 64 is stored as 513, and (513 - 1) / 8 = 64. The result means nothing for a
    // non-virtual member, whose pointer holds an address.
    return (representation.ptr - 1) / sizeof(void*);
}

// One row for each interface method: slot and declared must agree, and trace is the name that
// running call is expected to leave in the log.
struct SlotEntry {
    size_t slot;
    size_t declared;
    const char* trace;
    HRESULT (*call)(IWren16*);
};

const SlotEntry kSlots[] = {
#include "tests/driver/interface_slots.inc"
};
// IUnknown takes slots 0 to 2, so the methods of the chain fill slots 3 to 148, which makes 146
// rows. A row lost from or added to the included list stops the build.
static_assert(std::size(kSlots) == 146);

// The module's own exports, from the copy the runtime loaded.
template <class Fn>
Fn ModuleExport(const char* name) {
    // RTLD_NOLOAD yields a handle only if the module is already resident, so this never loads it
    // and returns null when nobody else has. The handle adds a reference that dlclose gives back;
    // the symbol stays valid only as long as the runtime keeps its own load.
    void* handle = dlopen(wren::test::kDriverModulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    void* symbol = dlsym(handle, name);
    dlclose(handle);
    return reinterpret_cast<Fn>(symbol);
}

HRESULT CanUnloadNow() {
    auto fn = ModuleExport<PFN_DllCanUnloadNow>("DllCanUnloadNow");
    // E_UNEXPECTED differs from both S_OK and S_FALSE, so a module that is not loaded fails either
    // expectation instead of passing for an answer.
    return fn ? fn() : E_UNEXPECTED;
}

// An empty value name reads the key's default value. The bracketed texts keep a missing key and a
// missing value apart from real data and show up in the failure message.
std::string ReadString(HKEY hive, const std::string& key, const std::string& value = "") {
    wren::RegKey k;
    if (k.Open(hive, key) != ERROR_SUCCESS)
        return "<no key>";
    return k.GetString(value).value_or("<no value>");
}

bool KeyExists(HKEY hive, const std::string& key) {
    wren::RegKey k;
    return k.Open(hive, key) == ERROR_SUCCESS;
}

TEST_F(DriverModuleTest, RegistrationWritesTheClassProgIdsTypeLibraryAndCategory) {
    const std::string clsid = wren::GuidToString(CLSID_WrenAio);
    const std::string libid = wren::GuidToString(LIBID_WRENAIOLib);
    const std::string classKey = "CLSID\\" + clsid;

    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Wrenaio.WrenAio.1"), "WrenAio Class");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Wrenaio.WrenAio.1\\CLSID"), clsid);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Wrenaio.WrenAio"), "WrenAio Class");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Wrenaio.WrenAio\\CLSID"), clsid);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Wrenaio.WrenAio\\CurVer"), "Wrenaio.WrenAio.1");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, classKey), "WrenAio Class");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, classKey + "\\ProgID"), "Wrenaio.WrenAio.1");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, classKey + "\\VersionIndependentProgID"),
              "Wrenaio.WrenAio");
    // Programmable is tested for presence alone, as are the category and type library keys below;
    // their content is not compared.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, classKey + "\\Programmable"));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32"),
              wren::test::kDriverModulePath);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", "ThreadingModel"),
              "Both");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, classKey + "\\TypeLib"), libid);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, classKey + "\\Implemented Categories\\" +
                                                 wren::GuidToString(CATID_WrenScannerDrivers)));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "TypeLib\\" + libid + "\\1.0"));

    // The lookup goes through the runtime as an application's would, and both the
    // version-independent and the versioned ProgID have to lead to the same class.
    CLSID resolved{};
    EXPECT_EQ(CLSIDFromProgID(u"Wrenaio.WrenAio", &resolved), S_OK);
    EXPECT_EQ(resolved, CLSID_WrenAio);
    EXPECT_EQ(CLSIDFromProgID(u"Wrenaio.WrenAio.1", &resolved), S_OK);
    EXPECT_EQ(resolved, CLSID_WrenAio);
}

TEST_F(DriverModuleTest, RegisteringTwiceAndUnregisteringLeavesOnlyTheClsidKey) {
    // A stale key under the class key goes when the class is registered anew (ForceRemove); a
    // registration in place is left alone, so the fixture's goes first.
    const std::string classKey = "CLSID\\" + wren::GuidToString(CLSID_WrenAio);
    ASSERT_EQ(wren::UnregisterServerLibrary(wren::test::kDriverModulePath), S_OK);
    {
        wren::RegKey k;
        ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, classKey + "\\Stale"), ERROR_SUCCESS);
    }
    ASSERT_EQ(wren::RegisterServerLibrary(wren::test::kDriverModulePath), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey + "\\Stale"));

    ASSERT_EQ(wren::UnregisterServerLibrary(wren::test::kDriverModulePath), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Wrenaio.WrenAio"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Wrenaio.WrenAio.1"));
    EXPECT_FALSE(
        KeyExists(HKEY_CLASSES_ROOT, "TypeLib\\" + wren::GuidToString(LIBID_WRENAIOLib) + "\\1.0"));
    // CLSID is the parent shared by all registered classes, so unregistering must remove this
    // class's key beneath it and leave the parent.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "CLSID"));

    // Creation has to fail as unregistered even if an earlier test left the module in memory,
    // because the class is found through its registration.
    wren::ComPtr<IWren> driver;
    EXPECT_EQ(CoCreateInstance(CLSID_WrenAio, nullptr, CLSCTX_INPROC_SERVER, IID_IWren,
                               driver.put_void()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(DriverModuleTest, ClassObjectIsCachedAndOnlyForWrenAio) {
    auto getClassObject = ModuleExport<PFN_DllGetClassObject>("DllGetClassObject");
    // ModuleExport finds nothing until something has loaded the module, so the outcome here
    // depends on which tests ran earlier in the process.
    if (!getClassObject) {
        // Load the module through the runtime first.
        wren::ComPtr<IClassFactory> warm;
        ASSERT_EQ(CoGetClassObject(CLSID_WrenAio, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   warm.put_void()),
                  S_OK);
        getClassObject = ModuleExport<PFN_DllGetClassObject>("DllGetClassObject");
    }
    ASSERT_NE(getClassObject, nullptr);

    wren::ComPtr<IClassFactory> first, second;
    ASSERT_EQ(getClassObject(CLSID_WrenAio, IID_IClassFactory, first.put_void()), S_OK);
    ASSERT_EQ(getClassObject(CLSID_WrenAio, IID_IClassFactory, second.put_void()), S_OK);
    // Both references are still held here, so equal pointers mean one shared factory and not an
    // address used again after a release.
    EXPECT_EQ(first.get(), second.get());

    // Starting from a non-null value makes the null check below prove that the failing call
    // cleared the pointer. The library id serves as a class id that the module does not know.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(LIBID_WRENAIOLib, IID_IClassFactory, &other),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(getClassObject(CLSID_WrenAio, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(DriverModuleTest, QueryInterfaceAnswersTheWholeChainWithOnePointer) {
    wren::ComPtr<IWren16> driver = CreateDriver();
    ASSERT_TRUE(driver);
    const IID* chain[] = {&IID_IUnknown, &IID_IWren,   &IID_IWren2,  &IID_IWren3,  &IID_IWren4,
                          &IID_IWren5,   &IID_IWren6,  &IID_IWren7,  &IID_IWren8,  &IID_IWren9,
                          &IID_IWren10,  &IID_IWren11, &IID_IWren12, &IID_IWren13, &IID_IWren14,
                          &IID_IWren15,  &IID_IWren16};
    for (const IID* iid : chain) {
        void* p = nullptr;
        ASSERT_EQ(driver->QueryInterface(*iid, &p), S_OK) << wren::GuidToString(*iid);
        // The interfaces form a single inheritance chain, so one object pointer can serve all of
        // them. Each successful query adds a reference, which the next line gives back.
        EXPECT_EQ(p, static_cast<void*>(driver.get()));
        static_cast<IUnknown*>(p)->Release();
    }
    for (const IID* iid : {&kIID_IDispatch, &IID_IClassFactory, &IID_IStream}) {
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(driver->QueryInterface(*iid, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
}

TEST(InterfaceLayout, EveryMethodSitsAtItsSlot) {
    // The slot numbers come from the compiled interface declarations, so this test needs neither
    // the fixture nor a loaded module.
    for (const SlotEntry& e : kSlots) EXPECT_EQ(e.declared, e.slot) << e.trace;
    // The chain adds at the end: the newest interface's first method follows the last of IWren.
    EXPECT_EQ(SlotOf(&IWren::getScannerType), 64u);
    EXPECT_EQ(SlotOf(&IWren2::getDarkTuningCoeffs2), 65u);
    EXPECT_EQ(SlotOf(&IWren16::getBezelAreas), 148u);
}

// Every method is called through an IWren16 obtained from an IWren, with zero arguments (each
// answers those with an error or a harmless default); the log shows which method each call
// reached, in slot order. getScannerLocked alone opens no trace.
TEST_F(DriverModuleTest, EverySlotReachesItsMethod) {
    wren::ComPtr<IWren> base;
    ASSERT_EQ(
        CoCreateInstance(CLSID_WrenAio, nullptr, CLSCTX_INPROC_SERVER, IID_IWren, base.put_void()),
        S_OK);
    wren::ComPtr<IWren16> latest;
    ASSERT_EQ(base.query(&latest), S_OK);
    // Earlier calls, such as creating the object, may already have left traces. Counting them
    // first lets the comparison start with the first slot call.
    const size_t before = wren::test::TopLevelTraces(LogLines()).size();
    for (const SlotEntry& e : kSlots) e.call(latest.get());

    std::vector<const SlotEntry*> traced;
    for (const SlotEntry& e : kSlots)
        if (std::string(e.trace) != "CWren::getScannerLocked")
            traced.push_back(&e);
    const std::vector<std::string> traces = wren::test::TopLevelTraces(LogLines());
    // This has to be an ASSERT: the loop below indexes traces up to before + traced.size() - 1,
    // and a missing trace would send it past the end.
    ASSERT_EQ(traces.size(), before + traced.size());
    for (size_t i = 0; i < traced.size(); ++i)
        EXPECT_EQ(traces[before + i], traced[i]->trace) << "slot " << traced[i]->slot;
}

TEST_F(DriverModuleTest, ModuleStaysLoadedWhileAnObjectOrALockLives) {
    wren::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_WrenAio, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    // The module caches its class object, but that cached copy must not count as a user: once the
    // caller's pointer is gone, the answer is S_OK.
    factory.reset();
    EXPECT_EQ(CanUnloadNow(), S_OK);

    wren::ComPtr<IWren16> driver = CreateDriver();
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    driver.reset();
    EXPECT_EQ(CanUnloadNow(), S_OK);

    ASSERT_EQ(CoGetClassObject(CLSID_WrenAio, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);  // a caller holds the factory
    // The lock has to outlive the pointer it was taken through. After the reset it alone keeps the
    // answer at S_FALSE, and it is later undone through a newly fetched factory, so the count
    // belongs to the module and not to one caller's reference.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    ASSERT_EQ(CoGetClassObject(CLSID_WrenAio, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(DriverModuleTest, ConstructionAndDestructionAreTraced) {
    // Dropping the only reference in the same statement makes the destructor run before the log is
    // read.
    CreateDriver().reset();
    const std::vector<std::string> lines = LogLines();
    EXPECT_TRUE(wren::test::HasLine(lines, "+++CWrenAio::Constructor"));
    EXPECT_TRUE(wren::test::HasLine(lines, "---CWrenAio::Constructor"));
    EXPECT_TRUE(wren::test::HasLine(lines, "+++CWrenAio::Destructor"));
}

// An outer object that counts the reference operations its inner driver object forwards.
class Outer final : public IUnknown {
  public:
    // The outer object answers IUnknown itself, which gives the aggregate one identity, and passes
    // other requests to the inner object's own IUnknown. queries counts both kinds.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        ++queries;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Nothing is deleted at zero, because the test keeps this object on the stack and reads refs
    // directly.
    ULONG Release() override { return --refs; }

    // Stays null until CreateInstance has returned; the test owns the reference and releases it
    // itself.
    IUnknown* inner = nullptr;
    ULONG refs = 1;
    int queries = 0;
};

TEST_F(DriverModuleTest, AggregationDelegatesToTheOuterObject) {
    wren::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_WrenAio, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    Outer outer;
    void* p = reinterpret_cast<void*>(1);
    // Under COM's aggregation rules the creator must ask for IUnknown, since it needs the inner
    // object's own, non-delegating one. Asking for IWren is refused and the pointer cleared.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IWren, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);

    IUnknown* inner = nullptr;
    // This IUnknown is the one interface that keeps its own count and does not delegate. The outer
    // object needs it both to forward queries and to end the inner object's life.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              S_OK);
    outer.inner = inner;
    factory.reset();
    // With the factory released, the aggregated object alone must hold the module, just as a
    // standalone one does.
    EXPECT_EQ(CanUnloadNow(), S_FALSE);

    IWren* wren = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IWren, reinterpret_cast<void**>(&wren)), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // the inner interface's reference belongs to the outer object
    wren->AddRef();
    EXPECT_EQ(outer.refs, 3u);
    wren->Release();
    // Two releases balance the query and the AddRef: refs goes 1, 2, 3 and back to 1. The wren
    // pointer remains usable afterwards because inner still keeps the object alive.
    wren->Release();
    EXPECT_EQ(outer.refs, 1u);

    // The inner object's QueryInterface goes to the outer object too.
    IWren16* latest = nullptr;
    const int queriesBefore = outer.queries;
    // The call travels from the inner interface to Outer::QueryInterface, which counts it and
    // forwards it to inner. The new reference again lands on the outer object, and latest->Release
    // takes it off.
    ASSERT_EQ(wren->QueryInterface(IID_IWren16, reinterpret_cast<void**>(&latest)), S_OK);
    EXPECT_EQ(outer.queries, queriesBefore + 1);
    latest->Release();

    // Zero here shows that none of the IWren references were counted on the inner object itself.
    // This release destroys it, after which the module may unload.
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(CanUnloadNow(), S_OK);
}

}  // namespace
