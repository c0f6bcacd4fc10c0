// ContextMgr: resolves a path variable of a context from the registry (companion_keys.h).
#include <string>

#include "context_mgr_script.h"
#include "platform/registry.h"
#include "platform/server.h"
#include "platform/system.h"
#include "sim/companions/companion_keys.h"
#include "toolkit/companions.h"

namespace {

// Stateless: each call opens the registry anew, so a changed value is seen by the next call.
class CContextMgr : public IContextMgr, public wren::ComObjectRoot {
  public:
    // IUnknown is answered with the same pointer as IContextMgr, as COM identity requires.
    void* FindInterface(REFIID riid) {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IContextMgr))
            return static_cast<IContextMgr*>(this);
        return nullptr;
    }

    // On success the caller owns the returned BSTR and frees it with SysFreeString; on failure the
    // output is null.
    HRESULT ResolvePathVariable(BSTR bstrContext, BSTR bstrVariable, BSTR* pbstrValue) override {
        if (!pbstrValue)
            return E_POINTER;
        *pbstrValue = nullptr;
        if (!bstrContext || !bstrVariable)
            return E_INVALIDARG;
        try {
            // SysStringLen gives the stored length, so the conversion does not stop at an embedded
            // NUL.
            const std::string context =
                wren::Utf16ToUtf8(std::u16string_view(bstrContext, SysStringLen(bstrContext)));
            const std::string variable =
                wren::Utf16ToUtf8(std::u16string_view(bstrVariable, SysStringLen(bstrVariable)));
            // A context is one key below ours, never a path into another.
            if (context.empty() || context.find('\\') != std::string::npos)
                return E_INVALIDARG;
            wren::RegKey key;
            // A key that cannot be opened and a value that is not there give the same result, so
            // callers need to test for one code.
            if (key.Open(HKEY_LOCAL_MACHINE, std::string(wren::sim::kContextsKey) + "\\" + context,
                         KEY_READ) != ERROR_SUCCESS)
                return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            const std::optional<std::string> value = key.GetString(variable);
            if (!value)
                return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            const std::u16string wide = wren::Utf8ToUtf16(*value);
            *pbstrValue = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
            return *pbstrValue ? S_OK : E_OUTOFMEMORY;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            // Exceptions must not cross a COM method, so whatever else is thrown becomes an
            // HRESULT.
            return E_FAIL;
        }
    }
};

wren::ServerModule g_module;
wren::ClassEntry g_objectMap[] = {
    wren::MakeClassEntry<CContextMgr>(CLSID_ContextMgr, kContextMgrScript),
};
// Must stay below g_module and g_objectMap: objects of one source file are constructed in order of
// definition, and Init uses both.
struct ModuleInit {
    ModuleInit() { g_module.Init(g_objectMap, std::size(g_objectMap)); }
} g_moduleInit;

}  // namespace

WREN_SERVER_EXPORTS(g_module)
