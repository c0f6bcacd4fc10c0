// Turns what lies under the scan window into the lines a scan delivers: area-averaging resampling
// from the image's resolution to the scan resolution, then the scan mode, channel and depth.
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
};

struct GammaTables {
    std::array<std::vector<uint32_t>, 3> entries;  // red, green, blue
    uint32_t maxValue = 255;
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
    // Writes line `line` of the window (bytesPerLine() bytes).
    void RenderLine(uint32_t line, uint8_t* out);
    // The 16-bit samples of a line before formatting (tests).
    const std::vector<std::array<double, 4>>& ResampleLine(uint32_t line);

  private:
    struct Span {
        int index;  // source column or row; -1 = background
        double weight;
    };
    static std::vector<Span> SpansFor(double start, double step, int sourceSize);
    const Sample* SourceRow(int y);

    Page page_;
    uint32_t pixelWidth_;
    OutputFormat format_;
    uint32_t bytesPerLine_;
    double originX_ = 0, originY_ = 0;   // window corner in source pixels
    double stepX_ = 1, stepY_ = 1;       // source pixels per output pixel
    std::vector<Span> columnSpans_;      // the spans of every column, one after another
    std::vector<uint32_t> columnStart_;  // column i: columnSpans_[columnStart_[i] .. [i + 1])
    bool oneToOneX_ = false;             // every column is exactly one source column
    std::vector<std::array<double, 4>> accumulator_;
    std::unordered_map<int, std::vector<Sample>> rowCache_;
};

}  // namespace wren::sim
