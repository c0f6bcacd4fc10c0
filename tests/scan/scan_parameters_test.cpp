// The scan parameter record built from the stored geometry, scan properties and image type.
#include "scan/scan_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <wren/errors.h>
#include "tests/support/captured_log.h"

namespace {

using wren::scan::BuildScanParameters;
using wren::scan::ScanParameterInput;
using wren::test::CapturedLog;

// Owns the records that `in` points to, so tests can change geom, props or flatbed after
// construction and the next Build sees it. Do not copy or move an instance: the copy's `in` would
// still point into the original. The image type is left at its default, which the tests below rely
// on as colour with 8 bits per channel.
struct Negotiated {
    _GEOM_CONTROL geom{};
    _SCAN_PROPS_4 props{};
    SCANNER_CAPABILITIES flatbed{};
    ScanParameterInput in;

    Negotiated() {
        geom.originX = 10;
        geom.originY = 20;
        geom.extentX = 2550;
        geom.extentY = 3300;
        geom.resX = geom.resY = 300;
        // Makes NTSC the channel that plain GREY resolves to, unless a test replaces the mask.
        flatbed.wGreyChannels = H_GREY_NTSC;
        flatbed.dwScanOptions = H_OPT_PREVIEW;
        in.geometry = &geom;
        in.props = &props;
        in.flatbed = &flatbed;
        in.ioType = H_IO_USB;
    }
    // The record starts zeroed, so a field the builder skips reads as 0 here. Both arms of the
    // conditional are lvalues, so a caller's log is filled directly and not through a copy. A
    // failed build is reported but the record is still returned.
    SCANNER_PARAMETERS Build(CapturedLog* logOut = nullptr) {
        CapturedLog log;
        SCANNER_PARAMETERS p{};
        EXPECT_EQ(BuildScanParameters(in, p, logOut ? *logOut : log), S_OK);
        return p;
    }
};

// One pointer is missing at a time, with the other restored, so each refusal is proved alone. The
// 0xAB fill makes even a write of zero visible, and the final memcmp shows that a refused call
// leaves the caller's record as it was.
TEST(ScanParameters, RefusedBeforeGeometryOrProperties) {
    Negotiated s;
    SCANNER_PARAMETERS p;
    std::memset(&p, 0xAB, sizeof p);
    const SCANNER_PARAMETERS before = p;
    CapturedLog log;
    s.in.geometry = nullptr;
    EXPECT_EQ(BuildScanParameters(s.in, p, log), WREN_E_PROGRAMMER);
    s.in.geometry = &s.geom;
    s.in.props = nullptr;
    EXPECT_EQ(BuildScanParameters(s.in, p, log), WREN_E_PROGRAMMER);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
}

TEST(ScanParameters, FlatbedColourRecord) {
    Negotiated s;
    // Different values per axis reveal swapped resolutions. The origin and extent are expected
    // unscaled, although they were set up beside a resolution of 300.
    s.geom.resX = 600;
    s.geom.resY = 1200;
    const SCANNER_PARAMETERS p = s.Build();
    EXPECT_EQ(p.PixelLeft, 10u);
    EXPECT_EQ(p.PixelTop, 20u);
    EXPECT_EQ(p.PixelWidth, 2550u);
    EXPECT_EQ(p.PixelLength, 3300u);
    EXPECT_EQ(p.ScanMode, H_COLOR);
    EXPECT_EQ(p.ScanOptions, 0u);
    EXPECT_EQ(p.BitsPerChannel, 8);
    EXPECT_EQ(p.XResolution, 600);
    EXPECT_EQ(p.YResolution, 1200);
    EXPECT_EQ(p.GreyChannel, 0);
    EXPECT_EQ(p.ScanMethod, H_SCAN_METHOD_FLATBED);
}

// Calls the builder directly, because Build zeroes the record and would hide a stray write.
TEST(ScanParameters, NothingPastTheScanMethodIsWritten) {
    Negotiated s;
    SCANNER_PARAMETERS p;
    std::memset(&p, 0xAB, sizeof p);
    SCANNER_PARAMETERS before = p;
    CapturedLog log;
    ASSERT_EQ(BuildScanParameters(s.in, p, log), S_OK);
    // The first byte after the two bytes of ScanMethod; from there on the 0xAB pattern must
    // survive.
    constexpr size_t kEnd = offsetof(SCANNER_PARAMETERS, ScanMethod) + 2;
    EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE*>(&p) + kEnd,
                          reinterpret_cast<const BYTE*>(&before) + kEnd, sizeof p - kEnd),
              0);
}

TEST(ScanParameters, ResolutionsKeepTheirLow16Bits) {
    Negotiated s;
    // This is 65836, and dropping everything above 16 bits leaves 300; the build neither clamps
    // nor refuses it.
    s.geom.resX = 0x10000 + 300;
    const SCANNER_PARAMETERS p = s.Build();
    EXPECT_EQ(p.XResolution, 300);
}

// One bit turns GREY into H_BW, and with it the threshold of 128 asks for dithering. The dither
// option is set although adfScanOptions offers only the preview. The grey channel still comes from
// the flatbed's mask while the feeder is the source.
TEST(ScanParameters, ADFGreyLineArtWithPreviewAndDither) {
    Negotiated s;
    s.props.useADF = 1;
    s.props.lowResPreview = 1;
    s.in.adfScanOptions = H_OPT_PREVIEW;
    s.in.imageType = {GREY, 1, 128};
    const SCANNER_PARAMETERS p = s.Build();
    EXPECT_EQ(p.ScanMethod, H_SCAN_METHOD_ADF);
    EXPECT_EQ(p.ScanMode, H_BW);
    EXPECT_EQ(p.BitsPerChannel, 1);
    EXPECT_EQ(p.GreyChannel, H_GREY_NTSC);
    EXPECT_EQ(p.ScanOptions, H_OPT_PREVIEW | H_OPT_BW_DITHER);
}

TEST(ScanParameters, ThePreviewOptionNeedsTheSourceToOfferIt) {
    Negotiated s;
    s.props.useADF = 1;
    s.props.lowResPreview = 1;
    s.in.adfScanOptions = 0;  // the flatbed's PREVIEW does not count for the feeder
    EXPECT_EQ(s.Build().ScanOptions, 0u);
}

TEST(ScanParameters, GreyAtEightBitsIgnoresTheThreshold) {
    Negotiated s;
    s.props.useADF = 1;
    s.in.imageType = {GREY, 8, 128};
    const SCANNER_PARAMETERS p = s.Build();
    EXPECT_EQ(p.ScanMode, H_GREYSCALE);
    EXPECT_EQ(p.ScanOptions, 0u);
}

// Infrared does not change the mode: RGBi stays H_COLOR and adds H_OPT_IR. The second build
// changes only photoNegative, which alone turns the method from negative to positive film.
TEST(ScanParameters, XPAFilmWithInfrared) {
    Negotiated s;
    s.props.useXPA = 1;
    s.props.photoNegative = 1;
    s.props.lowResPreview = 1;
    s.in.xpaScanOptions = H_OPT_PREVIEW | H_OPT_IR;
    s.in.imageType = {RGBi, 16, 0};
    SCANNER_PARAMETERS p = s.Build();
    EXPECT_EQ(p.ScanMethod, H_SCAN_METHOD_XPA_NEGATIVE);
    EXPECT_EQ(p.ScanMode, H_COLOR);
    EXPECT_EQ(p.BitsPerChannel, 16);
    EXPECT_EQ(p.ScanOptions, H_OPT_IR | H_OPT_PREVIEW);
    s.props.photoNegative = 0;
    p = s.Build();
    EXPECT_EQ(p.ScanMethod, H_SCAN_METHOD_XPA_POSITIVE);
}

// The flatbed here offers just NTSC and the preview option, yet RED, GREEN and BLUE keep their own
// channels and GREYi still gets H_OPT_IR, so neither is filtered by what the flatbed lists.
TEST(ScanParameters, SingleChannels) {
    const struct {
        COLOR_CHANNEL ch;
        WORD channel;
        DWORD options;
    } cases[] = {
        {RED, H_GREY_RED, 0},   {GREEN, H_GREY_GREEN, 0},       {BLUE, H_GREY_BLUE, 0},
        {GREY, H_GREY_NTSC, 0}, {GREYi, H_GREY_NTSC, H_OPT_IR},
    };
    for (const auto& c : cases) {
        Negotiated s;
        s.in.imageType = {c.ch, 8, 0};
        const SCANNER_PARAMETERS p = s.Build();
        EXPECT_EQ(p.GreyChannel, c.channel) << c.ch;
        EXPECT_EQ(p.ScanMode, H_GREYSCALE) << c.ch;
        EXPECT_EQ(p.ScanOptions, c.options) << c.ch;
    }
}

// The CCD channel needs both its bit and a resolution that covers both axes. At 300 by 600 with a
// limit of 300, X fits but 600 does not, so the choice falls to NTSC if offered, otherwise to
// green. Green is the last resort and needs no bit in the mask, as the row with 0 channels shows.
TEST(ScanParameters, GreyChannelFollowsTheGreyCCDResolution) {
    const struct {
        WORD channels;
        WORD ccdRes;
        LONG resX, resY;
        WORD expected;
    } cases[] = {
        {H_GREY_CCD, 300, 600, 600, H_GREY_GREEN},  // above the CCD, no NTSC: green
        {H_GREY_CCD, 300, 300, 300, H_GREY_CCD},
        {H_GREY_CCD, 300, 300, 600, H_GREY_GREEN},  // both axes must fit
        {H_GREY_CCD | H_GREY_NTSC, 300, 600, 600, H_GREY_NTSC},
        {H_GREY_CCD, 0, 75, 75, H_GREY_GREEN},  // no CCD resolution
        {0, 0, 300, 300, H_GREY_GREEN},
    };
    for (const auto& c : cases) {
        Negotiated s;
        s.flatbed.wGreyChannels = c.channels;
        s.flatbed.wMaxGreyCCDResolution = c.ccdRes;
        s.geom.resX = c.resX;
        s.geom.resY = c.resY;
        s.in.imageType = {GREY, 8, 0};
        EXPECT_EQ(s.Build().GreyChannel, c.expected) << c.channels << " " << c.resX;
    }
}

// H_COLOR_S3L needs the wish, a capable source, and either a final scan or a connection other than
// plain USB. The log line follows its own rule: it comes with a final scan over IP or USB over IP,
// also for the incapable feeder whose mode stays H_COLOR.
TEST(ScanParameters, SixColourFollowsPreviewConnectionAndSource) {
    const std::string kBlocking =
        "setupScanParam:  Network connect, final scan, blocking 6 color scan";
    const struct {
        const char* name;
        bool preview;
        DWORD ioType;
        bool useADF;
        DWORD mode;
        bool line;
    } cases[] = {
        {"final over USB", false, H_IO_USB, false, H_COLOR_S3L, false},
        {"preview over USB", true, H_IO_USB, false, H_COLOR, false},
        {"preview over IP", true, H_IO_IP, false, H_COLOR_S3L, false},
        {"final over IP", false, H_IO_IP, false, H_COLOR_S3L, true},
        {"final over USB over IP", false, H_IO_USB_OVER_IP, false, H_COLOR_S3L, true},
        {"feeder not capable", false, H_IO_USB, true, H_COLOR, false},
        {"feeder not capable over IP", false, H_IO_IP, true, H_COLOR, true},
    };
    for (const auto& c : cases) {
        Negotiated s;
        s.props.use6Color = 1;
        s.props.lowResPreview = c.preview;
        s.props.useADF = c.useADF;
        s.in.ioType = c.ioType;
        s.in.s3lCapable[0] = true;  // the flatbed only
        CapturedLog log;
        EXPECT_EQ(s.Build(&log).ScanMode, c.mode) << c.name;
        if (c.line) {
            // Stops the test before lines[0] is read from an empty log; the remaining cases then
            // do not run.
            ASSERT_EQ(log.lines.size(), 1u) << c.name;
            EXPECT_EQ(log.lines[0].text, kBlocking);
        } else {
            EXPECT_TRUE(log.lines.empty()) << c.name;
        }
    }
}

// Matches the "final over USB" case above except for use6Color, so capability alone must leave the
// mode at H_COLOR.
TEST(ScanParameters, WithoutTheWishNoSixColour) {
    Negotiated s;
    s.in.s3lCapable[0] = true;
    EXPECT_EQ(s.Build().ScanMode, H_COLOR);
}

}  // namespace
