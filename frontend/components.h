// The driver's components as an application finds them: the server libraries registered in the
// registry in use, the virtual scanner's device list, a device opened through the driver.
#pragma once

#include <string>
#include <vector>

#include <wren/wren.h>

namespace wren::frontend {

// The server libraries (driver, virtual scanner, and the device maker's other components when
// they are there) in `libraryDir`, loaded for the rest of the process and registered. A failure
// names the library in *failedPath.
HRESULT RegisterDriverComponents(const std::string& libraryDir, std::string* failedPath);

struct DeviceEntry {
    std::string name;     // "sim:flatbed"
    std::string summary;  // what the device offers
};
// The virtual scanner's built-in devices, from its server through the registry.
HRESULT ListBuiltinDevices(std::vector<DeviceEntry>* devices);

// Opens `device` (a built-in name or a description file's path) through a device record when the
// name fits one, as an application that enumerated the device does; a longer name goes to
// initDriver directly.
HRESULT OpenDevice(IWren16* driver, const std::string& device, USHORT ioType);

// The toolkit failure behind a refusal, as getHeronErrorInfo reports it.
std::string ToolkitFailureText(IWren16* driver);

}  // namespace wren::frontend
