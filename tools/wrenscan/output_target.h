// One output file being written: a temporary file beside the final name (so a scan that fails
// or is cancelled leaves nothing half written, and an unwritable place is found before the scan
// starts), renamed into place when the image is complete. Standard output is written directly.
#pragma once

#include <cstdio>
#include <string>

namespace wren::scantool {

class OutputTarget {
  public:
    // Throws std::runtime_error naming the path when the file cannot be created.
    static OutputTarget Create(const std::string& path);
    static OutputTarget StandardOutput();

    OutputTarget(OutputTarget&& other) noexcept;
    OutputTarget& operator=(OutputTarget&& other) noexcept;
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
    ~OutputTarget();  // removes the temporary file unless committed

    std::FILE* file() const { return file_; }
    const std::string& path() const { return path_; }
    // Closes the file and moves it to its name. Throws std::runtime_error on failure.
    void Commit();
    void Discard();

  private:
    OutputTarget() = default;

    std::string path_;
    std::string temporary_;  // empty for standard output
    std::FILE* file_ = nullptr;
};

}  // namespace wren::scantool
