/*
 * Decodes PNG, TIFF, JPEG, PNM and PDF files into DecodedPage values, so that tests can compare
 * pixels and resolution whatever the format. ReadAny picks a reader by extension; each reader
 * fills in the page's size, depth and channels first and then appends its samples row by row.
 * Except for TIFF, which unpacks its own rows, the readers share AppendRow for this. Line art is
 * turned to 1 = black on the way, and a resolution that is missing or in a unit not handled stays
 * 0.
 */
#include "tests/imaging/image_reader.h"

#include <png.h>
#include <tiffio.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <jpeglib.h>

namespace wren::imaging::test {
namespace {

// Lets File close the handle when it goes out of scope, also when a reader leaves by an exception.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Open(const std::string& path) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f)
        throw std::runtime_error("cannot open " + path);
    return f;
}

// Unpacks rows of `bits`-bit samples (big-endian 16-bit, MSB-first bits).
void AppendRow(DecodedPage& page, const uint8_t* row, bool bigEndian16, bool invertBits) {
    // Width, channels and bits must be set before the first row, as they decide how the bytes are
    // split.
    const size_t n = static_cast<size_t>(page.width) * page.channels;
    for (size_t i = 0; i < n; ++i) {
        uint32_t v;
        if (page.bits == 1) {
            // Sample 10 is bit 5 of byte 1, since the leftmost pixel sits in the highest bit.
            // Inversion applies to this depth only; grey and colour values pass through unchanged.
            v = (row[i / 8] >> (7 - i % 8)) & 1;
            if (invertBits)
                v ^= 1;
        } else if (page.bits == 8) {
            v = row[i];
        } else {
            // The bytes 12 34 (hex) give 0x1234 in big-endian order and 0x3412 otherwise.
            v = bigEndian16 ? (row[2 * i] << 8 | row[2 * i + 1])
                            : (row[2 * i] | row[2 * i + 1] << 8);
        }
        // Samples are only appended, so rows have to arrive from top to bottom for DecodedPage::at
        // to find them.
        page.samples.push_back(v);
    }
}

}  // namespace

std::vector<DecodedPage> ReadPng(const std::string& path) {
    File f = Open(path);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error callbacks were given above, so libpng reports a failure by jumping back here. The
    // branch frees its structures and turns the failure into an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("bad PNG " + path);
    }
    png_init_io(png, f.get());
    png_read_info(png, info);
    DecodedPage page;
    page.width = png_get_image_width(png, info);
    page.height = png_get_image_height(png, info);
    page.bits = png_get_bit_depth(png, info);
    page.channels = png_get_channels(png, info);
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    // The pHYs chunk counts pixels per metre in whole numbers, so 300 dpi is stored as 11811 and
    // comes back as 299.9994. Compare with a tolerance.
    if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
        page.dpiX = rx * 0.0254;
        page.dpiY = ry * 0.0254;
    }
    // No transformations are requested, so rows arrive as stored: packed bits, and 16-bit samples
    // in big-endian order.
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    for (uint32_t y = 0; y < page.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        AppendRow(page, row.data(), true, true);  // PNG grey 0 is black
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return {page};
}

std::vector<DecodedPage> ReadTiff(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        throw std::runtime_error("bad TIFF " + path);
    std::vector<DecodedPage> pages;
    // TIFFOpen has already loaded the first directory, so the body runs once before
    // TIFFReadDirectory moves on. Each directory becomes one page.
    do {
        DecodedPage page;
        uint16_t spp = 1, bps = 1, photometric = 0, unit = 0;
        float rx = 0, ry = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
        // Tags left out of the file take their TIFF defaults: one sample per pixel, one bit per
        // sample, and inches as the resolution unit.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
        if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &rx) && unit == RESUNIT_INCH)
            page.dpiX = rx;
        if (TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &ry) && unit == RESUNIT_INCH)
            page.dpiY = ry;
        page.channels = spp;
        page.bits = bps;
        std::vector<uint8_t> row(TIFFScanlineSize(tiff));
        for (uint32_t y = 0; y < page.height; ++y) {
            // The handle is a plain pointer that no destructor closes, so it must be closed before
            // the throw.
            if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) {
                TIFFClose(tiff);
                throw std::runtime_error("bad TIFF line");
            }
            // Host order 16-bit samples after libtiff's byte swapping.
            const size_t n = static_cast<size_t>(page.width) * page.channels;
            for (size_t i = 0; i < n; ++i) {
                uint32_t v;
                if (bps == 1) {
                    v = (row[i / 8] >> (7 - i % 8)) & 1;
                    // MINISBLACK stores black as 0, so the bit is flipped; with MINISWHITE black
                    // is already 1.
                    if (photometric == PHOTOMETRIC_MINISBLACK)
                        v ^= 1;
                } else if (bps == 8) {
                    v = row[i];
                } else {
                    uint16_t s;
                    std::memcpy(&s, row.data() + 2 * i, 2);
                    v = s;
                }
                page.samples.push_back(v);
            }
        }
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

namespace {
// The base must stay the first member: libjpeg only knows a pointer to it, and JpegFail casts that
// pointer back to the whole struct.
struct JpegErr {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};
void JpegFail(j_common_ptr info) {
    // The error_exit handler must not return to libjpeg, and the library's own version ends the
    // process. The jump hands control back to ReadJpeg instead.
    std::longjmp(reinterpret_cast<JpegErr*>(info->err)->jump, 1);
}
}  // namespace

std::vector<DecodedPage> ReadJpeg(const std::string& path) {
    File f = Open(path);
    // Zeroed so that jpeg_destroy_decompress finds nothing to free if creation itself fails.
    jpeg_decompress_struct jpeg{};
    JpegErr err;
    jpeg.err = jpeg_std_error(&err.base);
    // Has to follow jpeg_std_error, which fills in all the handlers and would overwrite this one.
    err.base.error_exit = JpegFail;
    // Set before the first libjpeg call that can fail, as JpegFail needs a valid place to jump to.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&jpeg);
        throw std::runtime_error("bad JPEG " + path);
    }
    jpeg_create_decompress(&jpeg);
    jpeg_stdio_src(&jpeg, f.get());
    jpeg_read_header(&jpeg, TRUE);
    jpeg_start_decompress(&jpeg);
    DecodedPage page;
    page.width = jpeg.output_width;
    page.height = jpeg.output_height;
    page.channels = jpeg.output_components;
    page.bits = 8;
    // Unit 1 means dots per inch; with other units the resolution stays 0.
    if (jpeg.density_unit == 1) {
        page.dpiX = jpeg.X_density;
        page.dpiY = jpeg.Y_density;
    }
    std::vector<uint8_t> row(static_cast<size_t>(page.width) * page.channels);
    // jpeg_read_scanlines advances output_scanline, which is what ends the loop.
    while (jpeg.output_scanline < jpeg.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&jpeg, &p, 1);
        AppendRow(page, row.data(), false, false);
    }
    jpeg_finish_decompress(&jpeg);
    jpeg_destroy_decompress(&jpeg);
    return {page};
}

std::vector<DecodedPage> ReadPnm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    // Returns the next header word, skipping blanks and # comments. It consumes exactly one
    // whitespace character after the word, so after the last header value the stream stands on the
    // first pixel byte.
    auto token = [&]() {
        std::string t;
        char c;
        while (in.get(c)) {
            if (c == '#') {
                std::string comment;
                std::getline(in, comment);
                continue;
            }
            if (std::isspace(static_cast<unsigned char>(c))) {
                if (!t.empty())
                    return t;
                continue;
            }
            t += c;
        }
        return t;
    };
    // The resolution comment, when there is one.
    DecodedPage page;
    const std::string magic = token();
    {
        // Only a look ahead: the position is restored, so a line that holds the dimensions instead
        // of a dpi comment is still there for token, which skips the comment itself.
        const auto pos = in.tellg();
        std::string line;
        std::getline(in, line);
        double x = 0, y = 0;
        if (std::sscanf(line.c_str(), "# dpi %lfx%lf", &x, &y) == 2) {
            page.dpiX = x;
            page.dpiY = y;
        }
        in.seekg(pos);
    }
    page.width = std::stoul(token());
    page.height = std::stoul(token());
    uint32_t maxval = 1;
    // P4 has no maximum value in its header; asking for one would eat into the pixel data.
    if (magic != "P4")
        maxval = std::stoul(token());
    page.channels = magic == "P6" ? 3 : 1;
    page.bits = magic == "P4" ? 1 : (maxval > 255 ? 16 : 8);
    // Bit rows are padded to whole bytes, so 10 pixels take 2 bytes.
    const size_t rowBytes = page.bits == 1
                                ? (page.width + 7) / 8
                                : static_cast<size_t>(page.width) * page.channels * (page.bits / 8);
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t y = 0; y < page.height; ++y) {
        if (!in.read(reinterpret_cast<char*>(row.data()), rowBytes))
            throw std::runtime_error("short PNM " + path);
        // PBM already stores black as 1, so nothing is inverted.
        AppendRow(page, row.data(), true, false);
    }
    return {page};
}

std::vector<DecodedPage> ReadPdf(const std::string& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<DecodedPage> pages;
    for (auto& pageHelper : QPDFPageDocumentHelper(pdf).getAllPages()) {
        QPDFObjectHandle page = pageHelper.getObjectHandle();
        auto images = pageHelper.getImages();
        if (images.size() != 1)
            throw std::runtime_error("a page without its one image");
        QPDFObjectHandle image = images.begin()->second;
        QPDFObjectHandle dict = image.getDict();
        DecodedPage d;
        d.width = static_cast<uint32_t>(dict.getKey("/Width").getIntValue());
        d.height = static_cast<uint32_t>(dict.getKey("/Height").getIntValue());
        d.bits = static_cast<int>(dict.getKey("/BitsPerComponent").getIntValue());
        d.channels = dict.getKey("/ColorSpace").getName() == "/DeviceRGB" ? 3 : 1;
        // In DeviceGray 1 is white, so bits are flipped below unless a /Decode entry is present.
        // Its mere presence counts as inversion; the array's values are not looked at.
        const bool inverted = dict.hasKey("/Decode");
        QPDFObjectHandle box = page.getKey("/MediaBox");
        const double w = box.getArrayItem(2).getNumericValue();
        const double h = box.getArrayItem(3).getNumericValue();
        // Page units are 1/72 inch: 2550 pixels across a width of 612 make 300 dpi. This takes the
        // image to fill the page and the box to start at 0 0.
        d.dpiX = d.width * 72.0 / w;
        d.dpiY = d.height * 72.0 / h;
        // Undoes general-purpose filters such as Flate; JPEG data is not decoded at this level.
        auto data = image.getStreamData(qpdf_dl_generalized);
        const size_t rowBytes = d.bits == 1
                                    ? (d.width + 7) / 8
                                    : static_cast<size_t>(d.width) * d.channels * (d.bits / 8);
        // Must come before the loop, which steps through the buffer by rowBytes without a check of
        // its own.
        if (data->getSize() != rowBytes * d.height)
            throw std::runtime_error("PDF image data of the wrong size");
        for (uint32_t y = 0; y < d.height; ++y)
            AppendRow(d, data->getBuffer() + y * rowBytes, true, !inverted);
        pages.push_back(std::move(d));
    }
    return pages;
}

std::vector<DecodedPage> ReadAny(const std::string& path) {
    // The comparison is case-sensitive, and whatever matches no branch, such as .PNG or a missing
    // extension, is read as PNM.
    std::string ext = std::filesystem::path(path).extension().string();
    if (ext == ".png")
        return ReadPng(path);
    if (ext == ".tif" || ext == ".tiff")
        return ReadTiff(path);
    if (ext == ".jpg" || ext == ".jpeg")
        return ReadJpeg(path);
    if (ext == ".pdf")
        return ReadPdf(path);
    return ReadPnm(path);
}

}  // namespace wren::imaging::test
