/*
 * Holds the format rules that need no encoder: names and extensions, the size of a line, and
 * whether a format can store a page. FormatFromPath relies on ParseFormat, so a path and a typed
 * name are recognised by the same table. The functions share no state and may be called in any
 * order.
 */
#include "imaging/image_writer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace wren::imaging {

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
    // Reached only by a value outside the enumeration.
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

// The text is taken by value because it is lowered in place. The lambda takes unsigned char since
// tolower is undefined for negative char values.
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
    // The extension includes its dot, so both "scan" (empty) and "scan." (just the dot) are turned
    // away here, while "scan.TIF" passes "TIF" on.
    if (extension.size() < 2)
        return std::nullopt;
    return ParseFormat(extension.substr(1));
}

bool IsMultiPage(FileFormat format) {
    return format == FileFormat::Tiff || format == FileFormat::Pdf;
}

// One-bit lines are rounded up to whole bytes: 10 pixels take 2 bytes, whereas 10 pixels of 16-bit
// colour take 10 * 3 * 2 = 60. Widening to size_t first keeps the product from wrapping at 32 bits
// on a 64-bit build.
size_t BytesPerLine(const PageLayout& layout) {
    if (layout.bitsPerSample == 1)
        return (static_cast<size_t>(layout.width) + 7) / 8;
    return static_cast<size_t>(layout.width) * layout.channels * (layout.bitsPerSample / 8);
}

// Returns the first reason that applies; the general rules come before those of a single format.
std::optional<std::string> CheckLayout(FileFormat format, const PageLayout& layout) {
    if (layout.width == 0 || layout.height == 0)
        return "the page is empty";
    if (layout.channels != 1 && layout.channels != 3)
        return "only grey and colour pages can be written";
    if (layout.bitsPerSample != 1 && layout.bitsPerSample != 8 && layout.bitsPerSample != 16)
        return "only 1, 8 and 16 bits per sample can be written";
    if (layout.bitsPerSample == 1 && layout.channels != 1)
        return "1-bit pages are line art (one channel)";
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(layout.dpiX > 0) || !(layout.dpiY > 0))
        return "the resolution must be positive";
    if (format == FileFormat::Jpeg) {
        if (layout.bitsPerSample != 8)
            return "JPEG holds 8-bit grey or colour only";
        // libjpeg refuses larger dimensions, so the limit is reported here in plain words first.
        if (layout.width > 65500 || layout.height > 65500)
            return "JPEG pages are at most 65500 pixels wide and tall";
    }
    // PNG stores dimensions as 31-bit values.
    if (format == FileFormat::Png && layout.width > 0x7FFFFFFF)
        return "the page is too wide for PNG";
    return std::nullopt;
}

}  // namespace wren::imaging
