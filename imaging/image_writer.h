// Streaming image writers: a page is described once, then its lines are handed over as they are
// scanned and go straight to the encoder, so memory stays flat however tall the page is.
//
// Line layout, the same for every format: samples of a pixel one after another (grey: one, colour:
// red, green, blue); 8-bit samples are bytes, 16-bit samples are host-order uint16; 1-bit line
// art is packed eight pixels to a byte, first pixel in the most significant bit, 1 = black (the
// scanner's convention). Each writer turns that into what its format stores.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace wren::imaging {

enum class FileFormat { Png, Tiff, Jpeg, Pnm, Pdf };

// "png", "tiff", "jpeg", "pnm", "pdf"; ParseFormat also takes the usual spellings and file
// extensions ("tif", "jpg", "ppm", "pgm", "pbm", upper case).
const char* FormatName(FileFormat format);
std::optional<FileFormat> ParseFormat(std::string text);
std::optional<FileFormat> FormatFromPath(const std::string& path);
const char* FormatExtension(FileFormat format);  // ".png", ".tif", ".jpg", ".pnm", ".pdf"
bool IsMultiPage(FileFormat format);             // TIFF and PDF hold a whole feeder job

struct PageLayout {
    uint32_t width = 0;     // pixels
    uint32_t height = 0;    // lines announced; a page may end earlier (see EndPage)
    int channels = 3;       // 1 grey or line art, 3 colour
    int bitsPerSample = 8;  // 1 (grey only), 8 or 16
    double dpiX = 300;
    double dpiY = 300;
};

size_t BytesPerLine(const PageLayout& layout);

// Null when the format can store the layout, else why not ("JPEG holds 8-bit samples only").
std::optional<std::string> CheckLayout(FileFormat format, const PageLayout& layout);

struct WriterOptions {
    // PNG: zlib level 5, libpng's per-row filter choice, bands filtered and compressed on up to 4
    // threads (see README for why). pngFast = false gives libpng's own encoder with its default
    // settings (level 6, adaptive filters) unless a level is given.
    bool pngFast = true;
    int pngCompressionLevel = 5;  // -1: zlib's default
    int pngThreads = 0;           // 0: min(4, processors)
    int deflateLevel = 6;         // TIFF and PDF image data
    int jpegQuality = 85;
};

class ImageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ImageWriter {
  public:
    virtual ~ImageWriter() = default;
    // Throws ImageError when the layout does not fit the format, or on an output failure.
    virtual void BeginPage(const PageLayout& layout) = 0;
    // `count` whole lines of BytesPerLine(layout) bytes each.
    virtual void WriteLines(const uint8_t* lines, uint32_t count) = 0;
    // A page that ended before its announced height: TIFF, PDF and a seekable PNM record the
    // lines actually written; PNG, JPEG (and PNM on a pipe) complete it with white lines, since
    // their header already holds the height.
    virtual void EndPage() = 0;
    // After the last page; the file is complete when it returns.
    virtual void Finish() = 0;
    uint32_t pagesWritten() const { return pages_; }

  protected:
    uint32_t pages_ = 0;
};

// A writer of `format` into `out`, which stays open and owned by the caller. TIFF needs a
// seekable file open for reading and writing ("w+b": a new page reads back the one before); the
// others also write to a pipe.
std::unique_ptr<ImageWriter> CreateWriter(FileFormat format, std::FILE* out,
                                          const WriterOptions& options = {});

}  // namespace wren::imaging
