#include "logging/lockable_resource.h"

#include "platform/sync.h"

CLockableResource::CLockableResource(const std::string& path) : lock_(path) {}

CLockableResource::~CLockableResource() {
    Unlock();
}

bool CLockableResource::Lock(DWORD timeoutMs) {
    if (!lock_.Lock(timeoutMs))
        return false;
    ownerProcessId_ = GetCurrentProcessId();
    return true;
}

void CLockableResource::Unlock() {
    // A child that inherited the object after a fork must not release its parent's lock.
    if (ownerProcessId_ == 0 || ownerProcessId_ != GetCurrentProcessId())
        return;
    lock_.Unlock();
    ownerProcessId_ = 0;
}
