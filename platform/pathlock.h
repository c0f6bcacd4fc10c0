// A cross-process lock whose identity is a file path: an advisory lock on "<path>.lock". The
// kernel drops it when the holder dies, so a crashed writer never blocks the next one. Two
// PathLock objects on one path exclude each other also within one process. The lock file is
// opened as a UserFile: a link in its place or another user's file is refused (no lock).
#pragma once

#include <string>

#include "platform/user_file.h"
#include "platform/wintypes.h"

namespace wren {

class PathLock {
  public:
    explicit PathLock(std::string path);
    ~PathLock();  // unlocks
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;

    // INFINITE waits without limit; other time-outs are measured on the platform clock.
    // False when the lock was not obtained in time or the lock file cannot be created.
    bool Lock(DWORD timeoutMs = INFINITE);
    void Unlock();
    bool IsHeld() const { return held_; }
    const std::string& LockFilePath() const { return lockPath_; }

  private:
    std::string lockPath_;
    UserFile file_;
    bool held_ = false;
};

}  // namespace wren
