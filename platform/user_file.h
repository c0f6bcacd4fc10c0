// Files that a program writes in a directory other users may write to as well (the temporary
// directory: the log file, its lock file, profile dumps). Another user could have put a symbolic
// or hard link there, or a file of their own, to make this program append to, create or truncate
// a file it did not mean to. So a symbolic link in place of the file is never followed, and the
// file must be a regular file of the calling user with no other name; anything else is refused
// before a byte is written or truncated.
#pragma once

#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace wren {

class UserFile {
  public:
    enum class Mode {
        Append,   // writes go to the end, also with other writers; created when missing
        Replace,  // emptied, then written from the start; created when missing
        Lock,     // opened for reading and writing, left as it is; created when missing
    };

    UserFile() = default;
    ~UserFile();  // closes
    UserFile(UserFile&& other) noexcept;
    UserFile& operator=(UserFile&& other) noexcept;
    UserFile(const UserFile&) = delete;
    UserFile& operator=(const UserFile&) = delete;

    // Opens `path`; a new file gets `permissions` less the umask. ERROR_SUCCESS, or
    // ERROR_ACCESS_DENIED for a link, another user's file or no regular file (nothing written),
    // ERROR_PATH_NOT_FOUND, ERROR_CANTOPEN.
    DWORD Open(const std::string& path, Mode mode, unsigned permissions = 0666);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Writes all of `data`; false when the file is not open or a write fails.
    bool Write(std::string_view data);

    // The descriptor, for the platform's own use (locks); -1 when not open.
    int Descriptor() const { return fd_; }

  private:
    int fd_ = -1;
};

}  // namespace wren
