// PNG through libpng. The error handler records libpng's message and jumps back to the call that
// failed, which throws; no C++ exception crosses libpng's frames.
//
// The fast path: libpng writes the signature, IHDR, pHYs and IEND and frames the image data in
// IDAT chunks; the rows themselves are filtered ("Up") and deflated in bands on several threads
// (parallel_deflate.h) into one zlib stream. The other path is libpng's own row encoder.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/parallel_deflate.h"
#include "imaging/writer_base.h"

namespace wren::imaging {
namespace {

struct PngErrorState {
    std::string message;
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    state->message = message ? message : "libpng error";
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

inline int Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Writes the filter byte and the filtered row. The filter is libpng's adaptive choice (the least
// sum of absolute values, as signed bytes, of the filtered row), judged on every eighth pixel of
// the row so that choosing costs a fraction of filtering.
void FilterRow(const uint8_t* row, const uint8_t* above, size_t n, size_t bpp, uint8_t* out) {
    uint32_t sums[5] = {0, 0, 0, 0, 0};
    const size_t step = 8 * bpp;
    for (size_t p = bpp; p < n; p += step)
        for (size_t i = p; i < p + bpp && i < n; ++i) {
            const int x = row[i], a = row[i - bpp], b = above[i], c = above[i - bpp];
            sums[0] += std::abs(static_cast<int8_t>(x));
            sums[1] += std::abs(static_cast<int8_t>(x - a));
            sums[2] += std::abs(static_cast<int8_t>(x - b));
            sums[3] += std::abs(static_cast<int8_t>(x - ((a + b) >> 1)));
            sums[4] += std::abs(static_cast<int8_t>(x - Paeth(a, b, c)));
        }
    int best = 0;
    for (int f = 1; f < 5; ++f)
        if (sums[f] < sums[best])
            best = f;
    out[0] = static_cast<uint8_t>(best);
    uint8_t* o = out + 1;
    const size_t first = std::min(bpp, n);
    switch (best) {
        case 0:
            std::memcpy(o, row, n);
            break;
        case 1:
            std::memcpy(o, row, first);
            for (size_t i = bpp; i < n; ++i) o[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
            break;
        case 2:
            for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(row[i] - above[i]);
            break;
        case 3:
            for (size_t i = 0; i < first; ++i)
                o[i] = static_cast<uint8_t>(row[i] - (above[i] >> 1));
            for (size_t i = bpp; i < n; ++i)
                o[i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + above[i]) >> 1));
            break;
        default:
            for (size_t i = 0; i < first; ++i) o[i] = static_cast<uint8_t>(row[i] - above[i]);
            for (size_t i = bpp; i < n; ++i)
                o[i] = static_cast<uint8_t>(row[i] - Paeth(row[i - bpp], above[i], above[i - bpp]));
            break;
    }
}

// Bands of about 512 KB: deflate finds nearly all it finds in one stream, and the last band,
// compressed after the scan has ended, is short.
constexpr size_t kBandBytes = 512 * 1024;
constexpr unsigned kMaxThreads = 8;

class PngWriter final : public WriterBase {
  public:
    PngWriter(std::FILE* out, const WriterOptions& options)
        : WriterBase(FileFormat::Png), out_(out), options_(options) {}
    ~PngWriter() override { Destroy(); }

  protected:
    void StartPage() override {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors_, OnPngError, OnPngWarning);
        if (!png_)
            throw ImageError("PNG: out of memory");
        info_ = png_create_info_struct(png_);
        if (!info_)
            throw ImageError("PNG: out of memory");
        const PageLayout& l = layout();
        Guarded([&] {
            png_init_io(png_, out_);
            if (!options_.pngFast && options_.pngCompressionLevel >= 0)
                png_set_compression_level(png_, options_.pngCompressionLevel);
            const int colourType = l.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
            png_set_IHDR(png_, info_, l.width, l.height, l.bitsPerSample, colourType,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
            // pHYs is in pixels per metre.
            png_set_pHYs(png_, info_, static_cast<png_uint_32>(std::lround(l.dpiX / 0.0254)),
                         static_cast<png_uint_32>(std::lround(l.dpiY / 0.0254)),
                         PNG_RESOLUTION_METER);
            png_write_info(png_, info_);
            if (!options_.pngFast) {
                if (l.bitsPerSample == 1)
                    png_set_invert_mono(png_);  // PNG grey 0 is black; our line art 1 is black
                if (l.bitsPerSample == 16 && std::endian::native == std::endian::little)
                    png_set_swap(png_);  // PNG stores big-endian samples
            }
        });
        if (options_.pngFast)
            StartBands();
    }

    void EncodeLines(const uint8_t* lines, uint32_t count) override {
        if (deflate_) {
            deflate_->WriteRows(lines, count);
            FlushChunks(false);
            return;
        }
        Guarded([&] {
            for (uint32_t i = 0; i < count; ++i)
                png_write_row(png_, const_cast<png_bytep>(lines + i * bytesPerLine()));
        });
    }

    bool CanShortenPage() const override { return false; }

    void FinishPage() override {
        if (deflate_) {
            deflate_->Finish();
            deflate_.reset();
            FlushChunks(true);
            Guarded([&] {
                png_write_chunk(png_, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
            });
        } else {
            Guarded([&] { png_write_end(png_, info_); });
        }
        Destroy();
        std::fflush(out_);
        CheckStream(out_, "PNG");
    }

  private:
    void StartBands() {
        const size_t rowBytes = bytesPerLine();
        const int bits = layout().bitsPerSample;
        int threads = options_.pngThreads;
        if (threads <= 0)
            threads = static_cast<int>(
                std::min(kMaxThreads, std::max(1u, std::thread::hardware_concurrency())));
        const size_t rows = std::max<size_t>(1, kBandBytes / rowBytes);
        const size_t bpp = std::max<size_t>(1, static_cast<size_t>(layout().channels) * bits / 8);
        auto prepare = [rowBytes, bits, bpp](const uint8_t* before, const uint8_t* rows,
                                             size_t bytes, std::vector<uint8_t>* out) {
            const size_t count = bytes / rowBytes;
            out->resize(count * (rowBytes + 1));
            std::vector<uint8_t> previous(rowBytes, 0), current(rowBytes);
            auto toPng = [&](const uint8_t* row, uint8_t* png) {
                if (bits == 1) {
                    for (size_t b = 0; b < rowBytes; ++b) png[b] = static_cast<uint8_t>(~row[b]);
                } else if (bits == 16 && std::endian::native == std::endian::little) {
                    for (size_t b = 0; b < rowBytes; b += 2) {
                        png[b] = row[b + 1];
                        png[b + 1] = row[b];
                    }
                } else {
                    std::memcpy(png, row, rowBytes);
                }
            };
            if (before)
                toPng(before, previous.data());  // else zeros: PNG's row above the first
            uint8_t* o = out->data();
            for (size_t r = 0; r < count; ++r) {
                toPng(rows + r * rowBytes, current.data());
                FilterRow(current.data(), previous.data(), rowBytes, bpp, o);
                o += rowBytes + 1;
                previous.swap(current);
            }
        };
        deflate_ = std::make_unique<ParallelDeflate>(
            options_.pngCompressionLevel, threads, rowBytes, rows, prepare,
            [this](const uint8_t* data, size_t size) {
                pending_.insert(pending_.end(), data, data + size);
            });
    }

    // Hands the compressed data to libpng as IDAT chunks of at least 256 KB.
    void FlushChunks(bool all) {
        if (pending_.empty() || (!all && pending_.size() < 256 * 1024))
            return;
        Guarded([&] {
            png_write_chunk(png_, reinterpret_cast<png_const_bytep>("IDAT"), pending_.data(),
                            pending_.size());
        });
        pending_.clear();
    }

    template <class F>
    void Guarded(F body) {
        if (setjmp(png_jmpbuf(png_))) {
            CheckStream(out_, "PNG");
            throw ImageError("PNG: " + errors_.message);
        }
        body();
        CheckStream(out_, "PNG");
    }

    void Destroy() {
        if (png_)
            png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
        png_ = nullptr;
        info_ = nullptr;
    }

    std::FILE* out_;
    WriterOptions options_;
    PngErrorState errors_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::unique_ptr<ParallelDeflate> deflate_;
    std::vector<uint8_t> pending_;
};

}  // namespace

std::unique_ptr<ImageWriter> CreatePngWriter(std::FILE* out, const WriterOptions& options) {
    return std::make_unique<PngWriter>(out, options);
}

}  // namespace wren::imaging
