// A minimal in-process server for the activation, registration and aggregation tests: one class
// with one interface, built on the server framework exactly as a real server library is.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/server.h"
#include "platform/system.h"
#include "test_server_script.h"
#include "tests/platform/testserver/test_widget.h"

namespace {

class CTestWidget : public ITestWidget, public wren::ComObjectRoot {
  public:
    // Gives the interface pointer for a known id and null for others. The object has two bases, so
    // the cast fixes which address is handed out, and IUnknown and ITestWidget yield the same
    // pointer.
    void* FindInterface(REFIID riid) {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITestWidget))
            return static_cast<ITestWidget*>(this);
        return nullptr;
    }

    HRESULT SetValue(LONG value) override {
        value_ = value;
        return S_OK;
    }
    HRESULT GetValue(LONG* value) override {
        if (!value)
            return E_POINTER;
        *value = value_;
        return S_OK;
    }
    // Lets a client see which library file its object came from. The string passes to the caller,
    // who frees it with SysFreeString.
    HRESULT GetModulePath(BSTR* path) override {
        if (!path)
            return E_POINTER;
        std::u16string text = wren::Utf8ToUtf16(Module()->ModulePath());
        *path = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *path ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetModuleLockCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = Module()->GetLockCount();
        return S_OK;
    }

  private:
    LONG value_ = 0;
};

// The module and the map are declared before g_moduleInit because objects in one source file are
// initialised in order of declaration, and its constructor uses both.
wren::ServerModule g_module;
wren::ClassEntry g_objectMap[] = {
    wren::MakeClassEntry<CTestWidget>(CLSID_TestWidget, kTestServerScript, {CATID_TestWidgets}),
};

// The constructor of the static object below runs when the library is loaded, so the module has
// its class map before an exported function is called.
struct ModuleInit {
    ModuleInit() {
        g_module.Init(g_objectMap, std::size(g_objectMap), &LIBID_TestWidgetLib);
        // Tests that need to know whether the library was loaded name a file to count loads in.
        if (const char* log = std::getenv("WREN_TEST_SERVER_LOAD_LOG"); log && *log)
            if (std::FILE* f = std::fopen(log, "a")) {
                // Append mode adds one line per load, so the number of lines is the number of
                // loads.
                std::fputs("loaded\n", f);
                std::fclose(f);
            }
    }
} g_moduleInit;

}  // namespace

extern "C" HRESULT DllCanUnloadNow() {
    return g_module.CanUnloadNow();
}

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return g_module.GetClassObject(clsid, riid, ppv);
}

// Registers the classes first and the type library second; if the classes fail, the type library
// is not attempted and their error is returned.
extern "C" HRESULT DllRegisterServer() {
    HRESULT hr = g_module.RegisterServer();
    if (FAILED(hr))
        return hr;
    return wren::RegisterTypeLibrary(LIBID_TestWidgetLib, 1, 0, kTestWidgetTypeLibName,
                                     g_module.ModulePath());
}

extern "C" HRESULT DllUnregisterServer() {
    HRESULT hr = g_module.UnregisterServer();
    if (FAILED(hr))
        return hr;
    // The id and version 1.0 must match what DllRegisterServer passed, or its entry would not be
    // the one removed.
    return wren::UnregisterTypeLibrary(LIBID_TestWidgetLib, 1, 0);
}
