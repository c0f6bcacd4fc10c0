// Section reading on arbitrary profile texts: the first line of the input names the section (and
// an optional suffix after a space), the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "profile/profile_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    std::string request = input.substr(0, newline == std::string::npos ? 0 : newline);
    std::string text = newline == std::string::npos ? input : input.substr(newline + 1);
    std::string suffix;
    if (size_t space = request.find(' '); space != std::string::npos) {
        suffix = request.substr(space + 1);
        request.resize(space);
    }
    const std::uint16_t count = size ? static_cast<std::uint16_t>(1 + data[0] % 40) : 1;
    double values[40];
    wren::profile::ReadSection(text.c_str(), request.c_str(), suffix.c_str(), values, count);
    wren::profile::GetVersion(text.c_str());

    char block[65];
    std::uint32_t length = 0;
    const std::uint32_t outSize = size ? 1 + data[size - 1] % 64 : 64;
    if (wren::profile::GetSectionText(text.c_str(), request.empty() ? "WCF" : request.c_str(),
                                      block, outSize, &length) &&
        (length > outSize || block[length] != '\0'))
        __builtin_trap();
    return 0;
}
