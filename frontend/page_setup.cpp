/*
 * Turns a page request into a configured driver and the settings for converting its lines.
 * SetUpPage runs the driver calls in a fixed order, each through one check that also notices a
 * cancel, and fills PageSetup as it goes. The image type left after initImtyp determines the line
 * format, and that format together with the requested depth determines the output bits. The
 * profile's grey matrix and threshold are read last, and failing to get them does not fail the
 * page.
 */
#include "frontend/page_setup.h"

#include <algorithm>
#include <cmath>

namespace wren::frontend {
namespace {

int SamplesPerPixel(COLOR_CHANNEL channel) {
    switch (channel) {
        case RGB:
            return 3;
        case RGBi:
            return 4;
        case GREYi:
            return 2;
        default:
            return 1;
    }
}

// Line art is also the answer for a value outside the enum, since both leave the switch for the
// last return.
imaging::OutputMode OutputModeOf(ScanMode mode) {
    switch (mode) {
        case ScanMode::Color:
            return imaging::OutputMode::Colour;
        case ScanMode::Gray:
            return imaging::OutputMode::Grey;
        case ScanMode::Lineart:
            break;
    }
    return imaging::OutputMode::LineArt;
}

}  // namespace

const char* ModeName(ScanMode mode) {
    switch (mode) {
        case ScanMode::Color:
            return "Color";
        case ScanMode::Gray:
            return "Gray";
        case ScanMode::Lineart:
            return "Lineart";
    }
    return "?";
}

const char* SourceName(ScanSource source) {
    switch (source) {
        case ScanSource::Flatbed:
            return "Flatbed";
        case ScanSource::ADF:
            return "ADF";
        case ScanSource::ADFDuplex:
            return "ADF Duplex";
        case ScanSource::Transparency:
            return "Transparency";
        case ScanSource::Negative:
            return "Negative";
    }
    return "?";
}

// Flags can combine: Negative sets both useXPA and photoNegative, and ADFDuplex sets both useADF
// and duplex.
_SCAN_PROPS_4 ScanPropsFor(const PageRequest& r) {
    _SCAN_PROPS_4 props{};
    props.lowResPreview = r.preview;
    props.useXPA = r.source == ScanSource::Transparency || r.source == ScanSource::Negative;
    props.useADF = r.feeder();
    props.photoNegative = r.source == ScanSource::Negative;
    props.deepPixel = r.depth == 16;
    props.duplex = r.source == ScanSource::ADFDuplex;
    props.useHW_DS = r.infrared;
    props.use6Color = r.sixColour;
    return props;
}

// Rounds to the nearest unit: 210 mm is 2480.3 units and becomes 2480, which UnitsToMm turns back
// into about 209.97 mm. A round trip is therefore not exact.
LONG MmToUnits(double mm) {
    return static_cast<LONG>(std::lround(mm * 300.0 / 25.4));
}

double UnitsToMm(LONG units) {
    return units * 25.4 / 300.0;
}

ProfileProcessing ReadProfileProcessing(IWren16* driver, ScanMode mode) {
    ProfileProcessing p;
    // Colour pages need neither value, so the driver is not asked and both results stay S_OK.
    if (mode == ScanMode::Color)
        return p;
    _GRAY_MATRIX_COEFFS grey{};
    p.greyResult = driver->getGrayMatrixCoeffs(&grey);
    if (SUCCEEDED(p.greyResult))
        p.grey = {grey.matrix[0], grey.matrix[1], grey.matrix[2],
                  grey.offset,    grey.slope,     grey.gamma};
    // Grey pages stop here. A failed grey matrix does not keep line art from asking for its
    // threshold.
    if (mode != ScanMode::Lineart)
        return p;
    _BW_THRESHOLD_DEFAULTS bw{};
    p.thresholdResult = driver->getBWThresholdDefaults(&bw);
    if (SUCCEEDED(p.thresholdResult)) {
        // Caps the level at 65536, so a stored 70000 becomes 65536.
        p.threshold.level = std::min<uint32_t>(bw.defaultThreshold, 65536);
        p.threshold.automatic = bw.autoThreshByDefault != 0;
        p.threshold.shadowWeight = bw.autoThreshShadowContrib;
        p.threshold.highlightWeight = bw.autoThreshHighlightContrib;
    }
    return p;
}

SetupResult SetUpPage(IWren16* d, const PageRequest& r, PageSetup* setup,
                      const std::function<bool()>& stillWanted) {
    *setup = PageSetup{};
    SetupResult result;
    // Records the first thing that ends the setup. A driver failure is checked before the cancel,
    // so it is reported even when the page is no longer wanted.
    auto step = [&](HRESULT hr, const char* name) {
        if (FAILED(hr)) {
            result = {name, hr};
            return false;
        }
        if (stillWanted && !stillWanted()) {
            result = {"cancelled", WREN_E_CANCEL_PRESSED};
            return false;
        }
        return true;
    };

    _SCAN_PROPS_4 props = ScanPropsFor(r);
    if (!step(d->firstScanInit4(&props), "firstScanInit4"))
        return result;

    _GEOM_CONTROL& geom = setup->geom;
    if (!step(d->getGeomControl(&geom), "getGeomControl"))
        return result;
    // Sides not given run from the origin to the edge: with a maximum of 2550 and an origin of
    // 300, the extent is 2250. This needs the limits getGeomControl has just filled in.
    geom.originX = r.left ? MmToUnits(*r.left) : 0;
    geom.originY = r.top ? MmToUnits(*r.top) : 0;
    geom.extentX = r.width ? MmToUnits(*r.width) : geom.maxExtentX - geom.originX;
    geom.extentY = r.height ? MmToUnits(*r.height) : geom.maxExtentY - geom.originY;
    // Returns before secondScanInit, so no scanTerm is owed for a rejected window.
    if (geom.originX >= geom.maxExtentX || geom.originY >= geom.maxExtentY || geom.extentX <= 0 ||
        geom.extentY <= 0)
        return {"scan window", E_INVALIDARG};
    const LONG dpi = static_cast<LONG>(r.resolution);
    geom.resX = geom.resY = dpi;
    // The pixel size that goes with the resolution: devices without resolution lists derive the
    // resolution from it.
    geom.width = static_cast<LONG>(std::ceil(geom.extentX * static_cast<double>(dpi) / 300.0));
    geom.height = static_cast<LONG>(std::ceil(geom.extentY * static_cast<double>(dpi) / 300.0));
    char smoothing = 0;
    HIGH_RES_FILTER filter{};
    if (!step(d->initGeom2(&geom, r.demoire, &smoothing, &filter), "initGeom2"))
        return result;

    // Line art is requested as 8-bit grey, because black and white are decided later by the
    // threshold in the conversion settings.
    setup->type = {r.mode == ScanMode::Color ? RGB : GREY, r.depth == 16 ? 16u : 8u, 0};
    if (!step(d->initImtyp(&setup->type), "initImtyp"))
        return result;

    const HRESULT second = d->secondScanInit(&setup->width, &setup->height);
    // Set before the result is examined, so that the caller knows to call scanTerm even when this
    // step fails or a cancel follows it.
    setup->secondScanInit = true;
    // The short circuit keeps finalScanInit from running after a failed or cancelled
    // secondScanInit.
    if (!step(second, "secondScanInit") || !step(d->finalScanInit(), "finalScanInit"))
        return result;

    imaging::ScannerLineFormat& in = setup->in;
    in = {SamplesPerPixel(setup->type.colorChannel), static_cast<int>(setup->type.bitsPerChannel)};
    // The flag is already set at this point, so scanTerm is still owed after this refusal.
    if (in.bits != 1 && in.bits != 8 && in.bits != 16)
        return {"line format", E_NOTIMPL};
    char capable = 0;
    // The device is asked only when the page could use six colours. A failed query or a "no"
    // leaves the line at three samples and the setup goes on.
    if (in.samplesPerPixel == 3 && r.sixColour && !r.preview &&
        SUCCEEDED(d->get6ColorCapable(&capable)) && capable) {
        in.samplesPerPixel = 6;
        setup->sixColour = true;
    }
    setup->profile = ReadProfileProcessing(d, r.mode);
    imaging::ConvertSettings& settings = setup->settings;
    settings.mode = OutputModeOf(r.mode);
    // The depth asked for, unless the device delivers less.
    settings.bits = std::min<int>(r.depth, in.bits == 1 ? 8 : in.bits);
    setup->depthReduced = settings.bits < static_cast<int>(r.depth);
    settings.grey = setup->profile.grey;
    settings.threshold = setup->profile.threshold;
    return result;
}

}  // namespace wren::frontend
