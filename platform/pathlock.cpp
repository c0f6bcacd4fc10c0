// PathLock: flock on "<path>.lock". Each object opens its own file description, so two objects
// exclude each other even in one process; the kernel releases the lock when the holder dies.
#include "platform/pathlock.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"

namespace wren {
namespace {

constexpr DWORD kPollMs = 10;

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
    if (!file_.IsOpen()) {
        // The lock file stays behind: removing it would let two lockers hold different inodes.
        const DWORD error = file_.Open(lockPath_, UserFile::Mode::Lock, 0644);
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return false;
        }
    }
    const int fd = file_.Descriptor();
    if (timeoutMs == INFINITE) {
        held_ = FlockRetrying(fd, LOCK_EX);
    } else {
        Clock& clock = CurrentClock();
        const ULONGLONG deadline = clock.TickCount64() + timeoutMs;
        for (;;) {
            if (FlockRetrying(fd, LOCK_EX | LOCK_NB)) {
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
                                          : static_cast<DWORD>(ERROR_CANTOPEN));
        file_.Close();
    }
    return held_;
}

void PathLock::Unlock() {
    if (!file_.IsOpen())
        return;
    if (held_)
        ::flock(file_.Descriptor(), LOCK_UN);
    // Closing drops the lock too; no descriptor stays open between locks.
    file_.Close();
    held_ = false;
}

}  // namespace wren
