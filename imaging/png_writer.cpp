// PNG through libpng. The error handler records libpng's message and jumps back to the call that
// failed, which throws; no C++ exception crosses libpng's frames.
#include <png.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <csetjmp>
#include <string>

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
            png_set_compression_level(png_, options_.pngCompressionLevel);
            if (options_.pngFastFilters)
                png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
            // Larger IDAT chunks: fewer chunk headers and CRC passes per page.
            png_set_compression_buffer_size(png_, 256 * 1024);
            const int colourType = l.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
            png_set_IHDR(png_, info_, l.width, l.height, l.bitsPerSample, colourType,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
            // pHYs is in pixels per metre.
            png_set_pHYs(png_, info_, static_cast<png_uint_32>(std::lround(l.dpiX / 0.0254)),
                         static_cast<png_uint_32>(std::lround(l.dpiY / 0.0254)),
                         PNG_RESOLUTION_METER);
            png_write_info(png_, info_);
            if (l.bitsPerSample == 1)
                png_set_invert_mono(png_);  // PNG grey 0 is black; our line art 1 is black
            if (l.bitsPerSample == 16 && std::endian::native == std::endian::little)
                png_set_swap(png_);  // PNG stores big-endian samples
        });
    }

    void EncodeLines(const uint8_t* lines, uint32_t count) override {
        Guarded([&] {
            for (uint32_t i = 0; i < count; ++i)
                png_write_row(png_, const_cast<png_bytep>(lines + i * bytesPerLine()));
        });
    }

    bool CanShortenPage() const override { return false; }

    void FinishPage() override {
        Guarded([&] { png_write_end(png_, info_); });
        Destroy();
        std::fflush(out_);
        CheckStream(out_, "PNG");
    }

  private:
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
};

}  // namespace

std::unique_ptr<ImageWriter> CreatePngWriter(std::FILE* out, const WriterOptions& options) {
    return std::make_unique<PngWriter>(out, options);
}

}  // namespace wren::imaging
