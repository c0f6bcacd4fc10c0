// A scanning application's first lines, with include/ as its only include directory: the
// interface chain, the records, the result codes and identifiers, and the runtime it calls.
#include <wren/wren.h>

#include <cstdio>

static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(WCHAR) == 2);
static_assert(sizeof(GUID) == 16);

int main() {
    // A store with nothing registered: the class is not there, and the runtime says so.
    IWren16* driver = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_WrenAio, nullptr, CLSCTX_INPROC_SERVER, IID_IWren16,
                                        reinterpret_cast<void**>(&driver));
    if (hr != REGDB_E_CLASSNOTREG || driver) {
        std::fprintf(stderr, "CoCreateInstance: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    BSTR name = SysAllocString(u"flatbed");
    const bool named = name && SysStringLen(name) == 7;
    SysFreeString(name);
    _GEOM_CONTROL geometry{};
    void* block = CoTaskMemAlloc(sizeof geometry);
    CoTaskMemFree(block);
    return named && block && SUCCEEDED(WREN_S_WAITING) && FAILED(WREN_E_PROGRAMMER) ? 0 : 1;
}
