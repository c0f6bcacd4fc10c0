// The record and capability dumps of CWrenLog: whole texts for one record of each kind and the
// edge cases of the formats, the level rule, nothing read when the level is not granted, and
// whole dumps in a log shared by several processes.
#include <sys/mman.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "logging/banner.h"
#include "logging/wren_log.h"
#include "tests/logging/dump_sequence.h"
#include "tests/logging/log_test_support.h"
#include "toolkit/jpeg_qfactor_entry.h"

extern char** environ;

namespace {

using wren::test::AllLinesTo;
using wren::test::FromCrLf;
using wren::test::LogValues;
using wren::test::ReadFile;

using DumpCall = std::function<void(CWrenLog&)>;

// One row of a test table: the dump to make and the exact text it must add to the log, with plain
// \n line ends. The name appears only in failure messages.
struct DumpCase {
    const char* name;
    DumpCall call;
    std::string expected;
};

// Each test gets a log configured with every level bit set. Tests of the level rule call
// ConfigureMask again with a narrower mask.
class DumpTest : public wren::test::LogTest {
  protected:
    void SetUp() override { ConfigureMask(0xFFFFFFFF); }

    void ConfigureMask(DWORD mask) {
        // Starts from the settings that write all lines to this test's own file and replaces only
        // the mask, so a test that changes the mask keeps the same log path.
        LogValues v = AllLinesTo(LogPath());
        v.level = mask;
        Configure(v);
        // Gets the banner out of the way now, so that the text read back after a dump holds that
        // dump alone. A new mask is a new configuration, hence the call belongs here and not in
        // SetUp.
        SettleBanner(log_);
    }

    // The text one dump adds to the log.
    std::string Dumped(const DumpCall& call) {
        // Removing the file first leaves just the text of this one call in it. This relies on the
        // log creating the file anew on its next write. A dump that writes nothing leaves no file,
        // and the result is then an empty string, which several tests compare against.
        std::filesystem::remove(LogPath());
        call(log_);
        return FromCrLf(ReadFile(LogPath()));
    }

    void ExpectDumps(const std::vector<DumpCase>& cases) {
        // EXPECT lets the remaining cases run after a failure, so one run shows every record whose
        // text has changed.
        for (const DumpCase& c : cases) EXPECT_EQ(Dumped(c.call), c.expected) << c.name;
    }

    CWrenLog log_;
};

// A record in memory that faults on any read.
template <class Record>
const Record& Unreadable(void* page) {
    // Nothing is read here: the cast only gives the address a type. A fault happens when a dump
    // looks at a member, and that is what the test wants to catch.
    return *static_cast<const Record*>(page);
}

// Fills a fixed text field as a device would. A text as long as the field leaves no terminator, so
// the dumps must stop at the end of the field by themselves.
template <size_t N>
void SetText(char (&field)[N], const char* text) {
    // strncpy pads a shorter text with zeros up to N, so nothing from an earlier use of the field
    // remains.
    std::strncpy(field, text, N);
}
template <size_t N>
void SetText(WCHAR (&field)[N], std::u16string_view text) {
    // The wide form follows the same rules: zeros after a short text, a cut at N for a long one,
    // and no terminator when the text fills the field.
    for (size_t i = 0; i < N; ++i) field[i] = i < text.size() ? text[i] : 0;
}

// ---- The driver's records -----------------------------------------------------------------------

_GEOM_CONTROL Geometry() {
    _GEOM_CONTROL g{};
    g.originX = 10;
    g.originY = 20;
    g.extentX = 2550;
    g.extentY = 3300;
    g.maxExtentX = 9999;  // the maxima are not printed
    g.maxExtentY = 9998;
    g.width = 850;
    g.height = 1100;
    g.resX = 100;
    // X and Y values differ by one throughout, 100 and 101, 50 and 51, 1200 and 1201, so a dump
    // that prints the wrong axis shows up in the text.
    g.resY = 101;
    g.minResX = 50;
    g.maxResX = 1200;
    g.minResY = 51;
    g.maxResY = 1201;
    g.mirrorX = 1;
    g.listXResSize = 3;
    g.listXRes[0] = 150;
    g.listXRes[1] = 300;
    g.listXRes[2] = 600;
    g.listXRes[3] = 1200;  // beyond the size: not printed
    return g;
}

// A common feeder scan with known names in every field. ScanParameterNames starts from this record
// and changes one field at a time, so its expected lines depend on these values, above all on
// ScanMethod 1, which prints as ADF.
SCANNER_PARAMETERS ScanParameters() {
    SCANNER_PARAMETERS p{};
    p.PixelLeft = 1;
    p.PixelTop = 2;
    p.PixelWidth = 2550;
    p.PixelLength = 3300;
    p.ScanMode = 2;
    // 0x19 is 0x01 + 0x08 + 0x10, printed as PREVIEW, BW_DITHER and IR on lines of their own.
    p.ScanOptions = 0x19;
    p.BitsPerChannel = 8;
    p.XResolution = 300;
    p.YResolution = 600;
    p.GreyChannel = 8;
    p.ScanMethod = 1;
    return p;
}

TEST_F(DumpTest, DriverRecords) {
    // The values stand in the order in which the dump prints them. The 2 for XPATemplate shows
    // that any nonzero flag prints as TRUE, not just 1.
    _SCAN_PROPS_4 props{1, 0, 1, 0, 0, 1, 2, 0, 0, 1, 0};
    _SCAN_DEV_INFO_EX info{};
    SetText(info.wszFriendlyName, u"Virtual Flatbed \u00e9");
    SetText(info.wszDevName, u"sim:flatbed");
    SetText(info.wszModelNumber, u"M100");
    SetText(info.wszDevIndex, u"12345");  // fills the field: no terminator
    info.wIOType = 8;
    // Written in lower case here, the GUID is expected in upper case and in braces.
    info.clsidHeron = MakeGuid("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");

    SCANNER_PARAMETERS all{};
    all.ScanMode = 0x20;
    // Sets the low 15 bits except 0x40, which gives fourteen options. Those with a parameter print
    // it on the same line, and the tone-map option adds five lines of its own.
    all.ScanOptions = 0x7FBF;
    all.dwBWThreshold = 128;
    // Gamma is held in thousandths: 2200 prints as 2.2.
    all.wGamma = 2200;
    all.byBrightness = 10;
    all.byContrast = 200;
    all.wHighlight = 250;
    all.wShadow = 5;
    // A signed one-byte field must print as the number -3, not as a character.
    all.cSharpSmoothLevel = -3;
    all.byNoizeRemovalLevel = 2;
    all.byContentType = 1;
    all.BitsPerChannel = 16;
    // Zero is no grey channel, so the dump prints "unknown type: 0x0". The mode 0x20 and the
    // method 7 take the same path with their own values.
    all.GreyChannel = 0;
    all.ScanMethod = 7;
    all.FeedEdge = 3;
    all.PageWidth = 8500;
    all.PageHeight = 11000;

    // The expected texts fix small details too: the space after a heading's ">>>", and the comma
    // and space after each entry of a resolution list, the last one included.
    ExpectDumps({
        {"geometry", [](CWrenLog& log) { log.dump(Geometry(), 0); },
         " <<< GEOM_CONTROL >>> \n"
         "originX = 10\noriginY = 20\nextentX = 2550\nextentY = 3300\n"
         "width = 850\nheight = 1100\nresX = 100\nresY = 101\n"
         "minResX = 50\nminResY = 51\n"
         "mirrorX = TRUE\ncan scale above optical = FALSE\n"
         "X resolution list size = 3 : 150, 300, 600, \n"
         "Y resolution list size = 0 : \n"},
        {"scan properties", [&](CWrenLog& log) { log.dump(props, 0); },
         " <<< SCAN_PROPS_4 >>> \n"
         "lowResPreview = TRUE\nuseXPA = FALSE\nuseADF = TRUE\n"
         "photoNegative = FALSE\ndeepPixel = FALSE\nduplex = TRUE\n"
         "XPATemplate = TRUE\nXPATemplateType = FALSE\nuseHW_DS = FALSE\n"
         "use6Color = TRUE\nuseGreySensor = FALSE\n"},
        {"image type",
         [](CWrenLog& log) {
             // The record starts with the channel, while the dump prints it last, after the depth
             // and the threshold.
             log.dump(_IMAGE_TYPE{GREY, 8, 0}, 0);
         },
         " IMAGE_INFO bitsPerChannel = 8\nditherThreshold = 0\ncolorChannel = GREY\n"},
        {"toolkit error",
         [](CWrenLog& log) {
             // The result code prints in hexadecimal without a prefix, so E_FAIL reads 80004005.
             log.dump(_HERON_ERROR_INFO{1, E_FAIL, 5}, 0);
         },
         " HERON_ERROR_INFO bInitialized = 1\nhr = 80004005\ndwErrorCode = 5\n"},
        {"scan parameters", [](CWrenLog& log) { log.dump(ScanParameters(), 0); },
         " << SCANNER PARAMETERS >>> \n"
         "PixelLeft = 1\nPixelTop = 2\nPixelWidth = 2550\nPixelLength = 3300\n"
         "PageWidth = 0\nPageHeight = 0\n"
         "Scan Mode = GREYSCALE\n"
         "Scan Options = \n   PREVIEW\n   BW_DITHER\n   IR\n"
         "Bits Per Channel = 8\nX Resolution = 300\nY Resolution = 600\n"
         "Grey Channel = NTSC \nScan Method = ADF\nTop Edge Feed (default)\n"},
        {"scan parameters, every option and unknown names",
         [&](CWrenLog& log) { log.dump(all, 0); },
         " << SCANNER PARAMETERS >>> \n"
         "PixelLeft = 0\nPixelTop = 0\nPixelWidth = 0\nPixelLength = 0\n"
         "PageWidth = 8500\nPageHeight = 11000\n"
         "Scan Mode = unknown type: 0x20\n"
         "Scan Options = \n"
         "   PREVIEW\n   Pixel Coordinates\n   QUALITY\n   BW_DITHER\n   IR\n"
         "   DEWARP\n"
         "   H_HW_ROTATE_90 (HW does rotation 90 degrees CW)\n"
         "   H_HW_ROTATE_270 (HW does rotation 270 degrees CW)\n"
         "   H_HW_ROTATE_AUTO (rotate upright automatically)\n"
         "   H_BW_THRESHOLD (dwBWThreshold = 128)\n"
         "   H_TONEMAP_PARAMETERS:\n"
         "      wGamma = 2.2\n      byBrightness = 10\n      byContrast = 200\n"
         "      wHighlight = 250\n      wShadow = 5\n"
         "   H_NOISE_REMOVAL (byNoizeRemovalLevel = 2)\n"
         "   H_SHARPSMOOTH (cSharpSmoothLevel = -3)\n"
         "   H_CONTENT_TYPE (byContentType = H_CONTENT_PHOTO)\n"
         "Bits Per Channel = 16\nX Resolution = 0\nY Resolution = 0\n"
         "Grey Channel = unknown type: 0x0\nScan Method = unknown type: 0x7\n"
         "Right Edge Feed\n"},
        {"device description", [&](CWrenLog& log) { log.dump(info, 0); },
         " << SCAN_DEV_INFO_EX >>> \n"
         "Friendly Name = Virtual Flatbed \xc3\xa9\n"
         "Device Name = sim:flatbed\n"
         "Model Number = M100\n"
         "Dev Index = 12345\n"
         "CLSID Heron = {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\n"
         "IO Type = USB over IP (network)\n"},
    });
}

TEST_F(DumpTest, ResolutionListsPrintAtMost25Entries) {
    struct Case {
        // The size is signed and comes from the record, so it can be negative or larger than the
        // array. The dump prints it unchanged but limits the entries it reads to the 25 that
        // exist.
        LONG size;
        std::string line;
    };
    std::string twentyFive = "X resolution list size = 30 : ";
    // For a size of 30 the line still says 30, followed by the 25 entries 100 to 124.
    for (int i = 0; i < 25; ++i) twentyFive += std::to_string(100 + i) + ", ";
    const Case cases[] = {
        {3, "X resolution list size = 3 : 100, 101, 102, "},
        {0, "X resolution list size = 0 : "},
        {-4, "X resolution list size = -4 : "},
        {30, twentyFive},
    };
    for (const Case& c : cases) {
        _GEOM_CONTROL g{};
        // All 25 slots are filled whatever the size, so a dump that reads past the stated size
        // prints extra numbers and fails.
        for (int i = 0; i < 25; ++i) g.listXRes[i] = 100 + i;
        g.listXResSize = c.size;
        const std::string text = Dumped([&](CWrenLog& log) { log.dump(g, 0); });
        // The search text runs on into the Y line, which pins the end of the X list. A search for
        // the X entries alone would also match a longer list.
        EXPECT_NE(text.find("\n" + c.line + "\nY resolution list size = 0 : \n"), std::string::npos)
            << c.size << "\n"
            << text;
    }
}

TEST_F(DumpTest, ColorChannelNames) {
    // NTSC is a value of the enumeration, yet this dump has no name for it and prints "unknown
    // type". The values 8 and -1 lie outside the names and get the same words, without their
    // number.
    const std::pair<LONG, const char*> cases[] = {
        {RGB, "RGB"},
        {NTSC, "unknown type"},
        {RED, "Grey (using RED channel)"},
        {GREEN, "Grey (using GREEN channel)"},
        {BLUE, "Grey (using BLUE channel)"},
        {GREY, "GREY"},
        {RGBi, "RGBi"},
        {GREYi, "GREYi"},
        {8, "unknown type"},
        {-1, "unknown type"},
    };
    for (const auto& [channel, name] : cases) {
        // The cast lets the table hold values that the enumeration does not name.
        const _IMAGE_TYPE type{static_cast<COLOR_CHANNEL>(channel), 1, 128};
        EXPECT_EQ(Dumped([&](CWrenLog& log) { log.dump(type, 0); }),
                  std::string(" IMAGE_INFO bitsPerChannel = 1\nditherThreshold = 128\n"
                              "colorChannel = ") +
                      name + "\n")
            << channel;
    }
}

TEST_F(DumpTest, ScanParameterNames) {
    struct Case {
        // A plain function pointer is enough, because the setters below capture nothing. Each
        // changes one field and takes a DWORD, whatever the width of that field.
        void (*set)(SCANNER_PARAMETERS&, DWORD);
        DWORD value;
        std::string line;
    };
    auto mode = [](SCANNER_PARAMETERS& p, DWORD v) { p.ScanMode = v; };
    auto grey = [](SCANNER_PARAMETERS& p, DWORD v) { p.GreyChannel = static_cast<WORD>(v); };
    auto method = [](SCANNER_PARAMETERS& p, DWORD v) { p.ScanMethod = static_cast<WORD>(v); };
    auto edge = [](SCANNER_PARAMETERS& p, DWORD v) { p.FeedEdge = static_cast<WORD>(v); };
    auto content = [](SCANNER_PARAMETERS& p, DWORD v) {
        // The content type is printed only when its option, 0x4000, is set. The base record lacks
        // it, so this setter replaces the options as well.
        p.ScanOptions = 0x4000;
        p.byContentType = static_cast<BYTE>(v);
    };
    // The mode is matched as a whole value, not as flags: 3 combines the bits of COLOR and
    // GREYSCALE but prints as unknown. The feed-edge rows include the ADF line before them, which
    // fixes the place of the edge line. Some grey channel names end in a space, and the search
    // needs it.
    const Case cases[] = {
        {mode, 1, "Scan Mode = COLOR"},
        {mode, 4, "Scan Mode = BW"},
        {mode, 8, "Scan Mode = COLOR_S3L"},
        {mode, 16, "Scan Mode = COLOR_S3L_RAW"},
        {mode, 3, "Scan Mode = unknown type: 0x3"},
        {grey, 1, "Grey Channel = RED "},
        {grey, 2, "Grey Channel = GREEN"},
        {grey, 4, "Grey Channel = BLUE "},
        {grey, 16, "Grey Channel = Grey CCD "},
        {grey, 32, "Grey Channel = Grey CCD Emulation"},
        {grey, 0xff, "Grey Channel = unknown type: 0xff"},
        {method, 0, "Scan Method = Flatbed"},
        {method, 2, "Scan Method = XPA Positive"},
        {method, 3, "Scan Method = XPA Negative"},
        {edge, 1, "Scan Method = ADF\nLeft Edge Feed"},
        {edge, 2, "Scan Method = ADF\nBottom Edge Feed"},
        {edge, 4, "Scan Method = ADF\nunknown type: 0x4"},
        {content, 0, "   H_CONTENT_TYPE (byContentType = H_CONTENT_ANY)"},
        {content, 2, "   H_CONTENT_TYPE (byContentType = H_CONTENT_DOCUMENT)"},
        {content, 9, "   H_CONTENT_TYPE (byContentType = unknown type 9)"},
    };
    for (const Case& c : cases) {
        SCANNER_PARAMETERS p = ScanParameters();
        c.set(p, c.value);
        const std::string text = Dumped([&](CWrenLog& log) { log.dump(p, 0); });
        // The newline on both sides demands a whole line, so "Grey Channel = RED " cannot match
        // part of a longer one.
        EXPECT_NE(text.find("\n" + c.line + "\n"), std::string::npos) << c.line << "\n" << text;
    }
}

TEST_F(DumpTest, DeviceConnectionWords) {
    // Types 1 and 6 share the word USB, so the log does not tell them apart. Values outside 1 to 8
    // print in decimal after "unknown".
    const std::pair<USHORT, const char*> cases[] = {
        {1, "USB"},
        {2, "Parallel"},
        {3, "SCSI"},
        {4, "DOT4"},
        {5, "IP (network)"},
        {6, "USB"},
        {7, "1394 (firewire)"},
        {8, "USB over IP (network)"},
        {0, "unknown 0"},
        {9, "unknown 9"},
    };
    for (const auto& [ioType, word] : cases) {
        // All other fields stay zero, so the texts of the device print empty and only the
        // connection line varies.
        _SCAN_DEV_INFO_EX info{};
        info.wIOType = ioType;
        const std::string text = Dumped([&](CWrenLog& log) { log.dump(info, 0); });
        EXPECT_NE(text.find(std::string("\nIO Type = ") + word + "\n"), std::string::npos)
            << ioType;
    }
}

TEST_F(DumpTest, ValueLines) {
    // These lines are written at level 0x40, unlike the records, which pass 0. A value without a
    // name leaves the text after the equals sign empty. Compression types must match exactly: 3,
    // the bits of NONE and YCC together, has no name. COMPRESS_JPEG appears in the log as
    // COMPRESS_JPG.
    ExpectDumps({
        {"no lamp", [](CWrenLog& log) { log.dumpCurrentLamp(0, 0x40); }, "Current Lamp = none\n"},
        {"flatbed lamp", [](CWrenLog& log) { log.dumpCurrentLamp(1, 0x40); },
         "Current Lamp = Flatbed Lamp\n"},
        {"XPA lamp", [](CWrenLog& log) { log.dumpCurrentLamp(2, 0x40); },
         "Current Lamp = XPA Lamp\n"},
        {"unknown lamp", [](CWrenLog& log) { log.dumpCurrentLamp(3, 0x40); }, "Current Lamp = \n"},
        {"none", [](CWrenLog& log) { log.dump(COMPRESS_NONE, 0x40); },
         "Compression Type = COMPRESS_NONE\n"},
        {"YCC", [](CWrenLog& log) { log.dump(COMPRESS_YCC, 0x40); },
         "Compression Type = COMPRESS_YCC\n"},
        {"JPEG", [](CWrenLog& log) { log.dump(COMPRESS_JPEG, 0x40); },
         "Compression Type = COMPRESS_JPG\n"},
        {"two bits", [](CWrenLog& log) { log.dump(static_cast<COMPRESSION_TYPE>(3), 0x40); },
         "Compression Type = \n"},
        {"no bit", [](CWrenLog& log) { log.dump(static_cast<COMPRESSION_TYPE>(0), 0x40); },
         "Compression Type = \n"},
    });
}

// ---- Profile records and table entries ---------------------------------------------------------

TEST_F(DumpTest, ProfileRecords) {
    // In the records that have an `initialized` flag it is the first value, and it prints as TRUE
    // or FALSE. The other values mostly differ from each other, so that a line with the wrong
    // field can be seen.
    const _SHARP_SMOOTH_COEFFS sharp{1, 10, 20, 30, 40, 50, 9, 3, 0};
    // Eighteen values but seventeen lines after the heading: the last value, 1, is not printed.
    const _SHARP_SMOOTH_COEFFS_2 sharp2{1, 1, 0, 0.5, 1, 1.5, 2, 2.5, 4,
                                        4, 5, 5, 5,   5, 1,   0, 70,  1};
    const _DARK_TUNING_COEFFS_2 dark{1, 1, 2, 3, 4, 5, 6, 7, 8, 100.0, 9, 10, 11, 12};
    // The final 0 is the useFixAlgorithm flag. It closes the record but prints second, right after
    // `initialized`.
    const _DARK_VALUES_FIX fix{1, 2.0, 4.0, 2.0, 1.0, 327, 0};
    const _DEFAULTS defaults{1, 200, 200, 0, 1, 1, 1200, 1000, 0, 1, 235, 236};
    const _ENHANCED_DEFAULTS enhanced{1, 1, 100, 300, 100, 200, 1.0, 1.25, {}};
    // As with the dark values, the flag at the end, here 1, prints as the second line. The
    // negative and fractional values show that numbers appear in their short form: -0.5, 2.2 and
    // 0.069, and a plain 1 for 1.0.
    const _COLOR_COEFFS_FIX color{1, 0.125, -0.5, 0, 1, 1, 1, 2.2, 1, 1, 0.069, 1};
    const _GRAY_MATRIX_COEFFS gray{1, {0.3, 0.59, 0.11}, 0, 1, 1};
    // The record holds the left skip, 1, before the right one, 2; the dump prints them the other
    // way round.
    const _SOFTEN_CENTER_COEFFS soften{1, 10, 20, 30, 1, 2};
    const _BW_THRESHOLD_DEFAULTS bw{1, 28160, 0.5, 0.25, 1, {}};
    const _PREVIEW_RESOLUTIONS preview{1, 200, 300, 210, 310, 320, 330};
    // A selection has no `initialized` flag, so its single line of coordinates follows the heading
    // directly.
    const _SELECTION_AREA selection{10, 20, 110, 220};
    // Eight different numbers in record order, flatbed before ADF for each side. This dump takes
    // no range, and its first pair shares the line of the heading.
    const _BEZEL_AREAS bezel{1, 1, 2, 3, 4, 5, 6, 7, 8};
    // The name and the range in each heading come from the caller, not from the record. The same
    // record type can therefore appear under several names, as "print DARK_VALUES_FIX" shows.
    ExpectDumps({
        {"sharpen and smooth",
         [&](CWrenLog& log) { log.dump(sharp, "SHARP_SMOOTH", -100, 100, 0); },
         " <<< SHARP_SMOOTH >>> min val = -100, max val = 100\ninitialized = TRUE\n"
         "sharpenStrength0 = 10\nsharpenStrength1 = 20\nsharpenStrength2 = 30\n"
         "sharpenStrength3 = 40\nsharpenStrength4 = 50\nsmoothingLimit = 9\n"
         "smoothingMin = 3\nscannerLacksBWSharpening = FALSE\n"},
        {"sharpen and smooth 2",
         [&](CWrenLog& log) { log.dump(sharp2, "SHARP_SMOOTH_2", -100, 65535, 0); },
         " <<< SHARP_SMOOTH_2 >>> min val = -100, max val = 65535\ninitialized = TRUE\n"
         "useBiselSmooth = TRUE\nuseBiselSharp = FALSE\n"
         "biselSharpenStrength0 = 0.5\nbiselSharpenStrength1 = 1\n"
         "biselSharpenStrength2 = 1.5\nbiselSharpenStrength3 = 2\n"
         "biselSharpenStrength4 = 2.5\nbiselSharpenNoise0 = 4\nbiselSharpenNoise1 = 4\n"
         "biselSharpenNoise2 = 5\nbiselSharpenNoise3 = 5\nbiselSharpenNoise4 = 5\n"
         "biselSmoothNoise = 5\nbiselSmoothSmooth = 1\nbiselSharpSmooth = 0\n"
         "biselSharpClip = 70\n"},
        {"dark tuning", [&](CWrenLog& log) { log.dump(dark, "DARK_TUNING_COEFFS_2", 0, 1000, 0); },
         " <<< DARK_TUNING_COEFFS_2 >>> min val = 0, max val = 1000\ninitialized = TRUE\n"
         "printLinearizeBreakPoint = 1\nprintLinearizeSmoothingRange = 2\n"
         "printMatrixBreakPoint = 3\nprintMatrixSmoothingRange = 4\n"
         "slideLinearizeBreakPoint = 5\nslideLinearizeSmoothingRange = 6\n"
         "slideMatrixBreakPoint = 7\nslideMatrixSmoothingRange = 8\n"
         "maxFlatbedExposureSlope = 100\nadfLinearizeBreakPoint = 9\n"
         "adfLinearizeSmoothingRange = 10\nadfMatrixBreakPoint = 11\n"
         "adfMatrixSmoothingRange = 12\n"},
        {"dark values", [&](CWrenLog& log) { log.dump(fix, "print DARK_VALUES_FIX", 0, 2621, 0); },
         " <<< print DARK_VALUES_FIX >>> min val = 0, max val = 2621\ninitialized = TRUE\n"
         "useFixAlgorithm = FALSE\ndarkAchromMidpointDensity = 2\ndarkAchromSlope = 4\n"
         "selDPMaxDensity = 2\nselDPRadius = 1\nselDPFlare = 327\n"},
        {"defaults", [&](CWrenLog& log) { log.dump(defaults, "DEFAULTS", 0, 2000, 0); },
         " <<< DEFAULTS >>> min val = 0, max val = 2000\ninitialized = TRUE\n"
         "defaultPhotoResolution = 200\ndefaultXPAResolution = 200\n"
         "negativeCapable = FALSE\nXPAneedsAutoMirror = TRUE\ngrayChannel = 1\n"
         "defaultHighlight = 1200\ndefaultShadowADF = 1000\nscannerGammaFixed = FALSE\n"
         "enhancedColorByDefault = TRUE\nlidColor = 235\nadfLidColor = 236\n"},
        {"enhanced defaults",
         [&](CWrenLog& log) { log.dump(enhanced, "ENHANCED_DEFAULTS", 0, 2000, 0); },
         " <<< ENHANCED_DEFAULTS >>> min val = 0, max val = 2000\ninitialized = TRUE\n"
         "useNextGenPipeline = TRUE\ndefaultReflectiveScale = 100\ndefaultXPAScale = 300\n"
         "defaultADFScale = 100\ndefaultADFResolution = 200\ngainHeadroomPrints = 1\n"
         "gainHeadroomSlides = 1.25\n"},
        {"colour coefficients",
         [&](CWrenLog& log) { log.dump(color, "COLOR_COEFFS_FIX", -100.0, 100.0, 0); },
         " <<< COLOR_COEFFS_FIX >>> min val = -100, max val = 100\ninitialized = TRUE\n"
         "useFixedAlgorithm = TRUE\nredOffset = 0.125\ngreenOffset = -0.5\n"
         "blueOffset = 0\nredSlope = 1\ngreenSlope = 1\nblueSlope = 1\nredGamma = 2.2\n"
         "greenGamma = 1\nblueGamma = 1\nnegDensityStepSize = 0.069\n"},
        {"grey matrix", [&](CWrenLog& log) { log.dump(gray, "GRAY", -5.0, 5.0, 0); },
         " <<< GRAY >>> min val = -5, max val = 5\ninitialized = TRUE\n"
         "matrix[3] = 0.3, 0.59, 0.11\noffset = 0\nslope = 1\ngamma = 1\n"},
        {"soften center: right before left",
         [&](CWrenLog& log) { log.dump(soften, "SOFTEN_CENTER", -100, 3000, 0); },
         " <<< SOFTEN_CENTER >>> min val = -100, max val = 3000\ninitialized = TRUE\n"
         "redStrength = 10\ngreenStrength = 20\nblueStrength = 30\nskipPixRight = 2\n"
         "skipPixLeft = 1\n"},
        {"black-and-white threshold",
         [&](CWrenLog& log) { log.dump(bw, "BW_THRESHOLD_DEFAULTS", 0, 65535, 0); },
         " <<< BW_THRESHOLD_DEFAULTS >>> min val = 0, max val = 65535\n"
         "initialized = TRUE\ndefaultThreshold = 28160\nautoThreshShadowContrib = 0.5\n"
         "autoThreshHighlightContrib = 0.25\nautoThreshByDefault = TRUE\n"},
        {"preview resolutions",
         [&](CWrenLog& log) { log.dump(preview, "PREVIEW_RESOLUTIONS", 0, 65535, 0); },
         " <<< PREVIEW_RESOLUTIONS >>> min val = 0, max val = 65535\ninitialized = TRUE\n"
         "minFBPreviewResolution = 200\nmaxFBPreviewResolution = 300\n"
         "minADFPreviewResolution = 210\nmaxADFPreviewResolution = 310\n"
         "minXPAPreviewResolution = 320\nmaxXPAPreviewResolution = 330\n"},
        {"selection",
         [&](CWrenLog& log) { log.dump(selection, "SLIDE_DEFAULT_SELECTION", 0, 5000, 0); },
         " <<< SLIDE_DEFAULT_SELECTION >>> min val = 0, max val = 5000\n"
         "top = 10, left = 20, bottom = 110, right = 220\n"},
        {"bezel areas", [&](CWrenLog& log) { log.dump(bezel, "BEZEL_AREAS", 0); },
         " <<< BEZEL_AREAS >>>: top    flatbed = 1, top    ADF = 2\n"
         "left   flatbed = 3, left   ADF = 4\n"
         "bottom flatbed = 5, bottom ADF = 6\n"
         "right  flatbed = 7, right  ADF = 8\n"},
        {"WCF text, the length unused",
         [](CWrenLog& log) { log.dump("WCF", "a <b>\n  c", DWORD{3}, 0); },
         " <<< WCF >>> \na <b>\n  c\n"},
    });
}

TEST_F(DumpTest, TableEntries) {
    // Each entry is one line that starts with its index in the table. Of the names passed in, only
    // the JPEG one reaches the text; the other kinds print a fixed label, and none of the lines
    // shows the range.
    ExpectDumps({
        {"JPEG",
         [](CWrenLog& log) {
             log.dump(2, JPEG_QFACTOR_ENTRY{600, 1, 85}, "JPEG_QFACTOR_24", 0, 10000, 0);
         },
         " JPEG_QFACTOR_24 2: iResolution = 600, bUseJpeg = TRUE, iJpegQFactor = 85\n"},
        {"exclusion area",
         [](CWrenLog& log) {
             // A null name is allowed here, since the line uses its own label.
             log.dump(0, _EXCLUSION_AREAS{1, 10, 20, 110, 220}, nullptr, 0, 5000, 0);
         },
         " EXCLUSION_AREA 0: usage = 1, top = 10, left = 20, bottom = 110, right = 220\n"},
        {"destreak",
         [](CWrenLog& log) {
             // The name FB_DESTREAK does not appear in the expected line, which says
             // DESTREAK_COEFFS.
             log.dump(1, _DESTREAK_COEFFS{600, 1, 2, 12, 4000}, "FB_DESTREAK", 0, 50000, 0);
         },
         " DESTREAK_COEFFS 1: minResolution = 600, deechoChannel = 1, destreakChannel = 2, "
         "maxNeighborhoodDiff = 12, maxPixelValue = 4000\n"},
        {"dust and scratch",
         [](CWrenLog& log) {
             log.dump(0, _DUSTNSCRATCH_COEFFS{300, 3, 5, 7}, "FB_DUSTNSCRATCH", 0, 50000, 0);
         },
         " DUSTNSCRATCH_COEFFS 0: minResolution = 300, kernelSize = 3, volume = 5, t1 = 7\n"},
        {"hardware dust and scratch",
         [](CWrenLog& log) {
             // The index is signed and printed as given, so -1 stays visible.
             log.dump(-1, _HW_DUSTNSCRATCH_COEFFS{1200, 5, -5.0, 0.75}, "HW_SLIDE_DUSTNSCRATCH", -5,
                      10000, 0);
         },
         " HW_DUSTNSCRATCH_COEFFS -1: minResolution = 1200, kernelSize = 5, "
         "IRdevThreshT1 = -5, IRdevThreshT2 = 0.75\n"},
    });
}

TEST_F(DumpTest, ValueRows) {
    // One value more than the largest count used below, so a dump that reads one too many prints a
    // 5 and fails.
    const double values[] = {0.25, -0.5, 1, 2, 3, 4, 5};
    // The arguments are the count, the values per line and the array. Rows use four decimals,
    // unlike the short form of the profile records. With zero per line all values share one line,
    // which also means the count must not be divided by it. A count of zero writes nothing at all,
    // not even a line end.
    ExpectDumps({
        {"two per line", [&](CWrenLog& log) { log.dumpValues(6, 2, values, 0x40); },
         "0.2500, -0.5000, \n1.0000, 2.0000, \n3.0000, 4.0000, \n"},
        {"a short last row is ended", [&](CWrenLog& log) { log.dumpValues(5, 2, values, 0x40); },
         "0.2500, -0.5000, \n1.0000, 2.0000, \n3.0000, \n"},
        {"no rows", [&](CWrenLog& log) { log.dumpValues(3, 0, values, 0x40); },
         "0.2500, -0.5000, 1.0000, \n"},
        {"nothing", [&](CWrenLog& log) { log.dumpValues(0, 2, values, 0x40); }, ""},
    });
}

// ---- Capability records ----------------------------------------------------------------------

// The lines of the field groups many capability records share, all zero.
const std::string kZeroResolutions =
    "OpticalResolution = 0\nMaximum X Resolution = 0\nMaximum Y Resolution = 0\n"
    "Minimum Resolution = 0\n";
// The capability texts below are put together from these blocks. A record that sets one value of a
// group spells out that group in full in its own case.
const std::string kZeroSizes =
    "Maximum Width = 0\nMinimum Width = 0\nMaximum Height = 0\nMinimum Height = 0\n";
const std::string kZeroDuplexSizes =
    "Maximum Width Duplex = 0\nMinimum Width Duplex = 0\nMaximum Height Duplex = 0\n"
    "Minimum Height Duplex = 0\n";
// The feeder records ADF2, ADF3 and the input tray have these two lines; the plain ADF record does
// not.
const std::string kZeroLongPage =
    "Long Page Maximum Height = 0\nDuplex Long Page Maximum Height = 0\n";
// With no bit set, a list of names is empty but the label and the space after its equals sign
// remain.
const std::string kZeroModes =
    "Scan Modes Supported = \nScan Options Supported = \nGrey Channels Supported = \n";
// The depth lists print all eight slots, the unused ones as 0.
const std::string kZeroDepthsAndGamma =
    "Supported Color Bits per pixel = 0, 0, 0, 0, 0, 0, 0, 0\n"
    "Supported Grey Bits per pixel = 0, 0, 0, 0, 0, 0, 0, 0\n"
    "Gamma Entries Per Channel = 0\nGamma Maximum Entry Value = 0\nGamma Bytes Per Entry = 0\n";
const std::string kZeroGreyCCD = "Maximum optical Grey CCD resolution = 0\n";
// The input tray text is the one feeder text with resolutions that has no such group.
const std::string kZeroSharpen =
    "Can Sharpen = FALSE\nCan Smooth = FALSE\nSharp/Smooth default = 0\n"
    "Noise Removal default = 0\n";

// A record with a value in nearly every field. It also serves the level test, where only the
// presence of the text matters.
SCANNER_CAPABILITIES Flatbed() {
    SCANNER_CAPABILITIES c{};
    SetText(c.szModelNumber, "M100");
    c.wLampWarmupTime = 30;
    c.wOpticalResolution = 1200;
    c.wMaxXResolution = 2400;
    c.wMaxYResolution = 4800;
    c.wMinResolution = 50;
    c.sMaxWidth = 2550;
    // Sizes are signed, and the dump must keep the minus sign.
    c.sMinWidth = -10;
    c.sMaxHeight = 3508;
    c.sMinHeight = 10;
    // 0x7 sets the bits for COLOR, GREYSCALE and BW. Each name in the list is preceded by "| ",
    // and the line ends with a space.
    c.dwScanModes = 0x7;
    c.dwScanOptions = 0x19;
    // 0x1A is 0x02 + 0x08 + 0x10, so GREEN, NTSC and GREY_CCD.
    c.wGreyChannels = 0x1A;
    c.wPaperPath = 1;
    c.wGammaTableSize = 256;
    // The first two of eight slots; the dump prints "8, 16" and then six zeros.
    c.byColorBitsPerChannel[0] = 8;
    c.byColorBitsPerChannel[1] = 16;
    c.byGreyBitsPerChannel[0] = 1;
    c.byGreyBitsPerChannel[1] = 8;
    c.byGreyBitsPerChannel[2] = 16;
    c.dwGammaEntriesPerChannel = 1024;
    c.dwGammaMaxEntryValue = 65535;
    c.wGammaBytesPerEntry = 2;
    c.wMaxGreyCCDResolution = 600;
    c.dwMaxHWRotationBytes = 1048576;
    c.bCanSharpen = 1;
    c.cSharpSmoothDefault = -2;
    c.byNoiseRemovalDefault = 3;
    return c;
}

TEST_F(DumpTest, FlatbedCapabilities) {
    SCANNER_CAPABILITIES full = Flatbed();
    std::memset(full.szModelNumber, 'Z', sizeof full.szModelNumber);  // no terminator
    // 0x41 is COLOR plus a bit without a name. The known part prints by name and the rest as
    // "unknown 0x40", so no bit is lost from the log.
    full.dwScanModes = 0x41;
    full.wPixelOrder = 5;
    // The label "Gamma Table Size (obsolete)=" has no space before its equals sign in this record,
    // while the ADF and XPA texts have one. The expected texts keep the difference.
    ExpectDumps({
        {"flatbed", [](CWrenLog& log) { log.dump(Flatbed(), 0); },
         " <<< SCANNER CAPABILITIES >>> \n"
         "ModelNumber = M100\nLamp Warmup Time = 30\nOpticalResolution = 1200\n"
         "Maximum X Resolution = 2400\nMaximum Y Resolution = 4800\n"
         "Minimum Resolution = 50\nMaximum Width = 2550\nMinimum Width = -10\n"
         "Maximum Height = 3508\nMinimum Height = 10\n"
         "Pixel Order = H_PIXEL_ORDER_RGB\nPixel Packing = H_PIXEL_PACKING_BYTE\n"
         "Scan Modes Supported = | COLOR | GREYSCALE | BW \n"
         "Scan Options Supported = | PREVIEW | BW_DITHER | IR \n"
         "Grey Channels Supported = | GREEN | NTSC | GREY_CCD \n"
         "Scanner Paper Path = H_PATH_SCROLL\n"
         "Gamma Table Size (obsolete)= 256\n"
         "Supported Color Bits per pixel = 8, 16, 0, 0, 0, 0, 0, 0\n"
         "Supported Grey Bits per pixel = 1, 8, 16, 0, 0, 0, 0, 0\n"
         "Gamma Entries Per Channel = 1024\nGamma Maximum Entry Value = 65535\n"
         "Gamma Bytes Per Entry = 2\nMaximum optical Grey CCD resolution = 600\n"
         "Max flatbed HW rotation bytes = 1048576\nCan Sharpen = TRUE\n"
         "Can Smooth = FALSE\nSharp/Smooth default = -2\nNoise Removal default = 3\n"},
    });
    const std::string text = Dumped([&](CWrenLog& log) { log.dump(full, 0); });
    // The field is full of Z without a terminator, so the line must end where the field ends.
    // Reading on would add the bytes of the next member.
    EXPECT_NE(text.find("\nModelNumber = ZZZZZZZZZZZZZZZZ\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nScan Modes Supported = | COLOR | unknown 0x40 \n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nPixel Order = unknown type: 0x5\n"), std::string::npos) << text;
}

TEST_F(DumpTest, FeederCapabilities) {
    ADF_CAPABILITIES adf{};
    adf.bHasADF = 1;
    SetText(adf.szModelNumber, "ADF1");
    // Type 1 prints as ADF_SCROLL. The other records cover the remaining paths: ADF2 and ADF3
    // leave 0, which is ADF_FLATBED, and ADF4 has 2, which is unknown.
    adf.wADFType = 1;
    adf.dwScanModes = 1;
    adf.wGammaTableSize = 4;

    ADF2_CAPABILITIES adf2{};
    adf2.bHasADF = 1;
    adf2.bCanDetectEndOfPage = 1;
    // 0x5 is 0x1 + 0x4, DUPLEX and MULTIPAGE_FLOW. The input tray below sets 0x2 alone, which
    // gives SINGLEPAGE_FLOW.
    adf2.dwADFOptions = 0x5;
    adf2.sMaxWidthDuplex = 2550;
    adf2.dwLongPageMaxHeight = 10000;
    // A signed value, printed straight after the colon of its label with no space.
    adf2.sOverscanYDelta = -12;

    ADF3_CAPABILITIES adf3{};
    adf3.bHasHWDuplexToggle = 1;
    // The toggle type is a set of flags: 3 lists both STATE_CHANGEABLE and SW_CONTROL.
    adf3.byDuplexToggleType = 3;
    adf3.dwADFOptions = 0x10;
    adf3.wMaxFeederCapacity = 50;
    adf3.wRotation = 180;

    // This record has no resolution, size or mode lines, so its text is written out without the
    // shared blocks.
    ADF4_CAPABILITIES adf4{};
    adf4.bHasADF = 1;
    adf4.wADFType = 2;
    adf4.wLampWarmupTime = 5;
    adf4.wNumInputTrays = 2;
    // Input tray options have no names in the dump and print as one hexadecimal number.
    adf4.dwInputTrayOptions = 0x30;
    adf4.dwMaxSimplexHWRotationBytes = 100;
    adf4.dwMaxDuplexHWRotationBytes = 200;

    ADF_INTRAY_CAPABILITIES tray{};
    tray.byDefaultOrientationProcessing = 2;
    tray.bHasDuplexSensor = 1;
    tray.dwADFOptions = 0x2;
    tray.sMaxWidthSensor = 2550;
    tray.sMaxWidthInputTray = 2600;
    tray.wIntrayOrientation = 90;

    // The order of the closing lines is not the same in all records: ADF3 prints capacity and
    // rotation before the overscan line, the input tray prints them after it. The tray has no "Has
    // ADF" or model line either.
    ExpectDumps({
        {"ADF", [&](CWrenLog& log) { log.dump(adf, 0); },
         " << ADF CAPABILITIES >>> \nHas ADF = TRUE\nModel Number = ADF1\n"
         "ADF Type = ADF_SCROLL\n" +
             kZeroResolutions + kZeroSizes +
             "Scan Modes Supported = | COLOR \nScan Options Supported = \n"
             "Grey Channels Supported = \nGamma Table Size (obsolete) = 4\n" +
             kZeroDepthsAndGamma + kZeroGreyCCD + kZeroSharpen},
        {"ADF2", [&](CWrenLog& log) { log.dump(adf2, 0); },
         " << ADF2_CAPABILITIES >>> \nHas ADF = TRUE\nModel Number = \n"
         "ADF Type = ADF_FLATBED\nADF can detect end of page = TRUE\n"
         "ADF can feed and detect page length = FALSE\n"
         "ADF Options Supported = | DUPLEX | MULTIPAGE_FLOW \n" +
             kZeroResolutions + kZeroSizes +
             "Maximum Width Duplex = 2550\nMinimum Width Duplex = 0\n"
             "Maximum Height Duplex = 0\nMinimum Height Duplex = 0\n"
             "Long Page Maximum Height = 10000\nDuplex Long Page Maximum Height = 0\n" +
             kZeroModes + kZeroDepthsAndGamma + kZeroGreyCCD + "Overscan Y Delta (300 dpi):-12\n" +
             kZeroSharpen},
        {"ADF3", [&](CWrenLog& log) { log.dump(adf3, 0); },
         " << ADF3_CAPABILITIES >>> \nHas ADF = FALSE\nModel Number = \n"
         "ADF Type = ADF_FLATBED\nADF can detect end of page = FALSE\n"
         "ADF can feed and detect page length = FALSE\n"
         "ADF has Hardware Duplex toggle = TRUE\nADF reverses page order = FALSE\n"
         "ADF Hardware Duplex toggle type: | STATE_CHANGEABLE | SW_CONTROL \n"
         "ADF Options Supported = | FLIP_DUPLEX_PAGE_DATA \n" +
             kZeroResolutions + kZeroSizes + kZeroDuplexSizes + kZeroLongPage + kZeroModes +
             kZeroDepthsAndGamma + kZeroGreyCCD +
             "Max Feeder Capacity = 50\nRotation = 180\nOverscan Y Delta (300 dpi):0\n" +
             kZeroSharpen},
        {"ADF4", [&](CWrenLog& log) { log.dump(adf4, 0); },
         " << ADF4_CAPABILITIES >>> \nHas ADF = TRUE\nModel Number = \n"
         "ADF Type = unknown type: 0x2\nLamp Warmup Time = 5\nNumber of Input Trays = 2\n"
         "Input Tray Options = 0x30\nMax ADF simplex HW rotation bytes = 100\n"
         "Max ADF duplex HW rotation bytes = 200\n"},
        {"input tray", [&](CWrenLog& log) { log.dump(tray, 0); },
         " << ADF_INTRAY_CAPABILITIES >>> \nADF can detect end of page = FALSE\n"
         "ADF can feed and detect page length = FALSE\n"
         "ADF has Hardware Duplex toggle = FALSE\nADF reverses page order = FALSE\n"
         "ADF Hardware Duplex toggle type: \nADF Options Supported = | SINGLEPAGE_FLOW \n"
         "Default ADF hardware processing for orientation = 2\nHas Duplex Sensor = TRUE\n" +
             kZeroResolutions +
             "Maximum Width Sensor = 2550\nMinimum Width Sensor = 0\n"
             "Maximum Height Sensor = 0\nMinimum Height Sensor = 0\n" +
             kZeroDuplexSizes +
             "Maximum Width Input Tray = 2600\nMinimum Width Input Tray = 0\n"
             "Maximum Height Input Tray = 0\nMinimum Height Input Tray = 0\n" +
             kZeroLongPage + kZeroModes + kZeroDepthsAndGamma + kZeroGreyCCD +
             "Overscan Y Delta (300 dpi):0\nMax Feeder Capacity = 0\nRotation = 0\n"
             "Intray Orientation relative to sensor = 90\n"},
    });
}

TEST_F(DumpTest, TransparencyAdapterCapabilities) {
    XPA_CAPABILITIES xpa{};
    xpa.bHasXPA = 1;
    SetText(xpa.szModelNumber, "XPA-7");
    xpa.wLampWarmupTime = 45;
    // The rotation line comes between the sizes and the scan modes, which is why the expected text
    // puts it between two shared blocks.
    xpa.wRotation = 90;

    XPA3_CAPABILITIES xpa3{};
    xpa3.bHasXPA = 1;
    xpa3.bHardwareTemplateDetect = 1;
    xpa3.wNumTemplates = 3;
    xpa3.dwMaxHWRotationBytes = 7;

    TEMPLATE_CAPABILITIES holder{};
    // Media type 3 prints as H_MEDIA_NEGATIVE. The template type, 4, prints as a plain number and
    // comes first, although it is set last here.
    holder.byDefaultMediaType = 3;
    holder.sMaxWidth = 450;
    holder.wRotation = 270;
    holder.bMirror = 1;
    holder.wTemplateType = 4;

    MEDIA_CAPABILITIES media{};
    media.wOpticalResolution = 4800;
    // 0x9 is COLOR and COLOR_S3L. In the media record the list of modes has no label in front of
    // it, so the line starts with the bar.
    media.dwScanModes = 0x9;

    ExpectDumps({
        {"XPA", [&](CWrenLog& log) { log.dump(xpa, 0); },
         " << XPA CAPABILITIES >>> \nHas XPA = TRUE\nModel Number = XPA-7\n"
         "Lamp Warmup Time = 45\n" +
             kZeroResolutions + kZeroSizes + "Rotation = 90\n" + kZeroModes +
             "Gamma Table Size (obsolete) = 0\n" + kZeroDepthsAndGamma + kZeroGreyCCD +
             kZeroSharpen},
        {"XPA3", [&](CWrenLog& log) { log.dump(xpa3, 0); },
         " << XPA3_CAPABILITIES >>> \nHas XPA = TRUE\nModel Number = \n"
         "Lamp Warmup Time = 0\nHardware Template Detect = TRUE\n"
         "Number of supported templates = 3\nMax XPA HW rotation bytes = 7\n"},
        {"template", [&](CWrenLog& log) { log.dump(holder, 0); },
         " << TEMPLATE CAPABILITIES >>> \nTemplate Type = 4\n"
         "byDefaultMediaType = H_MEDIA_NEGATIVE\nMaximum Width = 450\nMinimum Width = 0\n"
         "Maximum Height = 0\nMinimum Height = 0\nRotation = 270\nMirror = TRUE\n"},
        {"media", [&](CWrenLog& log) { log.dump(media, 0); },
         " << MEDIA CAPABILITIES >>> \nOpticalResolution = 4800\n"
         "Maximum X Resolution = 0\nMaximum Y Resolution = 0\nMinimum Resolution = 0\n" +
             kZeroGreyCCD + "| COLOR | COLOR_S3L \n" +
             "Scan Options Supported = \nGrey Channels Supported = \n" + kZeroDepthsAndGamma +
             kZeroSharpen},
    });
}

TEST_F(DumpTest, ServiceCapabilities) {
    SENSOR_CAPABILITIES sensors{};
    sensors.bySensorCount = 2;
    // Location first, then the feature flags: 0x5 is COLOR and IR, and 0x2 in the next entry is
    // GREY_CCD. Location 7 has no name and prints in hexadecimal.
    sensors.sensors[0] = {1, 0x5};
    sensors.sensors[1] = {7, 0x2};
    COMPRESSION_CAPABILITIES compression{};
    compression.dwTypesSupported = 0x7;
    // The default is a single type, not a set: 4 prints as COMPRESS_JPG, the third name in the
    // list of supported types.
    compression.dwDefaultType = 4;
    compression.dwLongevity = 1;
    compression.dwJpegMinLevel = 1;
    compression.dwJpegMaxLevel = 100;
    compression.dwOptions = 1;
    compression.wMaxHWCompressionRes = 600;
    // The types a mode does not support use the same bits as the supported ones: 2 is YCC, and 6
    // for black and white is YCC and JPG. Colour stays 0 and prints an empty list.
    compression.dwNotSupportedGrey = 2;
    compression.dwNotSupportedBW = 6;
    CONTROL_PANEL_CAPABILITIES panel{};
    panel.bHasControlPanel = 1;
    panel.wDestinationListEntries = 10;
    panel.wMaxDestinationEntryLength = 32;
    // Supported strings print by name, while the supported values next to them print as a plain
    // hexadecimal number.
    panel.dwSupportedStrings = 1;
    panel.dwSupportedValues = 0x6;
    panel.dwCurrentCodePage = 1252;
    panel.dwSupportedCodePages = 0x3;
    panel.dwLCDLanguages = 0x1f;
    BUFFER_INFO buffer{};
    buffer.PixelWidth = 2550;
    buffer.PixelHeight = 3300;
    // 2550 pixels of three bytes each. The dump prints this line before the width and height.
    buffer.BytesPerLine = 7650;
    DEVICE_VALUES_CAPABILITIES values{};
    values.dwNumValues = 9;
    // 0x9 sets bits 0 and 3, named SCAN_COUNT and BORN_ON_DATE.
    values.byFlags = 0x9;
    SPF_CAPABILITIES spf{};
    spf.dwSize = 4096;
    spf.bEncrypted = 1;
    EVENT_CAPABILITIES events{};
    events.dwAppEvents = 0x81;
    // Six neighbouring bits, 0x02 to 0x40, give six names in rising bit order. The application
    // events use only the lowest and the highest bit of the byte.
    events.dwDriverEvents = 0x7E;
    COLORDROPOUT_CAPABILITIES dropout{1, 3, 100, 50, 256, 255, 1, 2, {}};
    // The 0 before the final 120 has no line in the dump; the other numbers print in the order
    // given here.
    IMPRINTER_CAPABILITIES imprinter{1, 0, 1, 0, 512, 300, 96, 8, 1, 0x3, 1, 4, 0, 120, {}};
    IMPRINTER_PARAMETERS print{50, 2, {}, 1000, 1, 6, 1, 0, {}};
    STRINGTABLE_CAPABILITIES strings{1, {}, 2048, 64, {}};

    ExpectDumps({
        {"buffer", [&](CWrenLog& log) { log.dump(buffer, 0); },
         " << BUFFER_INFO >>> \nBytes Per Line = 7650\nPixel Width = 2550\n"
         "Pixel Height = 3300\n"},
        {"device values", [&](CWrenLog& log) { log.dump(values, 0); },
         " << DEVICE_VALUES_CAPABILITIES >>> \nNumber of Values = 9\n"
         "Device Values Supported = | SCAN_COUNT | BORN_ON_DATE \n"},
        {"sensors", [&](CWrenLog& log) { log.dump(sensors, 0); },
         " << SENSOR_CAPABILITIES >>> \nSensor Count = 2\n"
         "Sensor[0] Location = H_SENSOR_LOC_FLATBED\nSensor[0] Features = | COLOR | IR \n"
         "Sensor[1] Location = unknown type: 0x7\nSensor[1] Features = | GREY_CCD \n"},
        {"compression", [&](CWrenLog& log) { log.dump(compression, 0); },
         " << COMPRESSION_CAPABILITIES >>> \n"
         "Types of Compression = | COMPRESS_NONE | COMPRESS_YCC | COMPRESS_JPG \n"
         "Default Compression Type = COMPRESS_JPG\nCompression Longevity = | WIRE_ONLY \n"
         "JPEG Minimum Level = 1\nJPEG Maximum Level = 100\n"
         "Compression Options = | JPEG_LEVEL \n"
         "Maximum Hardware Compression Resolution = 600\n"
         "Compression methods not supported for Color Scan = \n"
         "Compression methods not supported for Greyscale scan = | COMPRESS_YCC \n"
         "Compression methods not supported for B/W scan = | COMPRESS_YCC | COMPRESS_JPG \n"},
        {"profile data", [&](CWrenLog& log) { log.dump(spf, 0); },
         " << SPF_CAPABILITIES >>> \nSPF size = 4096\nEncrypted = TRUE\n"},
        {"events", [&](CWrenLog& log) { log.dump(events, 0); },
         " << EVENT_CAPABILITIES >>> \n"
         "Application Events supported = | SW_CANCEL | SW_PAUSE \n"
         "Driver Events Supported = | PERCENT_COMPLETE | SCAN | S3L_SCAN | IR_SCAN "
         "| CALIBRATION | LAMP_WARMUP \n"},
        {"colour dropout", [&](CWrenLog& log) { log.dump(dropout, 0); },
         " << COLORDROPOUT_CAPABILITIES >>> \nHas color dropout = TRUE\n"
         "Max dropout colors supported = 3\nMax dropout level = 100\n"
         "Recommended dropout level = 50\nLUT entries per channel = 256\n"
         "LUT max entry value = 255\nLUT bytes per entry = 1\n"
         "Color Dropout Algorithm = 2\n"},
        {"imprinter", [&](CWrenLog& log) { log.dump(imprinter, 0); },
         " << IMPRINTER_CAPABILITIES >>> \nHas cleaning mode = TRUE\n"
         "Has ink indicator = FALSE\nCan Detect Ink Cartridge = TRUE\n"
         "Can Print Vertical Characters = FALSE\nBitmap string max size = 512\n"
         "Max printhead width = 300\nPrint resolution = 96\nMax page count digits = 8\n"
         "Min page count digits = 1\nString orientation options = 0x3\n"
         "Default string orientation = 1\nDefault page count digits = 4\n"
         "Default print Y offset = 120\n"},
        {"imprinter parameters", [&](CWrenLog& log) { log.dump(print, 0); },
         " << IMPRINTER_PARAMETERS >>> \nY Offset = 50\nPrint string orientation = 2\n"
         "Page count start = 1000\nPage count direction = 1\nPage count digits = 6\n"
         "Page count Bold print = TRUE\nPrint Vertical (upright) characters = FALSE\n"},
        {"control panel", [&](CWrenLog& log) { log.dump(panel, 0); },
         " << CONTROL_PANEL_CAPABILITIES >>> \nHas Control Panel = TRUE\n"
         "Destination List Entries = 10\nMax Destination List Entry Length = 32\n"
         "Supported Values = 0x6\nSupported Strings = | LCD_LINE1 \n"
         "Current Code Page = 1252\nSupported Code Pages = 0x3\n"
         "Code page settings deprecated.  LCD languages supported:0x1f\n"},
        {"string table", [&](CWrenLog& log) { log.dump(strings, 0); },
         " << STRINGTABLE_CAPABILITIES >>> \nHas String Table = TRUE\n"
         "String Table Size (in bytes) = 2048\nMax Strings supported = 64\n"},
    });

    // The count comes from the record and cannot be trusted as a limit. The text must stop after
    // index 4, the fifth and last sensor the record holds.
    sensors.bySensorCount = 200;  // more than the record holds
    const std::string text = Dumped([&](CWrenLog& log) { log.dump(sensors, 0); });
    EXPECT_NE(text.find("\nSensor[4] Features = "), std::string::npos) << text;
    EXPECT_EQ(text.find("Sensor[5]"), std::string::npos) << text;
}

TEST_F(DumpTest, ResolutionCapabilities) {
    RES_CAPABILITIES res{};
    res.wDiscreteResCount = 1;
    res.wContinuousResCount = 1;
    res.wScanMethod = 2;
    // Held in hundredths of a percent: 10050 prints as 100.5.
    res.dwXMagnification = 10050;
    // The numbers are the X range, the Y range, multiplier, number of CCDs, native flag, scan
    // modes and up to eight depths.
    res.discrete[0] = {75, 600, 75, 600, 2, 1, 1, 0x7, {8, 16}, {}};
    // A continuous range has no multiplier. It has the flag that X and Y must be equal instead,
    // and one of the two zeros before the modes has no line.
    res.continuous[0] = {50, 1200, 50, 1200, 2, 1, 0, 0, 0x1, {8}, {}};

    // The scan method is not taken from this record: the caller passes it as a separate argument,
    // WORD{3} below, and it prints as XPA Negative. Its resolutions print in brackets on one line,
    // not one block each.
    RESCCD_CAPABILITIES legacy{};
    legacy.wDiscreteResCount = 2;
    legacy.wContinuousResCount = 1;
    legacy.discrete[0] = {300, 300, 1, 0};
    legacy.discrete[1] = {600, 600, 2, 0};
    legacy.continuous[0] = {50, 1200, 50, 1200, 1, 1};

    ExpectDumps({
        {"current family", [&](CWrenLog& log) { log.dump(res, 0); },
         " << RES_CAPABILITIES >>> \nUse Legacy Values = FALSE\n"
         "Discrete resolution count = 1\nContinuous resolution count = 1\n"
         "Scan Method = XPA Positive\nX Magnification % = 100.5\n"
         "DISCRETE_RESOLUTION2 [0]: X = 75 - 600, Y = 75 - 600\n"
         "Multiplier = 2\nNumber of CCDs = 1\nNative Resolution = TRUE\n"
         "Scan Modes Supported = | COLOR | GREYSCALE | BW \n"
         "Bits per channel = 8, 16, 0, 0, 0, 0, 0, 0\n"
         "CONTINUOUS_RESOLUTION2 [0]: X = 50 - 1200, Y = 50 - 1200\n"
         "Number of CCDs = 2\nX and Y must be equal = TRUE\nNative Resolution = FALSE\n"
         "Scan Modes Supported = | COLOR \nBits per channel = 8, 0, 0, 0, 0, 0, 0, 0\n"},
        {"legacy family", [&](CWrenLog& log) { log.dump(legacy, WORD{3}, 0); },
         " << RESCCD_CAPABILITIES >>> \n<< Scan Method = XPA Negative >>\n"
         "wDiscreteResCount = 2\nwContinuousResCount = 1\nX Magnification % = 0\n"
         "Discrete resolutions [x,y,CCD] = [300,300,1], [600,600,2]\n"
         "Continuous resolutions [minX - maxY, minY - maxY, CCD, XY Same] = "
         "[50 - 1200, 50 - 1200, 1, TRUE]\n"},
    });

    // Counts beyond the 30 entries the records hold print 30.
    res.wDiscreteResCount = 40;
    // One more than the record holds, the closest count that must be cut.
    legacy.wContinuousResCount = 31;
    const std::string text = Dumped([&](CWrenLog& log) { log.dump(res, 0); });
    EXPECT_NE(text.find("DISCRETE_RESOLUTION2 [29]: "), std::string::npos);
    EXPECT_EQ(text.find("DISCRETE_RESOLUTION2 [30]: "), std::string::npos);
    const std::string legacyText = Dumped([&](CWrenLog& log) { log.dump(legacy, WORD{0}, 0); });
    std::string thirty;
    // Entry 0 was set above, and the other 29 are zero. The separator stands between entries only,
    // with none after the last.
    for (int i = 0; i < 30; ++i)
        thirty += i ? ", [0 - 0, 0 - 0, 0, FALSE]" : "[50 - 1200, 50 - 1200, 1, TRUE]";
    // The newline after the thirtieth entry is part of the search, so a thirty-first would fail
    // it.
    EXPECT_NE(legacyText.find("CCD, XY Same] = " + thirty + "\n"), std::string::npos) << legacyText;
}

// ---- Level rule, cost when off, indentation -------------------------------------------------

TEST_F(DumpTest, RecordDumpsNeedTheDumpBitAndValueLinesTheGeneralOne) {
    struct Case {
        DWORD mask;
        bool recordWritten;
        bool valueLineWritten;
    };
    // The rows show that both kinds need the bit 0x10000000. Records also need 0x10, although
    // their callers pass level 0, and value lines need the 0x40 they are called with. The default
    // mask has 0x40 but not the high bit, so it writes neither.
    const Case cases[] = {
        {0x80000040, false, false},  // the default mask
        {0x10000010, true, false},
        {0x10000040, false, true},
        {0x90000050, true, true},
    };
    for (const Case& c : cases) {
        // The mask is set anew for each row, and the banner is settled again before the first
        // dump.
        ConfigureMask(c.mask);
        // Only whether text was written matters here; the other tests check its content. Two
        // record types stand for the driver and the capability records.
        EXPECT_EQ(!Dumped([](CWrenLog& log) { log.dump(Geometry(), 0); }).empty(), c.recordWritten)
            << std::hex << c.mask;
        EXPECT_EQ(!Dumped([](CWrenLog& log) { log.dump(Flatbed(), 0); }).empty(), c.recordWritten)
            << std::hex << c.mask;
        EXPECT_EQ(!Dumped([](CWrenLog& log) { log.dumpCurrentLamp(1, 0x40); }).empty(),
                  c.valueLineWritten)
            << std::hex << c.mask;
        EXPECT_EQ(!Dumped([](CWrenLog& log) { log.dump(COMPRESS_NONE, 0x40); }).empty(),
                  c.valueLineWritten)
            << std::hex << c.mask;
        const double row[] = {1, 2};
        EXPECT_EQ(!Dumped([&](CWrenLog& log) { log.dumpValues(2, 2, row, 0x40); }).empty(),
                  c.valueLineWritten)
            << std::hex << c.mask;
    }
}

TEST_F(DumpTest, NothingIsReadWhenTheLevelIsNotGranted) {
    ConfigureMask(0x80000040);
    // Records in a page that faults on any read: a dump that looked at them would crash.
    const size_t size = 2 * 4096;
    // PROT_NONE gives an address range in which any access faults. The range is two pages of 4096
    // bytes, and each record is taken to start at its beginning.
    void* page = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, not with a null pointer.
    ASSERT_NE(page, MAP_FAILED);
    CWrenLog& log = log_;
    log.dump(Unreadable<_GEOM_CONTROL>(page), 0);
    log.dump(Unreadable<SCANNER_PARAMETERS>(page), 0);
    log.dump(Unreadable<_SCAN_DEV_INFO_EX>(page), 0);
    log.dump(Unreadable<_COLOR_COEFFS_FIX>(page), "COLOR_COEFFS_FIX", -100.0, 100.0, 0);
    // Not only records count: the text pointer must not be followed either, nor its length be used
    // to read ahead.
    log.dump("WCF", static_cast<const char*>(page), 10, 0);
    log.dump(Unreadable<SCANNER_CAPABILITIES>(page), 0);
    log.dump(Unreadable<RES_CAPABILITIES>(page), 0);
    log.dump(Unreadable<RESCCD_CAPABILITIES>(page), 0, 0);
    log.dump(0, Unreadable<_HW_DUSTNSCRATCH_COEFFS>(page), "HW", -5, 10000, 0);
    // The level 0x10 is not in the mask, so the values must stay unread.
    log.dumpValues(18, 6, static_cast<const double*>(page), 0x10);
    munmap(page, size);
    // The level check must come before the log file is opened as well as before the record is
    // read. This also needs ConfigureMask to leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(DumpTest, DumpsAreNotIndentedInsideTraces) {
    // Two levels deep, trace lines would be indented, but a dump must still start at its usual
    // column.
    wren::log::EnterTrace();
    wren::log::EnterTrace();
    const std::string text = Dumped([](CWrenLog& log) {
        log.dump(_HERON_ERROR_INFO{0, S_OK, 0}, 0);
    });
    // Each EnterTrace needs its LeaveTrace, or the depth would carry over into whatever is logged
    // next in this process.
    wren::log::LeaveTrace();
    wren::log::LeaveTrace();
    // A result of S_OK prints as a single 0, without padding to eight digits.
    EXPECT_EQ(text, " HERON_ERROR_INFO bInitialized = 0\nhr = 0\ndwErrorCode = 0\n");
}

// ---- A log shared by several processes ---------------------------------------------------------

// The shared log, less banners, must be a sequence of whole dumps, each as one process wrote it.
TEST_F(DumpTest, DumpsOfEightProcessesInOneLogStayWhole) {
    // Each child writes the four dumps of its tag twenty times, so the shared log should hold 8 *
    // 4 * 20 = 640 dumps.
    constexpr int kChildren = 8;
    constexpr int kRounds = 20;

    // Every dump's text as one process alone writes it.
    std::vector<std::vector<std::string>> blocks;
    for (int tag = 0; tag < kChildren; ++tag) {
        // The reference text comes from this process through the same log, so this test checks
        // only that dumps stay whole; their wording is the business of the tests above. The tag is
        // part of each dump, which makes the 32 blocks distinct.
        for (const auto& dump : wren::test::DumpSequence(tag)) {
            const std::string text = Dumped(dump);
            std::vector<std::string> lines;
            // Splits at each newline without keeping it. The loop relies on the text ending in a
            // newline, which every one of these dumps writes.
            for (size_t start = 0, end; start < text.size(); start = end + 1) {
                end = text.find('\n', start);
                lines.push_back(text.substr(start, end - start));
            }
            blocks.push_back(lines);
        }
    }
    // The last reference dump is still in the file and would be counted as one more.
    std::filesystem::remove(LogPath());

    // The children take this name as their first argument and pass it to UseBannerSegment, so they
    // share the banner state of this process.
    const std::string segment = wren::log::BannerSegmentName();
    wren::test::RunAppendChildren(WREN_DUMP_APPEND_CHILD, segment, kChildren, kRounds);

    std::vector<std::string> lines;
    const std::string text = FromCrLf(ReadFile(LogPath()));
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        // Banners may fall between dumps and are left out. The reference blocks are not filtered,
        // so a dump added to DumpSequence must have no empty line and no line that starts with
        // four asterisks.
        if (!line.empty() && line.rfind("****", 0) != 0)
            lines.push_back(line);
    }
    std::map<size_t, int> seen;
    // Walks the log from its first line. At each position a whole block has to begin, so a torn
    // dump or a foreign line inside one leaves a position where nothing fits.
    for (size_t i = 0; i < lines.size();) {
        // blocks.size() stands for "no match yet"; the search stops at the first block that fits.
        size_t matched = blocks.size();
        for (size_t b = 0; b < blocks.size() && matched == blocks.size(); ++b) {
            const auto& block = blocks[b];
            // The length check comes first, as std::equal would otherwise run past the end of the
            // log when the last dump is cut off.
            if (i + block.size() <= lines.size() &&
                std::equal(block.begin(), block.end(), lines.begin() + i))
                matched = b;
        }
        // There is no way to find the start of the next dump after a mismatch, so the test stops
        // here and names the line.
        ASSERT_LT(matched, blocks.size())
            << "no whole dump starts at line " << i << ": " << lines[i];
        ++seen[matched];
        // Continues after the whole dump, so its lines are not tried as a start again.
        i += blocks[matched].size();
    }
    // The walk alone would not notice a dump that is missing altogether; the count does. A block
    // that was never seen gets 0 from the map and fails too.
    for (size_t b = 0; b < blocks.size(); ++b) EXPECT_EQ(seen[b], kRounds) << blocks[b][0];
}

}  // namespace
