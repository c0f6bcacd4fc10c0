// Scan window, resolution and image type negotiation: getGeomControl, initGeom, initGeom2, the
// per-source limits, initImtyp, the resolution match and lists, and the all-in-one initGeom. Each
// gathers what the rules of geometry/ need from the device session and the stored scan state,
// runs them, stores and logs.
#include <span>

#include "driver/method.h"
#include "driver/wren_aio.h"
#include "geometry/all_in_one.h"
#include "geometry/image_type.h"
#include "geometry/resolution_match.h"
#include "geometry/window_negotiation.h"

using wren::driver::Method;
namespace geometry = wren::geometry;

namespace {

// Answers which window, resolution and image type a scan can use and keeps the negotiated result
// for it. The limit queries read the session's capability records; getGeomControl combines them
// into a proposal, initGeom and initGeom2 fit the caller's window, and initImtyp fits the pixel
// format. The scan properties in m_scan choose the source throughout the negotiation, and
// initImtyp also reads the resolutions initGeom stored, so the order is scan properties, window,
// image type. Results go both into the caller's structure and into m_scan.
constexpr DWORD kGeneral = 0x40;

// Holds pointers and a span into the session's capabilities, not copies, so the result must not
// outlive them. The callers build it anew for each query.
geometry::SourceRecords SourceRecordsOf(const wren::DeviceSession& s) {
    geometry::SourceRecords r;
    r.flatbed = &s.m_caps.m_scannerCaps;
    r.adf = &s.m_caps.m_adf2Caps;
    r.xpa = &s.m_caps.m_xpaCaps;
    r.xpaHasTemplates = static_cast<bool>(s.m_pXPA3);
    r.templateCount = s.m_caps.m_xpa3Caps.wNumTemplates;
    if (s.m_caps.m_templates)
        r.templates = std::span<const TEMPLATE_CAPABILITIES>(s.m_caps.m_templates.get(),
                                                             s.m_caps.m_templateCount);
    return r;
}

// The records of the family the opening kept (it releases the other), for the scan method of
// the stored scan properties.
geometry::ResolutionLists ResolutionListsOf(const wren::DeviceSession& s,
                                            const _SCAN_PROPS_4& props) {
    // The method indexes m_resCaps or m_resCCDCaps, so every value SelectScanMethod can answer
    // needs an entry in both arrays.
    const int method = geometry::SelectScanMethod(props);
    if (s.m_pResolution)
        return {geometry::ResolutionFamily::Current, &s.m_caps.m_resCaps[method], nullptr};
    if (s.m_pResCCD)
        return {geometry::ResolutionFamily::Legacy, nullptr, &s.m_caps.m_resCCDCaps[method]};
    // Neither family is open, so there are no lists. CWrenAio::initGeom tests the same two
    // pointers and then negotiates without them.
    return {};
}

}  // namespace

// ---- The limits of a source
// -----------------------------------------------------------------------

HRESULT CWren::maxExtentX(char useXPA, char useADF, LONG* maxExtent) {
    return maxExtentX2(useXPA, 0, useADF, maxExtent);
}

HRESULT CWren::maxExtentY(char useXPA, char useADF, LONG* maxExtent) {
    return maxExtentY2(useXPA, 0, useADF, maxExtent);
}

// CheckExtentArguments has to pass before maxExtent is dereferenced. DuplexOn is handed over as a
// callable, so the duplex setting is queried when the extent rule asks for it and not before.
HRESULT CWren::maxExtentX2(char useXPA, USHORT XPATemplate, char useADF, LONG* maxExtent) {
    return Method("CWren::maxExtentX2", [&] {
        const geometry::SourceRecords records = SourceRecordsOf(Session());
        RETURN_IF_FAILED(
            geometry::CheckExtentArguments(records, useXPA, XPATemplate, useADF, maxExtent));
        *maxExtent = geometry::MaxExtent(records, geometry::Axis::X, useXPA, XPATemplate, useADF,
                                         m_scanJob.m_adfPageLength, [this] { return DuplexOn(); });
        Log().LogF(kGeneral, "Max X Extent: %d", static_cast<int>(*maxExtent));
        return S_OK;
    });
}

HRESULT CWren::maxExtentY2(char useXPA, USHORT XPATemplate, char useADF, LONG* maxExtent) {
    return Method("CWren::maxExtentY2", [&] {
        const geometry::SourceRecords records = SourceRecordsOf(Session());
        RETURN_IF_FAILED(
            geometry::CheckExtentArguments(records, useXPA, XPATemplate, useADF, maxExtent));
        *maxExtent = geometry::MaxExtent(records, geometry::Axis::Y, useXPA, XPATemplate, useADF,
                                         m_scanJob.m_adfPageLength, [this] { return DuplexOn(); });
        Log().LogF(kGeneral, "Max Y Extent: %d", static_cast<int>(*maxExtent));
        return S_OK;
    });
}

// One minimum serves both axes, so no axis is passed; getGeomControl copies the answer into
// minResX and minResY.
HRESULT CWren::minResolution(char useXPA, char useADF, LONG* minResolution) {
    return Method("CWren::minResolution", [&] {
        RETURN_IF_FAILED(geometry::CheckValueArguments(useXPA, useADF, minResolution));
        *minResolution = geometry::MinResolution(SourceRecordsOf(Session()), useXPA, useADF);
        Log().LogF(kGeneral, "Min Resolution: %d", static_cast<int>(*minResolution));
        return S_OK;
    });
}

HRESULT CWren::maxResolutionX(char useXPA, char useADF, LONG* maxResolution) {
    return Method("CWren::maxResolutionX", [&] {
        RETURN_IF_FAILED(geometry::CheckValueArguments(useXPA, useADF, maxResolution));
        *maxResolution =
            geometry::MaxResolution(SourceRecordsOf(Session()), geometry::Axis::X, useXPA, useADF);
        Log().LogF(kGeneral, "Max Resolution X: %d", static_cast<int>(*maxResolution));
        return S_OK;
    });
}

HRESULT CWren::maxResolutionY(char useXPA, char useADF, LONG* maxResolution) {
    return Method("CWren::maxResolutionY", [&] {
        RETURN_IF_FAILED(geometry::CheckValueArguments(useXPA, useADF, maxResolution));
        *maxResolution =
            geometry::MaxResolution(SourceRecordsOf(Session()), geometry::Axis::Y, useXPA, useADF);
        Log().LogF(kGeneral, "Max Resolution Y: %d", static_cast<int>(*maxResolution));
        return S_OK;
    });
}

// A failed query counts as duplex off, so the extent rule gets a plain false and not an error.
bool CWren::DuplexOn() {
    char enabled = 0;
    return SUCCEEDED(getDuplexEnabled(&enabled)) && enabled;
}

// ---- The proposal and the negotiation
// ---------------------------------------------------------------

HRESULT CWren::getGeomControl(_GEOM_CONTROL* pGeomControl) {
    return Method("CWren::getGeomControl", [&] {
        // The state is tested before the pointer, so a closed driver answers WREN_E_PROGRAMMER
        // even for a null pGeomControl. Valid scan properties are needed because useXPA and useADF
        // pick the source of the limits below.
        RETURN_HR_IF(WREN_E_PROGRAMMER, !m_bDriverOpen || !m_scan.m_bScanPropsValid);
        RETURN_HR_IF_NULL(E_POINTER, pGeomControl);
        _GEOM_CONTROL& g = *pGeomControl;
        const _SCAN_PROPS_4& props = m_scan.m_scanProps;
        // Fields are written straight into the caller's structure, so a failure part way, say in
        // maxResolutionX, leaves the earlier fields filled and the later ones as passed in.
        g.originX = g.originY = 0;
        Log().LogF(kGeneral, "useXPA %d useADF %d", props.useXPA, props.useADF);
        // The driver's own methods, so each call leaves its trace.
        RETURN_IF_FAILED(maxExtentX2(props.useXPA, 0, props.useADF, &g.maxExtentX));
        RETURN_IF_FAILED(maxExtentY2(props.useXPA, 0, props.useADF, &g.maxExtentY));
        // Proposes the whole area: with maximum extents of 8500 and 11000, the window runs from
        // origin 0 over 8500 by 11000.
        g.extentX = g.maxExtentX;
        g.extentY = g.maxExtentY;
        // A fixed starting value; the limits read next go into their own fields and do not adjust
        // it.
        g.resX = g.resY = 72;
        RETURN_IF_FAILED(minResolution(props.useXPA, props.useADF, &g.minResX));
        g.minResY = g.minResX;
        RETURN_IF_FAILED(maxResolutionX(props.useXPA, props.useADF, &g.maxResX));
        RETURN_IF_FAILED(maxResolutionY(props.useXPA, props.useADF, &g.maxResY));
        fillResLists(&g);
        Log().dump(g, 0);
        return S_OK;
    });
}

HRESULT CWren::initGeom(_GEOM_CONTROL* pGeomControl, char bScannerDemoire, char* pbDemoireSmoothOn,
                        char* pbHighResFilterOn) {
    return Method("CWren::initGeom", [&] {
        RETURN_HR_IF(WREN_E_PROGRAMMER, !m_bDriverOpen);
        RETURN_HR_IF(E_POINTER, !pGeomControl || !pbDemoireSmoothOn || !pbHighResFilterOn);
        *pbDemoireSmoothOn = 0;
        *pbHighResFilterOn = 0;
        Log().LogF(kGeneral, "GEOM_CONTROL at initGeom entry:");
        Log().dump(*pGeomControl, 0);

        // Looks for a resolution through this object's GetResInfo, so each lookup is traced and
        // uses the lists that belong to the current scan properties.
        const geometry::WindowOutcome outcome = geometry::NegotiateWindow(
            *pGeomControl, bScannerDemoire, m_scanJob.m_adfPageLength,
            [this](const _GEOM_CONTROL& request, DISCRETE_RESCCD* match) {
                return GetResInfo(&request, match) != FALSE;
            },
            Log());
        *pbHighResFilterOn = wren::driver::Flag(outcome.highResFilter);
        *pbDemoireSmoothOn = wren::driver::Flag(outcome.demoireSmooth);

        // Stored also without a match: the caller may scan with the clamped values.
        m_scan.m_geomControl = *pGeomControl;
        m_scan.m_bGeomValid = 1;
        Log().LogF(kGeneral, "GEOM_CONTROL at initGeom exit:");
        Log().dump(*pGeomControl, 0);
        // WREN_E_PROGRAMMER has two meanings here: for a driver that is not open the stored window
        // is untouched, while for a missing match the window has been stored and marked valid.
        return outcome.matched ? S_OK : WREN_E_PROGRAMMER;
    });
}

// initGeom settles the window first, then the match is looked up for the resX and resY it left in
// pGeomControl. If initGeom fails, which in CWren::initGeom includes an unmatched window, the call
// returns before pHighResFilter is written.
HRESULT CWren::initGeom2(_GEOM_CONTROL* pGeomControl, char bScannerDemoire, char* pbDemoireSmoothOn,
                         HIGH_RES_FILTER* pHighResFilter) {
    return Method("CWren::initGeom2", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pHighResFilter);
        char highResFilter = 0;
        // Through the virtual table: the all-in-one class's initGeom is the one that runs.
        RETURN_IF_FAILED(
            initGeom(pGeomControl, bScannerDemoire, pbDemoireSmoothOn, &highResFilter));
        DISCRETE_RESCCD match{};
        // initGeom hands back flags and not the matching record, hence this second lookup. It can
        // miss even after a success, since CWrenAio::initGeom may answer S_OK without consulting
        // the lists.
        const bool matched = GetResInfo(pGeomControl, &match) != FALSE;
        *pHighResFilter = geometry::HighResFilterFor(matched, match, highResFilter != 0);
        return S_OK;
    });
}

// Uses the base negotiation when either resolution interface is present and the all-in-one rule
// otherwise. That rule reports no unmatched window: once the checks pass and nothing throws, the
// window is stored and the answer is S_OK. The base branch returns before GeneralMethod, so it is
// traced as CWren::initGeom alone.
HRESULT CWrenAio::initGeom(_GEOM_CONTROL* pGeomControl, char bScannerDemoire,
                           char* pbDemoireSmoothOn, char* pbHighResFilterOn) {
    if (m_pResolution || m_pResCCD)
        return CWren::initGeom(pGeomControl, bScannerDemoire, pbDemoireSmoothOn, pbHighResFilterOn);
    return wren::driver::GeneralMethod("CWrenAio::initGeom", [&] {
        RETURN_HR_IF(WREN_E_PROGRAMMER, !m_bDriverOpen);
        RETURN_HR_IF(E_POINTER, !pGeomControl || !pbDemoireSmoothOn || !pbHighResFilterOn);
        *pbDemoireSmoothOn = 0;
        *pbHighResFilterOn = 0;
        const _SCAN_PROPS_4& props = m_scan.m_scanProps;
        const std::string model = ScannerModelNumber();
        geometry::AllInOneWindowInput input;
        input.scannerDemoire = bScannerDemoire;
        input.adfPageLength = m_scanJob.m_adfPageLength;
        input.model = model;
        input.deepPixel = props.deepPixel;
        input.useXPA = props.useXPA;
        // Deferred, so maxPixelDepth runs when the rule asks for the depth; a failed query counts
        // as 0. The lambda refers to locals and must not be kept beyond this call.
        input.maxPixelDepth = [&] {
            ULONG depth = 0;
            return SUCCEEDED(maxPixelDepth(props.useXPA, props.useADF, &depth)) ? depth : 0;
        };
        const geometry::AllInOneWindowOutcome outcome =
            geometry::NegotiateAllInOneWindow(*pGeomControl, input);
        *pbDemoireSmoothOn = wren::driver::Flag(outcome.demoireSmooth);
        *pbHighResFilterOn = wren::driver::Flag(outcome.highResFilter);
        m_scan.m_geomControl = *pGeomControl;
        m_scan.m_bGeomValid = 1;
        Log().dump(*pGeomControl, 0);
        return S_OK;
    });
}

// ---- Resolution matching
// ----------------------------------------------------------------------------

BOOL CWren::GetResInfo(const _GEOM_CONTROL* pRequest, DISCRETE_RESCCD* pResult) {
    // Carries the real answer out of the lambda. Method's HRESULT is dropped, so an exception
    // during the matching ends as FALSE.
    bool found = false;
    Method("CWren::GetResInfo", [&] {
        // Without a request the result is cleared and the answer is FALSE; with a null pResult
        // nothing is looked up.
        if (pResult && !pRequest)
            *pResult = {};
        if (pResult && pRequest)
            found = geometry::GetResInfo(ResolutionListsOf(Session(), m_scan.m_scanProps),
                                         geometry::MatchContextOf(m_scan.m_scanParams),
                                         pRequest->resX, pRequest->resY, pResult, Log());
        return S_OK;
    });
    return found ? TRUE : FALSE;
}

// Opens no method boundary, so an exception passes to the caller; in getGeomControl the
// surrounding Method turns it into a result. A null pointer is ignored.
void CWren::fillResLists(_GEOM_CONTROL* pGeomControl) {
    if (pGeomControl)
        geometry::FillResLists(ResolutionListsOf(Session(), m_scan.m_scanProps), pGeomControl);
}

// ---- The image type
// ---------------------------------------------------------------------------------

HRESULT CWren::initImtyp(_IMAGE_TYPE* pImageType) {
    return Method("CWren::initImtyp", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pImageType);
        Log().LogF(kGeneral, "IMAGE_TYPE initial request from Skiff");
        Log().dump(*pImageType, 0);
        const _SCAN_PROPS_4& props = m_scan.m_scanProps;
        ULONG depth = 0;
        // If the depth of the selected source cannot be read, the call ends here with nothing
        // stored and the request unchanged.
        RETURN_IF_FAILED(maxPixelDepth(props.useXPA, props.useADF, &depth));

        const wren::DeviceCaps& caps = m_caps;
        // References to arrays of exactly 8 bytes, so a different size in either record fails to
        // compile here. useADF alone decides: with useXPA set and useADF clear, the flatbed's
        // lists are read.
        const BYTE(&colorBits)[8] = props.useADF ? caps.m_adf2Caps.byColorBitsPerChannel
                                                 : caps.m_scannerCaps.byColorBitsPerChannel;
        const BYTE(&greyBits)[8] = props.useADF ? caps.m_adf2Caps.byGreyBitsPerChannel
                                                : caps.m_scannerCaps.byGreyBitsPerChannel;
        geometry::ImageTypeInput input;
        input.props = props;
        input.maxPixelDepth = depth;
        input.ioType = m_opening.m_ioType;
        std::copy(std::begin(colorBits), std::end(colorBits), input.colorBits);
        std::copy(std::begin(greyBits), std::end(greyBits), input.greyBits);
        // Unlike the bit lists above, these come from the flatbed record even when the feeder is
        // selected.
        input.flatbedScanModes = caps.m_scannerCaps.dwScanModes;
        input.flatbedScanOptions = caps.m_scannerCaps.dwScanOptions;
        input.flatbedGreyChannels = caps.m_scannerCaps.wGreyChannels;
        input.flatbedGreyCCDResolution = caps.m_scannerCaps.wMaxGreyCCDResolution;
        input.flatbedIR = caps.m_bIRCapable[wren::kSourceFlatbed];
        input.adfIR = caps.m_bIRCapable[wren::kSourceADF];
        input.xpaIR = caps.m_bIRCapable[wren::kSourceXPA];
        input.xpaHasTemplates = static_cast<bool>(m_pXPA3);
        // Uses m_pXPA3 directly, so it may be called only when xpaHasTemplates is set.
        // photoNegative picks the film kind to ask about, and a failed query counts as no IR
        // support.
        input.mediaSupportsIR = [&] {
            MEDIA_CAPABILITIES media{};
            const DWORD kind = props.photoNegative ? H_MEDIA_NEGATIVE : H_MEDIA_POSITIVE;
            return SUCCEEDED(m_pXPA3->GetMediaCapabilities(m_hConnection, kind, &media,
                                                           &m_dwErrorCode)) &&
                   (media.dwScanOptions & H_OPT_IR) != 0;
        };
        // These belong to the last window initGeom stored; after a new window, initImtyp has to
        // run again to take its resolutions into account.
        input.storedResX = m_scan.m_geomControl.resX;
        input.storedResY = m_scan.m_geomControl.resY;
        RETURN_IF_FAILED(geometry::NegotiateImageType(input, *pImageType, Log()));

        // Reached only after a successful negotiation, so a rejected request leaves the previously
        // stored image type in place.
        m_scan.m_imageType = *pImageType;
        Log().LogF(kGeneral, "IMAGE_TYPE supported by HW:");
        Log().dump(*pImageType, 0);
        setupScanParam();  // a setup that cannot run yet is redone by secondScanInit
        return S_OK;
    });
}
