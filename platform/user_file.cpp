#include "platform/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace wren {
namespace {

DWORD ErrorFromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case ELOOP:   // a symbolic link in place of the file
        case EISDIR:  // a directory
        case ENXIO:   // a named pipe nobody reads, a device that is not there
            return ERROR_ACCESS_DENIED;
        default:
            return ERROR_CANTOPEN;
    }
}

int OpenFlags(UserFile::Mode mode) {
    // Never O_TRUNC here: a file is emptied only after it has been checked.
    const int common = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    switch (mode) {
        case UserFile::Mode::Append:
            return O_WRONLY | O_APPEND | common;
        case UserFile::Mode::Replace:
            return O_WRONLY | common;
        case UserFile::Mode::Lock:
            return O_RDWR | common;
    }
    return O_WRONLY | common;
}

// A regular file of this user with only this one name.
bool IsOwnPlainFile(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
}

}  // namespace

UserFile::~UserFile() {
    Close();
}

UserFile::UserFile(UserFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UserFile& UserFile::operator=(UserFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DWORD UserFile::Open(const std::string& path, Mode mode, unsigned permissions) {
    Close();
    // O_NONBLOCK: a FIFO planted in place of the file must not hang the open; it is refused
    // below like anything else that is no regular file.
    int fd = ::open(path.c_str(), OpenFlags(mode) | O_NONBLOCK, static_cast<mode_t>(permissions));
    if (fd < 0)
        return ErrorFromErrno(errno);
    if (!IsOwnPlainFile(fd)) {
        ::close(fd);
        return ERROR_ACCESS_DENIED;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (mode == Mode::Replace && ftruncate(fd, 0) != 0) {
        const DWORD error = ErrorFromErrno(errno);
        ::close(fd);
        return error;
    }
    fd_ = fd;
    return ERROR_SUCCESS;
}

void UserFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool UserFile::Write(std::string_view data) {
    if (fd_ < 0)
        return false;
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace wren
