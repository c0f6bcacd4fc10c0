// A directory of the fuzz process's own, removed at exit. In memory where there is a memory file
// system: targets that write files (a registry store's commits, an image) would otherwise be
// bound by disk flushes to a few hundred inputs a second.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace wren::fuzz {

inline std::filesystem::path MakeScratchDirectory(const std::string& name) {
    static std::filesystem::path directory;
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec))
        base = std::filesystem::temp_directory_path(ec);
    if (ec)
        base = ".";
    for (unsigned n = std::random_device{}();; ++n) {
        directory = base / ("wren-fuzz-" + name + "-" + std::to_string(n));
        if (std::filesystem::create_directory(directory, ec))
            break;
    }
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    });
    return directory;
}

}  // namespace wren::fuzz
