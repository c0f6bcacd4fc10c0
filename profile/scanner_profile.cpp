/*
 * Chooses one SPF text for the process and answers section queries from it. GetInstance stores the
 * base name and then builds the single object under a lock; the constructor takes the text handed
 * over by the device, searches up to three directories for a .spf and a .dll, and copies the text
 * with the highest version into text_. ReadSection and GetSectionText work on that copy and return
 * false if no source had any text. The base name has to be in the shared store before
 * construction, because the constructor reads it there.
 */
#include "profile/scanner_profile.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include <wren/records.h>
#include "logging/log_level.h"
#include "logging/trace.h"
#include "logging/wren_log.h"
#include "platform/com.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/user_file.h"
#include "profile/profile_text.h"
#include "profile/spf_source.h"
#include "toolkit/companions.h"

namespace wren::profile {
namespace {

constexpr DWORD kLine = log::kDetailGeneral;
constexpr DWORD kErrorLine = log::kCategoryError;
constexpr DWORD kRegistryValueBytes = 260;

// The process-wide instance and the base name it was made with.
struct Singleton {
    std::mutex mutex;  // two drivers opened at once on different threads must not both build
    CScannerProfile* instance = nullptr;
    char baseName[kBaseNameStore] = {};
};
// A function-local static is built on first use, and the language makes that first use safe across
// threads, so the mutex exists before anyone locks it.
Singleton& Shared() {
    static Singleton singleton;
    return singleton;
}

// A string value of at most 260 bytes, terminator included; false when absent or longer.
bool QueryStringValue(HKEY key, const char* name, std::string* value) {
    // One byte longer than the query may fill, and zeroed, so even a value of the full 260 bytes
    // is followed by a NUL.
    char buffer[kRegistryValueBytes + 1] = {};
    DWORD size = kRegistryValueBytes;
    DWORD type = REG_NONE;
    // A value longer than the buffer makes the call fail with ERROR_MORE_DATA, so it is reported
    // as absent and not cut.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return false;
    // The stored value need not end with a terminator: never read past what came back.
    value->assign(buffer, strnlen(buffer, std::min<DWORD>(size, kRegistryValueBytes)));
    return true;
}

// Converts up to the first NUL or maxLength units, whichever comes first. Fixed arrays pass their
// size because they may be filled to the end without a terminator; SIZE_MAX relies on the
// terminator. Null gives an empty string.
std::string Narrow(const WCHAR* text, size_t maxLength) {
    if (!text)
        return {};
    size_t length = 0;
    while (length < maxLength && text[length]) ++length;
    return Utf16ToUtf8(std::u16string_view(text, length));
}

// The three candidates of one search, and the file paths it built last.
struct Sources {
    // Stays out of Load and FileOrDllHasText: a text from the device does not end the directory
    // search, since a file found there may have a higher version.
    CSPFSrc device;
    CSPFSrc file;
    CSPFSrc dll;
    std::string spfPath;
    std::string dllPath;
    bool FileOrDllHasText() const { return file.HasText() || dll.HasText(); }
    void Load(const std::string& base, const char* baseName) {
        // Kept as members because LogVerdicts prints them later. A base of "C:\ini\scan" gives
        // "C:\ini\scan.spf" and "C:\ini\scan.dll".
        spfPath = base + ".spf";
        dllPath = base + ".dll";
        file.LoadFile(spfPath.c_str());
        dll.LoadResourceDll(dllPath.c_str(), baseName);
    }
};

const char* Verdict(const CSPFSrc& source) {
    return source.HasText() ? "succeeded" : "failed";
}

void LogVerdicts(CWrenLog& log, const Sources& sources, const char* origin) {
    log.LogF(kLine, "SPF from %s: %s load %s", origin, sources.spfPath.c_str(),
             Verdict(sources.file));
    log.LogF(kLine, "SPF from %s: %s load %s", origin, sources.dllPath.c_str(),
             Verdict(sources.dll));
}

// Loads base.spf and base.dll (resource named by the base name) and logs both verdicts.
void LoadPair(CWrenLog& log, Sources& sources, const std::string& base, const char* baseName,
              const char* origin) {
    sources.Load(base, baseName);
    LogVerdicts(log, sources, origin);
}

// Goes from the device property InstallRegPath to a registry key and from its IniLocation value to
// a directory. A path "Software\X" and model "M1" open the key "Software\X\M1". Any step that
// fails returns without a verdict line and leaves sources alone, so the constructor moves on to
// the next directory.
void SearchInstallDirectory(CWrenLog& log, CHRESULT& trace, Sources& sources,
                            const _SCAN_DEV_INFO_EX& devInfo, const char* baseName) {
    ComPtr<IDeviceProperties> properties;
    if (FAILED(CoCreateInstance(CLSID_DeviceInfo, nullptr, CLSCTX_ALL, IID_IDeviceProperties,
                                properties.put_void())) ||
        !properties)
        return;
    TaskMem<WCHAR> path;
    const HRESULT hr = properties->QueryDeviceProperty(&devInfo, "InstallRegPath", path.put());
    trace.SetResult(hr);
    if (FAILED(hr))
        return;
    // A registry path: its separator is "\" on every platform.
    const std::string key = Narrow(path.get(), SIZE_MAX) + "\\" +
                            Narrow(devInfo.wszModelNumber, std::size(devInfo.wszModelNumber));
    RegKey install;
    if (install.Open(HKEY_LOCAL_MACHINE, key, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return;
    std::string location;
    if (!QueryStringValue(install.get(), "IniLocation", &location))
        return;
    // With true, a location that has no separator at all gets none added: "C:\ini" and base name
    // "scan" give "C:\ini\scan", but "ini" gives "iniscan".
    LoadPair(log, sources, WithProfileSeparator(location, true) + baseName, baseName,
             "InstallRegPath/IniLocation");
}

// Asks the context manager for the product data directory of contextName. Unlike the install
// search it logs verdicts even when no directory was resolved.
void SearchContextDirectory(CWrenLog& log, CHRESULT& trace, Sources& sources,
                            const WCHAR* contextName, const char* baseName) {
    ComPtr<IContextMgr> contextMgr;
    HRESULT hr = CoCreateInstance(CLSID_ContextMgr, nullptr, CLSCTX_ALL, IID_IContextMgr,
                                  contextMgr.put_void());
    trace.SetResult(hr);
    if (SUCCEEDED(hr) && contextMgr) {
        UniqueBstr context(SysAllocString(contextName));
        UniqueBstr variable(SysAllocString(u"$ProdClassDataDir$"));
        UniqueBstr directory;
        hr = contextMgr->ResolvePathVariable(context.get(), variable.get(), directory.put());
        trace.SetResult(hr);
        if (SUCCEEDED(hr)) {
            // With false, a directory without any separator gets "/" added. A null BSTR has length
            // 0 and narrows to an empty string, which leaves the bare base name as a relative
            // path.
            const std::string base =
                WithProfileSeparator(Narrow(directory.get(), SysStringLen(directory.get())),
                                     false) +
                baseName;
            // Load and not LoadPair, because the verdicts are logged below for every outcome and
            // would otherwise appear twice.
            sources.Load(base, baseName);
        }
    }
    // Without a directory of its own these name the paths an earlier step built, if any.
    LogVerdicts(log, sources, "ContextMgr");
}

void SearchCommonFilesDirectory(CWrenLog& log, Sources& sources, const char* baseName) {
    RegKey windows;
    if (windows.Open(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                     KEY_READ) != ERROR_SUCCESS)
        return;
    std::string common;
    if (!QueryStringValue(windows.get(), "CommonFilesDir", &common))
        return;
    const std::string directory = WithProfileSeparator(common, true);
    // The fixed subdirectories are joined with the separator the registry value itself uses, so
    // the path doesn't mix two styles.
    const char s = ProfileSeparatorOf(directory);
    const std::string base = directory + "Northvale" + s + "Pixora" + s + baseName;
    LoadPair(log, sources, base, baseName, "CommonFilesDir");
}

// Writes the whole text, its NUL included, to a file in the temporary directory. A link or
// another user's file in its place is refused (UserFile), never truncated.
void DumpText(CWrenLog& log, const char* text, size_t size, const char* fileName) {
    // Tested first so that no file is created unless this log detail is switched on.
    if (!log.IsEnabled(log::kDetailProfileCopy))
        return;
    // Joined without a separator, so TempDirectory has to supply the trailing one.
    const std::string path = TempDirectory() + fileName;
    UserFile file;
    if (file.Open(path, UserFile::Mode::Replace) != ERROR_SUCCESS)
        return;
    file.Write(std::string_view(text, size));
    file.Close();
    log.LogF(kLine, "txt version of SPF data dumped to %s", path.c_str());
}

// The sources are local to the constructor and end with it, so the chosen text needs a buffer of
// its own.
std::unique_ptr<char[]> CopyOf(const CSPFSrc& source) {
    const size_t size = source.GetTextSize();
    auto text = std::make_unique<char[]>(size);
    source.CopyText(text.get(), size);
    return text;
}

}  // namespace

// The last separator decides: "C:/a\b" gives "\". A directory without one gives "/".
char ProfileSeparatorOf(const std::string& directory) {
    const size_t last = directory.find_last_of("/\\");
    return last != std::string::npos && directory[last] == '\\' ? '\\' : '/';
}

std::string WithProfileSeparator(const std::string& directory, bool onlyWhenItHasOne) {
    // An empty directory stays empty; adding "/" would turn a relative path into one from the
    // root.
    if (directory.empty())
        return directory;
    const size_t last = directory.find_last_of("/\\");
    if (last == std::string::npos)
        return onlyWhenItHasOne ? directory : directory + '/';
    if (last + 1 == directory.size())
        return directory;
    // Repeats the separator used last, so "a/b" becomes "a/b/" and "a\b" becomes "a\b\".
    return directory + directory[last];
}

// The arguments count only for the call that builds the object; until ReleaseInstance, later calls
// get the same object whatever they pass. The lock is held through the whole search, so a second
// thread waits for the finished object.
CScannerProfile* CScannerProfile::GetInstance(const char* baseName,
                                              const _SCAN_DEV_INFO_EX* devInfo,
                                              const WCHAR* contextName, const char* deviceData,
                                              DWORD deviceDataSize) {
    Singleton& shared = Shared();
    std::lock_guard lock(shared.mutex);
    if (shared.instance)
        return shared.instance;
    // Longer base names are cut to the store; nothing is written beyond it.
    std::snprintf(shared.baseName, sizeof(shared.baseName), "%s", baseName ? baseName : "");
    // An exception from the constructor must not reach the caller: it becomes a null result, and
    // the cleared name lets the next call try again. Finding no text does not throw, so that
    // object is kept and returned.
    try {
        shared.instance = new CScannerProfile(devInfo, contextName, deviceData, deviceDataSize);
    } catch (...) {
        shared.instance = nullptr;
        shared.baseName[0] = '\0';
    }
    return shared.instance;
}

// There is no reference count: one call deletes the object however often GetInstance was called,
// and pointers obtained earlier become invalid.
void CScannerProfile::ReleaseInstance() {
    Singleton& shared = Shared();
    std::lock_guard lock(shared.mutex);
    delete shared.instance;
    shared.instance = nullptr;
    shared.baseName[0] = '\0';
}

// Points into the shared store, so the characters change when the instance is released or built
// anew. Empty while there is no instance.
const char* CScannerProfile::BaseName() {
    return Shared().baseName;
}

CScannerProfile::CScannerProfile(const _SCAN_DEV_INFO_EX* devInfo, const WCHAR* contextName,
                                 const char* deviceData, DWORD deviceDataSize)
    : log_(std::make_unique<CWrenLog>()) {
    CHRESULT trace("CScannerProfile::Constructor");
    // Read directly and without locking: GetInstance already holds the mutex, which is not
    // recursive, so locking it here would deadlock.
    const char* baseName = Shared().baseName;
    CWrenLog& log = *log_;
    Sources sources;

    if (!sources.device.LoadMemory(deviceData, deviceDataSize, false))
        log.LogF(kLine, "SPF: ISPF interface not available");

    if (devInfo)
        SearchInstallDirectory(log, trace, sources, *devInfo, baseName);
    // The first directory with a .spf or .dll text ends the search, even if a later one holds a
    // higher version.
    if (contextName && !sources.FileOrDllHasText())
        SearchContextDirectory(log, trace, sources, contextName, baseName);
    if (!sources.FileOrDllHasText())
        SearchCommonFilesDirectory(log, sources, baseName);

    // text_ stays null on this path; the object remains usable and its readers return false.
    if (!sources.device.HasText() && !sources.FileOrDllHasText()) {
        log.LogF(kErrorLine, "Failed load of SPF data from all sources");
        return;
    }

    // Candidates are compared with a strict "greater", so on a tie the earlier one stays, in the
    // order device, DLL, file. Device 2.0, DLL 2.0 and file 2.1 select the file; with the file at
    // 2.0 the device text stays.
    double best = -1.0;
    if (sources.device.HasText()) {
        text_ = CopyOf(sources.device);
        best = sources.device.GetVersion();
        const size_t size = sources.device.GetTextSize();
        log.LogF(kLine, "using ISPF data: version %f, size %d", best, static_cast<int>(size));
        DumpText(log, text_.get(), size, "SPF_hw.txt");
    }
    // Replaces a device text already copied, logged and dumped, so the log can hold several
    // "using" lines; the last one names the text in use.
    if (sources.dll.HasText() && sources.dll.GetVersion() > best) {
        text_ = CopyOf(sources.dll);
        best = sources.dll.GetVersion();
        const size_t size = sources.dll.GetTextSize();
        log.LogF(kLine, "using SPF data from .DLL: version %f, size %d", best,
                 static_cast<int>(size));
        DumpText(log, text_.get(), size, "SPF_DLL.txt");
    }
    if (sources.file.HasText() && sources.file.GetVersion() > best) {
        text_ = CopyOf(sources.file);
        best = sources.file.GetVersion();
        log.LogF(kLine, "using SPF data from .SPF: version %f, size %d", best,
                 static_cast<int>(sources.file.GetTextSize()));
    }
}

// Defined here, where CWrenLog is a complete type, as the unique_ptr needs to delete it.
CScannerProfile::~CScannerProfile() = default;

bool CScannerProfile::ReadSection(const char* name, const char* suffix, double* values,
                                  std::uint16_t count) const {
    if (!text_)
        return false;
    // The namespace qualifier is needed: inside the class the plain name would find this member
    // and not the free function.
    return profile::ReadSection(text_.get(), name, suffix, values, count);
}

bool CScannerProfile::GetSectionText(const char* name, char* out, std::uint32_t outSize,
                                     std::uint32_t* outLength) const {
    // On this exit neither out nor outLength is written, so callers have to check the result
    // before using them.
    if (!text_)
        return false;
    return profile::GetSectionText(text_.get(), name, out, outSize, outLength);
}

}  // namespace wren::profile
