// The module object of an in-process server: lock count, object map and the cached class
// factories.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/registry.h"
#include "platform/server.h"

namespace wren {
namespace {

// The class object of one map entry. While anyone but the module holds it, it keeps one module
// lock: taken when the count rises from the module's own reference to 2, returned when it falls
// back to 1. So the module's cached reference alone never keeps the library loaded.
class ClassFactory final : public IClassFactory {
  public:
    ClassFactory(ServerModule& module, const ClassEntry& entry) : module_(module), entry_(entry) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override {
        ULONG n = ++refs_;
        if (n == 2)
            module_.Lock();
        return n;
    }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 1)
            module_.Unlock();
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!entry_.createInstance)
            return E_UNEXPECTED;
        try {
            HRESULT hr = entry_.createInstance(module_, outer, riid, ppv);
            if (FAILED(hr))
                *ppv = nullptr;
            return hr;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            module_.Lock();
        else
            module_.Unlock();
        return S_OK;
    }

  private:
    ~ClassFactory() = default;

    ServerModule& module_;
    const ClassEntry& entry_;
    std::atomic<ULONG> refs_{1};  // the module's cached reference
};

}  // namespace

ServerModule::~ServerModule() {
    // The object map may already be destroyed when the module object goes (static destruction
    // order), so only the module's own list is used here.
    ReleaseFactories();
}

void ServerModule::Init(ClassEntry* objectMap, size_t count, const GUID* typeLibId) {
    std::lock_guard lock(factoryMutex_);
    map_ = objectMap;
    count_ = objectMap ? count : 0;
    typeLibId_ = typeLibId;
}

void ServerModule::Term() {
    {
        std::lock_guard lock(factoryMutex_);
        for (size_t i = 0; i < count_; ++i) map_[i].cachedFactory = nullptr;
    }
    ReleaseFactories();
}

void ServerModule::ReleaseFactories() {
    std::vector<IClassFactory*> factories;
    {
        std::lock_guard lock(factoryMutex_);
        factories.swap(factories_);
    }
    for (IClassFactory* f : factories) f->Release();
}

LONG ServerModule::Lock() {
    return ++lockCount_;
}

LONG ServerModule::Unlock() {
    return --lockCount_;
}

HRESULT ServerModule::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    try {
        IClassFactory* factory = nullptr;
        {
            std::lock_guard lock(factoryMutex_);
            ClassEntry* entry = nullptr;
            for (size_t i = 0; i < count_; ++i)
                if (map_[i].clsid && IsEqualCLSID(*map_[i].clsid, clsid))
                    entry = &map_[i];
            if (!entry)
                return CLASS_E_CLASSNOTAVAILABLE;
            if (!entry->cachedFactory) {
                factories_.reserve(factories_.size() + 1);  // so the push below cannot throw
                entry->cachedFactory = new ClassFactory(*this, *entry);
                factories_.push_back(entry->cachedFactory);
            }
            factory = entry->cachedFactory;
            // Handed out under the lock, so a concurrent Term cannot release it in between.
            return factory->QueryInterface(riid, ppv);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

std::string ServerModule::ModulePath() const {
    // The module object is a static of its library, so its address names that library.
    Dl_info info{};
    if (!dladdr(static_cast<const void*>(this), &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved))
        return resolved;
    return info.dli_fname;
}

HRESULT ServerModule::RegisterServer() {
    try {
        std::string path = ModulePath();
        if (path.empty())
            return E_UNEXPECTED;
        const std::vector<std::pair<std::string, std::string>> replacements = {{"MODULE", path}};
        // All classes at once: another process sees the whole server or none of it.
        return RunRegistryTransaction([&]() -> HRESULT {
            for (size_t i = 0; i < count_; ++i) {
                const ClassEntry& e = map_[i];
                if (!e.registrationScript.empty()) {
                    HRESULT hr = RunRegistrationScript(e.registrationScript, true, replacements);
                    if (FAILED(hr))
                        return hr;
                }
                if (e.clsid && !e.implementedCategories.empty()) {
                    HRESULT hr = RegisterClassImplCategories(*e.clsid, e.implementedCategories);
                    if (FAILED(hr))
                        return hr;
                }
            }
            return S_OK;
        });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT ServerModule::UnregisterServer() {
    try {
        std::string path = ModulePath();
        const std::vector<std::pair<std::string, std::string>> replacements = {{"MODULE", path}};
        return RunRegistryTransaction([&]() -> HRESULT {
            for (size_t i = count_; i-- > 0;) {
                const ClassEntry& e = map_[i];
                if (e.clsid && !e.implementedCategories.empty()) {
                    HRESULT hr = UnregisterClassImplCategories(*e.clsid, e.implementedCategories);
                    if (FAILED(hr))
                        return hr;
                }
                if (!e.registrationScript.empty()) {
                    HRESULT hr = RunRegistrationScript(e.registrationScript, false, replacements);
                    if (FAILED(hr))
                        return hr;
                }
            }
            return S_OK;
        });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace wren
