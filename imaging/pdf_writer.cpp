// PDF through qpdf. Each page is one image at its true size (pixels / dpi × 72 points).
//
// Streaming: while a page is scanned its lines are deflated at once (PNG "Up" predictor, so the
// PDF reader undoes it) into an anonymous temporary file; nothing of the page stays in memory.
// When the job ends, qpdf assembles the document and copies each page's compressed data from
// the temporary file through a stream data provider, untouched (no decode, no recompression). qpdf
// holds one page's compressed data at a time while it writes it.
#include <zlib.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imaging/writer_base.h"

namespace wren::imaging {
namespace {

struct StoredPage {
    PageLayout layout;  // height: the lines actually written
    long offset = 0;    // compressed data in the spool file
    long length = 0;
};

// Hands qpdf a page's compressed data from the spool file in pieces.
class SpoolProvider : public QPDFObjectHandle::StreamDataProvider {
  public:
    SpoolProvider(std::FILE* spool, long offset, long length)
        : spool_(spool), offset_(offset), length_(length) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        if (std::fseek(spool_, offset_, SEEK_SET) != 0)
            throw ImageError("PDF: cannot read back the page data");
        std::vector<unsigned char> buffer(256 * 1024);
        long left = length_;
        while (left > 0) {
            const size_t want = static_cast<size_t>(std::min<long>(left, buffer.size()));
            const size_t got = std::fread(buffer.data(), 1, want, spool_);
            if (got != want)
                throw ImageError("PDF: cannot read back the page data");
            pipeline->write(buffer.data(), got);
            left -= static_cast<long>(got);
        }
        pipeline->finish();
    }

  private:
    std::FILE* spool_;
    long offset_;
    long length_;
};

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

class PdfWriter final : public WriterBase {
  public:
    PdfWriter(std::FILE* out, const WriterOptions& options)
        : WriterBase(FileFormat::Pdf), out_(out), options_(options) {}
    ~PdfWriter() override {
        if (deflating_)
            deflateEnd(&zlib_);
        if (spool_)
            std::fclose(spool_);
    }

  protected:
    void StartPage() override {
        if (!spool_) {
            spool_ = std::tmpfile();
            if (!spool_)
                throw ImageError("PDF: cannot create a temporary file for the page data");
        }
        if (std::fseek(spool_, 0, SEEK_END) != 0)
            throw ImageError("PDF: temporary file");
        current_ = StoredPage{layout(), std::ftell(spool_), 0};
        zlib_ = z_stream{};
        if (deflateInit(&zlib_, options_.deflateLevel) != Z_OK)
            throw ImageError("PDF: cannot start compression");
        deflating_ = true;
        previous_.assign(bytesPerLine(), 0);
        filtered_.assign(bytesPerLine() + 1, 0);
        compressed_.resize(256 * 1024);
    }

    void EncodeLines(const uint8_t* lines, uint32_t count) override {
        // This file builds as C++17 under clang (see CMakeLists.txt): no std::endian.
        const bool swap = layout().bitsPerSample == 16 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
        const size_t n = bytesPerLine();
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* line = lines + i * n;
            filtered_[0] = 2;  // PNG predictor "Up"
            for (size_t b = 0; b < n; ++b) {
                // 16-bit samples are big-endian in PDF.
                const uint8_t value = swap ? line[b ^ 1] : line[b];
                filtered_[b + 1] = static_cast<uint8_t>(value - previous_[b]);
                previous_[b] = value;
            }
            Deflate(filtered_.data(), filtered_.size(), Z_NO_FLUSH);
        }
    }

    bool CanShortenPage() const override { return true; }

    void FinishPage() override {
        Deflate(nullptr, 0, Z_FINISH);
        deflateEnd(&zlib_);
        deflating_ = false;
        current_.layout.height = linesWritten();
        current_.length = std::ftell(spool_) - current_.offset;
        storedPages_.push_back(current_);
    }

    void FinishFile() override {
        std::fflush(spool_);
        try {
            QPDF pdf;
            pdf.emptyPDF();
            QPDFPageDocumentHelper pages(pdf);
            for (const StoredPage& page : storedPages_) pages.addPage(MakePage(pdf, page), false);
            QPDFWriter writer(pdf, "output", out_, false);
            // The image data is already compressed: copy it as it is.
            writer.setCompressStreams(false);
            writer.setDecodeLevel(qpdf_dl_none);
            writer.setMinimumPDFVersion("1.5");  // 16-bit samples
            writer.write();
        } catch (const ImageError&) {
            throw;
        } catch (const std::exception& e) {
            throw ImageError(std::string("PDF: ") + e.what());
        }
        std::fflush(out_);
        CheckStream(out_, "PDF");
    }

  private:
    void Deflate(const uint8_t* data, size_t size, int flush) {
        zlib_.next_in = const_cast<Bytef*>(data);
        zlib_.avail_in = static_cast<uInt>(size);
        do {
            zlib_.next_out = compressed_.data();
            zlib_.avail_out = static_cast<uInt>(compressed_.size());
            const int rc = deflate(&zlib_, flush);
            if (rc == Z_STREAM_ERROR)
                throw ImageError("PDF: compression failed");
            const size_t produced = compressed_.size() - zlib_.avail_out;
            if (produced && std::fwrite(compressed_.data(), 1, produced, spool_) != produced)
                throw ImageError("PDF: cannot write the temporary page data (disk full?)");
            if (flush == Z_FINISH && rc == Z_STREAM_END)
                break;
        } while (zlib_.avail_out == 0 || (flush == Z_FINISH));
    }

    QPDFObjectHandle MakePage(QPDF& pdf, const StoredPage& page) {
        const PageLayout& l = page.layout;
        const int colours = l.channels;
        auto image = QPDFObjectHandle::newStream(&pdf);
        std::string dict = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(l.width) +
                           " /Height " + std::to_string(l.height) + " /ColorSpace " +
                           (colours == 3 ? "/DeviceRGB" : "/DeviceGray") + " /BitsPerComponent " +
                           std::to_string(l.bitsPerSample);
        if (l.bitsPerSample == 1)
            dict += " /Decode [1 0]";  // our line art: 1 is black
        dict += " >>";
        image.replaceDict(QPDFObjectHandle::parse(dict));
        auto parms = QPDFObjectHandle::parse(
            "<< /Predictor 12 /Colors " + std::to_string(colours) + " /BitsPerComponent " +
            std::to_string(l.bitsPerSample) + " /Columns " + std::to_string(l.width) + " >>");
        image.replaceStreamData(std::make_shared<SpoolProvider>(spool_, page.offset, page.length),
                                QPDFObjectHandle::newName("/FlateDecode"), parms);

        const double widthPt = l.width * 72.0 / l.dpiX;
        const double heightPt = l.height * 72.0 / l.dpiY;
        auto contents = QPDFObjectHandle::newStream(
            &pdf, "q " + Number(widthPt) + " 0 0 " + Number(heightPt) + " 0 0 cm /Im0 Do Q\n");
        auto resources = QPDFObjectHandle::newDictionary();
        auto xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        resources.replaceKey("/XObject", xobjects);
        auto pageObject = QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 " + Number(widthPt) + " " + Number(heightPt) + "] >>");
        pageObject.replaceKey("/Contents", contents);
        pageObject.replaceKey("/Resources", resources);
        return pdf.makeIndirectObject(pageObject);
    }

    std::FILE* out_;
    WriterOptions options_;
    std::FILE* spool_ = nullptr;
    std::vector<StoredPage> storedPages_;
    StoredPage current_;
    z_stream zlib_{};
    bool deflating_ = false;
    std::vector<uint8_t> previous_;
    std::vector<uint8_t> filtered_;
    std::vector<uint8_t> compressed_;
};

}  // namespace

std::unique_ptr<ImageWriter> CreatePdfWriter(std::FILE* out, const WriterOptions& options) {
    return std::make_unique<PdfWriter>(out, options);
}

}  // namespace wren::imaging
