// The first setup phase: the scan properties of the four firstScanInit versions, and the scan
// parameter record built from what was negotiated (setupScanParam). The rules are scan/'s.
#include "driver/method.h"
#include "driver/wren_driver.h"
#include "scan/scan_parameters.h"
#include "scan/scan_properties.h"

using wren::driver::Method;

// The older versions widen their record and run the newest through the object's own slot; they
// open no trace of their own. The widened record is a copy: a template number the checks
// rewrite does not reach these callers.
HRESULT CWren::firstScanInit(_SCAN_PROPS* pScanProps) {
    if (!pScanProps)
        return firstScanInit4(nullptr);
    _SCAN_PROPS_4 props = wren::scan::Widen(*pScanProps);
    return firstScanInit4(&props);
}

HRESULT CWren::firstScanInit2(_SCAN_PROPS_2* pScanProps) {
    if (!pScanProps)
        return firstScanInit4(nullptr);
    _SCAN_PROPS_4 props = wren::scan::Widen(*pScanProps);
    return firstScanInit4(&props);
}

HRESULT CWren::firstScanInit3(_SCAN_PROPS_3* pScanProps) {
    if (!pScanProps)
        return firstScanInit4(nullptr);
    _SCAN_PROPS_4 props = wren::scan::Widen(*pScanProps);
    return firstScanInit4(&props);
}

HRESULT CWren::firstScanInit4(_SCAN_PROPS_4* pScanProps) {
    return Method("CWren::firstScanInit4", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pScanProps);
        // Cleared before the checks: a refused call leaves no parameters of an older scan.
        m_scan.m_scanParams = {};
        wren::scan::ScanPropsDevice device;
        device.hasXPA = static_cast<bool>(m_pXPA);
        device.xpaHasTemplates = static_cast<bool>(m_pXPA3);
        device.templateCount = m_caps.m_xpa3Caps.wNumTemplates;
        device.paperPath = m_caps.m_scannerCaps.wPaperPath;
        device.duplexSWControlAvailable = [this] {
            char available = 0;
            return SUCCEEDED(getDuplexSWControlAvailable(&available)) && available;
        };
        RETURN_IF_FAILED(wren::scan::CheckScanProps(*pScanProps, device, Log()));
        m_scan.m_scanProps = *pScanProps;
        m_scan.m_bScanPropsValid = 1;
        Log().dump(m_scan.m_scanProps, 0);
        return S_OK;
    });
}

HRESULT CWren::setupScanParam() {
    return Method("CWren::setupScanParam", [&] {
        wren::scan::ScanParameterInput input;
        input.geometry = m_scan.m_bGeomValid ? &m_scan.m_geomControl : nullptr;
        input.props = m_scan.m_bScanPropsValid ? &m_scan.m_scanProps : nullptr;
        input.imageType = m_scan.m_imageType;
        input.flatbed = &m_caps.m_scannerCaps;
        input.adfScanOptions = m_caps.m_adf2Caps.dwScanOptions;
        input.xpaScanOptions = m_caps.m_xpaCaps.dwScanOptions;
        for (int source = 0; source < 3; ++source)
            input.s3lCapable[source] = m_caps.m_bS3LCapable[source] != 0;
        input.ioType = m_opening.m_ioType;
        RETURN_IF_FAILED(wren::scan::BuildScanParameters(input, m_scan.m_scanParams, Log()));
        Log().dump(m_scan.m_scanParams, 0);
        return S_OK;
    });
}
