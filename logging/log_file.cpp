#include "logging/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "logging/log_settings.h"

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

// An open log file in append mode; every write goes to the end, also with other writers.
class AppendFile {
  public:
    explicit AppendFile(const std::string& path)
        : fd_(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)) {}
    ~AppendFile() {
        if (fd_ >= 0)
            close(fd_);
    }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    void Write(std::string_view text) {
        if (fd_ < 0 || text.empty())
            return;
        const std::string converted = ToCrLf(text);
        const char* p = converted.data();
        size_t left = converted.size();
        while (left > 0) {
            ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            p += n;
            left -= static_cast<size_t>(n);
        }
    }

  private:
    int fd_;
};

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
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
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<ULONGLONG>(st.st_size);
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
