// A log sink component for the tests: appends every text it receives, with the process id and
// byte count, to the file named by $WREN_TEST_LOGSINK_FILE.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/server.h"
#include "toolkit/companions.h"

namespace {

class TestLogSink : public ILogSink, public wren::ComObjectRoot {
  public:
    void* FindInterface(REFIID riid) {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ILogSink))
            return static_cast<ILogSink*>(this);
        return nullptr;
    }

    HRESULT Write(DWORD dwProcessId, LPCSTR szText, DWORD cbText) override {
        if (!szText || cbText < 2)
            return E_INVALIDARG;
        const char* path = std::getenv("WREN_TEST_LOGSINK_FILE");
        if (!path)
            return E_FAIL;
        // Reads every byte of the count, as a sink may: the writer must have provided them.
        const bool terminated = szText[cbText - 2] == '\0' && szText[cbText - 1] == '\0';
        FILE* f = std::fopen(path, "ab");
        if (!f)
            return E_FAIL;
        std::fprintf(f, "pid=%u cb=%u terminated=%d text=%.*s|", dwProcessId, cbText,
                     terminated ? 1 : 0, static_cast<int>(cbText - 2), szText);
        std::fclose(f);
        return S_OK;
    }
};

wren::ServerModule g_module;
wren::ClassEntry g_objectMap[] = {wren::MakeClassEntry<TestLogSink>(CLSID_LogSink)};
const bool g_initialised = (g_module.Init(g_objectMap, 1), true);

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return g_module.GetClassObject(clsid, riid, ppv);
}
EXPORT HRESULT DllCanUnloadNow() {
    return g_module.CanUnloadNow();
}
EXPORT HRESULT DllRegisterServer() {
    return g_module.RegisterServer();
}
EXPORT HRESULT DllUnregisterServer() {
    return g_module.UnregisterServer();
}
