/*
 * Writes an output under a random temporary name beside its destination and renames it once
 * complete. A non-empty temporary_ marks a file this object must close and delete; standard output
 * leaves it empty, so that stream is flushed but not closed. Commit publishes the file, while
 * destruction or being assigned over goes through Discard.
 */
#include "tools/wrenscan/output_target.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace wren::scantool {

OutputTarget OutputTarget::Create(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw std::runtime_error("cannot write to '" + path + "': it is a directory");
    const fs::path target(path);
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        // For "out/scan.png" a draw of 42 gives "out/.scan.png.0000002a.part". Staying in the same
        // directory lets Commit finish with a plain rename.
        std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
        const fs::path temporary = dir / ("." + target.filename().string() + suffix);
        // "x": never reuse an existing file; "w+": TIFF reads back what it wrote.
        std::FILE* file = std::fopen(temporary.c_str(), "w+bx");
        if (file) {
            OutputTarget t;
            t.path_ = path;
            t.temporary_ = temporary.string();
            t.file_ = file;
            return t;
        }
        // Only a name collision is worth another draw; another error would meet the next name too.
        if (errno != EEXIST)
            throw std::runtime_error("cannot write to '" + path + "': " + std::strerror(errno));
    }
    throw std::runtime_error("cannot write to '" + path + "': no temporary name is free");
}

OutputTarget OutputTarget::StandardOutput() {
    OutputTarget t;
    t.path_ = "-";
    t.file_ = stdout;
    return t;
}

OutputTarget::OutputTarget(OutputTarget&& o) noexcept
    : path_(std::move(o.path_)), temporary_(std::move(o.temporary_)), file_(o.file_) {
    // The source must forget the stream and the name, or its destructor would close and delete the
    // file that now belongs here.
    o.file_ = nullptr;
    o.temporary_.clear();
}

OutputTarget& OutputTarget::operator=(OutputTarget&& o) noexcept {
    if (this != &o) {
        Discard();
        path_ = std::move(o.path_);
        temporary_ = std::move(o.temporary_);
        file_ = o.file_;
        o.file_ = nullptr;
        o.temporary_.clear();
    }
    return *this;
}

OutputTarget::~OutputTarget() {
    Discard();
}

void OutputTarget::Commit() {
    if (!file_)
        throw std::runtime_error("'" + path_ + "' was already closed");
    if (temporary_.empty()) {
        std::fflush(file_);
        file_ = nullptr;
        return;
    }
    // fclose writes out what is still buffered, so its result must be known before the rename.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    std::error_code ec;
    if (closed)
        std::filesystem::rename(temporary_, path_, ec);
    if (!closed || ec) {
        std::filesystem::remove(temporary_, ec);
        temporary_.clear();
        throw std::runtime_error("cannot write '" + path_ + "'" +
                                 (closed ? ": " + ec.message() : std::string()));
    }
    temporary_.clear();
}

void OutputTarget::Discard() {
    if (file_ && !temporary_.empty())
        std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
        temporary_.clear();
    }
}

}  // namespace wren::scantool
