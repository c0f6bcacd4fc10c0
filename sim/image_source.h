// What lies on the glass, in the transparency adapter or on a sheet in the feeder: an image with
// its own resolution, read one row at a time as 16-bit red, green, blue and infrared samples.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wren::sim {

struct Sample {
    uint16_t r = 0xFFFF;
    uint16_t g = 0xFFFF;
    uint16_t b = 0xFFFF;
    uint16_t ir = 0xFFFF;  // infrared: full where nothing absorbs it, low on dust and scratches
    bool operator==(const Sample&) const = default;
};

// A 16-bit sample rounded to 8 bits.
inline uint8_t EightBits(uint16_t v) {
    return static_cast<uint8_t>((v + 128u) / 257u);
}

class ImageSource {
  public:
    virtual ~ImageSource() = default;
    int width() const { return width_; }
    int height() const { return height_; }
    double dpiX() const { return dpiX_; }
    double dpiY() const { return dpiY_; }
    // Fills out[0 .. count) with the columns [x, x + count) of row y (0 <= y < height(),
    // 0 <= x, x + count <= width()).
    virtual void ReadColumns(int y, int x, int count, Sample* out) const = 0;
    // Fills out[0 .. width()) with row y.
    void ReadRow(int y, Sample* out) const { ReadColumns(y, 0, width(), out); }
    // Row y as 8-bit red, green, blue bytes when that is how the image holds it (an 8-bit PNG),
    // so that a scan at the image's own resolution copies it; null otherwise.
    virtual const uint8_t* Rgb8Row(int) const { return nullptr; }
    // Writes columns [x, x + count) of row y as 8-bit red, green, blue bytes, each EightBits of
    // what ReadColumns gives, so that 8-bit colour at the image's resolution skips the 16-bit
    // samples.
    virtual void ReadRgb8Columns(int y, int x, int count, uint8_t* out) const;
    // True when rows a and b give the same ReadRgb8Columns bytes in every column (a chart whose
    // rows repeat), so that a line rendered from one may be copied for the other. Never true for
    // rows that differ; it may be false for rows that happen to be alike.
    virtual bool SameRgb8Rows(int a, int b) const { return a == b; }

  protected:
    ImageSource(int width, int height, double dpiX, double dpiY)
        : width_(width), height_(height), dpiX_(dpiX), dpiY_(dpiY) {}

  private:
    int width_;
    int height_;
    double dpiX_;
    double dpiY_;
};

// Loads a PNG (any colour type, 8 or 16 bits; grey is spread to the three colours, alpha is
// dropped). Its resolution is the file's pHYs chunk unless dpi > 0 is given; 300 when neither.
// An optional grey PNG of the same size supplies the infrared channel.
// Null with *error set when a file cannot be read.
std::shared_ptr<const ImageSource> LoadPng(const std::string& path, double dpi,
                                           const std::string& irPath, std::string* error);

// A generated test chart of the given size in pixels at the given resolution. Kinds: "gradient",
// "colorbars", "grid", "checker", "solid" (of `colour`), "photo". With `dust`, a few infrared
// spots. Null with *error set for an unknown kind or a bad size.
std::shared_ptr<const ImageSource> MakeChart(const std::string& kind, int width, int height,
                                             double dpi, Sample colour, bool dust,
                                             std::string* error);

// An image held in memory (tests, generated back pages).
std::shared_ptr<const ImageSource> MakeMemoryImage(int width, int height, double dpi,
                                                   std::vector<Sample> pixels);

// Writes an 8-bit RGB PNG with its resolution (tests and tools).
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
              double dpi, std::string* error);

}  // namespace wren::sim
