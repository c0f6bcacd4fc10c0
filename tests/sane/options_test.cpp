// The option set: descriptors in the standard's names and units, values kept inside their
// constraints, and what follows a change of mode or source.
#include <gtest/gtest.h>

#include <cstring>

#include "sane/options.h"

namespace {

using wren::frontend::ScanMode;
using wren::frontend::ScanSource;
using namespace wren::sanebackend;

// Checks OptionSet directly, without the C entry points or a device. The tests build it from the
// two sources made here, which differ in length, resolutions and 16-bit support, so that a change
// of source has visible effects. Values go in and come out through Control by way of the small
// helpers below; the tests then look at the descriptors, the info flags, the scan request and the
// estimated parameters that follow from them.
std::vector<SourceCaps> TwoSources() {
    SourceCaps flatbed;
    flatbed.source = ScanSource::Flatbed;
    flatbed.widthMm = 215.9;
    flatbed.heightMm = 297.0;
    flatbed.resolutions = {75, 150, 300, 600};
    flatbed.deep = true;
    SourceCaps adf;
    adf.source = ScanSource::ADF;
    adf.widthMm = 215.9;
    adf.heightMm = 355.6;
    adf.resolutions = {75, 150, 200, 300};
    return {flatbed, adf};
}

struct Set {
    SANE_Status status;
    SANE_Int info;
};
// info starts at -1, which has every bit set, so an info word left unwritten fails a check that a
// flag is absent. Tests of refused values look at the status alone.
Set SetWord(OptionSet& o, SANE_Int option, SANE_Word value) {
    SANE_Int info = -1;
    const SANE_Status s = o.Control(option, SANE_ACTION_SET_VALUE, &value, &info);
    return {s, info};
}
Set SetString(OptionSet& o, SANE_Int option, const char* value) {
    char text[64] = {};
    // Leaves the last byte zero, so the text is always terminated; the buffer is writable because
    // Control takes the value through a plain pointer.
    std::strncpy(text, value, sizeof text - 1);
    SANE_Int info = -1;
    const SANE_Status s = o.Control(option, SANE_ACTION_SET_VALUE, text, &info);
    return {s, info};
}
// Passes no info pointer, which Control must accept.
SANE_Word GetWord(OptionSet& o, SANE_Int option) {
    SANE_Word v = -1;
    EXPECT_EQ(o.Control(option, SANE_ACTION_GET_VALUE, &v, nullptr), SANE_STATUS_GOOD);
    return v;
}
std::string GetString(OptionSet& o, SANE_Int option) {
    char text[64] = {};
    EXPECT_EQ(o.Control(option, SANE_ACTION_GET_VALUE, text, nullptr), SANE_STATUS_GOOD);
    return text;
}

TEST(OptionSetTest, DescriptorsInTheStandardNamesUnitsAndGroups) {
    OptionSet o(TwoSources(), true);
    const struct {
        SANE_Int index;
        const char* name;
        SANE_Value_Type type;
        SANE_Unit unit;
        SANE_Constraint_Type constraint;
    } cases[] = {
        {kOptionCount, "", SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE},
        {kStandardGroup, "standard", SANE_TYPE_GROUP, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE},
        {kMode, "mode", SANE_TYPE_STRING, SANE_UNIT_NONE, SANE_CONSTRAINT_STRING_LIST},
        {kDepth, "depth", SANE_TYPE_INT, SANE_UNIT_BIT, SANE_CONSTRAINT_WORD_LIST},
        {kResolution, "resolution", SANE_TYPE_INT, SANE_UNIT_DPI, SANE_CONSTRAINT_WORD_LIST},
        {kSource, "source", SANE_TYPE_STRING, SANE_UNIT_NONE, SANE_CONSTRAINT_STRING_LIST},
        {kPreview, "preview", SANE_TYPE_BOOL, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE},
        {kGeometryGroup, "geometry", SANE_TYPE_GROUP, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE},
        {kTopLeftX, "tl-x", SANE_TYPE_FIXED, SANE_UNIT_MM, SANE_CONSTRAINT_RANGE},
        {kTopLeftY, "tl-y", SANE_TYPE_FIXED, SANE_UNIT_MM, SANE_CONSTRAINT_RANGE},
        {kBottomRightX, "br-x", SANE_TYPE_FIXED, SANE_UNIT_MM, SANE_CONSTRAINT_RANGE},
        {kBottomRightY, "br-y", SANE_TYPE_FIXED, SANE_UNIT_MM, SANE_CONSTRAINT_RANGE},
    };
    for (const auto& c : cases) {
        const SANE_Option_Descriptor* d = o.Descriptor(c.index);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_STREQ(d->name, c.name);
        EXPECT_EQ(d->type, c.type) << c.name;
        EXPECT_EQ(d->unit, c.unit) << c.name;
        EXPECT_EQ(d->constraint_type, c.constraint) << c.name;
        // The count is read-only and groups only structure the list, so neither can be set; the
        // other options can.
        const bool settable = c.index != kOptionCount && c.type != SANE_TYPE_GROUP;
        EXPECT_EQ(SANE_OPTION_IS_SETTABLE(d->cap), settable) << c.name;
        EXPECT_TRUE(SANE_OPTION_IS_ACTIVE(d->cap)) << c.name;
    }
    // Valid indexes run from 0 to kNumOptions - 1. Option 0 counts itself too, so its value equals
    // kNumOptions.
    EXPECT_EQ(o.Descriptor(kNumOptions), nullptr);
    EXPECT_EQ(o.Descriptor(-1), nullptr);
    EXPECT_EQ(GetWord(o, kOptionCount), kNumOptions);
    const SANE_Option_Descriptor* modes = o.Descriptor(kMode);
    EXPECT_STREQ(modes->constraint.string_list[0], "Color");
    EXPECT_STREQ(modes->constraint.string_list[1], "Gray");
    EXPECT_STREQ(modes->constraint.string_list[2], "Lineart");
    // String lists end with a null pointer, unlike word lists, which begin with their length.
    EXPECT_EQ(modes->constraint.string_list[3], nullptr);
    // The first source is the one selected at the start, so the range ends at the flatbed's 297 mm
    // and not at the feeder's 355.6 mm.
    EXPECT_EQ(o.Descriptor(kBottomRightY)->constraint.range->max, SANE_FIX(297.0));
    // The defaults: colour, 8 bits, 300 dpi, the whole flatbed.
    EXPECT_EQ(GetString(o, kMode), "Color");
    EXPECT_EQ(GetString(o, kSource), "Flatbed");
    EXPECT_EQ(GetWord(o, kDepth), 8);
    EXPECT_EQ(GetWord(o, kResolution), 300);
    EXPECT_EQ(GetWord(o, kBottomRightX), SANE_FIX(215.9));
    EXPECT_EQ(GetWord(o, kPreview), SANE_FALSE);
}

TEST(OptionSetTest, AGreyOnlyDeviceOffersNoColour) {
    OptionSet o(TwoSources(), false);
    // Without colour the list begins one entry later, and the default mode moves to Gray with it.
    EXPECT_STREQ(o.Descriptor(kMode)->constraint.string_list[0], "Gray");
    EXPECT_EQ(GetString(o, kMode), "Gray");
    EXPECT_EQ(SetString(o, kMode, "Color").status, SANE_STATUS_INVAL);
}

TEST(OptionSetTest, LineArtMakesTheDepthInactive) {
    OptionSet o(TwoSources(), true);
    // 16 bits are chosen first to show below that line art hides the depth without losing it.
    ASSERT_EQ(SetWord(o, kDepth, 16).status, SANE_STATUS_GOOD);
    const Set s = SetString(o, kMode, "lineart");  // names match without regard to case
    ASSERT_EQ(s.status, SANE_STATUS_GOOD);
    EXPECT_TRUE(s.info & SANE_INFO_RELOAD_OPTIONS);
    EXPECT_TRUE(s.info & SANE_INFO_RELOAD_PARAMS);
    EXPECT_EQ(GetString(o, kMode), "Lineart");
    EXPECT_FALSE(SANE_OPTION_IS_ACTIVE(o.Descriptor(kDepth)->cap));
    // An inactive option refuses even a value that its list contains.
    EXPECT_EQ(SetWord(o, kDepth, 8).status, SANE_STATUS_INVAL);
    const SANE_Parameters p = o.Estimate();
    EXPECT_EQ(p.format, SANE_FRAME_GRAY);
    EXPECT_EQ(p.depth, 1);
    EXPECT_EQ(p.pixels_per_line, 2550);
    // One bit per pixel, rounded up to whole bytes: 2550 pixels need 319 bytes, the last one
    // partly filled.
    EXPECT_EQ(p.bytes_per_line, (2550 + 7) / 8);
    ASSERT_EQ(SetString(o, kMode, "Gray").status, SANE_STATUS_GOOD);
    EXPECT_TRUE(SANE_OPTION_IS_ACTIVE(o.Descriptor(kDepth)->cap));
    // The depth set before line art is in force again: 2 bytes for each of the 2550 pixels.
    EXPECT_EQ(o.Estimate().depth, 16);
    EXPECT_EQ(o.Estimate().bytes_per_line, 2550 * 2);
}

TEST(OptionSetTest, ASourceBringsItsAreaResolutionsAndDepths) {
    OptionSet o(TwoSources(), true);
    ASSERT_EQ(SetWord(o, kDepth, 16).status, SANE_STATUS_GOOD);
    ASSERT_EQ(SetWord(o, kResolution, 600).status, SANE_STATUS_GOOD);
    // Narrows only the width. The bottom edge stays at the flatbed's full length, so the two edges
    // behave differently when the source changes.
    ASSERT_EQ(SetWord(o, kBottomRightX, SANE_FIX(100)).status, SANE_STATUS_GOOD);
    const Set s = SetString(o, kSource, "ADF");
    ASSERT_EQ(s.status, SANE_STATUS_GOOD);
    EXPECT_TRUE(s.info & SANE_INFO_RELOAD_OPTIONS);
    EXPECT_EQ(o.Descriptor(kBottomRightY)->constraint.range->max, SANE_FIX(355.6));
    // The window over the whole length stays over the whole length; a chosen width stays.
    EXPECT_EQ(GetWord(o, kBottomRightY), SANE_FIX(355.6));
    EXPECT_EQ(GetWord(o, kBottomRightX), SANE_FIX(100));
    EXPECT_EQ(GetWord(o, kResolution), 300);  // nearest of the feeder's list
    EXPECT_EQ(GetWord(o, kDepth), 8);         // the feeder has no 16 bits
    const SANE_Word* depths = o.Descriptor(kDepth)->constraint.word_list;
    // The first word is the length of the list and the values start at index 1. One entry, 8, is
    // left for the feeder; in the resolutions, index 3 is therefore the third value, 200.
    EXPECT_EQ(depths[0], 1);
    EXPECT_EQ(depths[1], 8);
    const SANE_Word* resolutions = o.Descriptor(kResolution)->constraint.word_list;
    ASSERT_EQ(resolutions[0], 4);
    EXPECT_EQ(resolutions[3], 200);
    EXPECT_EQ(o.Request().source, ScanSource::ADF);
    EXPECT_TRUE(o.Request().feeder());
    // A source the device lacks is refused, while numbers outside their constraint are moved to
    // one that fits.
    EXPECT_EQ(SetString(o, kSource, "Transparency").status, SANE_STATUS_INVAL);
}

TEST(OptionSetTest, ValuesOutsideTheirConstraintsMoveInsideAndSaySo) {
    OptionSet o(TwoSources(), true);
    // 250 is 50 away from 300 and 100 from 150, so it becomes 300. 12 bits lie equally far from 8
    // and 16, and the lower one is taken. Window edges are cut off at the ends of their range: -3
    // mm becomes 0 and 400 mm becomes 297 mm.
    const struct {
        SANE_Int option;
        SANE_Word value, expected;
        bool inexact;
    } cases[] = {
        {kResolution, 250, 300, true},
        {kResolution, 150, 150, false},
        {kResolution, 5000, 600, true},
        {kDepth, 12, 8, true},
        {kDepth, 16, 16, false},
        {kTopLeftX, SANE_FIX(-3), 0, true},
        {kBottomRightY, SANE_FIX(400), SANE_FIX(297.0), true},
        {kTopLeftY, SANE_FIX(10), SANE_FIX(10), false},
    };
    // The cases share one option set, so each starts from the values the earlier ones left.
    for (const auto& c : cases) {
        const Set s = SetWord(o, c.option, c.value);
        ASSERT_EQ(s.status, SANE_STATUS_GOOD) << o.Descriptor(c.option)->name;
        EXPECT_EQ(GetWord(o, c.option), c.expected) << o.Descriptor(c.option)->name << c.value;
        EXPECT_EQ((s.info & SANE_INFO_INEXACT) != 0, c.inexact)
            << o.Descriptor(c.option)->name << c.value;
    }
}

TEST(OptionSetTest, RequestsThatCannotBeMetAreRefused) {
    OptionSet o(TwoSources(), true);
    SANE_Word word = 1;
    char text[32] = "Color";
    EXPECT_EQ(o.Control(kNumOptions, SANE_ACTION_GET_VALUE, &word, nullptr), SANE_STATUS_INVAL);
    EXPECT_EQ(o.Control(-1, SANE_ACTION_GET_VALUE, &word, nullptr), SANE_STATUS_INVAL);
    // A group has no value, so even reading it is refused.
    EXPECT_EQ(o.Control(kStandardGroup, SANE_ACTION_GET_VALUE, &word, nullptr), SANE_STATUS_INVAL);
    EXPECT_EQ(o.Control(kOptionCount, SANE_ACTION_SET_VALUE, &word, nullptr), SANE_STATUS_INVAL);
    EXPECT_EQ(o.Control(kMode, SANE_ACTION_SET_AUTO, text, nullptr), SANE_STATUS_INVAL);
    EXPECT_EQ(o.Control(kMode, SANE_ACTION_GET_VALUE, nullptr, nullptr), SANE_STATUS_INVAL);
    // Strings must name an entry of the list and a boolean must be 0 or 1; neither is moved to a
    // near value.
    EXPECT_EQ(SetString(o, kMode, "Halftone").status, SANE_STATUS_INVAL);
    EXPECT_EQ(SetWord(o, kPreview, 2).status, SANE_STATUS_INVAL);
    // The refused requests have left the mode as it was.
    EXPECT_EQ(GetString(o, kMode), "Color");
}

TEST(OptionSetTest, TheWindowIsTheCornersInEitherOrder) {
    OptionSet o(TwoSources(), true);
    // The left edge is set to the right of the other one: 50 and 10 mm. The request must sort them
    // into left 10 and width 40, while the vertical pair is already in order.
    SetWord(o, kTopLeftX, SANE_FIX(50));
    SetWord(o, kBottomRightX, SANE_FIX(10));
    SetWord(o, kTopLeftY, SANE_FIX(5));
    SetWord(o, kBottomRightY, SANE_FIX(25.4));
    const auto r = o.Request();
    // The tolerance covers the fixed-point steps of 1/65536 mm in which the edges are stored.
    EXPECT_NEAR(*r.left, 10, 1e-4);
    EXPECT_NEAR(*r.width, 40, 1e-4);
    EXPECT_NEAR(*r.top, 5, 1e-4);
    EXPECT_NEAR(*r.height, 20.4, 1e-4);
    const SANE_Parameters p = o.Estimate();  // 300 dpi
    EXPECT_EQ(p.pixels_per_line, 472);       // 40 mm: 472 units of 1/300 inch
    // 20.4 mm / 25.4 x 300 = 240.9, which becomes 241, while the width's 472.4 becomes 472: sizes
    // go to the nearest pixel and are not cut off.
    EXPECT_EQ(p.lines, 241);
    EXPECT_EQ(p.bytes_per_line, 472 * 3);
    EXPECT_EQ(p.format, SANE_FRAME_RGB);
    EXPECT_TRUE(p.last_frame);
}

TEST(OptionSetTest, ASourceWithoutAListTakesAResolutionRange) {
    // No resolutions are listed, which is what makes the option a range from the minimum to the
    // maximum instead of a word list.
    SourceCaps s;
    s.widthMm = 100;
    s.heightMm = 100;
    s.minResolution = 50;
    s.maxResolution = 1200;
    OptionSet o({s}, true);
    const SANE_Option_Descriptor* d = o.Descriptor(kResolution);
    ASSERT_EQ(d->constraint_type, SANE_CONSTRAINT_RANGE);
    EXPECT_EQ(d->constraint.range->min, 50);
    EXPECT_EQ(d->constraint.range->max, 1200);
    EXPECT_EQ(GetWord(o, kResolution), 300);
    const Set set = SetWord(o, kResolution, 2000);
    EXPECT_TRUE(set.info & SANE_INFO_INEXACT);
    EXPECT_EQ(GetWord(o, kResolution), 1200);
    // Any whole number inside the range is taken as it is, so 333 is exact, though a list such as
    // the flatbed's would have moved it to 300.
    EXPECT_EQ(SetWord(o, kResolution, 333).info & SANE_INFO_INEXACT, 0);
}

}  // namespace
