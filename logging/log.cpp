/*
 * Grants line buffers, tracks them until they are committed, and sends the committed text to the
 * file, the debugger output and the sink. BeginLine checks the level against the shared settings,
 * keeps ownership of the new line in pending_ and hands out a raw pointer. Commit takes the line
 * off that list, and Deliver writes it using the Delivery record that AttachLocked built from the
 * settings. Settings are held weakly, so a writer attaches again once they have gone. lock_ covers
 * the shared members but is released before the output is written.
 */
#include "logging/log.h"

#include <algorithm>

#include "logging/banner.h"
#include "logging/lockable_resource.h"
#include "logging/log_file.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/system.h"

namespace {

using namespace wren::log;

// Every 102nd commit of a writer tests the file's size.
constexpr DWORD kCommitsBetweenSizeTests = 101;
constexpr const char kDefaultLogName[] = "heron.log";

// Shared by all threads, so a trace open on one thread also indents lines written by another.
volatile LONG g_traceDepth = 0;

}  // namespace

namespace wren::log {
LONG TraceDepth() {
    // Exchanging 0 for 0 leaves the value as it was, which makes this an atomic read.
    return InterlockedCompareExchange(&g_traceDepth, 0, 0);
}
LONG EnterTrace() {
    return InterlockedIncrement(&g_traceDepth);
}
LONG LeaveTrace() {
    return InterlockedDecrement(&g_traceDepth);
}
}  // namespace wren::log

CLog::CLog() : creationTick_(GetTickCount()) {
    CAutoCriticalSection guard(lock_);
    AttachLocked();
}

CLog::~CLog() {
    std::vector<std::unique_ptr<CLogLine>> pending;
    {
        CAutoCriticalSection guard(lock_);
        // Emptying the list under the lock lets the commits below run without holding it; they
        // pass true because the lines are no longer in pending_.
        pending.swap(pending_);
    }
    for (auto& line : pending) Commit(line.release(), true);
}

void CLog::AttachLocked() {
    std::shared_ptr<CLogSettings> settings = CLogSettings::Current();
    // Remembered even when the settings are off, so Settings() does not attach again while that
    // object lives.
    settings_ = settings;
    delivery_.reset();
    commitsSinceSizeTest_ = 0;
    // Nothing passes settings that are off, so such a writer resolves nothing more.
    if (!settings || !settings->IsActive())
        return;
    auto delivery = std::make_shared<Delivery>();
    delivery->destinations = settings->Destinations();
    // Widened before multiplying: in 32 bits, 4194304 KB times 1024 would wrap to 0.
    delivery->rollBytes = static_cast<ULONGLONG>(settings->RollSizeKB()) * 1024;
    delivery->rollCount = settings->RollCount();
    if (!settings->LogFile().empty()) {
        delivery->path = settings->LogFile();
    } else {
        // Without a temporary directory the path stays empty, and Deliver then skips the file.
        const std::string temp = wren::TempDirectory();
        if (!temp.empty())
            delivery->path = temp + kDefaultLogName;
    }
    if (delivery->destinations & kDestinationSink)
        delivery->sink = settings->SinkForCurrentThread();
    delivery_ = std::move(delivery);
}

std::shared_ptr<CLogSettings> CLog::Settings() {
    CAutoCriticalSection guard(lock_);
    std::shared_ptr<CLogSettings> settings = settings_.lock();
    // Reached before the first successful attach and after the last release of the settings;
    // AttachLocked also drops the old delivery record.
    if (!settings) {
        AttachLocked();
        settings = settings_.lock();
    }
    return settings;
}

bool CLog::IsEnabled(DWORD level) {
    // Tested first, so a refusal here takes no lock_ and attaches nothing.
    if (!LoggingActive())
        return false;
    std::shared_ptr<CLogSettings> settings = Settings();
    return settings && settings->IsEnabled(level);
}

CLogLine* CLog::BeginLine(DWORD level) {
    if (!IsEnabled(level))
        return nullptr;
    try {
        auto line = std::make_unique<CLogLine>(level);
        // The pointer stays valid when pending_ grows, because the vector moves only the owning
        // pointers, not the lines.
        CLogLine* raw = line.get();
        {
            CAutoCriticalSection guard(lock_);
            pending_.push_back(std::move(line));
        }
        WriteBannerIfDue(*raw);
        return raw;
    } catch (...) {
        return nullptr;  // no memory: the line is lost, the caller goes on
    }
}

CLogLine* CLog::BeginDefaultLine() {
    return BeginLine(kDefaultLineLevel);
}

void CLog::Commit(CLogLine* line, bool fromDestructor) {
    if (!line)
        return;
    std::unique_ptr<CLogLine> owned;
    if (fromDestructor) {
        owned.reset(line);
    } else {
        CAutoCriticalSection guard(lock_);
        // Compares addresses without reading through `line`, so a second commit of a deleted line
        // finds no match and returns.
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [line](const auto& p) { return p.get() == line; });
        if (it == pending_.end())
            return;
        // Ownership moves to this call, so the line is deleted on return even if delivery throws.
        owned = std::move(*it);
        pending_.erase(it);
    }
    try {
        Deliver(owned.get());
    } catch (...) {
        // A line that cannot be delivered is lost; logging never fails its caller.
    }
}

void CLog::Deliver(CLogLine* line) {
    std::shared_ptr<const Delivery> delivery;
    {
        CAutoCriticalSection guard(lock_);
        // The copied pointer keeps this record alive if another thread attaches again during the
        // write.
        delivery = delivery_;
    }
    if (!delivery)
        return;
    const std::string& text = line->Text();

    if ((delivery->destinations & kDestinationFile) && !delivery->path.empty())
        WriteToFile(*delivery, text);
    if (delivery->destinations & kDestinationDebugger)
        OutputDebugStringA(text.c_str());
    if ((delivery->destinations & kDestinationSink) && delivery->sink) {
        // The byte count covers two bytes past the text; both are there, so a sink that reads
        // all of them stays inside the buffer.
        std::string terminated = text;
        // For "ab" the count passed is 4: two characters, this NUL and the one that c_str() adds.
        terminated.push_back('\0');
        delivery->sink->Write(GetCurrentProcessId(), terminated.c_str(),
                              static_cast<DWORD>(text.size() + 2));
    }
}

void CLog::WriteToFile(const Delivery& delivery, const std::string& text) {
    // A lock that cannot be taken does not stop the write.
    CLockableResource lock(delivery.path);
    lock.Lock(INFINITE);
    bool roll = false;
    ULONGLONG size = 0;
    // The counter goes from 0 to 101 without a test; the next commit makes it 102, which resets it
    // and reads the size.
    if (++commitsSinceSizeTest_ > kCommitsBetweenSizeTests) {
        commitsSinceSizeTest_ = 0;
        // A roll size of 0 turns rolling off.
        if (delivery.rollBytes != 0) {
            size = LogFileSize(delivery.path);
            // The size is taken before this text is added, and a file of exactly rollBytes is not
            // rolled yet.
            roll = size > delivery.rollBytes;
        }
    }
    // RollLogFile appends the text itself before moving the file, so either branch writes it once.
    if (roll)
        RollLogFile(delivery.path, text, delivery.rollBytes, delivery.rollCount, size);
    else
        AppendToLogFile(delivery.path, text);
    lock.Unlock();
}

std::string CLog::LogPath() {
    // Called for its effect of attaching when needed; it takes and releases lock_ itself before
    // the guard below.
    Settings();
    CAutoCriticalSection guard(lock_);
    return delivery_ ? delivery_->path : std::string();
}

void CLog::LogV(DWORD level, const char* format, va_list args, bool decorate) {
    // The depth is read only for a granted line: a line not granted costs no interlocked read.
    CLogLine* line = BeginLine(level);
    if (!line)
        return;
    if (decorate)
        line->Indent(TraceDepth());
    line->AppendV(format, args);
    if (decorate)
        line->EndLine();
    Commit(line);
}

void CLog::Log(DWORD level, const char* text) {
    CLogLine* line = BeginLine(level);
    if (!line)
        return;
    line->Indent(TraceDepth());
    // A null text still produces a line, holding only the indentation and the newline.
    if (text)
        line->Append(text);
    line->EndLine();
    Commit(line);
}

void CLog::Log(const char* text) {
    Log(kDefaultLineLevel, text);
}

void CLog::LogF(DWORD level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(level, format, args, true);
    va_end(args);
}

void CLog::LogDefaultF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(kDefaultLineLevel, format, args, true);
    va_end(args);
}

void CLog::LogRawF(DWORD level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(level, format, args, false);
    va_end(args);
}

namespace wren::log {

CLog& ModuleLog() {
    // Built on the first call, so static initialisers that run earlier in other sources can
    // already use it.
    static CLog log;
    return log;
}

}  // namespace wren::log

namespace {
// Builds the module-wide writer while the library loads, so "LogTick" counts from then.
[[maybe_unused]] const bool g_moduleLogCreated = (wren::log::ModuleLog(), true);
}  // namespace
