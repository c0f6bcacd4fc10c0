// Resampling and line formats, straight on the renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "sim/render.h"
#include "tests/support/test_support.h"
#include "toolkit/constants.h"

namespace wren::sim {
namespace {

// A 4 x 2 image at 300 dpi: value = 1000 * (x + 4y) in every colour, IR distinct.
std::shared_ptr<const ImageSource> Small(double dpi = 300) {
    // Samples are pushed row by row with x running fastest, four per pixel position in the order
    // red, green, blue, infrared. Pixel (2,1) comes out as 6000, 6001, 6002 and 54000, so a test
    // can tell from one value which pixel and which channel it got.
    std::vector<Sample> px;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // The casts are required: brace initialisation refuses an implicit narrowing from int.
            // Nothing wraps, as v stops at 7000 and the infrared value stays at or above 53000.
            const auto v = static_cast<uint16_t>(1000 * (x + 4 * y));
            px.push_back({v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2),
                          static_cast<uint16_t>(60000 - v)});
        }
    return MakeMemoryImage(4, 2, dpi, std::move(px));
}

// Sets only the mode, the depth and the infrared flag. Grey channel, threshold, dither, matrix and
// gamma keep the defaults of OutputFormat, so a test that depends on one of them has to set it
// afterwards.
OutputFormat Fmt(uint32_t mode, int bits, bool ir = false) {
    OutputFormat f;
    f.scanMode = mode;
    f.bitsPerChannel = bits;
    f.infrared = ir;
    return f;
}

// Reassembles 16-bit samples from a rendered line, low byte first: the bytes 0x88, 0x13 give
// 0x1388, which is 5000. Only meaningful for formats stored in words; for 8-bit lines the tests
// look at the bytes themselves.
std::vector<uint16_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> w;
    // Testing i + 1 against the size keeps the second byte inside the buffer: an empty vector
    // gives no words, and an odd last byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) w.push_back(bytes[i] | bytes[i + 1] << 8);
    return w;
}

// RenderLine gets a bare pointer and no length, so the buffer must have room for bytesPerLine()
// bytes before the call.
std::vector<uint8_t> Line(PageRenderer& r, uint32_t line) {
    std::vector<uint8_t> out(r.bytesPerLine());
    r.RenderLine(line, out.data());
    return out;
}

// With image and output both at 300 dpi no averaging is needed, so samples must arrive unchanged,
// and the infrared sample must stay with its own pixel as the fourth word.
TEST(Render, NativeResolutionIsExactAndInfraredFollows) {
    OutputFormat f;
    f.bitsPerChannel = 16;
    f.infrared = true;
    PageRenderer r(Page{Small(), 0, 0, {}}, 0, 0, 4, 300, 300, f);
    // Four pixels of four channels at two bytes each: 32 bytes.
    ASSERT_EQ(4u * 4 * 2, r.bytesPerLine());
    const auto w = Words(Line(r, 1));
    for (int x = 0; x < 4; ++x) {
        const int v = 1000 * (x + 4);
        EXPECT_EQ(v, w[x * 4]);
        EXPECT_EQ(v + 2, w[x * 4 + 2]);
        EXPECT_EQ(60000 - v, w[x * 4 + 3]);
    }
}

// Going from 300 to 150 dpi halves both directions, so one output pixel takes the mean of a 2 x 2
// block and the 4 x 2 image shrinks to a single line of two pixels.
TEST(Render, DownsamplingAveragesTheCoveredArea) {
    OutputFormat f;
    f.bitsPerChannel = 16;
    PageRenderer r(Page{Small(), 0, 0, {}}, 0, 0, 2, 150, 150, f);
    const auto w = Words(Line(r, 0));
    // Pixel 0 covers (0,0), (1,0), (0,1), (1,1): 0, 1000, 4000, 5000.
    EXPECT_EQ(2500, w[0]);
    // Without infrared a pixel takes three words, so index 3 is red of pixel 1. It covers 2000,
    // 3000, 6000 and 7000, whose mean is 4500.
    EXPECT_EQ(4500, w[3]);
}

// Position and resolution of the image are independent of the output's. At 600 dpi the 4 x 2 image
// is only 2 x 1 output pixels large, so with the offset of one it fills pixels 1 and 2 of the
// three requested and leaves pixel 0 to the background sample.
TEST(Render, ImageAtItsOwnResolutionAndOffset) {
    OutputFormat f;
    f.bitsPerChannel = 16;
    // The image is 600 dpi, placed 1/300 inch to the right: at 300 dpi one output pixel takes 2x2.
    PageRenderer r(Page{Small(600), 1, 0, Sample{7, 7, 7, 7}}, 0, 0, 3, 300, 300, f);
    const auto w = Words(Line(r, 0));
    EXPECT_EQ(7, w[0]) << "left of the image: background";
    // Indices 3 and 6 are red of pixels 1 and 2. Their means are the same 2500 and 4500 as in the
    // plain downsampling test, now shifted one pixel by the offset.
    EXPECT_EQ(2500, w[3]);
    EXPECT_EQ(4500, w[6]);
}

// Half a turn reverses columns and rows together: output (x, 0) reads image (3 - x, 1). A renderer
// that only flipped the rows would put 4000 first instead of 7000.
TEST(Render, RotatedPageReadsFromTheOtherCorner) {
    OutputFormat f;
    f.bitsPerChannel = 16;
    Page page{Small(), 0, 0, {}};
    page.rotate180 = true;
    PageRenderer r(page, 0, 0, 4, 300, 300, f);
    const auto w = Words(Line(r, 0));
    EXPECT_EQ(7000, w[0]);  // the last pixel of the last row
    // Index 9 is red of pixel 3, which reads image (0,1): 1000 * 4 = 4000.
    EXPECT_EQ(4000, w[9]);
}

// Checks the three size helpers against each other: the line length must follow from the channel
// count and the stored bits per sample, which is what callers size their buffers by.
TEST(Render, FormatsTable) {
    struct Case {
        const char* what;
        OutputFormat f;
        // Infrared counts as a channel of its own: grey with infrared has 2, colour with infrared
        // 4.
        int channels;
        // Bits a sample occupies in the line, which can exceed the depth asked for: 12-bit colour
        // takes 16.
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
        // Adding 7 before the division rounds up to whole bytes. Ten line art pixels are 10 bits,
        // and (10 + 7) / 8 gives 2 bytes; ten pixels of 12-bit colour are 10 * 3 * 16 bits, which
        // gives 60.
        EXPECT_EQ((10u * c.channels * c.bits + 7) / 8, BytesPerLine(c.f, 10)) << c.what;
    }
}

// A 12-bit sample sits in the low end of its word: the 16-bit value is shifted down by four, so
// the low four bits are lost and the word does not exceed 4095.
TEST(Render, TwelveBitSamplesKeepTheirTopBits) {
    OutputFormat f;
    f.bitsPerChannel = 12;
    PageRenderer r(Page{Small(), 0, 0, {}}, 0, 0, 4, 300, 300, f);
    const auto w = Words(Line(r, 1));
    // Red of pixel 3 in row 1 is 7000, and 7000 >> 4 is 437. Masking the low bits in place instead
    // would give 6992.
    EXPECT_EQ(7000 >> 4, w[9]);
}

TEST(Render, MatrixAndGammaApplyBeforeTheMode) {
    OutputFormat f;
    f.bitsPerChannel = 16;
    // Nine coefficients in rows, one row per output colour: the first row, 0 0 1, makes red out of
    // blue. Pixel 1 holds 1000, 1001, 1002, so its red word becomes 1002 and its blue word 1000.
    f.matrix = std::array<double, 9>{0, 0, 1, 0, 1, 0, 1, 0, 0};  // swap red and blue
    PageRenderer r(Page{Small(), 0, 0, {}}, 0, 0, 4, 300, 300, f);
    auto w = Words(Line(r, 0));
    EXPECT_EQ(1002, w[3]);
    EXPECT_EQ(1000, w[5]);

    OutputFormat g;
    g.bitsPerChannel = 8;
    GammaTables t;
    // The table for a colour has maxValue + 1 entries, here 256, so that the largest input still
    // has an entry.
    t.maxValue = 255;
    for (auto& e : t.entries) e.assign(256, 255);  // everything white
    g.gamma = t;
    PageRenderer rg(Page{Small(), 0, 0, {}}, 0, 0, 4, 300, 300, g);
    const auto out = Line(rg, 0);
    // The source values are nearly black at 8 bits, so 255 in all bytes can only come from the
    // tables, and shows that all three colours go through them.
    for (uint8_t b : out) EXPECT_EQ(255, b);
}

// 0x8080 is just over half of 0xFFFF, so an ordered dither has to set half of the pixels. Only
// their number is tested, not which ones they are.
TEST(Render, DitherSpreadsMidGrey) {
    std::vector<Sample> grey(64, Sample{0x8080, 0x8080, 0x8080, 0xFFFF});
    OutputFormat f = Fmt(H_BW, 1);
    f.dither = true;
    PageRenderer r(Page{MakeMemoryImage(8, 8, 300, grey), 0, 0, {}}, 0, 0, 8, 300, 300, f);
    int black = 0;
    // Eight pixels at one bit are one byte per line, and four lines are one full height of the
    // dither cell. Together that is 32 pixels, two whole cells, so the count of 16 is exact and
    // does not depend on where the pattern starts.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint8_t b : Line(r, y)) black += __builtin_popcount(b);
    EXPECT_EQ(16, black) << "half of a 4x4 ordered dither cell at mid grey";
}

// The charts' pixels, as checksums over every sample: the rows a chart generates are what every
// test and stored expectation of image data builds on, however they are computed.
TEST(Render, ChartsKeepTheirPixels) {
    // Without dust, gradient, colorbars, solid and photo have one checksum for both resolutions,
    // as their pixels depend only on the size in pixels. Grid and checker change with the
    // resolution, and so does the dust on any of the six kinds.
    struct Case {
        const char* kind;
        bool dust;
        double dpi;
        uint64_t checksum;
    } cases[] = {
        {"gradient", false, 300, 0x9e2349c56808f2c3ull},
        {"gradient", false, 75, 0x9e2349c56808f2c3ull},
        {"gradient", true, 300, 0x26183c15049a70c0ull},
        {"gradient", true, 75, 0x1b39185b7c4973eaull},
        {"colorbars", false, 300, 0xd3c5b8e1664d3cd3ull},
        {"colorbars", false, 75, 0xd3c5b8e1664d3cd3ull},
        {"colorbars", true, 300, 0xe521fb04425ad9e2ull},
        {"colorbars", true, 75, 0x9b6b7227ce649462ull},
        {"grid", false, 300, 0x4fb25783863d61e7ull},
        {"grid", false, 75, 0x2ab21f6329651072ull},
        {"grid", true, 300, 0xffa185858f2b315eull},
        {"grid", true, 75, 0x50b3a3fd1e9f0843ull},
        {"checker", false, 300, 0x916de372161f8e8full},
        {"checker", false, 75, 0x3712f9505d8fe67full},
        {"checker", true, 300, 0x750db0187079fd46ull},
        {"checker", true, 75, 0x7d8c55df9fadf54eull},
        {"solid", false, 300, 0x7c2b46a27ad74563ull},
        {"solid", false, 75, 0x7c2b46a27ad74563ull},
        {"solid", true, 300, 0xf2221b737012c363ull},
        {"solid", true, 75, 0x040327fb162c0963ull},
        {"photo", false, 300, 0x6cf962930ba8c67bull},
        {"photo", false, 75, 0x6cf962930ba8c67bull},
        {"photo", true, 300, 0xacf10c11ce935fa1ull},
        {"photo", true, 75, 0xcb957cb7f9833f1dull},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto chart =
            MakeChart(c.kind, 333, 217, c.dpi, Sample{100, 200, 300, 400}, c.dust, &error);
        // Must stop the test here and not just record a failure, since the chart is dereferenced
        // below.
        ASSERT_TRUE(chart) << error;
        // ReadRow fills one sample per column through a bare pointer, so the row has to be as long
        // as the chart is wide.
        std::vector<Sample> row(333);
        uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (int y = 0; y < 217; ++y) {
            chart->ReadRow(y, row.data());
            for (const Sample& s : row)
                for (uint16_t v : {s.r, s.g, s.b, s.ir}) {
                    // One step takes a whole 16-bit sample, not a byte. The start value, this step
                    // size, the order red, green, blue, infrared and the order of the rows are all
                    // part of the stored checksums; a change to one of them invalidates the table.
                    h ^= v;
                    h *= 1099511628211ull;
                }
        }
        EXPECT_EQ(c.checksum, h) << c.kind << (c.dust ? " with dust" : "") << " at " << c.dpi;
    }
}

// A chart works out its column tables on its first read: readers that start together on a fresh
// chart (the scans of two connections to one device) all see the pixels of a chart read alone.
TEST(Render, ChartsReadFirstByManyThreadsAtOnceGiveThePixelsOfOne) {
    // Hashes both ways of reading a row, the 8-bit colour bytes first and then the full samples,
    // so a thread that saw half-built tables through either one ends up with a different value.
    auto checksum = [](const ImageSource& chart) {
        std::vector<Sample> row(chart.width());
        std::vector<uint8_t> rgb(3 * row.size());
        uint64_t h = 1469598103934665603ull;  // FNV-1a
        auto mix = [&h](uint64_t v) {
            h ^= v;
            h *= 1099511628211ull;
        };
        for (int y = 0; y < chart.height(); ++y) {
            chart.ReadRgb8Columns(y, 0, chart.width(), rgb.data());
            chart.ReadRow(y, row.data());
            for (uint8_t v : rgb) mix(v);
            for (const Sample& s : row)
                for (uint16_t v : {s.r, s.g, s.b, s.ir}) mix(v);
        }
        return h;
    };
    for (const char* kind : {"gradient", "colorbars", "grid", "checker", "solid", "photo"}) {
        std::string error;
        // Makes a new, still unread chart at each call. The reference checksum is taken from a
        // chart of its own, because reading the shared one beforehand would already have built its
        // tables and left nothing for the threads to race for.
        auto make = [&] { return MakeChart(kind, 401, 60, 300, {1, 2, 3, 4}, false, &error); };
        const auto alone = make();
        ASSERT_TRUE(alone) << error;
        const uint64_t want = checksum(*alone);
        const auto shared = make();
        // Sized before the threads start and not changed afterwards: each thread holds a reference
        // to its own element, so the results need no lock, but growing the vector would leave
        // those references dangling.
        std::vector<uint64_t> got(8);
        std::vector<std::thread> readers;
        for (uint64_t& g : got) readers.emplace_back([&] { g = checksum(*shared); });
        // Joining comes before the results are read, which makes the threads' writes visible here,
        // and before the chart and the vectors go out of scope. A std::thread destroyed while
        // joinable would end the program.
        for (std::thread& t : readers) t.join();
        for (uint64_t g : got) EXPECT_EQ(want, g) << kind;
    }
}

// The 8-bit colour bytes an image gives at once are its samples rounded, for every kind of image
// and any run of columns.
TEST(Render, EightBitColumnsAreTheSamplesRounded) {
    // Collects the six chart kinds with and without dust, an image in memory and a PNG, then
    // compares their two ways of reading: the direct 8-bit colour bytes must equal the 16-bit
    // samples put through EightBits one by one.
    std::string error;
    std::vector<std::pair<std::string, std::shared_ptr<const ImageSource>>> images;
    for (const char* kind : {"gradient", "colorbars", "grid", "checker", "solid", "photo"})
        for (bool dust : {false, true})
            images.emplace_back(
                std::string(kind) + (dust ? " with dust" : ""),
                MakeChart(kind, 611, 97, 300, {100, 40000, 65535, 7}, dust, &error));
    images.emplace_back("memory image", Small());
    wren::test::TempDir dir;
    std::vector<uint8_t> rgb;
    // The colours run at different speeds and wrap at 256, so neighbouring pixels and the three
    // channels of a pixel are easy to tell apart.
    for (int i = 0; i < 53 * 7; ++i)
        rgb.insert(rgb.end(), {uint8_t(i), uint8_t(i * 5), uint8_t(~i)});
    ASSERT_TRUE(WritePng(dir.file("rgb.png"), 53, 7, rgb, 300, &error)) << error;
    images.emplace_back("8-bit image", LoadPng(dir.file("rgb.png"), 0, "", &error));
    for (const auto& [what, image] : images) {
        // The images were collected without a check, so a chart or PNG that could not be made is
        // caught here, before it is used.
        ASSERT_TRUE(image) << what << ": " << error;
        const int w = image->width();
        // Four runs: the full row, all but the first column, a single column and a stretch from
        // the first quarter. They must fit the narrowest image too: at width 4 the last run starts
        // at 1 and takes 4 / 2 + 1 = 3 columns, ending exactly at the edge.
        for (const auto& [x, count] : {std::pair{0, w}, {1, w - 1}, {w / 3, 1}, {w / 4, w / 2 + 1}})
            for (int y = 0; y < image->height(); ++y) {
                std::vector<Sample> samples(count);
                image->ReadColumns(y, x, count, samples.data());
                std::vector<uint8_t> want;
                // Infrared is left out, as the 8-bit read delivers three bytes per pixel.
                for (const Sample& s : samples)
                    want.insert(want.end(), {EightBits(s.r), EightBits(s.g), EightBits(s.b)});
                std::vector<uint8_t> got(3 * size_t(count));
                image->ReadRgb8Columns(y, x, count, got.data());
                ASSERT_EQ(want, got)
                    << what << ", row " << y << ", columns " << x << " + " << count;
            }
    }
}

// A chart that says two rows are alike gives them the same 8-bit colour bytes; and the charts
// whose rows repeat say so, which lets a scan copy their lines.
TEST(Render, RowsAChartCallsAlikeGiveTheSameBytes) {
    for (const char* kind : {"gradient", "colorbars", "grid", "checker", "solid", "photo"})
        for (bool dust : {false, true}) {
            std::string error;
            const auto chart = MakeChart(kind, 97, 700, 300, {9, 8, 7, 6}, dust, &error);
            ASSERT_TRUE(chart) << error;
            auto bytes = [&](int y) {
                std::vector<uint8_t> out(3 * 97);
                chart->ReadRgb8Columns(y, 0, 97, out.data());
                return out;
            };
            // Counts the pairs reported as alike, so that a chart which reports none where repeats
            // are expected fails instead of passing with nothing compared.
            int alike = 0;
            // Trying all pairs of 700 rows would be slow, so a row is compared with those 1, 5,
            // 16, 32 and 333 above it and with its mirror row, 699 - a. For row 20 that is 19, 15,
            // 4, -12, -313 and 679.
            for (int a = 0; a < 700; ++a)
                for (int b : {a - 1, a - 5, a - 16, a - 32, a - 333, 699 - a}) {
                    // The rule goes one way only. Rows called alike must have equal bytes, while
                    // rows with equal bytes that are not called alike merely cost a copy and are
                    // skipped.
                    if (b < 0 || b == a || !chart->SameRgb8Rows(a, b))
                        continue;
                    ++alike;
                    ASSERT_EQ(bytes(a), bytes(b))
                        << kind << (dust ? " with dust" : "") << ", rows " << a << " and " << b;
                }
            // Expected for the pairs tried: at least one hit for the five regular kinds without
            // dust, none for the photo or for a chart with dust.
            const bool repeats = std::string(kind) != "photo" && !dust;
            EXPECT_EQ(repeats, alike > 0) << kind << (dust ? " with dust" : "");
        }
}

// What the scan reads through a band (reads of `chunk` lines, bands of `bandBytes`) against the
// renderer line by line, over a table of windows, resolutions, modes and depths.
TEST(Render, BandsDeliverTheLinesOfTheRendererLineByLine) {
    std::string error;
    const auto photo = MakeChart("photo", 330, 240, 300, {}, true, &error);
    const auto photo600 = MakeChart("photo", 500, 400, 600, {}, false, &error);
    const auto gradient = MakeChart("gradient", 700, 130, 300, {}, false, &error);
    // Charts whose rows repeat in 8-bit colour (lines copied from the line before).
    const auto tallGradient = MakeChart("gradient", 150, 900, 300, {}, false, &error);
    const auto dustyGradient = MakeChart("gradient", 150, 900, 300, {}, true, &error);
    const auto grid = MakeChart("grid", 170, 300, 300, {}, false, &error);
    const auto checker = MakeChart("checker", 170, 300, 300, {}, false, &error);
    const auto bars = MakeChart("colorbars", 170, 100, 300, {}, false, &error);
    // An 8-bit PNG: at its own resolution its rows are copied.
    wren::test::TempDir dir;
    std::vector<uint8_t> rgb, ir;
    for (int i = 0; i < 97 * 61; ++i) {
        // i / 97 is the row number, so blue is constant along a row and rises by 3 from one row to
        // the next, while red and green change with each pixel.
        rgb.insert(rgb.end(), {uint8_t(i * 7), uint8_t(i * 13 + 5), uint8_t(i / 97 * 3)});
        // The infrared picture is written as an RGB file as well, hence three equal bytes per
        // pixel. Its values fall from 255 to 56 and start again.
        ir.insert(ir.end(), 3, uint8_t(255 - i % 200));
    }
    ASSERT_TRUE(WritePng(dir.file("rgb.png"), 97, 61, rgb, 300, &error)) << error;
    ASSERT_TRUE(WritePng(dir.file("ir.png"), 97, 61, ir, 300, &error)) << error;
    const auto png = LoadPng(dir.file("rgb.png"), 0, dir.file("ir.png"), &error);
    ASSERT_TRUE(photo && photo600 && gradient && png && tallGradient && dustyGradient && grid &&
                checker && bars)
        << error;
    // Makes sure the PNG offers its rows as ready 8-bit bytes. Without them the cases meant for
    // copied rows could still match the reference, but would no longer test the copying.
    ASSERT_TRUE(png->Rgb8Row(0));
    GammaTables gamma;
    gamma.maxValue = 1023;
    // The tables jump about on purpose instead of rising smoothly: for red, entry 13 is 962 and
    // entry 14 is 1036 % 1024 = 12. An index off by one or a swapped colour therefore shows
    // clearly. 1024 entries match maxValue 1023.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 1024; ++i) gamma.entries[k].push_back((i * (k + 2) * 37) % 1024);
    // Takes the format by value and hands it to the change by reference, so a row of the table can
    // adjust its own copy within the initialiser.
    auto with = [](OutputFormat f, auto change) {
        change(f);
        return f;
    };
    // Background for the parts of a window outside the image. The four channels differ, so a
    // mix-up of channels shows there too.
    const Sample lid{1000, 30000, 65535, 20000};
    struct Case {
        const char* what;
        std::shared_ptr<const ImageSource> image;
        // Position of the image on the page, in 1/300 inch whatever the resolutions. In a case
        // with offset 6, 4 and a window of 345 x 250 at 300 dpi, the 330 x 240 photo leaves 6
        // columns of lid on the left, 9 on the right, 4 lines above and 6 below.
        double offsetX, offsetY;
        double left, top;  // 1/300 inch
        // Width and lines count output pixels, unlike the window's position: 165 x 120 at 150 dpi
        // covers the same area as 330 x 240 at 300.
        uint32_t width, lines, xRes, yRes;
        OutputFormat format;
        // Last and with a default, so that only the rotated cases have to name it.
        bool rotate = false;
    } cases[] = {
        {"native colour 8", photo, 0, 0, 0, 0, 330, 240, 300, 300, Fmt(H_COLOR, 8)},
        {"native colour 16, IR, odd window", photo, 0, 0, 17, 9, 201, 131, 300, 300,
         Fmt(H_COLOR, 16, true)},
        {"native 12 bits, window over the edges", photo, 20, 10, 0, 0, 380, 270, 300, 300,
         Fmt(H_COLOR, 12)},
        {"native colour 16, lid on both sides", photo, 6, 4, 0, 0, 345, 250, 300, 300,
         Fmt(H_COLOR, 16)},
        {"native colour 16 with IR, rotated, lid on both sides", photo, 6, 4, 0, 0, 345, 250, 300,
         300, Fmt(H_COLOR, 16, true), true},
        {"native grey 8, lid on both sides", photo, 6, 4, 0, 0, 345, 250, 300, 300,
         Fmt(H_GREYSCALE, 8)},
        {"upsampled 600 colour 16 over the lid", photo, 10, 10, 0, 0, 700, 520, 600, 600,
         Fmt(H_COLOR, 16)},
        {"native, image offset by a fraction", photo, 0.5, 0.25, 0, 0, 200, 100, 300, 300,
         Fmt(H_COLOR, 8)},
        {"native, rotated", photo, 0, 0, 3, 5, 250, 200, 300, 300, Fmt(H_COLOR, 16), true},
        {"native grey NTSC with IR", photo, 0, 0, 0, 0, 330, 240, 300, 300,
         Fmt(H_GREYSCALE, 8, true)},
        {"native grey green 16", photo, 0, 0, 1, 1, 300, 200, 300, 300,
         with(Fmt(H_GREYSCALE, 16), [](OutputFormat& f) { f.greyChannel = H_GREY_GREEN; })},
        {"native six colour", photo, 0, 0, 0, 0, 330, 240, 300, 300, Fmt(H_COLOR_S3L, 8)},
        {"native line art, threshold", photo, 0, 0, 5, 0, 299, 240, 300, 300,
         with(Fmt(H_BW, 1), [](OutputFormat& f) { f.bwThreshold = 90; })},
        {"native line art, dither", photo, 0, 0, 0, 3, 330, 230, 300, 300,
         with(Fmt(H_BW, 1), [](OutputFormat& f) { f.dither = true; })},
        {"native with a matrix", photo, 0, 0, 0, 0, 330, 240, 300, 300,
         with(Fmt(H_COLOR, 16),
              [](OutputFormat& f) {
                  // The coefficients can push a result out of range at both ends: pure blue at
                  // 65535 gives a red of about -6554, and green above 59577 passes 65535 when
                  // multiplied by 1.1. Both renderers have to treat such values alike.
                  f.matrix = std::array<double, 9>{0.9, 0.2, -0.1, 0, 1.1, 0, 0.05, 0, 0.95};
              })},
        {"native with gamma, wide enough for the lookup", gradient, 0, 0, 0, 0, 700, 130, 300, 300,
         with(Fmt(H_COLOR, 8), [&](OutputFormat& f) { f.gamma = gamma; })},
        {"downsampled 150", photo, 0, 0, 0, 0, 165, 120, 150, 150, Fmt(H_COLOR, 8)},
        {"downsampled 75 x 100, odd window", photo, 0, 0, 13, 7, 71, 70, 75, 100,
         Fmt(H_COLOR, 16, true)},
        {"resampled 333 x 250", photo, 0, 0, 2.5, 1.5, 333, 190, 333, 250, Fmt(H_GREYSCALE, 16)},
        {"upsampled 600, lid around", photo, 10, 10, 0, 0, 700, 520, 600, 600, Fmt(H_COLOR, 8)},
        {"upsampled 900 x 600 with IR and gamma", photo, 0, 0, 1, 1, 900, 400, 900, 600,
         with(Fmt(H_COLOR, 16, true), [&](OutputFormat& f) { f.gamma = gamma; })},
        {"upsampled 600, window on a half pixel", gradient, 0, 0, 0.5, 0.5, 800, 200, 600, 600,
         Fmt(H_GREYSCALE, 8)},
        {"upsampled 600, rotated line art", photo, 0, 0, 0, 0, 600, 400, 600, 600, Fmt(H_BW, 1),
         true},
        {"upsampled 600, dithered line art", photo, 0, 0, 0, 0, 600, 400, 600, 600,
         with(Fmt(H_BW, 1), [](OutputFormat& f) { f.dither = true; })},
        {"upsampled 1200 x 600 over the lid", photo, 30, 20, 0, 0, 900, 600, 1200, 600,
         Fmt(H_GREYSCALE, 16, true)},
        {"8-bit image upsampled 600", png, 0, 0, 0, 0, 194, 122, 600, 600, Fmt(H_COLOR, 8)},
        {"600 dpi image at 300 with gamma and matrix", photo600, 0, 0, 3, 3, 240, 190, 300, 300,
         with(Fmt(H_COLOR, 16),
              [&](OutputFormat& f) {
                  f.gamma = gamma;
                  // Green becomes the mean of green and blue while red and blue pass through.
                  // Together with the gamma tables this also fixes the order of the two steps,
                  // since swapping them would change the green values.
                  f.matrix = std::array<double, 9>{1, 0, 0, 0, 0.5, 0.5, 0, 0, 1};
              })},
        {"600 dpi image natively", photo600, 0, 0, 0, 0, 500, 400, 600, 600, Fmt(H_GREYSCALE, 8)},
        {"600 dpi line art at 200", photo600, 0, 0, 0, 0, 333, 266, 200, 200, Fmt(H_BW, 1)},
        {"8-bit image copied, lid on both sides", png, 5, 2, 0, 0, 110, 70, 300, 300,
         Fmt(H_COLOR, 8)},
        {"8-bit image copied, window inside", png, 0, 0, 11, 3, 50, 40, 300, 300, Fmt(H_COLOR, 8)},
        {"8-bit image outside the window", png, 200, 0, 0, 0, 60, 20, 300, 300, Fmt(H_COLOR, 8)},
        {"8-bit image with IR", png, 0, 0, 0, 0, 97, 61, 300, 300, Fmt(H_COLOR, 8, true)},
        {"8-bit image in 16 bits", png, 0, 0, 0, 0, 97, 61, 300, 300, Fmt(H_COLOR, 16)},
        {"8-bit image rotated", png, 0, 0, 0, 0, 97, 61, 300, 300, Fmt(H_COLOR, 8), true},
        {"8-bit image with gamma", png, 0, 0, 0, 0, 97, 61, 300, 300,
         with(Fmt(H_COLOR, 8), [&](OutputFormat& f) { f.gamma = gamma; })},
        {"8-bit colour of a chart, lid on both sides", gradient, 7, 3, 0, 0, 717, 140, 300, 300,
         Fmt(H_COLOR, 8)},
        {"8-bit colour of a chart, odd window inside", gradient, 0, 0, 13, 11, 401, 97, 300, 300,
         Fmt(H_COLOR, 8)},
        {"8-bit colour of a dusty chart upsampled 600, lid around", photo, 4, 3, 1, 0, 677, 495,
         600, 600, Fmt(H_COLOR, 8)},
        {"8-bit colour upsampled 1200 x 900 on a half pixel", gradient, 0, 0, 0.5, 1, 1111, 201,
         1200, 900, Fmt(H_COLOR, 8)},
        {"8-bit colour, rows alike", tallGradient, 0, 0, 0, 0, 150, 900, 300, 300, Fmt(H_COLOR, 8)},
        {"8-bit colour, rows alike, lid around", tallGradient, 4, 3, 0, 0, 160, 910, 300, 300,
         Fmt(H_COLOR, 8)},
        {"8-bit colour, rows alike, upsampled 600 on a half pixel", tallGradient, 2, 0, 0, 0.5, 320,
         1790, 600, 600, Fmt(H_COLOR, 8)},
        {"8-bit colour, rows alike but for the dust", dustyGradient, 0, 0, 0, 0, 150, 900, 300, 300,
         Fmt(H_COLOR, 8)},
        {"8-bit colour, rows alike, rotated", tallGradient, 0, 0, 0, 0, 150, 900, 300, 300,
         Fmt(H_COLOR, 8), true},
        {"8-bit colour of a grid upsampled 600", grid, 0, 0, 0, 0, 340, 600, 600, 600,
         Fmt(H_COLOR, 8)},
        {"8-bit colour of a checker", checker, 0, 0, 1, 2, 160, 290, 300, 300, Fmt(H_COLOR, 8)},
        {"8-bit colour of colour bars upsampled 900", bars, 0, 0, 0, 0, 500, 300, 900, 900,
         Fmt(H_COLOR, 8)},
        {"16-bit colour, rows alike in 8 bits only", tallGradient, 0, 0, 0, 0, 150, 900, 300, 300,
         Fmt(H_COLOR, 16)},
        {"downsampled 2x colour 8, odd window", photo, 0, 0, 3, 5, 77, 51, 150, 150,
         Fmt(H_COLOR, 8)},
        {"downsampled 3x colour 16 with IR over the lid", photo, 9, 6, 0, 0, 131, 97, 100, 100,
         Fmt(H_COLOR, 16, true)},
        {"downsampled 4x grey, image offset", photo, 12, 8, 4, 0, 90, 70, 75, 75,
         Fmt(H_GREYSCALE, 8)},
        {"downsampled 2 x 3, grey blue 16 with IR", photo, 0, 0, 1, 2, 160, 77, 150, 100,
         with(Fmt(H_GREYSCALE, 16, true), [](OutputFormat& f) { f.greyChannel = H_GREY_BLUE; })},
        {"downsampled 1 x 2, six colour", photo, 0, 0, 0, 0, 330, 120, 300, 150,
         Fmt(H_COLOR_S3L, 8)},
        {"downsampled 3 x 1, dithered line art", photo, 0, 0, 2, 1, 110, 239, 100, 300,
         with(Fmt(H_BW, 1), [](OutputFormat& f) { f.dither = true; })},
        {"downsampled 2x line art, rotated", photo, 0, 0, 0, 0, 165, 120, 150, 150, Fmt(H_BW, 1),
         true},
        {"downsampled 2x with gamma", gradient, 0, 0, 0, 0, 350, 65, 150, 150,
         with(Fmt(H_COLOR, 8), [&](OutputFormat& f) { f.gamma = gamma; })},
        {"downsampled 2x, window on a half pixel", photo, 0, 0, 0.5, 0, 160, 110, 150, 150,
         Fmt(H_COLOR, 8)},
        {"600 dpi image at 150 with IR", photo600, 2, 2, 0, 0, 130, 105, 150, 150,
         Fmt(H_COLOR, 16, true)},
        {"8-bit image at 100", png, 1, 0, 0, 0, 33, 21, 100, 100, Fmt(H_COLOR, 8)},
        {"8-bit image averaged", png, 0, 0, 1, 1, 90, 50, 200, 150, Fmt(H_COLOR, 8)},
    };
    for (const Case& c : cases) {
        Page page{c.image, c.offsetX, c.offsetY, lid, c.rotate};
        // Line by line rendering is the yardstick here. It has a renderer of its own, separate
        // from the ones handed to the banded pages, so the two sides share the images but no
        // renderer state.
        PageRenderer reference(page, c.left, c.top, c.width, c.xRes, c.yRes, c.format);
        const uint32_t bpl = reference.bytesPerLine();
        std::vector<uint8_t> expected(size_t(bpl) * c.lines);
        for (uint32_t y = 0; y < c.lines; ++y)
            reference.RenderLine(y, expected.data() + size_t(y) * bpl);
        // A band smaller than a single line, one that is not a whole number of lines, and the
        // regular size. The output must not depend on which one is used.
        for (size_t bandBytes : {size_t(1), size_t(bpl) * 10 + 1, BandedPage::kBandBytes}) {
            // The banded page takes over its renderer through the unique_ptr, so a new one is
            // built for each band size.
            BandedPage banded(std::make_unique<PageRenderer>(page, c.left, c.top, c.width, c.xRes,
                                                             c.yRes, c.format),
                              c.lines, false, bandBytes);
            std::vector<uint8_t> got(expected.size());
            for (uint32_t y = 0; y < c.lines; y += 7)
                banded.Read(y, std::min(7u, c.lines - y), got.data() + size_t(y) * bpl);
            ASSERT_EQ(expected, got) << c.what << ", bands of " << bandBytes << " bytes";
        }
        // The whole page in one read, straight into the reader's buffer.
        BandedPage whole(
            std::make_unique<PageRenderer>(page, c.left, c.top, c.width, c.xRes, c.yRes, c.format),
            c.lines, false);
        std::vector<uint8_t> got(expected.size());
        whole.Read(0, c.lines, got.data());
        ASSERT_EQ(expected, got) << c.what << ", in one read";
    }
}

// The band renderer's integer and native shortcuts against the per-line renderer over many
// windows: factors of 1 to 5 each way, whole and fractional positions, every mode.
TEST(Render, BandsMatchTheRendererOverManyWindows) {
    // Draws 400 random combinations of image, window, resolution and format, and compares one
    // banded read with the lines of the plain renderer. This reaches combinations that the table
    // of named cases leaves out.
    std::string error;
    const std::shared_ptr<const ImageSource> images[] = {
        MakeChart("photo", 157, 111, 300, {}, true, &error),
        MakeChart("gradient", 203, 64, 300, {}, false, &error),
        MakeChart("checker", 120, 90, 600, {}, true, &error),
        Small(),
    };
    // Tables with 256 entries, though the formats drawn below go up to 16 bits, so deeper samples
    // have to be matched to a coarser table in the same way on both sides.
    GammaTables gamma;
    gamma.maxValue = 255;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i) gamma.entries[k].push_back((i * (k + 3) * 11) % 256);
    const uint32_t modes[] = {H_COLOR, H_GREYSCALE, H_BW, H_COLOR_S3L};
    const uint16_t greys[] = {H_GREY_RED, H_GREY_GREEN, H_GREY_BLUE, H_GREY_NTSC};
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so a failing round comes back on the next
    // run. The state is captured by reference and wraps at 32 bits. The shift drops the low bits,
    // which repeat quickly in such a generator. The first call turns 12345 into 3554416254;
    // shifted by 8 and taken modulo 4 that is 2, so round 0 uses the checker. An added or removed
    // draw changes all the rounds after it.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 400; ++round) {
        const auto& image = images[next(4)];
        ASSERT_TRUE(image) << error;
        // Yields 300, 150, 100, 75 or 60, which divide 300 exactly. For the checker at 600 dpi the
        // same values mean factors of 2, 4, 6, 8 and 10.
        const uint32_t xRes = 300 / (1 + next(5)), yRes = 300 / (1 + next(5));
        // Three windows in four start on a whole 1/300 inch. The rest are moved by a quarter, half
        // or three quarters to the right and by half downwards, where source pixels are no longer
        // covered evenly.
        const bool whole = next(4) != 0;
        const double left = next(40) + (whole ? 0 : 0.25 * (1 + next(3)));
        const double top = next(40) + (whole ? 0 : 0.5);
        const double offsetX = next(3) == 0 ? next(9) : 0, offsetY = next(3) == 0 ? next(9) : 0;
        // Half of the rounds use 8 bits, the others 8, 10, 12, 14 or 16. Mode, depth and infrared
        // are drawn independently, so unusual mixtures such as line art with a depth of 12 are
        // compared as well.
        OutputFormat f = Fmt(modes[next(4)], next(2) ? 8 : 8 + 2 * next(5), next(2) == 0);
        f.greyChannel = greys[next(4)];
        f.dither = next(2) == 0;
        if (next(4) == 0)
            f.gamma = gamma;
        // Small windows keep 400 rounds quick, and widths from 1 to 90 include many that are not a
        // multiple of 8, where a line art row ends in a partly used byte.
        const uint32_t width = 1 + next(90), lines = 1 + next(40);
        const Page page{image, offsetX, offsetY, {500, 40000, 65535, 9000}, next(4) == 0};
        PageRenderer reference(page, left, top, width, xRes, yRes, f);
        const uint32_t bpl = reference.bytesPerLine();
        std::vector<uint8_t> expected(size_t(bpl) * lines), got(expected.size());
        for (uint32_t y = 0; y < lines; ++y)
            reference.RenderLine(y, expected.data() + size_t(y) * bpl);
        // Bands of one to eight whole lines against a single read of up to 40, so one read often
        // has to run through several bands.
        BandedPage banded(std::make_unique<PageRenderer>(page, left, top, width, xRes, yRes, f),
                          lines, false, bpl * (1 + next(8)));
        banded.Read(0, lines, got.data());
        ASSERT_EQ(expected, got) << "round " << round << ": " << xRes << " x " << yRes << " dpi at "
                                 << left << ", " << top << ", mode " << f.scanMode << ", "
                                 << f.bitsPerChannel << " bits";
    }
}

// With the repeat flag set, only the lines of the first band are rendered output, and line y
// delivers line y % 32 of the page. The photo has 300 rows, as many as are read, so ignoring the
// flag would deliver real image lines from 32 onwards and fail.
TEST(Render, RepeatedBandIsTheFirstBandOverAndOver) {
    std::string error;
    const auto photo = MakeChart("photo", 200, 300, 300, {}, false, &error);
    const Page page{photo, 0, 0, {}};
    const OutputFormat f = Fmt(H_COLOR, 16);
    PageRenderer reference(page, 0, 0, 200, 300, 300, f);
    const uint32_t bpl = reference.bytesPerLine();
    BandedPage repeated(std::make_unique<PageRenderer>(page, 0, 0, 200, 300, 300, f), 300, true,
                        bpl * 32);
    // A line is 200 * 3 * 2 = 1200 bytes, so the 38400 bytes asked for hold 32 lines. The modulus
    // used below relies on this number.
    ASSERT_EQ(32u, repeated.bandLines());
    std::vector<uint8_t> got(size_t(bpl) * 300), want(bpl);
    for (uint32_t y = 0; y < 300; y += 13) repeated.Read(y, std::min(13u, 300 - y), &got[y * bpl]);
    for (uint32_t y = 0; y < 300; ++y) {
        reference.RenderLine(y % 32, want.data());
        ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin() + y * bpl)) << "line " << y;
    }
}

}  // namespace
}  // namespace wren::sim
