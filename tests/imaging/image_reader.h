// Reads back what the writers produced, through the same libraries, into one plain form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wren::imaging::test {

struct DecodedPage {
    uint32_t width = 0, height = 0;
    int channels = 0;
    int bits = 0;  // 1, 8 or 16 as stored
    double dpiX = 0, dpiY = 0;
    // One value per sample, 0..2^bits-1; line art: 1 = black.
    std::vector<uint32_t> samples;
    uint32_t at(uint32_t x, uint32_t y, int c = 0) const {
        return samples[(static_cast<size_t>(y) * width + x) * channels + c];
    }
};

// Every page of the file; throws std::runtime_error when it cannot be read.
std::vector<DecodedPage> ReadPng(const std::string& path);
std::vector<DecodedPage> ReadTiff(const std::string& path);
std::vector<DecodedPage> ReadJpeg(const std::string& path);
std::vector<DecodedPage> ReadPnm(const std::string& path);
// PDF pages: the page's one image, with dpi from its size on the page.
std::vector<DecodedPage> ReadPdf(const std::string& path);
std::vector<DecodedPage> ReadAny(const std::string& path);  // by extension

}  // namespace wren::imaging::test
