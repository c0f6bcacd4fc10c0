// Resolution matching: which resolution the scanner really uses for a requested one, and the
// resolution lists a caller is offered. Both work on the device's resolution records of one scan
// method (the current IResolution family or the legacy IResCCD one) and call nothing.
#pragma once

#include <wren/records.h>
#include "logging/log.h"
#include "toolkit/heron.h"

namespace wren::geometry {

enum class ResolutionFamily { None, Current, Legacy };

// The records of the family in use, already chosen for the scan method (SelectScanMethod).
struct ResolutionLists {
    ResolutionFamily family = ResolutionFamily::None;
    const RES_CAPABILITIES* current = nullptr;    // with ResolutionFamily::Current
    const RESCCD_CAPABILITIES* legacy = nullptr;  // with ResolutionFamily::Legacy
};

// The scan method whose records a scan with these properties uses: XPA negative or positive,
// else ADF, else flatbed.
int SelectScanMethod(const _SCAN_PROPS_4& props);

// What the current family's walks validate an entry against: the scan mode, bits per channel
// and X resolution of the scan parameter record. A record whose X resolution is 0 has not been
// set up yet, and every mode and depth is then accepted.
struct MatchContext {
    DWORD scanMode = 0;
    DWORD bitsPerChannel = 0;
    DWORD xResolution = 0;
};
MatchContext MatchContextOf(const SCANNER_PARAMETERS& params);

// The resolution to scan with for (resX, resY) and its CCD row count. Clears *result first and
// leaves it zero when nothing matches; false then (and for a null result).
bool GetResInfo(const ResolutionLists& lists, const MatchContext& context, LONG resX, LONG resY,
                DISCRETE_RESCCD* result, CLog& log);

// Fills listXResSize/listXRes/listYResSize/listYRes of *geom (at most 25 pairs); no other field.
void FillResLists(const ResolutionLists& lists, _GEOM_CONTROL* geom);

// The name a log line gives a scan mode ("H_COLOR" ... or "Unknown").
const char* ScanModeName(DWORD scanMode);

}  // namespace wren::geometry
