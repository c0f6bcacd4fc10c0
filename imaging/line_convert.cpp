/*
 * Converts a scanner line into the line layout the writers take: colour, grey or packed line art,
 * with infrared split off on request. The constructor checks the combination of formats and
 * prepares line sizes, fixed-point weights and a tone table, so Convert can run without further
 * checks. Samples pass through a common 16-bit scale, from Sample16 through GreyOf to Store,
 * except where a line can be copied as it is. Convert changes no member, so each line is
 * independent of the ones before it.
 */
#include "imaging/line_convert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace wren::imaging {
namespace {

uint16_t To16(double unit) {
    return static_cast<uint16_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 65535.0));
}

// Rounds to the nearest 8-bit value and exactly undoes the widening by 257: 200 becomes 51400 and
// comes back as 200.
uint8_t To8(uint16_t value) {
    return static_cast<uint8_t>((value * 255u + 32767u) / 65535u);
}

}  // namespace

// A gamma of zero or less counts as 1. With gamma 2, slope 1 and offset 0, a luminance of 16384
// (about a quarter) gives 32768 (about half); results outside the range are clamped by To16.
uint16_t GreyTone(const GreyMatrix& m, uint16_t lum) {
    const double x = lum / 65535.0;
    const double gamma = m.gamma > 0 ? m.gamma : 1.0;
    return To16(m.offset + m.slope * std::pow(x, 1.0 / gamma));
}

LineConverter::LineConverter(uint32_t width, ScannerLineFormat in, ConvertSettings settings)
    : width_(width), in_(in), settings_(settings) {
    const int spp = in.samplesPerPixel;
    if (spp != 1 && spp != 2 && spp != 3 && spp != 4 && spp != 6)
        throw std::invalid_argument("unknown sample layout");
    if (in.bits != 1 && in.bits != 8 && in.bits != 16)
        throw std::invalid_argument("scanner lines are 1, 8 or 16 bits per sample");
    if (in.bits == 1 && spp != 1)
        throw std::invalid_argument("1-bit scanner lines are line art");
    // Line art forces one bit per sample, whatever the caller put in bits.
    if (settings.mode == OutputMode::LineArt)
        settings_.bits = 1;
    else if (settings.bits != 8 && settings.bits != 16)
        throw std::invalid_argument("output samples are 8 or 16 bits");
    if (settings.mode == OutputMode::Colour && spp < 3)
        throw std::invalid_argument("a grey scan cannot give colour");
    if (in.bits == 1 && settings.mode == OutputMode::Grey && settings_.bits == 16)
        throw std::invalid_argument("line art cannot give 16-bit grey");

    inBytes_ = in.bits == 1 ? (static_cast<size_t>(width) + 7) / 8
                            : static_cast<size_t>(width) * spp * (in.bits / 8);
    if (settings_.mode == OutputMode::LineArt)
        outBytes_ = (static_cast<size_t>(width) + 7) / 8;
    else
        outBytes_ = static_cast<size_t>(width) * outputChannels() * (settings_.bits / 8);

    const GreyMatrix& m = settings_.grey;
    // Weights are kept as fixed point with 16 fractional bits, so 0.3 becomes 19661 and GreyOf
    // needs only integer arithmetic.
    weights_[0] = std::llround(m.red * 65536.0);
    weights_[1] = std::llround(m.green * 65536.0);
    weights_[2] = std::llround(m.blue * 65536.0);
    identityTone_ = m.offset == 0.0 && m.slope == 1.0 && m.gamma == 1.0;
    if (!identityTone_) {
        // One entry for each 16-bit luminance saves a pow call per pixel. The loop counter is 32
        // bits wide because a 16-bit one would wrap before reaching 65536.
        tone_.resize(65536);
        for (uint32_t v = 0; v < 65536; ++v) tone_[v] = GreyTone(m, static_cast<uint16_t>(v));
    }
}

size_t LineConverter::infraredBytesPerLine() const {
    return hasInfrared() ? static_cast<size_t>(width_) * (infraredBits() / 8) : 0;
}

// Multiplying by 257 spreads 8 bits over the full range, so 255 becomes 65535. Scanner samples of
// 16 bits are assembled low byte first, which works on a host of either byte order.
uint16_t LineConverter::Sample16(const uint8_t* in, size_t index) const {
    if (in_.bits == 8)
        return static_cast<uint16_t>(in[index] * 257u);
    return static_cast<uint16_t>(in[2 * index] | (in[2 * index + 1] << 8));
}

uint16_t LineConverter::GreyOf(const uint8_t* in, size_t pixel) const {
    const int spp = in_.samplesPerPixel;
    // A set bit is black, hence 0, with the first pixel in the top bit.
    if (in_.bits == 1)
        return (in[pixel / 8] & (0x80 >> (pixel % 8))) ? 0 : 65535;
    // The weights and the tone curve are not applied to this grey.
    if (spp <= 2)
        return Sample16(in, pixel * spp);  // the device's own grey
    const size_t base = pixel * spp;
    uint32_t r = Sample16(in, base), g = Sample16(in, base + 1), b = Sample16(in, base + 2);
    // Six samples are two red, green, blue triples for one pixel; they are averaged, with halves
    // rounded up.
    if (spp == 6) {
        r = (r + Sample16(in, base + 3) + 1) / 2;
        g = (g + Sample16(in, base + 4) + 1) / 2;
        b = (b + Sample16(in, base + 5) + 1) / 2;
    }
    // Adding 32768, half a unit, makes the shift round to nearest. Weights 0.3, 0.59 and 0.11
    // become 19661, 38666 and 7209, which add up to 65536, so a neutral 1000 stays 1000.
    const int64_t lum = (weights_[0] * r + weights_[1] * g + weights_[2] * b + 32768) >> 16;
    // Weights may add up to more than 1 or be negative, so the result is clamped before it serves
    // as a table index.
    const uint16_t clamped = static_cast<uint16_t>(std::clamp<int64_t>(lum, 0, 65535));
    return identityTone_ ? clamped : tone_[clamped];
}

void LineConverter::Store(uint8_t* out, size_t index, uint16_t value, int bits) const {
    if (bits == 8) {
        out[index] = To8(value);
    } else {
        std::memcpy(out + 2 * index, &value, 2);  // host order
    }
}

// A 16-bit copy is right only on a little-endian host, since the input is low byte first and the
// output is in host order.
bool LineConverter::IsIdentity() const {
    return settings_.mode == OutputMode::Colour && in_.samplesPerPixel == 3 &&
           in_.bits == settings_.bits &&
           (settings_.bits == 8 || std::endian::native == std::endian::little);
}

void LineConverter::Convert(const uint8_t* in, uint8_t* out, uint8_t* infrared) const {
    const int spp = in_.samplesPerPixel;
    const int bits = settings_.bits;
    switch (settings_.mode) {
        case OutputMode::Colour:
            if (IsIdentity()) {
                std::memcpy(out, in, outBytes_);  // what the scanner sent is what is stored
            } else if (spp == 6) {
                for (size_t p = 0; p < width_; ++p)
                    for (int c = 0; c < 3; ++c) {
                        const uint32_t a = Sample16(in, p * 6 + c);
                        const uint32_t b = Sample16(in, p * 6 + 3 + c);
                        Store(out, p * 3 + c, static_cast<uint16_t>((a + b + 1) / 2), bits);
                    }
            } else {
                // With four samples per pixel only the first three go into the colour line.
                for (size_t p = 0; p < width_; ++p)
                    for (int c = 0; c < 3; ++c)
                        Store(out, p * 3 + c, Sample16(in, p * spp + c), bits);
            }
            break;
        case OutputMode::Grey:
            for (size_t p = 0; p < width_; ++p) Store(out, p, GreyOf(in, p), bits);
            break;
        case OutputMode::LineArt: {
            // Input and output share the same packing and polarity, so the bits are copied and the
            // threshold plays no part.
            if (in_.bits == 1) {
                std::memcpy(out, in, outBytes_);
                break;
            }
            uint32_t level = settings_.threshold.level;
            if (settings_.threshold.automatic && width_ > 0) {
                uint32_t darkest = 65535, lightest = 0;
                for (size_t p = 0; p < width_; ++p) {
                    const uint32_t g = GreyOf(in, p);
                    darkest = std::min(darkest, g);
                    lightest = std::max(lightest, g);
                }
                // The level is set per line from its own range: darkest 10000 and lightest 50000
                // with weights of 0.5 give 30000. A line with too little contrast keeps the fixed
                // level, so small variations on an even background are not split into black and
                // white.
                if (lightest - darkest >= settings_.threshold.minContrast) {
                    const double t = settings_.threshold.shadowWeight * darkest +
                                     settings_.threshold.highlightWeight * lightest;
                    // The upper bound is 65536, not 65535, because the comparison below is strict:
                    // at 65536 even the lightest pixel turns black.
                    level = static_cast<uint32_t>(std::clamp(t, 0.0, 65536.0));
                }
            }
            // Cleared to white first, since the loop only sets black bits; this also leaves the
            // padding bits at the end of the line zero.
            std::memset(out, 0, outBytes_);
            for (size_t p = 0; p < width_; ++p)
                if (GreyOf(in, p) < level)
                    out[p / 8] |= static_cast<uint8_t>(0x80 >> (p % 8));
            break;
        }
    }
    // Infrared is the last sample of each pixel and is stored without weights or tone. A null
    // pointer skips it.
    if (infrared && hasInfrared()) {
        const int irBits = infraredBits();
        for (size_t p = 0; p < width_; ++p)
            Store(infrared, p, Sample16(in, p * spp + spp - 1), irBits);
    }
}

}  // namespace wren::imaging
