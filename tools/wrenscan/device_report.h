// What the driver's device queries answer about an open device, gathered once and printed in
// readable form or as JSON.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <wren/wren.h>

namespace wren::scantool {

// One answer: the value, or the driver result that refused it.
template <class T>
struct Answer {
    std::optional<T> value;
    HRESULT hr = S_OK;
};

struct TemplateInfo {
    unsigned index = 0;
    Answer<unsigned long> rotation;
    Answer<bool> mirror;
};

// What one source (--source) takes on this device.
struct SourceOptions {
    std::string name;  // "Flatbed", "ADF", "ADF Duplex", "Transparency", "Negative"
    Answer<long> widthMm10, heightMm10;  // scan area in tenths of a millimetre
    Answer<long> minResolution, maxResolutionX, maxResolutionY;
    std::vector<long> resolutions;  // the device's list, when it has one
    Answer<unsigned long> maxDepth;
};

struct DeviceReport {
    std::string device;
    Answer<std::string> scannerType;  // "flatbed" or "scroll-fed"
    Answer<std::string> modelNumber;
    Answer<std::string> firmwareVersion;
    Answer<bool> hasColor;
    Answer<unsigned long> opticalResolution;
    Answer<unsigned long> maxDepthFlatbed;
    Answer<unsigned long> maxDepthADF;
    Answer<unsigned long> maxDepthXPA;
    Answer<unsigned long> gammaEntriesPerChannel;
    Answer<unsigned long> gammaMaxEntryValue;
    Answer<unsigned long> gammaBytesPerEntry;
    Answer<bool> adfAvailable;
    Answer<std::string> adfType;  // "flatbed" or "scroll" (absent without an ADF)
    Answer<bool> adfCanDetectEndOfPage;
    Answer<unsigned long> adfRotation;
    Answer<bool> duplexAvailable;
    Answer<bool> duplexEnabled;
    Answer<bool> duplexSoftwareControl;
    Answer<bool> xpaReady;
    Answer<std::string> xpaModelNumber;
    Answer<unsigned long> xpaRotation;  // of template 0
    std::vector<TemplateInfo> templates;
    Answer<bool> sixColor;
    Answer<bool> hardwareDustRemoval;
    Answer<bool> hardwareMatrix;
    Answer<bool> rescanFlatbed;
    Answer<bool> rescanADF;
    Answer<long> scanCount;
    Answer<std::string> bornOnDate;      // YYYY-MM-DD
    std::vector<SourceOptions> sources;  // the scan options' ranges and choices
};

// Asks every query of an open driver.
DeviceReport QueryDevice(IWren16* driver, const std::string& device);

std::string FormatText(const DeviceReport& report);
std::string FormatJson(const DeviceReport& report);

// "WREN_E_SCANNER_NOT_FOUND (0x80040003)", or the bare number for a code without a name.
std::string ResultText(HRESULT hr);

}  // namespace wren::scantool
