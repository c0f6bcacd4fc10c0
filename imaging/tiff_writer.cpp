// TIFF through libtiff: one directory per page (a feeder job is one multi-page file), strips of
// deflate-compressed lines with the horizontal predictor, CCITT Group 4 for line art. The page
// length grows with every line written, so a sheet that ends early gets its true height.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/writer_base.h"

namespace wren::imaging {
namespace {

// Writes pages into a caller's stdio file through libtiff, with a set of callbacks standing
// between the library and the FILE. The library handle is opened by the first StartPage and serves
// each later page until FinishFile. Lines gather in a strip buffer that FlushStrip hands over
// whenever it is full and once more at the end of the page, and FinishPage then writes the
// directory. Errors that libtiff reports through its handler land in a string that Fail puts into
// the exception, so that string has to live as long as the handle does.
tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size) {
    return static_cast<tmsize_t>(
        std::fread(data, 1, static_cast<size_t>(size), static_cast<std::FILE*>(handle)));
}
tmsize_t WriteProc(thandle_t handle, void* data, tmsize_t size) {
    return static_cast<tmsize_t>(
        std::fwrite(data, 1, static_cast<size_t>(size), static_cast<std::FILE*>(handle)));
}
// Returns the position after the move, which is what libtiff expects of a seek, or all bits set
// when the move failed.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<std::FILE*>(handle);
    if (std::fseek(file, static_cast<long>(offset), whence) != 0)
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(std::ftell(file));
}
int CloseProc(thandle_t) {
    return 0;  // the caller owns the file
}
// Measures by seeking to the end, then goes back to where it was, since libtiff's next read or
// write relies on the position it left.
toff_t SizeProc(thandle_t handle) {
    auto* file = static_cast<std::FILE*>(handle);
    const long here = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return static_cast<toff_t>(size);
}
// Zero tells libtiff that the file cannot be mapped, so it goes through the read callback instead
// and UnmapProc has nothing to undo.
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

int OnTiffError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    auto* message = static_cast<std::string*>(userData);
    // Only the first message is kept: later ones tend to be consequences of it. Nothing clears it
    // between pages.
    if (message->empty())
        *message = std::string(module ? module : "TIFF") + ": " + text;
    // Nonzero marks the message as handled, which keeps libtiff from passing it on to its global
    // handler as well.
    return 1;
}
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

class TiffWriter final : public WriterBase {
  public:
    // Touches nothing in the file: the handle is opened by the first page, so an output that
    // cannot seek is reported by BeginPage and not here.
    TiffWriter(std::FILE* out, const WriterOptions& options)
        : WriterBase(FileFormat::Tiff), out_(out), options_(options) {}
    ~TiffWriter() override {
        if (tiff_)
            TIFFCleanup(tiff_);  // leaves out_ open; an unfinished file is the caller's to drop
    }

  protected:
    void StartPage() override {
        if (!tiff_) {
            // A move by zero changes nothing but fails on a pipe, so the problem shows before
            // libtiff has written a byte.
            if (std::fseek(out_, 0, SEEK_CUR) != 0)
                throw ImageError("TIFF needs a file it can seek in, not a pipe");
            TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
            // The handler keeps the address of message_ for the life of the handle, so the writer
            // must not be moved while tiff_ is open.
            TIFFOpenOptionsSetErrorHandlerExtR(opts, OnTiffError, &message_);
            TIFFOpenOptionsSetWarningHandlerExtR(opts, OnTiffWarning, nullptr);
            tiff_ = TIFFClientOpenExt("output", "w", out_, ReadProc, WriteProc, SeekProc, CloseProc,
                                      SizeProc, MapProc, UnmapProc, opts);
            // The options are needed only during the open call, so they are freed before the
            // result is tested and do not leak when Fail throws.
            TIFFOpenOptionsFree(opts);
            if (!tiff_)
                Fail("cannot start the file");
        }
        const PageLayout& l = layout();
        const bool lineArt = l.bitsPerSample == 1;
        // A length of one to start with: each line written extends it.
        bool ok =
            TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, l.width) &&
            TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, 1u) &&
            TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, l.channels) &&
            TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, l.bitsPerSample) &&
            TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC,
                         lineArt ? PHOTOMETRIC_MINISWHITE
                                 : (l.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK)) &&
            TIFFSetField(tiff_, TIFFTAG_XRESOLUTION, static_cast<float>(l.dpiX)) &&
            TIFFSetField(tiff_, TIFFTAG_YRESOLUTION, static_cast<float>(l.dpiY)) &&
            TIFFSetField(tiff_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
            TIFFSetField(tiff_, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
            TIFFSetField(tiff_, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(pagesWritten()),
                         static_cast<uint16_t>(0)) &&
            TIFFSetField(tiff_, TIFFTAG_SOFTWARE, "wren imaging");
        if (ok && lineArt) {
            ok = TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
                 TIFFSetField(tiff_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        } else if (ok) {
            // The compression comes first because the quality and predictor tags belong to the
            // codec; libtiff does not know them until that codec is chosen.
            ok = TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
                 TIFFSetField(tiff_, TIFFTAG_ZIPQUALITY, options_.deflateLevel) &&
                 TIFFSetField(tiff_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        }
        // Strips of about 256 KB of raw lines, the only part of a page held in memory.
        rowsPerStrip_ = static_cast<uint32_t>(
            std::max<size_t>(1, (256 * 1024) / std::max<size_t>(1, bytesPerLine())));
        // With lines of 7440 bytes, 262144 / 7440 gives 35 rows per strip; a line longer than 256
        // KB still gets a strip of one row.
        ok = ok && TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, rowsPerStrip_);
        if (!ok)
            Fail("cannot describe the page");
        strip_.clear();
        strip_.reserve(rowsPerStrip_ * bytesPerLine());
        // Strip numbers and row counts start over in each directory, while tiff_ and message_
        // carry on from page to page.
        stripIndex_ = 0;
        rowsDone_ = 0;
    }

    void EncodeLines(const uint8_t* lines, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* line = lines + i * bytesPerLine();
            strip_.insert(strip_.end(), line, line + bytesPerLine());
            // Equality is enough because the buffer grows by exactly one line at a time. A strip
            // may be filled across several calls, so callers can pass any number of lines.
            if (strip_.size() == rowsPerStrip_ * bytesPerLine())
                FlushStrip();
        }
    }

    bool CanShortenPage() const override { return true; }

    void FinishPage() override {
        // The last strip is usually a short one; without this its lines would be missing from the
        // page.
        if (!strip_.empty())
            FlushStrip();
        if (!TIFFWriteDirectory(tiff_))
            Fail("cannot write the page");
        std::fflush(out_);
        CheckStream(out_, "TIFF");
    }

    void FinishFile() override {
        TIFFFlush(tiff_);
        TIFFCleanup(tiff_);
        // Cleared so that the destructor does not free the handle a second time.
        tiff_ = nullptr;
        std::fflush(out_);
        CheckStream(out_, "TIFF");
    }

  private:
    // The page is as long as the lines written so far; each strip extends it.
    void FlushStrip() {
        // Full strips give rowsPerStrip_, the last one what is left: 100 lines at 35 per strip
        // flush as 35, 35 and 30, and the length goes to 35, 70 and 100. The length is the one tag
        // libtiff lets change freely once data is written.
        const uint32_t rows = static_cast<uint32_t>(strip_.size() / bytesPerLine());
        rowsDone_ += rows;
        if (!TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, rowsDone_) ||
            TIFFWriteEncodedStrip(tiff_, stripIndex_, strip_.data(),
                                  static_cast<tmsize_t>(strip_.size())) < 0)
            Fail("cannot write the page's lines");
        ++stripIndex_;
        strip_.clear();
    }

    [[noreturn]] void Fail(const char* what) {
        // A failed stdio call is reported first, with the system's own text such as a full disk;
        // libtiff's message is used only when the stream shows no error.
        CheckStream(out_, "TIFF");
        throw ImageError(std::string("TIFF: ") + what + (message_.empty() ? "" : ": " + message_));
    }

    std::FILE* out_;
    WriterOptions options_;
    std::string message_;
    TIFF* tiff_ = nullptr;
    uint32_t rowsPerStrip_ = 1;
    uint32_t stripIndex_ = 0;
    uint32_t rowsDone_ = 0;
    std::vector<uint8_t> strip_;
};

}  // namespace

std::unique_ptr<ImageWriter> CreateTiffWriter(std::FILE* out, const WriterOptions& options) {
    return std::make_unique<TiffWriter>(out, options);
}

}  // namespace wren::imaging
