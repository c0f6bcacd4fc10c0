// Turns what lies under the scan window into the lines a scan delivers: area-averaging resampling
// from the image's resolution to the scan resolution, then the scan mode, channel and depth. A
// scan reads its lines from a BandedPage: a band of lines rendered at once, reads copied from it.
//
// Output lines: samples of a pixel in R, G, B order (IR after them when asked for); greyscale one
// sample (IR after it); six-colour modes R, G, B twice; black-and-white one bit per pixel, first
// pixel in the most significant bit, 1 = black. Samples of 8 bits are bytes; deeper samples are
// 16-bit little-endian words holding values up to 2^bits - 1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "sim/image_source.h"

namespace wren::sim {

// A page: an image placed on an area, the rest being background.
struct Page {
    std::shared_ptr<const ImageSource> image;  // may be null: background only
    double offsetX = 0;                        // where the image's top-left corner lies, 1/300 inch
    double offsetY = 0;
    Sample background;
    bool rotate180 = false;  // the image is delivered turned (back pages without flip)
    bool operator==(const Page&) const = default;
};

struct GammaTables {
    std::array<std::vector<uint32_t>, 3> entries;  // red, green, blue
    uint32_t maxValue = 255;
    bool operator==(const GammaTables&) const = default;
};

struct OutputFormat {
    uint32_t scanMode = 1;  // H_COLOR ...
    int bitsPerChannel = 8;
    uint16_t greyChannel = 8;  // H_GREY_*
    bool infrared = false;
    int bwThreshold = 128;  // 8-bit grey below it is black
    bool dither = false;
    std::optional<std::array<double, 9>> matrix;
    std::optional<GammaTables> gamma;
    bool operator==(const OutputFormat&) const = default;
};

// Samples per pixel and bits per sample of a format.
int ChannelCount(const OutputFormat& format);
int BitsPerSample(const OutputFormat& format);
uint32_t BytesPerLine(const OutputFormat& format, uint32_t pixelWidth);

class PageRenderer {
  public:
    // The window's top-left corner in 1/300 inch; pixelWidth pixels per line at xRes, lines at
    // yRes.
    PageRenderer(Page page, double left, double top, uint32_t pixelWidth, uint32_t xRes,
                 uint32_t yRes, OutputFormat format);

    uint32_t bytesPerLine() const { return bytesPerLine_; }
    // True when made with these arguments.
    bool Renders(const Page& page, double left, double top, uint32_t pixelWidth, uint32_t xRes,
                 uint32_t yRes, const OutputFormat& format) const;
    // Writes line `line` of the window (bytesPerLine() bytes), one pixel at a time.
    void RenderLine(uint32_t line, uint8_t* out);
    // Writes lines [first, first + count) one after another: the bytes RenderLine writes, with
    // integer shortcuts where every output pixel is one source pixel (the image's own resolution
    // on its pixel grid, no colour matrix) and the mode handled per line rather than per pixel.
    void RenderLines(uint32_t first, uint32_t count, uint8_t* out);
    // The 16-bit samples of a line before formatting (tests).
    const std::vector<std::array<double, 4>>& ResampleLine(uint32_t line);

  private:
    struct Span {
        int index;  // source column or row; -1 = background
        double weight;
    };
    static std::vector<Span> SpansFor(double start, double step, int sourceSize);
    static void AppendSpans(double start, double step, int sourceSize, std::vector<Span>* spans);
    const Sample* SourceRow(int y);
    // Reads the used columns of source row y (of the page as delivered, turned or not).
    void ReadSourceColumns(int y, Sample* out) const;
    // The line as final 16-bit samples (colour after matrix and gamma, IR) in pixels_.
    void NativeSamples(const Span& row);
    void NativeSamplesByColumn(const Span& row);
    void FinalSamples(const std::vector<std::array<double, 4>>& resampled);
    // The line from integer sums where every column and row weighs whole source pixels (the
    // bytes the double path gives); false where a row does not.
    bool IntegerSamples(const std::vector<Span>& rows);
    // The line as the image's 8-bit colour bytes where the format takes them unchanged (every
    // pixel one source pixel, 8-bit colour without gamma); false where it does not.
    bool NativeRgb8Line(const Span& row, uint8_t* out);
    // The format takes the image's 8-bit colour bytes unchanged (8-bit colour without infrared,
    // gamma or turning).
    bool TakesRgb8Bytes() const;
    // Packs pixels_ into the line's format.
    void Pack(uint32_t line, uint8_t* out) const;
    uint16_t Gamma(int channel, uint16_t v) const;

    Page page_;
    double left_, top_;
    uint32_t xRes_, yRes_;
    uint32_t pixelWidth_;
    OutputFormat format_;
    uint32_t bytesPerLine_;
    double originX_ = 0, originY_ = 0;   // window corner in source pixels
    double stepX_ = 1, stepY_ = 1;       // source pixels per output pixel
    std::vector<Span> columnSpans_;      // the spans of every column, one after another
    std::vector<uint32_t> columnStart_;  // column i: columnSpans_[columnStart_[i] .. [i + 1])
    bool oneToOneX_ = false;             // every column is exactly one source column
    uint32_t insideFirst_ = 0, insideEnd_ = 0;  // oneToOneX_: the columns inside the image
    bool singleSourceX_ = false;
    bool integerColumns_ = false;  // every column weighs whole source pixels, no colour matrix //
                                   // every column lies inside one source column (or the lid)
    int usedFirst_ = 0, usedCount_ = 0;  // the source columns under the window
    std::vector<std::array<double, 4>> accumulator_;
    std::unordered_map<int, std::vector<Sample>> rowCache_;
    std::vector<Sample> pixels_;                 // RenderLines: the line before packing
    std::vector<Sample> sourceRow_;              // RenderLines: one source row, read for one line
    std::vector<std::array<uint64_t, 4>> sums_;  // RenderLines: integer sums of a line
    std::vector<std::array<uint32_t, 4>> columnSums_;  // the same of each source column
    std::vector<uint8_t> rgb8Row_;                     // RenderLines: the same in 8-bit colour
    std::vector<uint32_t> columnOffsets_;  // NativeRgb8Line: each column's pixel in rgb8Row_
    std::vector<Span> lineRows_;           // RenderLines: the source rows of a line
    std::vector<uint8_t> lastLine_;  // RenderLines: the last line of the latest call, when native
    int lastRow_ = 0;                // its source row
    bool lastNative_ = false;        // lastLine_ holds a native line that later lines may copy
    std::vector<std::vector<uint16_t>>
        gammaLookup_;  // RenderLines: the gamma of every 16-bit value
};

// A scan's lines, rendered a band at a time (memory bounded by the band, not by the page); reads
// are copies from the band. With repeatFirstBand the first band is rendered once and stands for
// every band of the page: a device that produces data at memory speed.
class BandedPage {
  public:
    static constexpr size_t kBandBytes = 64u * 1024;

    BandedPage(std::unique_ptr<PageRenderer> renderer, uint32_t lines, bool repeatFirstBand,
               size_t bandBytes = kBandBytes);
    uint32_t bytesPerLine() const { return renderer_->bytesPerLine(); }
    uint32_t bandLines() const { return bandLines_; }
    const PageRenderer& renderer() const { return *renderer_; }
    uint32_t lines() const { return lines_; }
    bool repeatsFirstBand() const { return repeat_; }
    // Copies lines [first, first + count) of the window (first + count <= lines) to out.
    void Read(uint32_t first, uint32_t count, uint8_t* out);

  private:
    std::unique_ptr<PageRenderer> renderer_;
    uint32_t lines_;
    bool repeat_;
    uint32_t bandLines_;
    std::vector<uint8_t> band_;
    uint32_t bandFirst_ = 0;
    uint32_t bandCount_ = 0;  // lines in the band; 0 before the first is rendered
};

}  // namespace wren::sim
