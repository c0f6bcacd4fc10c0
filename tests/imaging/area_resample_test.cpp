// Area-averaging downscaling: each output pixel the mean of the input area it covers.
#include "imaging/area_resample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

using wren::imaging::AreaResampler;

// Runs whole grey 8-bit images through the resampler.
std::vector<std::vector<int>> Scale(const std::vector<std::vector<int>>& in, uint32_t outW,
                                    uint32_t outH, size_t linesGiven = SIZE_MAX) {
    // The width is taken from the first row, so the image needs at least one row and all rows must
    // be equally long.
    AreaResampler r(static_cast<uint32_t>(in[0].size()), static_cast<uint32_t>(in.size()), outW,
                    outH, 1, 8);
    std::vector<std::vector<int>> out;
    // Copies the line during the call, so nothing depends on the resampler's buffer afterwards.
    auto emit = [&](const uint8_t* line) { out.emplace_back(line, line + outW); };
    // A smaller linesGiven stops early although the resampler was promised in.size() lines.
    for (size_t y = 0; y < in.size() && y < linesGiven; ++y) {
        std::vector<uint8_t> line(in[y].begin(), in[y].end());
        r.Push(line.data(), emit);
    }
    r.Finish(emit);
    return out;
}

// In the split cases each output covers 1.5 inputs: (0 + 90 / 2) / 1.5 = 30 and (90 / 2 + 180) /
// 1.5 = 150.
TEST(AreaResampler, MeansOfTheCoveredArea) {
    struct Case {
        const char* what;
        std::vector<std::vector<int>> in;
        uint32_t outW, outH;
        std::vector<std::vector<int>> out;
    };
    const Case cases[] = {
        {"2 x 2 blocks",
         {{0, 100, 10, 10}, {100, 0, 20, 20}, {255, 255, 0, 0}, {255, 255, 0, 4}},
         2,
         2,
         {{50, 15}, {255, 1}}},
        {"three pixels into two: the middle one split", {{0, 90, 180}}, 2, 1, {{30, 150}}},
        {"three lines into two", {{0}, {90}, {180}}, 1, 2, {{30}, {150}}},
        {"same size is a copy", {{1, 2}, {3, 4}}, 2, 2, {{1, 2}, {3, 4}}},
        {"a whole column into one pixel", {{10}, {20}, {30}, {40}}, 1, 1, {{25}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Scale(c.in, c.outW, c.outH), c.out) << c.what;
}

// The last line must be divided by the area that really arrived, giving 50 rather than 25.
TEST(AreaResampler, APageThatEndsEarlyGivesItsPartialLine) {
    // Four lines into two, but only three arrive: the second output line is the third alone.
    EXPECT_EQ(Scale({{10}, {30}, {50}, {70}}, 1, 2, 3),
              (std::vector<std::vector<int>>{{20}, {50}}));
}

// Channels are averaged separately: 1000 and 3000 give 2000, 0 and 2 give 1. Two samples of 65535
// need a sum wider than 16 bits. The single input line completes the output, so Push emits it
// without Finish.
TEST(AreaResampler, SixteenBitColour) {
    AreaResampler r(2, 1, 1, 1, 3, 16);
    const uint16_t in[6] = {1000, 0, 65535, 3000, 2, 65535};
    std::vector<uint16_t> out;
    r.Push(reinterpret_cast<const uint8_t*>(in), [&](const uint8_t* line) {
        out.resize(3);
        std::memcpy(out.data(), line, 6);
    });
    EXPECT_EQ(out, (std::vector<uint16_t>{2000, 1, 65535}));
}

// Refused are an output wider than the input, an output without lines, and 1-bit samples.
TEST(AreaResampler, OnlyScalesDown) {
    EXPECT_THROW(AreaResampler(2, 2, 3, 2, 1, 8), std::invalid_argument);
    EXPECT_THROW(AreaResampler(2, 2, 2, 0, 1, 8), std::invalid_argument);
    EXPECT_THROW(AreaResampler(2, 2, 1, 1, 1, 1), std::invalid_argument);
}

}  // namespace
