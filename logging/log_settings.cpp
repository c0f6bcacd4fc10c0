#include "logging/log_settings.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "logging/log_level.h"
#include "platform/registry.h"
#include "platform/sync.h"

namespace wren::log {
namespace {
std::string KeyPathOf(const std::string& keyName) {
    return "Software\\Northvale\\Pixora\\Heron\\" + keyName;
}
}  // namespace

std::string SettingsKeyPath(REFCLSID classId) {
    return KeyPathOf(wren::GuidToString(classId));
}

constinit std::atomic<bool> g_loggingActive{false};

}  // namespace wren::log

namespace {

using namespace wren::log;

// The shared object and the driver objects' reference count. Writers only ever see it through
// weak pointers, so the last release cannot leave one of them with a dangling pointer.
struct SharedSettings {
    // Serialises creation, which reads the registry and may create the sink component; held
    // apart from `mutex` so that a component that logs while it is created cannot deadlock.
    std::mutex creation;
    std::mutex mutex;  // guards current and references
    std::shared_ptr<CLogSettings> current;
    ULONG references = 0;

    ~SharedSettings() {
        // Still held by a driver object that was never released: leave it alone, since its sink
        // may live in a library that is already gone.
        if (current)
            new std::shared_ptr<CLogSettings>(std::move(current));
    }
};

// A static object rather than a leaked one, so that unloading a module that carries the library
// frees it. Every writer's constructor reaches it first, so it is destroyed after every static
// writer.
SharedSettings& Shared() {
    static SharedSettings shared;
    return shared;
}

bool ReadDword(HKEY key, const char* name, DWORD* value) {
    DWORD type = REG_NONE;
    BYTE data[4] = {};
    DWORD size = sizeof(data);
    if (RegQueryValueExA(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS)
        return false;
    if (size != sizeof(data))
        return false;
    std::memcpy(value, data, sizeof(data));
    return true;
}

bool ReadLogFile(HKEY key, std::string* path) {
    DWORD type = REG_NONE;
    char data[kMaxLogFileBytes] = {};
    DWORD size = sizeof(data);
    // A longer value answers ERROR_MORE_DATA and is not read.
    if (RegQueryValueExA(key, "LogFile", nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
        ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    path->assign(data, strnlen(data, size));
    return true;
}

}  // namespace

CLogSettings* CLogSettings::Acquire(REFCLSID classId) {
    SharedSettings& shared = Shared();
    std::lock_guard creating(shared.creation);
    {
        std::lock_guard lock(shared.mutex);
        if (shared.current) {
            ++shared.references;
            return shared.current.get();
        }
    }
    std::shared_ptr<CLogSettings> created;
    try {
        created.reset(new CLogSettings(classId));
    } catch (...) {
        return nullptr;
    }
    std::lock_guard lock(shared.mutex);
    shared.current = std::move(created);
    shared.references = 1;
    g_loggingActive.store(shared.current->IsActive(), std::memory_order_release);
    return shared.current.get();
}

void CLogSettings::Release() {
    std::shared_ptr<CLogSettings> dropped;
    {
        SharedSettings& shared = Shared();
        std::lock_guard lock(shared.mutex);
        if (shared.current.get() != this || shared.references == 0)
            return;
        if (--shared.references == 0) {
            dropped = std::move(shared.current);
            g_loggingActive.store(false, std::memory_order_release);
        }
    }
    // Destroyed outside the lock: revoking the sink may call into other components.
}

std::shared_ptr<CLogSettings> CLogSettings::Current() {
    SharedSettings& shared = Shared();
    std::lock_guard lock(shared.mutex);
    return shared.current;
}

CLogSettings::CLogSettings(REFCLSID classId) : keyName_(wren::GuidToString(classId)) {
    Load();
}

CLogSettings::~CLogSettings() {
    if (git_ && sinkCookie_ != 0)
        git_->RevokeInterfaceFromGlobal(sinkCookie_);
}

void CLogSettings::Load() {
    enabled_ = 0;
    levelMask_ = kDefaultLevelMask;
    destinations_ = 0;
    logFile_.clear();
    rollSizeKB_ = 0;
    rollCount_ = 1;

    wren::RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, KeyPathOf(keyName_), KEY_READ) != ERROR_SUCCESS)
        return;
    DWORD value = 0;
    if (ReadDword(key.get(), "LogEnabled", &value))
        enabled_ = value;
    if (ReadDword(key.get(), "LogLevel", &value))
        levelMask_ = value;
    if (ReadDword(key.get(), "LogDestination", &value))
        destinations_ = value;
    if (ReadDword(key.get(), "LogSizeKB", &value))
        rollSizeKB_ = std::min(value, kMaxRollSizeKB);
    if (ReadDword(key.get(), "LogRollCount", &value))
        rollCount_ = std::clamp<DWORD>(value, 1, kMaxRollCount);
    ReadLogFile(key.get(), &logFile_);

    if (destinations_ & kDestinationSink)
        CreateSink();
}

void CLogSettings::CreateSink() {
    sinkThread_ = GetCurrentThreadId();
    wren::ComPtr<ILogSink> sink;
    if (FAILED(
            CoCreateInstance(CLSID_LogSink, nullptr, CLSCTX_ALL, IID_ILogSink, sink.put_void())) ||
        !sink)
        return;
    wren::ComPtr<IGlobalInterfaceTable> git;
    if (FAILED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IGlobalInterfaceTable, git.put_void())) ||
        !git)
        return;
    DWORD cookie = 0;
    if (FAILED(git->RegisterInterfaceInGlobal(sink.get(), IID_ILogSink, &cookie)))
        return;
    sink_ = std::move(sink);
    git_ = std::move(git);
    sinkCookie_ = cookie;
}

bool CLogSettings::IsEnabled(DWORD level) const {
    if (!IsActive())
        return false;
    return MaskGrants(levelMask_, level);
}

wren::ComPtr<ILogSink> CLogSettings::SinkForCurrentThread() const {
    if (!sink_)
        return {};
    if (GetCurrentThreadId() == sinkThread_)
        return sink_;
    wren::ComPtr<ILogSink> sink;
    if (FAILED(git_->GetInterfaceFromGlobal(sinkCookie_, IID_ILogSink, sink.put_void())))
        return {};
    return sink;
}
