// The dumps of the driver's own records, the scan parameters, the profile records and table
// entries, and the value lines.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "logging/dump_support.h"
#include "logging/wren_log.h"
#include "platform/com.h"
#include "toolkit/constants.h"
#include "toolkit/jpeg_qfactor_entry.h"

using wren::log::BitText;
using wren::log::DumpText;
using wren::log::NameText;
using wren::log::WriteDump;
using wren::log::WriteDumpAt;

namespace {

// The caller-visible resolution lists hold 25 entries.
constexpr LONG kMaxListEntries = 25;

// Prints the stored size as it stands, then only the entries that really exist in the array. The
// two can disagree: a size of 40 prints "40 : " and 25 values, and a size of -1 prints "-1 : " and
// no values. The parameter is a reference to an array of exactly 25 LONGs, so a list of another
// length won't compile here.
void ResolutionList(DumpText& t, const char* label, LONG size, const LONG (&list)[25]) {
    t.Put(label).Signed(size).Put(" : ");
    // Clamping keeps the loop inside the array whatever the record holds. A record that was never
    // filled in can carry a size below 0 or above 25, and without this step the loop would read
    // past the list.
    const LONG n = std::clamp<LONG>(size, 0, kMaxListEntries);
    // The separator follows every value, the last one included, so a list of two ends as "75, 150,
    // ".
    for (LONG i = 0; i < n; ++i) t.Signed(list[i]).Put(", ");
    t.End();
}

// Turns a null title into an empty string, so the heading code can pass the result straight to
// Put. A null title therefore still gives a complete heading with nothing between the brackets.
const char* Title(const char* title) {
    return title ? title : "";
}

// Both bounds must have the same type, because Bound is deduced from each of them. The bounds are
// only printed: nothing here compares a record's fields with them. A title of "Gamma" with LONG
// bounds 0 and 100 gives " <<< Gamma >>> min val = 0, max val = 100".
template <class Bound>
void ProfileHeader(DumpText& t, const char* title, Bound lower, Bound upper) {
    t.Put(" <<< ").Put(Title(title)).Put(" >>> min val = ");
    // The choice is made at compile time, so only the matching branch is instantiated. The
    // overloads with double bounds take the Real branch and those with LONG bounds take the Signed
    // one.
    if constexpr (std::is_floating_point_v<Bound>)
        t.Real(lower).Put(", max val = ").Real(upper);
    else
        t.Signed(lower).Put(", max val = ").Signed(upper);
    t.End();
}

// Adds the record's own initialized flag below the heading, so a reader can tell whether the
// values that follow were ever set. Record needs a member called initialized. Records dumped
// without that line call ProfileHeader directly or write their own heading.
template <class Record, class Bound>
void ProfileHeaderInitialized(DumpText& t, const Record& r, const char* title, Bound lower,
                              Bound upper) {
    ProfileHeader(t, title, lower, upper);
    t.FlagField("initialized = ", r.initialized);
}

// The RED, GREEN and BLUE values are described as grey taken from one channel, not as colour. The
// table is searched by the loop in the _IMAGE_TYPE dump, which supplies its own text for values
// that have no row.
constexpr NameText kColorChannelNames[] = {
    {RGB, "RGB"},
    {RED, "Grey (using RED channel)"},
    {GREEN, "Grey (using GREEN channel)"},
    {BLUE, "Grey (using BLUE channel)"},
    {GREY, "GREY"},
    {RGBi, "RGBi"},
    {GREYi, "GREYi"},
};

constexpr NameText kScanModeNames[] = {
    {H_COLOR, "COLOR"},         {H_GREYSCALE, "GREYSCALE"},         {H_BW, "BW"},
    {H_COLOR_S3L, "COLOR_S3L"}, {H_COLOR_S3L_RAW, "COLOR_S3L_RAW"},
};

// The trailing spaces in some of these texts are part of what reaches the log, so a search or
// comparison on the whole line has to allow for them.
constexpr NameText kGreyChannelNames[] = {
    {H_GREY_RED, "RED "},   {H_GREY_GREEN, "GREEN"},   {H_GREY_BLUE, "BLUE "},
    {H_GREY_NTSC, "NTSC "}, {H_GREY_CCD, "Grey CCD "}, {H_GREY_CCD_EMULATION, "Grey CCD Emulation"},
};

constexpr NameText kScanMethodNames[] = {
    {H_SCAN_METHOD_FLATBED, "Flatbed"},
    {H_SCAN_METHOD_ADF, "ADF"},
    {H_SCAN_METHOD_XPA_POSITIVE, "XPA Positive"},
    {H_SCAN_METHOD_XPA_NEGATIVE, "XPA Negative"},
};

constexpr NameText kFeedEdgeNames[] = {
    {H_FEED_EDGE_TOP, "Top Edge Feed (default)"},
    {H_FEED_EDGE_LEFT, "Left Edge Feed"},
    {H_FEED_EDGE_BOTTOM, "Bottom Edge Feed"},
    {H_FEED_EDGE_RIGHT, "Right Edge Feed"},
};

// Scan options whose line is their text alone, in print order up to H_BW_THRESHOLD.
constexpr BitText kPlainScanOptionLines[] = {
    {H_OPT_PREVIEW, "   PREVIEW"},
    {H_OPT_PIXEL_COORDINATES, "   Pixel Coordinates"},
    {H_OPT_QUALITY, "   QUALITY"},
    {H_OPT_BW_DITHER, "   BW_DITHER"},
    {H_OPT_IR, "   IR"},
    {H_OPT_DEWARP, "   DEWARP"},
    {H_HW_ROTATE_90, "   H_HW_ROTATE_90 (HW does rotation 90 degrees CW)"},
    {H_HW_ROTATE_270, "   H_HW_ROTATE_270 (HW does rotation 270 degrees CW)"},
    {H_HW_ROTATE_AUTO, "   H_HW_ROTATE_AUTO (rotate upright automatically)"},
};

// Writes a line for each recognised option bit. Parameters that belong to an option are printed
// only when its bit is set, so a threshold or gamma absent from the log means the option was off,
// not that the field was zero. Bits with no row or branch here leave no trace.
void ScanOptionLines(DumpText& t, const SCANNER_PARAMETERS& p) {
    const DWORD options = p.ScanOptions;
    // The bits are tested independently, so several lines can come from one value. The order of
    // the table, not of the bits, sets the order in the log.
    for (const BitText& b : kPlainScanOptionLines)
        if (options & b.bit)
            t.Put(b.text).End();
    if (options & H_BW_THRESHOLD)
        t.Put("   H_BW_THRESHOLD (dwBWThreshold = ").Unsigned(p.dwBWThreshold).Put(")").End();
    if (options & H_TONEMAP_PARAMETERS) {
        t.Put("   H_TONEMAP_PARAMETERS:").End();
        // The field holds thousandths, so a wGamma of 1800 prints as 1.8. The divisor has to stay
        // a floating-point constant, since an integer division would reduce 1800 to 1.
        t.RealField("      wGamma = ", p.wGamma / 1000.0);
        t.Field("      byBrightness = ", p.byBrightness);
        t.Field("      byContrast = ", p.byContrast);
        t.Field("      wHighlight = ", p.wHighlight);
        t.Field("      wShadow = ", p.wShadow);
    }
    if (options & H_NOISE_REMOVAL)
        t.Put("   H_NOISE_REMOVAL (byNoizeRemovalLevel = ")
            .Unsigned(p.byNoizeRemovalLevel)
            .Put(")")
            .End();
    // The level goes through Signed, unlike the noise removal level above, so a negative value
    // keeps its minus sign.
    if (options & H_SHARPSMOOTH)
        t.Put("   H_SHARPSMOOTH (cSharpSmoothLevel = ").Signed(p.cSharpSmoothLevel).Put(")").End();
    if (options & H_CONTENT_TYPE) {
        t.Put("   H_CONTENT_TYPE (byContentType = ");
        switch (p.byContentType) {
            case H_CONTENT_ANY:
                t.Put("H_CONTENT_ANY");
                break;
            case H_CONTENT_PHOTO:
                t.Put("H_CONTENT_PHOTO");
                break;
            case H_CONTENT_DOCUMENT:
                t.Put("H_CONTENT_DOCUMENT");
                break;
            // An unlisted content type is shown with its number, so a value of 200 appears as
            // "unknown type 200" inside the same parentheses.
            default:
                t.Put("unknown type ").Unsigned(p.byContentType);
                break;
        }
        t.Put(")").End();
    }
}

// Returns a string literal, which the caller must not free, or null when the type has no word.
// Null is the signal for the caller to print the number itself. Both USB values share one word, so
// the log can't tell them apart.
const char* IoTypeWord(USHORT ioType) {
    switch (ioType) {
        case WREN_IO_USB:
        case WREN_IO_USB2:
            return "USB";
        case WREN_IO_PARALLEL:
            return "Parallel";
        case WREN_IO_SCSI:
            return "SCSI";
        case WREN_IO_DOT4:
            return "DOT4";
        case WREN_IO_NETWORK:
            return "IP (network)";
        case WREN_IO_1394:
            return "1394 (firewire)";
        case WREN_IO_USB_OVER_IP:
            return "USB over IP (network)";
        default:
            return nullptr;
    }
}

}  // namespace

// Defaulted at this definition instead of inside the class, so the destructor's code is generated
// in this translation unit, where the members' types must be complete.
CWrenLog::~CWrenLog() = default;

// ---- The driver's records -----------------------------------------------------------------------

void CWrenLog::dump(const _GEOM_CONTROL& g, DWORD level) {
    // The lambda captures the record by reference, as do the other dumps. It is valid only while
    // this call runs, so the callback must not be kept for later use without first changing the
    // captures to copies.
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" <<< GEOM_CONTROL >>> ").End();
        t.Field("originX = ", g.originX);
        t.Field("originY = ", g.originY);
        t.Field("extentX = ", g.extentX);
        t.Field("extentY = ", g.extentY);
        t.Field("width = ", g.width);
        t.Field("height = ", g.height);
        t.Field("resX = ", g.resX);
        t.Field("resY = ", g.resY);
        t.Field("minResX = ", g.minResX);
        t.Field("minResY = ", g.minResY);
        t.FlagField("mirrorX = ", g.mirrorX);
        t.FlagField("can scale above optical = ", g.canScaleAboveOptical);
        // Each list is given its own size field, as the X and Y lists may differ in length.
        // ResolutionList limits the count before it reads any entry.
        ResolutionList(t, "X resolution list size = ", g.listXResSize, g.listXRes);
        ResolutionList(t, "Y resolution list size = ", g.listYResSize, g.listYRes);
    });
}

void CWrenLog::dump(const _SCAN_PROPS_4& p, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" <<< SCAN_PROPS_4 >>> ").End();
        t.FlagField("lowResPreview = ", p.lowResPreview);
        t.FlagField("useXPA = ", p.useXPA);
        t.FlagField("useADF = ", p.useADF);
        t.FlagField("photoNegative = ", p.photoNegative);
        t.FlagField("deepPixel = ", p.deepPixel);
        t.FlagField("duplex = ", p.duplex);
        t.FlagField("XPATemplate = ", p.XPATemplate);
        t.FlagField("XPATemplateType = ", p.XPATemplateType);
        t.FlagField("useHW_DS = ", p.useHW_DS);
        t.FlagField("use6Color = ", p.use6Color);
        t.FlagField("useGreySensor = ", p.useGreySensor);
    });
}

void CWrenLog::dump(const _IMAGE_TYPE& i, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        // There is no End() between the heading and the first field, so both share a line. The
        // record headings that call End() stand on a line of their own.
        t.Put(" IMAGE_INFO ").Field("bitsPerChannel = ", i.bitsPerChannel);
        t.Field("ditherThreshold = ", i.ditherThreshold);
        // NTSC and anything outside the enumeration print as "unknown type".
        const char* name = "unknown type";
        // Both sides are cast to LONG so that the table value and the enumerator compare as the
        // same type. The loop has no early exit, so if two rows ever held the same value the later
        // row's text would win.
        for (const NameText& n : kColorChannelNames)
            if (static_cast<LONG>(n.value) == static_cast<LONG>(i.colorChannel))
                name = n.text;
        t.Put("colorChannel = ").Put(name).End();
    });
}

void CWrenLog::dump(const _HERON_ERROR_INFO& e, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" HERON_ERROR_INFO ").Field("bInitialized = ", e.bInitialized);
        // HRESULT is signed and failure codes have the top bit set. The cast keeps the bit pattern
        // for hexadecimal output: E_FAIL, which is -2147467259 as a signed number, is handed over
        // as 0x80004005.
        t.Put("hr = ").Hex(static_cast<ULONG>(e.hr)).End();
        t.Field("dwErrorCode = ", e.dwErrorCode);
    });
}

void CWrenLog::dump(const SCANNER_PARAMETERS& p, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << SCANNER PARAMETERS >>> ").End();
        t.Field("PixelLeft = ", p.PixelLeft);
        t.Field("PixelTop = ", p.PixelTop);
        t.Field("PixelWidth = ", p.PixelWidth);
        t.Field("PixelLength = ", p.PixelLength);
        t.Field("PageWidth = ", p.PageWidth);
        t.Field("PageHeight = ", p.PageHeight);
        t.NameField("Scan Mode = ", p.ScanMode, kScanModeNames);
        // The heading is closed before the options are listed, since ScanOptionLines writes whole
        // lines of its own. With no recognised option set, the heading stands alone and the next
        // line is the bits per channel.
        t.Put("Scan Options = ").End();
        ScanOptionLines(t, p);
        t.Field("Bits Per Channel = ", p.BitsPerChannel);
        t.Field("X Resolution = ", p.XResolution);
        t.Field("Y Resolution = ", p.YResolution);
        t.NameField("Grey Channel = ", p.GreyChannel, kGreyChannelNames);
        t.NameField("Scan Method = ", p.ScanMethod, kScanMethodNames);
        // The feed edge has no label in front of it, and its text makes up the whole line. It uses
        // Name followed by an explicit End(), where the labelled values above use NameField.
        t.Name(p.FeedEdge, kFeedEdgeNames).End();
    });
}

void CWrenLog::dump(const _SCAN_DEV_INFO_EX& d, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << SCAN_DEV_INFO_EX >>> ").End();
        // std::size gives the buffer's capacity in characters, not bytes. With two-byte wide
        // characters on Windows, sizeof would pass twice the real limit. It also stops compiling
        // if one of these members is changed from an array to a pointer.
        t.Put("Friendly Name = ").Wide(d.wszFriendlyName, std::size(d.wszFriendlyName)).End();
        t.Put("Device Name = ").Wide(d.wszDevName, std::size(d.wszDevName)).End();
        t.Put("Model Number = ").Wide(d.wszModelNumber, std::size(d.wszModelNumber)).End();
        t.Put("Dev Index = ").Wide(d.wszDevIndex, std::size(d.wszDevIndex)).End();
        t.Put("CLSID Heron = ").Put(wren::GuidToString(d.clsidHeron)).End();
        t.Put("IO Type = ");
        // A null word means the type isn't in IoTypeWord's switch, and the raw number is printed
        // after "unknown ". A connection type added to that switch needs no change here.
        if (const char* word = IoTypeWord(d.wIOType))
            t.Put(word);
        else
            t.Put("unknown ").Unsigned(d.wIOType);
        t.End();
    });
}

// ---- Value lines --------------------------------------------------------------------------------

void CWrenLog::dumpCurrentLamp(DWORD lamp, DWORD level) {
    WriteDumpAt(*this, level, [&](DumpText& t) {
        t.Put("Current Lamp = ");
        switch (lamp) {
            case H_LAMP_NONE:
                t.Put("none");
                break;
            case H_LAMP_FLATBED:
                t.Put("Flatbed Lamp");
                break;
            case H_LAMP_XPA:
                t.Put("XPA Lamp");
                break;
            // A lamp value outside the three cases adds nothing, so the line then ends right after
            // "Current Lamp = ". An empty value is thus different from "none", which is printed
            // only for H_LAMP_NONE.
            default:
                break;
        }
        t.End();
    });
}

void CWrenLog::dump(COMPRESSION_TYPE type, DWORD level) {
    WriteDumpAt(*this, level, [&](DumpText& t) {
        t.Put("Compression Type = ");
        // Switching on a LONG lets values outside the enumeration arrive at the default case,
        // where the label is left without a value.
        switch (static_cast<LONG>(type)) {
            case COMPRESS_NONE:
                t.Put("COMPRESS_NONE");
                break;
            case COMPRESS_YCC:
                t.Put("COMPRESS_YCC");
                break;
            case COMPRESS_JPEG:
                // The text in the log is COMPRESS_JPG, which differs from the constant's spelling,
                // so searches through logs must use the shorter form.
                t.Put("COMPRESS_JPG");
                break;
            default:
                break;
        }
        t.End();
    });
}

// ---- Profile records ----------------------------------------------------------------------------

void CWrenLog::dump(const _SHARP_SMOOTH_COEFFS& r, const char* title, LONG lower, LONG upper,
                    DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        // The heading and the initialized line come before the fields, and the fields are printed
        // even when the flag is false. Read the values below with that flag in mind.
        ProfileHeaderInitialized(t, r, title, lower, upper);
        t.Field("sharpenStrength0 = ", r.sharpenStrength0);
        t.Field("sharpenStrength1 = ", r.sharpenStrength1);
        t.Field("sharpenStrength2 = ", r.sharpenStrength2);
        t.Field("sharpenStrength3 = ", r.sharpenStrength3);
        t.Field("sharpenStrength4 = ", r.sharpenStrength4);
        t.Field("smoothingLimit = ", r.smoothingLimit);
        t.Field("smoothingMin = ", r.smoothingMin);
        t.FlagField("scannerLacksBWSharpening = ", r.scannerLacksBWSharpening);
    });
}

void CWrenLog::dump(const _SHARP_SMOOTH_COEFFS_2& r, const char* title, LONG lower, LONG upper,
                    DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        ProfileHeaderInitialized(t, r, title, lower, upper);
        // These two switches are printed ahead of the strengths and noise values, which are
        // written whether the switches are on or off.
        t.FlagField("useBiselSmooth = ", r.useBiselSmooth);
        t.FlagField("useBiselSharp = ", r.useBiselSharp);
        t.RealField("biselSharpenStrength0 = ", r.biselSharpenStrength0);
        t.RealField("biselSharpenStrength1 = ", r.biselSharpenStrength1);
        t.RealField("biselSharpenStrength2 = ", r.biselSharpenStrength2);
        t.RealField("biselSharpenStrength3 = ", r.biselSharpenStrength3);
        t.RealField("biselSharpenStrength4 = ", r.biselSharpenStrength4);
        t.RealField("biselSharpenNoise0 = ", r.biselSharpenNoise0);
        t.RealField("biselSharpenNoise1 = ", r.biselSharpenNoise1);
        t.RealField("biselSharpenNoise2 = ", r.biselSharpenNoise2);
        t.RealField("biselSharpenNoise3 = ", r.biselSharpenNoise3);
        t.RealField("biselSharpenNoise4 = ", r.biselSharpenNoise4);
        t.RealField("biselSmoothNoise = ", r.biselSmoothNoise);
        t.RealField("biselSmoothSmooth = ", r.biselSmoothSmooth);
        t.RealField("biselSharpSmooth = ", r.biselSharpSmooth);
        t.RealField("biselSharpClip = ", r.biselSharpClip);
    });
}

void CWrenLog::dump(const _DARK_TUNING_COEFFS_2& r, const char* title, LONG lower, LONG upper,
                    DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        ProfileHeaderInitialized(t, r, title, lower, upper);
        t.Field("printLinearizeBreakPoint = ", r.printLinearizeBreakPoint);
        t.Field("printLinearizeSmoothingRange = ", r.printLinearizeSmoothingRange);
        t.Field("printMatrixBreakPoint = ", r.printMatrixBreakPoint);
        t.Field("printMatrixSmoothingRange = ", r.printMatrixSmoothingRange);
        t.Field("slideLinearizeBreakPoint = ", r.slideLinearizeBreakPoint);
        t.Field("slideLinearizeSmoothingRange = ", r.slideLinearizeSmoothingRange);
        t.Field("slideMatrixBreakPoint = ", r.slideMatrixBreakPoint);
        t.Field("slideMatrixSmoothingRange = ", r.slideMatrixSmoothingRange);
        // This is the one floating-point value among the break points and smoothing ranges, so it
        // needs RealField to be shown as a real number.
        t.RealField("maxFlatbedExposureSlope = ", r.maxFlatbedExposureSlope);
        t.Field("adfLinearizeBreakPoint = ", r.adfLinearizeBreakPoint);
        t.Field("adfLinearizeSmoothingRange = ", r.adfLinearizeSmoothingRange);
        t.Field("adfMatrixBreakPoint = ", r.adfMatrixBreakPoint);
        t.Field("adfMatrixSmoothingRange = ", r.adfMatrixSmoothingRange);
    });
}

void CWrenLog::dump(const _DARK_VALUES_FIX& r, const char* title, LONG lower, LONG upper,
                    DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        ProfileHeaderInitialized(t, r, title, lower, upper);
        t.FlagField("useFixAlgorithm = ", r.useFixAlgorithm);
        t.RealField("darkAchromMidpointDensity = ", r.darkAchromMidpointDensity);
        t.RealField("darkAchromSlope = ", r.darkAchromSlope);
        t.RealField("selDPMaxDensity = ", r.selDPMaxDensity);
        t.RealField("selDPRadius = ", r.selDPRadius);
        t.Field("selDPFlare = ", r.selDPFlare);
    });
}

void CWrenLog::dump(const _DEFAULTS& r, const char* title, LONG lower, LONG upper, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        ProfileHeaderInitialized(t, r, title, lower, upper);
        t.Field("defaultPhotoResolution = ", r.defaultPhotoResolution);
        t.Field("defaultXPAResolution = ", r.defaultXPAResolution);
        t.FlagField("negativeCapable = ", r.negativeCapable);
        t.FlagField("XPAneedsAutoMirror = ", r.XPAneedsAutoMirror);
        // The channel is printed as its stored number. The name tables above are not consulted, so
        // it has to be matched against the constants by hand.
        t.Field("grayChannel = ", r.grayChannel);
        t.Field("defaultHighlight = ", r.defaultHighlight);
        t.Field("defaultShadowADF = ", r.defaultShadowADF);
        t.FlagField("scannerGammaFixed = ", r.scannerGammaFixed);
        t.FlagField("enhancedColorByDefault = ", r.enhancedColorByDefault);
        t.Field("lidColor = ", r.lidColor);
        t.Field("adfLidColor = ", r.adfLidColor);
    });
}

void CWrenLog::dump(const _ENHANCED_DEFAULTS& r, const char* title, LONG lower, LONG upper,
                    DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        ProfileHeaderInitialized(t, r, title, lower, upper);
        t.FlagField("useNextGenPipeline = ", r.useNextGenPipeline);
        t.Field("defaultReflectiveScale = ", r.defaultReflectiveScale);
        t.Field("defaultXPAScale = ", r.defaultXPAScale);
        t.Field("defaultADFScale = ", r.defaultADFScale);
        t.Field("defaultADFResolution = ", r.defaultADFResolution);
        t.RealField("gainHeadroomPrints = ", r.gainHeadroomPrints);
        t.RealField("gainHeadroomSlides = ", r.gainHeadroomSlides);
    });
}

// The bounds are double here, which makes ProfileHeader print them through Real. A caller's
// fractional limits such as 0.5 therefore keep their fraction, which LONG bounds would drop.
void CWrenLog::dump(const _COLOR_COEFFS_FIX& r, const char* title, double lower, double upper,
                    DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        ProfileHeaderInitialized(t, r, title, lower, upper);
        t.FlagField("useFixedAlgorithm = ", r.useFixedAlgorithm);
        t.RealField("redOffset = ", r.redOffset);
        t.RealField("greenOffset = ", r.greenOffset);
        t.RealField("blueOffset = ", r.blueOffset);
        t.RealField("redSlope = ", r.redSlope);
        t.RealField("greenSlope = ", r.greenSlope);
        t.RealField("blueSlope = ", r.blueSlope);
        t.RealField("redGamma = ", r.redGamma);
        t.RealField("greenGamma = ", r.greenGamma);
        t.RealField("blueGamma = ", r.blueGamma);
        t.RealField("negDensityStepSize = ", r.negDensityStepSize);
    });
}

void CWrenLog::dump(const _GRAY_MATRIX_COEFFS& r, const char* title, double lower, double upper,
                    DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        ProfileHeaderInitialized(t, r, title, lower, upper);
        // The three coefficients share one line, with separators only between them. The indexes
        // are written out, so a change to the matrix's length needs both this chain and the "[3]"
        // in the label updated.
        t.Put("matrix[3] = ")
            .Real(r.matrix[0])
            .Put(", ")
            .Real(r.matrix[1])
            .Put(", ")
            .Real(r.matrix[2])
            .End();
        t.RealField("offset = ", r.offset);
        t.RealField("slope = ", r.slope);
        t.RealField("gamma = ", r.gamma);
    });
}

void CWrenLog::dump(const _SOFTEN_CENTER_COEFFS& r, const char* title, LONG lower, LONG upper,
                    DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        ProfileHeaderInitialized(t, r, title, lower, upper);
        t.Field("redStrength = ", r.redStrength);
        t.Field("greenStrength = ", r.greenStrength);
        t.Field("blueStrength = ", r.blueStrength);
        t.Field("skipPixRight = ", r.skipPixRight);
        t.Field("skipPixLeft = ", r.skipPixLeft);
    });
}

void CWrenLog::dump(const _BW_THRESHOLD_DEFAULTS& r, const char* title, LONG lower, LONG upper,
                    DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        ProfileHeaderInitialized(t, r, title, lower, upper);
        t.Field("defaultThreshold = ", r.defaultThreshold);
        t.RealField("autoThreshShadowContrib = ", r.autoThreshShadowContrib);
        t.RealField("autoThreshHighlightContrib = ", r.autoThreshHighlightContrib);
        t.FlagField("autoThreshByDefault = ", r.autoThreshByDefault);
    });
}

void CWrenLog::dump(const _PREVIEW_RESOLUTIONS& r, const char* title, LONG lower, LONG upper,
                    DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        ProfileHeaderInitialized(t, r, title, lower, upper);
        t.Field("minFBPreviewResolution = ", r.minFBPreviewResolution);
        t.Field("maxFBPreviewResolution = ", r.maxFBPreviewResolution);
        t.Field("minADFPreviewResolution = ", r.minADFPreviewResolution);
        t.Field("maxADFPreviewResolution = ", r.maxADFPreviewResolution);
        t.Field("minXPAPreviewResolution = ", r.minXPAPreviewResolution);
        t.Field("maxXPAPreviewResolution = ", r.maxXPAPreviewResolution);
    });
}

void CWrenLog::dump(const _SELECTION_AREA& r, const char* title, LONG lower, LONG upper,
                    DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        // This record goes through ProfileHeader alone, so its dump has no initialized line. The
        // heading shows signed bounds while the four edges are printed as unsigned numbers.
        ProfileHeader(t, title, lower, upper);
        t.Put("top = ")
            .Unsigned(r.top)
            .Put(", left = ")
            .Unsigned(r.left)
            .Put(", bottom = ")
            .Unsigned(r.bottom)
            .Put(", right = ")
            .Unsigned(r.right)
            .End();
    });
}

void CWrenLog::dump(const _BEZEL_AREAS& r, const char* title, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        // The heading carries no bounds and isn't closed, so the top edge follows it on the same
        // line. Each line pairs the flatbed and ADF values for one edge, and the spaces inside the
        // labels pad the edge names to equal width.
        t.Put(" <<< ").Put(Title(title)).Put(" >>>: ");
        t.Put("top    flatbed = ").Unsigned(r.topFlatbed);
        t.Put(", top    ADF = ").Unsigned(r.topADF).End();
        t.Put("left   flatbed = ").Unsigned(r.leftFlatbed);
        t.Put(", left   ADF = ").Unsigned(r.leftADF).End();
        t.Put("bottom flatbed = ").Unsigned(r.bottomFlatbed);
        t.Put(", bottom ADF = ").Unsigned(r.bottomADF).End();
        t.Put("right  flatbed = ").Unsigned(r.rightFlatbed);
        t.Put(", right  ADF = ").Unsigned(r.rightADF).End();
    });
}

// The unnamed DWORD takes no part in the output: the text is passed on as a plain C string, so it
// must be null-terminated.
void CWrenLog::dump(const char* title, const char* text, DWORD, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" <<< ").Put(Title(title)).Put(" >>> ").End();
        // A null text skips the Put but not the End() below, so the heading is still followed by a
        // line, which is then empty.
        if (text)
            t.Put(text);
        t.End();
    });
}

// ---- Table entries ------------------------------------------------------------------------------

void CWrenLog::dump(int index, const JPEG_QFACTOR_ENTRY& e, const char* title, LONG, LONG,
                    DWORD level) {
    // The five table entry overloads take the same argument list, so a caller can treat every
    // table alike. Of the shared arguments, the two LONG bounds are ignored in all five, and the
    // title is used only here; the others print a fixed name. Each entry takes one line, beginning
    // with its index.
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" ").Put(Title(title)).Put(" ").Signed(index).Put(": ");
        t.Put("iResolution = ").Unsigned(e.iResolution);
        t.Put(", bUseJpeg = ").Flag(e.bUseJpeg);
        t.Put(", iJpegQFactor = ").Unsigned(e.iJpegQFactor).End();
    });
}

void CWrenLog::dump(int index, const _EXCLUSION_AREAS& e, const char*, LONG, LONG, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" EXCLUSION_AREA ").Signed(index).Put(": ");
        t.Put("usage = ").Unsigned(e.usage);
        t.Put(", top = ").Unsigned(e.top);
        t.Put(", left = ").Unsigned(e.left);
        t.Put(", bottom = ").Unsigned(e.bottom);
        t.Put(", right = ").Unsigned(e.right).End();
    });
}

void CWrenLog::dump(int index, const _DESTREAK_COEFFS& e, const char*, LONG, LONG, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" DESTREAK_COEFFS ").Signed(index).Put(": ");
        t.Put("minResolution = ").Unsigned(e.minResolution);
        t.Put(", deechoChannel = ").Unsigned(e.deechoChannel);
        t.Put(", destreakChannel = ").Unsigned(e.destreakChannel);
        t.Put(", maxNeighborhoodDiff = ").Unsigned(e.maxNeighborhoodDiff);
        t.Put(", maxPixelValue = ").Unsigned(e.maxPixelValue).End();
    });
}

void CWrenLog::dump(int index, const _DUSTNSCRATCH_COEFFS& e, const char*, LONG, LONG,
                    DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" DUSTNSCRATCH_COEFFS ").Signed(index).Put(": ");
        t.Put("minResolution = ").Unsigned(e.minResolution);
        t.Put(", kernelSize = ").Unsigned(e.kernelSize);
        t.Put(", volume = ").Unsigned(e.volume);
        t.Put(", t1 = ").Unsigned(e.t1).End();
    });
}

void CWrenLog::dump(int index, const _HW_DUSTNSCRATCH_COEFFS& e, const char*, LONG, LONG,
                    DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" HW_DUSTNSCRATCH_COEFFS ").Signed(index).Put(": ");
        t.Put("minResolution = ").Unsigned(e.minResolution);
        t.Put(", kernelSize = ").Unsigned(e.kernelSize);
        // The two thresholds are floating-point, so they go through Real, while the resolution and
        // kernel size on the same line are unsigned integers.
        t.Put(", IRdevThreshT1 = ").Real(e.IRdevThreshT1);
        t.Put(", IRdevThreshT2 = ").Real(e.IRdevThreshT2).End();
    });
}

// ---- Value rows ---------------------------------------------------------------------------------

void CWrenLog::dumpValues(WORD count, WORD perLine, const double* values, DWORD level) {
    // With nothing to print the method returns before WriteDumpAt is called, so an empty row
    // leaves no output at all. A non-null pointer must refer to at least count doubles, as the
    // loop reads that many.
    if (count == 0 || !values)
        return;
    WriteDumpAt(*this, level, [&](DumpText& t) {
        // Tells whether the current row holds values that End() hasn't closed yet. It prevents an
        // extra End() when the count is an exact multiple of perLine.
        bool open = false;
        for (WORD i = 0; i < count; ++i) {
            // The largest double has 309 digits before the point. With a sign, the point, four
            // decimals, the separator and the terminator that makes 318 characters.
            char text[512];  // any double in %f form fits
            const int n = std::snprintf(text, sizeof text, "%0.4f, ", values[i]);
            // snprintf returns a negative number on failure, and otherwise the length the full
            // text would need, which can exceed the buffer. Testing the sign first keeps the cast
            // to size_t meaningful, and the minimum keeps the view within the characters actually
            // written.
            if (n > 0)
                t.Put(std::string_view(text,
                                       std::min<size_t>(static_cast<size_t>(n), sizeof text - 1)));
            open = true;
            // A perLine of 0 puts all values on one row, and testing it first avoids a division by
            // zero. With count 5 and perLine 2, rows close after the second and fourth values. The
            // sum i + 1 is computed as int, so it can't wrap at the top of the WORD range.
            if (perLine && (i + 1) % perLine == 0) {
                t.End();
                open = false;
            }
        }
        // Closes a last row that is only partly filled. With five values at two per line the fifth
        // is closed here; with four values the loop has already closed both rows and this is
        // skipped.
        if (open)
            t.End();
    });
}
