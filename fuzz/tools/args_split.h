// Arguments of a command line from fuzz input: one per line (or NUL-separated), at most 16 of at
// most 512 bytes. A file name stays in the working directory: slashes inside an argument become
// '_'; a leading '/' is kept on short arguments, which wrenreg reads as options (/v, /f, /ve).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wren::fuzz {

inline std::string Confined(std::string arg) {
    const size_t from = arg.size() <= 4 ? 1 : 0;
    for (size_t i = from; i < arg.size(); ++i)
        if (arg[i] == '/')
            arg[i] = '_';
    return arg;
}

inline std::vector<std::string> SplitArguments(const uint8_t* data, size_t size) {
    constexpr size_t kMaxArgs = 16;
    constexpr size_t kMaxArgLength = 512;
    std::vector<std::string> args;
    std::string arg;
    for (size_t i = 0; i < size && args.size() < kMaxArgs; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n' || c == '\0') {
            args.push_back(Confined(arg));
            arg.clear();
        } else if (arg.size() < kMaxArgLength) {
            arg += c;
        }
    }
    if (!arg.empty() && args.size() < kMaxArgs)
        args.push_back(Confined(arg));
    return args;
}

}  // namespace wren::fuzz
