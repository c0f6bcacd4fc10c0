// The device information component and ContextMgr as the profile tests need them: answers come
// from the registry (see companions_answers.h), so each test sets up exactly what it checks.
#include <string>
#include <string_view>

#include <wren/records.h>
#include "companions_script.h"
#include "platform/registry.h"
#include "platform/server.h"
#include "platform/system.h"
#include "tests/profile/companions/companions_answers.h"
#include "toolkit/companions.h"

namespace {

// Opened anew for each call, so a test can change the answers between two calls on the same
// object.
wren::RegKey AnswersKey() {
    wren::RegKey key;
    key.Create(HKEY_LOCAL_MACHINE, kCompanionsKey);
    return key;
}

// A missing counter counts as 0, so the first call stores 1 and tests need not create the value.
void Count(wren::RegKey& key, const char* name) {
    key.SetDword(name, key.GetDword(name).value_or(0) + 1);
}

// Stops at the terminator or after max units, whichever comes first, so a fixed array filled to
// its end without a terminator is not overrun. Null gives an empty string.
std::string Narrow(const WCHAR* text, size_t max) {
    size_t n = 0;
    while (text && n < max && text[n]) ++n;
    return wren::Utf16ToUtf8(std::u16string_view(text ? text : u"", n));
}

class CTestDeviceInfo : public IDeviceProperties, public wren::ComObjectRoot {
  public:
    void* FindInterface(REFIID riid) {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDeviceProperties))
            return static_cast<IDeviceProperties*>(this);
        return nullptr;
    }
    HRESULT QueryDeviceProperty(const _SCAN_DEV_INFO_EX* devInfo, LPCSTR property,
                                LPWSTR* value) override {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        wren::RegKey key = AnswersKey();
        // The call and its arguments are recorded before an answer is chosen, so calls that are
        // made to fail leave their trace too.
        Count(key, "QueryCalls");
        key.SetString("QueriedProperty", property ? property : "");
        if (devInfo)
            key.SetString("QueriedModel", Narrow(devInfo->wszModelNumber, 16));
        // The value's presence decides, not its content: even a stored 0 ends the call here,
        // returning S_OK with a null *value.
        if (auto failure = key.GetDword("QueryResult"))
            return static_cast<HRESULT>(*failure);
        auto answer = key.GetString("InstallRegPath");
        if (!answer || std::string_view(property ? property : "") != "InstallRegPath")
            return E_FAIL;
        std::u16string wide = wren::Utf8ToUtf16(*answer);
        // The string comes from the COM task allocator, so the caller releases it with
        // CoTaskMemFree. The extra unit is for the terminator, which the copy below does not
        // write: 10 characters take 22 bytes.
        auto* out = static_cast<WCHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
        if (!out)
            return E_OUTOFMEMORY;
        std::copy(wide.begin(), wide.end(), out);
        out[wide.size()] = 0;
        *value = out;
        return S_OK;
    }
};

class CTestContextMgr : public IContextMgr, public wren::ComObjectRoot {
  public:
    void* FindInterface(REFIID riid) {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IContextMgr))
            return static_cast<IContextMgr*>(this);
        return nullptr;
    }
    // Follows the same order as QueryDeviceProperty: clear the output, record the call, return a
    // prepared failure, then answer. The result is a BSTR, which the caller frees with
    // SysFreeString.
    HRESULT ResolvePathVariable(BSTR context, BSTR variable, BSTR* value) override {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        wren::RegKey key = AnswersKey();
        Count(key, "ResolveCalls");
        const std::string contextText = Narrow(context, SysStringLen(context));
        const std::string variableText = Narrow(variable, SysStringLen(variable));
        key.SetString("ResolvedContext", contextText);
        key.SetString("ResolvedVariable", variableText);
        if (auto failure = key.GetDword("ResolveResult"))
            return static_cast<HRESULT>(*failure);
        auto answer = key.GetString("ProdClassDataDir");
        // The name is compared with its dollar signs, exactly as the caller passed it; a bare
        // ProdClassDataDir gets E_FAIL.
        if (!answer || variableText != "$ProdClassDataDir$")
            return E_FAIL;
        std::u16string wide = wren::Utf8ToUtf16(*answer);
        *value = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        return *value ? S_OK : E_OUTOFMEMORY;
    }
};

wren::ServerModule g_module;
wren::ClassEntry g_objectMap[] = {
    wren::MakeClassEntry<CTestDeviceInfo>(CLSID_DeviceInfo, kCompanionsScript),
    wren::MakeClassEntry<CTestContextMgr>(CLSID_ContextMgr),
};

// Its constructor fills the module during static initialisation. Objects in one source file are
// initialised in order of definition, so this must stay below g_module and g_objectMap.
struct ModuleInit {
    ModuleInit() { g_module.Init(g_objectMap, std::size(g_objectMap)); }
} g_moduleInit;

}  // namespace

WREN_SERVER_EXPORTS(g_module)
