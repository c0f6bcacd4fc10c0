/*
 * Checks how CScanAttrib turns scanner profile text into matrices, colour, gray, dark tuning and
 * dark value records, and what its getters return when a section is absent, short or out of range.
 * A typical test passes text to Build, which sets up store_, then reads the result through the
 * getters and matches log lines that tell whether parsed or default values were used. Tables pair
 * section headings with getters, either as member pointers or as parameterised cases, so one test
 * body covers a family of sections. The profile's base name is read through a static call rather
 * than through the store, so the order in which stores are destroyed and created matters.
 */
#include "profile/scan_attrib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "logging/wren_log.h"
#include "profile/scanner_profile.h"
#include "tests/profile/profile_test_support.h"
#include "tests/profile/scan_attrib_fixture.h"

namespace {

using namespace wren::test;

// ---- Construction
// ---------------------------------------------------------------------------------

TEST_F(ScanAttribTest, WithoutProfileTextEverythingIsDefault) {
    // Bypasses Build so that no profile text is supplied at all. The constructor has to log that
    // every source failed and still leave a store whose getters all answer with defaults.
    store_ = std::make_unique<CScanAttrib>("M1", "", nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(Logged("CScanAttrib::CScanAttrib Constructor entry"));
    EXPECT_TRUE(Logged("Failed load of SPF data from all sources"));
    EXPECT_TRUE(Logged("CCD tag is \"\""));
    // The message carries the expected entry count and the accepted range, here 9 values within -5
    // to 5, so changing a matrix size or its limits changes this text too.
    EXPECT_TRUE(
        Logged("failed to parse/validate SPF section SLIDE, using default values. 9 "
               "entries, min val = -5.0000, max val = 5.0000"));
    EXPECT_STREQ(CScannerProfile::BaseName(), "nvM1");

    // Sized for the largest matrix, 18 values, and shared by getters that write 9, 18 and 6. Each
    // call overwrites only the front of the buffer, so a check must not look beyond the count of
    // the getter just called.
    double m[18];
    store_->getSlideMatrix(m);
    EXPECT_EQ(Values(m, m + 9), kIdentity);
    store_->getNeg6x3Matrix(m);
    // Slots 15 and 17 lie in the last row of the 18 values, so together with slot 0 they show that
    // the default reaches the end of the matrix.
    EXPECT_EQ(m[0], 0.315);
    EXPECT_EQ(m[17], 0.0);
    EXPECT_EQ(m[15], 0.005);
    store_->getNegOECFCoeffs(m);
    EXPECT_EQ(Values(m, m + 6), Values({1.5, 3.6, 1.5, 3.6, 1.5, 3.6}));

    // Zeroed first, so the 1 in initialized has to come from the getter. Defaults count as
    // initialized just as parsed values do.
    _COLOR_COEFFS_FIX neg{};
    store_->getNegCoeffs2(&neg);
    EXPECT_EQ(neg.initialized, 1);
    EXPECT_EQ(neg.negDensityStepSize, 0.065);
    EXPECT_EQ(neg.useFixedAlgorithm, 0);
    _GRAY_MATRIX_COEFFS gray{};
    store_->getGrayMatrixCoeffs(&gray);
    EXPECT_EQ(gray.matrix[1], 0.59);
    _DARK_TUNING_COEFFS_2 dark{};
    store_->getDarkTuningCoeffs2(&dark);
    EXPECT_EQ(dark.maxFlatbedExposureSlope, 100.0);
    EXPECT_EQ(dark.adfMatrixBreakPoint, 0u);
    // Starts at 7, which is neither flag value, so the 0 below proves that the getter wrote it.
    char special = 7;
    store_->getSpecialMaxPixProcessing(&special);
    EXPECT_EQ(special, 0);
}

TEST_F(ScanAttribTest, DestructionReleasesTheProfile) {
    Build("SLIDE\r\n1 0 0 0 1 0 0 0 1\r\n");
    EXPECT_STREQ(CScannerProfile::BaseName(), "nvM1");
    store_.reset();
    // BaseName needs no object, so its value would outlive the store unless destruction cleared
    // it.
    EXPECT_STREQ(CScannerProfile::BaseName(), "");
    // The next store searches again, with its own model.
    store_ = std::make_unique<CScanAttrib>("M2", "", nullptr, nullptr, nullptr, 0);
    EXPECT_STREQ(CScannerProfile::BaseName(), "nvM2");
}

TEST_F(ScanAttribTest, LoadersRunUnderTheirTraces) {
    Build("");
    // The match includes the " : " after the name. Without it, LoadFlatbedCoeffs would also be
    // satisfied by the trace of LoadFlatbedCoeffsMaxPix, and a missing call would go unnoticed.
    const std::string log = LogText();
    for (const char* name :
         {"LoadMatrix", "LoadColorCoeffs", "LoadFlatbedCoeffs", "LoadDarkTuningCoeffs",
          "LoadGrayMatrixCoeffs", "LoadFlatbedCoeffsMaxPix", "LoadDarkValuesFix"})
        EXPECT_NE(log.find(std::string("+++CScanAttrib::") + name + " : "), std::string::npos)
            << name;
}

// In the list sections the first number is the record count and the rest are the fields of record
// 0: JPEG_QFACTOR_24 with 1, 600, 1, 85 is dumped as one record with resolution 600, TRUE and
// factor 85. BEZEL_AREAS has no count, and WCF is raw text kept with its line end. GRAY is not in
// the text, yet its dump says initialized = TRUE with 0.3, 0.59, 0.11, because defaults are dumped
// as initialized records.
TEST_F(ScanAttribTest, LoadedRecordsAreDumped) {
    // Sections that are dumped only when they were read, the others from their defaults.
    Build(Section("BEZEL_AREAS", {1, 2, 3, 4, 5, 6, 7, 8}) + "WCF\r\nabc\r\n/WCF\r\n" +
          Section("EXCLUSION_AREAS", {1, 1, 10, 20, 110, 220}) +
          Section("JPEG_QFACTOR_24", {1, 600, 1, 85}) +
          Section("FB_DESTREAK", {1, 300, 1, 2, 10, 4000}) +
          Section("FB_DUSTNSCRATCH", {1, 300, 3, 5, 7}) +
          Section("HW_SLIDE_DUSTNSCRATCH", {1, 1200, 5, -5, 0.75}));
    // Taken once after the build. Each expected text is searched for on its own, so the order of
    // the dumps is not checked, but spacing and number format within each one are.
    const std::string log = LogText();
    for (const char* text : {
             " <<< COLOR_COEFFS_FIX >>> min val = -100, max val = 100\ninitialized = TRUE\n",
             " <<< GRAY >>> min val = -5, max val = 5\ninitialized = TRUE\n"
             "matrix[3] = 0.3, 0.59, 0.11\n",
             " <<< DARK_TUNING_COEFFS_2 >>> min val = 0, max val = 1000\n",
             " <<< print DARK_VALUES_FIX >>> min val = 0, max val = 2621\n",
             " <<< slide DARK_VALUES_FIX >>> min val = 0, max val = 2621\n",
             " <<< negative DARK_VALUES_FIX >>> min val = 0, max val = 2621\n",
             " <<< SHARP_SMOOTH >>> min val = -100, max val = 100\n",
             " <<< SHARP_SMOOTH_2 >>> min val = -100, max val = 65535\n",
             " <<< SLIDE_SHARP_SMOOTH >>> min val = -100, max val = 100\n",
             " <<< NEG_SHARP_SMOOTH_2 >>> min val = -100, max val = 65535\n",
             " <<< DEFAULTS >>> min val = 0, max val = 2000\n",
             " <<< ENHANCED_DEFAULTS >>> min val = 0, max val = 2000\n",
             " <<< SOFTEN_CENTER >>> min val = -100, max val = 3000\n",
             " <<< SLIDE_DEFAULT_SELECTION >>> min val = 0, max val = 5000\n"
             "top = 0, left = 0, bottom = 0, right = 0\n",
             " <<< NEG_DEFAULT_SELECTION >>> min val = 0, max val = 5000\n",
             " <<< BW_THRESHOLD_DEFAULTS >>> min val = 0, max val = 65535\n",
             " <<< PREVIEW_RESOLUTIONS >>> min val = 0, max val = 65535\n",
             " <<< BEZEL_AREAS >>>: top    flatbed = 1, top    ADF = 2\n",
             " <<< WCF >>> \nabc\r\n\n",
             " EXCLUSION_AREA 0: usage = 1, top = 10, left = 20, bottom = 110, right = 220\n",
             " JPEG_QFACTOR_24 0: iResolution = 600, bUseJpeg = TRUE, iJpegQFactor = 85\n",
             " DESTREAK_COEFFS 0: minResolution = 300, deechoChannel = 1, destreakChannel = 2, "
             "maxNeighborhoodDiff = 10, maxPixelValue = 4000\n",
             " DUSTNSCRATCH_COEFFS 0: minResolution = 300, kernelSize = 3, volume = 5, t1 = 7\n",
             " HW_DUSTNSCRATCH_COEFFS 0: minResolution = 1200, kernelSize = 5, "
             "IRdevThreshT1 = -5, IRdevThreshT2 = 0.75\n",
         })
        EXPECT_NE(log.find(text), std::string::npos) << text;
}

// ---- CCD tag
// ---------------------------------------------------------------------------------------

TEST(ScanAttribCcdTag, MapsTheKnownTypesExactly) {
    EXPECT_STREQ(CScanAttrib::CcdTag(""), "");
    EXPECT_STREQ(CScanAttrib::CcdTag("Sony"), "SN");
    EXPECT_STREQ(CScanAttrib::CcdTag("NEC"), "NC");
    EXPECT_STREQ(CScanAttrib::CcdTag("Toshiba"), "TS");
    // Matching is case-sensitive. An unlisted or null type has to give an empty string and not a
    // null pointer, since EXPECT_STREQ treats those two as different.
    EXPECT_STREQ(CScanAttrib::CcdTag("sony"), "");
    EXPECT_STREQ(CScanAttrib::CcdTag("Canon"), "");
    EXPECT_STREQ(CScanAttrib::CcdTag(nullptr), "");
}

TEST_F(ScanAttribTest, SonyCcdReadsTheSuffixedSections) {
    // The tag is joined to the heading with an underscore, so SLIDE is looked up as SLIDE_SN. The
    // two slide sections start at 0.5 and at -1, which makes the values read back tell which one
    // was used.
    Build(Section("SLIDE", Sequence(9, 0.5)) + Section("SLIDE_SN", Sequence(9, -1)) +
              Section("NEGCOEFFS_SN", Sequence(10, 2)),
          "Sony");
    EXPECT_TRUE(Logged("CCD tag is \"SN\""));
    double m[9];
    store_->getSlideMatrix(m);
    EXPECT_EQ(Values(m, m + 9), Sequence(9, -1));
    _COLOR_COEFFS neg{};
    store_->getNegCoeffs(&neg);
    EXPECT_EQ(neg.redOffset, 2);
    // Sections without the suffix are not seen.
    store_->getKchromeSlideMatrix(m);
    EXPECT_EQ(Values(m, m + 9), kIdentity);
}

// ---- ValidateRange and DumpValues
// -------------------------------------------------------------------

TEST(ScanAttribValidateRange, BoundsAreInclusive) {
    // NaN compares false with everything, so a check written only as "below min or above max"
    // would let it through. The table demands that it is rejected.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Values values;
        double min, max;
        bool valid;
    };
    // Both limits are part of the range, and one bad value at the end, as in 0, 1, 2 against 0 to
    // 1, fails the whole array. An empty array is valid; its data pointer may be null, so nothing
    // may be read when the count is 0. The last row overflows to infinity.
    const Case cases[] = {
        {{}, 0, 1, true},
        {{-5, 5}, -5, 5, true},
        {{5.0001}, -5, 5, false},
        {{-5.0001}, -5, 5, false},
        {{0, 1, 2}, 0, 1, false},
        {{nan}, -5, 5, false},
        {{1e308 * 10}, -5, 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CScanAttrib::ValidateRange(c.values.data(), static_cast<WORD>(c.values.size()),
                                             c.min, c.max),
                  c.valid)
            << testing::PrintToString(c.values);
}

TEST_F(ScanAttribTest, MatrixValuesAreWrittenPerLine) {
    // Six values are logged as three rows of two with four decimals each, which fixes the row
    // width for a 6-value section.
    Build("SLIDELOG\r\n0.25 -0.5 1 2 3 4\r\n");
    EXPECT_NE(LogText().find("0.2500, -0.5000, \n1.0000, 2.0000, \n3.0000, 4.0000, \n"),
              std::string::npos);
}

// ---- Matrices
// ----------------------------------------------------------------------------------------

struct MatrixCase {
    // Also compared with the name in the log line, so the spelling must match to the letter, as
    // with NEG6X3 and S3L_NEG3x6.
    const char* section;
    // Number of values the section must supply, and the number the getter writes.
    WORD count;
    void (CScanAttrib::*getter)(double*) const;
    // What the getter returns when its section was not read; holds exactly count values.
    Values defaults;
};

const Values kZeros6(6, 0.0);
const Values kOecf = {1.5, 3.6, 1.5, 3.6, 1.5, 3.6};

// Each row ties one heading to one getter. A new matrix section needs a row here to be covered by
// the cross-check in EachMatrixSectionFillsItsMatrix.
std::vector<MatrixCase> MatrixCases() {
    Values neg6x3 = {0.315,  -0.1, 0.112, -0.086, 0,      0,     -0.078, -0.289, -0.136,
                     -0.245, 0,    0,     -0.066, -0.227, 0.043, 0.005,  0,      0};
    return {
        {"SLIDE", 9, &CScanAttrib::getSlideMatrix, kIdentity},
        {"KODACHROME_SLIDE", 9, &CScanAttrib::getKchromeSlideMatrix, kIdentity},
        {"S3L_SLIDE", 9, &CScanAttrib::getS3LSlideMatrix, kIdentity},
        {"S3L_KODACHROME_SLIDE", 9, &CScanAttrib::getS3LKchromeSlideMatrix, kIdentity},
        {"SLIDELOG", 6, &CScanAttrib::getSlideLogMatrix, kZeros6},
        {"KODACHROME_SLIDELOG", 6, &CScanAttrib::getKchromeSlideLogMatrix, kZeros6},
        {"S3L_SLIDELOG", 6, &CScanAttrib::getS3LSlideLogMatrix, kZeros6},
        {"S3L_KODACHROME_SLIDELOG", 6, &CScanAttrib::getS3LKchromeSlideLogMatrix, kZeros6},
        {"FB", 9, &CScanAttrib::getPrintMatrix, kIdentity},
        {"FBLOG", 6, &CScanAttrib::getPrintLogMatrix, kZeros6},
        {"S3L_FB", 9, &CScanAttrib::getS3LPrintMatrix, kIdentity},
        {"S3L_FBLOG", 6, &CScanAttrib::getS3LPrintLogMatrix, kZeros6},
        {"ADF", 9, &CScanAttrib::getADFMatrix, kIdentity},
        {"POST", 9, &CScanAttrib::getNeg3x3Matrix, kIdentity},
        {"S3L_POST", 9, &CScanAttrib::getS3LNeg3x3Matrix, kIdentity},
        {"NEG6X3", 18, &CScanAttrib::getNeg6x3Matrix, neg6x3},
        {"S3L_NEG3x6", 18, &CScanAttrib::getS3LNeg3x6Matrix, neg6x3},
        {"FB_MAXPIX", 9, &CScanAttrib::getPrintMatrixMaxPix, kIdentity},
        {"ADF_MAXPIX", 9, &CScanAttrib::getADFMatrixMaxPix, kIdentity},
        {"NEGATIVE_OECF_COEFFS", 6, &CScanAttrib::getNegOECFCoeffs, kOecf},
        {"S3L_NEGATIVE_OECF_COEFFS", 6, &CScanAttrib::getS3LNegOECFCoeffs, kOecf},
    };
}

// Reads one matrix and guards its length. The buffer has one slot more than the matrix, filled
// with -99, which lies outside the -5 to 5 range and so cannot be a parsed value. If that slot
// changes, the getter wrote too far; if a -99 remains among the first n, the getter wrote too
// little and the caller's comparison fails.
Values Get(const CScanAttrib& store, void (CScanAttrib::*getter)(double*) const, size_t n) {
    std::vector<double> out(n + 1, -99.0);
    (store.*getter)(out.data());
    EXPECT_EQ(out[n], -99.0) << "wrote past its matrix";
    out.resize(n);
    return out;
}

// Every matrix section lands in its own getter, and every other one keeps its default.
TEST_F(ScanAttribTest, EachMatrixSectionFillsItsMatrix) {
    // Each round loads a single section and then reads all the getters, so a section stored in the
    // wrong matrix shows up twice: its own getter still has the default and another one has lost
    // its default.
    for (const MatrixCase& c : MatrixCases()) {
        SCOPED_TRACE(c.section);
        // Steps of 0.25 from -2 keep even the 18-value matrices in range, ending at 2.25, and make
        // every entry different so that a swapped position is noticed.
        const Values values = Sequence(c.count, -2.0, 0.25);
        Build(Section(c.section, values));
        EXPECT_TRUE(Logged("parsed SPF section " + std::string(c.section) + ". " +
                           std::to_string(c.count) +
                           " entries, min val = -5.0000, max val = 5.0000"));
        for (const MatrixCase& other : MatrixCases()) {
            // One side is made a std::string so that the characters are compared; two const char
            // pointers would compare by address.
            const bool same = std::string(other.section) == c.section;
            EXPECT_EQ(Get(*store_, other.getter, other.count), same ? values : other.defaults)
                << other.section;
        }
        // Destroyed here so that the next round builds with no earlier store, or its profile,
        // still alive.
        store_.reset();
    }
}

struct MatrixValueCase {
    // Becomes the suffix of the generated test name, so it must be unique in the suite and made of
    // letters, digits or underscores.
    const char* name;
    std::string section;
    // The full matrix expected from getSlideMatrix, either the parsed values or the identity.
    Values slide;
};

class SlideMatrixTest : public ScanAttribTest,
                        public testing::WithParamInterface<MatrixValueCase> {};

TEST_P(SlideMatrixTest, AcceptsOrFallsBack) {
    Build(GetParam().section);
    double m[9];
    store_->getSlideMatrix(m);
    EXPECT_EQ(Values(m, m + 9), GetParam().slide);
}

// One value out of range discards the whole matrix: 5.0001 also loses the valid 2 after it. A
// section that ends with the text is too short and gives the identity. If another section follows,
// reading goes on through it: six ones, then the word GRAY taken as 0, then 1 1, make up the nine
// values. A word inside the data likewise takes one slot as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlideMatrixTest,
    testing::Values(
        MatrixValueCase{"UpperBoundAccepted",
                        "SLIDE\r\n5.0 0 0 0 1 0 0 0 -5\r\n",
                        {5, 0, 0, 0, 1, 0, 0, 0, -5}},
        MatrixValueCase{"JustAboveRejectsAll", "SLIDE\r\n5.0001 0 0 0 2 0 0 0 1\r\n", kIdentity},
        MatrixValueCase{"ShortSectionAtEnd", "SLIDE\r\n1 2 3\r\n", kIdentity},
        MatrixValueCase{"ReadsOnIntoTheNextSection",
                        "SLIDE\r\n1 1 1 1 1 1\r\nGRAY\r\n1 1\r\n",
                        {1, 1, 1, 1, 1, 1, 0, 1, 1}},
        MatrixValueCase{
            "WordsReadAsZero", "SLIDE\r\n1 x 0 0 1 0 0 0 1\r\n", {1, 0, 0, 0, 1, 0, 0, 0, 1}}),
    [](const auto& info) { return info.param.name; });

// ---- Colour coefficients
// ------------------------------------------------------------------------------

struct ColorCase {
    const char* name;
    std::string text;
    // Selects which of the two log messages is expected: values taken from a section, or defaults.
    bool parsed;
    // This field, blueGamma and step are the first, ninth and tenth values of the section, enough
    // to reveal a shift anywhere between them.
    double redOffset;
    double blueGamma;
    double step;
    // Expected to be 1 once the _FIX section has been read in full, even if its values are then
    // rejected by the range check.
    char useFixed;
};

class NegCoeffsTest : public ScanAttribTest, public testing::WithParamInterface<ColorCase> {};

// Checks one section choice through both getters. The log line is compared as well, because
// default values alone would not tell a rejected section from one that happened to hold the same
// numbers.
TEST_P(NegCoeffsTest, ChoosesTheSection) {
    const ColorCase& c = GetParam();
    Build(c.text);
    _COLOR_COEFFS_FIX fix{};
    store_->getNegCoeffs2(&fix);
    EXPECT_EQ(fix.initialized, 1);
    EXPECT_EQ(fix.redOffset, c.redOffset);
    EXPECT_EQ(fix.blueGamma, c.blueGamma);
    EXPECT_EQ(fix.negDensityStepSize, c.step);
    EXPECT_EQ(fix.useFixedAlgorithm, c.useFixed);
    EXPECT_EQ(Logged(c.parsed ? "parsed/validated SPF sections NEGCOEFFS or NEGCOEFFS_FIX"
                              : "failed parse/validate of SPF sections NEGCOEFFS or "
                                "NEGCOEFFS_FIX, using default values"),
              true);
    // The plain getter agrees on every field both records have.
    _COLOR_COEFFS plain{};
    // Both record types must be filled from the same choice of section, so code using the shorter
    // record sees the same coefficients.
    store_->getNegCoeffs(&plain);
    EXPECT_EQ(plain.initialized, fix.initialized);
    EXPECT_EQ(plain.redOffset, fix.redOffset);
    EXPECT_EQ(plain.greenSlope, fix.greenSlope);
    EXPECT_EQ(plain.blueGamma, fix.blueGamma);
    EXPECT_EQ(plain.negDensityStepSize, fix.negDensityStepSize);
}

// Sequence rises by 0.125 here, so ten values from 1 give 1 first, 2 ninth and 2.125 tenth. A
// complete _FIX section takes precedence over the plain one. When it then fails the range, as with
// 100.5 against a limit of 100, the result is the defaults and not the valid plain section, while
// the flag stays 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, NegCoeffsTest,
    testing::Values(
        ColorCase{"NoSection", "", false, 0.0, 1.0, 0.065, 0},
        ColorCase{"PlainOnly", Section("NEGCOEFFS", Sequence(10, 1)), true, 1, 2, 2.125, 0},
        ColorCase{"FixedWins",
                  Section("NEGCOEFFS", Sequence(10, 1)) + Section("NEGCOEFFS_FIX", Sequence(10, 3)),
                  true, 3, 4, 4.125, 1},
        ColorCase{"FixedOutOfRangeGivesDefaultsWithFixedFlag",
                  Section("NEGCOEFFS", Sequence(10, 1)) +
                      Section("NEGCOEFFS_FIX", Values{1, 2, 3, 4, 5, 6, 7, 8, 9, 100.5}),
                  false, 0.0, 1.0, 0.065, 1},
        ColorCase{"PlainOutOfRange", Section("NEGCOEFFS", Values(10, -100.01)), false, 0.0, 1.0,
                  0.065, 0},
        // A _FIX section cut short by the end of the text leaves the plain values whole.
        ColorCase{"ShortFixedLeavesPlainValues",
                  Section("NEGCOEFFS", Sequence(10, 1)) + "NEGCOEFFS_FIX\r\n9 9 9\r\n", true, 1, 2,
                  2.125, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(ScanAttribTest, NineValueRecordsHaveNoStepSize) {
    // ADFCOEFFS_FIX is given without a plain ADFCOEFFS, which shows that the _FIX section is
    // enough by itself.
    Build(Section("SLIDECOEFFS", Sequence(9, 1)) + Section("ADFCOEFFS_FIX", Sequence(9, -1)));
    _COLOR_COEFFS_FIX slide{};
    store_->getSlideCoeffs2(&slide);
    EXPECT_EQ(slide.redOffset, 1);
    EXPECT_EQ(slide.blueGamma, 2);
    // Nine-value sections have no tenth number, so the step size is 0 and not the 0.065 that the
    // negative record gets by default.
    EXPECT_EQ(slide.negDensityStepSize, 0.0);
    EXPECT_EQ(slide.useFixedAlgorithm, 0);
    _COLOR_COEFFS_FIX adf{};
    store_->getADFCoeffs2(&adf);
    EXPECT_EQ(adf.redOffset, -1);
    EXPECT_EQ(adf.useFixedAlgorithm, 1);
    // No Kodachrome section is present, so this is the default of a nine-value record: slope 1 and
    // again a step size of 0.
    _COLOR_COEFFS_FIX kodachrome{};
    store_->getKchromeSlideCoeffs2(&kodachrome);
    EXPECT_EQ(kodachrome.negDensityStepSize, 0.0);
    EXPECT_EQ(kodachrome.redSlope, 1.0);
    EXPECT_TRUE(
        Logged("failed parse/validate of SPF sections KODACHROME_SLIDECOEFFS or "
               "KODACHROME_SLIDECOEFFS_FIX, using default values"));
}

TEST_F(ScanAttribTest, EachColorSectionFillsItsRecord) {
    struct Case {
        const char* section;
        void (CScanAttrib::*getter)(_COLOR_COEFFS_FIX*) const;
        WORD count;
    };
    // The S3L getters fill the _FIX record type although their names lack the 2, which is why one
    // pointer type fits the whole table. The count is 10 for the negative sections, which include
    // the step size, and 9 for the others.
    const Case cases[] = {
        {"NEGCOEFFS", &CScanAttrib::getNegCoeffs2, 10},
        {"S3L_NEGCOEFFS", &CScanAttrib::getS3LNegCoeffs, 10},
        {"SLIDECOEFFS", &CScanAttrib::getSlideCoeffs2, 9},
        {"S3L_SLIDECOEFFS", &CScanAttrib::getS3LSlideCoeffs, 9},
        {"KODACHROME_SLIDECOEFFS", &CScanAttrib::getKchromeSlideCoeffs2, 9},
        {"S3L_KODACHROME_SLIDECOEFFS", &CScanAttrib::getS3LKchromeSlideCoeffs, 9},
        {"S3L_FBCOEFFS", &CScanAttrib::getS3LFlatbedCoeffs, 9},
        {"ADFCOEFFS", &CScanAttrib::getADFCoeffs2, 9},
    };
    // Each section starts with its own first value: 10, 11, ...
    std::string text;
    double first = 10;
    // All sections go into one text, so a wrong count for one of them would disturb what is read.
    // The eight starting values run from 10 to 17, and the highest entry is 18, well within the
    // limit of 100.
    for (const Case& c : cases) text += Section(c.section, Sequence(c.count, first++));
    Build(text);
    // Restarted because the check below counts up again in table order; both loops have to walk
    // the cases in the same sequence.
    first = 10;
    for (const Case& c : cases) {
        _COLOR_COEFFS_FIX coeffs{};
        (store_.get()->*c.getter)(&coeffs);
        EXPECT_EQ(coeffs.redOffset, first++) << c.section;
        EXPECT_EQ(coeffs.initialized, 1);
    }
}

struct FlatbedCase {
    const char* name;
    std::string text;
    // The log message that names the section group finally used, since the values and the flag can
    // come from different sections.
    const char* line;
    // Three offsets, then three slopes, then three gammas, each in red, green, blue order.
    Values offsetsSlopesGammas;
    char useFixed;
};

class FlatbedCoeffsTest : public ScanAttribTest, public testing::WithParamInterface<FlatbedCase> {};

// Reads all nine coefficients, so a six-value section has to be spread over the right fields and
// not merely copied to the front.
TEST_P(FlatbedCoeffsTest, ChoosesTheSection) {
    const FlatbedCase& c = GetParam();
    Build(c.text);
    EXPECT_TRUE(Logged(c.line));
    _COLOR_COEFFS_FIX f{};
    store_->getFlatbedCoeffs2(&f);
    EXPECT_EQ(Values({f.redOffset, f.greenOffset, f.blueOffset, f.redSlope, f.greenSlope,
                      f.blueSlope, f.redGamma, f.greenGamma, f.blueGamma}),
              c.offsetsSlopesGammas);
    EXPECT_EQ(f.negDensityStepSize, 0.0);
    EXPECT_EQ(f.useFixedAlgorithm, c.useFixed);
    EXPECT_EQ(f.initialized, 1);
}

// FBCOEFFS_2_FIX is preferred, then FBCOEFFS_2, then FBCOEFFS. The six-value form carries offsets
// and gammas only: 1 2 3 4 5 6 gives offsets 1 2 3, gammas 4 5 6 and slopes of 1. If the fixed
// nine are out of range, as 101 is, the valid FBCOEFFS_2 is skipped as well and the six-value
// section is used, with the fixed flag left at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlatbedCoeffsTest,
    testing::Values(
        FlatbedCase{"SixValuesOnly",
                    Section("FBCOEFFS", {1, 2, 3, 4, 5, 6}),
                    "parsed/validated SPF section FBCOEFFS",
                    {1, 2, 3, 1, 1, 1, 4, 5, 6},
                    0},
        FlatbedCase{
            "NineWinOverSix",
            Section("FBCOEFFS", {1, 2, 3, 4, 5, 6}) + Section("FBCOEFFS_2", Sequence(9, 7, 1)),
            "parsed/validated SPF sections FBCOEFFS_2_FIX or FBCOEFFS_2", Sequence(9, 7, 1), 0},
        FlatbedCase{"FixedNineWins",
                    Section("FBCOEFFS_2", Sequence(9, 7, 1)) +
                        Section("FBCOEFFS_2_FIX", Sequence(9, -7, 1)),
                    "parsed/validated SPF sections FBCOEFFS_2_FIX or FBCOEFFS_2",
                    Sequence(9, -7, 1), 1},
        FlatbedCase{"BadFixedNineFallsToSix",
                    Section("FBCOEFFS", {1, 2, 3, 4, 5, 6}) +
                        Section("FBCOEFFS_2", Sequence(9, 7, 1)) +
                        Section("FBCOEFFS_2_FIX", Values(9, 101)),
                    "parsed/validated SPF section FBCOEFFS",
                    {1, 2, 3, 1, 1, 1, 4, 5, 6},
                    1},
        FlatbedCase{"NothingValid",
                    Section("FBCOEFFS", Values(6, -101)),
                    "failed parse/validate of SPF sections FBCOEFFS_2_FIX, FBCOEFFS_2, or "
                    "FBCOEFFS: using default values",
                    {0, 0, 0, 1, 1, 1, 1, 1, 1},
                    0}),
    [](const auto& info) { return info.param.name; });

TEST_F(ScanAttribTest, MaxPixCoeffsSetTheSpecialFlag) {
    // Six values as in FBCOEFFS: offsets 1 to 3, gammas 4 to 6, slopes set to 1. A valid section
    // is also what turns the special processing flag on.
    Build(Section("FBCOEFFS_MAXPIX", {1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(Logged("parsed/validated SPF sections FBCOEFFS_MAXPIX or FBCOEFFS_MAXPIX_FIX"));
    char special = 0;
    store_->getSpecialMaxPixProcessing(&special);
    EXPECT_EQ(special, 1);
    _COLOR_COEFFS c{};
    store_->getFlatbedCoeffsMaxPix(&c);
    EXPECT_EQ(Values({c.redOffset, c.blueOffset, c.redSlope, c.redGamma, c.blueGamma}),
              Values({1, 3, 1, 4, 6}));
    _COLOR_COEFFS_FIX fix{};
    store_->getFlatbedCoeffsMaxPix2(&fix);
    EXPECT_EQ(fix.useFixedAlgorithm, 0);
}

TEST_F(ScanAttribTest, MaxPixFixedWinsAndInvalidLeavesTheFlag) {
    // The _FIX section is chosen first and then fails on 200, above the limit of 100. The valid
    // plain section is not tried again, so the coefficients are defaults and the special flag
    // stays 0, yet useFixedAlgorithm is 1.
    Build(Section("FBCOEFFS_MAXPIX", {1, 2, 3, 4, 5, 6}) +
          Section("FBCOEFFS_MAXPIX_FIX", {0, 0, 0, 0, 0, 200}));
    EXPECT_TRUE(
        Logged("failed parse/validate of SPF sections FBCOEFFS_MAXPIX or "
               "FBCOEFFS_MAXPIX_FIX, using default values"));
    char special = 7;
    store_->getSpecialMaxPixProcessing(&special);
    EXPECT_EQ(special, 0);
    _COLOR_COEFFS_FIX fix{};
    store_->getFlatbedCoeffsMaxPix2(&fix);
    EXPECT_EQ(fix.useFixedAlgorithm, 1);
    EXPECT_EQ(fix.redOffset, 0.0);
    EXPECT_EQ(fix.blueGamma, 1.0);
}

// ---- Grey, dark tuning and dark values
// ---------------------------------------------------------------

TEST_F(ScanAttribTest, GrayMatrix) {
    Build(Section("GRAY", {0.2, 0.7, 0.1, -1, 2, 2.2}));
    EXPECT_TRUE(Logged("parsed/validated SPF section GRAY"));
    _GRAY_MATRIX_COEFFS g{};
    store_->getGrayMatrixCoeffs(&g);
    EXPECT_EQ(Values({g.matrix[0], g.matrix[1], g.matrix[2], g.offset, g.slope, g.gamma}),
              Values({0.2, 0.7, 0.1, -1, 2, 2.2}));
    EXPECT_EQ(g.initialized, 1);

    // Only the last value, the gamma of 5.5, is beyond the limit of 5, but the whole record goes
    // back to defaults.
    Build(Section("GRAY", {0.2, 0.7, 0.1, -1, 2, 5.5}));
    EXPECT_TRUE(Logged("failed parse/validate of SPF section GRAY, using default values"));
    // g still holds the first result, and each of those six values differs from its default, so a
    // field the getter failed to write would be caught.
    store_->getGrayMatrixCoeffs(&g);
    EXPECT_EQ(Values({g.matrix[0], g.matrix[1], g.matrix[2], g.offset, g.slope, g.gamma}),
              Values({0.3, 0.59, 0.11, 0, 1, 1}));
}

TEST_F(ScanAttribTest, DarkValuesUsedWhenDarkValues2IsOutOfRange) {
    // DARK_VALUES_2 is preferred, but its twelfth value, 1000.5, exceeds the limit of 1000, so the
    // nine-value section is used instead. Unlike the colour sections, the older form serves as a
    // fallback after a failed range check.
    Build(Section("DARK_VALUES", {1, 2, 3, 4, 5, 6, 7, 8.9, 37.9}) +
          Section("DARK_VALUES_2", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1000.5, 1}));
    EXPECT_TRUE(Logged("parsed/validated SPF section DARK_VALUES"));
    _DARK_TUNING_COEFFS_2 d{};
    store_->getDarkTuningCoeffs2(&d);
    EXPECT_EQ(d.printLinearizeBreakPoint, 1u);
    EXPECT_EQ(d.slideMatrixSmoothingRange, 8u);  // 8.9 truncated
    // The fraction is dropped here too, 37.9 to 37, although the field is compared as a
    // floating-point number.
    EXPECT_EQ(d.maxFlatbedExposureSlope, 37.0);
    // The nine-value section has no ADF entries, so those fields are 0.
    EXPECT_EQ(d.adfLinearizeBreakPoint, 0u);
    EXPECT_EQ(d.adfMatrixSmoothingRange, 0u);
    _DARK_TUNING_COEFFS first{};
    store_->getDarkTuningCoeffs(&first);
    EXPECT_EQ(first.initialized, 1);
    EXPECT_EQ(first.slideMatrixSmoothingRange, 8u);
    EXPECT_EQ(first.maxFlatbedExposureSlope, 37.0);
}

TEST_F(ScanAttribTest, DarkValues2FillsTheAdfFields) {
    // The 13 values run from 10 to 130. The first eight fill the same fields as in DARK_VALUES,
    // the ninth to twelfth (90 to 120) are the ADF fields, and the slope limit moves from ninth to
    // last place.
    Build(Section("DARK_VALUES", Values(9, 5)) + Section("DARK_VALUES_2", Sequence(13, 10, 10)));
    EXPECT_TRUE(Logged("parsed/validated SPF section DARK_VALUES_2"));
    _DARK_TUNING_COEFFS_2 d{};
    store_->getDarkTuningCoeffs2(&d);
    EXPECT_EQ(d.printLinearizeBreakPoint, 10u);
    EXPECT_EQ(d.slideMatrixSmoothingRange, 80u);
    EXPECT_EQ(d.adfLinearizeBreakPoint, 90u);
    EXPECT_EQ(d.adfMatrixSmoothingRange, 120u);
    EXPECT_EQ(d.maxFlatbedExposureSlope, 130.0);
}

TEST_F(ScanAttribTest, DarkTuningDefaults) {
    // The lower limit is 0, so -1 rejects the section, and with no DARK_VALUES_2 present only
    // defaults remain.
    Build(Section("DARK_VALUES", Values(9, -1)));
    EXPECT_TRUE(
        Logged("failed parse/validate of SPF sections DARK_VALUES or DARK_VALUES_2, using "
               "default values"));
    _DARK_TUNING_COEFFS_2 d{};
    store_->getDarkTuningCoeffs2(&d);
    EXPECT_EQ(d.printLinearizeBreakPoint, 0u);
    EXPECT_EQ(d.maxFlatbedExposureSlope, 100.0);
    EXPECT_EQ(d.initialized, 1);
}

TEST_F(ScanAttribTest, DarkValuesFix) {
    Values values;
    // Builds three records of five values in the order print, slide, negative. The first and last
    // value grow by 1 per record, so the records can be told apart.
    for (int r = 0; r < 3; ++r) {
        Values record = {1.0 + r, 2.5, 3, 4, 327.9 + r};
        values.insert(values.end(), record.begin(), record.end());
    }
    Build(Section("DARK_VALUES_FIX", values));
    EXPECT_TRUE(Logged("parsed/validated SPF section DARK_VALUES_FIX"));
    _DARK_VALUES_FIX print{}, slide{}, neg{};
    store_->getPrintDarkValuesFix(&print);
    store_->getSlideDarkValuesFix(&slide);
    store_->getNegDarkValuesFix(&neg);
    EXPECT_EQ(print.darkAchromMidpointDensity, 1.0);
    EXPECT_EQ(slide.darkAchromMidpointDensity, 2.0);
    EXPECT_EQ(neg.darkAchromMidpointDensity, 3.0);
    EXPECT_EQ(print.darkAchromSlope, 2.5);
    // Truncated and not rounded: 327.9 gives 327, and 329.9 in the negative record gives 329.
    EXPECT_EQ(print.selDPFlare, 327u);
    EXPECT_EQ(neg.selDPFlare, 329u);
    for (const auto* d : {&print, &slide, &neg}) {
        EXPECT_EQ(d->initialized, 1);
        EXPECT_EQ(d->useFixAlgorithm, 1);
    }
}

TEST_F(ScanAttribTest, DarkValuesFixDefaultsCopyThePrintRecord) {
    // Fifteen values just above the limit of 2621 reject all three records together.
    Build(Section("DARK_VALUES_FIX", Values(15, 2621.5)));
    EXPECT_TRUE(
        Logged("failed parse/validate of SPF section DARK_VALUES_FIX, using default values"));
    for (auto getter : {&CScanAttrib::getPrintDarkValuesFix, &CScanAttrib::getSlideDarkValuesFix,
                        &CScanAttrib::getNegDarkValuesFix}) {
        _DARK_VALUES_FIX d{};
        (store_.get()->*getter)(&d);
        EXPECT_EQ(Values({d.darkAchromMidpointDensity, d.darkAchromSlope, d.selDPMaxDensity,
                          d.selDPRadius}),
                  Values({2.0, 4.0, 2.0, 1.0}));
        EXPECT_EQ(d.selDPFlare, 327u);
        // Tells defaults from a parsed section: initialized is 1 in both cases, but
        // useFixAlgorithm is 1 only when DARK_VALUES_FIX was accepted.
        EXPECT_EQ(d.useFixAlgorithm, 0);
        EXPECT_EQ(d.initialized, 1);
    }
}

TEST_F(ScanAttribTest, ShortSectionsFallBackToDefaults) {
    // Each section cut short by the end of the text.
    for (const char* text : {"GRAY\r\n0.2 0.7\r\n", "DARK_VALUES\r\n1 2 3\r\n",
                             "DARK_VALUES_FIX\r\n1 2 3 4 5 6\r\n", "FBCOEFFS\r\n1 2\r\n"}) {
        SCOPED_TRACE(text);
        // Every round checks all four records, so a short section must neither be half stored nor
        // disturb the others. The six DARK_VALUES_FIX numbers would complete the print record with
        // a flare of 5, but 327 is expected because all fifteen are required.
        Build(text);
        _GRAY_MATRIX_COEFFS g{};
        store_->getGrayMatrixCoeffs(&g);
        EXPECT_EQ(g.matrix[0], 0.3);
        _DARK_TUNING_COEFFS_2 d{};
        store_->getDarkTuningCoeffs2(&d);
        EXPECT_EQ(d.maxFlatbedExposureSlope, 100.0);
        _DARK_VALUES_FIX f{};
        store_->getPrintDarkValuesFix(&f);
        EXPECT_EQ(f.selDPFlare, 327u);
        _COLOR_COEFFS fb{};
        store_->getFlatbedCoeffs(&fb);
        EXPECT_EQ(fb.redOffset, 0.0);
        EXPECT_EQ(fb.redGamma, 1.0);
        store_.reset();
    }
}

}  // namespace
