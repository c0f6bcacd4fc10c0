/*
 * Asks an open driver what its device offers and renders the answers as aligned text or as JSON.
 * QueryDevice fills a DeviceReport through the Ask helpers, which keep a value on success and the
 * result code either way, so one refused query does not stop the next. Some answers gate later
 * ones: ADF and XPA details are asked for only when that unit reports itself present. FormatText
 * and FormatJson work from the finished report alone and repeat those gates, so that a skipped
 * query is not shown as a refused one.
 */
#include "tools/wrenscan/device_report.h"

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "errors/error_names.h"
#include "platform/com.h"
#include "platform/system.h"

namespace wren::scantool {
namespace {

// Bounds the template loop in QueryDevice, so a driver that never answers E_INVALIDARG still ends
// it after indexes 0 to 63.
constexpr unsigned kMaxTemplates = 64;

// For queries whose result needs converting. The callable sets answer.value itself, only on
// success, and returns the HRESULT that is stored here. T cannot be deduced from the callable, so
// callers name it.
template <class T, class Query>
Answer<T> Ask(Query query) {
    Answer<T> answer;
    answer.hr = query(answer);
    return answer;
}

// The driver reports flags through a char, and any nonzero value counts as true. On failure the
// value stays empty, which keeps "refused" distinct from "no".
Answer<bool> AskFlag(const std::function<HRESULT(char*)>& query) {
    Answer<bool> answer;
    char flag = 0;
    answer.hr = query(&flag);
    if (SUCCEEDED(answer.hr))
        answer.value = flag != 0;
    return answer;
}

Answer<unsigned long> AskNumber(const std::function<HRESULT(ULONG*)>& query) {
    Answer<unsigned long> answer;
    ULONG number = 0;
    answer.hr = query(&number);
    if (SUCCEEDED(answer.hr))
        answer.value = number;
    return answer;
}

// The driver hands over the string through the pointer, and TaskMem owns it until return. Success
// with a null pointer becomes an empty string, which is an answer and not a refusal: Text prints
// it as "(none)".
Answer<std::string> AskString(const std::function<HRESULT(WCHAR**)>& query) {
    Answer<std::string> answer;
    wren::TaskMem<WCHAR> text;
    answer.hr = query(text.put());
    if (SUCCEEDED(answer.hr))
        answer.value = text ? wren::Utf16ToUtf8(text.get()) : std::string();
    return answer;
}

// The result takes 10 characters plus the terminator, so 16 bytes are enough. E_FAIL gives
// "0x80004005".
std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// ---- Text ---------------------------------------------------------------------------------------

std::string Refused(HRESULT hr) {
    return "unavailable: " + ResultText(hr);
}

// The Text overloads share one rule: an empty optional prints the refusal with its code, anything
// else prints the value. The unit is added only to a real number, so a refusal never ends in "
// dpi".
std::string Text(const Answer<bool>& a, const char* yes = "yes", const char* no = "no") {
    return a.value ? (*a.value ? yes : no) : Refused(a.hr);
}
std::string Text(const Answer<unsigned long>& a, const std::string& unit = "") {
    return a.value ? std::to_string(*a.value) + unit : Refused(a.hr);
}
std::string Text(const Answer<long>& a) {
    return a.value ? std::to_string(*a.value) : Refused(a.hr);
}
std::string Text(const Answer<std::string>& a, const std::string& empty = "(none)") {
    return a.value ? (a.value->empty() ? empty : *a.value) : Refused(a.hr);
}

// Values start in one column: two spaces, then the label padded to 30. "ADF" gets 27 spaces of
// padding. A label of 30 characters or more gets none and would touch its value, so keep labels
// shorter.
void Row(std::string& out, const std::string& label, const std::string& value) {
    out += "  ";
    out += label;
    if (label.size() < 30)
        out.append(30 - label.size(), ' ');
    out += value;
    out += '\n';
}

// ---- JSON ---------------------------------------------------------------------------------------

// The name of a driver result or of a standard code, null when it has none.
const char* ResultName(HRESULT hr) {
    // The driver's own table is searched first, so its name wins if it also lists one of the
    // standard codes below.
    if (const char* name = wren::FindErrorName(wren::WrenResultNames(), static_cast<DWORD>(hr)))
        return name;
    switch (hr) {
        case E_FAIL:
            return "E_FAIL";
        case E_POINTER:
            return "E_POINTER";
        case E_INVALIDARG:
            return "E_INVALIDARG";
        case E_NOTIMPL:
            return "E_NOTIMPL";
        case E_NOINTERFACE:
            return "E_NOINTERFACE";
        case E_UNEXPECTED:
            return "E_UNEXPECTED";
        default:
            return nullptr;
    }
}

// A known value becomes a plain JSON value, a refusal an object with "error" and "hr". Readers
// tell the two apart by type. Without a name, both fields hold the same hex text.
template <class T>
nlohmann::ordered_json Json(const Answer<T>& a) {
    if (a.value)
        return *a.value;
    const char* name = ResultName(a.hr);
    return nlohmann::ordered_json{{"error", name ? name : Hex(a.hr)}, {"hr", Hex(a.hr)}};
}

Answer<long> AskLong(const std::function<HRESULT(LONG*)>& query) {
    Answer<long> answer;
    LONG number = 0;
    answer.hr = query(&number);
    if (SUCCEEDED(answer.hr))
        answer.value = number;
    return answer;
}

// Extents come in 1/300 inch; the command line takes millimetres.
Answer<long> ToMm10(Answer<long> units) {
    // An inch is 300 units or 254 tenths of a millimetre. Adding 150, half the divisor, rounds
    // non-negative extents to the nearest tenth: 2550 units give 647850 / 300 = 2159, or 215.9 mm.
    // A refused answer passes through with its code intact.
    if (units.value)
        units.value = (*units.value * 254 + 150) / 300;
    return units;
}

// The extent, resolution and depth queries depend on xpa and adf alone. The negative and duplex
// flags reach only the scan properties, so they can affect nothing but the resolution list.
SourceOptions QuerySource(IWren16* d, const char* name, bool xpa, bool adf, bool negative,
                          bool duplex) {
    SourceOptions s;
    s.name = name;
    s.widthMm10 = ToMm10(AskLong([&](LONG* p) { return d->maxExtentX2(xpa, 0, adf, p); }));
    s.heightMm10 = ToMm10(AskLong([&](LONG* p) { return d->maxExtentY2(xpa, 0, adf, p); }));
    s.minResolution = AskLong([&](LONG* p) { return d->minResolution(xpa, adf, p); });
    s.maxResolutionX = AskLong([&](LONG* p) { return d->maxResolutionX(xpa, adf, p); });
    s.maxResolutionY = AskLong([&](LONG* p) { return d->maxResolutionY(xpa, adf, p); });
    s.maxDepth = AskNumber([&](ULONG* p) { return d->maxPixelDepth(xpa, adf, p); });
    // The resolution list belongs to the scan properties of the source.
    _SCAN_PROPS_4 props{};
    props.useXPA = xpa;
    props.useADF = adf;
    props.photoNegative = negative;
    props.duplex = duplex;
    _GEOM_CONTROL geom{};
    // The geometry is read only after the properties were accepted, because the list depends on
    // them. At most 25 entries are taken, whatever size the driver reports. If either call fails
    // the list stays empty and the other answers still stand.
    if (SUCCEEDED(d->firstScanInit4(&props)) && SUCCEEDED(d->getGeomControl(&geom)))
        for (LONG i = 0; i < geom.listXResSize && i < 25; ++i)
            s.resolutions.push_back(geom.listXRes[i]);
    return s;
}

// A refused extent shrinks to "?" to keep the text row short. The JSON form keeps the error.
std::string Millimetres(const Answer<long>& mm10) {
    if (!mm10.value)
        return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *mm10.value / 10.0);
    return text;
}

// Depths 1 and 8 are listed for every source, and 16 joins them when the maximum is at least 16. A
// maximum of 12 gives 1 and 8, and so does a refused query, which counts as 8.
std::vector<unsigned> Depths(const SourceOptions& s) {
    std::vector<unsigned> depths{1, 8};
    if (s.maxDepth.value.value_or(8) >= 16)
        depths.push_back(16);
    return depths;
}

}  // namespace

std::string ResultText(HRESULT hr) {
    const char* name = ResultName(hr);
    return name ? std::string(name) + " (" + Hex(hr) + ")" : Hex(hr);
}

// Answers whose query is skipped keep their defaults: no value and hr S_OK. Printing one would
// show "unavailable" beside a success code, so a formatter must test the same condition before it
// uses them.
DeviceReport QueryDevice(IWren16* d, const std::string& device) {
    DeviceReport r;
    r.device = device;
    r.scannerType = Ask<std::string>([&](Answer<std::string>& a) {
        SCANNER_TYPE type = FLATBED;
        const HRESULT hr = d->getScannerType(&type);
        // Only SCROLL_FED is singled out; any other type is reported as flatbed.
        if (SUCCEEDED(hr))
            a.value = type == SCROLL_FED ? "scroll-fed" : "flatbed";
        return hr;
    });
    r.modelNumber = AskString([&](WCHAR** p) { return d->getScannerModelNumber(p); });
    r.firmwareVersion = AskString([&](WCHAR** p) { return d->getFirmwareVersion(p); });
    r.hasColor = AskFlag([&](char* p) { return d->scannerHasColor(p); });
    r.opticalResolution = AskNumber([&](ULONG* p) { return d->maxOpticalResolution(p); });
    r.maxDepthFlatbed = AskNumber([&](ULONG* p) { return d->maxPixelDepth(0, 0, p); });
    r.gammaEntriesPerChannel = AskNumber([&](ULONG* p) { return d->getGammaEntriesPerChannel(p); });
    r.gammaMaxEntryValue = AskNumber([&](ULONG* p) { return d->getGammaMaxEntryValue(p); });
    r.gammaBytesPerEntry = AskNumber([&](ULONG* p) { return d->getGammaBytesPerEntry(p); });

    r.adfAvailable = AskFlag([&](char* p) { return d->adfAvailable(p); });
    // A refused availability query counts as no ADF, so the detail queries are skipped in that
    // case too.
    if (r.adfAvailable.value.value_or(false)) {
        r.adfType = Ask<std::string>([&](Answer<std::string>& a) {
            ADFTYPE type = ADF_FLATBED;
            const HRESULT hr = d->getADFType(&type);
            // The type is tested as a bit mask, so ADF_SCROLL decides even when other bits are
            // set.
            if (SUCCEEDED(hr))
                a.value = (type & ADF_SCROLL) ? "scroll" : "flatbed";
            return hr;
        });
        r.maxDepthADF = AskNumber([&](ULONG* p) { return d->maxPixelDepth(0, 1, p); });
        r.adfCanDetectEndOfPage = AskFlag([&](char* p) { return d->getADFCanDetectEndOfPage(p); });
        r.adfRotation = AskNumber([&](ULONG* p) { return d->getADFRotation(p); });
        r.duplexAvailable = AskFlag([&](char* p) { return d->getDuplexAvailable(p); });
        r.duplexEnabled = AskFlag([&](char* p) { return d->getDuplexEnabled(p); });
        r.duplexSoftwareControl =
            AskFlag([&](char* p) { return d->getDuplexSWControlAvailable(p); });
        // The second argument selects the unit: 1 fills the ADF answer here, 0 the flatbed answer
        // further down.
        r.rescanADF = AskFlag([&](char* p) { return d->getRescanCapable2(p, 1); });
    }

    r.xpaReady = AskFlag([&](char* p) { return d->xpaReady(p); });
    if (r.xpaReady.value.value_or(false)) {
        r.xpaModelNumber = AskString([&](WCHAR** p) { return d->getXPAModelNumber(p); });
        r.maxDepthXPA = AskNumber([&](ULONG* p) { return d->maxPixelDepth(1, 0, p); });
        r.xpaRotation = AskNumber([&](ULONG* p) { return d->getXPARotation(p); });
        // Only a device with template records refuses an index past its last template.
        ULONG probe = 0;
        // Any result other than E_INVALIDARG, success included, means that indexes cannot be used
        // to count templates. The list then stays empty instead of filling with 64 meaningless
        // entries.
        if (d->getXPARotation2(0xFFFF, &probe) == E_INVALIDARG) {
            for (unsigned index = 0; index < kMaxTemplates; ++index) {
                TemplateInfo t;
                t.index = index;
                t.rotation = AskNumber(
                    [&](ULONG* p) { return d->getXPARotation2(static_cast<USHORT>(index), p); });
                // Only E_INVALIDARG ends the list. Another failure keeps the entry with its
                // refusal, so the position in the vector stays equal to the template index.
                if (t.rotation.hr == E_INVALIDARG)
                    break;  // past the last template
                t.mirror = AskFlag(
                    [&](char* p) { return d->getXPAMirror(static_cast<USHORT>(index), p); });
                r.templates.push_back(t);
            }
        }
    }

    r.sixColor = AskFlag([&](char* p) { return d->get6ColorCapable(p); });
    r.hardwareDustRemoval = AskFlag([&](char* p) { return d->getHWDSCapable(p); });
    r.hardwareMatrix = AskFlag([&](char* p) { return d->HWMatrixAvail(p); });
    r.rescanFlatbed = AskFlag([&](char* p) { return d->getRescanCapable2(p, 0); });
    r.scanCount = Ask<long>([&](Answer<long>& a) {
        LONG count = 0;
        const HRESULT hr = d->getScanCount(&count);
        if (SUCCEEDED(hr))
            a.value = count;
        return hr;
    });
    r.bornOnDate = Ask<std::string>([&](Answer<std::string>& a) {
        ULONG packed = 0;
        const HRESULT hr = d->getBornOnDate(&packed);
        if (SUCCEEDED(hr)) {
            char text[16];
            // The year is in the high 16 bits, the month in the next byte and the day in the
            // lowest. 0x07D5030E splits into 2005, 03 and 14. The fields are not range-checked,
            // but even the largest, 65535-255-255, fits the buffer.
            std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned(packed >> 16),
                          unsigned((packed >> 8) & 0xFF), unsigned(packed & 0xFF));
            a.value = text;
        }
        return hr;
    });

    // An empty optional compares unequal to the string, so a device that refuses the type query is
    // still given a flatbed source.
    if (r.scannerType.value != "scroll-fed")
        r.sources.push_back(QuerySource(d, "Flatbed", false, false, false, false));
    if (r.adfAvailable.value.value_or(false)) {
        r.sources.push_back(QuerySource(d, "ADF", false, true, false, false));
        // Duplex becomes a source of its own only if software can control it. Whether it is
        // currently enabled plays no part.
        if (r.duplexAvailable.value.value_or(false) &&
            r.duplexSoftwareControl.value.value_or(false))
            r.sources.push_back(QuerySource(d, "ADF Duplex", false, true, false, true));
    }
    if (r.xpaReady.value.value_or(false)) {
        // Both sources ask the same extents and limits; they differ only in the photoNegative
        // property behind the resolution list.
        r.sources.push_back(QuerySource(d, "Transparency", true, false, false, false));
        r.sources.push_back(QuerySource(d, "Negative", true, false, true, false));
    }
    return r;
}

std::string FormatText(const DeviceReport& r) {
    std::string out = "Device " + r.device + '\n';
    Row(out, "Type", Text(r.scannerType));
    Row(out, "Model number", Text(r.modelNumber));
    Row(out, "Firmware version", Text(r.firmwareVersion));
    Row(out, "Colour", Text(r.hasColor));
    Row(out, "Optical resolution", Text(r.opticalResolution, " dpi"));
    Row(out, "Bit depth (flatbed)", Text(r.maxDepthFlatbed, " bits per channel"));
    // Each of the three numbers is resolved separately, so a refusal appears in place within the
    // sentence and the other two still print.
    Row(out, "Gamma table",
        Text(r.gammaEntriesPerChannel) + " entries per channel, maximum " +
            Text(r.gammaMaxEntryValue) + ", " + Text(r.gammaBytesPerEntry) + " bytes per entry");
    Row(out, "ADF", Text(r.adfAvailable, "present", "absent"));
    if (r.adfAvailable.value.value_or(false)) {
        Row(out, "  type", Text(r.adfType));
        Row(out, "  bit depth", Text(r.maxDepthADF, " bits per channel"));
        Row(out, "  detects end of page", Text(r.adfCanDetectEndOfPage));
        Row(out, "  rotation", Text(r.adfRotation, " degrees"));
        Row(out, "  duplex", Text(r.duplexAvailable, "available", "not available"));
        // QueryDevice asks the two duplex details whenever there is an ADF. The text hides them
        // without duplex, while FormatJson always includes them with an ADF.
        if (r.duplexAvailable.value.value_or(false)) {
            Row(out, "  duplex enabled", Text(r.duplexEnabled));
            Row(out, "  duplex software control", Text(r.duplexSoftwareControl));
        }
        Row(out, "  rescan", Text(r.rescanADF));
    }
    Row(out, "XPA", Text(r.xpaReady, "present", "absent"));
    if (r.xpaReady.value.value_or(false)) {
        Row(out, "  model number", Text(r.xpaModelNumber));
        Row(out, "  bit depth", Text(r.maxDepthXPA, " bits per channel"));
        Row(out, "  rotation", Text(r.xpaRotation, " degrees"));
        Row(out, "  templates", std::to_string(r.templates.size()));
        for (const TemplateInfo& t : r.templates) {
            std::string value = "rotation " + Text(t.rotation, " degrees");
            // A refused mirror query is left out of the text; FormatJson reports its error.
            if (t.mirror.value)
                value += *t.mirror.value ? ", mirrored" : ", not mirrored";
            Row(out, "  template " + std::to_string(t.index), value);
        }
    }
    Row(out, "Six-colour scans", Text(r.sixColor));
    Row(out, "Hardware dust removal", Text(r.hardwareDustRemoval));
    Row(out, "Hardware colour matrix", Text(r.hardwareMatrix));
    Row(out, "Rescan (flatbed)", Text(r.rescanFlatbed));
    Row(out, "Scan counter", Text(r.scanCount));
    Row(out, "Born-on date", Text(r.bornOnDate));
    out += "Scan options\n";
    for (const SourceOptions& s : r.sources) {
        // The range shows only the horizontal maximum. The vertical one appears in the JSON alone.
        std::string value = "area " + Millimetres(s.widthMm10) + " x " + Millimetres(s.heightMm10) +
                            " mm, " + Text(s.minResolution) + ".." + Text(s.maxResolutionX) +
                            " dpi";
        if (!s.resolutions.empty()) {
            value += " (";
            // The separator goes before every entry but the first, so 300 and 600 give " (300,
            // 600)".
            for (size_t i = 0; i < s.resolutions.size(); ++i)
                value += (i ? ", " : "") + std::to_string(s.resolutions[i]);
            value += ")";
        }
        value += ", depths";
        for (unsigned depth : Depths(s)) value += " " + std::to_string(depth);
        Row(out, "--source " + s.name, value);
    }
    // Modes and formats are fixed lists, not answers from the device. FormatJson has its own copy
    // under "options", so change both together.
    Row(out, "--mode", "Color, Gray, Lineart");
    Row(out, "--format", "png, tiff, jpeg, pnm, pdf");
    // A refused query counts as "no" here, since the option cannot be offered. The matching row
    // above still shows the refusal.
    Row(out, "--infrared", r.hardwareDustRemoval.value.value_or(false) ? "yes" : "no");
    Row(out, "--six-colour", r.sixColor.value.value_or(false) ? "yes" : "no");
    return out;
}

std::string FormatJson(const DeviceReport& r) {
    nlohmann::ordered_json j;
    j["device"] = r.device;
    j["type"] = Json(r.scannerType);
    j["modelNumber"] = Json(r.modelNumber);
    j["firmwareVersion"] = Json(r.firmwareVersion);
    j["color"] = Json(r.hasColor);
    j["opticalResolution"] = Json(r.opticalResolution);
    // This assignment replaces the whole "bitDepth" object, so it must come before the "adf" and
    // "xpa" depths are added to it below.
    j["bitDepth"] = {{"flatbed", Json(r.maxDepthFlatbed)}};
    j["gamma"] = {{"entriesPerChannel", Json(r.gammaEntriesPerChannel)},
                  {"maxEntryValue", Json(r.gammaMaxEntryValue)},
                  {"bytesPerEntry", Json(r.gammaBytesPerEntry)}};
    nlohmann::ordered_json adf = {{"available", Json(r.adfAvailable)}};
    if (r.adfAvailable.value.value_or(false)) {
        adf["type"] = Json(r.adfType);
        adf["canDetectEndOfPage"] = Json(r.adfCanDetectEndOfPage);
        adf["rotation"] = Json(r.adfRotation);
        adf["duplexAvailable"] = Json(r.duplexAvailable);
        adf["duplexEnabled"] = Json(r.duplexEnabled);
        adf["duplexSoftwareControl"] = Json(r.duplexSoftwareControl);
        adf["rescan"] = Json(r.rescanADF);
        j["bitDepth"]["adf"] = Json(r.maxDepthADF);
    }
    // The object is copied in at this point, so fields added to the local variable afterwards
    // would not reach the output.
    j["adf"] = adf;
    nlohmann::ordered_json xpa = {{"present", Json(r.xpaReady)}};
    if (r.xpaReady.value.value_or(false)) {
        xpa["modelNumber"] = Json(r.xpaModelNumber);
        xpa["rotation"] = Json(r.xpaRotation);
        // Made an array explicitly, so a device without templates gives [] and not null.
        nlohmann::ordered_json templates = nlohmann::ordered_json::array();
        for (const TemplateInfo& t : r.templates)
            templates.push_back(
                {{"index", t.index}, {"rotation", Json(t.rotation)}, {"mirror", Json(t.mirror)}});
        xpa["templates"] = templates;
        j["bitDepth"]["xpa"] = Json(r.maxDepthXPA);
    }
    j["xpa"] = xpa;
    j["sixColor"] = Json(r.sixColor);
    j["hardwareDustRemoval"] = Json(r.hardwareDustRemoval);
    j["hardwareColorMatrix"] = Json(r.hardwareMatrix);
    j["rescanFlatbed"] = Json(r.rescanFlatbed);
    j["scanCount"] = Json(r.scanCount);
    j["bornOnDate"] = Json(r.bornOnDate);
    nlohmann::ordered_json sources = nlohmann::ordered_json::array();
    for (const SourceOptions& s : r.sources) {
        // Turns tenths into millimetres, 2159 into 215.9, and leaves a refusal as Json's error
        // object. The return type is spelled out because the branches return different types.
        auto mm = [](const Answer<long>& a) -> nlohmann::ordered_json {
            if (a.value)
                return *a.value / 10.0;
            return Json(a);
        };
        sources.push_back({{"name", s.name},
                           {"widthMm", mm(s.widthMm10)},
                           {"heightMm", mm(s.heightMm10)},
                           {"minResolution", Json(s.minResolution)},
                           {"maxResolutionX", Json(s.maxResolutionX)},
                           {"maxResolutionY", Json(s.maxResolutionY)},
                           {"resolutions", s.resolutions},
                           {"depths", Depths(s)}});
    }
    j["options"] = {{"sources", sources},
                    {"modes", {"Color", "Gray", "Lineart"}},
                    {"formats", {"png", "tiff", "jpeg", "pnm", "pdf"}},
                    {"infrared", r.hardwareDustRemoval.value.value_or(false)},
                    {"sixColour", r.sixColor.value.value_or(false)}};
    // Keys appear in the order they were inserted. With its default settings dump throws on
    // invalid UTF-8, so the device name passed to QueryDevice has to be UTF-8.
    return j.dump(2) + "\n";
}

}  // namespace wren::scantool
