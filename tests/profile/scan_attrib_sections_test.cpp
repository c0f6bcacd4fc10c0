// The sharpening, defaults and area sections, and the counted tables: each section valid, then
// missing, cut short by the end of the text and out of range, in one profile with every other
// section valid.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/com.h"
#include "profile/scan_attrib.h"
#include "tests/profile/scan_attrib_fixture.h"

namespace {

using namespace wren::test;

// ---- Single-record sections -------------------------------------------------------------------

using Extract = std::function<Values(const CScanAttrib&)>;

// One row of the record test. The four lists follow the order of the values in the section, and
// stored may differ from text because integer fields drop the fraction: 12.9 in SHARP_SMOOTH reads
// back as 12.
struct RecordCase {
    const char* name;
    Values text;      // the section's values in a valid profile
    Values stored;    // what the getter then answers, in section order
    // Either fixed defaults or the values of a sibling section. In RecordProfile the sibling is
    // valid while this section fails, so NEG_SHARP_SMOOTH falls back to what SLIDE_SHARP_SMOOTH
    // holds.
    Values fallback;  // what it answers when the section fails
    // Put in place of the section's last value, so it has to lie outside the bounds for that
    // position.
    double outside;   // a value the bounds reject
    Extract extract;
    // Set for SHARP_SMOOTH_MAXPIX alone, whose failure message is worded differently; FailureLine
    // picks the wording from it.
    bool toLine = false;  // the failure line says "failed to parse/validate"
};

// Lists the fields in section order, then cuts the list to n. The slide and negative sections
// carry seven values and no black-and-white flag, so their rows pass 7 and the flag is left out of
// the comparison.
Values SharpSmooth(const _SHARP_SMOOTH_COEFFS& c, size_t n) {
    Values v = {double(c.sharpenStrength0), double(c.sharpenStrength1),
                double(c.sharpenStrength2), double(c.sharpenStrength3),
                double(c.sharpenStrength4), double(c.smoothingMin),
                double(c.smoothingLimit),   double(c.scannerLacksBWSharpening)};
    v.resize(n);
    return v;
}

// Same scheme as SharpSmooth: 17 values for the flatbed section, 16 for the slide and negative
// ones, which end before the flag. The order here must match the section text, or a right record
// would compare as wrong.
Values SharpSmooth2(const _SHARP_SMOOTH_COEFFS_2& c, size_t n) {
    Values v = {double(c.useBiselSmooth),
                double(c.useBiselSharp),
                c.biselSharpenStrength0,
                c.biselSharpenStrength1,
                c.biselSharpenStrength2,
                c.biselSharpenStrength3,
                c.biselSharpenStrength4,
                c.biselSharpenNoise0,
                c.biselSharpenNoise1,
                c.biselSharpenNoise2,
                c.biselSharpenNoise3,
                c.biselSharpenNoise4,
                c.biselSmoothNoise,
                c.biselSmoothSmooth,
                c.biselSharpSmooth,
                c.biselSharpClip,
                double(c.scannerLacksBWSharpening)};
    v.resize(n);
    return v;
}

// Record has to be named by the caller because it appears in no parameter; the other two types are
// deduced. The result turns a store into a plain list of numbers, so one test body can compare
// records of different types.
template <class Record, class Getter, class ToValues>
Extract Via(Getter getter, ToValues toValues) {
    // Captures by value, since the closure is kept in a RecordCase long after Via has returned.
    return [=](const CScanAttrib& s) {
        // Zeroed first, so a field the getter leaves alone compares as 0 and not as leftover stack
        // content.
        Record r{};
        (s.*getter)(&r);
        return toValues(r);
    };
}

// What SHARP_SMOOTH leaves in the record after its 12.9 has become 12. The slide section's
// fallback is taken from this list and not from the text, because the loader copies the stored
// record.
const Values kSharpStored = {12, 20, 30, 40, 50, 3, 9, 0};
const Values kSlideSharp = {11, 21, 31, 41, 51, 4, 10};
// The 65535 sits on the highest accepted value; the row's outside value is 65536.
const Values kSharp2 = {1, 0, 0.75, 1.25, 1.75, 2.25, 2.75, 65535, 3, 3, 3, 3, 4, 2, 0.5, 60, 0};
// One value fewer than kSharp2, as the slide section has no black-and-white flag. It is also the
// fallback of NEG_SHARP_SMOOTH_2.
const Values kSlideSharp2 = {0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// The table is built anew on each call, so callers may nest loops over it. A new record section
// needs a row here, with values that are valid together with all the other rows, because every
// profile contains the other sections too.
std::vector<RecordCase> RecordCases() {
    using S = CScanAttrib;
    // Cuts a longer record's values to the length of a section that lacks the final flag, for
    // example the eight of kSharpStored to seven. n must not exceed the size of v.
    auto first = [](const Values& v, size_t n) { return Values(v.begin(), v.begin() + n); };
    return {
        {"SHARP_SMOOTH",
         {12.9, 20, 30, 40, 50, 3, 9, 0},
         kSharpStored,
         {15, 25, 40, 45, 45, 0, 8, 1},
         100.5,
         Via<_SHARP_SMOOTH_COEFFS>(&S::getSharpSmoothCoeffs,
                                   [](auto& c) { return SharpSmooth(c, 8); })},
        {"SLIDE_SHARP_SMOOTH", kSlideSharp, kSlideSharp, first(kSharpStored, 7), -100.5,
         Via<_SHARP_SMOOTH_COEFFS>(&S::getSlideSharpSmoothCoeffs,
                                   [](auto& c) { return SharpSmooth(c, 7); })},
        {"NEG_SHARP_SMOOTH",
         {1, 2, 3, 4, 5, 6, 7},
         {1, 2, 3, 4, 5, 6, 7},
         kSlideSharp,
         101,
         Via<_SHARP_SMOOTH_COEFFS>(&S::getNegSharpSmoothCoeffs,
                                   [](auto& c) { return SharpSmooth(c, 7); })},
        {"SHARP_SMOOTH_MAXPIX",
         {5, 6, 7, 8, 9, 1, 2, 0},
         {5, 6, 7, 8, 9, 1, 2, 0},
         {15, 25, 40, 45, 45, 0, 8, 1},
         200,
         Via<_SHARP_SMOOTH_COEFFS>(&S::getSharpSmoothCoeffsMaxPix,
                                   [](auto& c) { return SharpSmooth(c, 8); }),
         true},
        {"SHARP_SMOOTH_2",
         kSharp2,
         kSharp2,
         {0, 0, 0.5, 1.0, 1.5, 2.0, 2.5, 4, 4, 5, 5, 5, 5, 1, 0, 70, 1},
         65536,
         Via<_SHARP_SMOOTH_COEFFS_2>(&S::getSharpSmoothCoeffs2,
                                     [](auto& c) { return SharpSmooth2(c, 17); })},
        {"SLIDE_SHARP_SMOOTH_2", kSlideSharp2, kSlideSharp2, first(kSharp2, 16), -101,
         Via<_SHARP_SMOOTH_COEFFS_2>(&S::getSlideSharpSmoothCoeffs2,
                                     [](auto& c) { return SharpSmooth2(c, 16); })},
        {"NEG_SHARP_SMOOTH_2", Sequence(16, 1, 1), Sequence(16, 1, 1), kSlideSharp2, 70000,
         Via<_SHARP_SMOOTH_COEFFS_2>(&S::getNegSharpSmoothCoeffs2,
                                     [](auto& c) { return SharpSmooth2(c, 16); })},
        {"DEFAULTS",
         {300, 600, 1, 1, 2, 1100, 900, 1, 1, 240, 250.7},
         {300, 600, 1, 1, 2, 1100, 900, 1, 1, 240, 250},
         {200, 200, 0, 0, 1, 1200, 1000, 0, 0, 235, 235},
         2001,
         Via<_DEFAULTS>(&S::getDefaults,
                        [](const _DEFAULTS& d) {
                            // Section order again, all eleven values. The last one shows the
                            // conversion to an integer: 250.7 in the text is 250 in adfLidColor.
                            return Values{double(d.defaultPhotoResolution),
                                          double(d.defaultXPAResolution),
                                          double(d.negativeCapable),
                                          double(d.XPAneedsAutoMirror),
                                          double(d.grayChannel),
                                          double(d.defaultHighlight),
                                          double(d.defaultShadowADF),
                                          double(d.scannerGammaFixed),
                                          double(d.enhancedColorByDefault),
                                          double(d.lidColor),
                                          double(d.adfLidColor)};
                        })},
        {"ENHANCED_DEFAULTS",
         {1, 150, 350, 120, 300, 1.5, 0.25},
         {1, 150, 350, 120, 300, 1.5, 0.25},
         {0, 100, 300, 100, 200, 1.0, 1.0},
         -1,
         Via<_ENHANCED_DEFAULTS>(&S::getEnhancedDefaults,
                                 [](const _ENHANCED_DEFAULTS& d) {
                                     // The two gain values are compared without rounding. That
                                     // works because 1.5 and 0.25 are exact in binary and survive
                                     // the six decimals that std::to_string writes.
                                     return Values{double(d.useNextGenPipeline),
                                                   double(d.defaultReflectiveScale),
                                                   double(d.defaultXPAScale),
                                                   double(d.defaultADFScale),
                                                   double(d.defaultADFResolution),
                                                   d.gainHeadroomPrints,
                                                   d.gainHeadroomSlides};
                                 })},
        {"SOFTEN_CENTER",
         {-100, 3000, 10, 20, 30},
         {4294967196.0, 3000, 10, 20, 30},
         {0, 0, 0, 0, 0},
         3001,
         Via<_SOFTEN_CENTER_COEFFS>(&S::getSoftenCenterCoeffs,
                                    [](const auto& c) {
                                        // The strengths are unsigned 32-bit fields, so a negative
                                        // value within the bounds wraps: -100 reads back as
                                        // 4294967296 - 100 = 4294967196.
                                        return Values{double(c.redStrength),
                                                      double(c.greenStrength),
                                                      double(c.blueStrength), double(c.skipPixLeft),
                                                      double(c.skipPixRight)};
                                    })},
        {"SLIDE_DEFAULT_SELECTION",
         {10, 20, 5000, 40},
         {10, 20, 5000, 40},
         {0, 0, 0, 0},
         5001,
         Via<_SELECTION_AREA>(
             &S::getSlideDefaultSelection,
             [](const _SELECTION_AREA& a) {
                 // Top, left, bottom, right is the order in the section, so 5000, on the upper
                 // bound, belongs to bottom.
                 return Values{double(a.top), double(a.left), double(a.bottom), double(a.right)};
             })},
        {"NEG_DEFAULT_SELECTION",
         {1, 2, 3, 4},
         {1, 2, 3, 4},
         {0, 0, 0, 0},
         -0.5,
         Via<_SELECTION_AREA>(
             &S::getNegDefaultSelection,
             [](const _SELECTION_AREA& a) {
                 // The rejected value in this row is -0.5. It would become 0 if the fraction were
                 // dropped first, so the row also demands that the bounds are applied to the
                 // number as written.
                 return Values{double(a.top), double(a.left), double(a.bottom), double(a.right)};
             })},
        {"BW_THRESHOLD_DEFAULTS",
         {30000, 0.25, 0.75, 1},
         {30000, 0.25, 0.75, 1},
         {28160, 0.5, 0.5, 0},
         65536,
         Via<_BW_THRESHOLD_DEFAULTS>(&S::getBWThresholdDefaults,
                                     [](const _BW_THRESHOLD_DEFAULTS& d) {
                                         // The threshold and the flag are whole numbers, the two
                                         // contributions between them fractions. The fallback
                                         // 28160, 0.5, 0.5, 0 differs from the valid values in
                                         // each place, so a partly kept section would show up.
                                         return Values{double(d.defaultThreshold),
                                                       d.autoThreshShadowContrib,
                                                       d.autoThreshHighlightContrib,
                                                       double(d.autoThreshByDefault)};
                                     })},
        {"PREVIEW_RESOLUTIONS",
         {75, 150, 100, 200, 150, 65535},
         {75, 150, 100, 200, 150, 65535},
         {200, 300, 200, 300, 300, 300},
         65535.5,
         Via<_PREVIEW_RESOLUTIONS>(&S::getPreviewResolutions,
                                   [](const _PREVIEW_RESOLUTIONS& r) {
                                       // 65535 is accepted and 65535.5 is not, although both give
                                       // 65535 as an integer: the check has to come before the
                                       // conversion.
                                       return Values{double(r.minFBPreviewResolution),
                                                     double(r.maxFBPreviewResolution),
                                                     double(r.minADFPreviewResolution),
                                                     double(r.maxADFPreviewResolution),
                                                     double(r.minXPAPreviewResolution),
                                                     double(r.maxXPAPreviewResolution)};
                                   })},
    };
}

// How RecordProfile treats the one section under test. Apart from kValid, each of these must lead
// to the fallback values and the failure line.
enum class Variant { kValid, kMissing, kShort, kOutOfRange };

// Every record section valid, except the one named, which is changed as the variant says. A short
// section goes last, so the text ends before its last value.
std::string RecordProfile(const std::string& changed, Variant variant) {
    // The short section is collected in last and appended after the loop, wherever its row stands
    // in the table.
    std::string text, last;
    for (const RecordCase& c : RecordCases()) {
        // With kValid the name has no effect and all sections are written unchanged.
        if (c.name != changed || variant == Variant::kValid) {
            text += Section(c.name, c.text);
            continue;
        }
        // A copy, because the variants below change the list while the row itself stays as it is.
        Values values = c.text;
        if (variant == Variant::kMissing)
            continue;
        if (variant == Variant::kShort) {
            // Only the final value goes, so DEFAULTS keeps ten of its eleven. The reader meets the
            // end of the text where it still needs a number.
            values.pop_back();
            // Written out by hand in the layout that Section produces: name, CR LF, the values
            // each followed by a space, CR LF.
            last = c.name + std::string("\r\n");
            for (double v : values) last += std::to_string(v) + " ";
            last += "\r\n";
            continue;
        }
        // The values before it remain valid. The test still expects the complete fallback, so a
        // loader must not keep the good leading values once a later one has failed.
        values.back() = c.outside;
        text += Section(c.name, values);
    }
    // For kValid, kMissing and kOutOfRange last is empty and adds nothing.
    return text + last;
}

// When SHARP_SMOOTH fails, this line must count as absent although the one for SHARP_SMOOTH_2 was
// written. The test therefore depends on Logged not accepting a name that is merely the start of a
// longer one.
std::string SuccessLine(const RecordCase& c) {
    return std::string("parsed/validated SPF section ") + c.name;
}
// The ending "using default values" is the same whether the fallback is a set of constants or a
// copy of a sibling section.
std::string FailureLine(const RecordCase& c) {
    return std::string(c.toLine ? "failed to parse/validate SPF section "
                                : "failed parse/validate of SPF section ") +
           c.name + ", using default values";
}

// The parameter is the variant, not the section: each of the four tests walks through all record
// sections itself.
class RecordSectionTest : public ScanAttribTest, public ::testing::WithParamInterface<Variant> {};

// Builds one store per section, with only that section changed, and checks three things: the
// values the getter answers, that just one of the success and failure lines was written, and that
// the other sections were not disturbed.
TEST_P(RecordSectionTest, EachSectionValidOrFallingBack) {
    const Variant variant = GetParam();
    for (const RecordCase& c : RecordCases()) {
        // All sections share these expectations, so the name is needed to tell which one failed.
        SCOPED_TRACE(c.name);
        WriteFileBytes(LogPath(), "");  // only this store's lines
        Build(RecordProfile(c.name, variant));
        const bool valid = variant == Variant::kValid;
        // Compares length and values exactly, without a tolerance. The table therefore uses
        // numbers that survive being written with six decimals and read back.
        EXPECT_EQ(c.extract(*store_), valid ? c.stored : c.fallback);
        // The two lines exclude each other: a valid section logs the first and not the second, a
        // failing one the reverse.
        EXPECT_EQ(Logged(SuccessLine(c)), valid);
        EXPECT_EQ(Logged(FailureLine(c)), !valid);
        // Every other section of the profile is still taken.
        for (const RecordCase& other : RecordCases()) {
            // Turned into a std::string so that the text is compared; two const char pointers
            // would be compared by address.
            if (std::string(other.name) != c.name) {
                EXPECT_TRUE(Logged(SuccessLine(other))) << other.name;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, RecordSectionTest,
                         ::testing::Values(Variant::kValid, Variant::kMissing, Variant::kShort,
                                           Variant::kOutOfRange));

// With no sections at all the fallbacks chain: the slide record is copied from the flatbed
// defaults, and the negative record equals the slide one.
TEST_F(ScanAttribTest, RecordsAreInitializedAndTheSlideFormsLackNoSharpening) {
    Build("");
    // The flag starts at 0 in these records, so a 1 found in it below was written by the getter.
    _SHARP_SMOOTH_COEFFS flat{}, slide{}, neg{}, maxPix{};
    store_->getSharpSmoothCoeffs(&flat);
    store_->getSlideSharpSmoothCoeffs(&slide);
    store_->getNegSharpSmoothCoeffs(&neg);
    store_->getSharpSmoothCoeffsMaxPix(&maxPix);
    EXPECT_EQ(flat.scannerLacksBWSharpening, 1);
    EXPECT_EQ(maxPix.scannerLacksBWSharpening, 1);
    // Copied from the flatbed record but for the black-and-white flag.
    EXPECT_EQ(slide.scannerLacksBWSharpening, 0);
    EXPECT_EQ(neg.scannerLacksBWSharpening, 0);
    // Seven values leave the flag out, the one place where the two records are meant to differ.
    EXPECT_EQ(SharpSmooth(slide, 7), SharpSmooth(flat, 7));
    // Compares the records byte for byte, which also covers the flag and the initialized member
    // that SharpSmooth(…, 7) does not list.
    EXPECT_EQ(std::memcmp(&slide, &neg, sizeof(slide)), 0);
    _SHARP_SMOOTH_COEFFS_2 flat2{}, slide2{};
    store_->getSharpSmoothCoeffs2(&flat2);
    store_->getSlideSharpSmoothCoeffs2(&slide2);
    EXPECT_EQ(flat2.scannerLacksBWSharpening, 1);
    EXPECT_EQ(slide2.scannerLacksBWSharpening, 0);
    // A record filled from defaults counts as initialized just like one read from the profile. The
    // member does not tell a caller which of the two happened.
    for (char initialized : {flat.initialized, slide.initialized, neg.initialized,
                             maxPix.initialized, flat2.initialized, slide2.initialized})
        EXPECT_EQ(initialized, 1);

    // The same rule for the records whose fallback is a fixed set of values.
    _DEFAULTS defaults{};
    _ENHANCED_DEFAULTS enhanced{};
    _SOFTEN_CENTER_COEFFS soften{};
    _BW_THRESHOLD_DEFAULTS bw{};
    _PREVIEW_RESOLUTIONS preview{};
    store_->getDefaults(&defaults);
    store_->getEnhancedDefaults(&enhanced);
    store_->getSoftenCenterCoeffs(&soften);
    store_->getBWThresholdDefaults(&bw);
    store_->getPreviewResolutions(&preview);
    for (char initialized : {defaults.initialized, enhanced.initialized, soften.initialized,
                             bw.initialized, preview.initialized})
        EXPECT_EQ(initialized, 1);
}

// Covers values that pass the bounds but do not fit the field they are stored in.
TEST_F(ScanAttribTest, NegativeSharpenStrengthWrapsAndBytesKeepTheirLowBits) {
    // The -3 becomes 4294967296 - 3 = 4294967293 in an unsigned 32-bit field. The flags are single
    // bytes: 257 is 0x101 and keeps 1, 258 is 0x102 and keeps 2, while the 2 between them fits as
    // it is.
    Build(Section("SHARP_SMOOTH", {-3, 20, 30, 40, 50, 3, 9, 0}) +
          Section("SHARP_SMOOTH_2", {257, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 258}));
    _SHARP_SMOOTH_COEFFS flat{};
    store_->getSharpSmoothCoeffs(&flat);
    EXPECT_EQ(flat.sharpenStrength0, 4294967293u);
    _SHARP_SMOOTH_COEFFS_2 flat2{};
    store_->getSharpSmoothCoeffs2(&flat2);
    EXPECT_EQ(flat2.useBiselSmooth, 1);
    EXPECT_EQ(flat2.useBiselSharp, 2);
    EXPECT_EQ(flat2.scannerLacksBWSharpening, 2);
}

// The two getters treat the reserved words differently, and callers can see it: one leaves them
// alone, the other overwrites them.
TEST_F(ScanAttribTest, ReservedWordsOfTheDefaultsRecords) {
    Build(Section("ENHANCED_DEFAULTS", {1, 150, 350, 120, 300, 1.5, 0.25}));
    _ENHANCED_DEFAULTS enhanced{};
    // A pattern that is neither zero nor a likely value, so that an untouched word can be told
    // from a cleared one.
    for (ULONG& r : enhanced.dwReserved) r = 0xA5A5A5A5;
    store_->getEnhancedDefaults(&enhanced);
    // Proves that the getter did fill the record; without this, untouched reserved words could
    // also mean that it did nothing.
    EXPECT_EQ(enhanced.defaultXPAScale, 350u);
    for (ULONG r : enhanced.dwReserved) EXPECT_EQ(r, 0xA5A5A5A5u);  // the caller's own

    // This profile has no BW_THRESHOLD_DEFAULTS section, so the words come from a record that was
    // filled with defaults.
    _BW_THRESHOLD_DEFAULTS bw{};
    for (ULONG& r : bw.dwReserved) r = 0xA5A5A5A5;
    store_->getBWThresholdDefaults(&bw);
    for (ULONG r : bw.dwReserved) EXPECT_EQ(r, 0u);  // copied, zeros
}

// The flag can be raised by either of two sections. Each is given alone, then neither.
TEST_F(ScanAttribTest, MaxPixSharpeningSetsTheFlagAndItsAbsenceLeavesIt) {
    Build(Section("SHARP_SMOOTH_MAXPIX", {5, 6, 7, 8, 9, 1, 2, 0}));
    // Starts at 0, so the 1 expected below has to come from the getter.
    char special = 0;
    store_->getSpecialMaxPixProcessing(&special);
    EXPECT_EQ(special, 1);

    // Set by the colour section, not cleared by the missing sharpening section.
    Build(Section("FBCOEFFS_MAXPIX", {0, 0, 0, 1, 1, 1}));
    store_->getSpecialMaxPixProcessing(&special);
    EXPECT_EQ(special, 1);
    _SHARP_SMOOTH_COEFFS maxPix{};
    // The sharpening record still gets its defaults although the flag was raised by the other
    // section.
    store_->getSharpSmoothCoeffsMaxPix(&maxPix);
    EXPECT_EQ(maxPix.initialized, 1);
    EXPECT_EQ(SharpSmooth(maxPix, 8), Values({15, 25, 40, 45, 45, 0, 8, 1}));

    // A new store starts with the flag down. The variable still holds 1 from the check above, so
    // the getter has to write the 0.
    Build("");
    store_->getSpecialMaxPixProcessing(&special);
    EXPECT_EQ(special, 0);
}

// ---- Bezel areas ------------------------------------------------------------------------------

struct BezelCase {
    // Also serves as the test's name in the instantiation, so it must be unique and made of
    // letters and digits.
    const char* name;
    // The whole profile text after the version lines, not a list of values, because the short case
    // needs a section that ends early.
    std::string text;
    Values stored;  // in section order
    // Whether the log must say that no areas were found. That line appears for a missing section
    // and for a bad first value, but not when a later value fails.
    bool noneFound;
};

// Bezel areas have a test of their own because their failures are logged differently from those of
// the other records.
class BezelTest : public ScanAttribTest, public ::testing::WithParamInterface<BezelCase> {};

TEST_P(BezelTest, Areas) {
    const BezelCase& c = GetParam();
    Build(c.text);
    _BEZEL_AREAS b{};
    store_->getBezelAreas(&b);
    // Holds in all five cases, including those that end with zeros.
    EXPECT_EQ(b.initialized, 1);
    // The section alternates flatbed and ADF for each side, in the order top, left, bottom, right.
    // With 4.5 in fourth place, leftADF reads back as 4.
    EXPECT_EQ(Values({double(b.topFlatbed), double(b.topADF), double(b.leftFlatbed),
                      double(b.leftADF), double(b.bottomFlatbed), double(b.bottomADF),
                      double(b.rightFlatbed), double(b.rightADF)}),
              c.stored);
    EXPECT_EQ(Logged("No bezel areas found"), c.noneFound);
    // The usual failure line must not appear in any case, not even for the short or out-of-range
    // section.
    EXPECT_EQ(LogText().find("BEZEL_AREAS, using default values"), std::string::npos);
}

// Eight zeros. The parentheses matter: braces would make a list of the two values 8 and 0.
const Values kNoBezel(8, 0.0);
// 5000 is accepted and 5001 is not. The two out-of-range cases both end in zeros but differ in the
// log: 6000 in first place is reported as no areas found, 5001 in last place is not. The short
// section, with seven of eight values, behaves like the latter.
INSTANTIATE_TEST_SUITE_P(
    Cases, BezelTest,
    ::testing::Values(BezelCase{"Valid",
                                Section("BEZEL_AREAS", {1, 2, 3, 4.5, 5, 6, 7, 5000}),
                                {1, 2, 3, 4, 5, 6, 7, 5000},
                                false},
                      BezelCase{"Missing", "", kNoBezel, true},
                      BezelCase{"FirstOutOfRange",
                                Section("BEZEL_AREAS", {6000, 2, 3, 4, 5, 6, 7, 8}), kNoBezel,
                                true},
                      BezelCase{"Short", "BEZEL_AREAS\r\n1 2 3 4 5 6 7\r\n", kNoBezel, false},
                      BezelCase{"LaterOutOfRange",
                                Section("BEZEL_AREAS", {1, 2, 3, 4, 5, 6, 7, 5001}), kNoBezel,
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- WCF block --------------------------------------------------------------------------------

TEST_F(ScanAttribTest, WcfBlockAndItsGetter) {
    // The end marker follows the block directly, without a line break, so the size must be exactly
    // 4000.
    const std::string block(4000, 'w');
    Build("WCF\r\n" + block + "/WCF\r\n");
    ULONG size = 0;
    // A null buffer asks for the size alone; a caller can allocate that much and call again.
    store_->getWCF(nullptr, &size);
    EXPECT_EQ(size, 4000u);
    EXPECT_FALSE(Logged("failed parse/validate of SPF section WCF"));

    // Twice as large as the size passed in and filled with a marker byte, so that writing past the
    // stated 100 bytes would be noticed.
    std::vector<BYTE> buffer(200, 0xEE);
    size = 100;
    store_->getWCF(buffer.data(), &size);
    EXPECT_EQ(size, 100u);  // left as the caller set it
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 100), std::string(100, 'w'));
    // The first byte behind the requested 100 still holds the marker.
    EXPECT_EQ(buffer[100], 0xEE);

    store_->getWCF(buffer.data(), nullptr);  // no size: nothing happens
}

TEST_F(ScanAttribTest, WcfBlockLongerThanTheBufferIsCut) {
    // 6000 bytes are offered and 5000 are kept. The block is shortened, not rejected, so the size
    // getter answers with the shortened length.
    Build("WCF\r\n" + std::string(6000, 'w') + "/WCF\r\n");
    ULONG size = 0;
    store_->getWCF(nullptr, &size);
    EXPECT_EQ(size, 5000u);
}

TEST_F(ScanAttribTest, NoWcfBlock) {
    Build("WCF\n1 2 3\n/WCF\n");  // markers need CR LF
    // Not 0 at the start, so the getter has to write the 0 itself.
    ULONG size = 77;
    store_->getWCF(nullptr, &size);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(Logged("failed parse/validate of SPF section WCF"));
    BYTE byte = 0xEE;
    size = 1;
    // Asking for a byte when there is no block leaves the caller's buffer alone.
    store_->getWCF(&byte, &size);
    EXPECT_EQ(byte, 0xEE);
}

// ---- Counted tables ---------------------------------------------------------------------------

using Entries = std::vector<Values>;
using TableExtract = std::function<Entries(const CScanAttrib&)>;

// The counterpart of Via for getters that hand out an allocated array. It copies the entries into
// plain lists and frees the array, so the caller has nothing to release.
template <class Entry, class Getter, class ToValues>
TableExtract Table(Getter getter, ToValues toValues) {
    return [=](const CScanAttrib& s) {
        // Count and pointer start with values no right answer contains. A getter that leaves them
        // alone then cannot pass for one that reported an empty table.
        ULONG count = 77;
        Entry* array = reinterpret_cast<Entry*>(1);
        (s.*getter)(&count, &array);
        Entries out;
        // An empty table has to come with a null pointer, so there is nothing to free on this
        // path.
        if (count == 0) {
            EXPECT_EQ(array, nullptr);
            return out;
        }
        for (ULONG i = 0; i < count; ++i) out.push_back(toValues(array[i]));
        // The array belongs to the caller and is one block, so a single call frees it, after the
        // entries have been copied out.
        CoTaskMemFree(array);
        return out;
    };
}

// This list and the three after it give an entry's fields in section order, so they can be
// compared directly with the numbers TableSectionText wrote.
Values Destreak(const _DESTREAK_COEFFS& d) {
    return {double(d.minResolution), double(d.deechoChannel), double(d.destreakChannel),
            double(d.maxNeighborhoodDiff), double(d.maxPixelValue)};
}
Values Dust(const _DUSTNSCRATCH_COEFFS& d) {
    return {double(d.minResolution), double(d.kernelSize), double(d.volume), double(d.t1)};
}
// The two thresholds are passed on with their fractions, as the 0.5 and 2.25 in the table row
// require.
Values HWDust(const _HW_DUSTNSCRATCH_COEFFS& d) {
    return {double(d.minResolution), double(d.kernelSize), d.IRdevThreshT1, d.IRdevThreshT2};
}
Values Jpeg(const JPEG_QFACTOR_ENTRY& e) {
    return {double(e.iResolution), double(e.bUseJpeg), double(e.iJpegQFactor)};
}

// One row of the table test, the counterpart of RecordCase. It has no fallback list, because a
// table that fails is simply empty.
struct TableCase {
    const char* name;
    Entries valid;   // two entries within the bounds, one of them at a bound
    // Replaces the last value of the second entry, so it must be outside the bounds for that
    // field.
    double outside;  // a value the bounds reject
    const char* missingLine;
    // Where it is null, the test makes no statement about a failure line for that table.
    const char* failureLine;  // null: none
    TableExtract extract;
};

// As with RecordCases, every row's section is present in each profile, so the rows have to be
// valid side by side.
std::vector<TableCase> TableCases() {
    using S = CScanAttrib;
    // 50000 is the highest accepted value; the rows using this list offer 50001 or -1 as the
    // rejected one.
    const Entries destreak = {{300, 1, 2, 10, 4000}, {600, 1, 2, 12, 50000}};
    const Entries dust = {{300, 3, 2, 50000}, {1200, 5, 1, 7}};
    // Touches both bounds of the thresholds: -5 and 10000 are accepted, while the rows try -5.5
    // and 10001.
    const Entries hw = {{300, 3, -5, 10000}, {1200, 5, 0.5, 2.25}};
    // The 10000 is a resolution on the upper bound. The rejected values, such as 10000.5, go to
    // the quality factor, the last field of an entry.
    const Entries jpeg = {{300, 1, 40}, {10000, 0, 25}};
    return {
        {"EXCLUSION_AREAS",
         {{1, 10, 20, 110, 220}, {0, 0, 0, 5000, 5000}},
         5001,
         "No exclusion areas found",
         nullptr,
         [](const CScanAttrib& s) {
             ULONG count = 0;
             _EXCLUSION_AREAS* areas = nullptr;
             s.getExclusionAreas(&count, &areas);
             EXPECT_NE(areas, nullptr);  // a block even for no areas
             Entries out;
             for (ULONG i = 0; i < count; ++i)
                 out.push_back({double(areas[i].usage), double(areas[i].top), double(areas[i].left),
                                double(areas[i].bottom), double(areas[i].right)});
             // Freed for a count of 0 as well, since the block exists in that case too.
             CoTaskMemFree(areas);
             return out;
         }},
        {"JPEG_QFACTOR_24", jpeg, 10001, "No Jpeg Q Factor 24 Tables found",
         "failed parse/validate of SPF section JPEG_QFACTOR_24",
         Table<JPEG_QFACTOR_ENTRY>(&S::getJpegQFactorTable24, Jpeg)},
        {"JPEG_QFACTOR_8", jpeg, -1, "No Jpeg Q Factor 8 Tables found", nullptr,
         Table<JPEG_QFACTOR_ENTRY>(&S::getJpegQFactorTable8, Jpeg)},
        {"JPEG_QFACTOR_1", jpeg, 10000.5, "No Jpeg Q Factor 1 Tables found", nullptr,
         Table<JPEG_QFACTOR_ENTRY>(&S::getJpegQFactorTable1, Jpeg)},
        {"FB_DESTREAK", destreak, 50001, "No Flatbed destreak coeffs found",
         "failed parse/validate of SPF section FB_DESTREAK",
         Table<_DESTREAK_COEFFS>(&S::getFlatbedDestreakCoeffs, Destreak)},
        {"SLIDE_DESTREAK", destreak, -1, "No Slide destreak coeffs found",
         "failed parse/validate of SPF section SLIDE_DESTREAK",
         Table<_DESTREAK_COEFFS>(&S::getSlideDestreakCoeffs, Destreak)},
        {"NEG_DESTREAK", destreak, 50001, "No Negative destreak coeffs found",
         "failed parse/validate of SPF section NEG_DESTREAK",
         Table<_DESTREAK_COEFFS>(&S::getNegDestreakCoeffs, Destreak)},
        {"FB_DUSTNSCRATCH", dust, 50000.5, "No flatbed dust & scratch coeffs found",
         "failed parse/validate of SPF section FB_DUSTNSCRATCH",
         Table<_DUSTNSCRATCH_COEFFS>(&S::getFlatbedDustnscratchCoeffs, Dust)},
        {"SLIDE_DUSTNSCRATCH", dust, 50001, "No Slide dust & scratch coeffs found",
         "failed parse/validate of SPF section SLIDE_DUSTNSCRATCH",
         Table<_DUSTNSCRATCH_COEFFS>(&S::getSlideDustnscratchCoeffs, Dust)},
        {"NEG_DUSTNSCRATCH", dust, 50001, "No Negative dust & scratch coeffs found",
         "failed parse/validate of SPF section NEG_DUSTNSCRATCH",
         Table<_DUSTNSCRATCH_COEFFS>(&S::getNegDustnscratchCoeffs, Dust)},
        {"LARGEFORMAT_DUSTNSCRATCH", dust, -0.5, "No Large format dust & scratch coeffs found",
         "failed parse/validate of SPF section LARGEFORMAT_DUSTNSCRATCH",
         Table<_DUSTNSCRATCH_COEFFS>(&S::getLargeFormatDustnscratchCoeffs, Dust)},
        {"HW_SLIDE_DUSTNSCRATCH", hw, -5.5, "No HW slide dust & scratch coeffs found",
         "failed parse/validate of SPF section HW_SLIDE_DUSTNSCRATCH",
         Table<_HW_DUSTNSCRATCH_COEFFS>(&S::getHWSlideDustnscratchCoeffs, HWDust)},
        {"HW_NEG_DUSTNSCRATCH", hw, 10001, "No Negative NW dust & scratch coeffs found",
         "failed parse/validate of SPF section HW_NEG_DUSTNSCRATCH",
         Table<_HW_DUSTNSCRATCH_COEFFS>(&S::getHWNegDustnscratchCoeffs, HWDust)},
        {"HW_LARGEFORMAT_DUSTNSCRATCH", hw, 10001, "No Large Format NW dust & scratch coeffs found",
         "failed parse/validate of SPF section HW_LARGEFORMAT_DUSTNSCRATCH",
         Table<_HW_DUSTNSCRATCH_COEFFS>(&S::getHWLargeFormatDustnscratchCoeffs, HWDust)},
    };
}

// Writes the count, then the entries one after another: two dust entries give 2, 300, 3, 2, 50000,
// 1200, 5, 1, 7. The count is a separate argument so that a variant can make it disagree with the
// entries.
std::string TableSectionText(const std::string& name, const Entries& entries, double count) {
    Values values = {count};
    for (const Values& e : entries) values.insert(values.end(), e.begin(), e.end());
    return Section(name, values);
}

// Besides the variants of the records there are two in which the count itself is unusual while the
// entries are fine.
enum class TableVariant { kValid, kMissing, kShort, kOutOfRange, kCountZero, kCountTooHigh };

// Which of the two log lines a variant must produce. Both flags are checked in either direction,
// so false means the line must be absent.
struct TableVariantCase {
    TableVariant variant;
    bool missingLine;
    bool failureLine;
};

// Works like RecordProfile: one table changed, the others valid, the short one last. A name that
// matches no table leaves all of them valid.
std::string TableProfile(const std::string& changed, TableVariant variant) {
    std::string text, last;
    for (const TableCase& c : TableCases()) {
        const double count = static_cast<double>(c.valid.size());
        if (c.name != changed || variant == TableVariant::kValid) {
            text += TableSectionText(c.name, c.valid, count);
            continue;
        }
        Entries entries = c.valid;
        switch (variant) {
            case TableVariant::kMissing:
                break;
            case TableVariant::kShort:  // the count says 2, the text ends after one entry
                entries.pop_back();
                last = TableSectionText(c.name, entries, count);
                break;
            case TableVariant::kOutOfRange:
                // The first entry stays valid, yet the test expects no entries at all: one bad
                // value discards the whole table.
                entries.back().back() = c.outside;
                text += TableSectionText(c.name, entries, count);
                break;
            case TableVariant::kCountZero:
                // The two entries still follow the 0, so the loader must go by the count and not
                // by the numbers it finds.
                text += TableSectionText(c.name, entries, 0);
                break;
            case TableVariant::kCountTooHigh:
                // The test expects this to be logged as if the section were missing, not as a
                // failure to parse.
                text += TableSectionText(c.name, entries, 1001);
                break;
            // Handled before the switch; the case is listed so that the switch names every
            // variant.
            case TableVariant::kValid:
                break;
        }
    }
    return text + last;
}

class TableSectionTest : public ScanAttribTest,
                         public ::testing::WithParamInterface<TableVariantCase> {};

// For each table, checks the entries and the log lines with only that table changed, then reads
// all the others back to show that they kept their values.
TEST_P(TableSectionTest, EachTableValidOrEmpty) {
    const TableVariantCase& v = GetParam();
    for (const TableCase& c : TableCases()) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(LogPath(), "");  // only this store's lines
        Build(TableProfile(c.name, v.variant));
        const bool valid = v.variant == TableVariant::kValid;
        // No variant gives a partial table: it is either complete or empty.
        EXPECT_EQ(c.extract(*store_), valid ? c.valid : Entries{});
        EXPECT_EQ(Logged(c.missingLine), v.missingLine);
        // A null must not reach Logged, so the check is skipped for the tables without such a
        // line.
        if (c.failureLine) {
            EXPECT_EQ(Logged(c.failureLine), v.failureLine);
        }
        for (const TableCase& other : TableCases()) {
            if (std::string(other.name) != c.name) {
                // Compares the entries themselves, not just log lines as the record test does for
                // its other sections.
                EXPECT_EQ(other.extract(*store_), other.valid) << other.name;
            }
        }
    }
}

// Three outcomes for an empty table: a missing section and a count of 1001 log that none were
// found, a short or out-of-range one logs a failure, and a count of 0 logs neither.
INSTANTIATE_TEST_SUITE_P(Variants, TableSectionTest,
                         ::testing::Values(TableVariantCase{TableVariant::kValid, false, false},
                                           TableVariantCase{TableVariant::kMissing, true, false},
                                           TableVariantCase{TableVariant::kShort, false, true},
                                           TableVariantCase{TableVariant::kOutOfRange, false, true},
                                           TableVariantCase{TableVariant::kCountZero, false, false},
                                           TableVariantCase{TableVariant::kCountTooHigh, true,
                                                            false}));

// The resolution has a tighter lower bound than the thresholds: -3 is refused here, while the
// valid rows have a threshold of -5.
TEST_F(ScanAttribTest, HardwareTableRejectsANegativeResolution) {
    // A count of 1, then the entry: resolution -3, kernel size 3 and the two thresholds.
    Build(Section("HW_SLIDE_DUSTNSCRATCH", {1, -3, 3, 0.5, 0.5}));
    ULONG count = 7;
    _HW_DUSTNSCRATCH_COEFFS* table = nullptr;
    store_->getHWSlideDustnscratchCoeffs(&count, &table);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(table, nullptr);
    EXPECT_TRUE(Logged("failed parse/validate of SPF section HW_SLIDE_DUSTNSCRATCH"));
}

// Callers must free the block even when the count is 0; a null pointer is not how this getter says
// there are none.
TEST_F(ScanAttribTest, ExclusionAreasWithoutAreasGiveAZeroLengthBlock) {
    Build("");
    ULONG count = 7;
    _EXCLUSION_AREAS* areas = nullptr;
    store_->getExclusionAreas(&count, &areas);
    EXPECT_EQ(count, 0u);
    ASSERT_NE(areas, nullptr);
    CoTaskMemFree(areas);
}

TEST_F(ScanAttribTest, TableLoadersAndGetterTraces) {
    // No table has an empty name, so every table is written valid.
    Build(TableProfile("", TableVariant::kValid));
    ULONG count = 0;
    _HW_DUSTNSCRATCH_COEFFS* table = nullptr;
    store_->getHWSlideDustnscratchCoeffs(&count, &table);
    CoTaskMemFree(table);
    // Read after the getter call, so that the log holds its trace as well as those of the loaders.
    const std::string log = LogText();
    // The space and colon after the name keep LoadSharpSmoothCoeffs from being found in the trace
    // of LoadSharpSmoothCoeffs2 or LoadSharpSmoothCoeffsMaxPix.
    for (const char* name : {"LoadSharpSmoothCoeffs",
                             "LoadSharpSmoothCoeffs2",
                             "LoadSlideSharpSmoothCoeffs",
                             "LoadSlideSharpSmoothCoeffs2",
                             "LoadNegSharpSmoothCoeffs",
                             "LoadNegSharpSmoothCoeffs2",
                             "LoadDefaults",
                             "LoadEnhancedDefaults",
                             "LoadSlideDefaultSelection",
                             "LoadNegDefaultSelection",
                             "LoadSharpSmoothCoeffsMaxPix",
                             "LoadSoftenCenterCoeffs",
                             "LoadWCF",
                             "LoadBWThresholdDefaults",
                             "LoadPreviewResolutions",
                             "LoadBezelAreas",
                             "LoadExclusionAreas",
                             "LoadJpegQFactorTables",
                             "LoadFlatbedDestreakCoeffs",
                             "LoadSlideDestreakCoeffs",
                             "LoadNegDestreakCoeffs",
                             "LoadFlatbedDustnscratchCoeffs",
                             "LoadSlideDustnscratchCoeffs",
                             "LoadNegDustnscratchCoeffs",
                             "LoadLargeFormatDustnscratchCoeffs",
                             "LoadHWSlideDustnscratchCoeffs",
                             "LoadHWLargeFormatDustnscratchCoeffs",
                             "GetHWSlideDustnscratchCoeffs"})
        EXPECT_NE(log.find(std::string("+++CScanAttrib::") + name + " : "), std::string::npos)
            << name;
    // This loader writes no trace, although its table is loaded like the others. The search leaves
    // out the leading plus signs, so a trace with another prefix would be caught too.
    EXPECT_EQ(log.find("CScanAttrib::LoadHWNegDustnscratchCoeffs"), std::string::npos);
}

// The loaders run in their order: the JPEG tables 24, 8, 1 between the exclusion areas and the
// max-pixel matrices; the destreak tables after the soften-center section.
TEST_F(ScanAttribTest, LoadingOrder) {
    // With every section absent, each of these loaders logs that something is missing, and those
    // messages show the order in which they ran.
    Build("");
    const std::string log = LogText();
    // The commas and prefixes keep the entries apart: "SLIDE_SHARP_SMOOTH," does not match the _2
    // section, and "SPF section DEFAULTS," does not match ENHANCED_DEFAULTS.
    const char* order[] = {"SLIDE_SHARP_SMOOTH,",
                           "NEG_SHARP_SMOOTH_2,",
                           "DARK_VALUES or DARK_VALUES_2",
                           "SPF section DEFAULTS,",
                           "ENHANCED_DEFAULTS,",
                           "SPF section GRAY,",
                           "SLIDE_DEFAULT_SELECTION,",
                           "NEG_DEFAULT_SELECTION,",
                           "No exclusion areas found",
                           "No Jpeg Q Factor 24 Tables found",
                           "No Jpeg Q Factor 8 Tables found",
                           "No Jpeg Q Factor 1 Tables found",
                           "FB_MAXPIX,",
                           "SHARP_SMOOTH_MAXPIX,",
                           "SOFTEN_CENTER,",
                           "No Flatbed destreak coeffs found",
                           "No Large Format NW dust & scratch coeffs found",
                           "S3L_NEGATIVE_OECF_COEFFS,",
                           "DARK_VALUES_FIX,",
                           "SPF section WCF",
                           "BW_THRESHOLD_DEFAULTS,",
                           "PREVIEW_RESOLUTIONS,",
                           "No bezel areas found"};
    // Each search starts at the previous match, so a message that appears only earlier in the log
    // is not found and the test fails.
    size_t at = 0;
    for (const char* line : order) {
        const size_t found = log.find(line, at);
        // Stops at the first missing message; going on with npos as the start would make the later
        // searches fail as well and hide which one was out of order.
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
}

}  // namespace
