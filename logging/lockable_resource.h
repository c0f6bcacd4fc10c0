// The cross-process lock that serialises appends, size tests and rolls of one log file.
//
// Its identity is the log path: an advisory lock on "<path>.lock" (wren::PathLock), which the
// kernel drops when the holder dies, so a crashed writer never blocks the others. The lock file
// is created with ordinary file permissions (0666 less the umask); there is no access-control
// descriptor to apply.
#pragma once

#include <string>

#include "platform/pathlock.h"
#include "platform/wintypes.h"

class CLockableResource {
  public:
    explicit CLockableResource(const std::string& path);
    ~CLockableResource();  // unlocks
    CLockableResource(const CLockableResource&) = delete;
    CLockableResource& operator=(const CLockableResource&) = delete;

    // INFINITE waits without limit. False when the lock was not obtained.
    bool Lock(DWORD timeoutMs);
    // Releases the lock only in the process that took it.
    void Unlock();

  private:
    wren::PathLock lock_;
    DWORD ownerProcessId_ = 0;
};
