#include "sim/virtual_device.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/system.h"

namespace wren::sim {
namespace {

// Where builds before the values file kept the device values; still read when the file has none.
constexpr const char kValuesKey[] = "Software\\Wren\\VirtualScanner\\";

// One number of the values file as a stream's >> reads an unsigned long long: white space, an
// optional sign, decimal digits. False where that read would fail (no digits, out of range).
bool ReadNumber(const char** p, const char* end, unsigned long long* out) {
    const char* q = *p;
    while (q < end && (*q == ' ' || (*q >= '\t' && *q <= '\r'))) ++q;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-'))
        negative = *q++ == '-';
    if (q >= end || *q < '0' || *q > '9')
        return false;
    unsigned long long v = 0;
    for (; q < end && *q >= '0' && *q <= '9'; ++q) {
        const unsigned digit = static_cast<unsigned>(*q - '0');
        if (v > (~0ull - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    *out = negative ? 0 - v : v;
    *p = q;
    return true;
}

// The values file: one "number value" line each, read up to the first pair that does not read.
std::map<DWORD, DWORD> ReadValuesFile(const std::string& path) {
    std::map<DWORD, DWORD> values;
    std::string text;
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"),
                                                             &std::fclose);
        if (!file)
            return values;
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
    }
    const char* p = text.data();
    const char* end = p + text.size();
    unsigned long long id = 0, value = 0;
    while (ReadNumber(&p, end, &id) && ReadNumber(&p, end, &value))
        if (id <= 0xFFFFFFFFull && value <= 0xFFFFFFFFull)
            values[static_cast<DWORD>(id)] = static_cast<DWORD>(value);
    return values;
}

std::mutex g_devicesMutex;
std::map<std::string, std::weak_ptr<VirtualDevice>>& Devices() {
    static std::map<std::string, std::weak_ptr<VirtualDevice>> devices;
    return devices;
}

// An identity usable as a file and registry key name.
std::string SafeName(const std::string& id) {
    std::string out;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        out += ok ? c : '_';
    }
    // A different spelling of the same characters must not share a name.
    size_t hash = std::hash<std::string>{}(id);
    return out + "-" + std::to_string(hash % 1000000007u);
}

}  // namespace

std::string StateDirectory() {
    std::string dir;
    if (const char* env = std::getenv("WREN_SIM_STATE_DIR"); env && *env) {
        dir = env;
    } else {
        const std::string registry = wren::RegistryPath();
        const size_t slash = registry.rfind('/');
        dir = (slash == std::string::npos ? std::string(".") : registry.substr(0, slash)) +
              "/virtual-scanner";
    }
    wren::CreateDirectories(dir);
    return dir;
}

std::shared_ptr<VirtualDevice> VirtualDevice::Acquire(std::shared_ptr<const Description> desc) {
    std::lock_guard lock(g_devicesMutex);
    auto& slot = Devices()[desc->id];
    if (auto existing = slot.lock())
        return existing;
    auto device = std::make_shared<VirtualDevice>(std::move(desc));
    slot = device;
    return device;
}

VirtualDevice::VirtualDevice(std::shared_ptr<const Description> desc)
    : desc_(std::move(desc)), safeId_(SafeName(desc_->id)) {
    tray.assign(desc_->sheets.begin(), desc_->sheets.end());
    flatbedLamp.warmupSeconds = desc_->scanner.wLampWarmupTime;
    xpaLamp.warmupSeconds = desc_->xpa.wLampWarmupTime;
    lampTimeoutMinutes = desc_->lampTimeoutMinutes;
    duplexToggle = desc_->duplexToggleOn;
    urs = desc_->initialUrs;
    compressionType = desc_->hasCompression ? desc_->compression.dwDefaultType : H_COMPRESS_NONE;
}

std::string VirtualDevice::LockPath() const {
    return StateDirectory() + "/" + safeId_;
}
std::string VirtualDevice::ReservePath() const {
    return StateDirectory() + "/" + safeId_ + ".reserve";
}

std::string VirtualDevice::ValuesPath() const {
    return StateDirectory() + "/" + safeId_ + ".values";
}

void VirtualDevice::DeviceLockHeld(bool held) {
    std::lock_guard lock(valuesMutex_);
    lockHolders_ += held ? 1 : -1;
    if (lockHolders_ == 0)
        heldValues_.reset();  // others may write it from now on
}

std::map<DWORD, DWORD> VirtualDevice::StoredValues() const {
    std::lock_guard lock(valuesMutex_);
    if (lockHolders_ == 0 || !desc_->requireLock)
        return ReadValuesFile(ValuesPath());
    if (!heldValues_)
        heldValues_ = ReadValuesFile(ValuesPath());
    return *heldValues_;
}

bool VirtualDevice::ReadValue(DWORD id, DWORD* value) const {
    return ReadValue(StoredValues(), id, value);
}

bool VirtualDevice::ReadValue(const std::map<DWORD, DWORD>& stored, DWORD id, DWORD* value) const {
    if (auto it = stored.find(id); it != stored.end()) {
        *value = it->second;
        return true;
    }
    wren::RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kValuesKey + safeId_, KEY_READ) == ERROR_SUCCESS) {
        if (std::optional<DWORD> v = key.GetDword(std::to_string(id))) {
            *value = *v;
            return true;
        }
    }
    auto it = desc_->deviceValues.find(id);
    if (it == desc_->deviceValues.end())
        return false;
    *value = it->second;
    return true;
}

bool VirtualDevice::WriteValue(DWORD id, DWORD value) {
    const std::string path = ValuesPath();
    std::map<DWORD, DWORD> values = StoredValues();
    {
        std::lock_guard lock(valuesMutex_);
        heldValues_.reset();  // read again after every write, whatever became of it
    }
    DWORD old = 0;
    if (!ReadValue(values, id, &old))
        return false;  // a value number the device does not have
    values[id] = value;
    // Written whole to a file of its own and renamed over the old one, so that a reader in
    // another process sees the values before or after, never half of them.
    const std::string temporary = path + "." + std::to_string(GetCurrentProcessId()) + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& [number, stored] : values) out << number << ' ' << stored << '\n';
        if (!out.flush())
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

void VirtualDevice::UpdateLamps(ULONGLONG now) {
    if (lampTimeoutMinutes == 0)
        return;
    const ULONGLONG idle = static_cast<ULONGLONG>(lampTimeoutMinutes) * 60000;
    for (LampState* lamp : {&flatbedLamp, &xpaLamp})
        if (lamp->on && now - lamp->lastUse > idle)
            lamp->on = false;
}

}  // namespace wren::sim
