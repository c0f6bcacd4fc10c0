#include "imaging/image_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "imaging/writer_base.h"

namespace wren::imaging {

std::unique_ptr<ImageWriter> CreatePngWriter(std::FILE* out, const WriterOptions& options);
std::unique_ptr<ImageWriter> CreateTiffWriter(std::FILE* out, const WriterOptions& options);
std::unique_ptr<ImageWriter> CreateJpegWriter(std::FILE* out, const WriterOptions& options);
std::unique_ptr<ImageWriter> CreatePnmWriter(std::FILE* out, const WriterOptions& options);
std::unique_ptr<ImageWriter> CreatePdfWriter(std::FILE* out, const WriterOptions& options);

const char* FormatName(FileFormat format) {
    switch (format) {
        case FileFormat::Png:
            return "png";
        case FileFormat::Tiff:
            return "tiff";
        case FileFormat::Jpeg:
            return "jpeg";
        case FileFormat::Pnm:
            return "pnm";
        case FileFormat::Pdf:
            return "pdf";
    }
    return "?";
}

const char* FormatExtension(FileFormat format) {
    switch (format) {
        case FileFormat::Png:
            return ".png";
        case FileFormat::Tiff:
            return ".tif";
        case FileFormat::Jpeg:
            return ".jpg";
        case FileFormat::Pnm:
            return ".pnm";
        case FileFormat::Pdf:
            return ".pdf";
    }
    return "";
}

std::optional<FileFormat> ParseFormat(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text == "png")
        return FileFormat::Png;
    if (text == "tiff" || text == "tif")
        return FileFormat::Tiff;
    if (text == "jpeg" || text == "jpg")
        return FileFormat::Jpeg;
    if (text == "pnm" || text == "ppm" || text == "pgm" || text == "pbm")
        return FileFormat::Pnm;
    if (text == "pdf")
        return FileFormat::Pdf;
    return std::nullopt;
}

std::optional<FileFormat> FormatFromPath(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension.size() < 2)
        return std::nullopt;
    return ParseFormat(extension.substr(1));
}

bool IsMultiPage(FileFormat format) {
    return format == FileFormat::Tiff || format == FileFormat::Pdf;
}

size_t BytesPerLine(const PageLayout& layout) {
    if (layout.bitsPerSample == 1)
        return (static_cast<size_t>(layout.width) + 7) / 8;
    return static_cast<size_t>(layout.width) * layout.channels * (layout.bitsPerSample / 8);
}

std::optional<std::string> CheckLayout(FileFormat format, const PageLayout& layout) {
    if (layout.width == 0 || layout.height == 0)
        return "the page is empty";
    if (layout.channels != 1 && layout.channels != 3)
        return "only grey and colour pages can be written";
    if (layout.bitsPerSample != 1 && layout.bitsPerSample != 8 && layout.bitsPerSample != 16)
        return "only 1, 8 and 16 bits per sample can be written";
    if (layout.bitsPerSample == 1 && layout.channels != 1)
        return "1-bit pages are line art (one channel)";
    if (!(layout.dpiX > 0) || !(layout.dpiY > 0))
        return "the resolution must be positive";
    if (format == FileFormat::Jpeg) {
        if (layout.bitsPerSample != 8)
            return "JPEG holds 8-bit grey or colour only";
        if (layout.width > 65500 || layout.height > 65500)
            return "JPEG pages are at most 65500 pixels wide and tall";
    }
    if (format == FileFormat::Png && layout.width > 0x7FFFFFFF)
        return "the page is too wide for PNG";
    return std::nullopt;
}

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
    if (count == 0)
        return;
    EncodeLines(lines, count);
    linesWritten_ += count;
}

void WriterBase::EndPage() {
    if (!pageOpen_)
        throw ImageError("no page is open");
    if (linesWritten_ < layout_.height && !CanShortenPage()) {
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

void CheckStream(std::FILE* out, const char* what) {
    if (std::ferror(out)) {
        const int error = errno;
        throw ImageError(std::string(what) + ": " + (error ? std::strerror(error) : "write error"));
    }
}

}  // namespace wren::imaging
