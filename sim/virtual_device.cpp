#include "sim/virtual_device.h"

#include <cstdlib>

#include "platform/registry.h"
#include "platform/system.h"

namespace wren::sim {
namespace {

constexpr const char kValuesKey[] = "Software\\Wren\\VirtualScanner\\";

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

bool VirtualDevice::ReadValue(DWORD id, DWORD* value) const {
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
    DWORD old = 0;
    if (!ReadValue(id, &old))
        return false;
    wren::RegKey key;
    if (key.Create(HKEY_CURRENT_USER, kValuesKey + safeId_, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return false;
    return key.SetDword(std::to_string(id), value) == ERROR_SUCCESS;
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
