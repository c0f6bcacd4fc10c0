// The writers' shared part and the factory that picks one: built with the encoders (the
// heavy libraries), never into a program that only describes devices.
#include <cerrno>
#include <cstring>
#include <vector>

#include "imaging/image_writer.h"
#include "imaging/writer_base.h"

namespace wren::imaging {

// Picks the writer for a file format and drives every page through the same sequence: BeginPage,
// WriteLines as often as needed, EndPage, and Finish once at the end. The base keeps the state
// (page open, file finished, lines written) and throws ImageError on a call out of order, so the
// formats' hooks need no such checks. A page that ends early is either shortened by the format or
// filled up with white lines here.
std::unique_ptr<ImageWriter> CreatePngWriter(std::FILE* out, const WriterOptions& options);
std::unique_ptr<ImageWriter> CreateTiffWriter(std::FILE* out, const WriterOptions& options);
std::unique_ptr<ImageWriter> CreateJpegWriter(std::FILE* out, const WriterOptions& options);
std::unique_ptr<ImageWriter> CreatePnmWriter(std::FILE* out, const WriterOptions& options);
std::unique_ptr<ImageWriter> CreatePdfWriter(std::FILE* out, const WriterOptions& options);

// There is no default case, so a value outside the enumerators falls through to the null result,
// which the caller has to test for.
std::unique_ptr<ImageWriter> CreateWriter(FileFormat format, std::FILE* out,
                                          const WriterOptions& options) {
    switch (format) {
        case FileFormat::Png:
            return CreatePngWriter(out, options);
        case FileFormat::Tiff:
            return CreateTiffWriter(out, options);
        case FileFormat::Jpeg:
            return CreateJpegWriter(out, options);
        case FileFormat::Pnm:
            return CreatePnmWriter(out, options);
        case FileFormat::Pdf:
            return CreatePdfWriter(out, options);
    }
    return nullptr;
}

// ---- WriterBase ---------------------------------------------------------------------------------

void WriterBase::BeginPage(const PageLayout& layout) {
    if (finished_)
        throw ImageError("the file is already complete");
    if (pageOpen_)
        throw ImageError("a page is still open");
    if (pages_ > 0 && !IsMultiPage(format_))
        throw ImageError(std::string(FormatName(format_)) + " holds one page only");
    if (auto problem = CheckLayout(format_, layout))
        throw ImageError(*problem);
    // These three are set before StartPage because the formats read them through layout(),
    // bytesPerLine() and linesWritten(). The page counts as open only once StartPage has returned,
    // so one that throws leaves no open page behind.
    layout_ = layout;
    bytesPerLine_ = BytesPerLine(layout);
    linesWritten_ = 0;
    StartPage();
    pageOpen_ = true;
}

void WriterBase::WriteLines(const uint8_t* lines, uint32_t count) {
    if (!pageOpen_)
        throw ImageError("no page is open");
    // Lines past the announced height have no place in the header-first formats; drop them.
    count = std::min(count, layout_.height - linesWritten_);
    // With 98 of 100 lines written, a call with five encodes two; further calls return here
    // without an error. The subtraction cannot wrap, as linesWritten_ never passes the height.
    if (count == 0)
        return;
    EncodeLines(lines, count);
    linesWritten_ += count;
}

void WriterBase::EndPage() {
    if (!pageOpen_)
        throw ImageError("no page is open");
    if (linesWritten_ < layout_.height && !CanShortenPage()) {
        // One white line is encoded again and again, so filling up a long page needs no more
        // memory than a single line. Afterwards linesWritten_ equals the height, and FinishPage
        // sees a complete page.
        std::vector<uint8_t> white(bytesPerLine_);
        FillWhite(white.data());
        while (linesWritten_ < layout_.height) {
            EncodeLines(white.data(), 1);
            ++linesWritten_;
        }
    }
    FinishPage();
    pageOpen_ = false;
    ++pages_;
}

// A second call does nothing, and a page still open is ended first. The file is marked finished
// only after FinishFile succeeds.
void WriterBase::Finish() {
    if (finished_)
        return;
    if (pageOpen_)
        EndPage();
    if (pages_ == 0)
        throw ImageError("no page was written");
    FinishFile();
    finished_ = true;
}

void WriterBase::FillWhite(uint8_t* line) const {
    // Line art: 0 is white. Samples: all bits set is white at 8 and 16 bits alike.
    std::memset(line, layout_.bitsPerSample == 1 ? 0x00 : 0xFF, bytesPerLine_);
}

// The stream's error flag stays set until it is cleared, so one check after several writes also
// catches a failure in an earlier one.
void CheckStream(std::FILE* out, const char* what) {
    if (std::ferror(out)) {
        // Taken at once, before building the message can change errno.
        const int error = errno;
        throw ImageError(std::string(what) + ": " + (error ? std::strerror(error) : "write error"));
    }
}

}  // namespace wren::imaging
