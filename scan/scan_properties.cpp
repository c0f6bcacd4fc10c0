/*
 * Brings shorter property records up to _SCAN_PROPS_4 and refuses combinations the device cannot
 * carry out. The Widen overloads share WidenHead for the common fields and add what each longer
 * record brings. CheckScanProps works on the wide record only and may change its template number.
 */
#include "scan/scan_properties.h"

#include "toolkit/heron.h"

namespace wren::scan {
namespace {

constexpr DWORD kLevel = 0x40;

template <class Props>
_SCAN_PROPS_4 WidenHead(const Props& props) {
    // The empty braces zero the fields that a shorter record lacks.
    _SCAN_PROPS_4 wide{};
    wide.lowResPreview = props.lowResPreview;
    wide.useXPA = props.useXPA;
    wide.useADF = props.useADF;
    wide.photoNegative = props.photoNegative;
    wide.deepPixel = props.deepPixel;
    return wide;
}

}  // namespace

_SCAN_PROPS_4 Widen(const _SCAN_PROPS& props) {
    return WidenHead(props);
}

_SCAN_PROPS_4 Widen(const _SCAN_PROPS_2& props) {
    _SCAN_PROPS_4 wide = WidenHead(props);
    wide.duplex = props.duplex;
    return wide;
}

_SCAN_PROPS_4 Widen(const _SCAN_PROPS_3& props) {
    _SCAN_PROPS_4 wide = WidenHead(props);
    wide.duplex = props.duplex;
    wide.XPATemplate = props.XPATemplate;
    return wide;
}

HRESULT CheckScanProps(_SCAN_PROPS_4& props, const ScanPropsDevice& device, CLog& log) {
    if (props.useXPA && !device.hasXPA)
        return E_INVALIDARG;
    if (props.useXPA && props.useADF)
        return E_INVALIDARG;
    if (props.duplex && !props.useADF)
        return E_INVALIDARG;
    // An empty function object counts as no duplex control; testing it first keeps the call from
    // throwing.
    if (props.duplex && !(device.duplexSWControlAvailable && device.duplexSWControlAvailable()))
        return E_INVALIDARG;
    if (!props.useXPA && props.XPATemplate != 0)
        return E_INVALIDARG;
    if (props.useXPA && device.xpaHasTemplates) {
        // With a templateCount of 3, number 3 is refused, and 0 passes and becomes 1. With a count
        // of 0 even 0 is refused.
        if (props.XPATemplate >= device.templateCount)
            return E_INVALIDARG;
        if (props.XPATemplate == 0)
            props.XPATemplate = 1;
    }
    if (device.paperPath == H_PATH_SCROLL && !props.useADF) {
        log.LogF(kLevel,
                 "CNVScan::firstScanInit wPaperPath == H_PATH_SCROLL && !pScanProps->useADF -- "
                 "this shouldn't matter...");
        return E_INVALIDARG;
    }
    return S_OK;
}

}  // namespace wren::scan
