// The component runtime an application calls, served by libwrenplatform.so: runtime lifetime,
// the task allocator (strings and arrays the driver hands back), BSTRs, and creating in-process
// components through the registry.
#pragma once

#include <wren/base.h>

// ---- Runtime lifetime (kept for callers written against it; apartments are not modelled) -------
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

// ---- Task allocator ---------------------------------------------------------------------------
void* CoTaskMemAlloc(SIZE_T cb);
void* CoTaskMemRealloc(void* pv, SIZE_T cb);
void CoTaskMemFree(void* pv);

// ---- BSTR: UTF-16, a 32-bit byte length stored before the first character, null-terminated -----
BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
BSTR SysAllocStringByteLen(const char* psz, UINT cb);
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

// ---- Activation of in-process servers -----------------------------------------------------------
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Finds HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, loads that library once per process and
// asks its DllGetClassObject. REGDB_E_CLASSNOTREG when the class is not registered,
// CO_E_DLLNOTFOUND when the library cannot be loaded, CO_E_ERRORINDLL when it lacks the export.
// E_POINTER for a null out pointer; a context without CLSCTX_INPROC_SERVER finds nothing
// (REGDB_E_CLASSNOTREG). CLSID_StdGlobalInterfaceTable is served by the runtime itself.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void* serverInfo, REFIID riid,
                         void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                         void** ppv);
// Unloads libraries whose DllCanUnloadNow answers S_OK.
// A library without DllCanUnloadNow stays loaded.
void CoFreeUnusedLibraries();
