/*
 * Turns a requested pixel size into a scan resolution for each axis and decides two filter flags.
 * The window is clamped first, because the resolutions are computed from its width, height and
 * extents. Each is then limited to the record's range, and deep scans move on to a ladder picked
 * by model. The high-resolution filter is decided last, from the final X resolution.
 */
#include "geometry/all_in_one.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "geometry/window_negotiation.h"

namespace wren::geometry {
namespace {

constexpr std::string_view kShortLadderModels[] = {
    "mdl01", "mdl02", "mdl03", "mdl04", "mdl05", "mdl06", "mdl07", "mdl08", "mdl09", "mdl10",
    "mdl11", "mdl12", "mdl13", "mdl14", "mdl15", "mdl16", "mdl17", "mdl18", "mdl19",
};
constexpr std::string_view kHighResFilterModels[] = {"mdl12", "mdl13", "mdl14", "mdl15", "mdl06"};

constexpr LONG kShortLadder[] = {300, 600, 1200};
constexpr LONG kLongLadder[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};

constexpr double kDemoireScale = 1.5;
constexpr LONG kHighResFilterAbove = 900;
constexpr ULONG kDeepPixelAbove = 8;

template <size_t N>
bool Listed(std::string_view model, const std::string_view (&models)[N]) {
    return std::find(std::begin(models), std::end(models), model) != std::end(models);
}

// A resolution from a pixel count over an extent in 1/300 inch, clamped to [low, high].
LONG ResolutionOf(LONG pixels, LONG extent, double scale, LONG low, LONG high) {
    // The half is added before scaling: 2550 pixels over an extent of 2550 give 300.5, hence 300,
    // or 450.75 and hence 450 with a scale of 1.5. Dividing by 300.0 keeps this in floating point,
    // so pixels over a zero extent give infinity, which the upper limit catches.
    double res = pixels / (extent / 300.0) + 0.5;
    res *= scale;
    // NaN compares false with both limits and would slip past the clamps below.
    if (std::isnan(res))  // no extent and no pixels
        res = low;
    if (res < low)
        res = low;
    if (res > high)
        res = high;
    return TruncateToLong(res);
}

}  // namespace

bool IsShortLadderModel(std::string_view model) {
    return Listed(model, kShortLadderModels);
}

bool IsHighResFilterModel(std::string_view model) {
    return Listed(model, kHighResFilterModels);
}

std::span<const LONG> ShortLadder() {
    return kShortLadder;
}

std::span<const LONG> LongLadder() {
    return kLongLadder;
}

// The ladder must not be empty, since back() is taken without a check. On the short ladder 700
// gives 1200, and so does 5000.
LONG SnapToLadder(LONG value, std::span<const LONG> ladder) {
    for (size_t i = 0; i + 1 < ladder.size(); ++i)
        if (value <= ladder[i])
            return ladder[i];
    return ladder.back();
}

AllInOneWindowOutcome NegotiateAllInOneWindow(_GEOM_CONTROL& geom,
                                              const AllInOneWindowInput& input) {
    AllInOneWindowOutcome outcome;
    ClampWindow(geom, input.adfPageLength);

    const double scale = input.scannerDemoire ? kDemoireScale : 1.0;
    outcome.demoireSmooth = input.scannerDemoire;
    geom.resX = ResolutionOf(geom.width, geom.extentX, scale, geom.minResX, geom.maxResX);
    geom.resY = ResolutionOf(geom.height, geom.extentY, scale, geom.minResY, geom.maxResY);

    if (input.deepPixel || input.useXPA) {
        // A depth of 0, from a missing callback or a failed query, leaves the resolutions
        // unsnapped.
        const ULONG depth = input.maxPixelDepth ? input.maxPixelDepth() : 0;
        if (depth > kDeepPixelAbove) {
            const std::span<const LONG> ladder =
                IsShortLadderModel(input.model) ? ShortLadder() : LongLadder();
            geom.resX = SnapToLadder(geom.resX, ladder);
            geom.resY = SnapToLadder(geom.resY, ladder);
        }
    }

    // Tested after snapping: a deep scan at 700 that snapped to 1200 passes the threshold, a plain
    // scan at 700 does not.
    outcome.highResFilter = geom.resX > kHighResFilterAbove && IsHighResFilterModel(input.model);
    return outcome;
}

}  // namespace wren::geometry
