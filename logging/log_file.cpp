#include "logging/log_file.h"

#include <cstdio>
#include <filesystem>

#include "logging/log_settings.h"
#include "platform/user_file.h"

namespace wren::log {
namespace {

constexpr ULONGLONG kMaxRollBytes = static_cast<ULONGLONG>(kMaxRollSizeKB) * 1024;

std::string ToCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (char c : text) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// The log file open for appending, every write at the end, also with other writers. It lives in
// the temporary directory by default, so it is opened as a UserFile: a link or another user's
// file in its place is refused, and the text is lost.
class AppendFile {
  public:
    explicit AppendFile(const std::string& path) { file_.Open(path, UserFile::Mode::Append); }

    void Write(std::string_view text) {
        if (!text.empty())
            file_.Write(ToCrLf(text));
    }

  private:
    UserFile file_;
};

// Whether there is anything under the name; a link counts as itself, not as what it names.
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::string Numbered(const std::string& path, DWORD n) {
    return path + "." + std::to_string(n);
}

}  // namespace

void AppendToLogFile(const std::string& path, std::string_view text) {
    AppendFile file(path);
    file.Write(text);
}

ULONGLONG LogFileSize(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<ULONGLONG>(size);
}

void RollLogFile(const std::string& path, std::string_view text, ULONGLONG rollBytes,
                 DWORD rollCount, ULONGLONG sizeRead) {
    {
        AppendFile file(path);
        file.Write(text);
        file.Write("\n");
        char note[160];
        if (rollBytes > kMaxRollBytes) {
            std::snprintf(note, sizeof note, "LogSize corrupted %llu\n",
                          static_cast<unsigned long long>(rollBytes));
            file.Write(note);
            rollBytes = kMaxRollBytes;
        }
        if (rollCount > kMaxRollCount) {
            std::snprintf(note, sizeof note, "LogRollCount corrupted %u\n", rollCount);
            file.Write(note);
            rollCount = kMaxRollCount;
        }
        std::snprintf(note, sizeof note, "Time To Roll!! RollSize= %llu , Current Log Size= %llu",
                      static_cast<unsigned long long>(rollBytes),
                      static_cast<unsigned long long>(sizeRead));
        file.Write(note);
    }
    if (rollCount == 0)
        rollCount = 1;

    const std::string oldest = Numbered(path, rollCount);
    if (Exists(oldest))
        std::remove(oldest.c_str());
    for (DWORD k = rollCount - 1; k >= 1; --k) {
        const std::string from = Numbered(path, k);
        if (!Exists(from))
            continue;
        const std::string to = Numbered(path, k + 1);
        if (Exists(to))
            std::remove(to.c_str());
        std::rename(from.c_str(), to.c_str());
    }
    std::rename(path.c_str(), Numbered(path, 1).c_str());
}

}  // namespace wren::log
