// The conversions a scanning application owes, on single pixels and short lines.
#include "imaging/line_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

using wren::imaging::ConvertSettings;
using wren::imaging::GreyMatrix;
using wren::imaging::LineConverter;
using wren::imaging::OutputMode;
using wren::imaging::ScannerLineFormat;

// Scanner lines carry 16-bit samples low byte first, so the bytes are split by hand and come out
// the same on any host: 258 (0x0102) becomes 02 01.
std::vector<uint8_t> Le16(std::initializer_list<uint16_t> values) {
    std::vector<uint8_t> bytes;
    for (uint16_t v : values) {
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    return bytes;
}

// Reads converter output back as 16-bit values in the machine's own byte order. The length must be
// even, since the copy covers all the bytes while the vector has room for size / 2 values.
std::vector<uint16_t> Host16(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> values(bytes.size() / 2);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

struct Converted {
    std::vector<uint8_t> out, ir;
};

Converted Convert(uint32_t width, ScannerLineFormat in, ConvertSettings s,
                  const std::vector<uint8_t>& line) {
    LineConverter converter(width, in, s);
    // A case whose width and bytes disagree is reported here, before the line is read. EXPECT is
    // used because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(converter.inputBytesPerLine(), line.size());
    Converted c;
    c.out.resize(converter.outputBytesPerLine());
    c.ir.resize(converter.infraredBytesPerLine());
    // An empty plane means the input layout has no infrared; the converter then gets a null
    // pointer for it.
    converter.Convert(line.data(), c.out.data(), c.ir.empty() ? nullptr : c.ir.data());
    return c;
}

TEST(GreyConversion, EightBitPixelsThroughTheMatrix) {
    const GreyMatrix standard;
    const GreyMatrix lifted{0.3, 0.59, 0.11, 0.1, 0.5, 1.0};
    const GreyMatrix gamma2{0.3, 0.59, 0.11, 0.0, 1.0, 2.0};
    const GreyMatrix redOnly{2.0, -1.0, 0.0, 0.0, 1.0, 1.0};
    struct Case {
        GreyMatrix matrix;
        uint8_t r, g, b;
        uint8_t grey;
    };
    // The expected grey is offset + slope * weighted sum on a 0 to 1 scale, raised to 1 / gamma,
    // clamped, then rounded at 255. Pure red gives 0.3 * 255 = 76.5, so 77; lifted white gives
    // (0.1 + 0.5) * 255 = 153; gamma 2 turns 128 into sqrt(128 / 255) * 255 = 180.7, so 181; the
    // last row is 2 * 100 - 50 = 150.
    const Case cases[] = {
        {standard, 255, 255, 255, 255}, {standard, 0, 0, 0, 0},
        {standard, 255, 0, 0, 77},      {standard, 0, 255, 0, 150},
        {standard, 0, 0, 255, 28},      {standard, 200, 100, 50, 125},
        {lifted, 255, 255, 255, 153},   {lifted, 0, 0, 0, 26},
        {gamma2, 128, 128, 128, 181},   {gamma2, 255, 255, 255, 255},
        {redOnly, 255, 0, 0, 255},      {redOnly, 0, 255, 0, 0},  // clamped both ways
        {redOnly, 100, 50, 0, 150},
    };
    for (const Case& c : cases) {
        ConvertSettings s;
        s.mode = OutputMode::Grey;
        s.grey = c.matrix;
        const Converted got = Convert(1, {3, 8}, s, {c.r, c.g, c.b});
        EXPECT_EQ(got.out[0], c.grey)
            << int(c.r) << "," << int(c.g) << "," << int(c.b) << " offset " << c.matrix.offset
            << " gamma " << c.matrix.gamma;
    }
}

TEST(GreyConversion, SixteenBitsAreKept) {
    ConvertSettings s;
    s.mode = OutputMode::Grey;
    s.bits = 16;
    const Converted got =
        Convert(3, {3, 16}, s, Le16({65535, 0, 0, 1000, 1000, 1000, 65535, 65535, 65535}));
    // 0.3 * 65535 = 19660.5 rounds to 19661. A detour through 8 bits would give 77 * 257 = 19789,
    // so this value shows that the full depth is kept.
    EXPECT_EQ(Host16(got.out), (std::vector<uint16_t>{19661, 1000, 65535}));
}

TEST(GreyConversion, TheDevicesOwnGreyPassesThrough) {
    ConvertSettings s;
    s.mode = OutputMode::Grey;
    s.grey = {1.0, 0.0, 0.0, 0.5, 0.0, 1.0};  // would turn everything mid grey if applied
    // One-sample input skips the matrix although one is set. In the bit case below, 0xA0 starts
    // with 1, 0, 1: the top bit is the first pixel, a set bit is black, and the five bits past the
    // width are padding.
    EXPECT_EQ(Convert(3, {1, 8}, s, {0, 77, 255}).out, (std::vector<uint8_t>{0, 77, 255}));
    // Hardware line art widened to grey.
    EXPECT_EQ(Convert(3, {1, 1}, s, {0xA0}).out, (std::vector<uint8_t>{0, 255, 0}));
}

TEST(ColourConversion, DepthsChannelsAndPlanes) {
    struct Case {
        const char* what;
        ScannerLineFormat in;
        int bits;
        std::vector<uint8_t> line;
        std::vector<uint8_t> out;  // 16-bit results in host order bytes
        std::vector<uint8_t> ir;
    };
    auto host = [](std::initializer_list<uint16_t> v) {
        std::vector<uint8_t> b(v.size() * 2);
        std::memcpy(b.data(), std::data(v), b.size());
        return b;
    };
    // Reduction to 8 bits divides by 257 and rounds: 0x8000 gives just over 127.5, so 128, while
    // 32767 gives 127.498, so 127, where adding 128 and shifting would give 128. Widening
    // multiplies by 257, so 255 reaches 65535. With six samples, output i averages samples i and i
    // + 3: (30 + 61) / 2 = 45.5, so 46.
    const Case cases[] = {
        {"8 bits as they come", {3, 8}, 8, {1, 2, 3, 250, 251, 252}, {1, 2, 3, 250, 251, 252}, {}},
        {"16 bits little-endian to host order",
         {3, 16},
         16,
         Le16({1, 258, 65535, 0, 4096, 7}),
         host({1, 258, 65535, 0, 4096, 7}),
         {}},
        {"16 bits reduced to 8 with rounding",
         {3, 16},
         8,
         Le16({0x8000, 0xFFFF, 0x0080, 0, 257, 32767}),
         {128, 255, 0, 0, 1, 127},
         {}},
        {"8 bits widened to 16", {3, 8}, 16, {1, 0, 255}, host({257, 0, 65535}), {}},
        {"colour plus infrared",
         {4, 8},
         8,
         {10, 20, 30, 40, 50, 60, 70, 80},
         {10, 20, 30, 50, 60, 70},
         {40, 80}},
        {"16-bit infrared", {4, 16}, 16, Le16({1, 2, 3, 500}), host({1, 2, 3}), host({500})},
        {"six-colour: the two exposures averaged",
         {6, 8},
         8,
         {10, 20, 30, 20, 40, 61},
         {15, 30, 46},
         {}},
    };
    for (const Case& c : cases) {
        ConvertSettings s;
        s.mode = OutputMode::Colour;
        s.bits = c.bits;
        // The width follows from the data: 12 bytes / 3 samples / 2 bytes each = 2 pixels. This
        // needs depths of 8 bits or more, as bits / 8 would be zero for line art.
        const uint32_t width =
            static_cast<uint32_t>(c.line.size() / c.in.samplesPerPixel / (c.in.bits / 8));
        const Converted got = Convert(width, c.in, s, c.line);
        EXPECT_EQ(got.out, c.out) << c.what;
        EXPECT_EQ(got.ir, c.ir) << c.what;
    }
}

TEST(ColourConversion, GreyPlusInfraredGivesGreyAndAPlane) {
    ConvertSettings s;
    s.mode = OutputMode::Grey;
    const Converted got = Convert(2, {2, 8}, s, {50, 60, 70, 80});
    // The second sample of each pair goes to the infrared plane, and the first comes out as it
    // went in.
    EXPECT_EQ(got.out, (std::vector<uint8_t>{50, 70}));
    EXPECT_EQ(got.ir, (std::vector<uint8_t>{60, 80}));
}

TEST(LineArt, FixedAndAutomaticThresholds) {
    struct Case {
        const char* what;
        bool automatic;
        std::vector<uint8_t> greys;  // one grey per pixel, given as equal r, g, b
        std::vector<uint8_t> bits;
    };
    const Case cases[] = {
        // 28160 = 110 * 256: 109 * 257 lies below, 110 * 257 above.
        {"profile default", false, {0, 109, 110, 255}, {0xC0}},
        {"nine pixels span two bytes",
         false,
         {0, 255, 255, 255, 255, 255, 255, 255, 0},
         {0x80, 0x80}},
        {"automatic: midway between the darkest and lightest", true, {0, 127, 128, 255}, {0xC0}},
        {"automatic without contrast falls back to the level", true, {100, 105, 110, 108}, {0xD0}},
        {"automatic on an all-black line", true, {0, 0, 0, 0}, {0xF0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rgb;
        // Equal r, g and b keep their value as grey, because the default weights add up to one.
        for (uint8_t g : c.greys) rgb.insert(rgb.end(), {g, g, g});
        ConvertSettings s;
        s.mode = OutputMode::LineArt;
        // The level itself stays at its default, 28160, which is 109.6 on the 8-bit scale. Darker
        // pixels become set bits, top bit first: of 100, 105, 110, 108 only 110 is lighter, giving
        // 1101, so 0xD0.
        s.threshold.automatic = c.automatic;
        const Converted got = Convert(static_cast<uint32_t>(c.greys.size()), {3, 8}, s, rgb);
        EXPECT_EQ(got.out, c.bits) << c.what;
    }
    // Hardware line art is kept.
    ConvertSettings s;
    s.mode = OutputMode::LineArt;
    EXPECT_EQ(Convert(8, {1, 1}, s, {0x5A}).out, (std::vector<uint8_t>{0x5A}));
}

TEST(LineConverterSetup, RefusesWhatItCannotProduce) {
    ConvertSettings colour;
    ConvertSettings grey16;
    grey16.mode = OutputMode::Grey;
    grey16.bits = 16;
    ConvertSettings bits12;
    bits12.bits = 12;
    EXPECT_THROW(LineConverter(4, {1, 8}, colour), std::invalid_argument);   // colour from grey
    EXPECT_THROW(LineConverter(4, {5, 8}, colour), std::invalid_argument);   // unknown layout
    EXPECT_THROW(LineConverter(4, {3, 12}, colour), std::invalid_argument);  // unpacked depth
    EXPECT_THROW(LineConverter(4, {3, 8}, bits12), std::invalid_argument);
    // One-bit input can become 8-bit grey, as shown above, but not 16-bit grey.
    EXPECT_THROW(LineConverter(4, {1, 1}, grey16), std::invalid_argument);
    EXPECT_THROW(LineConverter(4, {3, 1}, colour), std::invalid_argument);
}

}  // namespace
