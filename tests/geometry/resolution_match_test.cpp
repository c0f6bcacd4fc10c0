// Resolution matching and the caller's resolution lists, driven by tables of device records.
#include "geometry/resolution_match.h"

#include <gtest/gtest.h>

#include <ostream>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/captured_log.h"

namespace {

using wren::geometry::FillResLists;
using wren::geometry::GetResInfo;
using wren::geometry::MatchContext;
using wren::geometry::ResolutionFamily;
using wren::geometry::ResolutionLists;
using wren::test::CapturedLog;

constexpr DWORD kAllModes = H_COLOR | H_GREYSCALE | H_BW;

// Zeroes the whole array before copying, so a short list is followed by zeros and an empty one is
// all zeros, the state the walk refuses even without validation. At most eight depths fit.
void SetBits(BYTE (&out)[8], std::initializer_list<BYTE> bits) {
    std::fill(std::begin(out), std::end(out), 0);
    int i = 0;
    for (BYTE b : bits) out[i++] = b;
}

// A y of 0 stands for "same as x". The multiplier stays 0 from the initialisation, which is what
// separates a single resolution from a ladder in the same struct.
DISCRETE_RESOLUTION2 Single(WORD x, WORD y = 0, std::initializer_list<BYTE> bits = {8, 16},
                            DWORD modes = kAllModes, BYTE ccd = 1) {
    DISCRETE_RESOLUTION2 e{};
    e.minX = e.maxX = x;
    e.minY = e.maxY = y ? y : x;
    e.numCCDs = ccd;
    e.scanModes = modes;
    SetBits(e.bitsPerChannel, bits);
    return e;
}

// With both Y limits at 0 the Y axis copies X. Giving just maxY keeps minY at 0, so Ladder(0, 600,
// 2, 0, 600) really starts at (0,0) on both axes. A minY above maxY is passed through unchanged,
// because one case needs such an upside-down ladder.
DISCRETE_RESOLUTION2 Ladder(WORD minX, WORD maxX, WORD multiplier, WORD minY = 0, WORD maxY = 0,
                            DWORD modes = kAllModes, std::initializer_list<BYTE> bits = {8, 16}) {
    DISCRETE_RESOLUTION2 e{};
    e.minX = minX;
    e.maxX = maxX;
    e.minY = minY || maxY ? minY : minX;
    e.maxY = maxY ? maxY : maxX;
    e.multiplier = multiplier;
    e.numCCDs = 1;
    e.scanModes = modes;
    SetBits(e.bitsPerChannel, bits);
    return e;
}

// Both axes get the same limits. With xyEqual set, a request with different values on its axes
// isn't taken from the range even when each value lies inside it.
CONTINUOUS_RESOLUTION2 Range(WORD min, WORD max, bool xyEqual = false, BYTE ccd = 1,
                             DWORD modes = kAllModes, std::initializer_list<BYTE> bits = {8, 16}) {
    CONTINUOUS_RESOLUTION2 e{};
    e.minX = e.minY = min;
    e.maxX = e.maxY = max;
    e.numCCDs = ccd;
    e.xyMustBeEqual = xyEqual;
    e.scanModes = modes;
    SetBits(e.bitsPerChannel, bits);
    return e;
}

// The counts are taken from the vectors, so they agree with the filled entries; ThirtySingles
// exists for the case where they don't. The vectors must fit the fixed arrays of the record, as
// nothing here checks their size.
RES_CAPABILITIES Record(std::vector<DISCRETE_RESOLUTION2> discrete,
                        std::vector<CONTINUOUS_RESOLUTION2> continuous = {}) {
    RES_CAPABILITIES r{};
    for (size_t i = 0; i < discrete.size(); ++i) r.discrete[i] = discrete[i];
    for (size_t i = 0; i < continuous.size(); ++i) r.continuous[i] = continuous[i];
    r.wDiscreteResCount = static_cast<WORD>(discrete.size());
    r.wContinuousResCount = static_cast<WORD>(continuous.size());
    return r;
}

// Keeps the order given. The walk takes the first entry that fits, so the values are passed in
// ascending order to get the nearest one above a request.
RES_CAPABILITIES Singles(std::initializer_list<WORD> values) {
    std::vector<DISCRETE_RESOLUTION2> entries;
    for (WORD v : values) entries.push_back(Single(v));
    return Record(entries);
}

// Same filling as Record, for the legacy structs, which carry no modes or depths to validate
// against.
RESCCD_CAPABILITIES Legacy(std::vector<DISCRETE_RESCCD> discrete,
                           std::vector<CONTINUOUS_RESCCD> continuous = {}) {
    RESCCD_CAPABILITIES r{};
    for (size_t i = 0; i < discrete.size(); ++i) r.discrete[i] = discrete[i];
    for (size_t i = 0; i < continuous.size(); ++i) r.continuous[i] = continuous[i];
    r.wDiscreteResCount = static_cast<WORD>(discrete.size());
    r.wContinuousResCount = static_cast<WORD>(continuous.size());
    return r;
}

// Stores a pointer to the record and doesn't copy it, so the record must outlive the result. Tests
// keep it in a named variable for that reason.
ResolutionLists Current(const RES_CAPABILITIES& r) {
    return {ResolutionFamily::Current, &r, nullptr};
}
// Points at the caller's record in the same way, with the pointer for the current family left
// null.
ResolutionLists LegacyLists(const RESCCD_CAPABILITIES& r) {
    return {ResolutionFamily::Legacy, nullptr, &r};
}

// The default context turns validation off: no "validating" line is logged and an entry's modes
// and depths aren't compared with the scan. An entry with an empty depth list is still refused.
const MatchContext kAcceptAny{};
// Scan mode, bits per channel and X resolution, in that order. An entry has to offer both H_BW and
// a depth of 1 to be accepted under it.
const MatchContext kLineArt{H_BW, 1, 300};

// Bundles the answer with the log, so a test can check which entry was chosen and also the path
// that led to it.
struct Match {
    bool found;
    int x, y, ccd;
    std::vector<std::string> lines;
};

// Runs one lookup with a fresh log, so the line indexes used by the tests start at 0 for each
// call.
Match Walk(const ResolutionLists& lists, LONG resX, LONG resY,
           const MatchContext& context = kAcceptAny) {
    CapturedLog log;
    // Starts with ones and not zeros: a failed lookup is expected to give 0 for x and y, and this
    // shows that GetResInfo cleared them itself.
    DISCRETE_RESCCD result{1, 1, 1, 1};
    const bool found = GetResInfo(lists, context, resX, resY, &result, log);
    return {found, result.x, result.y, result.ccd, log.Texts()};
}

// ---- The current family -------------------------------------------------------------------------

struct CurrentCase {
    const char* name;
    RES_CAPABILITIES record;
    LONG resX, resY;
    MatchContext context;
    bool found;
    int x, y;
    std::vector<std::string> lines;  // after "Looking for best match ..." and the walk's title
};

// Cases print as their names.
void PrintTo(const CurrentCase& c, std::ostream* os) {
    *os << c.name;
}

class CurrentWalkTest : public ::testing::TestWithParam<CurrentCase> {};

// The two opening lines are checked here for each row, the first one built from the request. The
// table therefore lists just what follows them: the tries, the matches and the refusals of the
// walk.
TEST_P(CurrentWalkTest, FindsTheResolutionAndLogsTheWalk) {
    const CurrentCase& c = GetParam();
    const Match m = Walk(Current(c.record), c.resX, c.resY, c.context);
    EXPECT_EQ(m.found, c.found);
    EXPECT_EQ(m.x, c.x);
    EXPECT_EQ(m.y, c.y);
    // Stops the test before the lines are indexed and begin() + 2 is formed, both of which need
    // two lines.
    ASSERT_GE(m.lines.size(), 2u);
    EXPECT_EQ(m.lines[0], "Looking for best match for resX=" + std::to_string(c.resX) +
                              " and resY=" + std::to_string(c.resY));
    EXPECT_EQ(m.lines[1], "*** Walking IResolution lists ***");
    EXPECT_EQ(std::vector<std::string>(m.lines.begin() + 2, m.lines.end()), c.lines);
}

// Fills thirty entries, from 100 to 100 + 10 * 29 = 390, whatever count is claimed. A count of 40
// thus checks that the walk limits itself to thirty entries: the fallback must be element 29 with
// 390, not an element the record doesn't have.
RES_CAPABILITIES ThirtySingles(WORD count) {
    RES_CAPABILITIES r{};
    for (int i = 0; i < 30; ++i) r.discrete[i] = Single(static_cast<WORD>(100 + 10 * i));
    r.wDiscreteResCount = count;
    return r;
}

// Ranges are tried before the list. In a list, both axes must fit: 300 by 1200 passes over 300 and
// 600 and takes 1200. Ladder(75, 600, 2) asked for 100 tries 75, then 150. "Match" is logged
// before validation and "Exact" after it, so a refused entry shows just the first. A request above
// everything takes the last single entry, but a ladder gives nothing. A refused ladder is walked
// twice: at 600 the second walk ends by taking the top unvalidated, at 200 it meets the refused
// 300 again and finds nothing.
const CurrentCase kCurrentCases[] = {
    {"InsideARangeKeepsTheRequest",
     Record({Single(600)}, {Range(50, 1200)}),
     317,
     317,
     kAcceptAny,
     true,
     317,
     317,
     {"Cont Res Match list element 0", "Exact Cont Res Match element 0",
      "Match found: resX=317 and resY=317"}},
    {"RangeWithEqualAxesSkipsUnequalRequest",
     Record({Single(600), Single(1200)}, {Range(50, 1200, true)}),
     300,
     600,
     kAcceptAny,
     true,
     600,
     600,
     {"Discrete Res Match list element 0", "Exact discrete Res Match list element 0",
      "Match found: resX=600 and resY=600"}},
    {"DiscreteTakesTheFirstAtOrAbove",
     Singles({75, 150, 300, 600}),
     200,
     200,
     kAcceptAny,
     true,
     300,
     300,
     {"Discrete Res Match list element 2", "Exact discrete Res Match list element 2",
      "Match found: resX=300 and resY=300"}},
    {"DiscreteExact",
     Singles({75, 150, 300, 600}),
     600,
     600,
     kAcceptAny,
     true,
     600,
     600,
     {"Discrete Res Match list element 3", "Exact discrete Res Match list element 3",
      "Match found: resX=600 and resY=600"}},
    {"AboveEveryEntryFallsBackToTheLast",
     Singles({75, 150, 300, 600}),
     2400,
     2400,
     kAcceptAny,
     true,
     600,
     600,
     {"Discrete Res, end of list, using element 3", "Match found: resX=600 and resY=600"}},
    {"BothAxesMustFit",
     Singles({300, 600, 1200}),
     300,
     1200,
     kAcceptAny,
     true,
     1200,
     1200,
     {"Discrete Res Match list element 2", "Exact discrete Res Match list element 2",
      "Match found: resX=1200 and resY=1200"}},
    {"LadderStepsUpToTheCandidate",
     Record({Ladder(75, 600, 2)}),
     100,
     100,
     kAcceptAny,
     true,
     150,
     150,
     {"Discrete Res multiplier, trying (75,75)", "Discrete Res multiplier, trying (150,150)",
      "Discrete Res (multiplier) Match list element 0, (150,150)",
      "Exact Discrete Res (multiplier) Match list element 0, (150, 150)",
      "Match found: resX=150 and resY=150"}},
    {"LadderAboveItsTopFindsNothing",
     Record({Ladder(75, 600, 2)}),
     1200,
     1200,
     kAcceptAny,
     false,
     0,
     0,
     {}},
    {"LadderWithUnequalAxes",
     Record({Ladder(100, 800, 2, 200, 1600)}),
     150,
     700,
     kAcceptAny,
     true,
     400,
     800,
     {"Discrete Res multiplier, trying (100,200)", "Discrete Res multiplier, trying (200,400)",
      "Discrete Res multiplier, trying (400,800)",
      "Discrete Res (multiplier) Match list element 0, (400,800)",
      "Exact Discrete Res (multiplier) Match list element 0, (400, 800)",
      "Match found: resX=400 and resY=800"}},
    // A multiplier of 1 would never grow: the step after the start is the top.
    {"LadderOfMultiplierOneGoesToItsTop",
     Record({Ladder(100, 800, 1)}),
     200,
     200,
     kAcceptAny,
     true,
     800,
     800,
     {"Discrete Res multiplier, trying (100,100)", "Discrete Res multiplier, trying (800,800)",
      "Discrete Res (multiplier) Match list element 0, (800,800)",
      "Exact Discrete Res (multiplier) Match list element 0, (800, 800)",
      "Match found: resX=800 and resY=800"}},
    {"LadderStartingAtZeroGoesToItsTop",
     Record({Ladder(0, 600, 2, 0, 600)}),
     100,
     100,
     kAcceptAny,
     true,
     600,
     600,
     {"Discrete Res multiplier, trying (0,0)", "Discrete Res multiplier, trying (600,600)",
      "Discrete Res (multiplier) Match list element 0, (600,600)",
      "Exact Discrete Res (multiplier) Match list element 0, (600, 600)",
      "Match found: resX=600 and resY=600"}},
    {"LadderWhoseStartIsAboveItsTopInYEndsAtOnce",
     Record({Ladder(75, 600, 2, 900, 600), Single(1200)}),
     100,
     100,
     kAcceptAny,
     true,
     1200,
     1200,
     {"Discrete Res Match list element 1", "Exact discrete Res Match list element 1",
      "Match found: resX=1200 and resY=1200"}},
    {"EmptyListAndNoRangeFindsNothing",
     Record({}, {Range(50, 100)}),
     300,
     300,
     kAcceptAny,
     false,
     0,
     0,
     {}},
    {"ThirtyEntriesStillFallBack",
     ThirtySingles(30),
     5000,
     5000,
     kAcceptAny,
     true,
     390,
     390,
     {"Discrete Res, end of list, using element 29", "Match found: resX=390 and resY=390"}},
    {"MoreThanThirtyCountedUsesThirty",
     ThirtySingles(40),
     5000,
     5000,
     kAcceptAny,
     true,
     390,
     390,
     {"Discrete Res, end of list, using element 29", "Match found: resX=390 and resY=390"}},
    // Validation on: the current mode is line art at 1 bit.
    {"ValidationPassesOverAnEntryWithoutTheMode",
     Record({Single(300, 0, {1, 8}, H_COLOR), Single(600, 0, {1, 8}, H_BW)}),
     300,
     300,
     kLineArt,
     true,
     600,
     600,
     {"IResolution: validating res 300,300 for mode H_BW at 1 bitdepth",
      "Discrete Res Match list element 0", "Discrete Res Match list element 1",
      "Exact discrete Res Match list element 1", "Match found: resX=600 and resY=600"}},
    {"ValidationPassesOverAnEntryWithoutTheDepth",
     Record({Single(300, 0, {8, 16}), Single(600, 0, {8, 1})}),
     300,
     300,
     kLineArt,
     true,
     600,
     600,
     {"IResolution: validating res 300,300 for mode H_BW at 1 bitdepth",
      "Discrete Res Match list element 0", "Discrete Res Match list element 1",
      "Exact discrete Res Match list element 1", "Match found: resX=600 and resY=600"}},
    {"AcceptAnyTakesTheSameEntry",
     Record({Single(300, 0, {8, 16}, H_COLOR), Single(600)}),
     300,
     300,
     kAcceptAny,
     true,
     300,
     300,
     {"Discrete Res Match list element 0", "Exact discrete Res Match list element 0",
      "Match found: resX=300 and resY=300"}},
    {"AnEmptyDepthListIsRefusedEvenWhenAcceptingAny",
     Record({Single(300, 0, {}), Single(600)}),
     300,
     300,
     kAcceptAny,
     true,
     600,
     600,
     {"Discrete Res Match list element 0", "Discrete Res Match list element 1",
      "Exact discrete Res Match list element 1", "Match found: resX=600 and resY=600"}},
    {"RefusedRangeFallsThroughToTheList",
     Record({Single(600, 0, {1})}, {Range(50, 1200, false, 1, H_COLOR)}),
     300,
     300,
     kLineArt,
     true,
     600,
     600,
     {"IResolution: validating res 300,300 for mode H_BW at 1 bitdepth",
      "Cont Res Match list element 0", "Discrete Res Match list element 0",
      "Exact discrete Res Match list element 0", "Match found: resX=600 and resY=600"}},
    {"UnknownModeIsNamedSo",
     Record({Single(300, 0, {8}, 0x40)}),
     300,
     300,
     MatchContext{0x40, 8, 300},
     true,
     300,
     300,
     {"IResolution: validating res 300,300 for mode Unknown at 8 bitdepth",
      "Discrete Res Match list element 0", "Exact discrete Res Match list element 0",
      "Match found: resX=300 and resY=300"}},
    // A refused entry at the end of the list: the last entry's top is taken unvalidated.
    {"RefusedLastEntryGivesItsTop",
     Record({Single(300, 0, {8}), Single(600, 0, {8})}),
     300,
     300,
     kLineArt,
     true,
     600,
     600,
     {"IResolution: validating res 300,300 for mode H_BW at 1 bitdepth",
      "Discrete Res Match list element 0", "Discrete Res Match list element 1",
      "Discrete Res, end of list, using element 1", "Match found: resX=600 and resY=600"}},
    {"RefusedLadderTopIsTakenAtTheEndOfTheList",
     Record({Ladder(150, 600, 2, 0, 0, H_COLOR, {8})}),
     600,
     600,
     kLineArt,
     true,
     600,
     600,
     {"IResolution: validating res 600,600 for mode H_BW at 1 bitdepth",
      "Discrete Res multiplier, trying (150,150)", "Discrete Res multiplier, trying (300,300)",
      "Discrete Res multiplier, trying (600,600)",
      "Discrete Res (multiplier) Match list element 0, (600,600)",
      "Discrete Res multiplier, trying (150,150)", "Discrete Res multiplier, trying (300,300)",
      "Discrete Res multiplier, end of list, using element 0 (600,600)",
      "Match found: resX=600 and resY=600"}},
    {"RefusedLowerLadderStepFindsNothing",
     Record({Ladder(150, 600, 2, 0, 0, H_COLOR, {8})}),
     200,
     200,
     kLineArt,
     false,
     0,
     0,
     {"IResolution: validating res 200,200 for mode H_BW at 1 bitdepth",
      "Discrete Res multiplier, trying (150,150)", "Discrete Res multiplier, trying (300,300)",
      "Discrete Res (multiplier) Match list element 0, (300,300)",
      "Discrete Res multiplier, trying (150,150)", "Discrete Res multiplier, trying (300,300)",
      "Discrete Res (multiplier) Match list element 0, (300,300)"}},
};

// ValuesIn turns each table row into a separate test, so one failing walk doesn't hide the rows
// after it.
INSTANTIATE_TEST_SUITE_P(Cases, CurrentWalkTest, ::testing::ValuesIn(kCurrentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 600 lies outside the range of 50 to 300 and comes from the list entry with 2 CCDs; 200 lies
// inside it and takes the 4 of the range. Different counts show which kind of entry supplied the
// number.
TEST(CurrentWalk, MatchCarriesTheCCDCount) {
    const RES_CAPABILITIES r =
        Record({Single(600, 0, {8}, kAllModes, 2)}, {Range(50, 300, false, 4)});
    EXPECT_EQ(Walk(Current(r), 600, 600).ccd, 2);
    EXPECT_EQ(Walk(Current(r), 200, 200).ccd, 4);
}

// Three different values are used so that a mix-up between the fields would show. This is how a
// real scan gets a context that validates, as kLineArt does in the table.
TEST(CurrentWalk, ValidationContextComesFromTheScanParameters) {
    SCANNER_PARAMETERS params{};
    params.ScanMode = H_GREYSCALE;
    params.BitsPerChannel = 16;
    params.XResolution = 600;
    const MatchContext c = wren::geometry::MatchContextOf(params);
    EXPECT_EQ(c.scanMode, H_GREYSCALE);
    EXPECT_EQ(c.bitsPerChannel, 16u);
    EXPECT_EQ(c.xResolution, 600u);
}

// ---- The legacy family and the edges ------------------------------------------------------------

TEST(LegacyWalk, DiscreteListsNeverValidate) {
    // The third number of each entry is the CCD count. Just the last entry has 2, which lets the
    // checks below tell it from the others.
    const RESCCD_CAPABILITIES r =
        Legacy({{75, 75, 1, 0}, {150, 150, 1, 0}, {300, 300, 1, 0}, {600, 600, 2, 0}});
    // Passes the line art context on purpose. The expected log has no "validating" line and no
    // "Exact" line, so the context had no effect on the legacy walk: 200 goes to the first entry
    // at or above it, 300.
    const Match below = Walk(LegacyLists(r), 200, 200, kLineArt);
    EXPECT_TRUE(below.found);
    EXPECT_EQ(below.x, 300);
    EXPECT_EQ((std::vector<std::string>(below.lines.begin() + 1, below.lines.end())),
              (std::vector<std::string>{"*** Walking IResCCD lists ***",
                                        "Discrete Res Match list element 2",
                                        "Match found: resX=300 and resY=300"}));
    const Match exact = Walk(LegacyLists(r), 600, 600);
    EXPECT_EQ(exact.x, 600);
    EXPECT_EQ(exact.ccd, 2);
    // As in the current family, a request above the whole list falls back to its last entry and
    // still counts as found.
    const Match above = Walk(LegacyLists(r), 2400, 2400);
    EXPECT_TRUE(above.found);
    EXPECT_EQ(above.x, 600);
    EXPECT_EQ(above.ccd, 2);
    EXPECT_EQ(above.lines[2], "Discrete Res, end of list, using element 3");
}

// 317 is kept as asked because the range is tried before the list. 300 by 400 lies inside 50 to
// 600 on both axes but is unequal, so the range is passed over and the list's 1200 by 1200 is
// taken.
TEST(LegacyWalk, RangesComeFirstAndMayNeedEqualAxes) {
    const RESCCD_CAPABILITIES r = Legacy({{1200, 1200, 2, 0}}, {{50, 600, 50, 600, 1, 1}});
    const Match inside = Walk(LegacyLists(r), 317, 317);
    EXPECT_EQ(inside.x, 317);
    EXPECT_EQ(inside.lines[2], "Cont Res Match list element 0");
    const Match unequal = Walk(LegacyLists(r), 300, 400);
    EXPECT_EQ(unequal.x, 1200);
    EXPECT_EQ(unequal.y, 1200);
}

// With no last entry to fall back on, the result is cleared and reported as not found. The two
// lines are the request and the title of the walk.
TEST(LegacyWalk, EmptyListFindsNothing) {
    const RESCCD_CAPABILITIES r = Legacy({});
    const Match m = Walk(LegacyLists(r), 300, 300);
    EXPECT_FALSE(m.found);
    EXPECT_EQ(m.x, 0);
    EXPECT_EQ(m.lines.size(), 2u);
}

// Without a family neither walk starts, so even the title line is missing; the request line is
// logged before the family is looked at.
TEST(GetResInfo, WithoutAFamilyFindsNothingAfterItsFirstLine) {
    const Match m = Walk(ResolutionLists{}, 300, 300);
    EXPECT_FALSE(m.found);
    EXPECT_EQ(m.lines,
              (std::vector<std::string>{"Looking for best match for resX=300 and resY=300"}));
}

// The list does contain 300, so the null pointer alone causes the refusal. It is tested before
// anything is logged, hence the empty log.
TEST(GetResInfo, NullResultAnswersNotFoundAtOnce) {
    const RES_CAPABILITIES r = Singles({300});
    CapturedLog log;
    EXPECT_FALSE(GetResInfo(Current(r), kAcceptAny, 300, 300, nullptr, log));
    EXPECT_TRUE(log.lines.empty());
}

// Checks the level of each line of a successful walk; the message text is added so that a failure
// names the line.
TEST(GetResInfo, LinesAreGeneralLines) {
    const RES_CAPABILITIES r = Singles({300});
    CapturedLog log;
    DISCRETE_RESCCD result{};
    GetResInfo(Current(r), kAcceptAny, 300, 300, &result, log);
    for (const auto& line : log.lines) EXPECT_EQ(line.level, 0x40u) << line.text;
}

// The flags build up on one struct, so the order of the steps shows the precedence: the XPA wins
// although useADF is still set, and photoNegative then chooses between the two XPA methods.
TEST(SelectScanMethod, FollowsTheSourceAndTheFilm) {
    _SCAN_PROPS_4 p{};
    EXPECT_EQ(wren::geometry::SelectScanMethod(p), H_SCAN_METHOD_FLATBED);
    p.useADF = 1;
    EXPECT_EQ(wren::geometry::SelectScanMethod(p), H_SCAN_METHOD_ADF);
    p.useXPA = 1;
    EXPECT_EQ(wren::geometry::SelectScanMethod(p), H_SCAN_METHOD_XPA_POSITIVE);
    p.photoNegative = 1;
    EXPECT_EQ(wren::geometry::SelectScanMethod(p), H_SCAN_METHOD_XPA_NEGATIVE);
}

// ---- fillResLists
// ---------------------------------------------------------------------------------

std::vector<std::pair<LONG, LONG>> Listed(const ResolutionLists& lists) {
    _GEOM_CONTROL g{};
    // A marker value, checked after the call: filling the lists must not touch the resolution that
    // was asked for.
    g.resX = 72;
    // Index 24 is the last slot of a full list of 25. Presetting it to -1 means that a size of 25
    // reported without writing that slot would show up in the pairs.
    g.listXRes[24] = -1;
    FillResLists(lists, &g);
    EXPECT_EQ(g.resX, 72);
    // The sizes must agree, because the loop below reads both arrays with the X count.
    EXPECT_EQ(g.listXResSize, g.listYResSize);
    std::vector<std::pair<LONG, LONG>> pairs;
    for (LONG i = 0; i < g.listXResSize; ++i) pairs.emplace_back(g.listXRes[i], g.listYRes[i]);
    return pairs;
}

using Pairs = std::vector<std::pair<LONG, LONG>>;

// The ladders give 300, 600, 1200 and 75, 150, 300, 600, and the single entry adds another 600.
// The result is sorted with the repeats removed, although the higher ladder stands first in the
// record. The range adds nothing, so 50 and 2400 don't appear.
TEST(FillResLists, LaddersGiveEveryStepOnceInOrder) {
    const RES_CAPABILITIES r =
        Record({Ladder(300, 1200, 2), Ladder(75, 600, 2), Single(600)}, {Range(50, 2400)});
    EXPECT_EQ(Listed(Current(r)),
              (Pairs{{75, 75}, {150, 150}, {300, 300}, {600, 600}, {1200, 1200}}));
}

// Pairs are ordered as a whole and each Y stays with its X. 300 by 300 and 300 by 600 are
// different resolutions, so sharing an X doesn't make one a duplicate.
TEST(FillResLists, SortsByXThenY) {
    const RES_CAPABILITIES r = Record({Single(600, 300), Single(300, 600), Single(300, 300)});
    EXPECT_EQ(Listed(Current(r)), (Pairs{{300, 300}, {300, 600}, {600, 300}}));
}

// Entries run downwards from 300 to 10 so that stopping at the first 25 would keep the wrong ones.
// All thirty have to be considered before the cut, which drops 260 to 300 and leaves 250 last.
TEST(FillResLists, KeepsTheTwentyFiveSmallest) {
    std::vector<DISCRETE_RESOLUTION2> entries;
    for (int i = 30; i >= 1; --i) entries.push_back(Single(static_cast<WORD>(10 * i)));
    const RES_CAPABILITIES r = Record(entries);
    const Pairs listed = Listed(Current(r));
    ASSERT_EQ(listed.size(), 25u);
    EXPECT_EQ(listed.front(), (std::pair<LONG, LONG>{10, 10}));
    EXPECT_EQ(listed.back(), (std::pair<LONG, LONG>{250, 250}));
}

// Multiplying by 1, or starting from 0, would never reach the top, so such a ladder gives its
// start and then its top: 100 and 800, 0 and 600. The ladder from 1200 down to 600 starts above
// its top and adds no step at all.
TEST(FillResLists, EndlessLaddersEndAndUpsideDownOnesGiveNothing) {
    const RES_CAPABILITIES r =
        Record({Ladder(100, 800, 1), Ladder(0, 600, 3, 0, 600), Ladder(1200, 600, 2)});
    EXPECT_EQ(Listed(Current(r)), (Pairs{{0, 0}, {100, 100}, {600, 600}, {800, 800}}));
}

// Unlike the current family, nothing is sorted here, so the 25 entries kept are the first ones:
// from 300 by 600 at i = 30 down to 60 by 120 at i = 6. Y is twice X, which would expose a list
// filled from the wrong axis.
TEST(FillResLists, LegacyListsAreCopiedInTheirOrder) {
    std::vector<DISCRETE_RESCCD> entries;
    for (int i = 30; i >= 1; --i)
        entries.push_back({static_cast<WORD>(10 * i), static_cast<WORD>(20 * i), 1, 0});
    const RESCCD_CAPABILITIES r = Legacy(entries);
    const Pairs listed = Listed(LegacyLists(r));
    ASSERT_EQ(listed.size(), 25u);
    EXPECT_EQ(listed.front(), (std::pair<LONG, LONG>{300, 600}));
    EXPECT_EQ(listed.back(), (std::pair<LONG, LONG>{60, 120}));
}

// Both sizes are 0 and the resolution stays at 72, as Listed checks on the way.
TEST(FillResLists, WithoutAFamilyTheListsAreEmpty) {
    EXPECT_TRUE(Listed(ResolutionLists{}).empty());
}

}  // namespace
