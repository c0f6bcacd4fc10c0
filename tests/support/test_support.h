// Fixtures shared by every test folder.
#pragma once

#include <string>

namespace wren::test {

// A fresh directory under the temporary directory, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Points the registry at a fresh store file for the scope (and WREN_REGISTRY at it, so child
// processes share it); restores the previous store afterwards.
class ScopedRegistry {
  public:
    ScopedRegistry();
    ~ScopedRegistry();
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;
    const std::string& path() const { return path_; }

  private:
    TempDir dir_;
    std::string path_;
    std::string previousEnv_;
    bool hadEnv_ = false;
};

// Directory of the built libraries (lib/ of the build tree), for registering servers in tests.
std::string BuildLibraryDir();
// Directory of the built programs (bin/ of the build tree).
std::string BuildBinaryDir();

}  // namespace wren::test
