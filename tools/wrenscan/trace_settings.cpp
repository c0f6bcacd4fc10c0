/*
 * Snapshots the driver's log settings in the registry, overwrites them to send the log to one
 * file, and puts the snapshot back when the object is destroyed. The constructor reads the old
 * values before it creates or writes the key, because both steps would hide what was there. The
 * destructor then either removes a key that was absent at the start or restores the values one by
 * one.
 */
#include "tools/wrenscan/trace_settings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include <wren/wren.h>
#include "platform/com.h"
#include "platform/system.h"

namespace wren::scantool {
namespace {

// Drives both the snapshot and the restore, so a value that the constructor sets but this list
// lacks would keep its new setting after the run.
constexpr const char* kValueNames[] = {"LogEnabled", "LogLevel", "LogDestination", "LogFile"};

// Registry value names ignore case, so a stored "loglevel" has to match "LogLevel" here.
std::optional<RegValue> FindValue(const RegKey& key, const std::string& name) {
    for (RegValue& v : key.Values())
        if (v.name.size() == name.size() &&
            std::equal(v.name.begin(), v.name.end(), name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return v;
    return std::nullopt;
}

}  // namespace

std::string LogSettingsKey() {
    return "Software\\Northvale\\Pixora\\Heron\\" + wren::GuidToString(CLSID_WrenAio);
}

ScopedTrace::ScopedTrace(const std::string& logFile) : key_(LogSettingsKey()) {
    RegKey existing;
    keyExisted_ = existing.Open(HKEY_LOCAL_MACHINE, key_) == ERROR_SUCCESS;
    for (const char* name : kValueNames)
        saved_.push_back({name, keyExisted_ ? FindValue(existing, name) : std::nullopt});
    existing.Close();

    RegKey key;
    if (key.Create(HKEY_LOCAL_MACHINE, key_) != ERROR_SUCCESS)
        throw std::runtime_error("cannot turn the log on: the registry key HKLM\\" + key_ +
                                 " cannot be written");
    // An absolute path keeps the log file's place independent of the current directory of whoever
    // opens it.
    const std::string path = std::filesystem::absolute(logFile).string();
    if (key.SetDword("LogEnabled", 1) != ERROR_SUCCESS ||
        key.SetDword("LogLevel", 0xFFFFFFFF) != ERROR_SUCCESS ||
        key.SetDword("LogDestination", 1) != ERROR_SUCCESS ||
        key.SetString("LogFile", path) != ERROR_SUCCESS)
        throw std::runtime_error("cannot turn the log on: the log settings cannot be written");
}

ScopedTrace::~ScopedTrace() {
    if (!keyExisted_) {
        // RegDeleteKeyA refuses a key that has subkeys, so the tree below it goes first.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, key_.c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, key_.c_str());
        return;
    }
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, key_, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return;
    // The saved type and raw bytes go back unchanged; a value that was absent is deleted again.
    for (const Saved& s : saved_) {
        if (s.value)
            RegSetValueExW(key.get(), wren::Utf8ToUtf16(s.name).c_str(), 0, s.value->type,
                           s.value->data.data(), static_cast<DWORD>(s.value->data.size()));
        else
            RegDeleteValueA(key.get(), s.name.c_str());
    }
}

}  // namespace wren::scantool
