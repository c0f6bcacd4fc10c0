// Scan window negotiation: the limits of the selected source (flatbed, ADF or XPA), and the rules
// that turn a caller's window and resolution into the ones the scan uses (clamps, demoiré
// oversampling, resolution matching, high-resolution filter, pixel size). Pure rules over the
// cached capability records; whatever needs the device comes in as a function.
#pragma once

#include <functional>
#include <span>

#include <wren/records.h>
#include "logging/log.h"
#include "toolkit/heron.h"

namespace wren::geometry {

enum class Source { Flatbed, ADF, XPA };
// useXPA selects the XPA, else useADF the feeder, else the flatbed.
Source SelectSource(bool useXPA, bool useADF);

// The capability records the limits come from.
struct SourceRecords {
    const SCANNER_CAPABILITIES* flatbed = nullptr;
    const ADF2_CAPABILITIES* adf = nullptr;
    const XPA_CAPABILITIES* xpa = nullptr;
    bool xpaHasTemplates = false;                      // the device offers IXPA3
    WORD templateCount = 0;                            // its number of supported templates
    std::span<const TEMPLATE_CAPABILITIES> templates;  // the table read at the opening
};

// maxExtentX2/Y2's checks, in order: both sources (E_INVALIDARG), a null out pointer
// (E_POINTER), a template number beyond the XPA's templates (E_INVALIDARG).
HRESULT CheckExtentArguments(const SourceRecords& records, bool useXPA, USHORT xpaTemplate,
                             bool useADF, const void* out);
// minResolution/maxResolutionX/Y's checks: both sources, then a null out pointer.
HRESULT CheckValueArguments(bool useXPA, bool useADF, const void* out);

enum class Axis { X, Y };

// The largest window extent (1/300 inch) of the source. The feeder's extent depends on whether
// duplex is enabled, which duplexEnabled answers (asked only then); a known page-length limit
// (adfPageLength, 0 = none) is its Y extent.
LONG MaxExtent(const SourceRecords& records, Axis axis, bool useXPA, USHORT xpaTemplate,
               bool useADF, DWORD adfPageLength, const std::function<bool()>& duplexEnabled);
LONG MinResolution(const SourceRecords& records, bool useXPA, bool useADF);
LONG MaxResolution(const SourceRecords& records, Axis axis, bool useXPA, bool useADF);

// Clamps the window to the record's maxima, then its height to the page-length limit (nonzero).
void ClampWindow(_GEOM_CONTROL& geom, DWORD adfPageLength);

// A resolution match (GetResInfo) of the record's resX/resY.
using ResolutionMatcher = std::function<bool(const _GEOM_CONTROL&, DISCRETE_RESCCD*)>;

struct WindowOutcome {
    bool matched = false;        // false: "No resolution match" was logged; the call fails
    bool demoireSmooth = false;  // the scanner oversamples enough for smoothing
    bool highResFilter = false;  // the match combines 2 CCD rows
};

// initGeom's rules after its entry line: clamps the window, oversamples for demoiré (x1.4),
// clamps the resolution to the record's limits, snaps it to a supported one, decides smoothing
// and the filter, and recomputes width and height when the caller's are off by 2 or more.
WindowOutcome NegotiateWindow(_GEOM_CONTROL& geom, bool scannerDemoire, DWORD adfPageLength,
                              const ResolutionMatcher& match, CLog& log);

// initGeom2's filter: the CCD rows of a second match, or the first pass's flag without one.
HIGH_RES_FILTER HighResFilterFor(bool matched, const DISCRETE_RESCCD& match,
                                 bool highResFilterFlag);

// Truncation toward zero into 32 bits; values beyond the range (and NaN) saturate.
LONG TruncateToLong(double value);

}  // namespace wren::geometry
