// Every writer, every layout it holds: the file read back through the same libraries has the
// pixels, the size and the resolution that went in; feeder jobs make multi-page files; a page
// that ends early is shortened or completed as its format allows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "imaging/image_writer.h"
#include "tests/imaging/image_reader.h"
#include "tests/support/test_support.h"

namespace {

using wren::imaging::FileFormat;
using wren::imaging::ImageError;
using wren::imaging::PageLayout;
using wren::imaging::test::DecodedPage;

// The value of sample c of pixel (x, y) of the test pattern, at `bits`.
uint32_t Pattern(uint32_t x, uint32_t y, int c, int bits, uint32_t seed = 0) {
    // The arithmetic wraps modulo 2^32 by design. The samples below are taken from the top bits of
    // the product, where neighbouring inputs differ most, so swapped channels, rows or pages do
    // not go unnoticed.
    const uint32_t v = (x * 37 + y * 101 + c * 53 + seed * 7) * 2654435761u;
    // Line art has diagonal stripes, one set pixel in three, and ignores the channel. The seed
    // shifts the stripes, so pages with seeds 0, 1 and 2 all differ.
    if (bits == 1)
        return ((x + y + seed) % 3 == 0) ? 1 : 0;
    return bits == 8 ? (v >> 24) : (v >> 16);
}

std::vector<uint8_t> PatternLine(const PageLayout& l, uint32_t y, uint32_t seed = 0) {
    // The zero fill matters for line art: bits are only ever ORed in, and the padding bits past
    // the width must stay clear.
    std::vector<uint8_t> line(wren::imaging::BytesPerLine(l), 0);
    for (uint32_t x = 0; x < l.width; ++x)
        for (int c = 0; c < l.channels; ++c) {
            const uint32_t v = Pattern(x, y, c, l.bitsPerSample, seed);
            const size_t i = static_cast<size_t>(x) * l.channels + c;
            if (l.bitsPerSample == 1) {
                if (v)
                    line[x / 8] |= 0x80 >> (x % 8);
            } else if (l.bitsPerSample == 8) {
                line[i] = static_cast<uint8_t>(v);
            } else {
                // 16-bit samples go to the writers in host byte order. Sample i starts at byte 2 *
                // i, and the copy avoids a cast of the byte buffer to another type.
                const uint16_t s = static_cast<uint16_t>(v);
                std::memcpy(line.data() + 2 * i, &s, 2);
            }
        }
    return line;
}

// Owns the stream a writer works on. It must outlive the writer, so tests declare it first, and it
// must not be copied, since both copies would close the same file.
struct Output {
    std::FILE* file;
    // This mode truncates an existing file, which lets the tests reuse one path for many layouts.
    explicit Output(const std::string& path) : file(std::fopen(path.c_str(), "w+b")) {}
    ~Output() {
        if (file)
            std::fclose(file);
    }
};

// Writes `pages` pages of the pattern (page i with seed i), `lines` lines each (the layout's
// height when 0).
void WriteFile(FileFormat format, const std::string& path, const PageLayout& l, int pages = 1,
               uint32_t lines = 0, const wren::imaging::WriterOptions& options = {}) {
    Output out(path);
    // A failed ASSERT leaves only this helper; the calling test goes on and then fails on reading
    // the file.
    ASSERT_NE(out.file, nullptr);
    auto writer = wren::imaging::CreateWriter(format, out.file, options);
    for (int p = 0; p < pages; ++p) {
        writer->BeginPage(l);
        // Fewer lines than the layout announces make a page that ends early, since EndPage follows
        // without the rest.
        const uint32_t n = lines ? lines : l.height;
        for (uint32_t y = 0; y < n; ++y) {
            auto line = PatternLine(l, y, p);
            writer->WriteLines(line.data(), 1);
        }
        writer->EndPage();
    }
    // Finish has to come before `out` goes out of scope and closes the stream. Once this function
    // returns, the file is closed and can be read back.
    writer->Finish();
    EXPECT_EQ(writer->pagesWritten(), static_cast<uint32_t>(pages));
}

void ExpectPattern(const DecodedPage& page, const PageLayout& l, uint32_t seed, uint32_t lines,
                   const std::string& what) {
    // These checks stop the function on a mismatch, so the loops below never ask for a channel or
    // column the decoded page lacks. The height is not compared here: the loops follow the decoded
    // page, and callers check its height themselves.
    ASSERT_EQ(page.width, l.width) << what;
    ASSERT_EQ(page.channels, l.channels) << what;
    ASSERT_EQ(page.bits, l.bitsPerSample) << what;
    // PNG keeps pixels per metre: 150 dpi comes back as 150.012.
    EXPECT_NEAR(page.dpiX, l.dpiX, 0.05) << what;
    EXPECT_NEAR(page.dpiY, l.dpiY, 0.05) << what;
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x)
            for (int c = 0; c < l.channels; ++c) {
                // White is 0 in line art, where a set bit is black, and the largest value
                // otherwise: 255 at 8 bits, 65535 at 16. Rows from `lines` on were never written
                // and must have this value.
                const uint32_t white = l.bitsPerSample == 1 ? 0 : (1u << l.bitsPerSample) - 1;
                const uint32_t want = y < lines ? Pattern(x, y, c, l.bitsPerSample, seed) : white;
                ASSERT_EQ(page.at(x, y, c), want)
                    << what << " at " << x << "," << y << " channel " << c;
            }
}

// A width of 37 makes each line-art row 5 bytes with 3 padding bits, and the unequal resolutions,
// 150 by 75 and 1200 by 600, expose swapped axes.
const PageLayout kLayouts[] = {
    {37, 23, 3, 8, 300, 300},  {37, 23, 1, 8, 150, 75},   {37, 23, 3, 16, 600, 600},
    {37, 23, 1, 16, 300, 300}, {37, 23, 1, 1, 1200, 600},
};

std::string Describe(FileFormat f, const PageLayout& l) {
    return std::string(wren::imaging::FormatName(f)) + " " + std::to_string(l.channels) + "x" +
           std::to_string(l.bitsPerSample);
}

TEST(ImageWriters, LosslessFormatsKeepEveryPixelAndTheResolution) {
    wren::test::TempDir dir;
    for (FileFormat f : {FileFormat::Png, FileFormat::Tiff, FileFormat::Pnm, FileFormat::Pdf})
        for (const PageLayout& l : kLayouts) {
            const std::string what = Describe(f, l);
            const std::string path =
                dir.file("page" + std::string(wren::imaging::FormatExtension(f)));
            WriteFile(f, path, l);
            const auto pages = wren::imaging::test::ReadAny(path);
            ASSERT_EQ(pages.size(), 1u) << what;
            // Without this check a page cut short would pass, as ExpectPattern compares only the
            // rows it finds.
            EXPECT_EQ(pages[0].height, l.height) << what;
            ExpectPattern(pages[0], l, 0, l.height, what);
        }
}

TEST(ImageWriters, PngInBandsOnSeveralThreadsOrThroughLibpngAlone) {
    wren::test::TempDir dir;
    // 3.6 MB of 8-bit colour and 7.2 MB of 16-bit: several bands of about 1 MiB.
    const PageLayout layouts[] = {
        {3000, 400, 3, 8, 300, 300}, {3000, 400, 3, 16, 300, 300}, {3001, 700, 1, 1, 300, 300}};
    struct Case {
        const char* what;
        wren::imaging::WriterOptions options;
    };
    // All three start from the default options and change only what their name says. Level -1 is
    // zlib's own default.
    wren::imaging::WriterOptions threads3, inline1, libpng;
    threads3.pngThreads = 3;
    inline1.pngThreads = 1;
    libpng.pngFast = false;
    libpng.pngCompressionLevel = -1;
    for (const Case& c : {Case{"3 threads", threads3}, Case{"caller's thread", inline1},
                          Case{"libpng defaults", libpng}})
        for (const PageLayout& l : layouts) {
            // The line-art layout covers the small end: 3001 pixels take 376 bytes, so its 700
            // rows are only about 263 kB.
            const std::string path = dir.file("big.png");
            WriteFile(FileFormat::Png, path, l, 1, 0, c.options);
            const auto pages = wren::imaging::test::ReadPng(path);
            ExpectPattern(pages[0], l, 0, l.height,
                          std::string(c.what) + " " + Describe(FileFormat::Png, l));
        }
}

TEST(ImageWriters, JpegKeepsSizeResolutionAndRoughlyThePixels) {
    wren::test::TempDir dir;
    // A smooth page: JPEG's losses stay small on it.
    for (int channels : {1, 3}) {
        PageLayout l{64, 48, channels, 8, 300, 150};
        const std::string path = dir.file("page.jpg");
        {
            Output out(path);
            auto writer = wren::imaging::CreateWriter(FileFormat::Jpeg, out.file);
            writer->BeginPage(l);
            std::vector<uint8_t> line(wren::imaging::BytesPerLine(l));
            for (uint32_t y = 0; y < l.height; ++y) {
                // Each row has one value, at most 47 * 4 = 188, so nothing wraps at 255. Equal
                // channels make the colour page a grey ramp too.
                for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(y * 4);
                writer->WriteLines(line.data(), 1);
            }
            // EndPage is left out here: Finish has to close the open page itself. The braces then
            // close the file before it is read.
            writer->Finish();
        }
        const auto pages = wren::imaging::test::ReadJpeg(path);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].width, 64u);
        EXPECT_EQ(pages[0].height, 48u);
        EXPECT_EQ(pages[0].channels, channels);
        EXPECT_EQ(pages[0].dpiX, 300);
        EXPECT_EQ(pages[0].dpiY, 150);
        for (uint32_t y = 0; y < 48; y += 7) EXPECT_NEAR(pages[0].at(10, y), y * 4.0, 6.0) << y;
    }
}

TEST(ImageWriters, FeederJobsMakeOneMultiPageFile) {
    wren::test::TempDir dir;
    for (FileFormat f : {FileFormat::Tiff, FileFormat::Pdf})
        for (const PageLayout& l : kLayouts) {
            const std::string what = Describe(f, l);
            const std::string path =
                dir.file("job" + std::string(wren::imaging::FormatExtension(f)));
            WriteFile(f, path, l, 3);
            const auto pages = wren::imaging::test::ReadAny(path);
            ASSERT_EQ(pages.size(), 3u) << what;
            // Page p was written with seed p, so a page that is repeated, lost or out of order
            // fails here.
            for (uint32_t p = 0; p < 3; ++p) ExpectPattern(pages[p], l, p, l.height, what);
        }
}

TEST(ImageWriters, APageThatEndsEarlyIsShortenedOrCompletedWithWhite) {
    wren::test::TempDir dir;
    struct Case {
        FileFormat format;
        bool shortened;
    };
    // The wide page spans several TIFF strips before it ends.
    std::vector<PageLayout> layouts(std::begin(kLayouts), std::end(kLayouts));
    layouts.push_back({3000, 100, 3, 16, 300, 300});
    for (const Case& c : {Case{FileFormat::Tiff, true}, Case{FileFormat::Pdf, true},
                          Case{FileFormat::Pnm, true}, Case{FileFormat::Png, false}})
        for (const PageLayout& l : layouts) {
            // Gives 50 of 100 rows for the wide page and 9 of 23 for the others. At 18000 bytes a
            // row, the wide page has 900,000 bytes before it ends.
            const uint32_t lines = l.height > 50 ? 50 : 9;
            const std::string what = Describe(c.format, l);
            const std::string path =
                dir.file("short" + std::string(wren::imaging::FormatExtension(c.format)));
            WriteFile(c.format, path, l, 1, lines);
            const auto pages = wren::imaging::test::ReadAny(path);
            ASSERT_EQ(pages.size(), 1u) << what;
            // PNG states its height in the header ahead of the pixels, so the page keeps its full
            // height and the missing rows come back white.
            EXPECT_EQ(pages[0].height, c.shortened ? lines : l.height) << what;
            ExpectPattern(pages[0], l, 0, lines, what);
        }
}

TEST(ImageWriters, PnmOnAPipeCompletesAShortPage) {
    wren::test::TempDir dir;
    const std::string path = dir.file("pipe.pnm");
    const PageLayout l{5, 4, 1, 8, 300, 300};
    std::FILE* pipe = popen(("cat > " + path).c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    {
        auto writer = wren::imaging::CreateWriter(FileFormat::Pnm, pipe);
        writer->BeginPage(l);
        auto line = PatternLine(l, 0);
        writer->WriteLines(line.data(), 1);
        // Only one of four rows was written. A pipe cannot be rewound to correct the height in the
        // header, so the other three rows must be filled with white, whereas the same format in a
        // regular file is shortened.
        writer->Finish();
    }
    // pclose waits for cat to exit, so the file is complete before it is read.
    ASSERT_EQ(pclose(pipe), 0);
    const auto pages = wren::imaging::test::ReadPnm(path);
    EXPECT_EQ(pages[0].height, 4u);
    ExpectPattern(pages[0], l, 0, 1, "pnm on a pipe");
}

TEST(ImageWriters, RefusesWhatTheFormatCannotHold) {
    wren::test::TempDir dir;
    struct Case {
        FileFormat format;
        PageLayout layout;
        int pages;
    };
    const Case cases[] = {
        {FileFormat::Jpeg, {8, 8, 3, 16, 300, 300}, 1},  // 16 bits
        {FileFormat::Jpeg, {8, 8, 1, 1, 300, 300}, 1},   // line art
        {FileFormat::Png, {8, 8, 3, 1, 300, 300}, 1},    // 1-bit colour
        {FileFormat::Png, {0, 8, 3, 8, 300, 300}, 1},    // empty
        {FileFormat::Png, {8, 8, 3, 8, 0, 300}, 1},      // no resolution
        {FileFormat::Png, {8, 8, 2, 8, 300, 300}, 1},    // two channels
        {FileFormat::Png, {8, 8, 3, 8, 300, 300}, 2},    // a second page
        {FileFormat::Jpeg, {8, 8, 3, 8, 300, 300}, 2},
        {FileFormat::Pnm, {8, 8, 3, 8, 300, 300}, 2},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("x");
        Output out(path);
        auto writer = wren::imaging::CreateWriter(c.format, out.file);
        // The refusal may come from any call in the loop, at the start of a page or at its end, so
        // a flag collects it. Another exception type is not caught and fails the test.
        bool threw = false;
        try {
            for (int p = 0; p < c.pages; ++p) {
                writer->BeginPage(c.layout);
                writer->EndPage();
            }
        } catch (const ImageError&) {
            threw = true;
        }
        EXPECT_TRUE(threw) << Describe(c.format, c.layout) << " pages " << c.pages;
    }
}

TEST(ImageWriters, TiffNeedsASeekableFile) {
    std::FILE* pipe = popen("cat > /dev/null", "w");
    ASSERT_NE(pipe, nullptr);
    {
        auto writer = wren::imaging::CreateWriter(FileFormat::Tiff, pipe);
        // The refusal must come at the start of the page, before any line is handed over. The
        // braces destroy the writer before the pipe is closed.
        EXPECT_THROW(writer->BeginPage({4, 4, 1, 8, 300, 300}), ImageError);
    }
    pclose(pipe);
}

TEST(ImageWriters, AFullDiskIsAnError) {
    // On Linux this device opens normally, but writes to it fail as if the disk had no room left.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    for (FileFormat f : {FileFormat::Png, FileFormat::Pnm, FileFormat::Jpeg, FileFormat::Pdf}) {
        auto writer = wren::imaging::CreateWriter(f, full);
        const PageLayout l{300, 300, 3, 8, 300, 300};
        // stdio buffers its output, so the failure may show only at a later line or in Finish. The
        // whole page therefore sits inside the check.
        EXPECT_THROW(
            {
                writer->BeginPage(l);
                for (uint32_t y = 0; y < l.height; ++y) {
                    auto line = PatternLine(l, y);
                    writer->WriteLines(line.data(), 1);
                }
                writer->Finish();
            },
            ImageError)
            << wren::imaging::FormatName(f);
        // The error flag of a stream stays set until it is cleared. All four writers share this
        // stream, and a flag left from one format could make the next one fail for the wrong
        // reason.
        std::clearerr(full);
    }
    std::fclose(full);
}

TEST(ImageFormats, NamesAndExtensions) {
    using wren::imaging::FormatFromPath;
    using wren::imaging::ParseFormat;
    // Names match in either case and have aliases, such as tif and pgm; an unknown name gives no
    // value rather than a default.
    EXPECT_EQ(ParseFormat("PNG"), FileFormat::Png);
    EXPECT_EQ(ParseFormat("tif"), FileFormat::Tiff);
    EXPECT_EQ(ParseFormat("jpg"), FileFormat::Jpeg);
    EXPECT_EQ(ParseFormat("pgm"), FileFormat::Pnm);
    EXPECT_EQ(ParseFormat("gif"), std::nullopt);
    EXPECT_EQ(FormatFromPath("/a/b/scan.PDF"), FileFormat::Pdf);
    EXPECT_EQ(FormatFromPath("scan.jpeg"), FileFormat::Jpeg);
    EXPECT_EQ(FormatFromPath("scan"), std::nullopt);
    // Only the last path component counts, so the dot in a directory name is not taken for an
    // extension.
    EXPECT_EQ(FormatFromPath("dir.png/scan"), std::nullopt);
}

}  // namespace
