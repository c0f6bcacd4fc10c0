// Feeds arbitrary input to the device description parser: it must refuse or accept, never crash
// or leak. An input is a description, optionally followed by a NUL byte and the bytes of an image
// file: the description finds that file as "image.png" beside it, so that images reach the PNG
// reader (an infrared image or a sheet may name the same file).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "fuzz/scratch_directory.h"
#include "sim/description.h"

namespace {
std::filesystem::path g_imageDirectory;
}  // namespace

// A directory of this process's own for the image, removed at exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_imageDirectory = wren::fuzz::MakeScratchDirectory("description");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string text = input.substr(0, nul);
    // Only the image beside the description: absolute paths or a way up could name files that
    // never end (/dev/zero) or block (a terminal, a pipe).
    if (text.find("\"/") != std::string::npos || text.find("..") != std::string::npos)
        return 0;
    const std::filesystem::path& dir = g_imageDirectory;
    const std::filesystem::path image = dir / "image.png";
    std::error_code ignored;
    if (nul != std::string::npos)
        std::ofstream(image, std::ios::binary | std::ios::trunc) << input.substr(nul + 1);
    else
        std::filesystem::remove(image, ignored);
    std::string error;
    auto d = wren::sim::ParseDescription(text, "fuzz.json", dir.string(), &error);
    if (!d && error.empty())
        __builtin_trap();  // a refusal always says why
    return 0;
}
