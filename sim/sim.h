// The virtual scanner: our own device toolkit, an in-process server (libwrensim.so) that a caller
// reaches through the registry like the device maker's toolkit. Register the library with
// wren::RegisterServerLibrary, hand CLSID_VirtualScanner to the driver's open call and use a
// device name that selects a description: a built-in name ("sim:flatbed", ...) or the path of a
// JSON description file (sim/README.md). Give the same name as the model number to the toolkit's
// factory, so that the scanner object offers exactly the interfaces of that device.
//
// Tests reach IVirtualScannerControl by QueryInterface on the scanner object; an application lists
// the built-in devices through CLSID_VirtualScannerControl (GetBuiltinDevices).
#pragma once

#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/system.h"

inline constexpr CLSID CLSID_VirtualScanner = MakeGuid("56aece10-c998-4862-9e89-f541193c4b3b");
inline constexpr const char kVirtualScannerProgId[] = "Wren.VirtualScanner.1";

// Fault injection, the call journal and the state of the virtual device.
struct IVirtualScannerControl : IUnknown {
    // The n-th call (1 = the next) of `operation` (as the journal names it, "*" for any) fails
    // with hr and status; `count` consecutive calls fail (0 = every call from then on).
    virtual HRESULT InjectFault(LPCWSTR operation, DWORD nth, DWORD count, HRESULT hr,
                                DWORD status) = 0;
    virtual HRESULT ClearFaults() = 0;
    // Every read sleeps this long on the platform clock first.
    virtual HRESULT SetReadDelay(DWORD milliseconds) = 0;
    // While on, a read blocks until ReleaseStalledReads, a software cancel, EndScan or Close.
    virtual HRESULT SetStallReads(BOOL stall) = 0;
    virtual HRESULT ReleaseStalledReads() = 0;
    // The page ends after this many lines (0 = where the window or sheet ends).
    virtual HRESULT SetEndPageAfterLines(DWORD lines) = 0;
    // Every call so far, one per line: "<operation>\t<name=value;...>\t<hr 0x%08X>\t<status>".
    // *ppText comes from CoTaskMemAlloc.
    virtual HRESULT GetJournal(LPWSTR* ppText) = 0;
    virtual HRESULT ClearJournal() = 0;
    // The device's current settings as JSON (lamps, feeder, compression, panel string, ...).
    virtual HRESULT GetDeviceState(LPWSTR* ppJson) = 0;
    // Replaces the stack in the feeder: a JSON list of sheets as in a description.
    virtual HRESULT LoadFeeder(LPCWSTR wszSheetsJson) = 0;
    // The user flips the feeder's duplex toggle or answers on the panel (user-ready-to-scan state).
    virtual HRESULT SetDuplexToggle(BOOL on) = 0;
    virtual HRESULT SetUserReadyState(DWORD urs) = 0;
    // The built-in devices, as JSON: [{"name": "sim:flatbed", "summary": "..."}, ...]. Needs no
    // open scanner object. *ppJson comes from CoTaskMemAlloc.
    virtual HRESULT GetBuiltinDevices(LPWSTR* ppJson) = 0;
};
WREN_IID(IVirtualScannerControl, "658dbe7c-1a48-4bc8-8f16-680e751c71ff");

namespace wren::sim {

struct JournalEntry {
    std::string operation;
    std::vector<std::pair<std::string, std::string>> args;
    HRESULT hr = S_OK;
    DWORD status = 0;

    // The value of argument `name`, empty when absent.
    std::string arg(const std::string& name) const {
        for (const auto& [k, v] : args)
            if (k == name)
                return v;
        return {};
    }
};

inline std::vector<JournalEntry> ParseJournal(const std::string& text) {
    std::vector<JournalEntry> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        std::vector<std::string> fields;
        size_t f = 0;
        while (true) {
            const size_t tab = line.find('\t', f);
            fields.push_back(
                line.substr(f, tab == std::string::npos ? std::string::npos : tab - f));
            if (tab == std::string::npos)
                break;
            f = tab + 1;
        }
        if (fields.size() != 4)
            continue;
        JournalEntry e;
        e.operation = fields[0];
        size_t a = 0;
        while (a < fields[1].size()) {
            size_t semi = fields[1].find(';', a);
            if (semi == std::string::npos)
                semi = fields[1].size();
            const std::string kv = fields[1].substr(a, semi - a);
            const size_t eq = kv.find('=');
            if (eq != std::string::npos)
                e.args.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
            a = semi + 1;
        }
        e.hr = static_cast<HRESULT>(std::stoul(fields[2], nullptr, 16));
        e.status = static_cast<DWORD>(std::stoul(fields[3]));
        out.push_back(std::move(e));
    }
    return out;
}

// The journal of a scanner object (through its control interface), parsed.
inline std::vector<JournalEntry> ReadJournal(IVirtualScannerControl* control) {
    LPWSTR text = nullptr;
    if (!control || FAILED(control->GetJournal(&text)) || !text)
        return {};
    std::string utf8 = Utf16ToUtf8(text);
    CoTaskMemFree(text);
    return ParseJournal(utf8);
}

inline std::vector<std::string> OperationNames(const std::vector<JournalEntry>& journal) {
    std::vector<std::string> names;
    for (const JournalEntry& e : journal) names.push_back(e.operation);
    return names;
}

}  // namespace wren::sim

// A control object for the scanner object that was opened last in this process, for tests whose
// toolkit object is held by someone else (the driver): create CLSID_VirtualScannerControl and ask
// for IVirtualScannerControl; every call goes to the scanner object opened most recently.
inline constexpr CLSID CLSID_VirtualScannerControl =
    MakeGuid("8730159d-6e27-445f-ac42-2e612535047d");
