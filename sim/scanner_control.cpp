// The scanner object's control interface for tests: faults, read delays and stalls, the journal,
// the device state and what the user does at the device.
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/system.h"
#include "sim/scanner_object_parts.h"

namespace wren::sim {

// Adds a fault rule for the named operation to faults_. nth counts from 1, so 0 is refused; hr and
// status are stored as given, without a check that they fit together.
HRESULT ScannerObject::InjectFault(LPCWSTR operation, DWORD nth, DWORD count, HRESULT hr,
                                   DWORD status) {
    if (!operation)
        return E_POINTER;
    if (nth == 0)
        return E_INVALIDARG;
    // Converting the name and storing the rule can both throw. The catch turns that into a result
    // code, so that no C++ exception leaves a COM-style method.
    try {
        faults_.Add({Utf16ToUtf8(operation), nth, count, hr, status});
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT ScannerObject::ClearFaults() {
    faults_.Clear();
    return S_OK;
}

HRESULT ScannerObject::SetReadDelay(DWORD milliseconds) {
    std::lock_guard lock(mutex_);
    readDelayMs_ = milliseconds;
    return S_OK;
}

HRESULT ScannerObject::SetStallReads(BOOL stall) {
    {
        std::lock_guard lock(mutex_);
        stallReads_ = stall != 0;
    }
    // Notified after the lock is released, so a woken thread does not at once block on mutex_.
    // Without it a thread waiting on cv_ would not learn that stallReads_ changed.
    cv_.notify_all();
    return S_OK;
}

// Bumps a counter instead of clearing stallReads_, so the stall setting itself stays as it was.
HRESULT ScannerObject::ReleaseStalledReads() {
    {
        std::lock_guard lock(mutex_);
        ++stallGeneration_;
    }
    cv_.notify_all();
    return S_OK;
}

HRESULT ScannerObject::SetEndPageAfterLines(DWORD lines) {
    std::lock_guard lock(mutex_);
    endPageAfterLines_ = lines;
    return S_OK;
}

// Hands text out as a null-terminated UTF-16 string from CoTaskMemAlloc, which the caller frees
// with CoTaskMemFree. *out is null on failure. The conversion can throw, so callers run this
// inside their try block.
HRESULT ToTaskString(const std::string& utf8, LPWSTR* out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const std::u16string text = Utf8ToUtf16(utf8);
    // The size is in bytes and includes the terminator: "ab" takes (2 + 1) * 2 = 6 bytes.
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!p)
        return E_OUTOFMEMORY;
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *out = p;
    return S_OK;
}

HRESULT ScannerObject::GetJournal(LPWSTR* ppText) {
    try {
        return ToTaskString(journal_.Text(), ppText);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ScannerObject::ClearJournal() {
    journal_.Clear();
    return S_OK;
}

// Describes the first connection in connections_. Without a connection the result is an empty JSON
// object, not an error.
HRESULT ScannerObject::GetDeviceState(LPWSTR* ppJson) {
    try {
        nlohmann::json j = nlohmann::json::object();
        std::shared_ptr<Connection> c;
        {
            std::lock_guard lock(mutex_);
            if (!connections_.empty())
                c = connections_.begin()->second;
            if (c) {
                j["locked"] = c->lockDepth;
                j["reserved"] = c->reserved;
                j["scanning"] = c->scanning;
                // Taken while mutex_ is held, so the order is mutex_ before scanMutex; code taking
                // them the other way round could deadlock with this.
                std::lock_guard scan(c->scanMutex);
                j["linesDelivered"] = c->delivered;
            }
        }
        // mutex_ is free again here. The copied shared_ptr keeps the connection alive even if it
        // leaves connections_ meanwhile.
        if (c) {
            VirtualDevice& dev = *c->device;
            std::lock_guard lock(dev.mutex);
            // Brings the lamps up to the current tick first, so the JSON does not show a state
            // that is out of date.
            dev.UpdateLamps(GetTickCount64());
            j["model"] = dev.desc().model;
            j["lamps"] = {{"flatbed", dev.flatbedLamp.on}, {"xpa", dev.xpaLamp.on}};
            j["feeder"] = {{"sheets", dev.tray.size()},       {"inPath", dev.inPath.has_value()},
                           {"showingBack", dev.showingBack},  {"backPending", dev.backPending},
                           {"options", dev.adfOptions},       {"jobActive", dev.adfJobActive},
                           {"duplexToggle", dev.duplexToggle}};
            j["compression"] = {{"type", dev.compressionType},
                                {"longevity", dev.compressionLongevity},
                                {"jpegLevel", dev.jpegLevel}};
            j["panelString"] = Utf16ToUtf8(dev.panelString);
            j["lampTimeout"] = dev.lampTimeoutValue;
            j["template"] = dev.selectedTemplate ? nlohmann::json(*dev.selectedTemplate)
                                                 : nlohmann::json(nullptr);
            j["matrix"] = dev.matrix ? nlohmann::json(*dev.matrix) : nlohmann::json(nullptr);
            j["gamma"] = dev.gamma.has_value();
            j["prepared"] = dev.prepared;
            j["urs"] = dev.urs;
        }
        return ToTaskString(j.dump(), ppJson);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// Wraps the caller's sheet list in a minimal feeder description carrying this device's own size
// limits, so that ParseDescription reads the sheets as it would those of a device description. It
// needs a connection, as the tray belongs to the connected device.
HRESULT ScannerObject::LoadFeeder(LPCWSTR wszSheetsJson) {
    if (!wszSheetsJson)
        return E_POINTER;
    try {
        std::shared_ptr<Connection> c;
        {
            std::lock_guard lock(mutex_);
            if (connections_.empty())
                return E_UNEXPECTED;
            c = connections_.begin()->second;
        }
        VirtualDevice& dev = *c->device;
        const ADF2_CAPABILITIES& a = dev.desc().adf2;
        nlohmann::json wrapper = {
            {"model", "feeder"},
            {"adf",
             {{"maxWidth", a.sMaxWidth},
              {"maxHeight", a.sMaxHeight},
              {"longPageMaxHeight", a.dwLongPageMaxHeight},
              {"sheets", nlohmann::json::parse(Utf16ToUtf8(wszSheetsJson))}}}};
        std::string error;
        auto parsed = ParseDescription(wrapper.dump(), "feeder", "", &error);
        if (!parsed) {
            std::fprintf(stderr, "wren-sim: %s\n", error.c_str());
            return E_INVALIDARG;
        }
        std::lock_guard lock(dev.mutex);
        // Replaced only after the whole text has parsed, so a bad list leaves the old tray as it
        // was. A sheet already in inPath stays there.
        dev.tray.assign(parsed->sheets.begin(), parsed->sheets.end());
        return S_OK;
    } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "wren-sim: feeder: not valid JSON: %s\n", e.what());
        return E_INVALIDARG;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// Sets the toggle whatever the capabilities say, as a user pressing the button would;
// SetDuplexEnabled checks them first.
HRESULT ScannerObject::SetDuplexToggle(BOOL on) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(mutex_);
        if (connections_.empty())
            return E_UNEXPECTED;
        c = connections_.begin()->second;
    }
    std::lock_guard lock(c->device->mutex);
    c->device->duplexToggle = on != 0;
    return S_OK;
}

HRESULT ScannerObject::SetUserReadyState(DWORD urs) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(mutex_);
        if (connections_.empty())
            return E_UNEXPECTED;
        c = connections_.begin()->second;
    }
    std::lock_guard lock(c->device->mutex);
    c->device->urs = urs;
    // A script left from before is dropped together with the old state.
    c->device->ursScript.clear();
    return S_OK;
}

HRESULT ScannerObject::GetBuiltinDevices(LPWSTR* ppJson) {
    return BuiltinDevicesJson(ppJson);
}

// Uses no connection, so the list can be had before a device is opened. A null ppJson comes back
// as E_POINTER from ToTaskString.
HRESULT ScannerObject::BuiltinDevicesJson(LPWSTR* ppJson) {
    try {
        nlohmann::json list = nlohmann::json::array();
        for (const BuiltinDevice& device : BuiltinDevices())
            list.push_back({{"name", device.name}, {"summary", device.summary}});
        return ToTaskString(list.dump(), ppJson);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace wren::sim
