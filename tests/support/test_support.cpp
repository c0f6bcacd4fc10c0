/*
 * Builds both fixtures from a mkdtemp directory and the process environment. A registry scope
 * creates its directory first, then points both WREN_REGISTRY and the in-process path at a file
 * inside it. Its destructor body resets both before the directory member is removed.
 */
#include "tests/support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/registry.h"

namespace wren::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/wren-test-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedRegistry::ScopedRegistry() : path_(dir_.file("registry.db")) {
    if (const char* env = std::getenv("WREN_REGISTRY")) {
        hadEnv_ = true;
        previousEnv_ = env;
    }
    setenv("WREN_REGISTRY", path_.c_str(), 1);
    SetRegistryPath(path_);
}

ScopedRegistry::~ScopedRegistry() {
    if (hadEnv_)
        setenv("WREN_REGISTRY", previousEnv_.c_str(), 1);
    else
        unsetenv("WREN_REGISTRY");
    SetRegistryPath(hadEnv_ ? previousEnv_ : std::string());
}

std::string BuildLibraryDir() {
    return WREN_BUILD_LIB_DIR;
}
std::string BuildBinaryDir() {
    return WREN_BUILD_BIN_DIR;
}

}  // namespace wren::test
