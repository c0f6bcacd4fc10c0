/*
 * Turns a requested scan window and resolution into values the chosen source can deliver. The
 * Check functions vet a caller's arguments, the Max and Min functions look up limits in the cached
 * capability records, and NegotiateWindow applies limits already stored in the geometry record.
 * Its steps build on each other: extents are clamped first, then the resolution is raised, clamped
 * and matched, and the pixel size comes last because it needs both results. Nothing is kept
 * between calls; results go back through the geometry record and the returned outcome.
 */
#include "geometry/window_negotiation.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace wren::geometry {
namespace {

constexpr DWORD kErrorLine = 0x80000000;
// A request of 300 becomes 420, and 420 * 0.75 = 315 still reaches 300, so smoothing applies
// unless a limit or the match lowers the resolution.
constexpr double kDemoireScale = 1.4;
// A resolution this far above the request oversamples enough for demoiré smoothing.
constexpr double kSmoothingFraction = 0.75;

LONG Saturate(std::int64_t value) {
    if (value > std::numeric_limits<LONG>::max())
        return std::numeric_limits<LONG>::max();
    if (value < std::numeric_limits<LONG>::min())
        return std::numeric_limits<LONG>::min();
    return static_cast<LONG>(value);
}

// Shortens the extent so that the window ends at the limit; the origin never moves. With origin
// 100, extent 2600 and limit 2550 the extent becomes 2450. The sum is taken in 64 bits because two
// large LONG values could overflow, and the limit is 64-bit so that a DWORD page length keeps its
// full range.
void ClampAxis(LONG origin, LONG& extent, std::int64_t limit) {
    if (std::int64_t{origin} + extent > limit)
        extent = Saturate(limit - origin);
}

// The upper bound is applied last, so it wins if the two bounds ever cross.
LONG ClampResolution(LONG res, LONG low, LONG high) {
    if (res < low)
        res = low;
    if (res > high)
        res = high;
    return res;
}

// The pixel count of an extent (1/300 inch) at a resolution, kept when it is within one pixel
// of the exact value.
LONG PixelSize(LONG res, LONG extent, LONG callers) {
    // The product is formed in 64 bits before the division. At 200 dpi an extent of 1001 gives
    // 667.33: a caller's 667 or 668 is kept, while 666 is off by 1.33 and is replaced by 668, the
    // exact value rounded up.
    const double exact = static_cast<double>(std::int64_t{res} * extent) / 300.0;
    if (std::fabs(exact - callers) > 1.0)
        return TruncateToLong(std::ceil(exact));
    return callers;
}

}  // namespace

Source SelectSource(bool useXPA, bool useADF) {
    if (useXPA)
        return Source::XPA;
    return useADF ? Source::ADF : Source::Flatbed;
}

// The range is tested before the cast because converting an out-of-range double to an integer is
// undefined. NaN fails both comparisons, so it has its own test and gives 0.
LONG TruncateToLong(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<LONG>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<LONG>::min();
    return static_cast<LONG>(value);
}

// The template number is looked at only for an XPA that has templates; otherwise any value passes.
HRESULT CheckExtentArguments(const SourceRecords& records, bool useXPA, USHORT xpaTemplate,
                             bool useADF, const void* out) {
    if (useXPA && useADF)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    // The table may be shorter than the record's count when a read failed.
    if (useXPA && records.xpaHasTemplates &&
        (xpaTemplate >= records.templateCount || xpaTemplate >= records.templates.size()))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CheckValueArguments(bool useXPA, bool useADF, const void* out) {
    if (useXPA && useADF)
        return E_INVALIDARG;
    return out ? S_OK : E_POINTER;
}

// The record of the selected source must be non-null, since it is dereferenced without a test; the
// other two may be null.
LONG MaxExtent(const SourceRecords& records, Axis axis, bool useXPA, USHORT xpaTemplate,
               bool useADF, DWORD adfPageLength, const std::function<bool()>& duplexEnabled) {
    const bool x = axis == Axis::X;
    switch (SelectSource(useXPA, useADF)) {
        case Source::XPA:
            // Without templates, or with a number beyond the table that was read, the XPA's
            // general maximum applies.
            if (records.xpaHasTemplates && xpaTemplate < records.templates.size()) {
                const TEMPLATE_CAPABILITIES& t = records.templates[xpaTemplate];
                return x ? t.sMaxWidth : t.sMaxHeight;
            }
            return x ? records.xpa->sMaxWidth : records.xpa->sMaxHeight;
        case Source::ADF: {
            // Returning here means a known page length answers the Y query without asking for the
            // duplex state.
            if (!x && adfPageLength != 0)
                return static_cast<LONG>(adfPageLength);
            // An empty function counts as duplex off.
            const bool duplex = duplexEnabled && duplexEnabled();
            const ADF2_CAPABILITIES& a = *records.adf;
            if (x)
                return duplex ? a.sMaxWidthDuplex : a.sMaxWidth;
            return duplex ? a.sMaxHeightDuplex : a.sMaxHeight;
        }
        case Source::Flatbed:
            break;
    }
    return x ? records.flatbed->sMaxWidth : records.flatbed->sMaxHeight;
}

LONG MinResolution(const SourceRecords& records, bool useXPA, bool useADF) {
    switch (SelectSource(useXPA, useADF)) {
        case Source::XPA:
            return records.xpa->wMinResolution;
        case Source::ADF:
            return records.adf->wMinResolution;
        case Source::Flatbed:
            break;
    }
    return records.flatbed->wMinResolution;
}

LONG MaxResolution(const SourceRecords& records, Axis axis, bool useXPA, bool useADF) {
    const bool x = axis == Axis::X;
    switch (SelectSource(useXPA, useADF)) {
        case Source::XPA:
            return x ? records.xpa->wMaxXResolution : records.xpa->wMaxYResolution;
        case Source::ADF:
            return x ? records.adf->wMaxXResolution : records.adf->wMaxYResolution;
        case Source::Flatbed:
            break;
    }
    return x ? records.flatbed->wMaxXResolution : records.flatbed->wMaxYResolution;
}

// The page-length clamp can only shorten the height further, so the smaller of the two limits
// holds.
void ClampWindow(_GEOM_CONTROL& geom, DWORD adfPageLength) {
    ClampAxis(geom.originX, geom.extentX, geom.maxExtentX);
    ClampAxis(geom.originY, geom.extentY, geom.maxExtentY);
    if (adfPageLength != 0)
        ClampAxis(geom.originY, geom.extentY, adfPageLength);
}

WindowOutcome NegotiateWindow(_GEOM_CONTROL& geom, bool scannerDemoire, DWORD adfPageLength,
                              const ResolutionMatcher& match, CLog& log) {
    WindowOutcome outcome;
    ClampWindow(geom, adfPageLength);

    // Taken before the scaling, because the smoothing decision below compares the final resolution
    // with what was asked for.
    const double requested = geom.resX;
    if (scannerDemoire) {
        geom.resX = TruncateToLong(requested * kDemoireScale);
        geom.resY = TruncateToLong(kDemoireScale * geom.resY);
    }
    // Clamping follows the scaling, so a request at the limit gains nothing: 600 with a maximum of
    // 600 goes to 840 and back to 600, and 600 * 0.75 = 450 then leaves smoothing off.
    geom.resX = ClampResolution(geom.resX, geom.minResX, geom.maxResX);
    geom.resY = ClampResolution(geom.resY, geom.minResY, geom.maxResY);

    DISCRETE_RESCCD found{};
    BYTE ccd = 1;
    // An empty matcher counts as no match; calling it would throw.
    outcome.matched = match && match(geom, &found);
    if (outcome.matched) {
        geom.resX = found.x;
        geom.resY = found.y;
        ccd = found.ccd;
    } else {
        // The function carries on after this with the clamped resolution, so callers must test
        // matched before using the geometry.
        log.LogF(kErrorLine, "No resolution match for %d, %d", static_cast<int>(geom.resX),
                 static_cast<int>(geom.resY));
    }

    outcome.highResFilter = ccd == 2;
    // Only X is compared: a request of 300 needs a final resolution of at least 400.
    outcome.demoireSmooth = scannerDemoire && geom.resX * kSmoothingFraction >= requested;

    geom.width = PixelSize(geom.resX, geom.extentX, geom.width);
    geom.height = PixelSize(geom.resY, geom.extentY, geom.height);
    return outcome;
}

// Unlike NegotiateWindow, which reports only the 2-row case, this also tells 4 rows apart. The
// flag counts only when there is no match; a match with any other row count turns the filter off.
HIGH_RES_FILTER HighResFilterFor(bool matched, const DISCRETE_RESCCD& match,
                                 bool highResFilterFlag) {
    if (!matched)
        return highResFilterFlag ? FILTER_2CCD : FILTER_OFF;
    switch (match.ccd) {
        case 2:
            return FILTER_2CCD;
        case 4:
            return FILTER_4CCD;
        default:
            return FILTER_OFF;
    }
}

}  // namespace wren::geometry
