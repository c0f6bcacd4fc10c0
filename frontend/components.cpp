/*
 * Registers the scanner libraries, lists the virtual scanner's devices, opens one of them and
 * words the toolkit's last failure as text. Registration belongs first, because ListBuiltinDevices
 * creates its COM object by class id. OpenDevice and ToolkitFailureText both work on a driver
 * object the caller already holds, the second being useful after the first has returned a failure.
 * Nothing is kept here between calls.
 */
#include "frontend/components.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "errors/error_names.h"
#include "platform/com.h"
#include "platform/system.h"
#include "sim/sim.h"

namespace wren::frontend {
namespace {

// The server libraries an application needs registered.
const char* const kServerLibraries[] = {"libwrenaio.so", "libwrensim.so"};
// The device maker's other components, registered when they are there.
const char* const kOptionalServerLibraries[] = {"libwrendevinfo.so", "libwrenctxmgr.so",
                                                "libwrenlogsink.so"};

// Taking a DWORD keeps a negative HRESULT at eight digits: E_FAIL gives "0x80004005", which fits
// the buffer with its terminator.
std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

HRESULT RegisterDriverComponents(const std::string& libraryDir, std::string* failedPath) {
    const std::filesystem::path dir = libraryDir;
    std::vector<std::string> paths;
    for (const char* name : kServerLibraries) {
        paths.push_back((dir / name).string());
        // Loaded for the rest of the process, so that registering it does not load and unload it
        // once more: each module builds its process-wide state once.
        wren::KeepLibraryLoaded(paths.back());
    }
    // A library that is absent is left out. With the error code argument, a lookup that fails
    // counts as absent instead of throwing.
    for (const char* name : kOptionalServerLibraries) {
        const std::filesystem::path path = dir / name;
        std::error_code ec;
        if (std::filesystem::exists(path, ec))
            paths.push_back(path.string());
    }
    // All at once: registrations in place are found in one read of the registry.
    const std::vector<HRESULT> results = wren::RegisterServerLibraries(paths);
    // The required libraries were pushed first, so the leading results are theirs in the same
    // order. Results of optional libraries come after them and are not looked at, so their failure
    // does not fail the call.
    for (size_t i = 0; i < std::size(kServerLibraries); ++i) {
        if (FAILED(results[i])) {
            *failedPath = paths[i];
            return results[i];
        }
    }
    return S_OK;
}

HRESULT ListBuiltinDevices(std::vector<DeviceEntry>* devices) {
    // Cleared before anything can fail, so an error leaves an empty list and not the previous one.
    devices->clear();
    wren::ComPtr<IVirtualScannerControl> control;
    HRESULT hr = CoCreateInstance(CLSID_VirtualScannerControl, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IVirtualScannerControl, control.put_void());
    LPWSTR text = nullptr;
    if (SUCCEEDED(hr))
        hr = control->GetBuiltinDevices(&text);
    if (FAILED(hr))
        return hr;
    // The text must be converted before it is freed; from here on only the UTF-8 copy is used.
    const std::string json = wren::Utf16ToUtf8(text);
    CoTaskMemFree(text);
    // With exceptions off, malformed text gives a discarded value, which is not an array and so
    // ends in E_FAIL.
    const nlohmann::json list = nlohmann::json::parse(json, nullptr, false);
    if (!list.is_array())
        return E_FAIL;
    // An entry without a string name is skipped and the rest are kept; a missing summary becomes
    // an empty string.
    for (const auto& device : list)
        if (device.is_object() && device.contains("name") && device["name"].is_string())
            devices->push_back({device["name"].get<std::string>(), device.value("summary", "")});
    return S_OK;
}

HRESULT OpenDevice(IWren16* driver, const std::string& device, USHORT ioType) {
    std::u16string name = wren::Utf8ToUtf16(device);
    SCAN_DEV_INFO_EX info{};
    // Strictly less, counted in UTF-16 units, leaves room for the terminator that the zeroed
    // record already holds.
    if (name.size() < std::size(info.wszModelNumber)) {
        std::copy(name.begin(), name.end(), info.wszFriendlyName);
        std::copy(name.begin(), name.end(), info.wszDevName);
        // The virtual scanner's factory takes the device name as the model number.
        std::copy(name.begin(), name.end(), info.wszModelNumber);
        info.wIOType = ioType;
        info.clsidHeron = CLSID_VirtualScanner;
        return driver->initDriver2(&info);
    }
    std::u16string model = name;
    return driver->initDriver(CLSID_VirtualScanner, name.data(), ioType, model.data());
}

std::string ToolkitFailureText(IWren16* driver) {
    _HERON_ERROR_INFO info{};
    if (FAILED(driver->getHeronErrorInfo(&info)))
        return "unknown";
    // The query worked but no failure is held, which is a different answer from "unknown" above.
    if (!info.bInitialized)
        return "none recorded";
    std::string text = "HRESULT " + Hex(static_cast<DWORD>(info.hr));
    if (const char* name = wren::HeronResultName(info.hr))
        text += std::string(" (") + name + ")";
    text += ", status " + std::to_string(info.dwErrorCode) + " (" +
            wren::HeronStatusName(info.dwErrorCode) + ")";
    return text;
}

}  // namespace wren::frontend
