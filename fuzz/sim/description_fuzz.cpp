// Feeds arbitrary text to the device description parser: it must refuse or accept, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Absolute paths could name devices that never end (/dev/zero); relative ones resolve below
    // a directory that does not exist.
    if (text.find("\"/") != std::string::npos)
        return 0;
    std::string error;
    auto d = wren::sim::ParseDescription(text, "fuzz.json", "/nonexistent-fuzz-dir", &error);
    if (!d && error.empty())
        __builtin_trap();  // a refusal always says why
    return 0;
}
