// The log writer: grants a line buffer for a log level when the shared settings let it through,
// and commits the finished text to the log file (with rolling, under the file's cross-process
// lock), the debugger output (standard error) and the log sink. Also the line operations every
// subsystem writes with, and the module-wide writer.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "logging/critical_section.h"
#include "logging/log_level.h"
#include "logging/log_line.h"
#include "logging/log_settings.h"
#include "platform/com.h"
#include "toolkit/companions.h"

class CLog {
  public:
    // Attaches to the shared settings when they exist; otherwise at the first line that finds them.
    CLog();
    // Commits every line still pending.
    virtual ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // A line buffer for the level, already holding the banner when it is due; null when the
    // level is not enabled or no settings exist. Hand it back with Commit.
    virtual CLogLine* BeginLine(DWORD level);
    // The same at level 0x10000040.
    virtual CLogLine* BeginDefaultLine();
    // Writes the line to every destination and deletes it. A line this writer did not grant, or
    // already committed, is ignored. fromDestructor: the caller has already taken the line off
    // the pending list (only the destructor does this).
    virtual void Commit(CLogLine* line, bool fromDestructor = false);

    // Whether a line at the level would be granted now.
    bool IsEnabled(DWORD level);

    // Line operations: indentation of the open method traces, the text, a newline.
    void Log(DWORD level, const char* text);
    void Log(const char* text);  // level 0x10000040
    void LogF(DWORD level, const char* format, ...) WREN_PRINTF_FORMAT(3, 4);
    void LogDefaultF(const char* format, ...) WREN_PRINTF_FORMAT(2, 3);
    // No indentation and no newline.
    void LogRawF(DWORD level, const char* format, ...) WREN_PRINTF_FORMAT(3, 4);
    void LogV(DWORD level, const char* format, va_list args, bool decorate);

    // Tick count at construction: the origin of the "LogTick" values.
    DWORD CreationTick() const { return creationTick_; }
    // The log file this writer appends to (empty before it attached or without one).
    std::string LogPath();

  private:
    // What the writer copied from active settings when it attached: where its lines go.
    struct Delivery {
        DWORD destinations = 0;
        std::string path;
        ULONGLONG rollBytes = 0;
        DWORD rollCount = 1;
        wren::ComPtr<ILogSink> sink;
    };

    // The borrowed settings, attaching again when there are none or they are gone.
    std::shared_ptr<CLogSettings> Settings();
    void AttachLocked();
    void WriteToFile(const Delivery& delivery, const std::string& text);
    void Deliver(CLogLine* line);

    const DWORD creationTick_;
    CCriticalSection2 lock_;  // guards settings_, delivery_ and pending_
    std::weak_ptr<CLogSettings> settings_;
    // Null while the settings are off: a writer that never logs allocates nothing.
    std::shared_ptr<const Delivery> delivery_;
    std::vector<std::unique_ptr<CLogLine>> pending_;
    std::atomic<DWORD> commitsSinceSizeTest_{0};
};

// Commits a granted line when it goes out of scope.
class ScopedLogLine {
  public:
    ScopedLogLine(CLog& log, DWORD level) : log_(log), line_(log.BeginLine(level)) {}
    ~ScopedLogLine() {
        if (line_)
            log_.Commit(line_);
    }
    ScopedLogLine(const ScopedLogLine&) = delete;
    ScopedLogLine& operator=(const ScopedLogLine&) = delete;
    explicit operator bool() const { return line_ != nullptr; }
    CLogLine* operator->() const { return line_; }
    CLogLine& operator*() const { return *line_; }

  private:
    CLog& log_;
    CLogLine* line_;
};

namespace wren::log {
// The module-wide writer, created when the library loads and destroyed when it unloads.
CLog& ModuleLog();
// The process-wide nesting depth of open method traces (interlocked).
LONG TraceDepth();
LONG EnterTrace();  // returns the new depth
LONG LeaveTrace();  // returns the new depth
}  // namespace wren::log
