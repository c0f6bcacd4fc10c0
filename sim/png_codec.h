// PNG reading and writing in a module of their own (libwrensimpng.so), so that the virtual
// scanner's server does not load libpng and zlib: the built-in devices use generated charts, and a
// process that only opens one never needs them. A description with a PNG image (and WritePng)
// loads the module on first use.
//
// The module exports one C function, kPngCodecSymbol, of type PngCodecEntry, giving the codec's
// table of functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wren::sim {

// One decoded file.
struct PngData {
    int width = 0;
    int height = 0;
    int depth = 8;
    double dpiX = 0;  // from the pHYs chunk; 0 without one
    double dpiY = 0;
    std::vector<uint8_t> bytes;  // rows of channels x depth/8 bytes, big-endian words as read
    std::string error;
};

struct PngCodec {
    int version;  // kPngCodecVersion of the module's build
    // Reads the file as RGB (channels 3) or grey (channels 1). False with data->error on failure.
    bool (*read)(const std::string& path, int channels, PngData* data);
    // Writes an 8-bit RGB PNG with its resolution. False with *error (when given) on failure.
    bool (*write)(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                  double dpi, std::string* error);
};

constexpr int kPngCodecVersion = 1;
constexpr char kPngModuleName[] = "libwrensimpng.so";
constexpr char kPngCodecSymbol[] = "wren_sim_png_codec";
using PngCodecEntry = const PngCodec* (*)();

// The codec, loaded once per process: from the directory of the library (or program) the
// simulator's code runs in, else from ../lib beside it (a test or tool in bin/ that links the
// simulator's code). Null with *error naming the module when it cannot be loaded; a later call
// tries again.
const PngCodec* GetPngCodec(std::string* error);

// The codec of the module in `directory`; null with *error when it is missing, cannot be loaded,
// lacks the entry point or is of another build.
const PngCodec* LoadPngCodec(const std::string& directory, std::string* error);

}  // namespace wren::sim

// The module's entry point (kPngCodecSymbol).
extern "C" const wren::sim::PngCodec* wren_sim_png_codec();
