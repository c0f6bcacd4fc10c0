// Scan properties: the kind of scan a caller wants (source, preview, film, duplex, template,
// six-colour and infrared wishes). Every older record is widened to _SCAN_PROPS_4, and the record
// is checked against the device before it is stored.
#pragma once

#include <functional>

#include <wren/records.h>
#include "logging/log.h"
#include "platform/wintypes.h"

namespace wren::scan {

// The fields a shorter record lacks are 0.
_SCAN_PROPS_4 Widen(const _SCAN_PROPS& props);
_SCAN_PROPS_4 Widen(const _SCAN_PROPS_2& props);
_SCAN_PROPS_4 Widen(const _SCAN_PROPS_3& props);

// What the checks need to know of the device.
struct ScanPropsDevice {
    bool hasXPA = false;           // IXPA
    bool xpaHasTemplates = false;  // IXPA3
    WORD templateCount = 0;        // the XPA's number of supported templates
    WORD paperPath = 0;            // of the flatbed record (H_PATH_SCROLL: a scroll-fed scanner)
    // getDuplexSWControlAvailable; asked only for a duplex scan from the feeder.
    std::function<bool()> duplexSWControlAvailable;
};

// firstScanInit4's checks, in order; the first that fails gives E_INVALIDARG. On an XPA with
// templates a template number of 0 becomes 1 in *props.
HRESULT CheckScanProps(_SCAN_PROPS_4& props, const ScanPropsDevice& device, CLog& log);

}  // namespace wren::scan
