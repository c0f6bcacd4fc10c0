// The scan window rules: the per-source limits and their argument checks, and initGeom's clamps,
// demoiré oversampling, matching, filter and pixel sizes.
#include "geometry/window_negotiation.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "tests/support/captured_log.h"

namespace {

using namespace wren::geometry;
using wren::test::CapturedLog;

// One set of made-up limits for every scan source. Flatbed, feeder and XPA carry different
// numbers, and the feeder's duplex sizes differ from its simplex ones, so a result shows which
// record and field it came from.
struct Device {
    SCANNER_CAPABILITIES flatbed{};
    ADF2_CAPABILITIES adf{};
    XPA_CAPABILITIES xpa{};
    TEMPLATE_CAPABILITIES templates[3]{};

    Device() {
        flatbed.sMaxWidth = 2550;
        flatbed.sMaxHeight = 3508;
        flatbed.wMinResolution = 50;
        flatbed.wMaxXResolution = 2400;
        flatbed.wMaxYResolution = 4800;
        adf.sMaxWidth = 2500;
        adf.sMaxHeight = 4200;
        adf.sMaxWidthDuplex = 2400;
        adf.sMaxHeightDuplex = 4000;
        adf.wMinResolution = 75;
        adf.wMaxXResolution = 600;
        adf.wMaxYResolution = 1200;
        xpa.sMaxWidth = 1500;
        xpa.sMaxHeight = -2700;  // a signed 16-bit extent
        xpa.wMinResolution = 100;
        xpa.wMaxXResolution = 4800;
        xpa.wMaxYResolution = 9600;
        for (int i = 0; i < 3; ++i) {
            // The index is part of the value, so an expected 402 can only be the width of template
            // 2 and 901 only the height of template 1.
            templates[i].sMaxWidth = static_cast<SHORT>(400 + i);
            templates[i].sMaxHeight = static_cast<SHORT>(900 + i);
        }
    }

    // The result points into this Device instead of copying its records, so the Device has to
    // outlive it. Without templates the count is 0 and the table stays as SourceRecords creates
    // it.
    SourceRecords Records(bool withTemplates) const {
        SourceRecords r;
        r.flatbed = &flatbed;
        r.adf = &adf;
        r.xpa = &xpa;
        r.xpaHasTemplates = withTemplates;
        r.templateCount = withTemplates ? 3 : 0;
        if (withTemplates)
            r.templates = templates;
        return r;
    }
};

// Several arguments are wrong at once in the first rows, so the returned code tells which check
// ran first. Row two has a null pointer and template 9 and gives E_POINTER, so the pointer is
// checked before the template. Row one adds the second source and gives E_INVALIDARG, which
// therefore comes from the source check. Templates count from 0: with three of them, 2 is the last
// valid number and 3 the first refused.
TEST(ExtentArguments, AreCheckedInOrder) {
    const Device d;
    const SourceRecords templated = d.Records(true);
    const SourceRecords plain = d.Records(false);
    LONG out = 0;
    struct Case {
        const SourceRecords& records;
        bool useXPA;
        USHORT xpaTemplate;
        bool useADF;
        const void* out;
        HRESULT expected;
    } cases[] = {
        {templated, true, 9, true, nullptr, E_INVALIDARG},  // both sources first
        {templated, true, 9, false, nullptr, E_POINTER},    // then the pointer
        {templated, true, 3, false, &out, E_INVALIDARG},    // then the template
        {templated, true, 2, false, &out, S_OK},
        {templated, false, 9, false, &out, S_OK},  // the template only counts for the XPA
        {plain, true, 9, false, &out, S_OK},       // an XPA without templates ignores it
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckExtentArguments(c.records, c.useXPA, c.xpaTemplate, c.useADF, c.out),
                  c.expected)
            << c.useXPA << c.xpaTemplate << c.useADF;
    // The same order holds here: two sources at once win over the null pointer, and the pointer is
    // only reported once the sources are acceptable.
    EXPECT_EQ(CheckValueArguments(true, true, nullptr), E_INVALIDARG);
    EXPECT_EQ(CheckValueArguments(true, false, nullptr), E_POINTER);
    EXPECT_EQ(CheckValueArguments(false, true, &out), S_OK);
}

TEST(ExtentArguments, ATemplateTableShorterThanItsCountIsNotReadPast) {
    const Device d;
    SourceRecords r = d.Records(true);
    // The count stays 3 while the table shrinks to one entry. Template 1 then passes a check
    // against the count alone, so the expected E_INVALIDARG needs a check against the table's real
    // length too.
    r.templates = r.templates.first(1);
    LONG out = 0;
    EXPECT_EQ(CheckExtentArguments(r, true, 1, false, &out), E_INVALIDARG);
}

TEST(MaxExtent, ComesFromTheSelectedSource) {
    const Device d;
    int duplexQueries = 0;
    bool duplex = false;
    // Captures by reference, so the value the loop puts in duplex is what the next call answers,
    // and each call is counted. The count shows whether MaxExtent asked for the duplex state at
    // all.
    auto duplexEnabled = [&] {
        ++duplexQueries;
        return duplex;
    };
    struct Case {
        const char* name;
        bool templates;
        Axis axis;
        bool useXPA;
        USHORT xpaTemplate;
        bool useADF;
        DWORD pageLength;
        bool duplex;
        LONG expected;
        // How often the duplex state may be asked for: once for a feeder extent, and not at all
        // for the flatbed or the XPA. The feeder's Y with a page length needs no query either, as
        // the length of 4200 is returned even though duplex is on and its limit is 4000.
        int queries;
    } cases[] = {
        {"flatbed X", false, Axis::X, false, 0, false, 0, false, 2550, 0},
        {"flatbed Y", false, Axis::Y, false, 0, false, 4200, false, 3508, 0},
        {"feeder X simplex", false, Axis::X, false, 0, true, 0, false, 2500, 1},
        {"feeder X duplex", false, Axis::X, false, 0, true, 0, true, 2400, 1},
        {"feeder Y simplex", false, Axis::Y, false, 0, true, 0, false, 4200, 1},
        {"feeder Y duplex", false, Axis::Y, false, 0, true, 0, true, 4000, 1},
        {"feeder Y page length", false, Axis::Y, false, 0, true, 4200, true, 4200, 0},
        {"XPA X", false, Axis::X, true, 2, false, 0, false, 1500, 0},
        {"XPA Y sign-extended", false, Axis::Y, true, 0, false, 0, false, -2700, 0},
        {"template X", true, Axis::X, true, 2, false, 0, false, 402, 0},
        {"template Y", true, Axis::Y, true, 1, false, 0, false, 901, 0},
    };
    for (const Case& c : cases) {
        // The counter is shared by all cases, so it starts again from 0 before each call.
        duplexQueries = 0;
        duplex = c.duplex;
        EXPECT_EQ(MaxExtent(d.Records(c.templates), c.axis, c.useXPA, c.xpaTemplate, c.useADF,
                            c.pageLength, duplexEnabled),
                  c.expected)
            << c.name;
        EXPECT_EQ(duplexQueries, c.queries) << c.name;
    }
}

TEST(Resolutions, ComeFromTheSelectedSourceZeroExtended) {
    Device d;
    // 40000 does not fit a signed 16-bit value and would come out as -25536 if it were
    // sign-extended. Resolutions must widen as unsigned, unlike the XPA extent above, which keeps
    // its sign.
    d.flatbed.wMaxXResolution = 40000;
    const SourceRecords r = d.Records(false);
    EXPECT_EQ(MinResolution(r, false, false), 50);
    EXPECT_EQ(MinResolution(r, false, true), 75);
    EXPECT_EQ(MinResolution(r, true, false), 100);
    EXPECT_EQ(MaxResolution(r, Axis::X, false, false), 40000);
    EXPECT_EQ(MaxResolution(r, Axis::Y, false, false), 4800);
    EXPECT_EQ(MaxResolution(r, Axis::X, false, true), 600);
    EXPECT_EQ(MaxResolution(r, Axis::Y, false, true), 1200);
    EXPECT_EQ(MaxResolution(r, Axis::X, true, false), 4800);
    EXPECT_EQ(MaxResolution(r, Axis::Y, true, false), 9600);
}

// ---- initGeom's rules
// -----------------------------------------------------------------------------

_GEOM_CONTROL Window(LONG res, LONG extentX = 2550, LONG extentY = 3300) {
    // A window that starts at the origin, with the same resolution and limits on both axes. Tests
    // change single fields afterwards, before they call NegotiateWindow.
    _GEOM_CONTROL g{};
    g.extentX = extentX;
    g.extentY = extentY;
    g.maxExtentX = 2550;
    g.maxExtentY = 3508;
    g.resX = g.resY = res;
    g.minResX = g.minResY = 75;
    g.maxResX = g.maxResY = 1200;
    // An extent equals its pixel count at resolution 300, so 2550 gives 2550 pixels there and 1275
    // at 150. The product is formed in 64 bits because the largest extent times 1200 overflows a
    // 32-bit LONG.
    g.width = static_cast<LONG>(static_cast<long long>(extentX) * res / 300);
    g.height = static_cast<LONG>(static_cast<long long>(extentY) * res / 300);
    return g;
}

// A device whose resolutions are 75, 150, 300, 600 and 1200 (ccd 2 at 1200).
bool Ladder(const _GEOM_CONTROL& g, DISCRETE_RESCCD* out) {
    // The list has to stay ascending: the first entry that covers both axes wins, so 200 becomes
    // 300. A request above 1200 finds nothing and leaves the output untouched.
    for (WORD r : {75, 150, 300, 600, 1200})
        if (g.resX <= r && g.resY <= r) {
            *out = {r, r, static_cast<BYTE>(r == 1200 ? 2 : 1), 0};
            return true;
        }
    return false;
}

// The extent shrinks to what is left after the origin: 2550 - 2000 = 550 across and 3508 - 1000 =
// 2508 down. With a page length of 2000 the height left is 2000 - 1000 = 1000.
TEST(NegotiateWindow, ClampsTheWindowToTheMaximaAndThePageLength) {
    CapturedLog log;
    _GEOM_CONTROL g = Window(300, 1000, 3000);
    g.originX = 2000;
    g.originY = 1000;
    NegotiateWindow(g, false, 0, Ladder, log);
    EXPECT_EQ(g.extentX, 550);
    EXPECT_EQ(g.extentY, 2508);
    // NegotiateWindow changes the window in place, so the second half needs a fresh one.
    g = Window(300, 1000, 3000);
    g.originY = 1000;
    NegotiateWindow(g, false, 2000, Ladder, log);
    EXPECT_EQ(g.extentY, 1000);
}

// Origin plus extent is 0xFFFFFFE0, which as a signed 32-bit sum would wrap to -32 and seem to
// fit. The clamp has to see the true sum, and as the origin lies far beyond the maximum, the
// remaining extent is negative.
TEST(NegotiateWindow, WindowSumsDoNotOverflow) {
    CapturedLog log;
    _GEOM_CONTROL g = Window(300);
    g.originX = 0x7FFFFFF0;
    g.extentX = 0x7FFFFFF0;
    NegotiateWindow(g, false, 0, Ladder, log);
    EXPECT_EQ(g.extentX, 2550 - 0x7FFFFFF0);
}

// One request and what must come of it. The value the matcher is asked for and the resolution it
// settles on are kept apart, because clamping and oversampling happen before the match and
// snapping happens through it.
struct ResolutionCase {
    const char* name;
    LONG requested;
    bool demoire;
    LONG matchedRequest;  // what the matcher was asked
    LONG resX;
    bool smooth;
    bool filter;
};

// Cases print as their names.
void PrintTo(const ResolutionCase& c, std::ostream* os) {
    *os << c.name;
}

class NegotiateResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(NegotiateResolution, ClampsOversamplesAndMatches) {
    const ResolutionCase& c = GetParam();
    CapturedLog log;
    _GEOM_CONTROL g = Window(c.requested);
    // No case expects -1, so the comparison below also fails if the matcher is never called.
    LONG asked = -1;
    const WindowOutcome o = NegotiateWindow(
        g, c.demoire, 0,
        [&](const _GEOM_CONTROL& request, DISCRETE_RESCCD* out) {
            asked = request.resX;
            return Ladder(request, out);
        },
        log);
    EXPECT_TRUE(o.matched);
    EXPECT_EQ(asked, c.matchedRequest);
    EXPECT_EQ(g.resX, c.resX);
    EXPECT_EQ(g.resY, c.resX);
    EXPECT_EQ(o.demoireSmooth, c.smooth);
    EXPECT_EQ(o.highResFilter, c.filter);
    // A negotiation that finds a match must not log anything.
    EXPECT_TRUE(log.lines.empty());
}

// Demoiré multiplies the request by 1.4 before it is clamped: 300 asks for 420 and lands on 600,
// 600 asks for 840 and lands on 1200, and both are smoothed. 1000 would ask for 1400, is cut to
// 1200 and is not smoothed. The filter column is true wherever the match is 1200, the one entry
// for which Ladder reports two CCD rows.
const ResolutionCase kResolutionCases[] = {
    {"BelowTheMinimumStartsFromIt", 50, false, 75, 75, false, false},
    {"AboveTheMaximumStartsFromIt", 5000, false, 1200, 1200, false, true},
    {"SnapsUpward", 200, false, 200, 300, false, false},
    {"DemoireOversamplesAndSmooths", 300, true, 420, 600, true, false},
    {"DemoireAtTheTopDoesNotSmooth", 600, true, 840, 1200, true, true},
    {"DemoireClampedDoesNotSmooth", 1000, true, 1200, 1200, false, true},
    {"TwoCCDRowsTurnTheFilterOn", 1200, false, 1200, 1200, false, true},
};

// GoogleTest builds the test names from these, so each case name must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, NegotiateResolution, ::testing::ValuesIn(kResolutionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NegotiateWindow, DemoireOnASixHundredDotDeviceStaysOff) {
    CapturedLog log;
    _GEOM_CONTROL g = Window(600);
    // Ladder still offers 1200, so ending at 600 shows that the device maximum held the request
    // back before matching. A request for 840 would have landed on 1200.
    g.maxResX = g.maxResY = 600;
    const WindowOutcome o = NegotiateWindow(g, true, 0, Ladder, log);
    EXPECT_EQ(g.resX, 600);
    EXPECT_FALSE(o.demoireSmooth);
}

// The request of 5000 is cut to 1200 before the matcher refuses it, and that value stays in the
// window and appears in the message. The width must follow: Window supplied 42500 pixels for 5000,
// while 2550 * 1200 / 300 gives 10200.
TEST(NegotiateWindow, WithoutAMatchKeepsTheClampedValuesAndLogsAnError) {
    CapturedLog log;
    _GEOM_CONTROL g = Window(5000);
    const WindowOutcome o = NegotiateWindow(
        g, false, 0, [](const _GEOM_CONTROL&, DISCRETE_RESCCD*) { return false; }, log);
    EXPECT_FALSE(o.matched);
    EXPECT_FALSE(o.highResFilter);
    EXPECT_EQ(g.resX, 1200);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, "No resolution match for 1200, 1200");
    EXPECT_EQ(log.lines[0].level, 0x80000000u);
    EXPECT_EQ(g.width, 10200);  // recomputed at the clamped resolution
}

// The callers column is the pixel size already in the window when negotiation starts, and expected
// is the size that must stand afterwards.
struct PixelCase {
    LONG res, extent, callers, expected;
};

// The caller's size is kept when it is at most one pixel from the exact value, otherwise the
// rounded exact value replaces it. For 1001 at 150 the exact size is 500.5, so 500 and 501 stay,
// while 499 and 502 are 1.5 away and become 501. A size of 0 is simply too far off and is replaced
// as well.
TEST(NegotiateWindow, PixelSizeStandsWithinOnePixelOfTheExactValue) {
    const PixelCase cases[] = {
        {300, 2550, 2550, 2550}, {300, 2550, 2549, 2549}, {300, 2550, 2551, 2551},
        {300, 2550, 2548, 2550}, {300, 2550, 2552, 2550}, {150, 1001, 500, 500},
        {150, 1001, 501, 501},   {150, 1001, 499, 501},   {150, 1001, 502, 501},
        {300, 2550, 0, 2550},
    };
    for (const PixelCase& c : cases) {
        CapturedLog log;
        _GEOM_CONTROL g = Window(c.res, c.extent, c.extent);
        g.width = g.height = c.callers;
        g.minResX = g.minResY = 75;
        // The matcher grants exactly the resolution of the case, so the pixel size is the only
        // thing left to negotiate.
        NegotiateWindow(
            g, false, 0,
            [&](const _GEOM_CONTROL&, DISCRETE_RESCCD* out) {
                *out = {static_cast<WORD>(c.res), static_cast<WORD>(c.res), 1, 0};
                return true;
            },
            log);
        EXPECT_EQ(g.width, c.expected) << c.res << " " << c.extent << " " << c.callers;
        EXPECT_EQ(g.height, c.expected) << c.res << " " << c.extent << " " << c.callers;
    }
}

TEST(NegotiateWindow, OutlandishExtentsSaturate) {
    CapturedLog log;
    _GEOM_CONTROL g = Window(1200, 0x7FFFFFFF, 0x7FFFFFFF);
    // With the maxima raised as well, the extent is not clamped and the pixel calculation receives
    // the full value. 0x7FFFFFFF * 1200 / 300 is about four times what a LONG can hold, so the
    // width must stop at the largest LONG.
    g.maxExtentX = g.maxExtentY = 0x7FFFFFFF;
    NegotiateWindow(g, false, 0, Ladder, log);
    EXPECT_EQ(g.width, 0x7FFFFFFF);
    EXPECT_EQ(TruncateToLong(-1e300), static_cast<LONG>(0x80000000));
    // Rounds toward zero; rounding down would give -3.
    EXPECT_EQ(TruncateToLong(-2.9), -2);
}

// After a match only the CCD row count decides: 2 and 4 select their filters, while 1 and 3 give
// FILTER_OFF even with the flag set. The flag counts only without a match, where it selects
// FILTER_2CCD.
TEST(HighResFilter, FollowsTheCCDRowsOfTheSecondMatch) {
    const struct {
        bool matched;
        BYTE ccd;
        bool flag;
        HIGH_RES_FILTER expected;
    } cases[] = {
        {true, 1, true, FILTER_OFF}, {true, 2, false, FILTER_2CCD}, {true, 4, false, FILTER_4CCD},
        {true, 3, true, FILTER_OFF}, {false, 0, true, FILTER_2CCD}, {false, 0, false, FILTER_OFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HighResFilterFor(c.matched, DISCRETE_RESCCD{600, 600, c.ccd, 0}, c.flag),
                  c.expected);
}

}  // namespace
