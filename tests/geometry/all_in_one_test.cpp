// The all-in-one rules for devices without resolution lists: model lists, ladders, and the
// resolution derived from the pixel size.
#include "geometry/all_in_one.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace {

using namespace wren::geometry;

// Matching is on the whole string, case included: "MDL12", the prefix "mdl1" and "mdl12 " with a
// trailing space match neither list. The two lists overlap without being equal, since mdl06, mdl12
// and mdl15 are on both while mdl01 has the short ladder but no filter.
TEST(AllInOneModels, AreComparedExactly) {
    const struct {
        const char* model;
        bool shortLadder;
        bool highResFilter;
    } cases[] = {
        {"mdl01", true, false},    {"mdl05", true, false},   {"mdl06", true, true},
        {"mdl12", true, true},     {"mdl15", true, true},    {"mdl16", true, false},
        {"mdl19", true, false},    {"mdl20", false, false},  {"MDL12", false, false},
        {"mdl1", false, false},    {"mdl12 ", false, false}, {"", false, false},
        {"FB-2400", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsShortLadderModel(c.model), c.shortLadder) << c.model;
        EXPECT_EQ(IsHighResFilterModel(c.model), c.highResFilter) << c.model;
    }
}

// A value above the top step gets the top step, and zero or a negative value gets the lowest, so a
// caller receives a ladder step for each value here. 1500 shows the difference between the
// ladders: the short one ends at 1200, the long one goes on to 2400.
TEST(AllInOneLadders, SnapToTheSmallestStepAtOrAbove) {
    const struct {
        LONG value;
        LONG shortStep;
        LONG longStep;
    } cases[] = {
        {-5, 300, 300},       {0, 300, 300},        {300, 300, 300},       {301, 600, 600},
        {600, 600, 600},      {601, 1200, 1200},    {1500, 1200, 2400},    {4800, 1200, 4800},
        {19200, 1200, 19200}, {19201, 1200, 38400}, {100000, 1200, 38400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SnapToLadder(c.value, ShortLadder()), c.shortStep) << c.value;
        EXPECT_EQ(SnapToLadder(c.value, LongLadder()), c.longStep) << c.value;
    }
}

// Width and extent are the two inputs that decide the resolution, as width * 300 / extent: 2550
// pixels over an extent of 2550 give 300. The limits of 75 and 2400 are what the clamping cases
// run into.
_GEOM_CONTROL Request(LONG width, LONG extentX) {
    _GEOM_CONTROL g{};
    g.extentX = g.extentY = extentX;
    g.width = g.height = width;
    g.maxExtentX = g.maxExtentY = 3508;
    g.minResX = g.minResY = 75;
    g.maxResX = g.maxResY = 2400;
    g.resX = g.resY = 72;  // not used
    return g;
}

struct Case {
    const char* name;
    LONG width, extentX;
    bool demoire;
    const char* model;
    bool deepPixel;
    bool useXPA;
    ULONG depth;
    LONG resX;
    bool smooth;
    bool filter;
    int depthQueries;
};

// Cases print as their names.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class AllInOneWindow : public ::testing::TestWithParam<Case> {};

TEST_P(AllInOneWindow, DerivesTheResolutionFromThePixelSize) {
    const Case& c = GetParam();
    _GEOM_CONTROL g = Request(c.width, c.extentX);
    int queries = 0;
    AllInOneWindowInput in;
    in.scannerDemoire = c.demoire;
    in.model = c.model;
    in.deepPixel = c.deepPixel;
    in.useXPA = c.useXPA;
    // Counting the calls pins down when the depth is asked for: once with deepPixel or useXPA set,
    // and not at all otherwise.
    in.maxPixelDepth = [&] {
        ++queries;
        return c.depth;
    };
    const AllInOneWindowOutcome o = NegotiateAllInOneWindow(g, in);
    EXPECT_EQ(g.resX, c.resX);
    EXPECT_EQ(g.resY, c.resX);
    EXPECT_EQ(o.demoireSmooth, c.smooth);
    EXPECT_EQ(o.highResFilter, c.filter);
    EXPECT_EQ(queries, c.depthQueries);
    EXPECT_EQ(g.width, c.width);  // never recomputed
}

// Plain rounding: 1300 * 300 / 1275 = 305.9 gives 306. With deepPixel and 16 bits, 306 then snaps
// up to 600. For 7500 over 1500 the derived 1500 becomes 2400 on the long ladder but 1200 on the
// short one, and stays 1500 when the depth is 8 or 0. An extent of 0 can't be divided by, so the
// pixel count picks a limit: 2400 with pixels, 75 without.
const Case kCases[] = {
    {"LetterWidthAt300", 2550, 2550, false, "mdl05", false, false, 16, 300, false, false, 0},
    {"DemoireOversamplesByHalf", 2550, 2550, true, "mdl05", false, false, 16, 450, true, false, 0},
    {"RoundsHalfUp", 1300, 1275, false, "mdl20", false, false, 16, 306, false, false, 0},
    {"DeepPixelSnapsOnTheLongLadder", 1300, 1275, false, "mdl20", true, false, 16, 600, false,
     false, 1},
    {"DeepPixelSnapsOnTheShortLadder", 1300, 1275, false, "mdl05", true, false, 16, 600, false,
     false, 1},
    {"XPASnapsToo", 7500, 1500, false, "mdl20", false, true, 16, 2400, false, false, 1},
    {"ShortLadderEndsAt1200", 7500, 1500, false, "mdl05", true, false, 16, 1200, false, false, 1},
    {"EightBitsDoNotSnap", 7500, 1500, false, "mdl05", true, false, 8, 1500, false, false, 1},
    {"FailedDepthQueryDoesNotSnap", 7500, 1500, false, "mdl05", true, false, 0, 1500, false, false,
     1},
    {"ClampedToTheMaximum", 30000, 1500, false, "mdl20", false, false, 16, 2400, false, false, 0},
    {"ClampedToTheMinimum", 10, 1500, false, "mdl20", false, false, 16, 75, false, false, 0},
    {"NoExtentGivesTheMaximum", 1000, 0, false, "mdl20", false, false, 16, 2400, false, false, 0},
    {"NoExtentNoPixelsGivesTheMinimum", 0, 0, false, "mdl20", false, false, 16, 75, false, false,
     0},
    {"FilterModelAt1200", 6000, 1500, false, "mdl12", false, false, 16, 1200, false, true, 0},
    {"OtherModelAt1200", 6000, 1500, false, "mdl01", false, false, 16, 1200, false, false, 0},
    {"FilterModelAt900", 4500, 1500, false, "mdl12", false, false, 16, 900, false, false, 0},
};

// The prefix names this suite Cases/AllInOneWindow, which keeps it apart from the plain
// AllInOneWindow tests below.
INSTANTIATE_TEST_SUITE_P(Cases, AllInOneWindow, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The page length counts from the top of the page, so the origin uses up part of it: 2000 - 1000
// leaves 1000 of the 3000 asked for.
TEST(AllInOneWindow, ClampsTheWindowAsTheBaseDoes) {
    _GEOM_CONTROL g = Request(2550, 2550);
    g.originY = 1000;
    g.extentY = 3000;
    AllInOneWindowInput in;
    in.adfPageLength = 2000;
    NegotiateAllInOneWindow(g, in);
    EXPECT_EQ(g.extentY, 1000);
}

// 38400 * 300 / 300 = 38400 is more than a signed 16-bit number holds; cut to that size it would
// turn into -27136. The maximum is raised to 40000 because the usual 2400 would clamp the value
// first.
TEST(AllInOneWindow, ResolutionsAboveSixteenBitsKeepTheirValue) {
    _GEOM_CONTROL g = Request(38400, 300);
    g.maxResX = g.maxResY = 40000;
    AllInOneWindowInput in;
    NegotiateAllInOneWindow(g, in);
    EXPECT_EQ(g.resX, 38400);
}

}  // namespace
