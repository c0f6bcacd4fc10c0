// The interface and identifiers of the test server library (libwrentestserver.so).
#pragma once

#include "platform/com.h"

struct ITestWidget : IUnknown {
    virtual HRESULT SetValue(LONG value) = 0;
    virtual HRESULT GetValue(LONG* value) = 0;
    // Full path of the library that holds the object, as its module object sees it.
    virtual HRESULT GetModulePath(BSTR* path) = 0;
    virtual HRESULT GetModuleLockCount(LONG* count) = 0;
};
WREN_IID(ITestWidget, "5b7e0c1d-2a43-4f8e-9d61-0c4a7b3e9f12");

inline constexpr CLSID CLSID_TestWidget = MakeGuid("9e2d4c6a-81f0-4b3d-a5c7-3f1e0d2b6a84");
inline constexpr GUID LIBID_TestWidgetLib = MakeGuid("c41a7e93-5d02-4e6b-b8f4-72a9d1c03e5f");
inline constexpr CATID CATID_TestWidgets = MakeGuid("0f6b3a2e-d4c1-47a9-8e53-b1c92d7f4a06");

inline constexpr const char* kTestWidgetProgId = "Wren.TestWidget.1";
inline constexpr const char* kTestWidgetIndependentProgId = "Wren.TestWidget";
inline constexpr const char* kTestWidgetTypeLibName = "WrenTest 1.0 Type Library";
