// Sharpening, defaults and area sections: the single-record sections that are not colour or tone
// data, the bezel areas and the raw WCF block, with their getters. Most sections follow one rule
// (read, check, fall back), so each is one row below.
#include <algorithm>
#include <cstring>
#include <vector>

#include "logging/trace.h"
#include "profile/scan_attrib.h"
#include "profile/scan_attrib_support.h"

namespace {

using namespace wren::profile::attrib;
using SS = _SHARP_SMOOTH_COEFFS;
using SS2 = _SHARP_SMOOTH_COEFFS_2;

// ---- Fields in section order ----------------------------------------------------------------

// The 8-value form; the 7-value form lacks the last field.
const Field<SS> kSharpSmoothFields[] = {
    &SS::sharpenStrength0, &SS::sharpenStrength1,         &SS::sharpenStrength2,
    &SS::sharpenStrength3, &SS::sharpenStrength4,         &SS::smoothingMin,
    &SS::smoothingLimit,   &SS::scannerLacksBWSharpening,
};
// The 17-value form; the 16-value form lacks the last field.
const Field<SS2> kSharpSmooth2Fields[] = {
    &SS2::useBiselSmooth,           &SS2::useBiselSharp,
    &SS2::biselSharpenStrength0,    &SS2::biselSharpenStrength1,
    &SS2::biselSharpenStrength2,    &SS2::biselSharpenStrength3,
    &SS2::biselSharpenStrength4,    &SS2::biselSharpenNoise0,
    &SS2::biselSharpenNoise1,       &SS2::biselSharpenNoise2,
    &SS2::biselSharpenNoise3,       &SS2::biselSharpenNoise4,
    &SS2::biselSmoothNoise,         &SS2::biselSmoothSmooth,
    &SS2::biselSharpSmooth,         &SS2::biselSharpClip,
    &SS2::scannerLacksBWSharpening,
};
// Each field list gives the order of the values in its section. The default list further down is
// matched by position, so adding, removing or moving a field here means making the same change
// there.
const Field<_DEFAULTS> kDefaultsFields[] = {
    &_DEFAULTS::defaultPhotoResolution,
    &_DEFAULTS::defaultXPAResolution,
    &_DEFAULTS::negativeCapable,
    &_DEFAULTS::XPAneedsAutoMirror,
    &_DEFAULTS::grayChannel,
    &_DEFAULTS::defaultHighlight,
    &_DEFAULTS::defaultShadowADF,
    &_DEFAULTS::scannerGammaFixed,
    &_DEFAULTS::enhancedColorByDefault,
    &_DEFAULTS::lidColor,
    &_DEFAULTS::adfLidColor,
};
const Field<_ENHANCED_DEFAULTS> kEnhancedDefaultsFields[] = {
    &_ENHANCED_DEFAULTS::useNextGenPipeline,   &_ENHANCED_DEFAULTS::defaultReflectiveScale,
    &_ENHANCED_DEFAULTS::defaultXPAScale,      &_ENHANCED_DEFAULTS::defaultADFScale,
    &_ENHANCED_DEFAULTS::defaultADFResolution, &_ENHANCED_DEFAULTS::gainHeadroomPrints,
    &_ENHANCED_DEFAULTS::gainHeadroomSlides,
};
// Three channel strengths come first, then the two pixel skips. They share one range in the
// section row, which is why its upper bound is far larger than a strength alone might suggest.
const Field<_SOFTEN_CENTER_COEFFS> kSoftenCenterFields[] = {
    &_SOFTEN_CENTER_COEFFS::redStrength,  &_SOFTEN_CENTER_COEFFS::greenStrength,
    &_SOFTEN_CENTER_COEFFS::blueStrength, &_SOFTEN_CENTER_COEFFS::skipPixLeft,
    &_SOFTEN_CENTER_COEFFS::skipPixRight,
};
// Order is top, left, bottom, right, shared by the slide and negative selections. Swapping two
// entries would change both.
const Field<_SELECTION_AREA> kSelectionFields[] = {
    &_SELECTION_AREA::top,
    &_SELECTION_AREA::left,
    &_SELECTION_AREA::bottom,
    &_SELECTION_AREA::right,
};
const Field<_BW_THRESHOLD_DEFAULTS> kBWThresholdFields[] = {
    &_BW_THRESHOLD_DEFAULTS::defaultThreshold,
    &_BW_THRESHOLD_DEFAULTS::autoThreshShadowContrib,
    &_BW_THRESHOLD_DEFAULTS::autoThreshHighlightContrib,
    &_BW_THRESHOLD_DEFAULTS::autoThreshByDefault,
};
const Field<_PREVIEW_RESOLUTIONS> kPreviewFields[] = {
    &_PREVIEW_RESOLUTIONS::minFBPreviewResolution,  &_PREVIEW_RESOLUTIONS::maxFBPreviewResolution,
    &_PREVIEW_RESOLUTIONS::minADFPreviewResolution, &_PREVIEW_RESOLUTIONS::maxADFPreviewResolution,
    &_PREVIEW_RESOLUTIONS::minXPAPreviewResolution, &_PREVIEW_RESOLUTIONS::maxXPAPreviewResolution,
};

// ---- Defaults in section order ----------------------------------------------------------------

const double kSharpSmoothDefaults[] = {15, 25, 40, 45, 45, 0, 8, 1};
// Matched by position with the 17 fields: both switches off, strengths rising from 0.5 to 2.5,
// noise values 4, 4, 5, 5, 5, then smoothing noise 5, smoothing 1, sharp smoothing 0, clip 70 and
// the final flag 1.
const double kSharpSmooth2Defaults[] = {0,   0,   0.5, 1.0, 1.5, 2.0, 2.5,  4.0, 4.0,
                                        5.0, 5.0, 5.0, 5.0, 1.0, 0.0, 70.0, 1};
// By position: both resolutions 200, negativeCapable and XPAneedsAutoMirror 0, grayChannel 1,
// highlight 1200, ADF shadow 1000, two flags off, and 235 for both lid colours.
const double kDefaultsDefaults[] = {200, 200, 0, 0, 1, 1200, 1000, 0, 0, 235, 235};
const double kEnhancedDefaultsDefaults[] = {0, 100, 300, 100, 200, 1.0, 1.0};
const double kSoftenCenterDefaults[] = {0, 0, 0, 0, 0};
const double kSelectionDefaults[] = {0, 0, 0, 0};
// By position: threshold 28160, shadow and highlight contributions of one half each, and automatic
// thresholding off.
const double kBWThresholdDefaults[] = {28160, 0.5, 0.5, 0};
// Pairs of minimum and maximum for flatbed, ADF and XPA. The XPA pair is 300 and 300, so by
// default only one preview resolution is on offer there.
const double kPreviewDefaults[] = {200, 300, 200, 300, 300, 300};
// Marks rows without default numbers of their own. Their loaders pass one more argument to
// LoadRecordSection, the record to fall back on, so a row that uses this must not be loaded
// without that argument.
const std::span<const double> kCopyPrevious{};

// ---- The sections: name, bounds, fields, defaults, dump title ---------------------------------

const RecordSection<SS> kSharpSmooth{"SHARP_SMOOTH",       -100,          100, kSharpSmoothFields,
                                     kSharpSmoothDefaults, "SHARP_SMOOTH"};
// The upper bound is 65535 here against 100 for the first form. One range covers all 17 values, so
// it has to fit the largest kind of value in the section.
const RecordSection<SS2> kSharpSmooth2{
    "SHARP_SMOOTH_2", -100, 65535, kSharpSmooth2Fields, kSharpSmooth2Defaults, "SHARP_SMOOTH_2"};
// Uses the first seven of the eight shared fields, leaving out scannerLacksBWSharpening, which
// this section does not carry. The span is a view into the array above, not a copy, so a change in
// field order reaches this row too.
const RecordSection<SS> kSlideSharpSmooth{
    "SLIDE_SHARP_SMOOTH", -100, 100, std::span(kSharpSmoothFields).first(7), kCopyPrevious,
    "SLIDE_SHARP_SMOOTH"};
// Same idea for the second form: 16 of the 17 fields, again without the last one.
const RecordSection<SS2> kSlideSharpSmooth2{
    "SLIDE_SHARP_SMOOTH_2", -100, 65535, std::span(kSharpSmooth2Fields).first(16), kCopyPrevious,
    "SLIDE_SHARP_SMOOTH_2"};
const RecordSection<SS> kNegSharpSmooth{
    "NEG_SHARP_SMOOTH", -100, 100, std::span(kSharpSmoothFields).first(7), kCopyPrevious,
    "NEG_SHARP_SMOOTH"};
const RecordSection<SS2> kNegSharpSmooth2{
    "NEG_SHARP_SMOOTH_2", -100, 65535, std::span(kSharpSmooth2Fields).first(16), kCopyPrevious,
    "NEG_SHARP_SMOOTH_2"};
// Has the full eight fields and real defaults, so it does not depend on another record. It gives
// no dump title and supplies its own failure message.
const RecordSection<SS> kSharpSmoothMaxPix{
    "SHARP_SMOOTH_MAXPIX",
    -100,
    100,
    kSharpSmoothFields,
    kSharpSmoothDefaults,
    nullptr,
    "failed to parse/validate SPF section %s, using default values"};
const RecordSection<_DEFAULTS> kDefaults{"DEFAULTS",        0,         2000, kDefaultsFields,
                                         kDefaultsDefaults, "DEFAULTS"};
const RecordSection<_ENHANCED_DEFAULTS> kEnhancedDefaults{
    "ENHANCED_DEFAULTS", 0, 2000, kEnhancedDefaultsFields, kEnhancedDefaultsDefaults,
    "ENHANCED_DEFAULTS"};
const RecordSection<_SOFTEN_CENTER_COEFFS> kSoftenCenter{
    "SOFTEN_CENTER", -100, 3000, kSoftenCenterFields, kSoftenCenterDefaults, "SOFTEN_CENTER"};
const RecordSection<_SELECTION_AREA> kSlideDefaultSelection{
    "SLIDE_DEFAULT_SELECTION", 0, 5000, kSelectionFields, kSelectionDefaults,
    "SLIDE_DEFAULT_SELECTION"};
const RecordSection<_SELECTION_AREA> kNegDefaultSelection{
    "NEG_DEFAULT_SELECTION", 0, 5000, kSelectionFields, kSelectionDefaults,
    "NEG_DEFAULT_SELECTION"};
const RecordSection<_BW_THRESHOLD_DEFAULTS> kBWThreshold{
    "BW_THRESHOLD_DEFAULTS", 0, 65535, kBWThresholdFields, kBWThresholdDefaults,
    "BW_THRESHOLD_DEFAULTS"};
const RecordSection<_PREVIEW_RESOLUTIONS> kPreviewResolutions{
    "PREVIEW_RESOLUTIONS", 0, 65535, kPreviewFields, kPreviewDefaults, "PREVIEW_RESOLUTIONS"};

// Used both for the single-value probe and for the full set of eight in LoadBezelAreas, so a first
// value that passes the probe also passes the later check.
constexpr double kBezelMin = 0;
constexpr double kBezelMax = 5000;

}  // namespace

// ---- Loaders ------------------------------------------------------------------------------------

void CScanAttrib::LoadSharpSmoothCoeffs(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadSharpSmoothCoeffs");
    // Should run before the slide loader, which hands this record over as its fallback. The same
    // holds for the second form below.
    LoadRecordSection(*m_pLog, profile, ccdTag, kSharpSmooth, m_sharpSmoothCoeffs);
}

void CScanAttrib::LoadSharpSmoothCoeffs2(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadSharpSmoothCoeffs2");
    LoadRecordSection(*m_pLog, profile, ccdTag, kSharpSmooth2, m_sharpSmoothCoeffs2);
}

void CScanAttrib::LoadSlideSharpSmoothCoeffs(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadSlideSharpSmoothCoeffs");
    // The last argument is the general record, used when the profile has no usable slide section.
    // It must already be loaded, or the slide settings would inherit whatever it held before.
    LoadRecordSection(*m_pLog, profile, ccdTag, kSlideSharpSmooth, m_slideSharpSmoothCoeffs,
                      &m_sharpSmoothCoeffs);
}

void CScanAttrib::LoadSlideSharpSmoothCoeffs2(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadSlideSharpSmoothCoeffs2");
    LoadRecordSection(*m_pLog, profile, ccdTag, kSlideSharpSmooth2, m_slideSharpSmoothCoeffs2,
                      &m_sharpSmoothCoeffs2);
}

void CScanAttrib::LoadNegSharpSmoothCoeffs(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadNegSharpSmoothCoeffs");
    // Falls back on the slide record, not the general one. The chain is therefore negative, slide,
    // general: with neither a slide nor a negative section, negatives end up with the general
    // settings. The three loaders must run in the reverse order, general first.
    LoadRecordSection(*m_pLog, profile, ccdTag, kNegSharpSmooth, m_negSharpSmoothCoeffs,
                      &m_slideSharpSmoothCoeffs);
}

void CScanAttrib::LoadNegSharpSmoothCoeffs2(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadNegSharpSmoothCoeffs2");
    // The same chain for the second form, kept apart from the first: each form falls back only on
    // records of its own type.
    LoadRecordSection(*m_pLog, profile, ccdTag, kNegSharpSmooth2, m_negSharpSmoothCoeffs2,
                      &m_slideSharpSmoothCoeffs2);
}

void CScanAttrib::LoadSharpSmoothCoeffsMaxPix(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadSharpSmoothCoeffsMaxPix");
    // The one loader here that looks at the result of LoadRecordSection. Success raises the flag
    // it shares with LoadFlatbedCoeffsMaxPix; failure leaves it as it is, so that a flag raised
    // there survives.
    if (LoadRecordSection(*m_pLog, profile, ccdTag, kSharpSmoothMaxPix, m_sharpSmoothCoeffsMaxPix))
        m_bSpecialMaxPixProcessing = 1;
}

void CScanAttrib::LoadDefaults(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadDefaults");
    LoadRecordSection(*m_pLog, profile, ccdTag, kDefaults, m_defaults);
}

void CScanAttrib::LoadEnhancedDefaults(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadEnhancedDefaults");
    LoadRecordSection(*m_pLog, profile, ccdTag, kEnhancedDefaults, m_enhancedDefaults);
}

void CScanAttrib::LoadSoftenCenterCoeffs(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadSoftenCenterCoeffs");
    LoadRecordSection(*m_pLog, profile, ccdTag, kSoftenCenter, m_softenCenterCoeffs);
}

void CScanAttrib::LoadSlideDefaultSelection(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadSlideDefaultSelection");
    LoadRecordSection(*m_pLog, profile, ccdTag, kSlideDefaultSelection, m_slideDefaultSelection);
}

void CScanAttrib::LoadNegDefaultSelection(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadNegDefaultSelection");
    LoadRecordSection(*m_pLog, profile, ccdTag, kNegDefaultSelection, m_negDefaultSelection);
}

void CScanAttrib::LoadBWThresholdDefaults(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadBWThresholdDefaults");
    LoadRecordSection(*m_pLog, profile, ccdTag, kBWThreshold, m_bwThresholdDefaults);
}

void CScanAttrib::LoadPreviewResolutions(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadPreviewResolutions");
    LoadRecordSection(*m_pLog, profile, ccdTag, kPreviewResolutions, m_previewResolutions);
}

// Works in two steps. Reading a single value first tells whether the profile has the section at
// all, which is a normal case and is logged as such. Only then are all eight values read. Every
// path ends with initialized set to 1, so a zero area means no bezel, not that loading was
// skipped.
void CScanAttrib::LoadBezelAreas(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadBezelAreas");
    m_bezelAreas = {};
    double first = 0;
    if (!Read(profile, "BEZEL_AREAS", ccdTag, &first, 1) ||
        !ValuesInRange(&first, 1, kBezelMin, kBezelMax)) {
        m_pLog->LogF(kLine, "No bezel areas found");
        m_bezelAreas.initialized = 1;
        return;
    }
    double v[8] = {};
    const bool read = Read(profile, "BEZEL_AREAS", ccdTag, v, 8);
    // Built separately so that an incomplete or out-of-range set leaves all eight areas zero
    // instead of filling some of them.
    _BEZEL_AREAS b{};
    if (read && ValuesInRange(v, 8, kBezelMin, kBezelMax)) {
        // Values alternate between flatbed and ADF for each edge in the order top, left, bottom,
        // right. With 10, 12, 20, 22, 30, 32, 40, 42 the flatbed gets 10, 20, 30, 40 and the ADF
        // 12, 22, 32, 42.
        b.topFlatbed = Truncated(v[0]);
        b.topADF = Truncated(v[1]);
        b.leftFlatbed = Truncated(v[2]);
        b.leftADF = Truncated(v[3]);
        b.bottomFlatbed = Truncated(v[4]);
        b.bottomADF = Truncated(v[5]);
        b.rightFlatbed = Truncated(v[6]);
        b.rightADF = Truncated(v[7]);
        DumpBezelAreas(*m_pLog, b, "BEZEL_AREAS");
    }
    b.initialized = 1;
    m_bezelAreas = b;
}

// Keeps the section as raw text instead of parsing numbers, and takes no CCD tag, so the text is
// the same for every sensor. The buffer behind m_pWCF must already exist with kWCFBufferSize
// bytes, since both branches use it.
void CScanAttrib::LoadWCF(const CScannerProfile* profile) {
    CHRESULT trace("CScanAttrib::LoadWCF");
    std::uint32_t length = 0;
    if (profile && profile->GetSectionText("WCF", m_pWCF.get(), kWCFBufferSize, &length)) {
        m_dwWCFLength = length;
        DumpText(*m_pLog, "WCF", m_pWCF.get(), m_dwWCFLength);
    } else {
        m_pLog->LogF(kLine, "failed parse/validate of SPF section WCF");
        // Length and first byte are reset together, so neither a length from an earlier load nor
        // partly written text is left to be returned by getWCF. A null profile ends up here as
        // well.
        m_dwWCFLength = 0;
        m_pWCF[0] = '\0';
    }
}

// ---- Getters ------------------------------------------------------------------------------------

void CScanAttrib::getSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS* c) const {
    *c = m_sharpSmoothCoeffs;
}
void CScanAttrib::getSharpSmoothCoeffs2(_SHARP_SMOOTH_COEFFS_2* c) const {
    *c = m_sharpSmoothCoeffs2;
}
void CScanAttrib::getSlideSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS* c) const {
    *c = m_slideSharpSmoothCoeffs;
}
void CScanAttrib::getSlideSharpSmoothCoeffs2(_SHARP_SMOOTH_COEFFS_2* c) const {
    *c = m_slideSharpSmoothCoeffs2;
}
void CScanAttrib::getNegSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS* c) const {
    *c = m_negSharpSmoothCoeffs;
}
void CScanAttrib::getNegSharpSmoothCoeffs2(_SHARP_SMOOTH_COEFFS_2* c) const {
    *c = m_negSharpSmoothCoeffs2;
}
void CScanAttrib::getSharpSmoothCoeffsMaxPix(_SHARP_SMOOTH_COEFFS* c) const {
    *c = m_sharpSmoothCoeffsMaxPix;
}
void CScanAttrib::getDefaults(_DEFAULTS* d) const {
    *d = m_defaults;
}
void CScanAttrib::getEnhancedDefaults(_ENHANCED_DEFAULTS* d) const {
    // The record is copied as a whole, which would also overwrite the caller's reserved words.
    // They are saved first and put back afterwards, so the caller finds them as it left them. This
    // means the caller's record is read as well as written.
    ULONG reserved[std::size(d->dwReserved)];
    std::memcpy(reserved, d->dwReserved, sizeof(reserved));
    *d = m_enhancedDefaults;
    std::memcpy(d->dwReserved, reserved, sizeof(reserved));
}
void CScanAttrib::getSoftenCenterCoeffs(_SOFTEN_CENTER_COEFFS* c) const {
    *c = m_softenCenterCoeffs;
}
void CScanAttrib::getSlideDefaultSelection(_SELECTION_AREA* a) const {
    *a = m_slideDefaultSelection;
}
void CScanAttrib::getNegDefaultSelection(_SELECTION_AREA* a) const {
    *a = m_negDefaultSelection;
}
void CScanAttrib::getBWThresholdDefaults(_BW_THRESHOLD_DEFAULTS* d) const {
    *d = m_bwThresholdDefaults;
}
void CScanAttrib::getPreviewResolutions(_PREVIEW_RESOLUTIONS* r) const {
    *r = m_previewResolutions;
}
void CScanAttrib::getBezelAreas(_BEZEL_AREAS* a) const {
    *a = m_bezelAreas;
}

// Follows the usual two-call pattern: a null buffer asks for the length, a second call with
// storage fetches the data. A null size makes the call do nothing.
void CScanAttrib::getWCF(BYTE* buffer, ULONG* size) const {
    if (!size)
        return;
    if (!buffer) {
        *size = m_dwWCFLength;
        return;
    }
    // Copies the smaller of the stored length and the caller's capacity: 500 stored bytes and a
    // size of 200 give the first 200. The size is not updated here, so the true length comes only
    // from the call with a null buffer. No terminator is added.
    std::memcpy(buffer, m_pWCF.get(), std::min<ULONG>(m_dwWCFLength, *size));
}
