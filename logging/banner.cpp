#include "logging/banner.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "logging/log_line.h"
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
        if (!state_)
            Map();
        return state_;
    }

    void Replace(const std::string& name) {
        std::lock_guard lock(mutex_);
        Unmap();
        name_ = name;
    }

    std::string Name() {
        std::lock_guard lock(mutex_);
        return name_.empty() ? DefaultName() : name_;
    }

  private:
    static std::string DefaultName() { return "/wren-heronlog-" + std::to_string(getuid()); }

    void Map() {
        const std::string name = name_.empty() ? DefaultName() : name_;
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Growing to the size is harmless when another process already did it; new pages
            // read as zero, which is no process.
            if (ftruncate(fd, sizeof(BannerState)) == 0) {
                void* p =
                    mmap(nullptr, sizeof(BannerState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (p != MAP_FAILED) {
                    state_ = static_cast<BannerState*>(p);
                    mapped_ = true;
                }
            }
            close(fd);
        }
        if (!state_)
            state_ = &local_;
    }

    void Unmap() {
        if (mapped_)
            munmap(const_cast<BannerState*>(state_), sizeof(BannerState));
        state_ = nullptr;
        mapped_ = false;
    }

    std::mutex mutex_;
    std::string name_;
    BannerState* state_ = nullptr;
    bool mapped_ = false;
    BannerState local_{0, 0};
};

BannerSegment& Segment() {
    static BannerSegment* segment = new BannerSegment;  // used until the very end of the process
    return *segment;
}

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
