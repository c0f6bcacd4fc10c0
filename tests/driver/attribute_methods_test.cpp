// The coefficient getters through the interface: refused before the driver is open, then the
// attribute store's answers for a virtual device whose profile lives in the device.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/driver/virtual_device_fixture.h"

namespace wren::test {
namespace {

// The device's profile: a few sections of every kind; the rest fall back to defaults.
const char* kProfile =
    "VERSION\n2.0\n"
    "SLIDE\n1.5 0 0 0 1.5 0 0 0 1.5\n"
    "NEG6X3\n1 2 3 4 5 0.5 -1 -2 -3 -4 -5 0 0.25 0.5 0.75 1 1.25 1.5\n"
    "NEGCOEFFS\n0.1 0.2 0.3 1.1 1.2 1.3 2.1 2.2 2.3 0.07\n"
    "SHARP_SMOOTH\n10 20 30 40 50 3 9 0\n"
    "FB_DESTREAK\n2 300 1 2 10 4000 600 1 2 12 4000\n"
    "HW_SLIDE_DUSTNSCRATCH\n1 300 3 -5 10000\n"
    "BEZEL_AREAS\n1 2 3 4 5 6 7 8\n"
    "WCF\r\n0123456789/WCF\r\n";

// Supplies one device description whose profile text is kProfile, so the expected numbers in the
// tests below can be traced back to that string. Sections it leaves out are as important as those
// it has: they exercise the fallbacks.
class AttributeMethodsTest : public VirtualDeviceTest {
  protected:
    std::string ProfileDevice() {
        // json::object() gives the flatbed an empty object; a default-constructed json value would
        // be null instead. The nested braces on the spf line likewise build an object with the
        // single member "text".
        nlohmann::json d = {{"model", "T-SPF"}, {"flatbed", nlohmann::json::object()}};
        d["spf"] = {{"text", kProfile}};
        return Device(d.dump());
    }
};

// The tables the getters below hand out; the caller frees them.
_EXCLUSION_AREAS* ea;
_DESTREAK_COEFFS* ds;
_DUSTNSCRATCH_COEFFS* dn;
_HW_DUSTNSCRATCH_COEFFS* hw;
// Run after each getter call. The table getters share these four pointers, so a block left in
// place would be lost when the next getter of the same kind overwrites the pointer. Resetting to
// null keeps the next round from freeing a block twice, and freeing a null pointer does nothing.
void FreeTables() {
    for (void** table : {reinterpret_cast<void**>(&ea), reinterpret_cast<void**>(&ds),
                         reinterpret_cast<void**>(&dn), reinterpret_cast<void**>(&hw)}) {
        CoTaskMemFree(*table);
        *table = nullptr;
    }
}

// Every getter of the interface, called with room for what it writes.
using Call = std::function<HRESULT(IWren16*)>;
// Pairs each method name with a call of it. The argument buffers are static, so the lambdas need
// no captures and stay valid after this function returns. Many entries write to the same buffer,
// so its contents mean nothing once another getter has run; callers look at the HRESULT only.
std::vector<std::pair<const char*, Call>> EveryGetter() {
    // Room for the largest matrix, the 18 values of the 6x3 form; the getters of nine values use
    // the first half.
    static double m[18];
    static _COLOR_COEFFS c;
    static _COLOR_COEFFS_FIX cf;
    static _SHARP_SMOOTH_COEFFS ss;
    static _SHARP_SMOOTH_COEFFS_2 ss2;
    static _DARK_TUNING_COEFFS dt;
    static _DARK_TUNING_COEFFS_2 dt2;
    static _DARK_VALUES_FIX dv;
    static _DEFAULTS df;
    static _ENHANCED_DEFAULTS ed;
    static _GRAY_MATRIX_COEFFS g;
    static _SELECTION_AREA sa;
    static _SOFTEN_CENTER_COEFFS sc;
    static _BW_THRESHOLD_DEFAULTS bw;
    static _PREVIEW_RESOLUTIONS pr;
    static _BEZEL_AREAS ba;
    static char flag;
    static ULONG n;
    // getWCF is called with a null buffer, which asks for the text's length only, so no byte
    // buffer is needed here.
    static ULONG size;
// Builds name and call from one token, so the two cannot drift apart: G(getNegCoeffs, &c) becomes
// the string "getNegCoeffs" and a lambda returning w->getNegCoeffs(&c). The variadic part carries
// one argument or the count and pointer pair.
#define G(name, ...)                                            \
    {                                                           \
#name, [](IWren16 * w) { return w->name(__VA_ARGS__); } \
    }
    return {
        G(getNegCoeffs, &c),
        G(getSlideCoeffs, &c),
        G(getKchromeSlideCoeffs, &c),
        G(getSlideMatrix, m),
        G(getADFMatrix, m),
        G(getPrintMatrix, m),
        G(getNeg3x3Matrix, m),
        G(getNeg6x3Matrix, m),
        G(getSharpSmoothCoeffs, &ss),
        G(getFlatbedCoeffs, &c),
        G(getDarkTuningCoeffs, &dt),
        G(getADFMatrixMaxPix, m),
        G(getPrintMatrixMaxPix, m),
        G(getFlatbedCoeffsMaxPix, &c),
        G(getSharpSmoothCoeffsMaxPix, &ss),
        G(getDefaults, &df),
        G(getExclusionAreas, &n, &ea),
        G(getSpecialMaxPixProcessing, &flag),
        G(getDarkTuningCoeffs2, &dt2),
        G(getADFCoeffs, &c),
        G(getGrayMatrixCoeffs, &g),
        G(getSlideDefaultSelection, &sa),
        G(getNegDefaultSelection, &sa),
        G(getSharpSmoothCoeffs2, &ss2),
        G(getSlideSharpSmoothCoeffs, &ss),
        G(getSlideSharpSmoothCoeffs2, &ss2),
        G(getNegSharpSmoothCoeffs, &ss),
        G(getNegSharpSmoothCoeffs2, &ss2),
        G(getSoftenCenterCoeffs, &sc),
        G(getFlatbedDestreakCoeffs, &n, &ds),
        G(getSlideDestreakCoeffs, &n, &ds),
        G(getNegDestreakCoeffs, &n, &ds),
        G(getFlatbedDustnscratchCoeffs, &n, &dn),
        G(getSlideDustnscratchCoeffs, &n, &dn),
        G(getNegDustnscratchCoeffs, &n, &dn),
        G(getLargeFormatDustnscratchCoeffs, &n, &dn),
        G(getNegCoeffs2, &cf),
        G(getSlideCoeffs2, &cf),
        G(getKchromeSlideCoeffs2, &cf),
        G(getFlatbedCoeffs2, &cf),
        G(getADFCoeffs2, &cf),
        G(getFlatbedCoeffsMaxPix2, &cf),
        G(getPrintDarkValuesFix, &dv),
        G(getSlideDarkValuesFix, &dv),
        G(getNegDarkValuesFix, &dv),
        G(getSlideLogMatrix, m),
        G(getEnhancedDefaults, &ed),
        G(getS3LPrintMatrix, m),
        G(getPrintLogMatrix, m),
        G(getS3LPrintLogMatrix, m),
        G(getKchromeSlideMatrix, m),
        G(getKchromeSlideLogMatrix, m),
        G(getS3LSlideMatrix, m),
        G(getS3LSlideLogMatrix, m),
        G(getS3LKchromeSlideMatrix, m),
        G(getS3LKchromeSlideLogMatrix, m),
        G(getS3LNeg3x3Matrix, m),
        G(getS3LNeg3x6Matrix, m),
        G(getS3LFlatbedCoeffs, &cf),
        G(getS3LSlideCoeffs, &cf),
        G(getS3LKchromeSlideCoeffs, &cf),
        G(getS3LNegCoeffs, &cf),
        G(getHWSlideDustnscratchCoeffs, &n, &hw),
        G(getHWLargeFormatDustnscratchCoeffs, &n, &hw),
        G(getHWNegDustnscratchCoeffs, &n, &hw),
        G(getWCF, nullptr, &size),
        G(getNegOECFCoeffs, m),
        G(getS3LNegOECFCoeffs, m),
        G(getBWThresholdDefaults, &bw),
        G(getPreviewResolutions, &pr),
        G(getBezelAreas, &ba),
    };
#undef G
}

TEST_F(AttributeMethodsTest, EveryGetterNeedsAnOpenDriver) {
    auto driver = CreateDriver();
    const auto getters = EveryGetter();
    // Pins the table's size, so that an entry dropped from EveryGetter does not silently shrink
    // both tests that loop over it. Adding a getter means raising this number.
    EXPECT_EQ(getters.size(), 71u);
    for (const auto& [name, call] : getters)
        EXPECT_EQ(call(driver.get()), WREN_E_PROGRAMMER) << name;

    // The caller's data stays as it was.
    double m[9];
    // -7.0 occurs nowhere in the profile, so any element written by the refused call would show.
    std::fill(std::begin(m), std::end(m), -7.0);
    EXPECT_EQ(driver->getSlideMatrix(m), WREN_E_PROGRAMMER);
    for (double v : m) EXPECT_EQ(v, -7.0);
    // A refused call still leaves its entry trace in the log.
    EXPECT_TRUE(HasLine(LogLines(), "+++CWren::getSlideMatrix : "));

    // After closing, too.
    ASSERT_EQ(Open(driver.get(), ProfileDevice()), S_OK);
    // The same buffer is filled now, which shows that the earlier refusal came from the driver's
    // state and not from the argument.
    EXPECT_EQ(driver->getSlideMatrix(m), S_OK);
    ASSERT_EQ(driver->closeDriver(), S_OK);
    EXPECT_EQ(driver->getSlideMatrix(m), WREN_E_PROGRAMMER);
}

TEST_F(AttributeMethodsTest, EveryGetterAnswersOnceOpen) {
    auto driver = CreateDriver();
    ASSERT_EQ(Open(driver.get(), ProfileDevice()), S_OK);
    // The profile has only a few sections, so S_OK for the whole table also shows that a missing
    // section is not an error.
    for (const auto& [name, call] : EveryGetter()) {
        EXPECT_EQ(call(driver.get()), S_OK) << name;
        FreeTables();
    }
    // Taken once after all calls. Each getter has to appear under its own CWren:: name, which
    // catches a method that forwards to another public getter without a trace of its own. The
    // second EveryGetter call serves only for the names.
    const auto traces = TopLevelTraces(LogLines());
    for (const auto& [name, call] : EveryGetter())
        EXPECT_NE(std::find(traces.begin(), traces.end(), std::string("CWren::") + name),
                  traces.end())
            << name;
}

TEST_F(AttributeMethodsTest, MatricesAndRecordsFromTheProfile) {
    auto driver = CreateDriver();
    ASSERT_EQ(Open(driver.get(), ProfileDevice()), S_OK);

    // Two elements more than the largest matrix, so that a write past the 18th value lands in the
    // array and is seen as a changed -7.0.
    double m[20];
    std::fill(std::begin(m), std::end(m), -7.0);
    ASSERT_EQ(driver->getSlideMatrix(m), S_OK);
    EXPECT_EQ(m[0], 1.5);
    EXPECT_EQ(m[9], -7.0);  // nine values

    // The two 6x3 matrices: 18 values, whatever the declaration's array says.
    std::fill(std::begin(m), std::end(m), -7.0);
    // NEG6X3 lists 18 numbers, from 1 to 1.5; they arrive in the order of the text, so the last is
    // m[17].
    ASSERT_EQ(driver->getNeg6x3Matrix(m), S_OK);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[17], 1.5);
    EXPECT_EQ(m[18], -7.0);
    std::fill(std::begin(m), std::end(m), -7.0);
    ASSERT_EQ(driver->getS3LNeg3x6Matrix(m), S_OK);
    EXPECT_EQ(m[0], 0.315);  // the default table
    EXPECT_EQ(m[15], 0.005);
    EXPECT_EQ(m[17], 0.0);
    EXPECT_EQ(m[18], -7.0);

    // The two forms of a colour record agree where both have a field.
    _COLOR_COEFFS neg{};
    _COLOR_COEFFS_FIX neg2{};
    ASSERT_EQ(driver->getNegCoeffs(&neg), S_OK);
    ASSERT_EQ(driver->getNegCoeffs2(&neg2), S_OK);
    EXPECT_EQ(neg.initialized, 1);
    EXPECT_EQ(neg.redOffset, neg2.redOffset);
    EXPECT_EQ(neg.blueGamma, neg2.blueGamma);
    // The tenth and last number of NEGCOEFFS, which both record forms must carry.
    EXPECT_EQ(neg.negDensityStepSize, 0.07);
    EXPECT_EQ(neg2.negDensityStepSize, 0.07);
    EXPECT_EQ(neg2.useFixedAlgorithm, 0);

    _SHARP_SMOOTH_COEFFS slide{};
    ASSERT_EQ(driver->getSlideSharpSmoothCoeffs(&slide), S_OK);
    // The profile has no sharpening section for slides, so the record comes from SHARP_SMOOTH,
    // whose fifth number is 50.
    EXPECT_EQ(slide.sharpenStrength4, 50u);  // copied from the flatbed record
    EXPECT_EQ(slide.scannerLacksBWSharpening, 0);

    _BEZEL_AREAS bezel{};
    ASSERT_EQ(driver->getBezelAreas(&bezel), S_OK);
    // The last of the eight numbers of BEZEL_AREAS; a shift by one field would give another value,
    // as they run from 1 to 8.
    EXPECT_EQ(bezel.rightADF, 8u);
}

TEST_F(AttributeMethodsTest, TablesAndTheirCounts) {
    auto driver = CreateDriver();
    ASSERT_EQ(Open(driver.get(), ProfileDevice()), S_OK);

    ULONG count = 0;
    _DESTREAK_COEFFS* destreak = nullptr;
    ASSERT_EQ(driver->getFlatbedDestreakCoeffs(&count, &destreak), S_OK);
    // Fatal on purpose, as is the null check after it: the lines below index the second row.
    ASSERT_EQ(count, 2u);
    ASSERT_NE(destreak, nullptr);
    // FB_DESTREAK starts with its row count 2, followed by five numbers a row. The second row is
    // 600 1 2 12 4000, which gives 600 here and 12 as its fourth number.
    EXPECT_EQ(destreak[1].minResolution, 600u);
    EXPECT_EQ(destreak[1].maxNeighborhoodDiff, 12u);
    CoTaskMemFree(destreak);

    // No section: count 0, no array.
    count = 7;
    // A non-null value that is never dereferenced: the test passes only if the getter itself
    // writes null for an empty table.
    destreak = reinterpret_cast<_DESTREAK_COEFFS*>(1);
    ASSERT_EQ(driver->getSlideDestreakCoeffs(&count, &destreak), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(destreak, nullptr);

    _HW_DUSTNSCRATCH_COEFFS* hw = nullptr;
    ASSERT_EQ(driver->getHWSlideDustnscratchCoeffs(&count, &hw), S_OK);
    ASSERT_EQ(count, 1u);
    // The single row is 300 3 -5 10000 after the count 1, so the thresholds are its third and
    // fourth numbers, and the sign must survive the parsing.
    EXPECT_EQ(hw[0].IRdevThreshT1, -5.0);
    EXPECT_EQ(hw[0].IRdevThreshT2, 10000.0);
    CoTaskMemFree(hw);
    EXPECT_TRUE(HasLine(LogLines(), "CScanAttrib::GetHWSlideDustnscratchCoeffs"));

    // Exclusion areas: a zero-length block even for none, freed by the caller.
    count = 7;
    _EXCLUSION_AREAS* areas = nullptr;
    ASSERT_EQ(driver->getExclusionAreas(&count, &areas), S_OK);
    EXPECT_EQ(count, 0u);
    // Unlike the destreak table above, an empty result here is a real allocation. Callers
    // therefore have to go by the count, and must free the block even when the count is 0.
    EXPECT_NE(areas, nullptr);
    CoTaskMemFree(areas);

    // Null out-pointers are refused, not written through.
    EXPECT_EQ(driver->getFlatbedDestreakCoeffs(nullptr, &destreak), E_POINTER);
    EXPECT_EQ(driver->getFlatbedDestreakCoeffs(&count, nullptr), E_POINTER);
    EXPECT_EQ(driver->getSlideMatrix(nullptr), E_POINTER);
}

TEST_F(AttributeMethodsTest, WcfLengthThenText) {
    auto driver = CreateDriver();
    ASSERT_EQ(Open(driver.get(), ProfileDevice()), S_OK);
    ULONG size = 0;
    ASSERT_EQ(driver->getWCF(nullptr, &size), S_OK);
    // The ten digits alone: neither the line break before them nor the closing /WCF marker counts.
    ASSERT_EQ(size, 10u);
    BYTE buffer[16];
    // The fill byte marks what the getter has not touched.
    std::memset(buffer, 0xEE, sizeof(buffer));
    // On input the size is the room in the buffer. With 4 of 10 characters asked for, the text is
    // cut to "0123" and the call still succeeds, so truncation shows only by comparing with the
    // length asked for first.
    size = 4;
    ASSERT_EQ(driver->getWCF(buffer, &size), S_OK);
    EXPECT_EQ(size, 4u);
    // Built with an explicit length because no terminator is written: the byte after the fourth
    // character keeps its fill value.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "0123");
    EXPECT_EQ(buffer[4], 0xEE);
    EXPECT_EQ(driver->getWCF(buffer, nullptr), S_OK);  // nothing to do
}

}  // namespace
}  // namespace wren::test
