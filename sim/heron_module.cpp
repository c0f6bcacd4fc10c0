// The virtual scanner's server library: its class object answers the toolkit's model-aware
// factory besides IClassFactory, so that a scanner object is made for the model it will drive.
#include <cstdio>
#include <optional>
#include <string>

#include "platform/registry.h"
#include "platform/server.h"
#include "platform/system.h"
#include "sim/description.h"
#include "sim/scanner_object.h"
#include "sim/sim.h"
#include "virtual_scanner_control_script.h"
#include "virtual_scanner_script.h"

namespace {

using wren::sim::Description;
using wren::sim::ScannerObject;

wren::ServerModule g_module;

constexpr const char kModelsKey[] = "Software\\Wren\\VirtualScanner\\Models";

// The description a model number names: a built-in device name, a description file, or the model
// number of a built-in device. Null when none fits: the object is then bound by its first Open.
// *device is the device name it was loaded by, which an Open of that name takes as it is.
std::shared_ptr<const Description> DescriptionForModel(LPCWSTR wszModelNumber,
                                                       std::string* device) {
    if (!wszModelNumber || !*wszModelNumber)
        return nullptr;
    const std::string model = wren::Utf16ToUtf8(wszModelNumber);
    std::shared_ptr<const Description> desc;
    std::string error;
    if (wren::sim::LoadDescription(model, &desc, &error) == wren::sim::LoadResult::Ok) {
        *device = model;
        return desc;
    }
    for (const auto& builtin : wren::sim::BuiltinDevices()) {
        if (wren::sim::LoadDescription(builtin.name, &desc, &error) == wren::sim::LoadResult::Ok &&
            desc->model == model) {
            *device = builtin.name;
            return desc;
        }
    }
    // A model number registered for a device (a model number is short; a path need not be).
    wren::RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kModelsKey, KEY_READ) == ERROR_SUCCESS) {
        if (std::optional<std::string> name = key.GetString(model)) {
            if (wren::sim::LoadDescription(*name, &desc, &error) == wren::sim::LoadResult::Ok) {
                *device = *name;
                return desc;
            }
            std::fprintf(stderr, "wren-sim: model %s: %s\n", model.c_str(), error.c_str());
        }
    }
    return nullptr;
}

class CHeronFactory : public IClassFactory, public IHeronClassFactory, public wren::ComObjectRoot {
  public:
    void* FindInterface(REFIID riid) {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory))
            return static_cast<IClassFactory*>(this);
        if (IsEqualIID(riid, IID_IHeronClassFactory))
            return static_cast<IHeronClassFactory*>(this);
        return nullptr;
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return wren::CreateComInstance<ScannerObject>(*Module(), nullptr, riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            Module()->Lock();
        else
            Module()->Unlock();
        return S_OK;
    }
    HRESULT CreateScannerForModel(LPCWSTR wszModelNumber, IUnknown** ppScanner) override {
        if (!ppScanner)
            return E_POINTER;
        *ppScanner = nullptr;
        try {
            std::string device;
            auto desc = DescriptionForModel(wszModelNumber, &device);
            return wren::CreateComInstance<ScannerObject>(*Module(), nullptr, IID_IUnknown,
                                                          reinterpret_cast<void**>(ppScanner),
                                                          std::move(desc), std::move(device));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }
};

// Forwards every call to the scanner object opened last in this process, except the list of
// built-in devices.
class CControlProxy : public IVirtualScannerControl, public wren::ComObjectRoot {
  public:
    void* FindInterface(REFIID riid) {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IVirtualScannerControl))
            return static_cast<IVirtualScannerControl*>(this);
        return nullptr;
    }
#define FORWARD(call) \
    return ScannerObject::WithLatestOpened([&](IVirtualScannerControl* c) { return c->call; })
    HRESULT InjectFault(LPCWSTR op, DWORD nth, DWORD count, HRESULT hr, DWORD status) override {
        FORWARD(InjectFault(op, nth, count, hr, status));
    }
    HRESULT ClearFaults() override {
        FORWARD(ClearFaults());
    }
    HRESULT SetReadDelay(DWORD ms) override {
        FORWARD(SetReadDelay(ms));
    }
    HRESULT SetStallReads(BOOL stall) override {
        FORWARD(SetStallReads(stall));
    }
    HRESULT ReleaseStalledReads() override {
        FORWARD(ReleaseStalledReads());
    }
    HRESULT SetEndPageAfterLines(DWORD lines) override {
        FORWARD(SetEndPageAfterLines(lines));
    }
    HRESULT GetJournal(LPWSTR* text) override {
        FORWARD(GetJournal(text));
    }
    HRESULT ClearJournal() override {
        FORWARD(ClearJournal());
    }
    HRESULT GetDeviceState(LPWSTR* json) override {
        FORWARD(GetDeviceState(json));
    }
    HRESULT LoadFeeder(LPCWSTR json) override {
        FORWARD(LoadFeeder(json));
    }
    HRESULT SetDuplexToggle(BOOL on) override {
        FORWARD(SetDuplexToggle(on));
    }
    HRESULT SetUserReadyState(DWORD urs) override {
        FORWARD(SetUserReadyState(urs));
    }
#undef FORWARD
    // Static data: answered without a scanner object.
    HRESULT GetBuiltinDevices(LPWSTR* json) override {
        return ScannerObject::BuiltinDevicesJson(json);
    }
};

wren::ClassEntry g_objectMap[] = {
    wren::MakeClassEntry<ScannerObject>(CLSID_VirtualScanner, kVirtualScannerScript),
    wren::MakeClassEntry<CControlProxy>(CLSID_VirtualScannerControl, kVirtualScannerControlScript),
};

struct ModuleInit {
    ModuleInit() { g_module.Init(g_objectMap, std::size(g_objectMap)); }
} g_moduleInit;

}  // namespace

extern "C" HRESULT DllCanUnloadNow() {
    return g_module.CanUnloadNow();
}

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_VirtualScanner))
        return g_module.GetClassObject(clsid, riid, ppv);
    return wren::CreateComInstance<CHeronFactory>(g_module, nullptr, riid, ppv);
}

extern "C" HRESULT DllRegisterServer() {
    return g_module.RegisterServer();
}

extern "C" HRESULT DllUnregisterServer() {
    return g_module.UnregisterServer();
}
