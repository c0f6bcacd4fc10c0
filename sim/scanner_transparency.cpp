// The scanner object's transparency adapter operations (IXPA .. IXPATemplate): readiness, lamp,
// media and templates.
#include "platform/clock.h"
#include "sim/scanner_object_parts.h"

namespace wren::sim {

// Answers the transparency adapter calls, mostly from the device's Description. Capability, media
// and template queries copy out of it after checking the index or media kind. The lamp calls work
// on live device state: switching goes through LampSwitch, and the status is read under the
// device's mutex. A caller can get an index from GetDetectedTemplate, look it up with
// GetTemplateCapabilities and pass it to SelectTemplate, which records the choice on the device.
HRESULT ScannerObject::GetXPACapabilities(DWORD h, XPA_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Caps("GetXPACapabilities", h, Itf::XPA, pCaps, &Description::xpa, pdwStatus);
}

// Readiness here simply means that the device has an adapter, so the answer does not depend on the
// lamp or on earlier calls.
HRESULT ScannerObject::GetXPAReady(DWORD h, BYTE* pbReady, DWORD* pdwStatus) {
    return Operate({"GetXPAReady", h, Itf::XPA, Access::Query}, {}, pdwStatus, {pbReady},
                   [&](Connection& c) -> Result {
                       *pbReady = c.device->desc().xpa.bHasXPA;
                       return {};
                   });
}

// Shares LampSwitch with XPALampOff. The two calls differ only in the last argument, so their
// checks and results come from one place.
HRESULT ScannerObject::XPALampOn(DWORD h, DWORD* pdwStatus) {
    return Operate({"XPALampOn", h, Itf::XPA, Access::Change}, {}, pdwStatus, {},
                   [&](Connection& c) { return LampSwitch(c, true, true); });
}
HRESULT ScannerObject::XPALampOff(DWORD h, DWORD* pdwStatus) {
    return Operate({"XPALampOff", h, Itf::XPA, Access::Change}, {}, pdwStatus, {},
                   [&](Connection& c) { return LampSwitch(c, true, false); });
}

HRESULT ScannerObject::GetXPALampStatus(DWORD h, BYTE* pbOn, DWORD* pdwStatus) {
    return Operate({"GetXPALampStatus", h, Itf::XPA2, Access::Query}, {}, pdwStatus, {pbOn},
                   [&](Connection& c) -> Result {
                       VirtualDevice& dev = *c.device;
                       std::lock_guard lock(dev.mutex);
                       // The lamps are brought up to the current tick first, as for CurrentLampOn
                       // in GetHWPropDword, so the flag reflects this moment and not the last
                       // call. The mutex covers both the update and the read.
                       dev.UpdateLamps(GetTickCount64());
                       *pbOn = dev.xpaLamp.on;
                       Out("on", *pbOn);
                       return {};
                   });
}

HRESULT ScannerObject::GetXPA3Capabilities(DWORD h, XPA3_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Caps("GetXPA3Capabilities", h, Itf::XPA3, pCaps, &Description::xpa3, pdwStatus);
}

HRESULT ScannerObject::GetTemplateCapabilities(DWORD h, DWORD dwIndex, TEMPLATE_CAPABILITIES* pCaps,
                                               DWORD* pdwStatus) {
    return Operate({"GetTemplateCapabilities", h, Itf::XPA3, Access::Query},
                   {Arg("index", dwIndex)}, pdwStatus, {pCaps}, [&](Connection& c) -> Result {
                       const auto& templates = c.device->desc().templates;
                       // Valid indexes run from 0 to size - 1. With three templates 2 passes and 3
                       // fails, and with none every index fails.
                       if (dwIndex >= templates.size())
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       *pCaps = templates[dwIndex];
                       return {};
                   });
}

HRESULT ScannerObject::GetMediaCapabilities(DWORD h, DWORD dwMedia, MEDIA_CAPABILITIES* pCaps,
                                            DWORD* pdwStatus) {
    return Operate({"GetMediaCapabilities", h, Itf::XPA3, Access::Query}, {Arg("media", dwMedia)},
                   pdwStatus, {pCaps}, [&](Connection& c) -> Result {
                       const Description& d = c.device->desc();
                       // The media kind is compared as a plain value and not as a mask, so a
                       // combination of the two kinds is refused.
                       if (dwMedia == H_MEDIA_POSITIVE)
                           *pCaps = d.mediaPositive;
                       else if (dwMedia == H_MEDIA_NEGATIVE)
                           *pCaps = d.mediaNegative;
                       else
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       return {};
                   });
}

HRESULT ScannerObject::GetDetectedTemplate(DWORD h, DWORD* pdwIndex, DWORD* pdwStatus) {
    return Operate({"GetDetectedTemplate", h, Itf::XPATemplate, Access::Query}, {}, pdwStatus,
                   {pdwIndex}, [&](Connection& c) -> Result {
                       const Description& d = c.device->desc();
                       // The device must both support detection and have at least one template.
                       // The second condition keeps the index 0 returned below valid for
                       // GetTemplateCapabilities and SelectTemplate.
                       if (!d.xpa3.bHardwareTemplateDetect || d.templates.empty())
                           return {E_NOTIMPL, HERR_NOT_IMPLEMENTED};
                       *pdwIndex = 0;
                       return {};
                   });
}

HRESULT ScannerObject::SelectTemplate(DWORD h, DWORD dwIndex, DWORD* pdwStatus) {
    return Operate({"SelectTemplate", h, Itf::XPATemplate, Access::Change}, {Arg("index", dwIndex)},
                   pdwStatus, {}, [&](Connection& c) -> Result {
                       // The bound is the one GetTemplateCapabilities uses, but the status is
                       // HERR_TEMPLATE, so callers that test the status must expect a different
                       // code here.
                       if (dwIndex >= c.device->desc().templates.size())
                           return {E_INVALIDARG, HERR_TEMPLATE};
                       std::lock_guard lock(c.device->mutex);
                       // Only the index is stored, so whoever uses it has to look the template up
                       // in the Description again.
                       c.device->selectedTemplate = dwIndex;
                       return {};
                   });
}

}  // namespace wren::sim
