// Turns the lines a scanner delivers into the lines the user asked for: colour, grey through a
// grey matrix and tone curve, or line art against a threshold; 8 or 16 bits; the infrared
// channel split off into a plane of its own. Pure functions of a line, set up once per page.
//
// Scanner lines: samples of a pixel one after another: 1 grey, 2 grey + infrared, 3 red, green,
// blue, 4 colour + infrared, 6 two colour exposures (six-colour scans); 8-bit samples are bytes,
// deeper samples 16-bit little-endian words using the full 16-bit range; 1-bit line art packed
// first pixel in the most significant bit, 1 = black.
// Output lines are in the layout of image_writer.h (16-bit samples in host order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wren::imaging {

// grey = offset + slope * lum^(1/gamma), lum = red*R + green*G + blue*B, with samples, offset and
// grey on a 0..1 scale, clamped to it.
struct GreyMatrix {
    double red = 0.3;
    double green = 0.59;
    double blue = 0.11;
    double offset = 0.0;
    double slope = 1.0;
    double gamma = 1.0;
};

// Line art: a pixel is black when its grey (0..65535) is below the level. Automatic: per line,
// level = shadowWeight * darkest + highlightWeight * lightest grey of the line, when the line
// has contrast (lightest - darkest >= minContrast); else the fixed level.
struct Threshold {
    uint32_t level = 28160;
    bool automatic = false;
    double shadowWeight = 0.5;
    double highlightWeight = 0.5;
    uint32_t minContrast = 8192;
};

enum class OutputMode { Colour, Grey, LineArt };

struct ScannerLineFormat {
    int samplesPerPixel = 3;  // 1, 2, 3, 4 or 6
    int bits = 8;             // 1, 8 or 16
};

struct ConvertSettings {
    OutputMode mode = OutputMode::Colour;
    int bits = 8;  // output: 8 or 16 (line art is always 1)
    GreyMatrix grey;
    Threshold threshold;
};

class LineConverter {
  public:
    // Throws std::invalid_argument for a combination it cannot produce (colour out of a grey
    // scan, 16-bit line art, an unknown sample layout).
    LineConverter(uint32_t width, ScannerLineFormat in, ConvertSettings settings);

    size_t inputBytesPerLine() const { return inBytes_; }
    size_t outputBytesPerLine() const { return outBytes_; }
    int outputChannels() const { return settings_.mode == OutputMode::Colour ? 3 : 1; }
    int outputBits() const { return settings_.mode == OutputMode::LineArt ? 1 : settings_.bits; }
    bool hasInfrared() const { return in_.samplesPerPixel == 2 || in_.samplesPerPixel == 4; }
    // The infrared plane: grey at the output's bits (8 for line art).
    int infraredBits() const { return settings_.mode == OutputMode::LineArt ? 8 : settings_.bits; }
    size_t infraredBytesPerLine() const;

    // True when the output line is the scanner line itself (colour at the depth delivered):
    // callers may skip Convert.
    bool IsIdentity() const;
    // `infrared` may be null (the plane is dropped); otherwise infraredBytesPerLine() bytes.
    void Convert(const uint8_t* in, uint8_t* out, uint8_t* infrared) const;

  private:
    uint16_t Sample16(const uint8_t* in, size_t index) const;
    uint16_t GreyOf(const uint8_t* in, size_t pixel) const;
    void Store(uint8_t* out, size_t index, uint16_t value, int bits) const;

    uint32_t width_;
    ScannerLineFormat in_;
    ConvertSettings settings_;
    size_t inBytes_ = 0;
    size_t outBytes_ = 0;
    int64_t weights_[3] = {};  // grey matrix in 1/65536
    bool identityTone_ = true;
    std::vector<uint16_t> tone_;  // 65536 entries unless identity
};

// The tone curve of a grey matrix at one 16-bit input value (tests and tables).
uint16_t GreyTone(const GreyMatrix& matrix, uint16_t lum);

}  // namespace wren::imaging
