// Resampling and line formats, straight on the renderer.
#include <gtest/gtest.h>

#include "sim/render.h"
#include "toolkit/constants.h"

namespace wren::sim {
namespace {

// A 4 x 2 image at 300 dpi: value = 1000 * (x + 4y) in every colour, IR distinct.
std::shared_ptr<const ImageSource> Small(double dpi = 300) {
    std::vector<Sample> px;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const auto v = static_cast<uint16_t>(1000 * (x + 4 * y));
            px.push_back({v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2),
                          static_cast<uint16_t>(60000 - v)});
        }
    return MakeMemoryImage(4, 2, dpi, std::move(px));
}

OutputFormat Fmt(uint32_t mode, int bits, bool ir = false) {
    OutputFormat f;
    f.scanMode = mode;
    f.bitsPerChannel = bits;
    f.infrared = ir;
    return f;
}

std::vector<uint16_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> w;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) w.push_back(bytes[i] | bytes[i + 1] << 8);
    return w;
}

std::vector<uint8_t> Line(PageRenderer& r, uint32_t line) {
    std::vector<uint8_t> out(r.bytesPerLine());
    r.RenderLine(line, out.data());
    return out;
}

TEST(Render, NativeResolutionIsExactAndInfraredFollows) {
    OutputFormat f;
    f.bitsPerChannel = 16;
    f.infrared = true;
    PageRenderer r(Page{Small(), 0, 0, {}}, 0, 0, 4, 300, 300, f);
    ASSERT_EQ(4u * 4 * 2, r.bytesPerLine());
    const auto w = Words(Line(r, 1));
    for (int x = 0; x < 4; ++x) {
        const int v = 1000 * (x + 4);
        EXPECT_EQ(v, w[x * 4]);
        EXPECT_EQ(v + 2, w[x * 4 + 2]);
        EXPECT_EQ(60000 - v, w[x * 4 + 3]);
    }
}

TEST(Render, DownsamplingAveragesTheCoveredArea) {
    OutputFormat f;
    f.bitsPerChannel = 16;
    PageRenderer r(Page{Small(), 0, 0, {}}, 0, 0, 2, 150, 150, f);
    const auto w = Words(Line(r, 0));
    // Pixel 0 covers (0,0), (1,0), (0,1), (1,1): 0, 1000, 4000, 5000.
    EXPECT_EQ(2500, w[0]);
    EXPECT_EQ(4500, w[3]);
}

TEST(Render, ImageAtItsOwnResolutionAndOffset) {
    OutputFormat f;
    f.bitsPerChannel = 16;
    // The image is 600 dpi, placed 1/300 inch to the right: at 300 dpi one output pixel takes 2x2.
    PageRenderer r(Page{Small(600), 1, 0, Sample{7, 7, 7, 7}}, 0, 0, 3, 300, 300, f);
    const auto w = Words(Line(r, 0));
    EXPECT_EQ(7, w[0]) << "left of the image: background";
    EXPECT_EQ(2500, w[3]);
    EXPECT_EQ(4500, w[6]);
}

TEST(Render, RotatedPageReadsFromTheOtherCorner) {
    OutputFormat f;
    f.bitsPerChannel = 16;
    Page page{Small(), 0, 0, {}};
    page.rotate180 = true;
    PageRenderer r(page, 0, 0, 4, 300, 300, f);
    const auto w = Words(Line(r, 0));
    EXPECT_EQ(7000, w[0]);  // the last pixel of the last row
    EXPECT_EQ(4000, w[9]);
}

TEST(Render, FormatsTable) {
    struct Case {
        const char* what;
        OutputFormat f;
        int channels;
        int bits;
    } cases[] = {
        {"colour 8", Fmt(H_COLOR, 8), 3, 8},
        {"colour 16 with IR", Fmt(H_COLOR, 16, true), 4, 16},
        {"colour 12 in words", Fmt(H_COLOR, 12), 3, 16},
        {"grey", Fmt(H_GREYSCALE, 8), 1, 8},
        {"grey with IR", Fmt(H_GREYSCALE, 8, true), 2, 8},
        {"six colour", Fmt(H_COLOR_S3L, 8), 6, 8},
        {"line art", Fmt(H_BW, 1), 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.channels, ChannelCount(c.f)) << c.what;
        EXPECT_EQ(c.bits, BitsPerSample(c.f)) << c.what;
        EXPECT_EQ((10u * c.channels * c.bits + 7) / 8, BytesPerLine(c.f, 10)) << c.what;
    }
}

TEST(Render, TwelveBitSamplesKeepTheirTopBits) {
    OutputFormat f;
    f.bitsPerChannel = 12;
    PageRenderer r(Page{Small(), 0, 0, {}}, 0, 0, 4, 300, 300, f);
    const auto w = Words(Line(r, 1));
    EXPECT_EQ(7000 >> 4, w[9]);
}

TEST(Render, MatrixAndGammaApplyBeforeTheMode) {
    OutputFormat f;
    f.bitsPerChannel = 16;
    f.matrix = std::array<double, 9>{0, 0, 1, 0, 1, 0, 1, 0, 0};  // swap red and blue
    PageRenderer r(Page{Small(), 0, 0, {}}, 0, 0, 4, 300, 300, f);
    auto w = Words(Line(r, 0));
    EXPECT_EQ(1002, w[3]);
    EXPECT_EQ(1000, w[5]);

    OutputFormat g;
    g.bitsPerChannel = 8;
    GammaTables t;
    t.maxValue = 255;
    for (auto& e : t.entries) e.assign(256, 255);  // everything white
    g.gamma = t;
    PageRenderer rg(Page{Small(), 0, 0, {}}, 0, 0, 4, 300, 300, g);
    const auto out = Line(rg, 0);
    for (uint8_t b : out) EXPECT_EQ(255, b);
}

TEST(Render, DitherSpreadsMidGrey) {
    std::vector<Sample> grey(64, Sample{0x8080, 0x8080, 0x8080, 0xFFFF});
    OutputFormat f = Fmt(H_BW, 1);
    f.dither = true;
    PageRenderer r(Page{MakeMemoryImage(8, 8, 300, grey), 0, 0, {}}, 0, 0, 8, 300, 300, f);
    int black = 0;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint8_t b : Line(r, y)) black += __builtin_popcount(b);
    EXPECT_EQ(16, black) << "half of a 4x4 ordered dither cell at mid grey";
}

}  // namespace
}  // namespace wren::sim
