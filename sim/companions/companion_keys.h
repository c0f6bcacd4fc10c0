// Where the stand-in companion components read their answers (HKEY_LOCAL_MACHINE); tests and
// installers write these keys. sim/README.md describes them.
#pragma once

namespace wren::sim {
// Value named by the device name: the device's context identifier (REG_SZ).
inline constexpr const char kDeviceContextsKey[] = "SOFTWARE\\Northvale\\DeviceInfo\\Contexts";
// Key per model number: one REG_SZ value per property ("InstallRegPath", ...).
inline constexpr const char kDeviceModelsKey[] = "SOFTWARE\\Northvale\\DeviceInfo\\Models";
// Properties answered for every model that does not name them itself.
inline constexpr const char kDeviceDefaultsKey[] = "SOFTWARE\\Northvale\\DeviceInfo\\Defaults";
// Key per context: one REG_SZ value per path variable ("$ProdClassDataDir$", ...).
inline constexpr const char kContextsKey[] = "SOFTWARE\\Northvale\\ContextMgr";
}  // namespace wren::sim
