// The dumps of the toolkit's capability records: a header, then one labelled line per field.
// Bit sets print the text of each set bit ("| GREYSCALE "), enumerations their value's name,
// byte lists their entries separated by ", ".
#include <algorithm>
#include <type_traits>

#include "logging/dump_support.h"
#include "logging/wren_log.h"
#include "toolkit/constants.h"

using wren::log::BitText;
using wren::log::DumpText;
using wren::log::NameText;
using wren::log::WriteDump;

namespace {

// ---- Bit texts and names --------------------------------------------------------------------

constexpr BitText kScanModeBits[] = {
    {H_COLOR, "| COLOR "},         {H_GREYSCALE, "| GREYSCALE "},         {H_BW, "| BW "},
    {H_COLOR_S3L, "| COLOR_S3L "}, {H_COLOR_S3L_RAW, "| COLOR_S3L_RAW "},
};

// Read from dwScanOptions through ScanOptionAndGreyFields, so one row added here gives an option
// its text in the dumps of the scanner, feeder, input tray, XPA and media records alike.
constexpr BitText kScanOptionBits[] = {
    {H_OPT_PREVIEW, "| PREVIEW "},
    {H_OPT_PIXEL_COORDINATES, "| PIXEL_COORDINATES "},
    {H_OPT_QUALITY, "| QUALITY "},
    {H_OPT_BW_DITHER, "| BW_DITHER "},
    {H_OPT_IR, "| IR "},
    {H_OPT_DEWARP, "| DEWARP "},
    {H_HW_ROTATE_90, "| HW_ROTATE_90 "},
    {H_HW_ROTATE_270, "| HW_ROTATE_270 "},
    {H_BW_THRESHOLD, "| BW_THRESHOLD "},
    {H_HW_ROTATE_AUTO, "| HW_ROTATE_AUTO "},
    {H_TONEMAP_PARAMETERS, "| TONEMAP_PARAMETERS "},
    {H_NOISE_REMOVAL, "| NOISE_REMOVAL "},
    {H_SHARPSMOOTH, "| SHARPSMOOTH "},
    {H_CONTENT_TYPE, "| CONTENT_TYPE "},
};

constexpr BitText kGreyChannelBits[] = {
    {H_GREY_RED, "| RED "},      {H_GREY_GREEN, "| GREEN "},
    {H_GREY_BLUE, "| BLUE "},    {H_GREY_NTSC, "| NTSC "},
    {H_GREY_CCD, "| GREY_CCD "}, {H_GREY_CCD_EMULATION, "| GREY_CCD_EMULATION "},
};

constexpr BitText kADFOptionBits[] = {
    {H_ADF_OPT_DUPLEX, "| DUPLEX "},
    {H_ADF_OPT_SINGLEPAGE_FLOW, "| SINGLEPAGE_FLOW "},
    {H_ADF_OPT_MULTIPAGE_FLOW, "| MULTIPAGE_FLOW "},
    {H_ADF_OPT_FLIP_DUPLEX_PAGE_DATA, "| FLIP_DUPLEX_PAGE_DATA "},
};

constexpr BitText kDuplexToggleBits[] = {
    {H_STATE_CHANGEABLE, "| STATE_CHANGEABLE "},
    {H_SW_CONTROL, "| SW_CONTROL "},
};

// The same three constants appear again in kCompressionTypeNames. This table serves the fields
// that hold a set of methods, the other serves dwDefaultType, which holds a single one, so a new
// method needs a row in both. The JPEG text is spelled JPG in both, which matters when searching a
// log.
constexpr BitText kCompressionTypeBits[] = {
    {H_COMPRESS_NONE, "| COMPRESS_NONE "},
    {H_COMPRESS_YCC, "| COMPRESS_YCC "},
    {H_COMPRESS_JPEG, "| COMPRESS_JPG "},
};

// A set with a single known bit still gets a table, so that it goes through BitsField like the
// larger sets and can grow by adding rows.
constexpr BitText kCompressionLongevityBits[] = {{H_COMPRESS_WIRE_ONLY, "| WIRE_ONLY "}};
constexpr BitText kCompressionOptionBits[] = {{H_COMPRESS_OPT_JPEG_LEVEL, "| JPEG_LEVEL "}};
constexpr BitText kPanelStringBits[] = {{H_PANEL_LCD_LINE1, "| LCD_LINE1 "}};

constexpr BitText kAppEventBits[] = {
    {H_EVENT_SW_CANCEL, "| SW_CANCEL "},
    {H_EVENT_SW_PAUSE, "| SW_PAUSE "},
};

// Applies to dwDriverEvents only. Events an application raises sit in a separate field with their
// own table, kAppEventBits, and the two tables must not be exchanged.
constexpr BitText kDriverEventBits[] = {
    {H_EVENT_PERCENT_COMPLETE, "| PERCENT_COMPLETE "},
    {H_EVENT_SCAN, "| SCAN "},
    {H_EVENT_S3L_SCAN, "| S3L_SCAN "},
    {H_EVENT_IR_SCAN, "| IR_SCAN "},
    {H_EVENT_CALIBRATION, "| CALIBRATION "},
    {H_EVENT_LAMP_WARMUP, "| LAMP_WARMUP "},
};

constexpr BitText kSensorFeatureBits[] = {
    {H_SENSOR_FEAT_COLOR, "| COLOR "},
    {H_SENSOR_FEAT_GREY_CCD, "| GREY_CCD "},
    {H_SENSOR_FEAT_IR, "| IR "},
};

constexpr BitText kDeviceValueBits[] = {
    {H_DV_SCAN_COUNT, "| SCAN_COUNT "},
    {H_DV_BORN_ON_DATE, "| BORN_ON_DATE "},
};

constexpr NameText kPixelOrderNames[] = {{H_PIXEL_ORDER_RGB, "H_PIXEL_ORDER_RGB"}};
constexpr NameText kPixelPackingNames[] = {{H_PIXEL_PACKING_BYTE, "H_PIXEL_PACKING_BYTE"}};
constexpr NameText kPaperPathNames[] = {
    {H_PATH_FLATBED, "H_PATH_FLATBED"},
    {H_PATH_SCROLL, "H_PATH_SCROLL"},
};
// The value 0 has a name here, so a record left at zero prints ADF_FLATBED even though its "Has
// ADF" flag is false. Read the type together with that flag, which FeederHead prints first.
constexpr NameText kADFTypeNames[] = {{0, "ADF_FLATBED"}, {H_ADF_TYPE_SCROLL, "ADF_SCROLL"}};
constexpr NameText kMediaNames[] = {
    {H_MEDIA_POSITIVE, "H_MEDIA_POSITIVE"},
    {H_MEDIA_NEGATIVE, "H_MEDIA_NEGATIVE"},
};
constexpr NameText kCompressionTypeNames[] = {
    {H_COMPRESS_NONE, "COMPRESS_NONE"},
    {H_COMPRESS_YCC, "COMPRESS_YCC"},
    {H_COMPRESS_JPEG, "COMPRESS_JPG"},
};
constexpr NameText kSensorLocationNames[] = {
    {H_SENSOR_LOC_FLATBED, "H_SENSOR_LOC_FLATBED"},
    {H_SENSOR_LOC_ADF_FRONT, "H_SENSOR_LOC_ADF_FRONT"},
    {H_SENSOR_LOC_ADF_BACK, "H_SENSOR_LOC_ADF_BACK"},
};
// Shared by the two resolution dumps: the RES_CAPABILITIES one looks up the method stored in the
// record, the RESCCD_CAPABILITIES one looks up the method passed as an argument.
constexpr NameText kScanMethodNames[] = {
    {H_SCAN_METHOD_FLATBED, "Flatbed"},
    {H_SCAN_METHOD_ADF, "ADF"},
    {H_SCAN_METHOD_XPA_POSITIVE, "XPA Positive"},
    {H_SCAN_METHOD_XPA_NEGATIVE, "XPA Negative"},
};

// ---- Field groups that several records share, under the same labels -------------------------

template <class R>
void ResolutionFields(DumpText& t, const R& r) {
    // The records need no common base for this: the template is compiled for each record type and
    // only asks for members with these names. A record that lacks one fails to compile when its
    // dump calls the helper, so a missing field cannot go unnoticed.
    t.Field("OpticalResolution = ", r.wOpticalResolution);
    t.Field("Maximum X Resolution = ", r.wMaxXResolution);
    t.Field("Maximum Y Resolution = ", r.wMaxYResolution);
    t.Field("Minimum Resolution = ", r.wMinResolution);
}

// ADF_INTRAY_CAPABILITIES cannot use this group, because it keeps separate sensor and input tray
// limits under other member names. Its dump writes those lines out itself.
template <class R>
void SizeFields(DumpText& t, const R& r) {
    t.Field("Maximum Width = ", r.sMaxWidth);
    t.Field("Minimum Width = ", r.sMinWidth);
    t.Field("Maximum Height = ", r.sMaxHeight);
    t.Field("Minimum Height = ", r.sMinHeight);
}

// Kept apart from SizeFields because the scanner, first feeder and XPA dumps print simplex limits
// only, while FeederRecord and the input tray dump print duplex limits as well.
template <class R>
void DuplexSizeFields(DumpText& t, const R& r) {
    t.Field("Maximum Width Duplex = ", r.sMaxWidthDuplex);
    t.Field("Minimum Width Duplex = ", r.sMinWidthDuplex);
    t.Field("Maximum Height Duplex = ", r.sMaxHeightDuplex);
    t.Field("Minimum Height Duplex = ", r.sMinHeightDuplex);
}

template <class R>
void LongPageFields(DumpText& t, const R& r) {
    t.Field("Long Page Maximum Height = ", r.dwLongPageMaxHeight);
    t.Field("Duplex Long Page Maximum Height = ", r.dwDuplexLongPageMaxHeight);
}

// Split from ModeFields so that the media dump can print its scan modes in its own way and still
// share the option and grey channel lines.
template <class R>
void ScanOptionAndGreyFields(DumpText& t, const R& r) {
    t.BitsField("Scan Options Supported = ", r.dwScanOptions, kScanOptionBits);
    t.BitsField("Grey Channels Supported = ", r.wGreyChannels, kGreyChannelBits);
}

// Fixes the order of the three lines as modes, options, grey channels for each record that calls
// it.
template <class R>
void ModeFields(DumpText& t, const R& r) {
    t.BitsField("Scan Modes Supported = ", r.dwScanModes, kScanModeBits);
    ScanOptionAndGreyFields(t, r);
}

// The gamma lines describe one table: entries per channel times bytes per entry gives the bytes of
// one channel. With 256 entries of 2 bytes, for example, that is 512 bytes per channel.
template <class R>
void DepthAndGammaFields(DumpText& t, const R& r) {
    t.BytesField("Supported Color Bits per pixel = ", r.byColorBitsPerChannel);
    t.BytesField("Supported Grey Bits per pixel = ", r.byGreyBitsPerChannel);
    t.Field("Gamma Entries Per Channel = ", r.dwGammaEntriesPerChannel);
    t.Field("Gamma Maximum Entry Value = ", r.dwGammaMaxEntryValue);
    t.Field("Gamma Bytes Per Entry = ", r.wGammaBytesPerEntry);
}

// A group of one field, so that the label stays identical in the records that share it; changing
// the text here changes it for all of them.
template <class R>
void GreyCCDField(DumpText& t, const R& r) {
    t.Field("Maximum optical Grey CCD resolution = ", r.wMaxGreyCCDResolution);
}

template <class R>
void SharpenFields(DumpText& t, const R& r) {
    t.FlagField("Can Sharpen = ", r.bCanSharpen);
    t.FlagField("Can Smooth = ", r.bCanSmooth);
    t.Field("Sharp/Smooth default = ", r.cSharpSmoothDefault);
    t.Field("Noise Removal default = ", r.byNoiseRemovalDefault);
}

// This label ends in a colon without the " = " that most labels carry, so the value follows the
// colon directly. Anything that splits log lines at " = " has to allow for it.
template <class R>
void OverscanField(DumpText& t, const R& r) {
    t.Field("Overscan Y Delta (300 dpi):", r.sOverscanYDelta);
}

// Used for the third feeder record and for input trays. The second feeder record does not go
// through here, see FeederRecord.
template <class R>
void DuplexToggleFields(DumpText& t, const R& r) {
    t.FlagField("ADF has Hardware Duplex toggle = ", r.bHasHWDuplexToggle);
    t.FlagField("ADF reverses page order = ", r.bReversesPageOrder);
    t.BitsField("ADF Hardware Duplex toggle type: ", r.byDuplexToggleType, kDuplexToggleBits);
}

// Opens the dumps of all four feeder generations, so their first three lines after the title match
// and can be compared across records.
template <class R>
void FeederHead(DumpText& t, const R& r) {
    t.FlagField("Has ADF = ", r.bHasADF);
    t.CharsField("Model Number = ", r.szModelNumber);
    t.NameField("ADF Type = ", r.wADFType, kADFTypeNames);
}

// The second and third feeder records differ only by the fields the third adds.
template <class R>
void FeederRecord(DumpText& t, const R& r) {
    // Decided at compile time from the record type: true for ADF3_CAPABILITIES and false for the
    // other instantiation, ADF2_CAPABILITIES.
    constexpr bool kThird = std::is_same_v<R, ADF3_CAPABILITIES>;
    FeederHead(t, r);
    t.FlagField("ADF can detect end of page = ", r.bCanDetectEndOfPage);
    t.FlagField("ADF can feed and detect page length = ", r.bCanFeedAndDetectPageLength);
    // For the second record this call is discarded during compilation, so that type does not need
    // the toggle members; a plain if would still require them. The output for ADF2 goes from page
    // length detection straight to the ADF options, while ADF3 has three toggle lines in between.
    if constexpr (kThird)
        DuplexToggleFields(t, r);
    t.BitsField("ADF Options Supported = ", r.dwADFOptions, kADFOptionBits);
    ResolutionFields(t, r);
    SizeFields(t, r);
    DuplexSizeFields(t, r);
    LongPageFields(t, r);
    ModeFields(t, r);
    DepthAndGammaFields(t, r);
    GreyCCDField(t, r);
    // A second block under the same condition, because the added fields are not adjacent in the
    // output: capacity and rotation belong between the grey CCD and overscan lines.
    if constexpr (kThird) {
        t.Field("Max Feeder Capacity = ", r.wMaxFeederCapacity);
        t.Field("Rotation = ", r.wRotation);
    }
    OverscanField(t, r);
    SharpenFields(t, r);
}

// Resolution lists of the records: at most as many entries as the records hold.
size_t ListCount(WORD count) {
    // The explicit size_t lets min compare a WORD with the limit whatever the type of the
    // constant. A count equal to the limit plus 5 yields the limit, and a count of 0 yields 0, so
    // the loops over the lists do not run. The dumps print the reported count unclipped, so a log
    // can show a larger number than the entries listed below it.
    return std::min<size_t>(count, H_MAX_RES_ENTRIES);
}

}  // namespace

void CWrenLog::dump(const SCANNER_CAPABILITIES& c, DWORD level) {
    // The lambda captures the record by reference, here and in the other overloads. It is valid
    // only while this call is active, so WriteDump must not keep it for later.
    WriteDump(*this, level, [&](DumpText& t) {
        // This title opens with three angle brackets, while those of the other records open with
        // two. Keep that in mind when searching for titles.
        t.Put(" <<< SCANNER CAPABILITIES >>> ").End();
        t.CharsField("ModelNumber = ", c.szModelNumber);
        t.Field("Lamp Warmup Time = ", c.wLampWarmupTime);
        ResolutionFields(t, c);
        SizeFields(t, c);
        t.NameField("Pixel Order = ", c.wPixelOrder, kPixelOrderNames);
        t.NameField("Pixel Packing = ", c.wPixelPacking, kPixelPackingNames);
        ModeFields(t, c);
        t.NameField("Scanner Paper Path = ", c.wPaperPath, kPaperPathNames);
        // The label has no space before the equals sign, unlike the same line in the ADF and XPA
        // dumps, so a search for the exact text finds only one kind.
        t.Field("Gamma Table Size (obsolete)= ", c.wGammaTableSize);
        DepthAndGammaFields(t, c);
        GreyCCDField(t, c);
        // XPA3_CAPABILITIES has a member of the same name but prints it under an XPA label, which
        // is why this line is not one of the shared groups.
        t.Field("Max flatbed HW rotation bytes = ", c.dwMaxHWRotationBytes);
        SharpenFields(t, c);
    });
}

void CWrenLog::dump(const BUFFER_INFO& b, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << BUFFER_INFO >>> ").End();
        t.Field("Bytes Per Line = ", b.BytesPerLine);
        t.Field("Pixel Width = ", b.PixelWidth);
        t.Field("Pixel Height = ", b.PixelHeight);
    });
}

// Does not go through FeederRecord: this record prints the obsolete gamma table size and has no
// lines for page detection, ADF options, duplex sizes, long pages or overscan.
void CWrenLog::dump(const ADF_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << ADF CAPABILITIES >>> ").End();
        FeederHead(t, c);
        ResolutionFields(t, c);
        SizeFields(t, c);
        ModeFields(t, c);
        t.Field("Gamma Table Size (obsolete) = ", c.wGammaTableSize);
        DepthAndGammaFields(t, c);
        GreyCCDField(t, c);
        SharpenFields(t, c);
    });
}

// The argument type selects the FeederRecord variant, here the one without the toggle, capacity
// and rotation lines.
void CWrenLog::dump(const ADF2_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << ADF2_CAPABILITIES >>> ").End();
        FeederRecord(t, c);
    });
}

void CWrenLog::dump(const ADF3_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << ADF3_CAPABILITIES >>> ").End();
        FeederRecord(t, c);
    });
}

// Shares only the opening lines with the earlier feeder records. Resolutions, sizes and scan modes
// are printed by the ADF_INTRAY_CAPABILITIES overload instead, so a full picture of such a feeder
// needs both dumps.
void CWrenLog::dump(const ADF4_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << ADF4_CAPABILITIES >>> ").End();
        FeederHead(t, c);
        t.Field("Lamp Warmup Time = ", c.wLampWarmupTime);
        t.Field("Number of Input Trays = ", c.wNumInputTrays);
        // Printed as a raw hex value because no bit table for these options is defined here; the
        // reader has to decode the bits.
        t.HexField("Input Tray Options = ", c.dwInputTrayOptions);
        t.Field("Max ADF simplex HW rotation bytes = ", c.dwMaxSimplexHWRotationBytes);
        t.Field("Max ADF duplex HW rotation bytes = ", c.dwMaxDuplexHWRotationBytes);
    });
}

// Prints three sets of page limits: what the sensor covers, the duplex limits, and what the input
// tray takes. Only the duplex set has the member names a shared group expects. No sharpen lines
// follow, unlike in the second and third feeder records.
void CWrenLog::dump(const ADF_INTRAY_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << ADF_INTRAY_CAPABILITIES >>> ").End();
        t.FlagField("ADF can detect end of page = ", c.bCanDetectEndOfPage);
        t.FlagField("ADF can feed and detect page length = ", c.bCanFeedAndDetectPageLength);
        DuplexToggleFields(t, c);
        t.BitsField("ADF Options Supported = ", c.dwADFOptions, kADFOptionBits);
        t.Field("Default ADF hardware processing for orientation = ",
                c.byDefaultOrientationProcessing);
        t.FlagField("Has Duplex Sensor = ", c.bHasDuplexSensor);
        ResolutionFields(t, c);
        t.Field("Maximum Width Sensor = ", c.sMaxWidthSensor);
        t.Field("Minimum Width Sensor = ", c.sMinWidthSensor);
        t.Field("Maximum Height Sensor = ", c.sMaxHeightSensor);
        t.Field("Minimum Height Sensor = ", c.sMinHeightSensor);
        DuplexSizeFields(t, c);
        t.Field("Maximum Width Input Tray = ", c.sMaxWidthInputTray);
        t.Field("Minimum Width Input Tray = ", c.sMinWidthInputTray);
        t.Field("Maximum Height Input Tray = ", c.sMaxHeightInputTray);
        t.Field("Minimum Height Input Tray = ", c.sMinHeightInputTray);
        LongPageFields(t, c);
        ModeFields(t, c);
        DepthAndGammaFields(t, c);
        GreyCCDField(t, c);
        OverscanField(t, c);
        t.Field("Max Feeder Capacity = ", c.wMaxFeederCapacity);
        t.Field("Rotation = ", c.wRotation);
        t.Field("Intray Orientation relative to sensor = ", c.wIntrayOrientation);
    });
}

// Follows the order of the first feeder dump, with the lamp warmup time added after the model
// number and the rotation placed between the sizes and the scan modes.
void CWrenLog::dump(const XPA_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << XPA CAPABILITIES >>> ").End();
        t.FlagField("Has XPA = ", c.bHasXPA);
        t.CharsField("Model Number = ", c.szModelNumber);
        t.Field("Lamp Warmup Time = ", c.wLampWarmupTime);
        ResolutionFields(t, c);
        SizeFields(t, c);
        t.Field("Rotation = ", c.wRotation);
        ModeFields(t, c);
        t.Field("Gamma Table Size (obsolete) = ", c.wGammaTableSize);
        DepthAndGammaFields(t, c);
        GreyCCDField(t, c);
        SharpenFields(t, c);
    });
}

// Carries no resolutions, sizes or modes. It gives the number of templates only; the details of a
// template come from the TEMPLATE_CAPABILITIES overload, called separately.
void CWrenLog::dump(const XPA3_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << XPA3_CAPABILITIES >>> ").End();
        t.FlagField("Has XPA = ", c.bHasXPA);
        t.CharsField("Model Number = ", c.szModelNumber);
        t.Field("Lamp Warmup Time = ", c.wLampWarmupTime);
        t.FlagField("Hardware Template Detect = ", c.bHardwareTemplateDetect);
        t.Field("Number of supported templates = ", c.wNumTemplates);
        t.Field("Max XPA HW rotation bytes = ", c.dwMaxHWRotationBytes);
    });
}

void CWrenLog::dump(const TEMPLATE_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << TEMPLATE CAPABILITIES >>> ").End();
        t.Field("Template Type = ", c.wTemplateType);
        // The label is the member's own name rather than a phrase, so search the log for
        // byDefaultMediaType.
        t.NameField("byDefaultMediaType = ", c.byDefaultMediaType, kMediaNames);
        SizeFields(t, c);
        t.Field("Rotation = ", c.wRotation);
        t.FlagField("Mirror = ", c.bMirror);
    });
}

void CWrenLog::dump(const MEDIA_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << MEDIA CAPABILITIES >>> ").End();
        ResolutionFields(t, c);
        GreyCCDField(t, c);
        // The scan modes go out as a line without a label, directly after the grey CCD resolution.
        // Bits does not finish the line the way BitsField does, so End is needed here.
        t.Bits(c.dwScanModes, kScanModeBits).End();
        ScanOptionAndGreyFields(t, c);
        DepthAndGammaFields(t, c);
        SharpenFields(t, c);
    });
}

void CWrenLog::dump(const DEVICE_VALUES_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << DEVICE_VALUES_CAPABILITIES >>> ").End();
        t.Field("Number of Values = ", c.dwNumValues);
        t.BitsField("Device Values Supported = ", c.byFlags, kDeviceValueBits);
    });
}

void CWrenLog::dump(const SENSOR_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << SENSOR_CAPABILITIES >>> ").End();
        t.Field("Sensor Count = ", c.bySensorCount);
        // The line above shows the count as the record reports it, while the loop is held to the
        // size of the sensors array. If the array had 4 places and the record claimed 6, the dump
        // would say 6 and list 4, without reading past the array.
        const size_t count = std::min<size_t>(c.bySensorCount, std::size(c.sensors));
        for (size_t i = 0; i < count; ++i) {
            // The label contains the index, so it is assembled piece by piece instead of being
            // passed to NameField. Indexes start at 0: two sensors give Location and Features
            // lines for Sensor[0], then the same pair for Sensor[1].
            t.Put("Sensor[").Unsigned(i).Put("] Location = ");
            t.Name(c.sensors[i].dwLocation, kSensorLocationNames).End();
            t.Put("Sensor[").Unsigned(i).Put("] Features = ");
            t.Bits(c.sensors[i].dwFeatures, kSensorFeatureBits).End();
        }
    });
}

void CWrenLog::dump(const COMPRESSION_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << COMPRESSION_CAPABILITIES >>> ").End();
        t.BitsField("Types of Compression = ", c.dwTypesSupported, kCompressionTypeBits);
        // A single method rather than a set, hence the name table here and the bit table for the
        // supported types above.
        t.NameField("Default Compression Type = ", c.dwDefaultType, kCompressionTypeNames);
        t.BitsField("Compression Longevity = ", c.dwLongevity, kCompressionLongevityBits);
        t.Field("JPEG Minimum Level = ", c.dwJpegMinLevel);
        t.Field("JPEG Maximum Level = ", c.dwJpegMaxLevel);
        t.BitsField("Compression Options = ", c.dwOptions, kCompressionOptionBits);
        t.Field("Maximum Hardware Compression Resolution = ", c.wMaxHWCompressionRes);
        // These three sets have the opposite sense of the supported types: a set bit rules the
        // method out for that scan mode. "| COMPRESS_JPG " on the greyscale line means that
        // greyscale scans cannot use JPEG, even if the types line lists it.
        t.BitsField("Compression methods not supported for Color Scan = ", c.dwNotSupportedColor,
                    kCompressionTypeBits);
        t.BitsField("Compression methods not supported for Greyscale scan = ", c.dwNotSupportedGrey,
                    kCompressionTypeBits);
        t.BitsField("Compression methods not supported for B/W scan = ", c.dwNotSupportedBW,
                    kCompressionTypeBits);
    });
}

void CWrenLog::dump(const SPF_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << SPF_CAPABILITIES >>> ").End();
        t.Field("SPF size = ", c.dwSize);
        t.FlagField("Encrypted = ", c.bEncrypted);
    });
}

void CWrenLog::dump(const EVENT_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << EVENT_CAPABILITIES >>> ").End();
        // The two event sets are separate fields, each decoded with its own table.
        t.BitsField("Application Events supported = ", c.dwAppEvents, kAppEventBits);
        t.BitsField("Driver Events Supported = ", c.dwDriverEvents, kDriverEventBits);
    });
}

void CWrenLog::dump(const COLORDROPOUT_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << COLORDROPOUT_CAPABILITIES >>> ").End();
        t.FlagField("Has color dropout = ", c.bHasColorDropout);
        t.Field("Max dropout colors supported = ", c.byMaxDropoutColors);
        t.Field("Max dropout level = ", c.byMaxDropoutLevel);
        t.Field("Recommended dropout level = ", c.byRecommendedDropoutLevel);
        // Entries per channel and bytes per entry together give the size of a lookup table: 256
        // entries of 1 byte make 256 bytes for each channel.
        t.Field("LUT entries per channel = ", c.dwLUTEntriesPerChannel);
        t.Field("LUT max entry value = ", c.dwLUTMaxEntryValue);
        t.Field("LUT bytes per entry = ", c.wLUTBytesPerEntry);
        t.Field("Color Dropout Algorithm = ", c.wAlgorithm);
    });
}

void CWrenLog::dump(const IMPRINTER_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << IMPRINTER_CAPABILITIES >>> ").End();
        t.FlagField("Has cleaning mode = ", c.bHasCleaningMode);
        t.FlagField("Has ink indicator = ", c.bHasInkIndicator);
        t.FlagField("Can Detect Ink Cartridge = ", c.bCanDetectInkCartridge);
        t.FlagField("Can Print Vertical Characters = ", c.bCanPrintVerticalCharacters);
        t.Field("Bitmap string max size = ", c.dwBitmapStringMaxSize);
        t.Field("Max printhead width = ", c.wMaxPrintheadWidth);
        t.Field("Print resolution = ", c.wPrintResolution);
        t.Field("Max page count digits = ", c.byMaxPageCountDigits);
        t.Field("Min page count digits = ", c.byMinPageCountDigits);
        // The options are a set and are shown in hex, undecoded; the default orientation on the
        // next line is one value and goes out through Field.
        t.HexField("String orientation options = ", c.wStringOrientationOptions);
        t.Field("Default string orientation = ", c.wDefaultStringOrientation);
        t.Field("Default page count digits = ", c.byDefaultPageCountDigits);
        t.Field("Default print Y offset = ", c.dwDefaultPrintYOffset);
    });
}

// Unlike the capabilities above, these are the settings of a print job. Orientation and count
// direction are printed as plain values, as no name table for them is defined here.
void CWrenLog::dump(const IMPRINTER_PARAMETERS& p, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << IMPRINTER_PARAMETERS >>> ").End();
        t.Field("Y Offset = ", p.dwYOffset);
        t.Field("Print string orientation = ", p.wPrintStringOrientation);
        t.Field("Page count start = ", p.dwPageCountStart);
        t.Field("Page count direction = ", p.wPageCountDirection);
        t.Field("Page count digits = ", p.byPageCountDigits);
        t.FlagField("Page count Bold print = ", p.bPageCountBold);
        t.FlagField("Print Vertical (upright) characters = ", p.bPrintVertical);
    });
}

void CWrenLog::dump(const CONTROL_PANEL_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << CONTROL_PANEL_CAPABILITIES >>> ").End();
        t.FlagField("Has Control Panel = ", c.bHasControlPanel);
        t.Field("Destination List Entries = ", c.wDestinationListEntries);
        t.Field("Max Destination List Entry Length = ", c.wMaxDestinationEntryLength);
        // Of the sets in this record only the supported strings have a bit table here. Values,
        // code pages and languages appear in hex.
        t.HexField("Supported Values = ", c.dwSupportedValues);
        t.BitsField("Supported Strings = ", c.dwSupportedStrings, kPanelStringBits);
        t.Field("Current Code Page = ", c.dwCurrentCodePage);
        t.HexField("Supported Code Pages = ", c.dwSupportedCodePages);
        t.HexField("Code page settings deprecated.  LCD languages supported:", c.dwLCDLanguages);
    });
}

void CWrenLog::dump(const STRINGTABLE_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << STRINGTABLE_CAPABILITIES >>> ").End();
        t.FlagField("Has String Table = ", c.bHasStringTable);
        t.Field("String Table Size (in bytes) = ", c.dwStringTableSize);
        t.Field("Max Strings supported = ", c.dwMaxStrings);
    });
}

void CWrenLog::dump(const RES_CAPABILITIES& c, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << RES_CAPABILITIES >>> ").End();
        t.FlagField("Use Legacy Values = ", c.bUseLegacyValues);
        // Both counts are printed as stored, before ListCount limits the loops below.
        t.Field("Discrete resolution count = ", c.wDiscreteResCount);
        t.Field("Continuous resolution count = ", c.wContinuousResCount);
        t.NameField("Scan Method = ", c.wScanMethod, kScanMethodNames);
        // Hundredths of a percent.
        t.RealField("X Magnification % = ", c.dwXMagnification / 100.0);
        for (size_t i = 0; i < ListCount(c.wDiscreteResCount); ++i) {
            const DISCRETE_RESOLUTION2& d = c.discrete[i];
            // With a minX of 75, a maxX of 1200, a minY of 75 and a maxY of 2400, the first entry
            // reads "DISCRETE_RESOLUTION2 [0]: X = 75 - 1200, Y = 75 - 2400".
            t.Put("DISCRETE_RESOLUTION2 [").Unsigned(i).Put("]: X = ").Unsigned(d.minX);
            t.Put(" - ").Unsigned(d.maxX).Put(", Y = ").Unsigned(d.minY);
            t.Put(" - ").Unsigned(d.maxY).End();
            // The detail lines carry no index of their own. They belong to the entry heading above
            // them, so they must stay directly below it.
            t.Field("Multiplier = ", d.multiplier);
            t.Field("Number of CCDs = ", d.numCCDs);
            t.FlagField("Native Resolution = ", d.nativeResolution);
            t.BitsField("Scan Modes Supported = ", d.scanModes, kScanModeBits);
            t.BytesField("Bits per channel = ", d.bitsPerChannel);
        }
        // Numbering starts again at 0 for this list, so an entry is identified by its type name
        // and index together. These entries have no multiplier but state whether X and Y must be
        // equal.
        for (size_t i = 0; i < ListCount(c.wContinuousResCount); ++i) {
            const CONTINUOUS_RESOLUTION2& r = c.continuous[i];
            t.Put("CONTINUOUS_RESOLUTION2 [").Unsigned(i).Put("]: X = ").Unsigned(r.minX);
            t.Put(" - ").Unsigned(r.maxX).Put(", Y = ").Unsigned(r.minY);
            t.Put(" - ").Unsigned(r.maxY).End();
            t.Field("Number of CCDs = ", r.numCCDs);
            t.FlagField("X and Y must be equal = ", r.xyMustBeEqual);
            t.FlagField("Native Resolution = ", r.nativeResolution);
            t.BitsField("Scan Modes Supported = ", r.scanModes, kScanModeBits);
            t.BytesField("Bits per channel = ", r.bitsPerChannel);
        }
    });
}

// The scan method is passed in by the caller and only shown in the heading; it does not select or
// filter the entries.
void CWrenLog::dump(const RESCCD_CAPABILITIES& c, WORD scanMethod, DWORD level) {
    WriteDump(*this, level, [&](DumpText& t) {
        t.Put(" << RESCCD_CAPABILITIES >>> ").End();
        t.Put("<< Scan Method = ").Name(scanMethod, kScanMethodNames).Put(" >>").End();
        t.Field("wDiscreteResCount = ", c.wDiscreteResCount);
        t.Field("wContinuousResCount = ", c.wContinuousResCount);
        // Hundredths of a percent again. The divisor is a double so that the fraction survives:
        // 10050 prints as 100.5 percent, where an integer division would give 100.
        t.RealField("X Magnification % = ", c.dwXMagnification / 100.0);
        // In contrast to RES_CAPABILITIES, the whole list shares one line, for example
        // "[300,300,1], [600,600,2]" after the label.
        t.Put("Discrete resolutions [x,y,CCD] = ");
        for (size_t i = 0; i < ListCount(c.wDiscreteResCount); ++i) {
            const DISCRETE_RESCCD& d = c.discrete[i];
            // Index 0 is skipped, so separators stand only between entries and no comma trails the
            // last one.
            if (i)
                t.Put(", ");
            t.Put("[").Unsigned(d.x).Put(",").Unsigned(d.y).Put(",").Unsigned(d.ccd).Put("]");
        }
        // Placed after the loop so that the line is closed even when the list is empty and only
        // the label was written.
        t.End();
        t.Put("Continuous resolutions [minX - maxY, minY - maxY, CCD, XY Same] = ");
        for (size_t i = 0; i < ListCount(c.wContinuousResCount); ++i) {
            const CONTINUOUS_RESCCD& r = c.continuous[i];
            if (i)
                t.Put(", ");
            // A range from 75 to 1200 on both axes with a ccd of 1 starts as "[75 - 1200, 75 -
            // 1200, 1, " and ends with the flag for equal axes and the closing bracket.
            t.Put("[").Unsigned(r.minX).Put(" - ").Unsigned(r.maxX).Put(", ");
            t.Unsigned(r.minY).Put(" - ").Unsigned(r.maxY).Put(", ").Unsigned(r.ccd);
            t.Put(", ").Flag(r.xySame).Put("]");
        }
        t.End();
    });
}
