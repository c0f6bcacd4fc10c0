/*
 * Renders a page image lying on a plain background (the lid) into scan lines of a given resolution
 * and sample format. The PageRenderer constructor maps output columns to weighted source columns
 * once and derives flags from them. For each line RenderLines uses those flags to choose between
 * repeating the previous line, copying 8-bit pixels, taking single samples, summing integers and
 * averaging in doubles; except for the first two, the result goes through pixels_ to Pack.
 * BandedPage sits on top and serves reads of any size from a band of rendered lines. Rendering
 * changes member buffers and takes no lock, so one renderer cannot serve two threads at once.
 */
#include "sim/render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "toolkit/constants.h"

namespace wren::sim {
namespace {

// Each value from 0 to 15 occurs once. Used as value x 16 + 8, they give dither thresholds from 8
// to 248.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

uint16_t Clamp16(double v) {
    // Written as a negation so that NaN also becomes 0.
    if (!(v > 0))
        return 0;
    if (v >= 65535)
        return 65535;
    // Adding 0.5 rounds to nearest. v is below 65535 here, so the result cannot pass 65535.
    return static_cast<uint16_t>(v + 0.5);
}

// The weights add up to 1000, so equal channels keep their value, and the largest sum, 65535 x
// 1000 + 500, fits 32 bits.
uint16_t Luminance(uint16_t r, uint16_t g, uint16_t b) {
    return static_cast<uint16_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}

uint8_t To8(uint16_t v) {
    return EightBits(v);
}

// Finds the nearest table entry for v and scales it from 0..maxValue to 16 bits. With 256 entries
// and maxValue 255, v = 32768 picks entry 128; if that holds 128, the result is 32896. An empty
// table or a maxValue of 0 leaves v unchanged, which also avoids a division by zero.
uint16_t ApplyGamma(const std::vector<uint32_t>& table, uint32_t maxValue, uint16_t v) {
    if (table.empty() || maxValue == 0)
        return v;
    const uint64_t n = table.size();
    const uint64_t index = (static_cast<uint64_t>(v) * (n - 1) + 32767) / 65535;
    // Entries above maxValue are capped, or the scaled result could exceed 16 bits.
    const uint64_t e = std::min<uint64_t>(table[index], maxValue);
    return static_cast<uint16_t>((e * 65535 + maxValue / 2) / maxValue);
}

}  // namespace

// Must agree with what RenderLine and PackSamples write per pixel, because BytesPerLine sizes the
// line from it.
int ChannelCount(const OutputFormat& f) {
    switch (f.scanMode) {
        case H_COLOR:
            return f.infrared ? 4 : 3;
        case H_COLOR_S3L:
        case H_COLOR_S3L_RAW:
            return 6;
        case H_GREYSCALE:
            return f.infrared ? 2 : 1;
        default:
            return 1;
    }
}

// Depths between 9 and 15 bits take a whole 16-bit word per sample.
int BitsPerSample(const OutputFormat& f) {
    if (f.scanMode == H_BW)
        return 1;
    return f.bitsPerChannel <= 8 ? 8 : 16;
}

// Rounds up to whole bytes: 10 pixels of H_BW are 10 bits, so 2 bytes. The product is formed in 64
// bits to avoid overflow.
uint32_t BytesPerLine(const OutputFormat& f, uint32_t pixelWidth) {
    const uint64_t bits = static_cast<uint64_t>(pixelWidth) * ChannelCount(f) * BitsPerSample(f);
    return static_cast<uint32_t>((bits + 7) / 8);
}

std::vector<PageRenderer::Span> PageRenderer::SpansFor(double start, double step, int size) {
    std::vector<Span> spans;
    AppendSpans(start, step, size, &spans);
    return spans;
}

// Splits the stretch from start to start + step into the source pixels it covers, each weighted by
// the covered length, so the weights add up to step. With start 1.5, step 2 and size 3 it appends
// {1, 0.5}, {2, 1} and {-1, 0.5}, where index -1 stands for the background.
void PageRenderer::AppendSpans(double start, double step, int size, std::vector<Span>* spans) {
    const double end = start + step;
    double background = 0;
    const auto first = static_cast<long long>(std::floor(start));
    const auto last = static_cast<long long>(std::ceil(end));
    for (long long c = first; c < last; ++c) {
        const double w = std::min<double>(end, c + 1) - std::max<double>(start, c);
        if (w <= 0)
            continue;
        if (c < 0 || c >= size)
            background += w;
        else
            spans->push_back({static_cast<int>(c), w});
    }
    // Everything outside the image is merged into one span at the end, even when it lies before
    // the image: start -1 and step 2 give {0, 1}, then {-1, 1}.
    if (background > 0)
        spans->push_back({-1, background});
}

PageRenderer::PageRenderer(Page page, double left, double top, uint32_t pixelWidth, uint32_t xRes,
                           uint32_t yRes, OutputFormat format)
    : page_(std::move(page)),
      left_(left),
      top_(top),
      xRes_(xRes),
      yRes_(yRes),
      pixelWidth_(pixelWidth),
      format_(std::move(format)),
      bytesPerLine_(BytesPerLine(format_, pixelWidth)),
      accumulator_(pixelWidth) {
    // Without an image the page counts as 300 dpi with width 0, so every column falls on the
    // background.
    const double dpiX = page_.image ? page_.image->dpiX() : 300.0;
    const double dpiY = page_.image ? page_.image->dpiY() : 300.0;
    // Positions on the page are in 1/300 inch and become source pixels here: 30 units at 600 dpi
    // are 60 pixels. The step is the number of source pixels per output pixel, 2 for a 600 dpi
    // image scanned at 300.
    originX_ = (left - page_.offsetX) * dpiX / 300.0;
    originY_ = (top - page_.offsetY) * dpiY / 300.0;
    stepX_ = dpiX / xRes;
    stepY_ = dpiY / yRes;
    const int width = page_.image ? page_.image->width() : 0;
    columnStart_.reserve(pixelWidth + 1);
    for (uint32_t i = 0; i < pixelWidth; ++i) {
        // The spans of column i run from columnStart_[i] up to, but not including, columnStart_[i
        // + 1].
        columnStart_.push_back(static_cast<uint32_t>(columnSpans_.size()));
        AppendSpans(originX_ + i * stepX_, stepX_, width, &columnSpans_);
    }
    // The extra entry gives the last column its end.
    columnStart_.push_back(static_cast<uint32_t>(columnSpans_.size()));
    // True when each column is exactly one whole source or background pixel. An origin half a
    // pixel off the grid splits columns inside the image into two spans and rules this out.
    oneToOneX_ = stepX_ == 1.0 && columnSpans_.size() == pixelWidth;
    for (const Span& span : columnSpans_) oneToOneX_ = oneToOneX_ && span.weight == 1.0;
    // At a step of one pixel the columns on the image form a single run, from insideFirst_ up to
    // insideEnd_. If there are none, both equal pixelWidth.
    if (oneToOneX_) {
        while (insideFirst_ < pixelWidth && columnSpans_[insideFirst_].index < 0) ++insideFirst_;
        insideEnd_ = insideFirst_;
        while (insideEnd_ < pixelWidth && columnSpans_[insideEnd_].index >= 0) ++insideEnd_;
    }
    // Whole source pixels under every column (an integer downsampling on the image's grid): sums
    // of samples are integers, which doubles hold exactly.
    const double area = stepX_ * stepY_;
    // A matrix works on the unrounded averages, so it needs the double path. With stepY_ at most
    // 65536 a column sums to at most 65535 x 65536, just under 2^32.
    integerColumns_ = !format_.matrix && area == std::floor(area) && area >= 1 && area < 1 << 20 &&
                      stepY_ <= 65536;  // a column's sum fits 32 bits
    // A whole area does not prove whole weights, so each column is tested here. Row weights depend
    // on the line and are tested in IntegerSamples.
    for (const Span& span : columnSpans_)
        integerColumns_ = integerColumns_ && span.weight == std::floor(span.weight);
    // Each column has at least one span: as many spans as columns is one span each.
    singleSourceX_ = columnSpans_.size() == pixelWidth;
    // Only the source columns under the window are read.
    usedFirst_ = width;
    usedCount_ = 0;
    int usedLast = -1;
    for (const Span& span : columnSpans_)
        if (span.index >= 0) {
            usedFirst_ = std::min(usedFirst_, span.index);
            usedLast = std::max(usedLast, span.index);
        }
    // Row buffers hold only this range, so they are indexed by source column minus usedFirst_.
    if (usedLast >= usedFirst_)
        usedCount_ = usedLast - usedFirst_ + 1;
    else
        usedFirst_ = 0;
}

void PageRenderer::ReadSourceColumns(int y, Sample* out) const {
    if (usedCount_ == 0)  // the window lies beside the image: nothing to read
        return;
    const ImageSource& image = *page_.image;
    // With width 100, usedFirst_ 10 and usedCount_ 20, columns 70 to 89 are read and reversed, so
    // out starts with column 89, which is 100 - 1 - 10.
    if (page_.rotate180) {
        // Column c of the turned image is column width - 1 - c of the other row.
        image.ReadColumns(image.height() - 1 - y, image.width() - usedFirst_ - usedCount_,
                          usedCount_, out);
        std::reverse(out, out + usedCount_);
    } else {
        image.ReadColumns(y, usedFirst_, usedCount_, out);
    }
}

// Compares everything the constructor was given, since the spans and flags depend on it; positions
// must be exactly equal.
bool PageRenderer::Renders(const Page& page, double left, double top, uint32_t pixelWidth,
                           uint32_t xRes, uint32_t yRes, const OutputFormat& format) const {
    return page_ == page && left_ == left && top_ == top && pixelWidth_ == pixelWidth &&
           xRes_ == xRes && yRes_ == yRes && format_ == format;
}

// Returns the used columns of row y, reading them only if they are not cached, as neighbouring
// lines often share a source row. ResampleLine erases old rows, so the pointer must not be kept
// for later lines.
const Sample* PageRenderer::SourceRow(int y) {
    auto it = rowCache_.find(y);
    if (it != rowCache_.end())
        return it->second.data();
    std::vector<Sample> row(usedCount_);
    ReadSourceColumns(y, row.data());
    return rowCache_.emplace(y, std::move(row)).first->second.data();
}

// The general path: averages all source pixels under each output pixel by covered area. The result
// is accumulator_ itself, so the next call overwrites it.
const std::vector<std::array<double, 4>>& PageRenderer::ResampleLine(uint32_t line) {
    const int height = page_.image ? page_.image->height() : 0;
    const std::vector<Span> rows = SpansFor(originY_ + line * stepY_, stepY_, height);
    // Rows above this line are not needed again.
    const int lowest = rows.empty() || rows.front().index < 0 ? 0 : rows.front().index;
    // This suits lines asked for from top to bottom. Going back up still works, but reads the
    // erased rows again.
    for (auto it = rowCache_.begin(); it != rowCache_.end();)
        it = it->first < lowest ? rowCache_.erase(it) : std::next(it);

    const Sample bg = page_.background;
    // Column weights add up to stepX_ and row weights to stepY_, so dividing the sums by this
    // product gives the average.
    const double area = stepX_ * stepY_;
    for (auto& a : accumulator_) a = {0, 0, 0, 0};
    for (const Span& rowSpan : rows) {
        // A null src marks a row off the image; every column then takes the background.
        const Sample* src = rowSpan.index >= 0 ? SourceRow(rowSpan.index) : nullptr;
        for (uint32_t i = 0; i < pixelWidth_; ++i) {
            double r = 0, g = 0, b = 0, ir = 0;
            const Span* end = columnSpans_.data() + columnStart_[i + 1];
            for (const Span* col = columnSpans_.data() + columnStart_[i]; col != end; ++col) {
                const Sample& s = (src && col->index >= 0) ? src[col->index - usedFirst_] : bg;
                r += col->weight * s.r;
                g += col->weight * s.g;
                b += col->weight * s.b;
                ir += col->weight * s.ir;
            }
            auto& a = accumulator_[i];
            a[0] += rowSpan.weight * r;
            a[1] += rowSpan.weight * g;
            a[2] += rowSpan.weight * b;
            a[3] += rowSpan.weight * ir;
        }
    }
    for (auto& a : accumulator_)
        for (double& v : a) v /= area;
    return accumulator_;
}

// Renders one line through the general path without shortcuts. Its matrix, gamma, sample order and
// threshold steps are repeated in FinalSamples, PackSamples and Pack, so a change to one belongs
// in the other too.
void PageRenderer::RenderLine(uint32_t line, uint8_t* out) {
    const auto& samples = ResampleLine(line);
    // H_BW only sets bits, so the line has to start at zero.
    std::memset(out, 0, bytesPerLine_);
    const int bits = format_.bitsPerChannel;
    const int sampleBits = BitsPerSample(format_);
    size_t pos = 0;  // bytes written (8/16-bit samples)
    auto put = [&](uint16_t v16) {
        if (sampleBits == 8) {
            out[pos++] = To8(v16);
        } else {
            // Samples are low-aligned and written low byte first: at 12 bits 0xFFFF becomes
            // 0x0FFF, stored as FF 0F.
            const uint16_t v = bits >= 16 ? v16 : static_cast<uint16_t>(v16 >> (16 - bits));
            out[pos++] = static_cast<uint8_t>(v & 0xFF);
            out[pos++] = static_cast<uint8_t>(v >> 8);
        }
    };
    for (uint32_t i = 0; i < pixelWidth_; ++i) {
        const auto& s = samples[i];
        double rgb[3] = {s[0], s[1], s[2]};
        // The matrix is row by row and works on unrounded averages. The inputs are copied because
        // rgb is overwritten while they are still needed. Infrared skips both matrix and gamma.
        if (format_.matrix) {
            const auto& m = *format_.matrix;
            const double in[3] = {rgb[0], rgb[1], rgb[2]};
            for (int k = 0; k < 3; ++k)
                rgb[k] = m[3 * k] * in[0] + m[3 * k + 1] * in[1] + m[3 * k + 2] * in[2];
        }
        uint16_t c[3] = {Clamp16(rgb[0]), Clamp16(rgb[1]), Clamp16(rgb[2])};
        if (format_.gamma)
            for (int k = 0; k < 3; ++k)
                c[k] = ApplyGamma(format_.gamma->entries[k], format_.gamma->maxValue, c[k]);
        const uint16_t ir = Clamp16(s[3]);
        auto grey = [&]() -> uint16_t {
            switch (format_.greyChannel) {
                case H_GREY_RED:
                    return c[0];
                case H_GREY_GREEN:
                    return c[1];
                case H_GREY_BLUE:
                    return c[2];
                default:
                    return Luminance(c[0], c[1], c[2]);
            }
        };
        switch (format_.scanMode) {
            case H_COLOR:
                put(c[0]), put(c[1]), put(c[2]);
                if (format_.infrared)
                    put(ir);
                break;
            case H_COLOR_S3L:
            case H_COLOR_S3L_RAW:
                for (int twice = 0; twice < 2; ++twice) put(c[0]), put(c[1]), put(c[2]);
                break;
            case H_GREYSCALE:
                put(grey());
                if (format_.infrared)
                    put(ir);
                break;
            case H_BW: {
                // A dark pixel sets its bit, leftmost pixel in the highest bit: pixel 10 is 0x20
                // in byte 1. When dithering, an 8-bit grey of 0 sets the bit at every position and
                // 255 at none.
                const int threshold =
                    format_.dither ? kBayer[line % 4][i % 4] * 16 + 8 : format_.bwThreshold;
                if (To8(grey()) < threshold)
                    out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
                break;
            }
            default:
                break;
        }
    }
}

// Needs format_.gamma to be set. The lookup table is filled by ApplyGamma, so both branches give
// the same value.
uint16_t PageRenderer::Gamma(int channel, uint16_t v) const {
    if (!gammaLookup_.empty())
        return gammaLookup_[channel][v];
    return ApplyGamma(format_.gamma->entries[channel], format_.gamma->maxValue, v);
}

// Fills pixels_ for a line that lies in one source row, with one span per column. RenderLines
// checks both conditions and sizes pixels_ beforehand.
void PageRenderer::NativeSamples(const Span& row) {
    const Sample bg = page_.background;
    if (oneToOneX_) {
        // Consecutive source columns: those inside the image are read in place.
        Sample* inside = pixels_.data() + insideFirst_;
        std::fill(pixels_.data(), inside, bg);
        // The used columns are exactly the inside run here, so the read fills the gap between the
        // two background parts.
        if (row.index >= 0)
            ReadSourceColumns(row.index, inside);
        else
            std::fill(inside, pixels_.data() + insideEnd_, bg);
        std::fill(pixels_.data() + insideEnd_, pixels_.data() + pixelWidth_, bg);
    } else {
        NativeSamplesByColumn(row);
    }
    // Integer samples pass the averaging and the rounding unchanged; only gamma is left.
    if (format_.gamma)
        for (Sample& p : pixels_) {
            p.r = Gamma(0, p.r);
            p.g = Gamma(1, p.g);
            p.b = Gamma(2, p.b);
        }
}

// Handles columns that share a source pixel: a 300 dpi image scanned at 600 has columns 0 and 1
// both on source column 0. With one span per column, columnSpans_[i] belongs to column i.
void PageRenderer::NativeSamplesByColumn(const Span& row) {
    const Sample* src = nullptr;
    if (row.index >= 0) {
        sourceRow_.resize(usedCount_);
        ReadSourceColumns(row.index, sourceRow_.data());
        src = sourceRow_.data();
    }
    const Sample bg = page_.background;
    for (uint32_t i = 0; i < pixelWidth_; ++i) {
        const int index = columnSpans_[i].index;
        pixels_[i] = (src && index >= 0) ? src[index - usedFirst_] : bg;
    }
}

// Fills pixels_ using integer sums. A fractional row weight returns false before pixels_ is
// touched, and RenderLines then falls back to ResampleLine.
bool PageRenderer::IntegerSamples(const std::vector<Span>& rows) {
    for (const Span& row : rows)
        if (row.weight != std::floor(row.weight))
            return false;
    // The double path's sums of whole-pixel weights times samples are integers it holds exactly:
    // summed as integers they are the same numbers.
    // Rows first: each source column's weighted sum down the line's rows, then the columns'.
    columnSums_.assign(usedCount_, {0, 0, 0, 0});
    // Rows on the lid are only counted, not summed; their colour is added once per pixel below.
    uint64_t lidRows = 0, allRows = 0;
    for (const Span& row : rows) {
        const auto weight = static_cast<uint32_t>(row.weight);
        allRows += weight;
        if (row.index < 0) {
            lidRows += weight;
            continue;
        }
        if (usedCount_ == 0)  // every column on the lid
            continue;
        sourceRow_.resize(usedCount_);
        ReadSourceColumns(row.index, sourceRow_.data());
        const Sample* src = sourceRow_.data();
        static_assert(sizeof(Sample) == 4 * sizeof(uint16_t), "samples are four words");
        // Rows inside the image weigh one source row each: sums without products.
        uint32_t* sums = columnSums_.data()->data();
        const uint16_t* samples = &src->r;
        const size_t n = 4 * static_cast<size_t>(usedCount_);
        if (weight == 1)
            for (size_t k = 0; k < n; ++k) sums[k] += samples[k];
        else
            for (size_t k = 0; k < n; ++k) sums[k] += weight * samples[k];
    }
    const Sample bg = page_.background;
    const std::array<uint64_t, 4> lid = {bg.r, bg.g, bg.b, bg.ir};
    sums_.resize(pixelWidth_);
    for (uint32_t i = 0; i < pixelWidth_; ++i) {
        std::array<uint64_t, 4> total = {0, 0, 0, 0};
        uint64_t lidWeight = 0;  // lid under this pixel, in source pixels
        for (uint32_t k = columnStart_[i]; k < columnStart_[i + 1]; ++k) {
            const Span& col = columnSpans_[k];
            const auto w = static_cast<uint64_t>(col.weight);
            // A column off the image is lid in every row, any other only in the lid rows. For a 2
            // x 2 pixel with one column and one row off the image, that is 2 + 1 = 3 parts lid and
            // one image sample.
            if (col.index < 0) {
                lidWeight += w * allRows;
                continue;
            }
            lidWeight += w * lidRows;
            const auto& sum = columnSums_[col.index - usedFirst_];
            if (w == 1)
                for (int ch = 0; ch < 4; ++ch) total[ch] += sum[ch];
            else
                for (int ch = 0; ch < 4; ++ch) total[ch] += w * sum[ch];
        }
        for (int ch = 0; ch < 4; ++ch) total[ch] += lidWeight * lid[ch];
        sums_[i] = total;
    }
    // The exact sums in doubles, divided and rounded as the double path divides and rounds its
    // own (exact) sums.
    const double area = stepX_ * stepY_;
    // The area is below 2^20, so sums stay far below 2^53 and convert exactly. A sum of 10 over an
    // area of 4 is 2.5, rounded to 3.
    auto average = [area](uint64_t sum) { return Clamp16(static_cast<double>(sum) / area); };
    for (uint32_t i = 0; i < pixelWidth_; ++i) {
        const auto& sum = sums_[i];
        Sample& p = pixels_[i];
        p = {average(sum[0]), average(sum[1]), average(sum[2]), average(sum[3])};
        if (format_.gamma) {
            p.r = Gamma(0, p.r);
            p.g = Gamma(1, p.g);
            p.b = Gamma(2, p.b);
        }
    }
    return true;
}

// Turns ResampleLine's averages into pixels_: matrix first, then rounding to 16 bits, then gamma,
// which works on 16-bit values. Infrared is only rounded.
void PageRenderer::FinalSamples(const std::vector<std::array<double, 4>>& resampled) {
    for (uint32_t i = 0; i < pixelWidth_; ++i) {
        const auto& s = resampled[i];
        double rgb[3] = {s[0], s[1], s[2]};
        if (format_.matrix) {
            const auto& m = *format_.matrix;
            const double in[3] = {rgb[0], rgb[1], rgb[2]};
            for (int k = 0; k < 3; ++k)
                rgb[k] = m[3 * k] * in[0] + m[3 * k + 1] * in[1] + m[3 * k + 2] * in[2];
        }
        Sample& p = pixels_[i];
        p = {Clamp16(rgb[0]), Clamp16(rgb[1]), Clamp16(rgb[2]), Clamp16(s[3])};
        if (format_.gamma) {
            p.r = Gamma(0, p.r);
            p.g = Gamma(1, p.g);
            p.b = Gamma(2, p.b);
        }
    }
}

namespace {

// Expects samples after matrix and gamma, as in RenderLine. Any other channel value gives the
// luminance.
uint16_t GreyOf(uint16_t channel, const Sample& p) {
    switch (channel) {
        case H_GREY_RED:
            return p.r;
        case H_GREY_GREEN:
            return p.g;
        case H_GREY_BLUE:
            return p.b;
        default:
            return Luminance(p.r, p.g, p.b);
    }
}

// Writes the samples of every pixel in the order of the mode through put(out, value).
template <class Put>
uint8_t* PackSamples(const OutputFormat& f, const std::vector<Sample>& pixels, uint8_t* out,
                     Put put) {
    // put returns the position after what it wrote, so the innermost call writes first: red,
    // green, blue. Modes not listed write nothing; Pack deals with H_BW before coming here.
    switch (f.scanMode) {
        case H_COLOR:
            if (f.infrared) {
                for (const Sample& p : pixels) out = put(put(put(put(out, p.r), p.g), p.b), p.ir);
            } else {
                for (const Sample& p : pixels) out = put(put(put(out, p.r), p.g), p.b);
            }
            break;
        case H_COLOR_S3L:
        case H_COLOR_S3L_RAW:
            for (const Sample& p : pixels) {
                out = put(put(put(out, p.r), p.g), p.b);
                out = put(put(put(out, p.r), p.g), p.b);
            }
            break;
        case H_GREYSCALE:
            if (f.infrared) {
                for (const Sample& p : pixels) out = put(put(out, GreyOf(f.greyChannel, p)), p.ir);
            } else {
                for (const Sample& p : pixels) out = put(out, GreyOf(f.greyChannel, p));
            }
            break;
        default:
            break;
    }
    return out;
}

}  // namespace

// Turns pixels_ into the bytes of one line. The line number matters only for the row of the dither
// pattern.
void PageRenderer::Pack(uint32_t line, uint8_t* out) const {
    if (format_.scanMode == H_BW) {
        std::memset(out, 0, bytesPerLine_);
        for (uint32_t i = 0; i < pixelWidth_; ++i) {
            const int threshold =
                format_.dither ? kBayer[line % 4][i % 4] * 16 + 8 : format_.bwThreshold;
            if (To8(GreyOf(format_.greyChannel, pixels_[i])) < threshold)
                out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
        return;
    }
    if (BitsPerSample(format_) == 8) {
        PackSamples(format_, pixels_, out, [](uint8_t* o, uint16_t v) {
            *o = To8(v);
            return o + 1;
        });
        return;
    }
    const int shift = format_.bitsPerChannel >= 16 ? 0 : 16 - format_.bitsPerChannel;
    if constexpr (std::endian::native == std::endian::little) {
        // Full 16-bit colour words are the sample's own, in its order: red, green, blue, IR.
        static_assert(sizeof(Sample) == 8 && offsetof(Sample, r) == 0 && offsetof(Sample, g) == 2 &&
                          offsetof(Sample, b) == 4 && offsetof(Sample, ir) == 6,
                      "a sample is its four words in line order");
        // An empty line must not get here, because the last pixel is stored outside the loop.
        if (format_.scanMode == H_COLOR && shift == 0 && pixelWidth_ > 0) {
            if (format_.infrared) {
                std::memcpy(out, pixels_.data(), sizeof(Sample) * pixelWidth_);
                return;
            }
            // Each pixel's six bytes as one 8-byte store, whose last two bytes the next pixel's
            // store writes over; the last pixel's six bytes alone.
            uint32_t i = 0;
            // Three pixels write bytes 0 to 7, 6 to 13 and 12 to 17; a full 8-byte store for the
            // last would run two bytes past the line.
            for (; i + 1 < pixelWidth_; ++i) std::memcpy(out + 6 * size_t(i), &pixels_[i], 8);
            std::memcpy(out + 6 * size_t(i), &pixels_[i], 6);
            return;
        }
    }
    PackSamples(format_, pixels_, out, [shift](uint8_t* o, uint16_t v16) {
        const auto v = static_cast<uint16_t>(v16 >> shift);
        o[0] = static_cast<uint8_t>(v & 0xFF);
        o[1] = static_cast<uint8_t>(v >> 8);
        return o + 2;
    });
}

// Gamma needs the 16-bit samples, infrared a fourth channel and a turned page reversed columns, so
// all three rule out the direct bytes. A matrix is not tested here: RenderLines relies on the
// answer only when nativeColumns has excluded one.
bool PageRenderer::TakesRgb8Bytes() const {
    return format_.scanMode == H_COLOR && BitsPerSample(format_) == 8 && !format_.infrared &&
           !format_.gamma && !page_.rotate180;
}

// Writes the finished bytes of a line without pixels_ or Pack. When it returns false, out is
// untouched and RenderLines takes the sample path.
bool PageRenderer::NativeRgb8Line(const Span& row, uint8_t* out) {
    // 8-bit samples are the 16-bit ones rounded: the image gives them at once.
    if (!TakesRgb8Bytes())
        return false;
    const Sample& bg = page_.background;
    const uint8_t background[3] = {To8(bg.r), To8(bg.g), To8(bg.b)};
    // This also covers a page without an image, whose rows all have index -1, so the image is not
    // dereferenced below.
    if (row.index < 0) {
        for (uint32_t i = 0; i < pixelWidth_; ++i) std::memcpy(out + 3 * i, background, 3);
        return true;
    }
    const ImageSource& image = *page_.image;
    if (oneToOneX_) {
        // Consecutive source columns: those inside the image are one read.
        for (uint32_t i = 0; i < insideFirst_; ++i) std::memcpy(out + 3 * i, background, 3);
        // Without a column on the image, insideFirst_ equals pixelWidth_ and would index past the
        // spans.
        if (insideEnd_ > insideFirst_)
            image.ReadRgb8Columns(row.index, columnSpans_[insideFirst_].index,
                                  static_cast<int>(insideEnd_ - insideFirst_),
                                  out + 3 * insideFirst_);
        for (uint32_t i = insideEnd_; i < pixelWidth_; ++i) std::memcpy(out + 3 * i, background, 3);
        return true;
    }
    // The used source columns, the background pixel after them and a byte to spare: every
    // column's pixel is a 4-byte load at its offset, stored over the next pixel's first byte,
    // which that pixel's own store writes; the last pixel is stored as its 3 bytes.
    const size_t backgroundAt = 3 * static_cast<size_t>(usedCount_);
    // With 5 used columns the background sits at byte 15 and a 4-byte load there ends at byte 18,
    // the last of 19.
    rgb8Row_.resize(backgroundAt + 4);
    if (usedCount_ > 0)
        image.ReadRgb8Columns(row.index, usedFirst_, usedCount_, rgb8Row_.data());
    std::memcpy(rgb8Row_.data() + backgroundAt, background, 3);
    // The offsets depend only on the constructor's spans, so they are kept for later lines.
    if (columnOffsets_.empty()) {
        columnOffsets_.resize(pixelWidth_);
        for (uint32_t i = 0; i < pixelWidth_; ++i) {
            const int index = columnSpans_[i].index;
            columnOffsets_[i] = index >= 0 ? 3 * static_cast<uint32_t>(index - usedFirst_)
                                           : static_cast<uint32_t>(backgroundAt);
        }
    }
    const uint8_t* src = rgb8Row_.data();
    const uint32_t* offsets = columnOffsets_.data();
    uint32_t i = 0;
    for (; i + 1 < pixelWidth_; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, src + offsets[i], 4);
        std::memcpy(out + 3 * static_cast<size_t>(i), &pixel, 4);
    }
    if (i < pixelWidth_)
        std::memcpy(out + 3 * static_cast<size_t>(i), src + offsets[i], 3);
    return true;
}

// Renders count lines from first into out, which must hold count x bytesPerLine_ bytes. It leaves
// the last line's bytes behind for the next call when they can be reused.
void PageRenderer::RenderLines(uint32_t first, uint32_t count, uint8_t* out) {
    pixels_.resize(pixelWidth_);
    // Filling the table costs 3 x 65536 evaluations, so it waits for a call with more pixels than
    // 65536: at 2480 pixels a line, 27 lines build it and 26 do not.
    if (format_.gamma && gammaLookup_.empty() &&
        static_cast<uint64_t>(count) * pixelWidth_ > 65536) {
        std::vector<std::vector<uint16_t>> lookup(3, std::vector<uint16_t>(65536));
        for (int k = 0; k < 3; ++k)
            for (uint32_t v = 0; v < 65536; ++v)
                lookup[k][v] = ApplyGamma(format_.gamma->entries[k], format_.gamma->maxValue,
                                          static_cast<uint16_t>(v));
        // Moved in only when complete, so a failed allocation leaves the table empty and Gamma
        // keeps computing.
        gammaLookup_ = std::move(lookup);
    }
    // A pixel inside one source pixel (the image's resolution or an integer multiple of it, on
    // its grid) is that pixel: the average of one sample is the sample.
    const bool nativeColumns = singleSourceX_ && !format_.matrix;
    const int height = page_.image ? page_.image->height() : 0;
    // Lines inside the same source row are the same line, unless the dither moves with the line;
    // lines of the image's 8-bit bytes are also the same for rows the image says are alike.
    const bool rowsRepeat = !(format_.scanMode == H_BW && format_.dither);
    const bool rgb8 = TakesRgb8Bytes();
    // Two rows on the lid both have index -1 and match. The image is asked only about rows that
    // lie inside it.
    auto sameLine = [&](int row, int previous) {
        return row == previous ||
               (rgb8 && row >= 0 && previous >= 0 && page_.image->SameRgb8Rows(row, previous));
    };
    // The line before the first is the last one of the previous call, kept in lastLine_.
    int previousRow = lastRow_;
    // The previous call need not have ended just above first: a line that can be repeated depends
    // on its source row, not on its own number.
    bool previousNative = lastNative_ && nativeColumns;
    std::vector<Span>& rows = lineRows_;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t line = first + i;
        uint8_t* lineOut = out + static_cast<size_t>(i) * bytesPerLine_;
        rows.clear();
        if (nativeColumns || integerColumns_)
            AppendSpans(originY_ + line * stepY_, stepY_, height, &rows);
        const bool native = nativeColumns && rows.size() == 1;
        if (nativeColumns) {
            if (native && rowsRepeat && previousNative && sameLine(rows[0].index, previousRow)) {
                std::memcpy(lineOut, i > 0 ? lineOut - bytesPerLine_ : lastLine_.data(),
                            bytesPerLine_);
                continue;
            }
            previousNative = native;
            // The 0 is not used, because previousNative is false in that case.
            previousRow = native ? rows[0].index : 0;
            if (native && NativeRgb8Line(rows[0], lineOut))
                continue;
        }
        // From cheapest to most general. IntegerSamples can still refuse a line, and then the
        // doubles take over.
        if (native)
            NativeSamples(rows[0]);
        else if (!integerColumns_ || !IntegerSamples(rows))
            FinalSamples(ResampleLine(line));
        Pack(line, lineOut);
    }
    // previousRow is the row of the last line's bytes (a copied line has the bytes of the row it
    // was copied from).
    lastNative_ = count > 0 && previousNative && rowsRepeat;
    // Kept as a copy because out belongs to the caller. A call with count 0 clears lastNative_, so
    // the next call starts without a previous line.
    if (lastNative_) {
        lastLine_.resize(bytesPerLine_);
        std::memcpy(lastLine_.data(), out + static_cast<size_t>(count - 1) * bytesPerLine_,
                    bytesPerLine_);
        lastRow_ = previousRow;
    }
}

BandedPage::BandedPage(std::unique_ptr<PageRenderer> renderer, uint32_t lines, bool repeatFirstBand,
                       size_t bandBytes)
    : renderer_(std::move(renderer)), lines_(lines), repeat_(repeatFirstBand) {
    // At least 1, so that an empty line does not divide by zero. With 7440 bytes a line, a
    // bandBytes of 65536 gives 8 lines.
    const size_t bpl = std::max<size_t>(1, renderer_->bytesPerLine());
    bandLines_ = static_cast<uint32_t>(
        std::clamp<size_t>(bandBytes / bpl, 1, std::max<uint32_t>(lines_, 1)));
}

// Copies lines from the held band, rendering another when needed. Lines past the end of the page
// are cut off and their part of out is left as it was.
void BandedPage::Read(uint32_t first, uint32_t count, uint8_t* out) {
    const size_t bpl = renderer_->bytesPerLine();
    count = first < lines_ ? std::min(count, lines_ - first) : 0;
    while (count > 0) {
        const uint32_t start = repeat_ ? 0 : first - first % bandLines_;
        const bool inBand =
            bandCount_ > 0 && first >= bandFirst_ && first < bandFirst_ + bandCount_;
        // If the first line is in the held band, that part is copied first and the next round may
        // render the rest directly. The held band stays valid either way.
        if (!repeat_ && !inBand && count >= bandLines_) {
            // A band's worth or more: rendered straight into the reader's buffer, no copy.
            renderer_->RenderLines(first, count, out);
            return;
        }
        if (bandCount_ == 0 || bandFirst_ != start) {
            band_.resize(bandLines_ * bpl);
            bandFirst_ = start;
            // The last band of a page may be shorter.
            bandCount_ = std::min(bandLines_, lines_ - start);
            renderer_->RenderLines(start, bandCount_, band_.data());
        }
        const uint32_t offset = repeat_ ? first % bandLines_ : first - bandFirst_;
        const uint32_t n = std::min(count, bandCount_ - offset);
        std::memcpy(out, band_.data() + offset * bpl, n * bpl);
        out += n * bpl;
        first += n;
        count -= n;
    }
}

}  // namespace wren::sim
