// Fixed identifiers of the driver component: its class, its type library and the component
// category it implements. The interface identifiers are declared beside the interfaces.
#pragma once

#include <wren/base.h>

// The class WrenAio (ProgID "Wrenaio.WrenAio.1", version-independent "Wrenaio.WrenAio").
inline constexpr CLSID CLSID_WrenAio = MakeGuid("d42b3329-0bef-439b-a46c-e0d23879a91c");
// The type library WRENAIOLib 1.0.
inline constexpr GUID LIBID_WRENAIOLib = MakeGuid("1e4b1ced-926b-40d3-9cd3-b3349f0d887e");
constexpr WORD WRENAIOLib_MajorVersion = 1;
constexpr WORD WRENAIOLib_MinorVersion = 0;
// The component category WrenAio implements.
inline constexpr CATID CATID_WrenScannerDrivers = MakeGuid("03498c5f-5bab-4450-8c40-3355feabc6a1");

inline constexpr const char kWrenAioProgId[] = "Wrenaio.WrenAio.1";
inline constexpr const char kWrenAioVersionIndependentProgId[] = "Wrenaio.WrenAio";
