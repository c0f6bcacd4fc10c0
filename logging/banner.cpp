/*
 * Puts a separator naming the process and thread into a log line when the writer differs from the
 * one recorded last. WriteBannerIfDue fetches the record from the segment object, compares both
 * ids with the caller's, and stores the new ids once the banner text is appended. The record is
 * mapped on demand under a mutex; replacing the segment name drops the mapping, so the next call
 * maps the new name.
 */
#include "logging/banner.h"

#include <mutex>

#include "logging/log_line.h"
#include "platform/shared_memory.h"
#include "platform/sync.h"
#include "platform/system.h"

namespace wren::log {
namespace {

struct BannerState {
    volatile LONG processId;
    volatile LONG threadId;
};

class BannerSegment {
  public:
    // Maps the segment on first use; a segment that cannot be mapped falls back to state of this
    // process only, which still marks thread changes.
    BannerState* State() {
        std::lock_guard lock(mutex_);
        if (!state_) {
            if (memory_.Map(CurrentName(), sizeof(BannerState)))
                state_ = static_cast<BannerState*>(memory_.Data());
            else
                state_ = &local_;
        }
        return state_;
    }

    // Clears state_ together with the mapping because it may point into memory_; the next State()
    // maps the new name. An empty name brings back the per-user default.
    void Replace(const std::string& name) {
        std::lock_guard lock(mutex_);
        memory_.Unmap();
        state_ = nullptr;
        name_ = name;
    }

    std::string Name() {
        std::lock_guard lock(mutex_);
        return CurrentName();
    }

  private:
    // Takes no lock itself: its callers hold mutex_, which is not recursive and must not be locked
    // twice.
    std::string CurrentName() const {
        return name_.empty() ? SharedMemory::NameForUser("wren-heronlog") : name_;
    }

    std::mutex mutex_;
    std::string name_;
    SharedMemory memory_;
    BannerState* state_ = nullptr;  // in memory_, or local_
    BannerState local_{0, 0};
};

BannerSegment& Segment() {
    static BannerSegment* segment = new BannerSegment;  // used until the very end of the process
    return *segment;
}

// Exchanges 0 for 0, so the stored value stays as it is and comes back as an interlocked read.
LONG InterlockedRead(volatile LONG* p) {
    return InterlockedCompareExchange(p, 0, 0);
}

constexpr const char kStars[] = "**********************************";

}  // namespace

void WriteBannerIfDue(CLogLine& line) {
    BannerState* state = Segment().State();
    const DWORD processId = GetCurrentProcessId();
    const DWORD threadId = GetCurrentThreadId();
    const DWORD lastProcess = static_cast<DWORD>(InterlockedRead(&state->processId));
    const DWORD lastThread = static_cast<DWORD>(InterlockedRead(&state->threadId));
    if (lastProcess == processId && lastThread == threadId)
        return;

    std::string executable = wren::ExecutablePath();
    if (executable.empty())
        executable = "<name not available>";
    line.Append('\n');
    line.Append(kStars);
    line.Append("\n**** ");
    line.AppendF("PID=0x%x(%s)", processId, executable.c_str());
    // An unchanged thread id gets this far only when the process id differs, since equal pairs
    // returned above.
    if (lastThread != threadId)
        line.Append(", ");
    else
        line.Append(" ****\n**** ");
    line.AppendF("TID=0x%x ****\n", threadId);
    line.Append(kStars);
    line.Append("\n\n");

    InterlockedExchange(&state->processId, static_cast<LONG>(processId));
    InterlockedExchange(&state->threadId, static_cast<LONG>(threadId));
}

std::string BannerSegmentName() {
    return Segment().Name();
}

void UseBannerSegment(const std::string& name) {
    Segment().Replace(name);
}

}  // namespace wren::log
