// A virtual device's description: the capability records it answers, which optional interfaces
// it offers, its resolution lists, device values, profile text, hardware properties, what lies on
// the glass and in the feeder, and the faults it is told to show. Parsed from JSON (sim/README.md).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/image_source.h"
#include "toolkit/heron.h"

namespace wren::sim {

// An image description resolved: the picture and where it lies (1/300 inch).
struct Placement {
    std::shared_ptr<const ImageSource> image;
    double offsetX = 0;
    double offsetY = 0;
};

struct Sheet {
    Placement front;
    std::optional<Placement> back;  // blank (background) when absent
    int length = 0;                 // 1/300 inch
    int width = 0;
    DWORD feedStatus = 0;     // a status the feed of this sheet fails with (jam, pick failure)
    DWORD jamLocation = 0;    // reported by IADF4 after a jam
    DWORD jamAfterLines = 0;  // the sheet jams once this many of its lines were read (0: never)
};

struct Fault {
    std::string operation;  // an operation name as the journal shows it, or "*"
    DWORD nth = 1;          // the n-th call from when the fault was set (1 = the next)
    DWORD count = 1;        // consecutive calls that fail; 0 = every call from the n-th on
    HRESULT hr = E_FAIL;
    DWORD status = HERR_UNKNOWN;
};

struct Description {
    std::string source;  // file path or built-in name, for messages
    std::string id;      // identity of the device for locks and persisted state
    std::string model;

    SCANNER_CAPABILITIES scanner{};
    Placement glass;
    Sample lidColour;

    // Document feeder (IADF2, IADF3, IADF4 as listed).
    bool hasADF2 = false, hasADF3 = false, hasADF4 = false;
    ADF_CAPABILITIES adf{};
    ADF2_CAPABILITIES adf2{};
    ADF3_CAPABILITIES adf3{};
    ADF4_CAPABILITIES adf4{};
    std::vector<Sheet> sheets;
    Sample adfBackground;
    DWORD adfEndOfPageStatus = HERR_ADF_END_OF_PAGE;
    bool duplexToggleOn = false;

    // Transparency adapter.
    bool hasXPA = false, hasXPA2 = false, hasXPA3 = false, hasXPATemplate = false;
    XPA_CAPABILITIES xpa{};
    XPA3_CAPABILITIES xpa3{};
    std::vector<TEMPLATE_CAPABILITIES> templates;
    MEDIA_CAPABILITIES mediaPositive{};
    MEDIA_CAPABILITIES mediaNegative{};
    Placement film;
    Sample xpaLight;

    // Services.
    bool hasDeviceValues = false;
    DEVICE_VALUES_CAPABILITIES deviceValuesCaps{};
    std::map<DWORD, DWORD> deviceValues;  // initial values; the persisted ones win

    bool hasCompression = false;
    COMPRESSION_CAPABILITIES compression{};

    bool hasLampTimer = false;
    DWORD lampTimeoutMinutes = 15;  // 0 = the lamp never switches itself off

    bool hasControlPanel = false;
    CONTROL_PANEL_CAPABILITIES controlPanel{};

    bool hasHWProperty = false;
    std::map<std::string, std::string> stringProperties;  // "Firmware Version", "CCD Type", ...
    std::map<std::string, DWORD> dwordProperties;  // "CurrentLampOn" is the lamps' own unless set

    bool hasSensor = false;
    SENSOR_CAPABILITIES sensor{};

    bool hasReserve = false;
    bool reservationRequired = false;  // scans need JobReserveHW first
    DWORD initialUrs = H_URS_START;
    std::vector<DWORD> ursSequence;  // answers of successive URS queries after a reservation

    bool hasSPF = false;
    std::string spfText;
    BYTE spfEncrypted = 0;

    bool hasResolution = false;
    std::array<RES_CAPABILITIES, H_SCAN_METHOD_COUNT> resolution{};
    bool hasResCCD = false;
    std::array<RESCCD_CAPABILITIES, H_SCAN_METHOD_COUNT> resCCD{};

    bool hasEvents = false;
    EVENT_CAPABILITIES events{};

    // Behaviour.
    bool requireLock = true;  // operations that change the device need the connection's lock
    std::vector<Fault> faults;
    DWORD readDelayMs = 0;
    bool stallReads = false;
    DWORD endPageAfterLines = 0;
    bool repeatFirstBand = false;  // every band of a scan is its first: data at memory speed
    std::string journalFile;
};

// A description parsed from JSON text. baseDir resolves relative image and profile paths.
// Null with *error ("<where>: <problem>") when the text is not valid JSON or is inconsistent.
std::shared_ptr<const Description> ParseDescription(const std::string& text,
                                                    const std::string& source,
                                                    const std::string& baseDir, std::string* error);

enum class LoadResult { Ok, NotFound, Invalid };

// By device name: a built-in name ("sim:flatbed", ...) or the path of a description file. A
// built-in is parsed once per process and shared; a file is read on every call.
LoadResult LoadDescription(const std::string& deviceName, std::shared_ptr<const Description>* out,
                           std::string* error);

// The built-in descriptions: name and JSON text.
struct BuiltinDevice {
    const char* name;
    const char* summary;
    const char* json;
};
const std::vector<BuiltinDevice>& BuiltinDevices();

}  // namespace wren::sim
