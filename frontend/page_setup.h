// One page set up through the driver in the order it expects: scan properties (firstScanInit4),
// geometry (getGeomControl, initGeom2), image type (initImtyp), secondScanInit and finalScanInit;
// and the line conversion that turns the device's lines into what was asked for, with the grey
// matrix and line-art threshold of the device's profile. After this, the caller pulls the page
// with scan2 and ends it with scanTerm.
#pragma once

#include <functional>
#include <optional>

#include <wren/wren.h>
#include "imaging/line_convert.h"

namespace wren::frontend {

enum class ScanMode { Color, Gray, Lineart };
enum class ScanSource { Flatbed, ADF, ADFDuplex, Transparency, Negative };

// The names front ends show and take: "Color", "Gray", "Lineart"; "Flatbed", "ADF",
// "ADF Duplex", "Transparency", "Negative".
const char* ModeName(ScanMode mode);
const char* SourceName(ScanSource source);

struct PageRequest {
    ScanMode mode = ScanMode::Color;
    unsigned depth = 8;  // 1 (line art), 8 or 16
    ScanSource source = ScanSource::Flatbed;
    bool preview = false;
    unsigned resolution = 300;  // dpi, both directions
    // Window in millimetres; the whole scan area of the source when not given.
    std::optional<double> left, top, width, height;
    bool infrared = false;
    bool sixColour = false;
    bool demoire = false;

    bool feeder() const { return source == ScanSource::ADF || source == ScanSource::ADFDuplex; }
};

// The scan properties of a request's source and options.
_SCAN_PROPS_4 ScanPropsFor(const PageRequest& request);

// Millimetres to the driver's 1/300 inch, and back.
LONG MmToUnits(double mm);
double UnitsToMm(LONG units);

// The profile's grey matrix and line-art threshold, through the interface getters; the built-in
// defaults when the driver does not answer (the getter's result says why).
struct ProfileProcessing {
    imaging::GreyMatrix grey;
    imaging::Threshold threshold;
    HRESULT greyResult = S_OK;       // getGrayMatrixCoeffs, S_OK when not asked
    HRESULT thresholdResult = S_OK;  // getBWThresholdDefaults, S_OK when not asked
};
ProfileProcessing ReadProfileProcessing(IWren16* driver, ScanMode mode);

struct PageSetup {
    _GEOM_CONTROL geom{};  // as initGeom2 settled it
    _IMAGE_TYPE type{};    // as initImtyp settled it
    ULONG width = 0;       // pixels per line and lines, from secondScanInit
    ULONG height = 0;
    imaging::ScannerLineFormat in;      // the device's lines
    imaging::ConvertSettings settings;  // what the caller gets
    ProfileProcessing profile;
    bool sixColour = false;       // the device scans six colours for this page
    bool depthReduced = false;    // the device delivers fewer bits than asked for
    bool secondScanInit = false;  // secondScanInit ran: scanTerm must follow, also on failure
};

// The step that failed (null when none) and its result; E_INVALIDARG with "scan window" for a
// window outside the scan area, E_NOTIMPL with "line format" for samples that cannot be
// converted.
struct SetupResult {
    const char* step = nullptr;
    HRESULT hr = S_OK;
    bool ok() const { return step == nullptr; }
};

// Runs the page's setup. `stillWanted` (may be empty) is asked after each driver step; false
// stops the setup (a cancel) with step "cancelled" and WREN_E_CANCEL_PRESSED.
SetupResult SetUpPage(IWren16* driver, const PageRequest& request, PageSetup* setup,
                      const std::function<bool()>& stillWanted = {});

}  // namespace wren::frontend
