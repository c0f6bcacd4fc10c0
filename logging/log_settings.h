// The log settings of the process: one shared object, read from
// HKEY_LOCAL_MACHINE\Software\Northvale\Pixora\Heron\{class id} when the first driver object
// acquires it, released by reference count, and borrowed by every log writer.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/com.h"
#include "platform/wintypes.h"
#include "toolkit/companions.h"

namespace wren::log {
// Bits of "LogDestination".
constexpr DWORD kDestinationFile = 1;
constexpr DWORD kDestinationDebugger = 2;
constexpr DWORD kDestinationSink = 4;

constexpr DWORD kMaxRollSizeKB = 10240;
constexpr DWORD kMaxRollCount = 5;
constexpr size_t kMaxLogFileBytes = 260;  // "LogFile" including its terminator

// "Software\Northvale\Pixora\Heron\{class id}" below HKEY_LOCAL_MACHINE.
std::string SettingsKeyPath(REFCLSID classId);

// True while the process's settings object exists and has logging on: one atomic load, so that
// traces and lines cost next to nothing while logging is off. Kept by Acquire and Release.
extern std::atomic<bool> g_loggingActive;
inline bool LoggingActive() {
    return g_loggingActive.load(std::memory_order_acquire);
}
}  // namespace wren::log

class CLogSettings {
  public:
    // The process's settings object: created (and read) by the first call, shared by the later
    // ones whatever class id they pass. Each call takes a reference that Release gives back;
    // the last release drops the object and the next Acquire reads the registry again.
    static CLogSettings* Acquire(REFCLSID classId);
    void Release();

    // Borrowing, as a log writer does: no reference is taken. Null when no object exists. The
    // returned pointer keeps the object alive only while it is held; writers keep a weak one.
    static std::shared_ptr<CLogSettings> Current();

    ~CLogSettings();
    CLogSettings(const CLogSettings&) = delete;
    CLogSettings& operator=(const CLogSettings&) = delete;

    // False when logging is off (enabled 0 or no destination) or the mask is 0; else the mask
    // rule of wren::log::MaskGrants.
    bool IsEnabled(DWORD level) const;
    // Logging on at all: enabled and at least one destination.
    bool IsActive() const { return enabled_ != 0 && destinations_ != 0; }

    const std::string& KeyName() const { return keyName_; }
    DWORD Enabled() const { return enabled_; }
    DWORD LevelMask() const { return levelMask_; }
    DWORD Destinations() const { return destinations_; }
    const std::string& LogFile() const { return logFile_; }
    DWORD RollSizeKB() const { return rollSizeKB_; }
    DWORD RollCount() const { return rollCount_; }
    bool HasSink() const { return static_cast<bool>(sink_); }

    // The sink for the calling thread: the object itself on the thread that created it, else
    // the pointer fetched from the global interface table. Null without a sink.
    wren::ComPtr<ILogSink> SinkForCurrentThread() const;

  private:
    explicit CLogSettings(REFCLSID classId);
    void Load();
    void CreateSink();

    std::string keyName_;
    DWORD enabled_ = 0;
    DWORD levelMask_ = 0;
    DWORD destinations_ = 0;
    std::string logFile_;
    DWORD rollSizeKB_ = 0;
    DWORD rollCount_ = 1;
    wren::ComPtr<ILogSink> sink_;
    wren::ComPtr<IGlobalInterfaceTable> git_;
    DWORD sinkCookie_ = 0;
    DWORD sinkThread_ = 0;
};
