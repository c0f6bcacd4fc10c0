// The driver's side of the attribute store (CScanAttrib of the profile subsystem): creating it for
// an opened device and asking it for the defaults record. The store's type stays opaque here so
// that only this unit depends on the profile subsystem's header.
#pragma once

#include <memory>

#include <wren/records.h>

class CScanAttrib;

namespace wren::driver {

struct ScanAttribDeleter {
    void operator()(CScanAttrib* store) const;
};
using ScanAttribPtr = std::unique_ptr<CScanAttrib, ScanAttribDeleter>;

struct ScanAttribSource {
    const char* modelName = "";                 // model number followed by the CCD type
    const SCAN_DEV_INFO_EX* devInfo = nullptr;  // the record of initDriver2, else null
    const WCHAR* contextName = nullptr;         // the context id of a direct initDriver, else null
    const char* deviceProfile = nullptr;        // the profile text read from the device, or null
    DWORD deviceProfileSize = 0;                // its buffer size (text and terminator)
};

// Null when the store cannot be created.
ScanAttribPtr MakeScanAttrib(const ScanAttribSource& source);
// The store's _DEFAULTS record.
void GetScanAttribDefaults(CScanAttrib& store, _DEFAULTS* defaults);

}  // namespace wren::driver
