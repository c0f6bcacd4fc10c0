// A small framework for in-process servers: the module object (lock count and object map), the
// class factory, standalone and aggregated object wrappers, and the registration-script registrar.
// The driver module and every stand-in component are built on it.
//
// A server library defines one ServerModule, an object map, and the four exports:
//
//   wren::ServerModule g_module;
//   wren::ClassEntry g_objectMap[] = {wren::MakeClassEntry<CMyObject>(CLSID_My, kMyScript)};
//   extern "C" HRESULT DllGetClassObject(REFCLSID c, REFIID i, void** p) {
//       return g_module.GetClassObject(c, i, p); }
//   ...
//
// An object class T derives from its interfaces and from ComObjectRoot, and answers
//   void* FindInterface(REFIID riid)   // the interface pointer (no AddRef) or nullptr;
//                                      // IUnknown too
// The wrappers supply QueryInterface, AddRef and Release.
#pragma once

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com.h"

namespace wren {

class ServerModule;

struct ClassEntry {
    const CLSID* clsid = nullptr;
    // Creates an instance, standalone or aggregated; see CreateComInstance.
    HRESULT(*createInstance)
    (ServerModule& module, IUnknown* outer, REFIID riid, void** ppv) = nullptr;
    // Registration script for this class (may be empty); see RunRegistrationScript.
    std::string_view registrationScript;
    std::vector<CATID> implementedCategories;
    IClassFactory* cachedFactory = nullptr;  // owned by the module, created on first request
};

class ServerModule {
  public:
    ServerModule() = default;
    ServerModule(const ServerModule&) = delete;
    ServerModule& operator=(const ServerModule&) = delete;
    ~ServerModule();

    // Called once when the library is loaded (static construction is enough).
    void Init(ClassEntry* objectMap, size_t count, const GUID* typeLibId = nullptr);
    // Releases the cached class factories.
    void Term();

    LONG Lock();    // atomic increment, returns the new count
    LONG Unlock();  // atomic decrement, returns the new count
    LONG GetLockCount() const { return lockCount_.load(); }

    // DllGetClassObject: E_POINTER for a null out pointer; CLASS_E_CLASSNOTAVAILABLE (and a null
    // result) for a class not in the map; else the cached factory's interface.
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
    // DllCanUnloadNow: S_OK at lock count 0, else S_FALSE.
    HRESULT CanUnloadNow() const { return lockCount_.load() == 0 ? S_OK : S_FALSE; }

    // Full path of the library that holds this module object.
    std::string ModulePath() const;

    // Runs every class's registration script (%MODULE% = ModulePath()), then registers its
    // implemented categories; the reverse for unregistration.
    HRESULT RegisterServer();
    HRESULT UnregisterServer();

    const GUID* TypeLibId() const { return typeLibId_; }

  private:
    void ReleaseFactories();

    std::atomic<LONG> lockCount_{0};
    std::mutex factoryMutex_;
    std::vector<IClassFactory*> factories_;  // the module's references, released by Term
    ClassEntry* map_ = nullptr;
    size_t count_ = 0;
    const GUID* typeLibId_ = nullptr;
};

// Defines the four exports of a server library that needs nothing beyond its module object.
#define WREN_SERVER_EXPORTS(module)                                                 \
    extern "C" HRESULT DllCanUnloadNow() {                                          \
        return (module).CanUnloadNow();                                             \
    }                                                                               \
    extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) { \
        return (module).GetClassObject(clsid, riid, ppv);                           \
    }                                                                               \
    extern "C" HRESULT DllRegisterServer() {                                        \
        return (module).RegisterServer();                                           \
    }                                                                               \
    extern "C" HRESULT DllUnregisterServer() {                                      \
        return (module).UnregisterServer();                                         \
    }

// ---- Object wrappers ----------------------------------------------------------------------------
// Base of every object class: knows the controlling unknown (the outer object when aggregated).
class ComObjectRoot {
  public:
    IUnknown* ControllingUnknown() const { return controllingUnknown_; }
    ServerModule* Module() const { return module_; }

  protected:
    ComObjectRoot() = default;
    ~ComObjectRoot() = default;

  private:
    template <class T>
    friend class ComObject;
    template <class T>
    friend class ContainedObject;
    template <class T>
    friend class AggregatedObject;
    IUnknown* controllingUnknown_ = nullptr;
    ServerModule* module_ = nullptr;
};

namespace detail {
// One module lock for as long as it lives. Built before and destroyed after the object it
// guards, so the library cannot be unloaded while the object's destructor still runs.
class ModuleLockHolder {
  public:
    explicit ModuleLockHolder(ServerModule& module) : module_(module) { module_.Lock(); }
    ~ModuleLockHolder() { module_.Unlock(); }
    ModuleLockHolder(const ModuleLockHolder&) = delete;
    ModuleLockHolder& operator=(const ModuleLockHolder&) = delete;

  private:
    ServerModule& module_;
};
}  // namespace detail

// Standalone object: own reference count; holds a module lock for its lifetime.
template <class T>
class ComObject final : private detail::ModuleLockHolder, public T {
  public:
    template <class... Args>
    explicit ComObject(ServerModule& module, Args&&... args)
        : detail::ModuleLockHolder(module), T(std::forward<Args>(args)...) {
        this->ComObjectRoot::module_ = &module;
        this->ComObjectRoot::controllingUnknown_ =
            static_cast<IUnknown*>(this->FindInterface(IID_IUnknown));
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = this->FindInterface(riid);
        if (!*ppv)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

  private:
    std::atomic<ULONG> refs_{0};
};

// The inner object of an aggregate: its IUnknown methods go to the outer object.
template <class T>
class ContainedObject final : public T {
  public:
    template <class... Args>
    explicit ContainedObject(Args&&... args) : T(std::forward<Args>(args)...) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return this->ControllingUnknown()->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return this->ControllingUnknown()->AddRef(); }
    ULONG Release() override { return this->ControllingUnknown()->Release(); }
};

// Aggregated object: the non-delegating IUnknown handed to the outer object.
template <class T>
class AggregatedObject final : public IUnknown {
  public:
    template <class... Args>
    AggregatedObject(ServerModule& module, IUnknown* outer, Args&&... args)
        : lock_(module), inner_(std::forward<Args>(args)...) {
        inner_.ComObjectRoot::controllingUnknown_ = outer;
        inner_.ComObjectRoot::module_ = &module;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = inner_.FindInterface(riid);
        if (!*ppv)
            return E_NOINTERFACE;
        static_cast<IUnknown*>(*ppv)->AddRef();  // goes to the outer object
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }
    T& Inner() { return inner_; }

  private:
    detail::ModuleLockHolder lock_;  // declared first: released after inner_ is destroyed
    ContainedObject<T> inner_;
    std::atomic<ULONG> refs_{0};
};

// Creates T standalone or aggregated and queries it for riid; on failure the object is destroyed.
// With an outer object only IID_IUnknown may be asked for (CLASS_E_NOAGGREGATION otherwise).
template <class T, class... Args>
HRESULT CreateComInstance(ServerModule& module, IUnknown* outer, REFIID riid, void** ppv,
                          Args&&... args) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer && !IsEqualIID(riid, IID_IUnknown))
        return CLASS_E_NOAGGREGATION;
    IUnknown* unknown = nullptr;
    try {
        if (outer)
            unknown = new AggregatedObject<T>(module, outer, std::forward<Args>(args)...);
        else
            unknown = static_cast<IUnknown*>((new ComObject<T>(module, std::forward<Args>(args)...))
                                                 ->FindInterface(IID_IUnknown));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    unknown->AddRef();
    HRESULT hr = unknown->QueryInterface(riid, ppv);
    unknown->Release();  // destroys the object when the query failed
    return hr;
}

template <class T>
ClassEntry MakeClassEntry(const CLSID& clsid, std::string_view script = {},
                          std::vector<CATID> categories = {}) {
    ClassEntry e;
    e.clsid = &clsid;
    e.createInstance = [](ServerModule& m, IUnknown* outer, REFIID riid, void** ppv) {
        return CreateComInstance<T>(m, outer, riid, ppv);
    };
    e.registrationScript = script;
    e.implementedCategories = std::move(categories);
    return e;
}

// ---- Registrar ----------------------------------------------------------------------------------
// Runs a registration script in the usual .rgs syntax:
//
//   HKCR
//   {
//       Wren.Object.1 = s 'Object Class'
//       {
//           CLSID = s '{...}'
//       }
//       NoRemove CLSID
//       {
//           ForceRemove {...} = s 'Object Class'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Both'
//               }
//           }
//       }
//   }
//
// Hives HKCR, HKLM (and the long names). Values: s 'text', d 'number' (decimal or 0x hex),
// 'val NAME = ...' for a named value. Flags: NoRemove keys are never deleted on unregistration;
// ForceRemove keys are deleted with their subkeys before registration re-creates them and on
// unregistration; Delete removes a key on registration. On unregistration, other keys are removed
// with their subkeys. %NAME% is replaced from `replacements` ("%%" is a literal percent).
// E_INVALIDARG (with nothing written) for a script that does not parse.
HRESULT RunRegistrationScript(std::string_view script, bool registering,
                              const std::vector<std::pair<std::string, std::string>>& replacements);

// Type library and component category registration: the least keys that make them visible.
// HKCR\TypeLib\{libid}\MAJOR.MINOR = name, ...\0\linux = path
HRESULT RegisterTypeLibrary(REFGUID libid, WORD major, WORD minor, const std::string& name,
                            const std::string& path);
HRESULT UnregisterTypeLibrary(REFGUID libid, WORD major, WORD minor);
// HKCR\CLSID\{clsid}\Implemented Categories\{catid}
HRESULT RegisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& categories);
HRESULT UnregisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& categories);

}  // namespace wren
