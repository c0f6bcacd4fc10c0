// The all-in-one class's window rules for devices that offer no resolution lists: the resolution
// comes from the requested pixel size and, for deep scans, snaps to a fixed ladder chosen by the
// model; a few models turn their high-resolution filter on above 900 dpi.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include <wren/records.h>
#include "platform/wintypes.h"

namespace wren::geometry {

// Models (the flatbed record's model number, compared exactly) that scan on the short ladder.
bool IsShortLadderModel(std::string_view model);
// Models whose high-resolution filter is on above 900 dpi.
bool IsHighResFilterModel(std::string_view model);

// 300, 600, 1200 and 300 .. 38400 (doubling).
std::span<const LONG> ShortLadder();
std::span<const LONG> LongLadder();
// The smallest step that is at least `value`; the last step above the last but one.
LONG SnapToLadder(LONG value, std::span<const LONG> ladder);

struct AllInOneWindowInput {
    bool scannerDemoire = false;
    DWORD adfPageLength = 0;  // 1/300 inch, 0 = none
    std::string_view model;
    bool deepPixel = false;  // of the stored scan properties
    bool useXPA = false;
    // The source's largest pixel depth (maxPixelDepth); a failed query answers 0. Asked only
    // for deep-pixel and XPA scans.
    std::function<ULONG()> maxPixelDepth;
};

struct AllInOneWindowOutcome {
    bool demoireSmooth = false;
    bool highResFilter = false;
};

// Clamps the window, derives resX/resY from width/height over the extents (x1.5 for demoiré),
// clamps them to the record's limits and snaps deep scans to the model's ladder. width and
// height are not recomputed.
AllInOneWindowOutcome NegotiateAllInOneWindow(_GEOM_CONTROL& geom,
                                              const AllInOneWindowInput& input);

}  // namespace wren::geometry
