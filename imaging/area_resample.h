// Scales lines down by area averaging, streaming: each output pixel is the mean of the input area
// it covers (fractional edges weighted). A scan made above the asked-for resolution (demoiré:
// the scanner oversamples) is brought back to it this way, the averaging being the smoothing that
// takes out the screen pattern. Lines are in the layout of image_writer.h, 8 or 16 bits.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace wren::imaging {

class AreaResampler {
  public:
    using Emit = std::function<void(const uint8_t* line)>;
    // inWidth >= outWidth >= 1 and inHeight >= outHeight >= 1 (throws std::invalid_argument
    // otherwise); channels 1 or 3; bits 8 or 16.
    AreaResampler(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth, uint32_t outHeight,
                  int channels, int bits);

    size_t outputBytesPerLine() const { return outLine_.size(); }
    // One input line; `emit` receives each output line it completes.
    void Push(const uint8_t* line, const Emit& emit);
    // After the last input line: a page that ended early gives its last, partial output line.
    void Finish(const Emit& emit);

  private:
    struct Span {
        uint32_t index;
        double weight;
    };
    void EmitRow(const Emit& emit);

    uint32_t outWidth_, outHeight_;
    int channels_, bits_;
    double scaleY_;  // input lines per output line
    std::vector<Span> spans_;
    std::vector<uint32_t> spanStart_;  // output pixel x: spans_[spanStart_[x] .. [x + 1])
    std::vector<double> row_, acc_;
    double accWeight_ = 0;
    uint32_t inputRow_ = 0, outputRow_ = 0;
    std::vector<uint8_t> outLine_;
};

}  // namespace wren::imaging
