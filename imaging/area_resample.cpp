/*
 * Shrinks an image line by line, weighting each input pixel by the area it shares with an output
 * pixel. The constructor works out the horizontal weights once; Push then reduces a line across
 * into row_ and adds it to acc_ in proportion to its vertical overlap. EmitRow divides by the
 * collected weight and hands the line on. Lines must arrive from top to bottom, with Finish after
 * the last one.
 */
#include "imaging/area_resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace wren::imaging {

AreaResampler::AreaResampler(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                             uint32_t outHeight, int channels, int bits)
    : outWidth_(outWidth), outHeight_(outHeight), channels_(channels), bits_(bits) {
    if (outWidth == 0 || outHeight == 0 || outWidth > inWidth || outHeight > inHeight)
        throw std::invalid_argument("area resampling only scales down");
    if ((channels != 1 && channels != 3) || (bits != 8 && bits != 16))
        throw std::invalid_argument("area resampling takes 8- or 16-bit grey or colour");
    scaleY_ = static_cast<double>(inHeight) / outHeight;
    const double scaleX = static_cast<double>(inWidth) / outWidth;
    for (uint32_t x = 0; x < outWidth; ++x) {
        spanStart_.push_back(static_cast<uint32_t>(spans_.size()));
        const double from = x * scaleX, to = (x + 1) * scaleX;
        // Going from 5 to 2 pixels, scaleX is 2.5: output 0 takes inputs 0, 1 and 2 with weights
        // 0.4, 0.4 and 0.2, and output 1 takes the other half of input 2 plus 3 and 4.
        for (uint32_t i = static_cast<uint32_t>(from); i < inWidth && i < to; ++i) {
            const double w = std::min<double>(i + 1, to) - std::max<double>(i, from);
            // Drops slivers that come only from floating-point rounding at a pixel edge.
            if (w > 1e-9)
                spans_.push_back({i, w / scaleX});
        }
    }
    // A closing entry, so that the last pixel's range also has an end at x + 1.
    spanStart_.push_back(static_cast<uint32_t>(spans_.size()));
    row_.assign(static_cast<size_t>(outWidth) * channels, 0.0);
    acc_.assign(row_.size(), 0.0);
    outLine_.resize(row_.size() * (bits / 8));
}

void AreaResampler::Push(const uint8_t* line, const Emit& emit) {
    // Input beyond the last output line is ignored.
    if (outputRow_ >= outHeight_)
        return;
    // Across: each output pixel the weighted mean of the input pixels it covers.
    for (uint32_t x = 0; x < outWidth_; ++x)
        for (int c = 0; c < channels_; ++c) {
            double sum = 0;
            for (uint32_t s = spanStart_[x]; s < spanStart_[x + 1]; ++s) {
                const size_t i = static_cast<size_t>(spans_[s].index) * channels_ + c;
                double v;
                if (bits_ == 8) {
                    v = line[i];
                } else {
                    uint16_t w;
                    // Copied bytewise because the line need not be aligned for 16-bit access.
                    std::memcpy(&w, line + 2 * i, 2);
                    v = w;
                }
                sum += v * spans_[s].weight;
            }
            row_[static_cast<size_t>(x) * channels_ + c] = sum;
        }
    // Down: the input line covers [r, r + 1); output line y covers [y, y + 1) * scaleY.
    double from = inputRow_, to = inputRow_ + 1.0;
    ++inputRow_;
    while (from < to - 1e-9 && outputRow_ < outHeight_) {
        const double boundary = (outputRow_ + 1) * scaleY_;
        const double part = std::min(to, boundary) - from;
        for (size_t i = 0; i < acc_.size(); ++i) acc_[i] += row_[i] * part;
        accWeight_ += part;
        from += part;
        // The tolerance keeps rounding from leaving a finished line waiting for a sliver of the
        // next input.
        if (from >= boundary - 1e-9)
            EmitRow(emit);
    }
}

void AreaResampler::Finish(const Emit& emit) {
    // The weight is zero right after a completed line, so a full page gets nothing extra here.
    if (accWeight_ > 1e-9 && outputRow_ < outHeight_)
        EmitRow(emit);
}

void AreaResampler::EmitRow(const Emit& emit) {
    const double max = bits_ == 8 ? 255.0 : 65535.0;
    for (size_t i = 0; i < acc_.size(); ++i) {
        // Dividing by the weight actually collected, not by scaleY_, keeps a partial last line at
        // its true brightness.
        const double v = std::clamp(std::round(acc_[i] / accWeight_), 0.0, max);
        if (bits_ == 8) {
            outLine_[i] = static_cast<uint8_t>(v);
        } else {
            const uint16_t w = static_cast<uint16_t>(v);
            std::memcpy(outLine_.data() + 2 * i, &w, 2);
        }
        acc_[i] = 0;
    }
    accWeight_ = 0;
    ++outputRow_;
    // The buffer is reused, so the receiver must consume the line before the next one is emitted.
    emit(outLine_.data());
}

}  // namespace wren::imaging
