// The device information component: the context identifier of a device name and the properties
// of a device's model, answered from the registry keys of companion_keys.h.
#include <cstring>
#include <optional>
#include <string>

#include <wren/records.h>
#include "device_info_script.h"
#include "platform/registry.h"
#include "platform/server.h"
#include "platform/system.h"
#include "sim/companions/companion_keys.h"
#include "toolkit/companions.h"

namespace {

// Returns the text in memory from CoTaskMemAlloc, which the caller releases with CoTaskMemFree. An
// empty value still gives an allocated, empty string, so null never stands for "empty". The output
// is written on success alone.
HRESULT TaskString(const std::string& utf8, LPWSTR* out) {
    const std::u16string text = wren::Utf8ToUtf16(utf8);
    // One more character for the terminator: "abc" needs 4 characters, 8 bytes.
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!p)
        return E_OUTOFMEMORY;
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *out = p;
    return S_OK;
}

// A key that cannot be opened reads like a missing value, which lets the caller move on to its
// next source.
std::optional<std::string> ReadString(const std::string& key, const std::string& name) {
    wren::RegKey k;
    if (k.Open(HKEY_LOCAL_MACHINE, key, KEY_READ) != ERROR_SUCCESS)
        return std::nullopt;
    return k.GetString(name);
}

class CDeviceInfo : public IDeviceContextLookup,
                    public IDeviceProperties,
                    public wren::ComObjectRoot {
  public:
    // Two interface bases mean two different pointers to one object. IUnknown has to give the same
    // one each time, so it is tied to IDeviceContextLookup.
    void* FindInterface(REFIID riid) {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDeviceContextLookup))
            return static_cast<IDeviceContextLookup*>(this);
        if (IsEqualIID(riid, IID_IDeviceProperties))
            return static_cast<IDeviceProperties*>(this);
        return nullptr;
    }

    HRESULT GetContextId(LPCWSTR wszDevName, LPWSTR* ppwszContextId) override {
        if (!wszDevName || !ppwszContextId)
            return E_POINTER;
        *ppwszContextId = nullptr;
        try {
            auto value = ReadString(wren::sim::kDeviceContextsKey, wren::Utf16ToUtf8(wszDevName));
            if (!value)
                return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            return TaskString(*value, ppwszContextId);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }

    // Looks in the model's own key first, then in the defaults. A null pDevInfo is allowed and
    // goes straight to the defaults.
    HRESULT QueryDeviceProperty(const _SCAN_DEV_INFO_EX* pDevInfo, LPCSTR szProperty,
                                LPWSTR* ppwszValue) override {
        if (!szProperty || !ppwszValue)
            return E_POINTER;
        *ppwszValue = nullptr;
        try {
            std::string modelKey;
            if (pDevInfo) {
                // The model field holds at most 16 characters and need not be terminated.
                const WCHAR* m = pDevInfo->wszModelNumber;
                size_t n = 0;
                while (n < std::size(pDevInfo->wszModelNumber) && m[n]) ++n;
                const std::string model = wren::Utf16ToUtf8(std::u16string_view(m, n));
                // A backslash would lead into another key. Such a model, like an empty one, is not
                // an error: modelKey stays empty and the defaults answer.
                if (!model.empty() && model.find('\\') == std::string::npos)
                    modelKey = std::string(wren::sim::kDeviceModelsKey) + "\\" + model;
            }
            // The model's key, else the defaults, in one read of the store.
            std::optional<std::string> value;
            wren::RunRegistryTransaction([&]() -> HRESULT {
                // Cleared first so that the result depends on this run of the callback alone.
                value.reset();
                if (!modelKey.empty())
                    value = ReadString(modelKey, szProperty);
                if (!value)
                    value = ReadString(wren::sim::kDeviceDefaultsKey, szProperty);
                // Success even when nothing was found; the missing value is judged after the
                // transaction.
                return S_OK;
            });
            if (!value)
                return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            return TaskString(*value, ppwszValue);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }
};

wren::ServerModule g_module;
wren::ClassEntry g_objectMap[] = {
    wren::MakeClassEntry<CDeviceInfo>(CLSID_DeviceInfo, kDeviceInfoScript),
};
// Defined last because Init needs g_module and g_objectMap already constructed.
struct ModuleInit {
    ModuleInit() { g_module.Init(g_objectMap, std::size(g_objectMap)); }
} g_moduleInit;

}  // namespace

WREN_SERVER_EXPORTS(g_module)
