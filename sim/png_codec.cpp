// libpng behind the codec table of png_codec.h: built into libwrensimpng.so, which alone links
// libpng.
#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "sim/png_codec.h"

namespace wren::sim {
namespace {

// PNG stores resolution in pixels per metre, so this factor converts it to dpi when reading and
// back when writing.
constexpr double kMetresPerInch = 0.0254;

// libpng reports an error by longjmp back to the setjmp of the call that failed. The functions
// that call setjmp below hold nothing with a destructor, and libpng's message goes to a plain
// buffer: a jump skips no C++ clean-up. Their caller owns every buffer they fill.
struct PngErrorText {
    // A longer message is cut to 199 characters and the terminator. The owners zero the buffer, so
    // without an error it reads as an empty string.
    char text[200];
};

// libpng requires that an error handler does not return. The message is copied into the owner's
// buffer first, because the jump abandons the frames that may hold it.
void PngErrorHandler(png_structp png, png_const_charp message) {
    if (auto* error = static_cast<PngErrorText*>(png_get_error_ptr(png)))
        std::snprintf(error->text, sizeof error->text, "%s", message ? message : "damaged file");
    png_longjmp(png, 1);
}
// Warnings are dropped. Passing a null handler instead would make libpng print them to stderr.
void PngWarningHandler(png_structp, png_const_charp) {}

// State shared by the steps of one read. It lives in ReadPngFile's frame, outside the functions
// that call setjmp, so what they stored before a jump is still there afterwards.
struct PngReader {
    FILE* file;
    png_structp png;
    png_infop info;
    PngErrorText error;
    png_uint_32 width, height;
    int depth;  // 8 or 16 after the transformations
    double dpiX, dpiY;
    size_t rowBytes;
};

// Reads the header and sets the transformations to RGB (channels 3) or grey (channels 1).
bool ReadPngHeader(PngReader* r, int channels) {
    png_structp png = r->png;
    png_infop info = r->info;
    // setjmp returns 0 when first called and non-zero when PngErrorHandler jumps back, so an error
    // in any libpng call below ends here.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, r->file);
    // ReadPngFile has already consumed the eight signature bytes; without this libpng would look
    // for them again in the first chunk.
    png_set_sig_bytes(png, 8);
    // A file wider or higher than 20000 pixels fails in png_read_info, before any buffer is sized
    // from its header.
    png_set_user_limits(png, 20000, 20000);
    png_read_info(png, info);
    r->width = png_get_image_width(png, info);
    r->height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    // With an unknown unit the chunk gives only an aspect ratio, so the dpi stays 0.
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
        // For example, 11811 pixels per metre x 0.0254 = 299.9994, rounded to 300 dpi.
        r->dpiX = std::round(resX * kMetresPerInch);
        r->dpiY = std::round(resY * kMetresPerInch);
    }
    png_set_expand(png);  // palette, low-bit grey and tRNS to full samples
    if (bitDepth < 8)
        png_set_packing(png);
    // Expanding tRNS can add an alpha channel, so alpha is removed here to leave just the colour
    // or grey samples. Nothing is blended: transparent pixels keep their stored colour.
    png_set_strip_alpha(png);
    // Palette files carry the colour bit too, so they count as colour even if their entries are
    // all grey.
    const bool grey = !(colourType & PNG_COLOR_MASK_COLOR);
    if (channels == 3 && grey)
        png_set_gray_to_rgb(png);
    if (channels == 1 && !grey)
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    // Must follow all the png_set_ calls: it makes info describe the transformed rows, which the
    // depth and row size below are taken from.
    png_read_update_info(png, info);
    r->depth = png_get_bit_depth(png, info) == 16 ? 16 : 8;
    r->rowBytes = png_get_rowbytes(png, info);
    return true;
}

// Reads every row into rows[0 .. height).
bool ReadPngRows(PngReader* r, png_bytep* rows) {
    png_structp png = r->png;
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Interlaced files need several passes over the image, which is why every row pointer has to
    // be ready at once.
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

// Ends a read: libpng's structures and the file.
class PngReadCloser {
  public:
    // Built before anything is opened: the destructor looks at the reader's fields only when it
    // runs, so each early return releases just what exists by then.
    explicit PngReadCloser(PngReader* r) : r_(r) {}
    ~PngReadCloser() {
        if (r_->png || r_->info)
            png_destroy_read_struct(&r_->png, &r_->info, nullptr);
        if (r_->file)
            std::fclose(r_->file);
    }
    PngReadCloser(const PngReadCloser&) = delete;
    PngReadCloser& operator=(const PngReadCloser&) = delete;

  private:
    PngReader* r_;
};

// Reads the file as RGB (channels 3) or grey (channels 1). False with data->error on failure.
bool ReadPngFile(const std::string& path, int channels, PngData* data) {
    PngReader r{};
    PngReadCloser closer(&r);
    r.file = std::fopen(path.c_str(), "rb");
    if (!r.file) {
        data->error = std::strerror(errno);
        return false;
    }
    unsigned char signature[8] = {};
    if (std::fread(signature, 1, 8, r.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        data->error = "not a PNG file";
        return false;
    }
    r.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.error, PngErrorHandler, PngWarningHandler);
    r.info = r.png ? png_create_info_struct(r.png) : nullptr;
    if (!r.png || !r.info) {
        data->error = "out of memory";
        return false;
    }
    if (!ReadPngHeader(&r, channels)) {
        data->error = r.error.text;
        return false;
    }
    // Rows must be tightly packed for the buffer below: 100 RGB pixels at 16 bits need 100 x 3 x 2
    // = 600 bytes.
    if (r.rowBytes != r.width * static_cast<size_t>(channels) * (r.depth / 8)) {
        data->error = "unsupported PNG layout";
        return false;
    }
    data->width = static_cast<int>(r.width);
    data->height = static_cast<int>(r.height);
    data->depth = r.depth;
    data->dpiX = r.dpiX;
    data->dpiY = r.dpiY;
    data->bytes.resize(r.rowBytes * r.height);
    std::vector<png_bytep> rows(r.height);
    // The pointers lead into data->bytes, which must not be resized until the rows are read.
    for (png_uint_32 y = 0; y < r.height; ++y) rows[y] = data->bytes.data() + r.rowBytes * y;
    // The size and part of the pixels are already in *data when this fails, so only the return
    // value tells whether they can be used.
    if (!ReadPngRows(&r, rows.data())) {
        data->error = r.error.text;
        return false;
    }
    return true;
}

bool WritePngFile(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                  double dpi, std::string* error) {
    // The exact match keeps the row pointers below inside rgb; a 2 x 2 image needs 12 bytes.
    if (rgb.size() != static_cast<size_t>(width) * height * 3) {
        if (error)
            *error = "pixel count does not match the size";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    PngErrorText state{};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngErrorHandler, PngWarningHandler);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        if (error)
            *error = "out of memory";
        return false;
    }
    // file, png and info are set before setjmp and not changed by this function afterwards, so
    // they still hold their values when an error jumps back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        if (error)
            *error = state.text;
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // 300 dpi / 0.0254 = 11811.02, stored as 11811, which ReadPngHeader turns back into 300.
    const auto ppm = static_cast<png_uint_32>(std::lround(dpi / kMetresPerInch));
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // stdio may hold the last bytes until the file is closed, so a write that fails only then
    // still returns false.
    return std::fclose(file) == 0;
}

}  // namespace
}  // namespace wren::sim

// C linkage keeps the exported name equal to kPngCodecSymbol, which LoadPngCodec looks up. The
// table is static, so the pointer outlives the call.
extern "C" const wren::sim::PngCodec* wren_sim_png_codec() {
    static constexpr wren::sim::PngCodec codec{wren::sim::kPngCodecVersion, wren::sim::ReadPngFile,
                                               wren::sim::WritePngFile};
    return &codec;
}
