// GetPngCodec for a program that compiles png_codec.cpp in rather than loading the module (the
// description fuzz target, so that the fuzzer sees the reader's coverage).
#include "sim/png_codec.h"

namespace wren::sim {

const PngCodec* GetPngCodec(std::string*) {
    return wren_sim_png_codec();
}

}  // namespace wren::sim
