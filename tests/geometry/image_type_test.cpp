// Image type negotiation: a table of requests against sources with their depth lists, modes,
// grey channels and infrared support.
#include "geometry/image_type.h"

#include <gtest/gtest.h>

#include <ostream>

#include <initializer_list>
#include <string>
#include <vector>

#include <wren/errors.h>
#include "tests/support/captured_log.h"

namespace {

using wren::geometry::ImageTypeInput;
using wren::geometry::NegotiateImageType;
using wren::test::CapturedLog;

// Clears all eight slots first, so the unused tail reads as zero and ends the list. The caller
// must pass at most eight depths, as the copy has no bound of its own.
void SetBits(BYTE (&out)[8], const std::vector<BYTE>& bits) {
    std::fill(std::begin(out), std::end(out), 0);
    int i = 0;
    for (BYTE b : bits) out[i++] = b;
}

enum class Src { Flatbed, ADF, XPA };

// The defaults describe a capable device: both depth lists reach 16 bits, all three modes are
// present, and so are dithering and NTSC grey. A case therefore changes just the ability it is
// about. A greyCCDRes of 0 means there is no usable grey CCD, even with H_GREY_CCD set.
struct Device {
    std::vector<BYTE> colorBits = {8, 16};
    std::vector<BYTE> greyBits = {8, 16};
    DWORD modes = H_COLOR | H_GREYSCALE | H_BW;
    DWORD options = H_OPT_BW_DITHER;
    WORD greyChannels = H_GREY_RED | H_GREY_GREEN | H_GREY_BLUE | H_GREY_NTSC;
    WORD greyCCDRes = 0;
    bool ir = false;  // of the source of the case
    ULONG maxDepth = 16;
    DWORD ioType = H_IO_USB;
};

// The member order matters, because the constants below fill this struct by position.
struct Wish {
    Src source = Src::Flatbed;
    bool preview = false;
    bool deepPixel = false;
    bool hwDS = false;
    bool negative = false;
};

// Both image types are written as channel, bits per channel, dither threshold. The stored
// resolution comes last so that rows can leave it out; it matters where a grey CCD has a limit to
// compare it with.
struct Case {
    const char* name;
    Device device;
    Wish wish;
    _IMAGE_TYPE request;
    _IMAGE_TYPE expected;
    std::vector<std::string> lines;  // after the "initImtype: ScanMethod" line
    LONG storedRes = 300;
};

// The modes, options and grey channels go into the flatbed fields whatever the source is, so the
// ADF cases are judged by the flatbed's abilities too. Infrared is different: the device's single
// flag is routed to the field of the chosen source and the other two stay false, which means a
// wrong lookup finds no infrared.
ImageTypeInput InputOf(const Device& d, const Wish& w, LONG storedRes) {
    ImageTypeInput in;
    in.props.useXPA = w.source == Src::XPA;
    in.props.useADF = w.source == Src::ADF;
    in.props.lowResPreview = w.preview;
    in.props.deepPixel = w.deepPixel;
    in.props.useHW_DS = w.hwDS;
    in.props.photoNegative = w.negative;
    in.maxPixelDepth = d.maxDepth;
    in.ioType = d.ioType;
    SetBits(in.colorBits, d.colorBits);
    SetBits(in.greyBits, d.greyBits);
    in.flatbedScanModes = d.modes;
    in.flatbedScanOptions = d.options;
    in.flatbedGreyChannels = d.greyChannels;
    in.flatbedGreyCCDResolution = d.greyCCDRes;
    in.flatbedIR = w.source == Src::Flatbed && d.ir;
    in.adfIR = w.source == Src::ADF && d.ir;
    in.xpaIR = w.source == Src::XPA && d.ir;
    in.storedResX = in.storedResY = storedRes;
    return in;
}

// Cases print as their names.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ImageType : public ::testing::TestWithParam<Case> {};

// The request is copied first because negotiation rewrites the type in place. The ScanMethod line
// is skipped here and checked by its own test further down; the lines after it must match in
// number, order and spelling.
TEST_P(ImageType, IsWhatTheSourceDelivers) {
    const Case& c = GetParam();
    CapturedLog log;
    _IMAGE_TYPE type = c.request;
    EXPECT_EQ(NegotiateImageType(InputOf(c.device, c.wish, c.storedRes), type, log), S_OK);
    EXPECT_EQ(type.colorChannel, c.expected.colorChannel);
    EXPECT_EQ(type.bitsPerChannel, c.expected.bitsPerChannel);
    EXPECT_EQ(type.ditherThreshold, c.expected.ditherThreshold);
    const std::vector<std::string> texts = log.Texts();
    // Must stop the test here: with an empty log, begin() + 1 on the next line would be past the
    // end.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end()), c.lines);
}

// Takes the modes that remain, not the ones to remove. Passing 0 as options also takes dithering
// away, which is one of the two ways line art ends up as 8-bit grey.
Device Lacking(DWORD modes, DWORD options = H_OPT_BW_DITHER) {
    Device d;
    d.modes = modes;
    d.options = options;
    return d;
}
// The channels replace the default set entirely, so H_GREY_CCD alone means a device without NTSC
// grey. A ccdRes then caps the resolution at which grey can be kept.
Device GreyChannels(WORD channels, WORD ccdRes = 0, std::initializer_list<BYTE> grey = {8, 16}) {
    Device d;
    d.greyChannels = channels;
    d.greyCCDRes = ccdRes;
    d.greyBits = grey;
    return d;
}
Device Depths(std::initializer_list<BYTE> color, std::initializer_list<BYTE> grey) {
    Device d;
    d.colorBits = color;
    d.greyBits = grey;
    return d;
}
// The I/O type matters for the XPA, where infrared is dropped over H_IO_IP and over
// H_IO_USB_OVER_IP, though just the first of them logs a line.
Device WithIR(DWORD ioType = H_IO_USB) {
    Device d;
    d.ir = true;
    d.ioType = ioType;
    return d;
}

const Wish kFlatbed{};
const Wish kADF{Src::ADF};
const Wish kXPA{Src::XPA};
const Wish kDeep{Src::Flatbed, false, true};
const Wish kHWDS{Src::Flatbed, false, false, true};
const Wish kADFHWDS{Src::ADF, false, false, true};
const Wish kXPAHWDS{Src::XPA, false, false, true};
const Wish kPreviewHWDS{Src::Flatbed, true, false, true};
// Expected in the ADF rows, except the one whose device lacks H_GREYSCALE. Its "initImtyp" is
// spelled differently from the "initImtype" and "InitImtyp" of other lines, and the comparison is
// exact, so the spellings must stay as they are.
const std::string kDocumentMode =
    "initImtyp: Document mode, greyscale requested, allowing greyscale HW processing";

// Depths resolve to the first list entry at or above the request: 10 in {8, 12, 16} gives 12, and
// 24 in {8, 16} falls back to the largest, 16. Grey at 12 bits with a grey list of just {8}
// changes channel instead and becomes RGB at 16. A grey CCD of 300 keeps grey at a stored
// resolution of 300 but gives RGB at 600. The threshold survives when 1-bit grey is kept, and is 0
// in the other results.
const Case kCases[] = {
    // The flatbed scans colour.
    {"FlatbedGreyBecomesColour", Device{}, kFlatbed, {GREY, 8, 0}, {RGB, 8, 0}, {}},
    {"FlatbedColourTakesTheFirstDepthAtOrAbove",
     Depths({8, 12, 16}, {8}),
     kFlatbed,
     {RGB, 10, 0},
     {RGB, 12, 0},
     {}},
    {"FlatbedLineArtBecomesColourAtTheFloor", Device{}, kFlatbed, {GREY, 1, 128}, {RGB, 8, 0}, {}},
    {"LineArtWithoutDitheringComesFromGrey",
     Lacking(H_COLOR | H_GREYSCALE | H_BW, 0),
     kADF,
     {GREY, 1, 128},
     {GREY, 8, 0},
     {kDocumentMode}},
    {"LineArtWithoutBWComesFromGrey",
     Lacking(H_COLOR | H_GREYSCALE),
     kADF,
     {GREY, 1, 0},
     {GREY, 8, 0},
     {kDocumentMode}},
    {"FlatbedDeepPixelTakesTheLargestColourDepth", Device{}, kDeep, {RGB, 8, 0}, {RGB, 16, 0}, {}},
    {"ColourAboveEveryDepthTakesTheLargest", Device{}, kFlatbed, {RGB, 24, 0}, {RGB, 16, 0}, {}},
    {"ColourBelowTheFloorIsLifted", Depths({12, 16}, {8}), kFlatbed, {RGB, 8, 0}, {RGB, 12, 0}, {}},
    // Document mode keeps single channels the flatbed's grey channels offer.
    {"DocumentLineArtWithThresholdStays",
     Device{},
     kADF,
     {GREY, 1, 128},
     {GREY, 1, 128},
     {kDocumentMode}},
    {"DocumentGreenStays", Device{}, kADF, {GREEN, 8, 0}, {GREEN, 8, 0}, {kDocumentMode}},
    {"DocumentBlueWithoutTheChannelIsColour",
     GreyChannels(H_GREY_GREEN | H_GREY_NTSC),
     kADF,
     {BLUE, 8, 0},
     {RGB, 8, 0},
     {kDocumentMode}},
    {"DocumentNTSCRequestIsColour", Device{}, kADF, {NTSC, 8, 0}, {RGB, 8, 0}, {kDocumentMode}},
    {"DocumentOutOfRangeChannelIsColour",
     Device{},
     kADF,
     {static_cast<COLOR_CHANNEL>(42), 8, 0},
     {RGB, 8, 0},
     {kDocumentMode}},
    {"DocumentGreyOnTheGreyCCD",
     GreyChannels(H_GREY_CCD, 300),
     kADF,
     {GREY, 8, 0},
     {GREY, 8, 0},
     {kDocumentMode},
     300},
    {"DocumentGreyAboveTheGreyCCDIsColour",
     GreyChannels(H_GREY_CCD, 300),
     kADF,
     {GREY, 8, 0},
     {RGB, 8, 0},
     {kDocumentMode, "InitImtyp: requested res 600 exceeds GreyCCD res of 300, reverting to RGB"},
     600},
    {"DocumentGreyWithoutAGreyIsColour",
     GreyChannels(H_GREY_GREEN),
     kADF,
     {GREY, 8, 0},
     {RGB, 8, 0},
     {kDocumentMode, "InitImtyp: NTSC grey and GreyCCD not supported, revert to RGB"}},
    {"DocumentGreyCCDOfNoResolutionIsColour",
     GreyChannels(H_GREY_CCD, 0),
     kADF,
     {GREY, 8, 0},
     {RGB, 8, 0},
     {kDocumentMode, "InitImtyp: NTSC grey and GreyCCD not supported, revert to RGB"}},
    {"GreyWithoutGreyscaleIsColourAtTheFirstDepth",
     Lacking(H_COLOR | H_BW),
     kADF,
     {GREY, 12, 0},
     {RGB, 8, 0},
     {}},
    {"DocumentGreyTakesTheFirstGreyDepthAtOrAbove",
     GreyChannels(H_GREY_NTSC, 0, {8, 12, 16}),
     kADF,
     {GREY, 10, 0},
     {GREY, 12, 0},
     {kDocumentMode}},
    {"DocumentGreyBelowTheFloorIsLifted",
     GreyChannels(H_GREY_NTSC, 0, {12, 16}),
     kADF,
     {GREY, 8, 0},
     {GREY, 12, 0},
     {kDocumentMode}},
    {"DocumentGreyDeeperThanGreyGoesColour",
     Depths({8, 16}, {8}),
     kADF,
     {GREY, 12, 0},
     {RGB, 16, 0},
     {kDocumentMode}},
    {"DocumentDeepGreyGoesColourWhenGreyIsShallow",
     Depths({8, 16}, {8}),
     Wish{Src::ADF, false, true},
     {GREY, 8, 0},
     {RGB, 16, 0},
     {kDocumentMode}},
    {"DocumentDeepGreyStaysGreyWhenGreyIsDeep",
     Device{},
     Wish{Src::ADF, false, true},
     {GREY, 8, 0},
     {GREY, 16, 0},
     {kDocumentMode}},
    // Infrared for hardware dust-and-scratch removal.
    {"FlatbedIR", WithIR(), kHWDS, {RGB, 8, 0}, {RGBi, 8, 0}, {}},
    {"FlatbedIRFromAGreyRequest", WithIR(), kHWDS, {GREY, 8, 0}, {RGBi, 8, 0}, {}},
    {"DocumentGreyIR", WithIR(), kADFHWDS, {GREY, 8, 0}, {GREYi, 8, 0}, {kDocumentMode}},
    {"DocumentGreenHasNoIR", WithIR(), kADFHWDS, {GREEN, 8, 0}, {GREEN, 8, 0}, {kDocumentMode}},
    {"NoIRWithoutTheWish", WithIR(), kFlatbed, {RGB, 8, 0}, {RGB, 8, 0}, {}},
    {"NoIRWithoutSupport", Device{}, kHWDS, {RGB, 8, 0}, {RGB, 8, 0}, {}},
    {"NoIRInPreview", WithIR(), kPreviewHWDS, {RGB, 8, 0}, {RGB, 8, 0}, {}},
    // The XPA scans colour at 16 bits.
    {"XPAAnyRequestIs16BitColour", Device{}, kXPA, {GREY, 1, 128}, {RGB, 16, 0}, {}},
    {"XPAIR", WithIR(), kXPAHWDS, {GREY, 8, 0}, {RGBi, 16, 0}, {}},
    {"XPAIROnANetworkDevice",
     WithIR(H_IO_IP),
     kXPAHWDS,
     {RGB, 8, 0},
     {RGB, 16, 0},
     {"InitImtyp: IR requested, using network device, ignoring IR request"}},
    {"XPAIROverUSBOverIP", WithIR(H_IO_USB_OVER_IP), kXPAHWDS, {RGB, 8, 0}, {RGB, 16, 0}, {}},
    {"XPANoIRInPreview",
     WithIR(),
     Wish{Src::XPA, true, false, true},
     {RGB, 8, 0},
     {RGB, 16, 0},
     {}},
};

// The row names become test names, so each must be unique and made of letters and digits; a
// duplicate or a space makes the test program stop at startup.
INSTANTIATE_TEST_SUITE_P(Cases, ImageType, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the first log line, which the table above leaves out, for each of the three sources. The
// level is compared as well, so raising this line to an error would fail here.
TEST(ImageTypeLines, NameTheSourceAndTheDepth) {
    for (auto [source, name] : {std::pair{Src::Flatbed, "Flatbed"}, std::pair{Src::ADF, "ADF"},
                                std::pair{Src::XPA, "XPA"}}) {
        CapturedLog log;
        _IMAGE_TYPE type{RGB, 8, 0};
        Wish w;
        w.source = source;
        NegotiateImageType(InputOf(Device{}, w, 300), type, log);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines[0].text,
                  std::string("initImtype: ScanMethod = ") + name + ", maxPixDepth=16");
        EXPECT_EQ(log.lines[0].level, 0x40u);
    }
}

// A refusal must leave the caller's type as it was. The threshold of 5 is there to reveal a
// partial write, since successful negotiation to colour would have set it to 0.
TEST(ImageTypeXPA, AnXPAThatIsNot16BitIsRefused) {
    Device d;
    d.maxDepth = 8;
    CapturedLog log;
    _IMAGE_TYPE type{GREY, 8, 5};
    EXPECT_EQ(NegotiateImageType(InputOf(d, kXPA, 300), type, log), WREN_E_PROGRAMMER);
    EXPECT_EQ(type.colorChannel, GREY);
    EXPECT_EQ(type.bitsPerChannel, 8u);
    EXPECT_EQ(type.ditherThreshold, 5u);
    // Two lines are expected because the ScanMethod line is logged before the depth is checked;
    // the refusal follows it at a different level.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1].text, "Unsupported bitdepth for TMA scans, must be 16 bit");
    EXPECT_EQ(log.lines[1].level, 0x80000000u);
}

// The media query is a fallback. It is asked when the adapter has templates, reports no infrared
// itself, and hardware dust removal is wanted; the steps below switch these conditions one at a
// time.
TEST(ImageTypeXPA, TemplatesAskTheMediaForIROnlyWhenItDecides) {
    int queries = 0;
    bool mediaIR = true;
    ImageTypeInput in = InputOf(Device{}, kXPAHWDS, 300);
    in.xpaHasTemplates = true;
    // Captures by reference, so changing mediaIR or queries later affects the callback already
    // stored in the input.
    in.mediaSupportsIR = [&] {
        ++queries;
        return mediaIR;
    };
    CapturedLog log;
    _IMAGE_TYPE type{RGB, 8, 0};
    NegotiateImageType(in, type, log);
    EXPECT_EQ(type.colorChannel, RGBi);
    EXPECT_EQ(queries, 1);

    mediaIR = false;
    // The first call left RGBi in the type, so it is reset to make the second answer independent
    // of the first.
    type = {RGB, 8, 0};
    NegotiateImageType(in, type, log);
    EXPECT_EQ(type.colorChannel, RGB);

    // From here just the number of calls matters, so the type is carried over without a reset.
    queries = 0;
    in.xpaIR = true;  // the adapter itself answers
    NegotiateImageType(in, type, log);
    EXPECT_EQ(queries, 0);
    in.xpaIR = false;
    in.props.useHW_DS = 0;  // nothing asked for
    NegotiateImageType(in, type, log);
    EXPECT_EQ(queries, 0);
}

}  // namespace
