// Colour and tone sections: the colour matrices, colour coefficients, the grey matrix, dark
// tuning and the dark values of the fixed algorithm, with their getters.
#include <cmath>
#include <cstring>
#include <vector>

#include "logging/trace.h"
#include "profile/scan_attrib.h"
#include "profile/scan_attrib_support.h"

namespace {

using namespace wren::profile::attrib;

// Default for the nine-value matrices. Multiplying a colour triple by the identity returns it
// unchanged, so a profile without a given matrix section gets no colour correction from that
// matrix.
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Serves the six-value log matrices. LoadMatrix copies as many doubles as the section's count from
// the default array, so an array may be longer than the section, as here, but must not be shorter.
constexpr double kZeros[18] = {};
// Default for both 18-value negative matrices, written six to a row as they are dumped. The last
// two entries in each row are 0, so with these defaults the fifth and sixth inputs of a row add
// nothing.
constexpr double kNegative6x3[18] = {0.315,  -0.1,   0.112,  -0.086, 0, 0,  //
                                     -0.078, -0.289, -0.136, -0.245, 0, 0,  //
                                     -0.066, -0.227, 0.043,  0.005,  0, 0};
// Three identical pairs of 1.5 and 3.6. The sections that use it are dumped two values per line,
// so each pair lands on its own line.
constexpr double kNegativeOECF[6] = {1.5, 3.6, 1.5, 3.6, 1.5, 3.6};

// One range for every entry of a matrix, OECF or GRAY section. A single value outside it rejects
// the whole section, because the loaders take either all values or all defaults.
constexpr double kMatrixMin = -5.0;
constexpr double kMatrixMax = 5.0;
// Wider range for the offset, slope and gamma sections. It also covers the tenth value of the
// negative sections, the density step.
constexpr double kCoeffsMin = -100.0;
constexpr double kCoeffsMax = 100.0;

// State of a coefficient record before a loader has run. The record is value-initialised first, so
// the offsets start at zero and the initialized flag stays clear; only the loaders set that flag.
// Slopes and gammas must be set to 1 explicitly, since a zero slope would flatten a channel.
_COLOR_COEFFS_FIX InitialColorCoeffs() {
    _COLOR_COEFFS_FIX c{};
    c.redSlope = c.greenSlope = c.blueSlope = 1.0;
    c.redGamma = c.greenGamma = c.blueGamma = 1.0;
    c.negDensityStepSize = 0.069;
    return c;
}

// Spreads three red, green, blue triples over the record's named fields. The loaders pass pointers
// into one flat array, so for nine values offsets are entries 0 to 2, slopes 3 to 5 and gammas 6
// to 8. Offsets and gammas must not be null. Other fields, such as the density step and the flags,
// are left as they were.
void SetOffsetsSlopesGammas(_COLOR_COEFFS_FIX& c, const double* offsets, const double* slopes,
                            const double* gammas) {
    c.redOffset = offsets[0];
    c.greenOffset = offsets[1];
    c.blueOffset = offsets[2];
    // The six-value sections hold no slopes and pass null here, which gives each channel a slope
    // of 1.
    c.redSlope = slopes ? slopes[0] : 1.0;
    c.greenSlope = slopes ? slopes[1] : 1.0;
    c.blueSlope = slopes ? slopes[2] : 1.0;
    c.redGamma = gammas[0];
    c.greenGamma = gammas[1];
    c.blueGamma = gammas[2];
}

// What the flatbed loaders fall back to: no offsets, unit slopes and gammas.
void SetDefaultOffsetsSlopesGammas(_COLOR_COEFFS_FIX& c) {
    const double zeros[3] = {0, 0, 0};
    const double ones[3] = {1, 1, 1};
    SetOffsetsSlopesGammas(c, zeros, ones, ones);
}

// Narrows the full record to the older layout for the getters that return it. useFixedAlgorithm is
// not carried over, so a caller that has to know which algorithm the values were meant for needs
// the getter that returns _COLOR_COEFFS_FIX.
void ToColorCoeffs(const _COLOR_COEFFS_FIX& from, _COLOR_COEFFS* to) {
    to->initialized = from.initialized;
    to->redOffset = from.redOffset;
    to->greenOffset = from.greenOffset;
    to->blueOffset = from.blueOffset;
    to->redSlope = from.redSlope;
    to->greenSlope = from.greenSlope;
    to->blueSlope = from.blueSlope;
    to->redGamma = from.redGamma;
    to->greenGamma = from.greenGamma;
    to->blueGamma = from.blueGamma;
    to->negDensityStepSize = from.negDensityStepSize;
}

template <size_t N>
void CopyValues(const double (&from)[N], double* to) {
    // The size comes from the source's array type, so this works for true arrays only; a pointer
    // argument fails to compile instead of copying the wrong number of bytes. The destination
    // needs room for N doubles.
    std::memcpy(to, from, sizeof(from));
}

}  // namespace

// Gives the coefficient records, matrices and OECF values usable contents before any profile is
// read. It overwrites them unconditionally, so it has to run before the loaders; run afterwards,
// it would throw away what they had read. The grey matrix and the dark records are not touched
// here.
void CScanAttrib::SetInitialColorState() {
    const _COLOR_COEFFS_FIX initial = InitialColorCoeffs();
    for (_COLOR_COEFFS_FIX* c :
         {&m_negCoeffs, &m_slideCoeffs, &m_kchromeSlideCoeffs, &m_flatbedCoeffs, &m_s3lNegCoeffs,
          &m_s3lSlideCoeffs, &m_s3lKchromeSlideCoeffs, &m_s3lFlatbedCoeffs, &m_adfCoeffs,
          &m_flatbedCoeffsMaxPix})
        *c = initial;
    for (double* m : {m_slideMatrix, m_kchromeSlideMatrix, m_s3lSlideMatrix,
                      m_s3lKchromeSlideMatrix, m_printMatrix, m_s3lPrintMatrix, m_adfMatrix,
                      m_neg3x3Matrix, m_s3lNeg3x3Matrix, m_printMatrixMaxPix, m_adfMatrixMaxPix})
        std::memcpy(m, kIdentity, sizeof(kIdentity));
    // The loop variable is a plain pointer, so sizeof could not give the array's size and the six
    // elements are spelled out. All-zero bytes are 0.0 in IEEE doubles.
    for (double* m : {m_slideLogMatrix, m_kchromeSlideLogMatrix, m_s3lSlideLogMatrix,
                      m_s3lKchromeSlideLogMatrix, m_printLogMatrix, m_s3lPrintLogMatrix})
        std::memset(m, 0, 6 * sizeof(double));
    CopyValues(kNegative6x3, m_neg6x3Matrix);
    CopyValues(kNegative6x3, m_s3lNeg3x6Matrix);
    CopyValues(kNegativeOECF, m_negOECFCoeffs);
    CopyValues(kNegativeOECF, m_s3lNegOECFCoeffs);
}

// Loads the two matrices for the MAXPIX case. Loading them does not set
// m_bSpecialMaxPixProcessing; that depends on the MAXPIX coefficient sections, so these matrices
// may hold profile values while the flag is still 0.
void CScanAttrib::LoadMaxPixMatrices(const CScannerProfile* profile, const char* ccdTag) {
    LoadMatrix(profile, ccdTag, 9, m_printMatrixMaxPix, kIdentity, "FB_MAXPIX", 3, kMatrixMin,
               kMatrixMax);
    LoadMatrix(profile, ccdTag, 9, m_adfMatrixMaxPix, kIdentity, "ADF_MAXPIX", 3, kMatrixMin,
               kMatrixMax);
}

void CScanAttrib::LoadOECFMatrices(const CScannerProfile* profile, const char* ccdTag) {
    LoadMatrix(profile, ccdTag, 6, m_negOECFCoeffs, kNegativeOECF, "NEGATIVE_OECF_COEFFS", 2,
               kMatrixMin, kMatrixMax);
    LoadMatrix(profile, ccdTag, 6, m_s3lNegOECFCoeffs, kNegativeOECF, "S3L_NEGATIVE_OECF_COEFFS", 2,
               kMatrixMin, kMatrixMax);
}

// Table-driven loading: each row names a section, the member it fills, its size and its fallback.
// To add a matrix, add a row whose count is no larger than both the destination and the default
// array, since LoadMatrix copies through bare pointers and cannot check either.
void CScanAttrib::LoadMatrixSections(const CScannerProfile* profile, const char* ccdTag) {
    struct Section {
        const char* name;
        double* destination;
        WORD count;
        // Affects only how the values are laid out in the log, not how they are read or stored.
        WORD perLine;
        const double* defaults;
    };
    const Section sections[] = {
        {"SLIDE", m_slideMatrix, 9, 3, kIdentity},
        {"KODACHROME_SLIDE", m_kchromeSlideMatrix, 9, 3, kIdentity},
        {"S3L_SLIDE", m_s3lSlideMatrix, 9, 3, kIdentity},
        {"S3L_KODACHROME_SLIDE", m_s3lKchromeSlideMatrix, 9, 3, kIdentity},
        {"SLIDELOG", m_slideLogMatrix, 6, 2, kZeros},
        {"KODACHROME_SLIDELOG", m_kchromeSlideLogMatrix, 6, 2, kZeros},
        {"S3L_SLIDELOG", m_s3lSlideLogMatrix, 6, 2, kZeros},
        {"S3L_KODACHROME_SLIDELOG", m_s3lKchromeSlideLogMatrix, 6, 2, kZeros},
        {"FB", m_printMatrix, 9, 3, kIdentity},
        {"FBLOG", m_printLogMatrix, 6, 2, kZeros},
        {"S3L_FB", m_s3lPrintMatrix, 9, 3, kIdentity},
        {"S3L_FBLOG", m_s3lPrintLogMatrix, 6, 2, kZeros},
        {"ADF", m_adfMatrix, 9, 3, kIdentity},
        {"POST", m_neg3x3Matrix, 9, 3, kIdentity},
        {"S3L_POST", m_s3lNeg3x3Matrix, 9, 3, kIdentity},
        {"NEG6X3", m_neg6x3Matrix, 18, 6, kNegative6x3},
        {"S3L_NEG3x6", m_s3lNeg3x6Matrix, 18, 6, kNegative6x3},
    };
    for (const Section& s : sections)
        LoadMatrix(profile, ccdTag, s.count, s.destination, s.defaults, s.name, s.perLine,
                   kMatrixMin, kMatrixMax);
}

// Loads the coefficient records that share the offset, slope and gamma layout, each from a plain
// section and a _FIX twin. The ordinary flatbed record is not in the table because it has an extra
// six-value form, which LoadFlatbedCoeffs handles.
void CScanAttrib::LoadColorSections(const CScannerProfile* profile, const char* ccdTag) {
    struct Section {
        _COLOR_COEFFS_FIX* destination;
        const char* name;
        const char* fixedName;
        // True for sections that carry a tenth value, the density step.
        bool negative;
    };
    const Section sections[] = {
        {&m_negCoeffs, "NEGCOEFFS", "NEGCOEFFS_FIX", true},
        {&m_s3lNegCoeffs, "S3L_NEGCOEFFS", "S3L_NEGCOEFFS_FIX", true},
        {&m_slideCoeffs, "SLIDECOEFFS", "SLIDECOEFFS_FIX", false},
        {&m_s3lSlideCoeffs, "S3L_SLIDECOEFFS", "S3L_SLIDECOEFFS_FIX", false},
        {&m_kchromeSlideCoeffs, "KODACHROME_SLIDECOEFFS", "KODACHROME_SLIDECOEFFS_FIX", false},
        {&m_s3lKchromeSlideCoeffs, "S3L_KODACHROME_SLIDECOEFFS", "S3L_KODACHROME_SLIDECOEFFS_FIX",
         false},
        {&m_s3lFlatbedCoeffs, "S3L_FBCOEFFS", "S3L_FBCOEFFS_FIX", false},
        {&m_adfCoeffs, "ADFCOEFFS", "ADFCOEFFS_FIX", false},
    };
    for (const Section& s : sections)
        LoadColorCoeffs(profile, ccdTag, s.destination, s.name, s.fixedName, kCoeffsMin, kCoeffsMax,
                        s.negative);
}

// Fills one matrix with either the complete section or the complete default, never a mixture. Both
// count and the pointers come from the caller: destination and defaults must each hold at least
// count doubles.
void CScanAttrib::LoadMatrix(const CScannerProfile* profile, const char* ccdTag, WORD count,
                             double* destination, const double* defaults, const char* name,
                             WORD perLine, double min, double max) {
    CHRESULT trace("CScanAttrib::LoadMatrix");
    // Reading goes into a scratch buffer so that a section that fails halfway, or holds one value
    // out of range, leaves nothing behind in the destination.
    std::vector<double> values(count, 0.0);
    if (Read(profile, name, ccdTag, values.data(), count) &&
        ValidateRange(values.data(), count, min, max)) {
        m_pLog->LogF(kLine, "parsed SPF section %s. %d entries, min val = %0.4f, max val = %0.4f",
                     name, count, min, max);
        std::memcpy(destination, values.data(), count * sizeof(double));
    } else {
        m_pLog->LogF(kLine,
                     "failed to parse/validate SPF section %s, using default values. %d entries, "
                     "min val = %0.4f, max val = %0.4f",
                     name, count, min, max);
        std::memcpy(destination, defaults, count * sizeof(double));
    }
    // Dumped after the choice is made, so the log shows the values in force, whether they came
    // from the profile or from the defaults.
    DumpValues(count, perLine, destination);
}

// Prefers the _FIX section over the plain one and records that choice in useFixedAlgorithm. The
// result is built in a local record and assigned at the end, so the member changes in one step.
// Nine values are expected, or ten for negatives.
void CScanAttrib::LoadColorCoeffs(const CScannerProfile* profile, const char* ccdTag,
                                  _COLOR_COEFFS_FIX* destination, const char* name,
                                  const char* fixedName, double min, double max, bool negative) {
    CHRESULT trace("CScanAttrib::LoadColorCoeffs");
    const WORD n = negative ? 10 : 9;
    // These settings are the fallback: if neither section is usable, offsets stay 0, slopes and
    // gammas stay 1, and the density step is 0.065 for negatives or 0 for the rest.
    _COLOR_COEFFS_FIX c{};
    c.redSlope = c.greenSlope = c.blueSlope = 1.0;
    c.redGamma = c.greenGamma = c.blueGamma = 1.0;
    c.negDensityStepSize = negative ? 0.065 : 0.0;

    // Each section into its own array: a _FIX section cut short must not leave its first values
    // over those of a complete plain section.
    double plain[10] = {};
    double fixed[10] = {};
    const bool plainRead = Read(profile, name, ccdTag, plain, n);
    const bool fixedRead = Read(profile, fixedName, ccdTag, fixed, n);
    // The choice depends on which section could be read, before the range check. If the _FIX
    // section reads but holds a value such as 150, outside -100 to 100, the record gets the
    // defaults and the plain section is not consulted.
    const double* values = fixedRead ? fixed : plain;
    c.useFixedAlgorithm = fixedRead ? 1 : 0;

    if ((plainRead || fixedRead) && ValidateRange(values, n, min, max)) {
        m_pLog->LogF(kLine, "parsed/validated SPF sections %s or %s", name, fixedName);
        // For example, 0.1, 0.2, 0.3, 1, 1, 1, 1.8, 1.9, 2.0 gives a red offset of 0.1, a red
        // slope of 1 and a red gamma of 1.8. A negative section's tenth value, at index 9, is
        // taken separately below.
        SetOffsetsSlopesGammas(c, values, values + 3, values + 6);
        if (negative)
            c.negDensityStepSize = values[9];
    } else {
        m_pLog->LogF(kLine, "failed parse/validate of SPF sections %s or %s, using default values",
                     name, fixedName);
    }
    // Set on both paths, so it says that the loader has run, not that the profile supplied the
    // values.
    c.initialized = 1;
    DumpRecord(*m_pLog, c, "COLOR_COEFFS_FIX", min, max);
    *destination = c;
}

// Chooses among three generations of the section: nine values for the fixed algorithm, nine plain
// values, then the older six without slopes. All three are read up front into separate arrays, so
// a failed read of one cannot disturb another.
void CScanAttrib::LoadFlatbedCoeffs(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadFlatbedCoeffs");
    double six[6] = {};
    double nine[9] = {};
    double nineFixed[9] = {};
    const bool sixRead = Read(profile, "FBCOEFFS", ccdTag, six, 6);
    const bool nineRead = Read(profile, "FBCOEFFS_2", ccdTag, nine, 9);
    const bool nineFixedRead = Read(profile, "FBCOEFFS_2_FIX", ccdTag, nineFixed, 9);

    _COLOR_COEFFS_FIX c{};
    c.useFixedAlgorithm = nineFixedRead ? 1 : 0;
    const double* nineValues = nineFixedRead ? nineFixed : nine;
    // Only one nine-value set is checked, the _FIX one if it was read. When that set is missing or
    // out of range, the six-value section still gets its chance before the defaults apply.
    if ((nineFixedRead || nineRead) && ValidateRange(nineValues, 9, kCoeffsMin, kCoeffsMax)) {
        m_pLog->LogF(kLine, "parsed/validated SPF sections FBCOEFFS_2_FIX or FBCOEFFS_2");
        SetOffsetsSlopesGammas(c, nineValues, nineValues + 3, nineValues + 6);
    } else if (sixRead && ValidateRange(six, 6, kCoeffsMin, kCoeffsMax)) {
        m_pLog->LogF(kLine, "parsed/validated SPF section FBCOEFFS");
        // Six values are offsets followed directly by gammas: 0, 0, 0, 1.8, 1.9, 2.0 gives zero
        // offsets, unit slopes and gammas of 1.8, 1.9 and 2.0.
        SetOffsetsSlopesGammas(c, six, nullptr, six + 3);
    } else {
        m_pLog->LogF(kLine,
                     "failed parse/validate of SPF sections FBCOEFFS_2_FIX, FBCOEFFS_2, or "
                     "FBCOEFFS: using default values");
        SetDefaultOffsetsSlopesGammas(c);
    }
    c.negDensityStepSize = 0.0;
    c.initialized = 1;
    DumpRecord(*m_pLog, c, "COLOR_COEFFS_FIX", kCoeffsMin, kCoeffsMax);
    m_flatbedCoeffs = c;
}

// Same scheme as LoadColorCoeffs, but for six-value sections without slopes. In addition, accepted
// values switch on special MAXPIX processing.
void CScanAttrib::LoadFlatbedCoeffsMaxPix(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadFlatbedCoeffsMaxPix");
    double plain[6] = {};
    double fixed[6] = {};
    const bool plainRead = Read(profile, "FBCOEFFS_MAXPIX", ccdTag, plain, 6);
    const bool fixedRead = Read(profile, "FBCOEFFS_MAXPIX_FIX", ccdTag, fixed, 6);
    const double* values = fixedRead ? fixed : plain;

    _COLOR_COEFFS_FIX c{};
    c.useFixedAlgorithm = fixedRead ? 1 : 0;
    if ((plainRead || fixedRead) && ValidateRange(values, 6, kCoeffsMin, kCoeffsMax)) {
        m_pLog->LogF(kLine, "parsed/validated SPF sections FBCOEFFS_MAXPIX or FBCOEFFS_MAXPIX_FIX");
        SetOffsetsSlopesGammas(c, values, nullptr, values + 3);
        // Raised only when the profile supplied valid values. The failure path leaves the flag
        // alone instead of clearing it, because LoadSharpSmoothCoeffsMaxPix may raise the same
        // flag from its own section.
        m_bSpecialMaxPixProcessing = 1;
    } else {
        m_pLog->LogF(kLine,
                     "failed parse/validate of SPF sections FBCOEFFS_MAXPIX or "
                     "FBCOEFFS_MAXPIX_FIX, using default values");
        SetDefaultOffsetsSlopesGammas(c);
    }
    c.negDensityStepSize = 0.0;
    c.initialized = 1;
    DumpRecord(*m_pLog, c, "COLOR_COEFFS_FIX", kCoeffsMin, kCoeffsMax);
    m_flatbedCoeffsMaxPix = c;
}

// Reads three channel weights followed by offset, slope and gamma. All six share the matrix range
// of -5 to 5, so a large offset also sends the whole record to the defaults.
void CScanAttrib::LoadGrayMatrixCoeffs(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadGrayMatrixCoeffs");
    double values[6] = {};
    _GRAY_MATRIX_COEFFS g{};
    if (Read(profile, "GRAY", ccdTag, values, 6) &&
        ValidateRange(values, 6, kMatrixMin, kMatrixMax)) {
        m_pLog->LogF(kLine, "parsed/validated SPF section GRAY");
        g.matrix[0] = values[0];
        g.matrix[1] = values[1];
        g.matrix[2] = values[2];
        g.offset = values[3];
        g.slope = values[4];
        g.gamma = values[5];
    } else {
        m_pLog->LogF(kLine, "failed parse/validate of SPF section GRAY, using default values");
        // The familiar luma weights for red, green and blue. They add up to 1, so a neutral pixel
        // keeps its level: 100, 100, 100 gives 30 + 59 + 11 = 100.
        g.matrix[0] = 0.3;
        g.matrix[1] = 0.59;
        g.matrix[2] = 0.11;
        g.offset = 0.0;
        g.slope = 1.0;
        g.gamma = 1.0;
    }
    g.initialized = 1;
    DumpRecord(*m_pLog, g, "GRAY", kMatrixMin, kMatrixMax);
    m_grayMatrixCoeffs = g;
}

// Accepts the 13-value DARK_VALUES_2 or the older 9-value DARK_VALUES. Unlike the choice between
// plain and _FIX sections, a 13-value section that fails the range check still lets the 9-value
// one be used.
void CScanAttrib::LoadDarkTuningCoeffs(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadDarkTuningCoeffs");
    constexpr double kMin = 0.0;
    constexpr double kMax = 1000.0;
    double nine[9] = {};
    double thirteen[13] = {};
    const bool nineRead = Read(profile, "DARK_VALUES", ccdTag, nine, 9);
    const bool thirteenRead = Read(profile, "DARK_VALUES_2", ccdTag, thirteen, 13);

    _DARK_TUNING_COEFFS_2 d{};
    // The first eight values mean the same in both forms, so one helper serves both. Index 8 is
    // where they part: it is the exposure slope in the old form but the first ADF value in the new
    // one.
    auto takeEight = [&d](const double* v) {
        d.printLinearizeBreakPoint = Truncated(v[0]);
        d.printLinearizeSmoothingRange = Truncated(v[1]);
        d.printMatrixBreakPoint = Truncated(v[2]);
        d.printMatrixSmoothingRange = Truncated(v[3]);
        d.slideLinearizeBreakPoint = Truncated(v[4]);
        d.slideLinearizeSmoothingRange = Truncated(v[5]);
        d.slideMatrixBreakPoint = Truncated(v[6]);
        d.slideMatrixSmoothingRange = Truncated(v[7]);
    };
    if (thirteenRead && ValidateRange(thirteen, 13, kMin, kMax)) {
        m_pLog->LogF(kLine, "parsed/validated SPF section DARK_VALUES_2");
        takeEight(thirteen);
        d.adfLinearizeBreakPoint = Truncated(thirteen[8]);
        d.adfLinearizeSmoothingRange = Truncated(thirteen[9]);
        d.adfMatrixBreakPoint = Truncated(thirteen[10]);
        d.adfMatrixSmoothingRange = Truncated(thirteen[11]);
        // The slope moved to the end to make room for the four ADF values. The old form has no ADF
        // values, so those fields stay zero when it is used.
        d.maxFlatbedExposureSlope = thirteen[12];
    } else if (nineRead && ValidateRange(nine, 9, kMin, kMax)) {
        m_pLog->LogF(kLine, "parsed/validated SPF section DARK_VALUES");
        takeEight(nine);
        d.maxFlatbedExposureSlope = nine[8];
    } else {
        m_pLog->LogF(kLine,
                     "failed parse/validate of SPF sections DARK_VALUES or DARK_VALUES_2, using "
                     "default values");
        // Only the slope gets a default of its own; the break points and smoothing ranges stay
        // zero from the initialisation above.
        d.maxFlatbedExposureSlope = 100.0;
    }
    // Drops the fraction whichever branch supplied the slope, so 12.7 is stored as 12 although the
    // field itself can hold fractions.
    d.maxFlatbedExposureSlope = std::trunc(d.maxFlatbedExposureSlope);
    d.initialized = 1;
    DumpRecord(*m_pLog, d, "DARK_TUNING_COEFFS_2", LONG{0}, LONG{1000});
    m_darkTuningCoeffs = d;
}

// One section feeds three records: 15 values, five each for print, slide and negative. The whole
// section must pass, so one bad negative value puts the print and slide records on the defaults
// too.
void CScanAttrib::LoadDarkValuesFix(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadDarkValuesFix");
    constexpr double kMin = 0.0;
    constexpr double kMax = 2621.0;
    double values[15] = {};
    // This order has to match both the order of the groups in the section and the titles used for
    // the dump below.
    _DARK_VALUES_FIX* records[3] = {&m_printDarkValuesFix, &m_slideDarkValuesFix,
                                    &m_negDarkValuesFix};
    if (Read(profile, "DARK_VALUES_FIX", ccdTag, values, 15) &&
        ValidateRange(values, 15, kMin, kMax)) {
        m_pLog->LogF(kLine, "parsed/validated SPF section DARK_VALUES_FIX");
        for (int r = 0; r < 3; ++r) {
            // Record r starts at index 5 * r: print uses 0 to 4, slide 5 to 9 and negative 10 to
            // 14.
            const double* v = values + 5 * r;
            _DARK_VALUES_FIX& d = *records[r];
            d.darkAchromMidpointDensity = v[0];
            d.darkAchromSlope = v[1];
            d.selDPMaxDensity = v[2];
            d.selDPRadius = v[3];
            d.selDPFlare = Truncated(v[4]);
            d.useFixAlgorithm = 1;
        }
    } else {
        m_pLog->LogF(kLine,
                     "failed parse/validate of SPF section DARK_VALUES_FIX, using default values");
        _DARK_VALUES_FIX d{};
        d.darkAchromMidpointDensity = 2.0;
        d.darkAchromSlope = 4.0;
        d.selDPMaxDensity = 2.0;
        d.selDPRadius = 1.0;
        d.selDPFlare = 327;
        // Tells users of the record that these are fallback values; the branch above sets 1 for
        // values read from the profile.
        d.useFixAlgorithm = 0;
        for (_DARK_VALUES_FIX* record : records) *record = d;
    }
    const char* titles[3] = {"print DARK_VALUES_FIX", "slide DARK_VALUES_FIX",
                             "negative DARK_VALUES_FIX"};
    for (int r = 0; r < 3; ++r) {
        // Has to come after the branches, since the fallback assigns whole records and would wipe
        // a flag set earlier.
        records[r]->initialized = 1;
        DumpRecord(*m_pLog, *records[r], titles[r], LONG{0}, LONG{2621});
    }
}

// ---- Getters ------------------------------------------------------------------------------------

void CScanAttrib::getNegCoeffs(_COLOR_COEFFS* c) const {
    // The getters come in pairs: this form gives the older layout without useFixedAlgorithm, the
    // one ending in 2 the whole record. None of them checks its pointer, so callers must pass
    // valid storage.
    ToColorCoeffs(m_negCoeffs, c);
}
void CScanAttrib::getNegCoeffs2(_COLOR_COEFFS_FIX* c) const {
    *c = m_negCoeffs;
}
void CScanAttrib::getSlideCoeffs(_COLOR_COEFFS* c) const {
    ToColorCoeffs(m_slideCoeffs, c);
}
void CScanAttrib::getSlideCoeffs2(_COLOR_COEFFS_FIX* c) const {
    *c = m_slideCoeffs;
}
void CScanAttrib::getKchromeSlideCoeffs(_COLOR_COEFFS* c) const {
    ToColorCoeffs(m_kchromeSlideCoeffs, c);
}
void CScanAttrib::getKchromeSlideCoeffs2(_COLOR_COEFFS_FIX* c) const {
    *c = m_kchromeSlideCoeffs;
}
// The 9 in the parameter is only a note to the reader, because an array parameter is really a
// pointer. The amount copied follows from the member's type, so the caller must supply room for
// all nine doubles.
void CScanAttrib::getSlideMatrix(double m[9]) const {
    CopyValues(m_slideMatrix, m);
}
void CScanAttrib::getSlideLogMatrix(double m[6]) const {
    CopyValues(m_slideLogMatrix, m);
}
void CScanAttrib::getPrintMatrix(double m[9]) const {
    CopyValues(m_printMatrix, m);
}
void CScanAttrib::getADFMatrix(double m[9]) const {
    CopyValues(m_adfMatrix, m);
}
void CScanAttrib::getNeg3x3Matrix(double m[9]) const {
    CopyValues(m_neg3x3Matrix, m);
}
void CScanAttrib::getNeg6x3Matrix(double m[18]) const {
    CopyValues(m_neg6x3Matrix, m);
}

// Fills the older record field by field and leaves out the four ADF values, which only
// getDarkTuningCoeffs2 returns.
void CScanAttrib::getDarkTuningCoeffs(_DARK_TUNING_COEFFS* d) const {
    const _DARK_TUNING_COEFFS_2& s = m_darkTuningCoeffs;
    d->initialized = s.initialized;
    d->printLinearizeBreakPoint = s.printLinearizeBreakPoint;
    d->printLinearizeSmoothingRange = s.printLinearizeSmoothingRange;
    d->printMatrixBreakPoint = s.printMatrixBreakPoint;
    d->printMatrixSmoothingRange = s.printMatrixSmoothingRange;
    d->slideLinearizeBreakPoint = s.slideLinearizeBreakPoint;
    d->slideLinearizeSmoothingRange = s.slideLinearizeSmoothingRange;
    d->slideMatrixBreakPoint = s.slideMatrixBreakPoint;
    d->slideMatrixSmoothingRange = s.slideMatrixSmoothingRange;
    d->maxFlatbedExposureSlope = s.maxFlatbedExposureSlope;
}
void CScanAttrib::getDarkTuningCoeffs2(_DARK_TUNING_COEFFS_2* d) const {
    *d = m_darkTuningCoeffs;
}
void CScanAttrib::getPrintDarkValuesFix(_DARK_VALUES_FIX* v) const {
    *v = m_printDarkValuesFix;
}
void CScanAttrib::getSlideDarkValuesFix(_DARK_VALUES_FIX* v) const {
    *v = m_slideDarkValuesFix;
}
void CScanAttrib::getNegDarkValuesFix(_DARK_VALUES_FIX* v) const {
    *v = m_negDarkValuesFix;
}
void CScanAttrib::getFlatbedCoeffs(_COLOR_COEFFS* c) const {
    ToColorCoeffs(m_flatbedCoeffs, c);
}
void CScanAttrib::getFlatbedCoeffs2(_COLOR_COEFFS_FIX* c) const {
    *c = m_flatbedCoeffs;
}
void CScanAttrib::getADFCoeffs(_COLOR_COEFFS* c) const {
    ToColorCoeffs(m_adfCoeffs, c);
}
void CScanAttrib::getADFCoeffs2(_COLOR_COEFFS_FIX* c) const {
    *c = m_adfCoeffs;
}
// Becomes 1 once LoadFlatbedCoeffsMaxPix or LoadSharpSmoothCoeffsMaxPix has accepted a section, so
// the result is complete only after both have run.
void CScanAttrib::getSpecialMaxPixProcessing(char* special) const {
    *special = static_cast<char>(m_bSpecialMaxPixProcessing);
}
void CScanAttrib::getPrintMatrixMaxPix(double m[9]) const {
    CopyValues(m_printMatrixMaxPix, m);
}
void CScanAttrib::getADFMatrixMaxPix(double m[9]) const {
    CopyValues(m_adfMatrixMaxPix, m);
}
void CScanAttrib::getFlatbedCoeffsMaxPix(_COLOR_COEFFS* c) const {
    ToColorCoeffs(m_flatbedCoeffsMaxPix, c);
}
void CScanAttrib::getFlatbedCoeffsMaxPix2(_COLOR_COEFFS_FIX* c) const {
    *c = m_flatbedCoeffsMaxPix;
}
void CScanAttrib::getGrayMatrixCoeffs(_GRAY_MATRIX_COEFFS* g) const {
    *g = m_grayMatrixCoeffs;
}
void CScanAttrib::getPrintLogMatrix(double m[6]) const {
    CopyValues(m_printLogMatrix, m);
}
void CScanAttrib::getKchromeSlideMatrix(double m[9]) const {
    CopyValues(m_kchromeSlideMatrix, m);
}
void CScanAttrib::getKchromeSlideLogMatrix(double m[6]) const {
    CopyValues(m_kchromeSlideLogMatrix, m);
}
void CScanAttrib::getS3LSlideMatrix(double m[9]) const {
    CopyValues(m_s3lSlideMatrix, m);
}
void CScanAttrib::getS3LSlideLogMatrix(double m[6]) const {
    CopyValues(m_s3lSlideLogMatrix, m);
}
void CScanAttrib::getS3LKchromeSlideMatrix(double m[9]) const {
    CopyValues(m_s3lKchromeSlideMatrix, m);
}
void CScanAttrib::getS3LKchromeSlideLogMatrix(double m[6]) const {
    CopyValues(m_s3lKchromeSlideLogMatrix, m);
}
void CScanAttrib::getS3LPrintMatrix(double m[9]) const {
    CopyValues(m_s3lPrintMatrix, m);
}
void CScanAttrib::getS3LPrintLogMatrix(double m[6]) const {
    CopyValues(m_s3lPrintLogMatrix, m);
}
void CScanAttrib::getS3LNeg3x3Matrix(double m[9]) const {
    CopyValues(m_s3lNeg3x3Matrix, m);
}
void CScanAttrib::getS3LNeg3x6Matrix(double m[18]) const {
    CopyValues(m_s3lNeg3x6Matrix, m);
}
// The S3L coefficient getters have no reduced form; they return the full record, including
// useFixedAlgorithm.
void CScanAttrib::getS3LSlideCoeffs(_COLOR_COEFFS_FIX* c) const {
    *c = m_s3lSlideCoeffs;
}
void CScanAttrib::getS3LKchromeSlideCoeffs(_COLOR_COEFFS_FIX* c) const {
    *c = m_s3lKchromeSlideCoeffs;
}
void CScanAttrib::getS3LFlatbedCoeffs(_COLOR_COEFFS_FIX* c) const {
    *c = m_s3lFlatbedCoeffs;
}
void CScanAttrib::getS3LNegCoeffs(_COLOR_COEFFS_FIX* c) const {
    *c = m_s3lNegCoeffs;
}
void CScanAttrib::getNegOECFCoeffs(double c[6]) const {
    CopyValues(m_negOECFCoeffs, c);
}
void CScanAttrib::getS3LNegOECFCoeffs(double c[6]) const {
    CopyValues(m_s3lNegOECFCoeffs, c);
}
