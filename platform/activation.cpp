// Activation of in-process servers: the class is looked up under
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, its library is loaded once per process and
// asked for the class object. Libraries stay loaded until CoFreeUnusedLibraries finds that
// their DllCanUnloadNow lets them go.
#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/git_impl.h"
#include "platform/registration_record.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

struct Library {
    std::string path;
    void* handle = nullptr;
    PFN_DllGetClassObject getClassObject = nullptr;
    PFN_DllCanUnloadNow canUnloadNow = nullptr;  // none: the library is never unloaded
    int pins = 0;                                // calls into the library in progress
};

struct LibraryCache {
    std::mutex mutex;
    std::vector<std::unique_ptr<Library>> libraries;
};

LibraryCache& Cache() {
    // Never destroyed: loaded libraries stay mapped until the process ends.
    static LibraryCache* cache = new LibraryCache;
    return *cache;
}

template <class Fn>
Fn Symbol(void* handle, const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

Library* FindLocked(LibraryCache& cache, const std::string& path, void* handle) {
    for (auto& lib : cache.libraries)
        if (lib->path == path || (handle && lib->handle == handle))
            return lib.get();
    return nullptr;
}

// Finds or loads the server library at `path` and pins it against unloading.
HRESULT PinLibrary(const std::string& path, Library** out) {
    LibraryCache& cache = Cache();
    {
        std::lock_guard lock(cache.mutex);
        if (Library* lib = FindLocked(cache, path, nullptr)) {
            ++lib->pins;
            *out = lib;
            return S_OK;
        }
    }
    // Loaded outside the lock: the library's static constructors may themselves create objects.
    // Functions are bound when first called, as for any program: binding all of them at once
    // costs a start more than the rest of loading. Registering loads with every symbol bound, so
    // a library whose imports do not resolve is refused there.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return CO_E_DLLNOTFOUND;
    auto getClassObject = Symbol<PFN_DllGetClassObject>(handle, "DllGetClassObject");
    if (!getClassObject) {
        dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    std::unique_lock lock(cache.mutex);
    if (Library* lib = FindLocked(cache, path, handle)) {
        // Another thread (or another spelling of the path) got there first.
        ++lib->pins;
        *out = lib;
        lock.unlock();
        dlclose(handle);  // drops only our extra reference
        return S_OK;
    }
    try {
        auto lib = std::make_unique<Library>();
        lib->path = path;
        lib->handle = handle;
        lib->getClassObject = getClassObject;
        lib->canUnloadNow = Symbol<PFN_DllCanUnloadNow>(handle, "DllCanUnloadNow");
        lib->pins = 1;
        *out = lib.get();
        cache.libraries.push_back(std::move(lib));
    } catch (...) {
        lock.unlock();
        dlclose(handle);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void UnpinLibrary(Library* lib) {
    LibraryCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    --lib->pins;
}

HRESULT InprocServerPath(REFCLSID clsid, std::string* path) {
    const std::string subKey = "CLSID\\" + wren::GuidToString(clsid) + "\\InprocServer32";
    HRESULT found = REGDB_E_READREGDB;
    // The key and its value in one read of the store.
    const HRESULT read = wren::RunRegistryTransaction([&]() -> HRESULT {
        wren::RegKey key;
        const LONG err = key.Open(HKEY_CLASSES_ROOT, subKey, KEY_READ);
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            found = REGDB_E_CLASSNOTREG;
        } else if (err != ERROR_SUCCESS) {
            found = REGDB_E_READREGDB;
        } else {
            std::optional<std::string> value = key.GetString("");
            found = value && !value->empty() ? S_OK : REGDB_E_CLASSNOTREG;
            if (SUCCEEDED(found))
                *path = std::move(*value);
        }
        return S_OK;
    });
    return FAILED(read) ? REGDB_E_READREGDB : found;
}

// Class object of the process-wide interface table.
class InterfaceTableFactory final : public IClassFactory {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return wren::detail::ProcessInterfaceTable()->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

InterfaceTableFactory g_interfaceTableFactory;

// Loads the library and calls its DllRegisterServer (registering) or DllUnregisterServer, all it
// writes as one registry transaction: other processes see the server registered completely or
// not at all, never half re-written. What a registration consisted of is kept with it
// (registration_record.h), so that the next one of the same file can be checked unloaded: its
// `identity` (LibraryIdentity; empty when unregistering). Whether it is in place already is the
// caller's look (RegisterServerLibraries).
HRESULT CallLibraryEntry(const std::string& path, bool registering, const std::string& identity) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return CO_E_DLLNOTFOUND;
    HRESULT hr = CO_E_ERRORINDLL;
    const char* entry = registering ? "DllRegisterServer" : "DllUnregisterServer";
    if (auto fn = Symbol<PFN_DllRegisterServer>(handle, entry)) {
        hr = wren::RunRegistryTransaction([&]() -> HRESULT {
            wren::detail::RegistrationRecording recording;
            HRESULT result;
            try {
                result = fn();
            } catch (...) {
                result = E_FAIL;
            }
            recording.Stop();
            if (FAILED(result))
                return result;
            const HRESULT stored =
                registering ? wren::detail::StoreRegistrationRecord(path, identity, recording)
                            : wren::detail::RemoveRegistrationRecord(path);
            return FAILED(stored) ? stored : result;
        });
    }
    dlclose(handle);
    return hr;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void* /*serverInfo*/, REFIID riid,
                         void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualCLSID(clsid, CLSID_StdGlobalInterfaceTable))
        return g_interfaceTableFactory.QueryInterface(riid, ppv);
    if (!(clsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    try {
        std::string path;
        HRESULT hr = InprocServerPath(clsid, &path);
        if (FAILED(hr))
            return hr;
        Library* lib = nullptr;
        hr = PinLibrary(path, &lib);
        if (FAILED(hr))
            return hr;
        try {
            hr = lib->getClassObject(clsid, riid, ppv);
        } catch (...) {
            hr = E_FAIL;
        }
        UnpinLibrary(lib);
        if (FAILED(hr))
            *ppv = nullptr;
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                         void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    wren::ComPtr<IClassFactory> factory;
    HRESULT hr =
        CoGetClassObject(clsid, clsContext, nullptr, IID_IClassFactory, factory.put_void());
    if (FAILED(hr))
        return hr;
    if (!factory)
        return E_NOINTERFACE;
    hr = factory->CreateInstance(outer, riid, ppv);
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

void CoFreeUnusedLibraries() {
    LibraryCache& cache = Cache();
    std::vector<void*> unload;
    {
        std::lock_guard lock(cache.mutex);
        auto& libs = cache.libraries;
        for (auto it = libs.begin(); it != libs.end();) {
            Library& lib = **it;
            bool idle = lib.pins == 0 && lib.canUnloadNow;
            HRESULT answer = S_FALSE;
            if (idle) {
                try {
                    answer = lib.canUnloadNow();
                } catch (...) {
                    answer = S_FALSE;
                }
            }
            if (idle && answer == S_OK) {
                unload.push_back(lib.handle);
                it = libs.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Closed outside the lock: static destructors of a library may call back into the runtime.
    for (void* handle : unload) dlclose(handle);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid)
        return E_INVALIDARG;
    *clsid = GUID_NULL;
    try {
        std::string name = wren::Utf16ToUtf8(progId);
        std::vector<std::string> seen;
        // CurVer chains are short; the bound also stops a chain that loops.
        for (int depth = 0; depth < 8; ++depth) {
            // A ProgID is one key name: a separator would reach into other keys.
            if (name.empty() || name.find('\\') != std::string::npos)
                return CO_E_CLASSSTRING;
            for (const std::string& s : seen)
                if (s == name)
                    return CO_E_CLASSSTRING;
            seen.push_back(name);

            wren::RegKey key;
            LONG err = key.Open(HKEY_CLASSES_ROOT, name + "\\CLSID", KEY_READ);
            if (err == ERROR_SUCCESS) {
                std::optional<std::string> text = key.GetString("");
                if (text && wren::ParseGuid(*text, clsid))
                    return S_OK;
                *clsid = GUID_NULL;
                return CO_E_CLASSSTRING;
            }
            if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
                return REGDB_E_READREGDB;
            wren::RegKey curVer;
            err = curVer.Open(HKEY_CLASSES_ROOT, name + "\\CurVer", KEY_READ);
            if (err != ERROR_SUCCESS)
                return CO_E_CLASSSTRING;
            std::optional<std::string> next = curVer.GetString("");
            if (!next)
                return CO_E_CLASSSTRING;
            name = *next;
        }
        return CO_E_CLASSSTRING;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

namespace wren {

HRESULT RegisterServerLibrary(const std::string& path) {
    return RegisterServerLibraries({path})[0];
}

std::vector<HRESULT> RegisterServerLibraries(const std::vector<std::string>& paths) {
    std::vector<HRESULT> results(paths.size(), E_OUTOFMEMORY);
    try {
        std::vector<std::string> identities;
        for (const std::string& path : paths) identities.push_back(detail::LibraryIdentity(path));
        std::vector<bool> inPlace;
        RunRegistryTransaction([&]() -> HRESULT {
            inPlace.assign(paths.size(), false);
            for (size_t i = 0; i < paths.size(); ++i)
                inPlace[i] = !identities[i].empty() &&
                             detail::RecordedRegistrationInPlace(paths[i], identities[i]);
            return S_OK;
        });
        for (size_t i = 0; i < paths.size(); ++i)
            results[i] = i < inPlace.size() && inPlace[i]
                             ? S_OK
                             : CallLibraryEntry(paths[i], true, identities[i]);
    } catch (const std::bad_alloc&) {
    }
    return results;
}

HRESULT UnregisterServerLibrary(const std::string& path) {
    return CallLibraryEntry(path, false, std::string());
}

}  // namespace wren
