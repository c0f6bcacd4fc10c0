// The toolkit's scan parameter record built from what was negotiated: the stored geometry, the
// stored scan properties and the stored image type, with the source's capabilities deciding
// the grey channel, six-colour mode and preview option.
#pragma once

#include <wren/records.h>
#include "logging/log.h"
#include "toolkit/heron.h"

namespace wren::scan {

struct ScanParameterInput {
    const _GEOM_CONTROL* geometry = nullptr;  // null: no valid stored geometry
    const _SCAN_PROPS_4* props = nullptr;     // null: no valid stored scan properties
    _IMAGE_TYPE imageType{RGB, 8, 0};

    const SCANNER_CAPABILITIES* flatbed = nullptr;  // grey channels, Grey CCD resolution, options
    DWORD adfScanOptions = 0;
    DWORD xpaScanOptions = 0;
    bool s3lCapable[3]{};  // flatbed, ADF, XPA
    DWORD ioType = 0;      // 5 and 8 are network connections
};

// Fills the window, mode, options, depth, resolutions, grey channel and scan method of *params
// (offsets 0..32; nothing else is written). WREN_E_PROGRAMMER, *params untouched, before a
// geometry or scan properties were stored.
HRESULT BuildScanParameters(const ScanParameterInput& input, SCANNER_PARAMETERS& params, CLog& log);

}  // namespace wren::scan
