// The device maker's components beside the toolkit, as the driver reaches them: the device
// information component, ContextMgr and the log sink. Only these calls and the meaning of their
// results are relied on; the stand-ins in sim/ implement them.
#pragma once

#include "platform/com.h"

struct _SCAN_DEV_INFO_EX;  // the device information record of the public interface

// Device information component: context identifier of a device name (opening a device).
struct IDeviceContextLookup : IUnknown {
    // Out: the context identifier, allocated with CoTaskMemAlloc.
    virtual HRESULT GetContextId(LPCWSTR wszDevName, LPWSTR* ppwszContextId) = 0;
};
WREN_IID(IDeviceContextLookup, "6d0f4a38-2b7e-4c61-9a35-0c6f6f1b7d01");

// Device information component: properties of a device, such as "InstallRegPath" (a registry path
// below HKEY_LOCAL_MACHINE).
struct IDeviceProperties : IUnknown {
    // Out: the property as a wide string allocated with CoTaskMemAlloc.
    virtual HRESULT QueryDeviceProperty(const _SCAN_DEV_INFO_EX* pDevInfo, LPCSTR szProperty,
                                        LPWSTR* ppwszValue) = 0;
};
WREN_IID(IDeviceProperties, "6d0f4a38-2b7e-4c61-9a35-0c6f6f1b7d02");

inline constexpr CLSID CLSID_DeviceInfo = MakeGuid("6d0f4a38-2b7e-4c61-9a35-0c6f6f1b7d10");

// ContextMgr: resolves path variables such as "$ProdClassDataDir$" for a context.
struct IContextMgr : IUnknown {
    virtual HRESULT ResolvePathVariable(BSTR bstrContext, BSTR bstrVariable, BSTR* pbstrValue) = 0;
};
WREN_IID(IContextMgr, "6d0f4a38-2b7e-4c61-9a35-0c6f6f1b7d03");
inline constexpr CLSID CLSID_ContextMgr = MakeGuid("6d0f4a38-2b7e-4c61-9a35-0c6f6f1b7d11");

// Log sink: receives committed log text.
struct ILogSink : IUnknown {
    // cbText: the text's length in bytes plus 2.
    virtual HRESULT Write(DWORD dwProcessId, LPCSTR szText, DWORD cbText) = 0;
};
WREN_IID(ILogSink, "6d0f4a38-2b7e-4c61-9a35-0c6f6f1b7d04");
inline constexpr CLSID CLSID_LogSink = MakeGuid("6d0f4a38-2b7e-4c61-9a35-0c6f6f1b7d12");
