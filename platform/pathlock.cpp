// PathLock: flock on "<path>.lock". Each object opens its own file description, so two objects
// exclude each other even in one process; the kernel releases the lock when the holder dies.
#include "platform/pathlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"

namespace wren {
namespace {

constexpr DWORD kPollMs = 10;

DWORD ErrorFromErrno(int err) {
    switch (err) {
        case ENOENT:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        default:
            return ERROR_CANTOPEN;
    }
}

bool FlockRetrying(int fd, int operation) {
    for (;;) {
        if (::flock(fd, operation) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

PathLock::PathLock(std::string path) : lockPath_(std::move(path) + ".lock") {}

PathLock::~PathLock() {
    Unlock();
}

bool PathLock::Lock(DWORD timeoutMs) {
    if (held_)
        return true;
    if (fd_ < 0) {
        // The lock file stays behind: removing it would let two lockers hold different inodes.
        fd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd_ < 0) {
            SetLastError(ErrorFromErrno(errno));
            return false;
        }
    }
    if (timeoutMs == INFINITE) {
        held_ = FlockRetrying(fd_, LOCK_EX);
    } else {
        Clock& clock = CurrentClock();
        const ULONGLONG deadline = clock.TickCount64() + timeoutMs;
        for (;;) {
            if (FlockRetrying(fd_, LOCK_EX | LOCK_NB)) {
                held_ = true;
                break;
            }
            if (errno != EWOULDBLOCK)
                break;
            const ULONGLONG now = clock.TickCount64();
            if (now >= deadline) {
                errno = EWOULDBLOCK;
                break;
            }
            clock.Sleep(static_cast<DWORD>(std::min<ULONGLONG>(kPollMs, deadline - now)));
        }
    }
    if (!held_) {
        SetLastError(errno == EWOULDBLOCK ? static_cast<DWORD>(ERROR_TIMEOUT)
                                          : ErrorFromErrno(errno));
        ::close(fd_);
        fd_ = -1;
    }
    return held_;
}

void PathLock::Unlock() {
    if (fd_ < 0)
        return;
    if (held_)
        ::flock(fd_, LOCK_UN);
    // Closing drops the lock too; no descriptor stays open between locks.
    ::close(fd_);
    fd_ = -1;
    held_ = false;
}

}  // namespace wren
