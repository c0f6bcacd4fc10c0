/*
 * Supplies scanner pixels by row and column range, either from PNG files held in memory, from a
 * caller's samples, or from test charts computed on demand. The factory functions check sizes and
 * hand out immutable shared images; the read methods then index without bounds checks, so callers
 * must stay inside width and height. Reads come as 16-bit samples with infrared or as packed 8-bit
 * RGB, and the 8-bit path copies stored bytes where it can and converts from samples otherwise.
 * Charts build their per-column tables on the first read, and a row then adds only what depends on
 * y.
 */
#include "sim/image_source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "sim/png_codec.h"

namespace wren::sim {
namespace {

// Samples of a few columns at a time, converted as they come: no row-sized buffer.
void ConvertToRgb8(const ImageSource& image, int y, int x, int count, uint8_t* out) {
    constexpr int kChunk = 256;
    Sample chunk[kChunk];
    // A count of 600 is read as 256, 256 and 88 columns. The inner loop moves out along, so the
    // pieces join without gaps, and a count of 0 writes nothing.
    for (int done = 0; done < count; done += kChunk) {
        const int n = std::min(kChunk, count - done);
        image.ReadColumns(y, x + done, n, chunk);
        for (int i = 0; i < n; ++i, out += 3) {
            out[0] = EightBits(chunk[i].r);
            out[1] = EightBits(chunk[i].g);
            out[2] = EightBits(chunk[i].b);
        }
    }
}

// 8-bit samples stored as bytes, deeper ones as words: a page-sized 16-bit image is large.
template <class T>
class StoredImage final : public ImageSource {
  public:
    // rgb holds three interleaved values per pixel, row by row; ir holds one per pixel, or is
    // empty when the image has no infrared channel.
    StoredImage(int width, int height, double dpiX, double dpiY, std::vector<T> rgb,
                std::vector<T> ir)
        : ImageSource(width, height, dpiX, dpiY), rgb_(std::move(rgb)), ir_(std::move(ir)) {}

    void ReadColumns(int y, int x0, int count, Sample* out) const override {
        const size_t w = static_cast<size_t>(width());
        const T* row = rgb_.data() + static_cast<size_t>(y) * w * 3;
        // Without an infrared plane every pixel reports 0xFFFF, the same value a chart gives where
        // there is no dust.
        const T* irRow = ir_.empty() ? nullptr : ir_.data() + static_cast<size_t>(y) * w;
        for (int i = 0; i < count; ++i) {
            const size_t x = static_cast<size_t>(x0 + i);
            out[i].r = Widen(row[3 * x]);
            out[i].g = Widen(row[3 * x + 1]);
            out[i].b = Widen(row[3 * x + 2]);
            out[i].ir = irRow ? Widen(irRow[x]) : 0xFFFF;
        }
    }

    // Only byte storage can lend its row directly. The null from 16-bit storage sends
    // ImageSource::ReadRgb8Columns to the sample conversion instead.
    const uint8_t* Rgb8Row(int y) const override {
        if constexpr (sizeof(T) == 1)
            return rgb_.data() + static_cast<size_t>(y) * static_cast<size_t>(width()) * 3;
        else
            return nullptr;
    }

  private:
    // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 255 becomes
    // exactly 65535; a shift by 8 would leave white short of full scale.
    static uint16_t Widen(T v) {
        if constexpr (sizeof(T) == 1)
            return static_cast<uint16_t>(v * 257);
        else
            return v;
    }
    std::vector<T> rgb_;
    std::vector<T> ir_;
};

class MemoryImage final : public ImageSource {
  public:
    MemoryImage(int width, int height, double dpi, std::vector<Sample> pixels)
        : ImageSource(width, height, dpi, dpi), pixels_(std::move(pixels)) {}
    // Samples are stored in the form they are read, so a range is one copy. MakeMemoryImage has
    // checked that pixels covers width times height, which keeps any range inside the image within
    // the vector.
    void ReadColumns(int y, int x, int count, Sample* out) const override {
        std::memcpy(out, pixels_.data() + static_cast<size_t>(y) * width() + x,
                    sizeof(Sample) * static_cast<size_t>(count));
    }

  private:
    std::vector<Sample> pixels_;
};

// PNG stores 16-bit samples high byte first, so the bytes 0x12 0x34 become 0x1234 whatever the
// host's byte order. T must match d.depth: the byte version copies the data as it is. Empty data
// gives an empty vector, which StoredImage takes as no infrared.
template <class T>
std::vector<T> Samples(const PngData& d) {
    std::vector<T> out;
    if constexpr (sizeof(T) == 1) {
        out = d.bytes;
    } else {
        out.resize(d.bytes.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<uint16_t>((d.bytes[2 * i] << 8) | d.bytes[2 * i + 1]);
    }
    return out;
}

// Maps 0..n-1 onto 0..65535 with both ends exact: Ramp(1, 3) is 32767. A single row or column
// gives 0 rather than a division by zero, and the 64-bit product is needed because v * 65535
// overflows an int once v passes 32768.
uint16_t Ramp(int v, int n) {
    return n <= 1 ? 0 : static_cast<uint16_t>((static_cast<int64_t>(v) * 65535) / (n - 1));
}

// Keeps no pixels: each value follows from its position, so any split of a row into ranges gives
// the same samples. A new kind needs its case in ReadColumns, SameRgb8Rows and MakeTables, and its
// name in MakeChart.
class ChartImage final : public ImageSource {
  public:
    enum class Kind { Gradient, ColorBars, Grid, Checker, Solid, Photo };
    ChartImage(Kind kind, int width, int height, double dpi, Sample colour, bool dust)
        : ImageSource(width, height, dpi, dpi), kind_(kind), colour_(colour), dust_(dust) {
        gridPitch_ = std::max(4, static_cast<int>(dpiX() / 2));  // half an inch
        gridLine_ = std::max(1, static_cast<int>(dpiX() / 150));
        checkerCell_ = std::max(1, static_cast<int>(dpiX() / 10));
    }

    void ReadColumns(int y, int x0, int count, Sample* out) const override {
        const int h = height(), x1 = x0 + count;
        const Tables& t = tables();
        switch (kind_) {
            case Kind::Gradient: {
                // Red ramps across, green down; blue alternates in 16-pixel cells.
                const uint16_t g = Ramp(y, h);
                // Rows 0 to 15 use the first table, 16 to 31 the second, then the first again.
                // Green is 0 in the tables and is filled in per row below.
                const Sample* row = t.gradientRows[(y / 16) % 2].data();
                for (int x = x0; x < x1; ++x) {
                    Sample p = row[x];
                    p.g = g;
                    out[x - x0] = p;
                }
                break;
            }
            case Kind::ColorBars:
                std::copy(t.barRow.begin() + x0, t.barRow.begin() + x1, out);
                break;
            case Kind::Grid: {
                const bool rowInk = RowInk(y);
                for (int x = x0; x < x1; ++x) {
                    // The condition groups as (rowInk || columnBit): a pixel is black when either
                    // its row or its column lies on a line.
                    const uint16_t v = rowInk || t.columnBit[x] ? 0 : 0xFFFF;
                    out[x - x0] = {v, v, v, 0xFFFF};
                }
                break;
            }
            case Kind::Checker: {
                const int rowBit = (y / checkerCell_) % 2;
                for (int x = x0; x < x1; ++x) {
                    // The cell at the top left has parity 0 + 0 and is white; an odd sum is black.
                    const uint16_t v = (t.columnBit[x] + rowBit) % 2 ? 0 : 0xFFFF;
                    out[x - x0] = {v, v, v, 0xFFFF};
                }
                break;
            }
            case Kind::Solid:
                std::fill(out, out + count, colour_);
                break;
            case Kind::Photo: {
                // Red is the wave of 9 * fx + 2 * fy and blue that of 5 * fx + 5 * fy + 2. With
                // sin(a + b) = sin a * cos b + cos a * sin b, the column parts come from the table
                // and the row parts are worked out once here, so no pixel needs a sine of its own.
                // Green depends on the row alone.
                const double fy = static_cast<double>(y) / h;
                const double b1 = fy * 2.0, b3 = fy * 5.0 + 2.0;
                const double s1 = std::sin(b1), c1 = std::cos(b1), s3 = std::sin(b3),
                             c3 = std::cos(b3);
                const uint16_t g = Wave(std::sin(fy * 7.0 + 1.0));
                for (int x = x0; x < x1; ++x) {
                    const auto& c = t.photo[x];
                    out[x - x0] = {Wave(c[0] * c1 + c[1] * s1), g, Wave(c[2] * c3 + c[3] * s3),
                                   0xFFFF};
                }
                break;
            }
        }
        // Dust goes on last because it darkens the colours already in out.
        if (dust_)
            AddDust(y, x0, x1, out);
    }

    void ReadRgb8Columns(int y, int x0, int count, uint8_t* out) const override {
        // The 8-bit tables exist only for the gradient, and they know nothing of dust; everything
        // else goes through ReadColumns.
        if (kind_ != Kind::Gradient || dust_) {
            ConvertToRgb8(*this, y, x0, count, out);
            return;
        }
        // Red and blue of the row's cell parity with green slotted in, sixteen bytes at a time.
        const Tables& t = tables();
        // Ramp and then EightBits, as ConvertToRgb8 would have it, so both paths give identical
        // bytes.
        const uint8_t g = EightBits(Ramp(y, height()));
        const uint8_t* redBlue = t.redBlue8[(y / 16) % 2].data() + 3 * static_cast<size_t>(x0);
        const uint8_t* mask = t.greenMask8.data() + 3 * static_cast<size_t>(x0);
        const size_t n = 3 * static_cast<size_t>(count);
        using Bytes16 = uint8_t __attribute__((vector_size(16)));
        Bytes16 green;
        std::memset(&green, g, sizeof green);
        size_t k = 0;
        // Sixteen is no multiple of three, so green falls on different bytes from block to block;
        // the mask, read at the same offset, tells where. The OR works because redBlue is 0 in the
        // green slots and the mask is 0 elsewhere. memcpy is used since x0 can put the pointers at
        // any alignment.
        for (; k + sizeof(Bytes16) <= n; k += sizeof(Bytes16)) {
            Bytes16 bytes, slots;
            std::memcpy(&bytes, redBlue + k, sizeof bytes);
            std::memcpy(&slots, mask + k, sizeof slots);
            bytes |= slots & green;
            std::memcpy(out + k, &bytes, sizeof bytes);
        }
        // The bytes short of a full block: 10 columns are 30 bytes, one block of 16 and then 14
        // here.
        for (; k < n; ++k) out[k] = static_cast<uint8_t>(redBlue[k] | (mask[k] & g));
    }

    // True is a promise that both rows read alike in 8 bits; false promises nothing, as the photo
    // chart answers it without comparing. The tests must follow ReadColumns: with 30-pixel checker
    // cells, rows 5 and 65 lie in cells 0 and 2, both even, and so match.
    bool SameRgb8Rows(int a, int b) const override {
        if (a == b)
            return true;
        if (dust_)  // the spots lie on some rows only
            return false;
        const int h = height();
        switch (kind_) {
            case Kind::Gradient:  // green and the blue cells' parity vary down the chart
                return (a / 16) % 2 == (b / 16) % 2 &&
                       EightBits(Ramp(a, h)) == EightBits(Ramp(b, h));
            case Kind::ColorBars:
            case Kind::Solid:
                return true;
            case Kind::Grid:
                return RowInk(a) == RowInk(b);
            case Kind::Checker:
                return (a / checkerCell_) % 2 == (b / checkerCell_) % 2;
            case Kind::Photo:
                return false;
        }
        return false;
    }

  private:
    // The second test draws a closing line along the bottom edge, which the pitch alone would
    // often miss. ReadColumns and SameRgb8Rows share this so that they cannot disagree.
    bool RowInk(int y) const { return y % gridPitch_ < gridLine_ || y >= height() - gridLine_; }

    // Dust spots: infrared drops, colour darkens a little. out[0] is column x0.
    void AddDust(int y, int x0, int x1, Sample* out) const {
        const int w = width(), h = height();
        const int radius = std::max(1, static_cast<int>(dpiX() / 60));
        for (int i = 1; i <= 5; ++i) {
            // The centres step across in sixths of the width, while their heights are 3, 5, 2, 4
            // and 1 sixths: scattered to the eye but the same on every read.
            const int cx = (w * i) / 6, cy = (h * ((i * 37) % 5 + 1)) / 6;
            const int dy = y - cy;
            if (dy < -radius || dy > radius)
                continue;
            // Clipped to the columns asked for as well as to the chart, so that nothing is written
            // outside out and a spot cut by a range boundary is completed by the next range.
            const int first = std::max({0, x0, cx - radius});
            const int last = std::min({w - 1, x1 - 1, cx + radius});
            for (int x = first; x <= last; ++x) {
                const int dx = x - cx;
                if (dx * dx + dy * dy > radius * radius)
                    continue;
                Sample& p = out[x - x0];
                p.ir = 0x1000;
                // Where spots overlap on a small chart the colour is darkened once per spot, while
                // infrared stays at 0x1000.
                p.r = static_cast<uint16_t>(p.r * 3 / 4);
                p.g = static_cast<uint16_t>(p.g * 3 / 4);
                p.b = static_cast<uint16_t>(p.b * 3 / 4);
            }
        }
    }

    // Gradient: blue alternates in cells.
    static uint16_t GradientBlue(int columnBit, int rowBit) {
        return (columnBit + rowBit) % 2 == 0 ? 0xC000 : 0x4000;
    }

    // The scaling keeps the result between 0.05 and 0.95 of full scale, 3277 to 62258, so it
    // always fits 16 bits.
    static uint16_t Wave(double sine) {
        return static_cast<uint16_t>(std::lround((0.5 + 0.45 * sine) * 65535));
    }

    // What depends on the column alone, worked out once so that a row costs a few operations per
    // pixel; made by the first read, not when the chart is made: a process that only opens the
    // device never reads it.
    struct Tables {
        std::array<std::vector<Sample>, 2> gradientRows;  // gradient, by row parity: green 0
        std::array<std::vector<uint8_t>, 2> redBlue8;  // gradient, 8 bits, by row parity: green 0
        std::vector<uint8_t> greenMask8;               // gradient, 8 bits: 0xFF where green lies
        std::vector<uint8_t> columnBit;                // checker: cell parity; grid: ink
        std::vector<Sample> barRow;                    // colour bars: every row alike
        std::vector<std::array<double, 4>> photo;      // photo: sin and cos of the column terms
    };

    // Threads that arrive during the first read wait until the tables are complete. Should
    // MakeTables throw, call_once leaves the flag unset and the next read tries again.
    const Tables& tables() const {
        std::call_once(tablesMade_, [this] { MakeTables(); });
        return tables_;
    }

    void MakeTables() const {
        const int w = width();
        const auto n = static_cast<size_t>(w);
        Tables& t = tables_;
        // Only the tables of this chart's kind are filled; the others stay empty and must not be
        // indexed.
        switch (kind_) {
            case Kind::Gradient:
                t.greenMask8.assign(3 * n, 0);
                for (auto& row : t.redBlue8) row.assign(3 * n, 0);
                for (auto& row : t.gradientRows) row.resize(n);
                for (size_t x = 0; x < n; ++x) {
                    const uint16_t red = Ramp(static_cast<int>(x), w);
                    const int columnBit = static_cast<int>((x / 16) % 2);
                    t.greenMask8[3 * x + 1] = 0xFF;
                    for (int rowBit = 0; rowBit < 2; ++rowBit) {
                        const uint16_t blue = GradientBlue(columnBit, rowBit);
                        t.gradientRows[rowBit][x] = {red, 0, blue, 0xFFFF};
                        t.redBlue8[rowBit][3 * x] = EightBits(red);
                        t.redBlue8[rowBit][3 * x + 2] = EightBits(blue);
                    }
                }
                break;
            case Kind::ColorBars: {
                static constexpr uint8_t bars[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                                       {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
                t.barRow.resize(n);
                for (size_t x = 0; x < n; ++x) {
                    // Since x is below w the index stays within 0..7: at 800 columns, column 99 is
                    // in bar 0 and column 100 in bar 1. The bars run white, yellow, cyan, green,
                    // magenta, red, blue, black.
                    const auto i = static_cast<size_t>((static_cast<int64_t>(x) * 8) / w);
                    t.barRow[x] = {static_cast<uint16_t>(bars[i][0] * 0xFFFF),
                                   static_cast<uint16_t>(bars[i][1] * 0xFFFF),
                                   static_cast<uint16_t>(bars[i][2] * 0xFFFF), 0xFFFF};
                }
                break;
            }
            case Kind::Grid:
                t.columnBit.resize(n);
                // The last gridLine_ columns are ink too, closing the grid on the right as RowInk
                // does at the bottom.
                for (int x = 0; x < w; ++x)
                    t.columnBit[x] = x % gridPitch_ < gridLine_ || x >= w - gridLine_;
                break;
            case Kind::Checker:
                t.columnBit.resize(n);
                for (int x = 0; x < w; ++x)
                    t.columnBit[x] = static_cast<uint8_t>((x / checkerCell_) % 2);
                break;
            case Kind::Photo:
                // sin(a + b) from per-column tables.
                t.photo.resize(n);
                for (int x = 0; x < w; ++x) {
                    const double fx = static_cast<double>(x) / w;
                    // The order is relied on by ReadColumns: sine and cosine for red, then sine
                    // and cosine for blue.
                    t.photo[x] = {std::sin(fx * 9.0), std::cos(fx * 9.0), std::sin(fx * 5.0),
                                  std::cos(fx * 5.0)};
                }
                break;
            case Kind::Solid:
                break;
        }
    }

    Kind kind_;
    Sample colour_;
    bool dust_;
    int gridPitch_ = 4, gridLine_ = 1, checkerCell_ = 1;
    // Mutable because reads are const yet the first one fills the tables.
    mutable std::once_flag tablesMade_;
    mutable Tables tables_;  // written once, under tablesMade_
};

}  // namespace

// The general path for images without a faster one of their own: a plain copy if the row is stored
// as bytes, else conversion through ReadColumns.
void ImageSource::ReadRgb8Columns(int y, int x, int count, uint8_t* out) const {
    if (const uint8_t* row = Rgb8Row(y))
        std::memcpy(out, row + 3 * static_cast<size_t>(x), 3 * static_cast<size_t>(count));
    else
        ConvertToRgb8(*this, y, x, count, out);
}

// Returns null with *error set on failure, so error must not be null. An empty irPath means no
// infrared image.
std::shared_ptr<const ImageSource> LoadPng(const std::string& path, double dpi,
                                           const std::string& irPath, std::string* error) {
    std::string loadError;
    const PngCodec* codec = GetPngCodec(&loadError);
    if (!codec) {
        *error = "cannot read image '" + path + "': " + loadError;
        return nullptr;
    }
    PngData rgb;
    if (!codec->read(path, 3, &rgb)) {
        *error = "cannot read image '" + path + "': " + rgb.error;
        return nullptr;
    }
    PngData ir;
    if (!irPath.empty()) {
        if (!codec->read(irPath, 1, &ir)) {
            *error = "cannot read infrared image '" + irPath + "': " + ir.error;
            return nullptr;
        }
        // Both planes are indexed with the same row and column, so a smaller infrared image would
        // be read past its end.
        if (ir.width != rgb.width || ir.height != rgb.height) {
            *error = "infrared image '" + irPath + "' is not the size of '" + path + "'";
            return nullptr;
        }
    }
    // A positive dpi from the caller overrides both axes; otherwise each axis takes the colour
    // file's value, or 300 if it has none. The infrared file's resolution is not consulted.
    double dpiX = dpi > 0 ? dpi : (rgb.dpiX > 0 ? rgb.dpiX : 300);
    double dpiY = dpi > 0 ? dpi : (rgb.dpiY > 0 ? rgb.dpiY : 300);
    // Both channels at one depth: an 8-bit infrared image beside a 16-bit colour one is widened.
    const int depth = std::max(rgb.depth, irPath.empty() ? 8 : ir.depth);
    try {
        if (depth == 8)
            return std::make_shared<StoredImage<uint8_t>>(
                rgb.width, rgb.height, dpiX, dpiY, Samples<uint8_t>(rgb), Samples<uint8_t>(ir));
        // Brings either plane to 16 bits with the same factor of 257 as Widen. With no infrared
        // file the data is empty and stays so.
        auto widen = [](const PngData& d) {
            if (d.depth == 16)
                return Samples<uint16_t>(d);
            std::vector<uint16_t> out(d.bytes.size());
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = static_cast<uint16_t>(d.bytes[i] * 257);
            return out;
        };
        return std::make_shared<StoredImage<uint16_t>>(rgb.width, rgb.height, dpiX, dpiY,
                                                       widen(rgb), widen(ir));
    } catch (const std::bad_alloc&) {
        *error = "image '" + path + "' is too large";
        return nullptr;
    }
}

// Returns null with *error set for an unknown name or unusable size. Only the solid chart uses
// colour, while dust applies to every kind.
std::shared_ptr<const ImageSource> MakeChart(const std::string& kind, int width, int height,
                                             double dpi, Sample colour, bool dust,
                                             std::string* error) {
    using Kind = ChartImage::Kind;
    Kind k;
    if (kind == "gradient")
        k = Kind::Gradient;
    else if (kind == "colorbars")
        k = Kind::ColorBars;
    else if (kind == "grid")
        k = Kind::Grid;
    else if (kind == "checker")
        k = Kind::Checker;
    else if (kind == "solid")
        k = Kind::Solid;
    else if (kind == "photo")
        k = Kind::Photo;
    else {
        *error = "unknown chart '" + kind + "'";
        return nullptr;
    }
    // Written as !(dpi > 0) so that NaN is refused too. The upper limits also keep the charts' int
    // arithmetic, such as w * i for the dust, far from overflow.
    if (width <= 0 || height <= 0 || width > 200000 || height > 200000 || !(dpi > 0) ||
        dpi > 100000) {
        *error = "chart '" + kind + "' has no usable size or resolution";
        return nullptr;
    }
    return std::make_shared<ChartImage>(k, width, height, dpi, colour, dust);
}

std::shared_ptr<const ImageSource> MakeMemoryImage(int width, int height, double dpi,
                                                   std::vector<Sample> pixels) {
    // The signs are tested first, because a negative size cast to size_t would turn into a huge
    // number. Failure is a bare null with no message.
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return nullptr;
    return std::make_shared<MemoryImage>(width, height, dpi, std::move(pixels));
}

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
              double dpi, std::string* error) {
    std::string loadError;
    const PngCodec* codec = GetPngCodec(&loadError);
    if (!codec) {
        // Unlike in LoadPng, error may be null here when no codec is available.
        if (error)
            *error = loadError;
        return false;
    }
    return codec->write(path, width, height, rgb, dpi, error);
}

}  // namespace wren::sim
