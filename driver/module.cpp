// The module libwrenaio.so: the module object with its one-class object map, the registration
// script and the four exports. Everything else is hidden by the linker version script.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <wren/identifiers.h>
#include "driver/wren_aio.h"
#include "platform/server.h"

namespace {

// The registration script, compiled in rather than kept as a resource. %CLSID% and %LIBID% come
// from the identifiers header so that the script and the code can never disagree.
constexpr std::string_view kRegistrationScript = R"(HKCR
{
    Wrenaio.WrenAio.1 = s 'WrenAio Class'
    {
        CLSID = s '%CLSID%'
    }
    Wrenaio.WrenAio = s 'WrenAio Class'
    {
        CLSID = s '%CLSID%'
        CurVer = s 'Wrenaio.WrenAio.1'
    }
    NoRemove CLSID
    {
        ForceRemove %CLSID% = s 'WrenAio Class'
        {
            ProgID = s 'Wrenaio.WrenAio.1'
            VersionIndependentProgID = s 'Wrenaio.WrenAio'
            ForceRemove Programmable
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            TypeLib = s '%LIBID%'
        }
    }
}
)";

constexpr char kTypeLibraryName[] = "wrenaio 1.0 Type Library";

wren::ServerModule g_module;
wren::ClassEntry g_objectMap[] = {
    wren::MakeClassEntry<CWrenAio>(CLSID_WrenAio, {}, {CATID_WrenScannerDrivers}),
};

// Sets the module object up when the library loads and ends it when the library unloads.
struct ModuleLifetime {
    ModuleLifetime() { g_module.Init(g_objectMap, std::size(g_objectMap), &LIBID_WRENAIOLib); }
    ~ModuleLifetime() { g_module.Term(); }
} g_moduleLifetime;

HRESULT RunScript(bool registering) {
    const std::vector<std::pair<std::string, std::string>> replacements = {
        {"MODULE", g_module.ModulePath()},
        {"CLSID", wren::GuidToString(CLSID_WrenAio)},
        {"LIBID", wren::GuidToString(LIBID_WRENAIOLib)},
    };
    return wren::RunRegistrationScript(kRegistrationScript, registering, replacements);
}

}  // namespace

extern "C" HRESULT DllCanUnloadNow() {
    return g_module.CanUnloadNow();
}

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return g_module.GetClassObject(clsid, riid, ppv);
}

extern "C" HRESULT DllRegisterServer() {
    try {
        HRESULT hr = RunScript(true);
        if (FAILED(hr))
            return hr;
        hr = wren::RegisterClassImplCategories(CLSID_WrenAio, {CATID_WrenScannerDrivers});
        if (FAILED(hr))
            return hr;
        return wren::RegisterTypeLibrary(LIBID_WRENAIOLib, WRENAIOLib_MajorVersion,
                                         WRENAIOLib_MinorVersion, kTypeLibraryName,
                                         g_module.ModulePath());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

extern "C" HRESULT DllUnregisterServer() {
    try {
        HRESULT hr = wren::UnregisterClassImplCategories(CLSID_WrenAio, {CATID_WrenScannerDrivers});
        if (FAILED(hr))
            return hr;
        hr = RunScript(false);
        if (FAILED(hr))
            return hr;
        return wren::UnregisterTypeLibrary(LIBID_WRENAIOLib, WRENAIOLib_MajorVersion,
                                           WRENAIOLib_MinorVersion);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
