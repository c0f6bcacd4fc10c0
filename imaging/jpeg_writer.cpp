// JPEG through libjpeg-turbo, 8-bit grey or colour, JFIF density in dots per inch. The error
// handler jumps back to the failing call, which throws.
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <string>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "imaging/writer_base.h"

namespace wren::imaging {
namespace {

// The libjpeg manager must stay the first member: the error handler gets a pointer to it and casts
// that back to the whole struct.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit never returns. The message is formatted before the jump, while
// the library's error state is still at hand, and Guarded turns it into an exception.
void OnJpegError(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Replaces the default, which would print warnings to stderr; warnings do not stop the page.
void OnJpegMessage(j_common_ptr, int) {}

class JpegWriter final : public WriterBase {
  public:
    JpegWriter(std::FILE* out, const WriterOptions& options)
        : WriterBase(FileFormat::Jpeg), out_(out), options_(options) {
        // jpeg_std_error fills in every handler, so the two replacements below have to come after
        // it.
        jpeg_.err = jpeg_std_error(&errors_.base);
        errors_.base.error_exit = OnJpegError;
        errors_.base.emit_message = OnJpegMessage;
        errors_.message[0] = 0;
    }
    ~JpegWriter() override {
        if (created_)
            jpeg_destroy_compress(&jpeg_);
    }

  protected:
    void StartPage() override {
        const PageLayout& l = layout();
        Guarded([&] {
            jpeg_create_compress(&jpeg_);
            // Set only once creation has succeeded, so that the destructor does not destroy a
            // structure that was never set up.
            created_ = true;
            jpeg_stdio_dest(&jpeg_, out_);
            jpeg_.image_width = l.width;
            jpeg_.image_height = l.height;
            jpeg_.input_components = l.channels;
            jpeg_.in_color_space = l.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
            // The defaults depend on the input colour space set above and would overwrite the
            // quality, so this call sits between the two.
            jpeg_set_defaults(&jpeg_);
            jpeg_set_quality(&jpeg_, options_.jpegQuality, TRUE);
            jpeg_.write_JFIF_header = TRUE;
            jpeg_.density_unit = 1;  // dots per inch
            // JFIF holds whole numbers here, so 299.7 is stored as 300.
            jpeg_.X_density = static_cast<UINT16>(std::lround(l.dpiX));
            jpeg_.Y_density = static_cast<UINT16>(std::lround(l.dpiY));
            jpeg_.dct_method = JDCT_ISLOW;
            jpeg_start_compress(&jpeg_, TRUE);
        });
    }

    void EncodeLines(const uint8_t* lines, uint32_t count) override {
        Guarded([&] {
            for (uint32_t i = 0; i < count; ++i) {
                // The cast is needed because JSAMPROW is not const; the compressor only reads the
                // line.
                JSAMPROW row = const_cast<JSAMPROW>(lines + i * bytesPerLine());
                jpeg_write_scanlines(&jpeg_, &row, 1);
            }
        });
    }

    // jpeg_finish_compress fails when fewer lines than the announced height were written, so the
    // page cannot simply stop early.
    bool CanShortenPage() const override { return false; }

    void FinishPage() override {
        Guarded([&] { jpeg_finish_compress(&jpeg_); });
        // Flushing first brings out write errors still hidden in the stdio buffer, so the check
        // below can see them.
        std::fflush(out_);
        CheckStream(out_, "JPEG");
    }

  private:
    template <class F>
    void Guarded(F body) {
        // setjmp returns 0 at first and 1 when OnJpegError jumps back. It must be armed anew for
        // each body, since the jump target dies with this call. The jump skips destructors, so a
        // body must not own objects that need them.
        if (setjmp(errors_.jump)) {
            CheckStream(out_, "JPEG");
            throw ImageError(std::string("JPEG: ") + errors_.message);
        }
        body();
        CheckStream(out_, "JPEG");
    }

    std::FILE* out_;
    WriterOptions options_;
    // jpeg_ points into this member, so the writer must stay at one address once constructed.
    JpegErrorManager errors_;
    jpeg_compress_struct jpeg_{};
    bool created_ = false;
};

}  // namespace

std::unique_ptr<ImageWriter> CreateJpegWriter(std::FILE* out, const WriterOptions& options) {
    return std::make_unique<JpegWriter>(out, options);
}

}  // namespace wren::imaging
