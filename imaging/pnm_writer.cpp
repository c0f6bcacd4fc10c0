// Netpbm: P4 line art (1 = black, as our lines), P5 grey, P6 colour; maxval 255 or 65535 with
// big-endian samples. The height field is right-aligned in spaces (the format allows any run of
// white space between fields, and P4 data follows the height after exactly one) so that a page
// that ends early gets its true height written back.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/writer_base.h"

namespace wren::imaging {
namespace {

constexpr int kHeightFieldWidth = 10;  // room for any 32-bit height

class PnmWriter final : public WriterBase {
  public:
    explicit PnmWriter(std::FILE* out) : WriterBase(FileFormat::Pnm), out_(out) {}

  protected:
    void StartPage() override {
        const PageLayout& l = layout();
        const char* magic = l.bitsPerSample == 1 ? "P4" : (l.channels == 3 ? "P6" : "P5");
        headerStart_ = std::ftell(out_);  // -1 on a pipe: the page is completed instead
        std::string header = std::string(magic) + "\n# dpi " + Dpi(l.dpiX) + "x" + Dpi(l.dpiY) +
                             "\n" + std::to_string(l.width) + " ";
        heightOffset_ = static_cast<long>(header.size());
        header += HeightField(l.height) + "\n";
        if (l.bitsPerSample != 1)
            header += l.bitsPerSample == 16 ? "65535\n" : "255\n";
        std::fwrite(header.data(), 1, header.size(), out_);
        CheckStream(out_, "PNM");
        if (l.bitsPerSample == 16)
            swapped_.resize(bytesPerLine());
    }

    void EncodeLines(const uint8_t* lines, uint32_t count) override {
        if (layout().bitsPerSample == 16 && std::endian::native == std::endian::little) {
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* line = lines + i * bytesPerLine();
                for (size_t b = 0; b < bytesPerLine(); b += 2) {
                    swapped_[b] = line[b + 1];
                    swapped_[b + 1] = line[b];
                }
                std::fwrite(swapped_.data(), 1, bytesPerLine(), out_);
            }
        } else {
            std::fwrite(lines, 1, bytesPerLine() * count, out_);
        }
        CheckStream(out_, "PNM");
    }

    bool CanShortenPage() const override { return headerStart_ >= 0; }

    void FinishPage() override {
        if (linesWritten() < layout().height) {
            const long end = std::ftell(out_);
            const std::string field = HeightField(linesWritten());
            if (std::fseek(out_, headerStart_ + heightOffset_, SEEK_SET) != 0 ||
                std::fwrite(field.data(), 1, field.size(), out_) != field.size() ||
                std::fseek(out_, end, SEEK_SET) != 0)
                throw ImageError("PNM: cannot write the page's height");
        }
        std::fflush(out_);
        CheckStream(out_, "PNM");
    }

  private:
    static std::string Dpi(double dpi) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", dpi);
        return text;
    }
    static std::string HeightField(uint32_t height) {
        const std::string digits = std::to_string(height);
        return std::string(kHeightFieldWidth - digits.size(), ' ') + digits;
    }

    std::FILE* out_;
    long headerStart_ = -1;
    long heightOffset_ = 0;
    std::vector<uint8_t> swapped_;
};

}  // namespace

std::unique_ptr<ImageWriter> CreatePnmWriter(std::FILE* out, const WriterOptions&) {
    return std::make_unique<PnmWriter>(out);
}

}  // namespace wren::imaging
