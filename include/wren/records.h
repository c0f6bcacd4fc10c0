// The enumerations and records the driver interface exchanges with its callers. Their binary layout
// is a contract (field order, widths, offsets, alignment and size), checked below at compile time.
// `char` fields are booleans (0 or 1) unless said otherwise; `long` is always 32 bits.
#pragma once

#include <cstddef>

#include <wren/base.h>

// ---- Enumerations (32-bit)
// ------------------------------------------------------------------------
enum COLOR_CHANNEL : LONG {
    // Windows' wingdi.h defines RGB as a function-like macro. It expands only when a parenthesis
    // follows, so this enumerator can coexist with it, but writing RGB directly before an opening
    // parenthesis would invoke the macro.
    RGB = 0,
    NTSC = 1,
    RED = 2,
    GREEN = 3,
    BLUE = 4,
    GREY = 5,
    RGBi = 6,   // colour plus infrared
    GREYi = 7,  // grey plus infrared
};

// Single bits; the set of available types is their OR.
enum COMPRESSION_TYPE : LONG {
    // No compression is a bit of its own, not zero, so a set can say that uncompressed transfer is
    // available. A set of 5 means none or JPEG, 7 means all three types, and 0 means no type at
    // all. The OR of two of these enumerators is a plain integer in C++ and needs a cast to become
    // a COMPRESSION_TYPE again.
    COMPRESS_NONE = 1,
    COMPRESS_YCC = 2,
    COMPRESS_JPEG = 4,
};

// The numbers match those of SCANNER_TYPE (0 flatbed, 1 scroll), but the two are separate types
// with separate enumerator names. The enumerations here are unscoped, so their enumerators share
// the surrounding scope and a new name must not clash with one in another enumeration.
enum ADFTYPE : LONG {
    ADF_FLATBED = 0,
    ADF_SCROLL = 1,
};

// Lamp time-out mode.
enum LAMP_STATE : LONG {
    // Three states, not a boolean: a test for "not zero" takes in the energy-saving mode as well,
    // and a comparison with 1 matches that mode rather than LAMP_ON.
    LAMP_OFF = 0,
    LAMP_ENERGY_STAR = 1,
    LAMP_ON = 2,
};

// The fixed LONG underlying type lets a variable hold any 32-bit number, including ones with no
// enumerator. A value that arrives from a caller can therefore be neither 0 nor 1, and a switch
// over it needs a default branch.
enum SCANNER_TYPE : LONG {
    FLATBED = 0,
    SCROLL_FED = 1,
};

// Numbering starts at 1, so zero-filled memory matches none of these states and cannot be mistaken
// for readiness.
enum NETWORK_STATES : LONG {
    NETWORK_SCAN_READY = 1,
    NETWORK_SCAN_WAITING = 2,
    NETWORK_CANCEL = 3,
    NETWORK_ERROR = 4,
};

// High-resolution filter for resolutions that combine 2 or 4 CCD rows.
enum HIGH_RES_FILTER : LONG {
    // The values are codes and not row counts: the 4-row filter is 2, so the number cannot be used
    // directly as the count of rows to combine.
    FILTER_OFF = 0,
    FILTER_2CCD = 1,
    FILTER_4CCD = 2,
};

// The records below embed or travel beside these enumerations, so their width is part of the
// contract. Where the native long has 64 bits, as on 64-bit Linux, LONG has to be mapped to a
// 32-bit type in the base header or this check stops the build.
static_assert(sizeof(COLOR_CHANNEL) == 4 && sizeof(COMPRESSION_TYPE) == 4 && sizeof(ADFTYPE) == 4 &&
              sizeof(LAMP_STATE) == 4 && sizeof(SCANNER_TYPE) == 4 && sizeof(NETWORK_STATES) == 4 &&
              sizeof(HIGH_RES_FILTER) == 4);

// ---- Scan window and image type -----------------------------------------------------------------
// Window coordinates and extents in 1/300 inch, width and height in pixels at the chosen
// resolution, resolutions in dots per inch.
struct _GEOM_CONTROL {
    // Origin, extent and maximum extent stay in 1/300 inch whatever the resolution, so changing
    // resX or resY does not require converting them.
    LONG originX;
    LONG originY;
    LONG extentX;
    LONG extentY;
    LONG maxExtentX;
    LONG maxExtentY;
    // Pixel size follows from extent and resolution. An extentX of 2550 is 2550 / 300 = 8.5
    // inches, which at a resX of 600 gives a width of 5100 pixels. Changing either the extent or
    // the resolution without the pixel size leaves the record inconsistent.
    LONG width;
    LONG height;
    LONG resX;
    LONG resY;
    LONG minResX;
    LONG maxResX;
    LONG minResY;
    LONG maxResY;
    // One byte followed by three bytes of padding, because the next LONG must start on a multiple
    // of 4. Those three bytes carry no value, so comparing two records with memcmp can report a
    // difference where the fields are equal.
    char mirrorX;
    // Must stay within 0 to 25, the capacity of the array after it. Entries from this index
    // onwards are not valid and should not be read.
    LONG listXResSize;  // valid entries in listXRes
    LONG listXRes[25];
    // Counts the vertical list independently of the horizontal one, so the two lists may differ in
    // length. The same limit of 25 applies.
    LONG listYResSize;
    LONG listYRes[25];
    // Last field, at offset 268; three bytes of tail padding bring the record to 272 so that its
    // size is a multiple of its alignment of 4.
    char canScaleAboveOptical;
};
using GEOM_CONTROL = _GEOM_CONTROL;

// Three 4-byte fields with no padding. The depth counts bits for one channel, so a pixel's total
// depends on the channel choice: 8 bits with RGB makes 24 bits per pixel, while 8 bits with GREY
// makes 8.
struct _IMAGE_TYPE {
    COLOR_CHANNEL colorChannel;
    ULONG bitsPerChannel;   // 1 is black and white
    ULONG ditherThreshold;  // kept only for 1 bit per channel
};
using IMAGE_TYPE = _IMAGE_TYPE;

// ---- Scan properties: each shorter record is the head of the next one
// ----------------------------
struct _SCAN_PROPS {
    // With nothing but char fields, this record has alignment 1 and no padding, so its 5 bytes are
    // exactly its fields. The longer forms repeat these fields in the same order, and a change
    // here has to be repeated in them to keep the shared head.
    char lowResPreview;
    char useXPA;
    char useADF;
    char photoNegative;
    char deepPixel;
};
// Adds one byte to the 5-byte form. Code that fills a caller's buffer must know which form the
// caller allocated, since writing this one into the shorter record would run one byte past its
// end.
struct _SCAN_PROPS_2 {
    char lowResPreview;
    char useXPA;
    char useADF;
    char photoNegative;
    char deepPixel;
    char duplex;
};
// The six booleans fill offsets 0 to 5, so the 16-bit field falls on offset 6 without padding.
// That field also raises the alignment from 1 to 2, so a buffer at an odd address that suits the
// shorter forms does not suit this one.
struct _SCAN_PROPS_3 {
    char lowResPreview;
    char useXPA;
    char useADF;
    char photoNegative;
    char deepPixel;
    char duplex;
    USHORT XPATemplate;
};
// The fields end at byte 13 and one byte of tail padding rounds the size to 14. Written over the
// shortest form, this record would overrun it by 14 - 5 = 9 bytes, so the forms can be read as a
// common head but not written interchangeably.
struct _SCAN_PROPS_4 {
    char lowResPreview;
    char useXPA;
    char useADF;
    char photoNegative;
    char deepPixel;
    char duplex;
    USHORT XPATemplate;
    USHORT XPATemplateType;
    char useHW_DS;
    char use6Color;
    char useGreySensor;
};
using SCAN_PROPS = _SCAN_PROPS;
using SCAN_PROPS_2 = _SCAN_PROPS_2;
using SCAN_PROPS_3 = _SCAN_PROPS_3;
using SCAN_PROPS_4 = _SCAN_PROPS_4;

// ---- Colour coefficients ------------------------------------------------------------------------
struct _COLOR_COEFFS {
    // The flag comes first, so a zero-filled record reads as not initialized. Seven bytes of
    // padding follow it, because the doubles start on a multiple of 8.
    char initialized;
    double redOffset;
    double greenOffset;
    double blueOffset;
    double redSlope;
    double greenSlope;
    double blueSlope;
    // Offsets, slopes and gammas are grouped by kind and then ordered red, green, blue. Positional
    // initialisation must therefore give three offsets, three slopes and three gammas, not one
    // triple for each colour.
    double redGamma;
    double greenGamma;
    double blueGamma;
    double negDensityStepSize;
};
// The first 88 bytes have the same fields at the same offsets as _COLOR_COEFFS; the extra flag
// sits at 88 and padding takes the size to 96. The two field lists have to be changed together to
// keep that match.
struct _COLOR_COEFFS_FIX {
    char initialized;
    double redOffset;
    double greenOffset;
    double blueOffset;
    double redSlope;
    double greenSlope;
    double blueSlope;
    double redGamma;
    double greenGamma;
    double blueGamma;
    double negDensityStepSize;
    char useFixedAlgorithm;  // the profile supplied the _FIX form of the section
};
struct _GRAY_MATRIX_COEFFS {
    char initialized;
    // One weight per colour, so a single grey value is formed from three inputs. The array order
    // is fixed as red, green, blue and occupies offsets 8 to 31.
    double matrix[3];  // weights of red, green, blue
    double offset;
    double slope;
    double gamma;
};
using COLOR_COEFFS = _COLOR_COEFFS;
using COLOR_COEFFS_FIX = _COLOR_COEFFS_FIX;
using GRAY_MATRIX_COEFFS = _GRAY_MATRIX_COEFFS;

// ---- Sharpening and smoothing -------------------------------------------------------------------
struct _SHARP_SMOOTH_COEFFS {
    char initialized;
    // The integer form: five strengths and two smoothing values fill offsets 4 to 31 without a
    // gap, since each is 4 bytes wide.
    ULONG sharpenStrength0;
    ULONG sharpenStrength1;
    ULONG sharpenStrength2;
    ULONG sharpenStrength3;
    ULONG sharpenStrength4;
    ULONG smoothingLimit;
    ULONG smoothingMin;
    char scannerLacksBWSharpening;
};
// Despite the _2, this is not an extension of _SHARP_SMOOTH_COEFFS. Only the leading flag shares
// an offset; the strengths here are doubles from offset 8 instead of integers from offset 4, so
// one record cannot be read through the other's type.
struct _SHARP_SMOOTH_COEFFS_2 {
    char initialized;
    char useBiselSmooth;
    char useBiselSharp;
    double biselSharpenStrength0;
    double biselSharpenStrength1;
    double biselSharpenStrength2;
    double biselSharpenStrength3;
    double biselSharpenStrength4;
    // The five noise values run parallel to the five strengths, with the same index suffix and a
    // constant distance of 40 bytes between partners: strength 0 is at 8 and noise 0 at 48.
    double biselSharpenNoise0;
    double biselSharpenNoise1;
    double biselSharpenNoise2;
    double biselSharpenNoise3;
    double biselSharpenNoise4;
    double biselSmoothNoise;
    double biselSmoothSmooth;
    double biselSharpSmooth;
    double biselSharpClip;
    // The same field ends the shorter form at offset 32, but here it is at 120, so it must be
    // reached by name through the right type and not by a shared offset.
    char scannerLacksBWSharpening;
};
struct _SOFTEN_CENTER_COEFFS {
    char initialized;
    // Each colour has its own strength, while the two pixel skips that follow exist once for the
    // whole record.
    ULONG redStrength;
    ULONG greenStrength;
    ULONG blueStrength;
    ULONG skipPixLeft;
    ULONG skipPixRight;
};
using SHARP_SMOOTH_COEFFS = _SHARP_SMOOTH_COEFFS;
using SHARP_SMOOTH_COEFFS_2 = _SHARP_SMOOTH_COEFFS_2;
using SOFTEN_CENTER_COEFFS = _SOFTEN_CENTER_COEFFS;

// ---- Dark-region tuning -------------------------------------------------------------------------
struct _DARK_TUNING_COEFFS {
    char initialized;
    // Break point and smoothing range come in pairs, first for print and then for slide, each with
    // a linearize pair before a matrix pair. The fields have the same type, so positional
    // initialisation in the wrong order compiles without complaint.
    ULONG printLinearizeBreakPoint;
    ULONG printLinearizeSmoothingRange;
    ULONG printMatrixBreakPoint;
    ULONG printMatrixSmoothingRange;
    ULONG slideLinearizeBreakPoint;
    ULONG slideLinearizeSmoothingRange;
    ULONG slideMatrixBreakPoint;
    ULONG slideMatrixSmoothingRange;
    // The preceding integers end at offset 36, so four bytes of padding come before this double at
    // 40.
    double maxFlatbedExposureSlope;
};
struct _DARK_TUNING_COEFFS_2 {
    char initialized;
    ULONG printLinearizeBreakPoint;
    ULONG printLinearizeSmoothingRange;
    ULONG printMatrixBreakPoint;
    ULONG printMatrixSmoothingRange;
    ULONG slideLinearizeBreakPoint;
    ULONG slideLinearizeSmoothingRange;
    ULONG slideMatrixBreakPoint;
    ULONG slideMatrixSmoothingRange;
    double maxFlatbedExposureSlope;
    // The ADF pairs come after the double instead of beside the print and slide pairs. That keeps
    // the first 48 bytes identical to _DARK_TUNING_COEFFS, so new fields belong at the end.
    ULONG adfLinearizeBreakPoint;
    ULONG adfLinearizeSmoothingRange;
    ULONG adfMatrixBreakPoint;
    ULONG adfMatrixSmoothingRange;
};
struct _DARK_VALUES_FIX {
    char initialized;
    double darkAchromMidpointDensity;
    double darkAchromSlope;
    double selDPMaxDensity;
    double selDPRadius;
    ULONG selDPFlare;
    // This flag directly follows the integer at offset 40 and takes byte 44; three bytes of tail
    // padding complete the 48.
    char useFixAlgorithm;
};
using DARK_TUNING_COEFFS = _DARK_TUNING_COEFFS;
using DARK_TUNING_COEFFS_2 = _DARK_TUNING_COEFFS_2;
using DARK_VALUES_FIX = _DARK_VALUES_FIX;

// ---- Defaults and areas -------------------------------------------------------------------------
struct _DEFAULTS {
    char initialized;
    ULONG defaultPhotoResolution;
    ULONG defaultXPAResolution;
    // Two booleans share the 4-byte slot at offset 12, leaving two bytes of padding before
    // grayChannel at 16. The pair at 28 and 29 is laid out the same way.
    char negativeCapable;
    char XPAneedsAutoMirror;
    ULONG grayChannel;
    ULONG defaultHighlight;
    ULONG defaultShadowADF;
    char scannerGammaFixed;
    char enhancedColorByDefault;
    ULONG lidColor;
    ULONG adfLidColor;
};
struct _ENHANCED_DEFAULTS {
    char initialized;
    char useNextGenPipeline;
    ULONG defaultReflectiveScale;
    ULONG defaultXPAScale;
    ULONG defaultADFScale;
    ULONG defaultADFResolution;
    double gainHeadroomPrints;
    double gainHeadroomSlides;
    // Holds 80 bytes in the record and is kept zero. A new field can be carved out of this space
    // without changing the size of 120, provided the array shrinks by the same number of bytes and
    // its new offset is entered in the check below.
    ULONG dwReserved[20];  // 0
};
struct _BW_THRESHOLD_DEFAULTS {
    char initialized;
    ULONG defaultThreshold;
    double autoThreshShadowContrib;
    double autoThreshHighlightContrib;
    char autoThreshByDefault;
    // Starts at 28, after the boolean at 24 and its padding. The twelve entries end at 76, and
    // four more bytes round the size to 80 because the doubles give the record an alignment of 8.
    ULONG dwReserved[12];  // 0
};
struct _PREVIEW_RESOLUTIONS {
    char initialized;
    // Minimum and maximum alternate, one pair per source in the order FB, ADF, XPA, so the two
    // bounds for a source are adjacent.
    ULONG minFBPreviewResolution;
    ULONG maxFBPreviewResolution;
    ULONG minADFPreviewResolution;
    ULONG maxADFPreviewResolution;
    ULONG minXPAPreviewResolution;
    ULONG maxXPAPreviewResolution;
};
struct _BEZEL_AREAS {
    char initialized;
    // Flatbed and ADF values alternate for each edge, in the edge order top, left, bottom, right.
    // The four flatbed values are thus not contiguous and cannot be copied as one rectangle.
    ULONG topFlatbed;
    ULONG topADF;
    ULONG leftFlatbed;
    ULONG leftADF;
    ULONG bottomFlatbed;
    ULONG bottomADF;
    ULONG rightFlatbed;
    ULONG rightADF;
};
// Default selection for slides and negatives.
struct _SELECTION_AREA {
    // The order is top, left, bottom, right, whereas a Windows RECT is left, top, right, bottom.
    // Copying bytes between the two would swap the axes, so assign field by field. There is no
    // flag here to tell an unset area from one that is all zeros.
    ULONG top;
    ULONG left;
    ULONG bottom;
    ULONG right;
};
// One entry of an array.
struct _EXCLUSION_AREAS {
    // This field comes before the rectangle, so the edges sit 4 bytes further on than in
    // _SELECTION_AREA: top is at 4, not 0. Consecutive entries are 20 bytes apart.
    ULONG usage;
    ULONG top;
    ULONG left;
    ULONG bottom;
    ULONG right;
};
using DEFAULTS = _DEFAULTS;
using ENHANCED_DEFAULTS = _ENHANCED_DEFAULTS;
using BW_THRESHOLD_DEFAULTS = _BW_THRESHOLD_DEFAULTS;
using PREVIEW_RESOLUTIONS = _PREVIEW_RESOLUTIONS;
using BEZEL_AREAS = _BEZEL_AREAS;
using SELECTION_AREA = _SELECTION_AREA;
using EXCLUSION_AREAS = _EXCLUSION_AREAS;

// ---- Defect removal tables (arrays returned with an entry count)
// ---------------------------------
struct _DESTREAK_COEFFS {
    // The record has no initialized flag; the entry count returned with the array says how many
    // entries hold data.
    ULONG minResolution;
    ULONG deechoChannel;
    ULONG destreakChannel;
    ULONG maxNeighborhoodDiff;
    ULONG maxPixelValue;
};
struct _DUSTNSCRATCH_COEFFS {
    ULONG minResolution;
    ULONG kernelSize;
    ULONG volume;
    ULONG t1;
};
// Two integers fill the first 8 bytes, so the doubles follow without padding. The thresholds are
// floating point here, and the record is 24 bytes against 16 for _DUSTNSCRATCH_COEFFS, so the two
// arrays need different strides.
struct _HW_DUSTNSCRATCH_COEFFS {
    ULONG minResolution;
    ULONG kernelSize;
    double IRdevThreshT1;
    double IRdevThreshT2;
};
using DESTREAK_COEFFS = _DESTREAK_COEFFS;
using DUSTNSCRATCH_COEFFS = _DUSTNSCRATCH_COEFFS;
using HW_DUSTNSCRATCH_COEFFS = _HW_DUSTNSCRATCH_COEFFS;

// ---- Errors -------------------------------------------------------------------------------------
// The last toolkit failure, read once through getHeronErrorInfo.
struct _HERON_ERROR_INFO {
    // A full LONG, unlike the one-byte flags of the other records, so all four bytes are part of
    // the value and must be set.
    LONG bInitialized;  // 1 when a failure has been recorded since the last read
    HRESULT hr;         // the failing toolkit call's HRESULT
    ULONG dwErrorCode;  // the toolkit status code
};
using HERON_ERROR_INFO = _HERON_ERROR_INFO;

// ---- Device description -------------------------------------------------------------------------
// Connection types of wIOType; 5 and 8 are network connections.
constexpr USHORT WREN_IO_USB = 1;
constexpr USHORT WREN_IO_PARALLEL = 2;
constexpr USHORT WREN_IO_SCSI = 3;
constexpr USHORT WREN_IO_DOT4 = 4;
// The two network codes are not neighbours. A range test such as "5 or more" would also catch 6
// and 7, which are local connections, so compare with both constants.
constexpr USHORT WREN_IO_NETWORK = 5;
constexpr USHORT WREN_IO_USB2 = 6;
constexpr USHORT WREN_IO_1394 = 7;
constexpr USHORT WREN_IO_USB_OVER_IP = 8;

struct _SCAN_DEV_INFO_EX {
    // The terminator takes one of the 256 units, which leaves at most 255 for the name.
    WCHAR wszFriendlyName[256];  // display name, zero-terminated
    WCHAR wszDevName[256];       // device name handed to the toolkit's open call
    // Ends at 1026; two bytes of padding follow because a GUID begins with a 32-bit member and so
    // needs 4-byte alignment.
    USHORT wIOType;
    GUID clsidHeron;  // class of the device toolkit component
    WCHAR wszModelNumber[16];
    // Five 16-bit units end at 1086, and two bytes of tail padding round the record to 1088.
    WCHAR wszDevIndex[5];
};
using SCAN_DEV_INFO_EX = _SCAN_DEV_INFO_EX;

// ---- Layout checks ------------------------------------------------------------------------------
// Every field at the offset callers are built against; `char` must be signed as theirs is (a
// host whose plain char is unsigned builds with -fsigned-char).
static_assert(static_cast<char>(-1) < 0, "char must be signed");
// Size and alignment are checked apart from the offsets, because a field appended at the end would
// leave all existing offsets unchanged while altering what callers must allocate.
static_assert(sizeof(_GEOM_CONTROL) == 272 && alignof(_GEOM_CONTROL) == 4);
// Naming the fields one by one also catches two neighbours of equal width being swapped, which the
// size alone would not show. The lists make up 25 * 4 = 100 bytes each, hence 64 to 164 and 168 to
// 268.
static_assert(offsetof(_GEOM_CONTROL, originX) == 0 && offsetof(_GEOM_CONTROL, originY) == 4 &&
              offsetof(_GEOM_CONTROL, extentX) == 8 && offsetof(_GEOM_CONTROL, extentY) == 12 &&
              offsetof(_GEOM_CONTROL, maxExtentX) == 16 &&
              offsetof(_GEOM_CONTROL, maxExtentY) == 20 && offsetof(_GEOM_CONTROL, width) == 24 &&
              offsetof(_GEOM_CONTROL, height) == 28 && offsetof(_GEOM_CONTROL, resX) == 32 &&
              offsetof(_GEOM_CONTROL, resY) == 36 && offsetof(_GEOM_CONTROL, minResX) == 40 &&
              offsetof(_GEOM_CONTROL, maxResX) == 44 && offsetof(_GEOM_CONTROL, minResY) == 48 &&
              offsetof(_GEOM_CONTROL, maxResY) == 52 && offsetof(_GEOM_CONTROL, mirrorX) == 56 &&
              offsetof(_GEOM_CONTROL, listXResSize) == 60 &&
              offsetof(_GEOM_CONTROL, listXRes) == 64 &&
              offsetof(_GEOM_CONTROL, listYResSize) == 164 &&
              offsetof(_GEOM_CONTROL, listYRes) == 168 &&
              offsetof(_GEOM_CONTROL, canScaleAboveOptical) == 268);
static_assert(sizeof(_IMAGE_TYPE) == 12);
static_assert(offsetof(_IMAGE_TYPE, colorChannel) == 0 &&
              offsetof(_IMAGE_TYPE, bitsPerChannel) == 4 &&
              offsetof(_IMAGE_TYPE, ditherThreshold) == 8);
// Offsets 0 to 4 are repeated in the checks of the three longer forms, which is what enforces the
// common head.
static_assert(sizeof(_SCAN_PROPS) == 5 && alignof(_SCAN_PROPS) == 1);
static_assert(offsetof(_SCAN_PROPS, lowResPreview) == 0 && offsetof(_SCAN_PROPS, useXPA) == 1 &&
              offsetof(_SCAN_PROPS, useADF) == 2 && offsetof(_SCAN_PROPS, photoNegative) == 3 &&
              offsetof(_SCAN_PROPS, deepPixel) == 4);
static_assert(sizeof(_SCAN_PROPS_2) == 6 && alignof(_SCAN_PROPS_2) == 1);
static_assert(offsetof(_SCAN_PROPS_2, lowResPreview) == 0 && offsetof(_SCAN_PROPS_2, useXPA) == 1 &&
              offsetof(_SCAN_PROPS_2, useADF) == 2 && offsetof(_SCAN_PROPS_2, photoNegative) == 3 &&
              offsetof(_SCAN_PROPS_2, deepPixel) == 4 && offsetof(_SCAN_PROPS_2, duplex) == 5);
static_assert(sizeof(_SCAN_PROPS_3) == 8 && alignof(_SCAN_PROPS_3) == 2);
static_assert(offsetof(_SCAN_PROPS_3, lowResPreview) == 0 && offsetof(_SCAN_PROPS_3, useXPA) == 1 &&
              offsetof(_SCAN_PROPS_3, useADF) == 2 && offsetof(_SCAN_PROPS_3, photoNegative) == 3 &&
              offsetof(_SCAN_PROPS_3, deepPixel) == 4 && offsetof(_SCAN_PROPS_3, duplex) == 5 &&
              offsetof(_SCAN_PROPS_3, XPATemplate) == 6);
// The tail byte at offset 13 is unused, so one more char there would leave this size check
// passing; a new field needs its own offset entry as well.
static_assert(sizeof(_SCAN_PROPS_4) == 14 && alignof(_SCAN_PROPS_4) == 2);
static_assert(offsetof(_SCAN_PROPS_4, lowResPreview) == 0 && offsetof(_SCAN_PROPS_4, useXPA) == 1 &&
              offsetof(_SCAN_PROPS_4, useADF) == 2 && offsetof(_SCAN_PROPS_4, photoNegative) == 3 &&
              offsetof(_SCAN_PROPS_4, deepPixel) == 4 && offsetof(_SCAN_PROPS_4, duplex) == 5 &&
              offsetof(_SCAN_PROPS_4, XPATemplate) == 6 &&
              offsetof(_SCAN_PROPS_4, XPATemplateType) == 8 &&
              offsetof(_SCAN_PROPS_4, useHW_DS) == 10 && offsetof(_SCAN_PROPS_4, use6Color) == 11 &&
              offsetof(_SCAN_PROPS_4, useGreySensor) == 12);
// Depends on doubles being 8-byte aligned inside structures. Under the 32-bit x86 Linux ABI they
// align to 4, which would put redOffset at 4 and make the size 84, so such a build fails here
// instead of exchanging shifted values.
static_assert(sizeof(_COLOR_COEFFS) == 88 && alignof(_COLOR_COEFFS) == 8);
static_assert(
    offsetof(_COLOR_COEFFS, initialized) == 0 && offsetof(_COLOR_COEFFS, redOffset) == 8 &&
    offsetof(_COLOR_COEFFS, greenOffset) == 16 && offsetof(_COLOR_COEFFS, blueOffset) == 24 &&
    offsetof(_COLOR_COEFFS, redSlope) == 32 && offsetof(_COLOR_COEFFS, greenSlope) == 40 &&
    offsetof(_COLOR_COEFFS, blueSlope) == 48 && offsetof(_COLOR_COEFFS, redGamma) == 56 &&
    offsetof(_COLOR_COEFFS, greenGamma) == 64 && offsetof(_COLOR_COEFFS, blueGamma) == 72 &&
    offsetof(_COLOR_COEFFS, negDensityStepSize) == 80);
static_assert(sizeof(_COLOR_COEFFS_FIX) == 96 && alignof(_COLOR_COEFFS_FIX) == 8);
static_assert(
    offsetof(_COLOR_COEFFS_FIX, initialized) == 0 && offsetof(_COLOR_COEFFS_FIX, redOffset) == 8 &&
    offsetof(_COLOR_COEFFS_FIX, greenOffset) == 16 &&
    offsetof(_COLOR_COEFFS_FIX, blueOffset) == 24 && offsetof(_COLOR_COEFFS_FIX, redSlope) == 32 &&
    offsetof(_COLOR_COEFFS_FIX, greenSlope) == 40 && offsetof(_COLOR_COEFFS_FIX, blueSlope) == 48 &&
    offsetof(_COLOR_COEFFS_FIX, redGamma) == 56 && offsetof(_COLOR_COEFFS_FIX, greenGamma) == 64 &&
    offsetof(_COLOR_COEFFS_FIX, blueGamma) == 72 &&
    offsetof(_COLOR_COEFFS_FIX, negDensityStepSize) == 80 &&
    offsetof(_COLOR_COEFFS_FIX, useFixedAlgorithm) == 88);
static_assert(sizeof(_GRAY_MATRIX_COEFFS) == 56 && alignof(_GRAY_MATRIX_COEFFS) == 8);
static_assert(offsetof(_GRAY_MATRIX_COEFFS, initialized) == 0 &&
              offsetof(_GRAY_MATRIX_COEFFS, matrix) == 8 &&
              offsetof(_GRAY_MATRIX_COEFFS, offset) == 32 &&
              offsetof(_GRAY_MATRIX_COEFFS, slope) == 40 &&
              offsetof(_GRAY_MATRIX_COEFFS, gamma) == 48);
static_assert(sizeof(_SHARP_SMOOTH_COEFFS) == 36);
static_assert(offsetof(_SHARP_SMOOTH_COEFFS, initialized) == 0 &&
              offsetof(_SHARP_SMOOTH_COEFFS, sharpenStrength0) == 4 &&
              offsetof(_SHARP_SMOOTH_COEFFS, sharpenStrength1) == 8 &&
              offsetof(_SHARP_SMOOTH_COEFFS, sharpenStrength2) == 12 &&
              offsetof(_SHARP_SMOOTH_COEFFS, sharpenStrength3) == 16 &&
              offsetof(_SHARP_SMOOTH_COEFFS, sharpenStrength4) == 20 &&
              offsetof(_SHARP_SMOOTH_COEFFS, smoothingLimit) == 24 &&
              offsetof(_SHARP_SMOOTH_COEFFS, smoothingMin) == 28 &&
              offsetof(_SHARP_SMOOTH_COEFFS, scannerLacksBWSharpening) == 32);
// Fourteen doubles from offset 8 end at 8 + 14 * 8 = 120, where the last flag sits; padding to the
// next multiple of 8 gives 128.
static_assert(sizeof(_SHARP_SMOOTH_COEFFS_2) == 128 && alignof(_SHARP_SMOOTH_COEFFS_2) == 8);
static_assert(offsetof(_SHARP_SMOOTH_COEFFS_2, initialized) == 0 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, useBiselSmooth) == 1 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, useBiselSharp) == 2 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, biselSharpenStrength0) == 8 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, biselSharpenStrength1) == 16 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, biselSharpenStrength2) == 24 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, biselSharpenStrength3) == 32 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, biselSharpenStrength4) == 40 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, biselSharpenNoise0) == 48 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, biselSharpenNoise1) == 56 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, biselSharpenNoise2) == 64 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, biselSharpenNoise3) == 72 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, biselSharpenNoise4) == 80 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, biselSmoothNoise) == 88 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, biselSmoothSmooth) == 96 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, biselSharpSmooth) == 104 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, biselSharpClip) == 112 &&
              offsetof(_SHARP_SMOOTH_COEFFS_2, scannerLacksBWSharpening) == 120);
static_assert(sizeof(_SOFTEN_CENTER_COEFFS) == 24);
static_assert(offsetof(_SOFTEN_CENTER_COEFFS, initialized) == 0 &&
              offsetof(_SOFTEN_CENTER_COEFFS, redStrength) == 4 &&
              offsetof(_SOFTEN_CENTER_COEFFS, greenStrength) == 8 &&
              offsetof(_SOFTEN_CENTER_COEFFS, blueStrength) == 12 &&
              offsetof(_SOFTEN_CENTER_COEFFS, skipPixLeft) == 16 &&
              offsetof(_SOFTEN_CENTER_COEFFS, skipPixRight) == 20);
static_assert(sizeof(_DARK_TUNING_COEFFS) == 48 && alignof(_DARK_TUNING_COEFFS) == 8);
static_assert(offsetof(_DARK_TUNING_COEFFS, initialized) == 0 &&
              offsetof(_DARK_TUNING_COEFFS, printLinearizeBreakPoint) == 4 &&
              offsetof(_DARK_TUNING_COEFFS, printLinearizeSmoothingRange) == 8 &&
              offsetof(_DARK_TUNING_COEFFS, printMatrixBreakPoint) == 12 &&
              offsetof(_DARK_TUNING_COEFFS, printMatrixSmoothingRange) == 16 &&
              offsetof(_DARK_TUNING_COEFFS, slideLinearizeBreakPoint) == 20 &&
              offsetof(_DARK_TUNING_COEFFS, slideLinearizeSmoothingRange) == 24 &&
              offsetof(_DARK_TUNING_COEFFS, slideMatrixBreakPoint) == 28 &&
              offsetof(_DARK_TUNING_COEFFS, slideMatrixSmoothingRange) == 32 &&
              offsetof(_DARK_TUNING_COEFFS, maxFlatbedExposureSlope) == 40);
// The first ten fields keep the offsets of the shorter form, and the four added integers use 48 to
// 63 exactly, leaving no tail padding.
static_assert(sizeof(_DARK_TUNING_COEFFS_2) == 64 && alignof(_DARK_TUNING_COEFFS_2) == 8);
static_assert(offsetof(_DARK_TUNING_COEFFS_2, initialized) == 0 &&
              offsetof(_DARK_TUNING_COEFFS_2, printLinearizeBreakPoint) == 4 &&
              offsetof(_DARK_TUNING_COEFFS_2, printLinearizeSmoothingRange) == 8 &&
              offsetof(_DARK_TUNING_COEFFS_2, printMatrixBreakPoint) == 12 &&
              offsetof(_DARK_TUNING_COEFFS_2, printMatrixSmoothingRange) == 16 &&
              offsetof(_DARK_TUNING_COEFFS_2, slideLinearizeBreakPoint) == 20 &&
              offsetof(_DARK_TUNING_COEFFS_2, slideLinearizeSmoothingRange) == 24 &&
              offsetof(_DARK_TUNING_COEFFS_2, slideMatrixBreakPoint) == 28 &&
              offsetof(_DARK_TUNING_COEFFS_2, slideMatrixSmoothingRange) == 32 &&
              offsetof(_DARK_TUNING_COEFFS_2, maxFlatbedExposureSlope) == 40 &&
              offsetof(_DARK_TUNING_COEFFS_2, adfLinearizeBreakPoint) == 48 &&
              offsetof(_DARK_TUNING_COEFFS_2, adfLinearizeSmoothingRange) == 52 &&
              offsetof(_DARK_TUNING_COEFFS_2, adfMatrixBreakPoint) == 56 &&
              offsetof(_DARK_TUNING_COEFFS_2, adfMatrixSmoothingRange) == 60);
static_assert(sizeof(_DARK_VALUES_FIX) == 48 && alignof(_DARK_VALUES_FIX) == 8);
static_assert(offsetof(_DARK_VALUES_FIX, initialized) == 0 &&
              offsetof(_DARK_VALUES_FIX, darkAchromMidpointDensity) == 8 &&
              offsetof(_DARK_VALUES_FIX, darkAchromSlope) == 16 &&
              offsetof(_DARK_VALUES_FIX, selDPMaxDensity) == 24 &&
              offsetof(_DARK_VALUES_FIX, selDPRadius) == 32 &&
              offsetof(_DARK_VALUES_FIX, selDPFlare) == 40 &&
              offsetof(_DARK_VALUES_FIX, useFixAlgorithm) == 44);
static_assert(sizeof(_DEFAULTS) == 40);
static_assert(
    offsetof(_DEFAULTS, initialized) == 0 && offsetof(_DEFAULTS, defaultPhotoResolution) == 4 &&
    offsetof(_DEFAULTS, defaultXPAResolution) == 8 && offsetof(_DEFAULTS, negativeCapable) == 12 &&
    offsetof(_DEFAULTS, XPAneedsAutoMirror) == 13 && offsetof(_DEFAULTS, grayChannel) == 16 &&
    offsetof(_DEFAULTS, defaultHighlight) == 20 && offsetof(_DEFAULTS, defaultShadowADF) == 24 &&
    offsetof(_DEFAULTS, scannerGammaFixed) == 28 &&
    offsetof(_DEFAULTS, enhancedColorByDefault) == 29 && offsetof(_DEFAULTS, lidColor) == 32 &&
    offsetof(_DEFAULTS, adfLidColor) == 36);
// If the reserved array is split, its offset and this total must still agree: 40 + 20 * 4 = 120.
static_assert(sizeof(_ENHANCED_DEFAULTS) == 120 && alignof(_ENHANCED_DEFAULTS) == 8);
static_assert(offsetof(_ENHANCED_DEFAULTS, initialized) == 0 &&
              offsetof(_ENHANCED_DEFAULTS, useNextGenPipeline) == 1 &&
              offsetof(_ENHANCED_DEFAULTS, defaultReflectiveScale) == 4 &&
              offsetof(_ENHANCED_DEFAULTS, defaultXPAScale) == 8 &&
              offsetof(_ENHANCED_DEFAULTS, defaultADFScale) == 12 &&
              offsetof(_ENHANCED_DEFAULTS, defaultADFResolution) == 16 &&
              offsetof(_ENHANCED_DEFAULTS, gainHeadroomPrints) == 24 &&
              offsetof(_ENHANCED_DEFAULTS, gainHeadroomSlides) == 32 &&
              offsetof(_ENHANCED_DEFAULTS, dwReserved) == 40);
static_assert(sizeof(_BW_THRESHOLD_DEFAULTS) == 80 && alignof(_BW_THRESHOLD_DEFAULTS) == 8);
static_assert(offsetof(_BW_THRESHOLD_DEFAULTS, initialized) == 0 &&
              offsetof(_BW_THRESHOLD_DEFAULTS, defaultThreshold) == 4 &&
              offsetof(_BW_THRESHOLD_DEFAULTS, autoThreshShadowContrib) == 8 &&
              offsetof(_BW_THRESHOLD_DEFAULTS, autoThreshHighlightContrib) == 16 &&
              offsetof(_BW_THRESHOLD_DEFAULTS, autoThreshByDefault) == 24 &&
              offsetof(_BW_THRESHOLD_DEFAULTS, dwReserved) == 28);
static_assert(sizeof(_PREVIEW_RESOLUTIONS) == 28);
static_assert(offsetof(_PREVIEW_RESOLUTIONS, initialized) == 0 &&
              offsetof(_PREVIEW_RESOLUTIONS, minFBPreviewResolution) == 4 &&
              offsetof(_PREVIEW_RESOLUTIONS, maxFBPreviewResolution) == 8 &&
              offsetof(_PREVIEW_RESOLUTIONS, minADFPreviewResolution) == 12 &&
              offsetof(_PREVIEW_RESOLUTIONS, maxADFPreviewResolution) == 16 &&
              offsetof(_PREVIEW_RESOLUTIONS, minXPAPreviewResolution) == 20 &&
              offsetof(_PREVIEW_RESOLUTIONS, maxXPAPreviewResolution) == 24);
static_assert(sizeof(_BEZEL_AREAS) == 36);
static_assert(offsetof(_BEZEL_AREAS, initialized) == 0 && offsetof(_BEZEL_AREAS, topFlatbed) == 4 &&
              offsetof(_BEZEL_AREAS, topADF) == 8 && offsetof(_BEZEL_AREAS, leftFlatbed) == 12 &&
              offsetof(_BEZEL_AREAS, leftADF) == 16 &&
              offsetof(_BEZEL_AREAS, bottomFlatbed) == 20 &&
              offsetof(_BEZEL_AREAS, bottomADF) == 24 &&
              offsetof(_BEZEL_AREAS, rightFlatbed) == 28 && offsetof(_BEZEL_AREAS, rightADF) == 32);
static_assert(sizeof(_SELECTION_AREA) == 16);
static_assert(offsetof(_SELECTION_AREA, top) == 0 && offsetof(_SELECTION_AREA, left) == 4 &&
              offsetof(_SELECTION_AREA, bottom) == 8 && offsetof(_SELECTION_AREA, right) == 12);
// The size is also the array stride, so a change here would misplace every entry after the first
// for a caller built with the old value.
static_assert(sizeof(_EXCLUSION_AREAS) == 20);
static_assert(offsetof(_EXCLUSION_AREAS, usage) == 0 && offsetof(_EXCLUSION_AREAS, top) == 4 &&
              offsetof(_EXCLUSION_AREAS, left) == 8 && offsetof(_EXCLUSION_AREAS, bottom) == 12 &&
              offsetof(_EXCLUSION_AREAS, right) == 16);
static_assert(sizeof(_DESTREAK_COEFFS) == 20);
static_assert(offsetof(_DESTREAK_COEFFS, minResolution) == 0 &&
              offsetof(_DESTREAK_COEFFS, deechoChannel) == 4 &&
              offsetof(_DESTREAK_COEFFS, destreakChannel) == 8 &&
              offsetof(_DESTREAK_COEFFS, maxNeighborhoodDiff) == 12 &&
              offsetof(_DESTREAK_COEFFS, maxPixelValue) == 16);
static_assert(sizeof(_DUSTNSCRATCH_COEFFS) == 16);
static_assert(offsetof(_DUSTNSCRATCH_COEFFS, minResolution) == 0 &&
              offsetof(_DUSTNSCRATCH_COEFFS, kernelSize) == 4 &&
              offsetof(_DUSTNSCRATCH_COEFFS, volume) == 8 &&
              offsetof(_DUSTNSCRATCH_COEFFS, t1) == 12);
static_assert(sizeof(_HW_DUSTNSCRATCH_COEFFS) == 24 && alignof(_HW_DUSTNSCRATCH_COEFFS) == 8);
static_assert(offsetof(_HW_DUSTNSCRATCH_COEFFS, minResolution) == 0 &&
              offsetof(_HW_DUSTNSCRATCH_COEFFS, kernelSize) == 4 &&
              offsetof(_HW_DUSTNSCRATCH_COEFFS, IRdevThreshT1) == 8 &&
              offsetof(_HW_DUSTNSCRATCH_COEFFS, IRdevThreshT2) == 16);
static_assert(sizeof(_HERON_ERROR_INFO) == 12);
static_assert(offsetof(_HERON_ERROR_INFO, bInitialized) == 0 &&
              offsetof(_HERON_ERROR_INFO, hr) == 4 &&
              offsetof(_HERON_ERROR_INFO, dwErrorCode) == 8);
// The total relies on WCHAR being 16 bits wide: 256 units are then 512 bytes. Where wchar_t has 32
// bits, WCHAR has to be a different type, or the name arrays double in size and this check fails.
static_assert(sizeof(_SCAN_DEV_INFO_EX) == 1088 && alignof(_SCAN_DEV_INFO_EX) == 4);
static_assert(offsetof(_SCAN_DEV_INFO_EX, wszFriendlyName) == 0 &&
              offsetof(_SCAN_DEV_INFO_EX, wszDevName) == 512 &&
              offsetof(_SCAN_DEV_INFO_EX, wIOType) == 1024 &&
              offsetof(_SCAN_DEV_INFO_EX, clsidHeron) == 1028 &&
              offsetof(_SCAN_DEV_INFO_EX, wszModelNumber) == 1044 &&
              offsetof(_SCAN_DEV_INFO_EX, wszDevIndex) == 1076);
