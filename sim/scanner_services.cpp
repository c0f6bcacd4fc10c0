// The scanner object's service interfaces: device values, compression, lamp timer, control
// panel, hardware properties, sensor, reservation, profile data, resolutions and events.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/system.h"
#include "sim/scanner_object_parts.h"

namespace wren::sim {

// Answers the scanner's service calls by checking their arguments against the device's
// Description, then reading or changing state kept on the device or the connection. Calls that
// return one whole capability struct go through Caps with a pointer to the Description member. The
// others give Operate the call's name, interface and access kind, its arguments, the pointers the
// body uses, and a lambda that returns an HRESULT paired with a device status. Settings stored
// here on the device are written under its mutex, while mutex_ guards the connection's
// reservation, cancel and event sink state. The user-ready calls fail until JobReserveHW has
// succeeded and again after JobReleaseHW.
HRESULT ScannerObject::GetDeviceValuesCapabilities(DWORD h, DEVICE_VALUES_CAPABILITIES* pCaps,
                                                   DWORD* pdwStatus) {
    return Caps("GetDeviceValuesCapabilities", h, Itf::DeviceValues, pCaps,
                &Description::deviceValuesCaps, pdwStatus);
}

// The body writes through pdwValue without testing it, so a null has to be stopped before the
// lambda runs, which is why the pointer is in the list given to Operate. An id the device cannot
// read is reported as an invalid parameter.
HRESULT ScannerObject::ReadValue(DWORD h, DWORD dwId, DWORD* pdwValue, DWORD* pdwStatus) {
    return Operate({"ReadValue", h, Itf::DeviceValues, Access::Query}, {Arg("id", dwId)}, pdwStatus,
                   {pdwValue}, [&](Connection& c) -> Result {
                       if (!c.device->ReadValue(dwId, pdwValue))
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       Out("value", *pdwValue);
                       return {};
                   });
}

HRESULT ScannerObject::WriteValue(DWORD h, DWORD dwId, DWORD dwValue, DWORD* pdwStatus) {
    return Operate({"WriteValue", h, Itf::DeviceValues, Access::Change},
                   {Arg("id", dwId), Arg("value", dwValue)}, pdwStatus, {},
                   [&](Connection& c) -> Result {
                       DWORD old = 0;
                       // The read serves only to tell the two failures apart, and the old value is
                       // dropped. An id that cannot be read is the caller's mistake, while a write
                       // refused for a readable id is reported as a communication failure.
                       if (!c.device->ReadValue(dwId, &old))
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       if (!c.device->WriteValue(dwId, dwValue))
                           return {E_FAIL, HERR_SCANNER_COMMUNICATION_FAILED};
                       return {};
                   });
}

HRESULT ScannerObject::GetCompressionCapabilities(DWORD h, COMPRESSION_CAPABILITIES* pCaps,
                                                  DWORD* pdwStatus) {
    return Caps("GetCompressionCapabilities", h, Itf::Compression, pCaps, &Description::compression,
                pdwStatus);
}

HRESULT ScannerObject::SetCompressionType(DWORD h, DWORD dwType, DWORD* pdwStatus) {
    return Operate({"SetCompressionType", h, Itf::Compression, Access::Change},
                   {Arg("type", dwType)}, pdwStatus, {}, [&](Connection& c) -> Result {
                       // Sending data uncompressed is always possible.
                       const DWORD supported =
                           c.device->desc().compression.dwTypesSupported | H_COMPRESS_NONE;
                       // Exactly one supported bit must be set. Clearing the lowest bit with
                       // dwType - 1 leaves something only when several were set: 6 & 5 is 4 and
                       // fails, 4 & 3 is 0 and passes. Zero would also give 0, so it has its own
                       // test.
                       if (dwType == 0 || (dwType & (dwType - 1)) || !(dwType & supported))
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       std::lock_guard lock(c.device->mutex);
                       c.device->compressionType = dwType;
                       return {};
                   });
}

HRESULT ScannerObject::SetCompressionLongevity(DWORD h, DWORD dwLongevity, DWORD* pdwStatus) {
    return Operate({"SetCompressionLongevity", h, Itf::Compression, Access::Change},
                   {Arg("longevity", dwLongevity)}, pdwStatus, {}, [&](Connection& c) -> Result {
                       // Zero needs no test of its own, since it shares no bit with the supported
                       // mask.
                       if (!(dwLongevity & c.device->desc().compression.dwLongevity))
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       std::lock_guard lock(c.device->mutex);
                       c.device->compressionLongevity = dwLongevity;
                       return {};
                   });
}

HRESULT ScannerObject::SetCompressionOption(DWORD h, DWORD dwOption, DWORD dwValue,
                                            DWORD* pdwStatus) {
    return Operate({"SetCompressionOption", h, Itf::Compression, Access::Change},
                   {Arg("option", dwOption), Arg("value", dwValue)}, pdwStatus, {},
                   [&](Connection& c) -> Result {
                       const COMPRESSION_CAPABILITIES& caps = c.device->desc().compression;
                       // The JPEG level is the one option accepted, and only if the device lists
                       // it in dwOptions. Both bounds are inclusive: with limits of 10 and 90, the
                       // values 10 and 90 pass while 9 and 91 fail.
                       if (dwOption != H_COMPRESS_OPT_JPEG_LEVEL || !(caps.dwOptions & dwOption) ||
                           dwValue < caps.dwJpegMinLevel || dwValue > caps.dwJpegMaxLevel)
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       std::lock_guard lock(c.device->mutex);
                       c.device->jpegLevel = dwValue;
                       return {};
                   });
}

HRESULT ScannerObject::SetLampTimeout(DWORD h, DWORD dwValue, DWORD* pdwStatus) {
    return Operate({"SetLampTimeout", h, Itf::LampTimer, Access::Change}, {Arg("value", dwValue)},
                   pdwStatus, {}, [&](Connection& c) -> Result {
                       // The accepted range is 1 to 1440, one day in minutes. Zero is refused, so
                       // this call can never store a timeout of zero.
                       if (dwValue == 0 || dwValue > 24 * 60)
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       std::lock_guard lock(c.device->mutex);
                       // Both fields take the same number, as the value already counts minutes.
                       // They change under one lock, so a reader holding the mutex cannot see one
                       // updated without the other.
                       c.device->lampTimeoutValue = dwValue;
                       c.device->lampTimeoutMinutes = dwValue;
                       return {};
                   });
}

HRESULT ScannerObject::GetControlPanelCapabilities(DWORD h, CONTROL_PANEL_CAPABILITIES* pCaps,
                                                   DWORD* pdwStatus) {
    return Caps("GetControlPanelCapabilities", h, Itf::ControlPanel, pCaps,
                &Description::controlPanel, pdwStatus);
}

HRESULT ScannerObject::GetPanelValue(DWORD h, DWORD dwWhich, DWORD* pdwValue, DWORD* pdwStatus) {
    return Operate({"GetPanelValue", h, Itf::ControlPanel, Access::Query}, {Arg("which", dwWhich)},
                   pdwStatus, {pdwValue}, [&](Connection& c) -> Result {
                       if (!(dwWhich & c.device->desc().controlPanel.dwSupportedValues))
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       // The lock has to cover the lookup as well as the copy, because
                       // SetPanelValue can change the same container from another call.
                       std::lock_guard lock(c.device->mutex);
                       *pdwValue = c.device->panelValues[dwWhich];
                       return {};
                   });
}

HRESULT ScannerObject::SetPanelValue(DWORD h, DWORD dwWhich, DWORD dwValue, DWORD* pdwStatus) {
    return Operate({"SetPanelValue", h, Itf::ControlPanel, Access::Query},
                   {Arg("which", dwWhich), Arg("value", dwValue)}, pdwStatus, {},
                   [&](Connection& c) -> Result {
                       if (!(dwWhich & c.device->desc().controlPanel.dwSupportedValues))
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       std::lock_guard lock(c.device->mutex);
                       // The value is stored under the key that GetPanelValue looks up, so a later
                       // get with the same dwWhich returns it.
                       c.device->panelValues[dwWhich] = dwValue;
                       return {};
                   });
}

HRESULT ScannerObject::GetSelectedDestination(DWORD h, DWORD* pdwIndex, DWORD* pdwStatus) {
    return Operate({"GetSelectedDestination", h, Itf::ControlPanel, Access::Query}, {}, pdwStatus,
                   {pdwIndex}, [&](Connection& c) -> Result {
                       // Without destination entries there is no index to give, so the call fails.
                       // Otherwise the selection is reported as the first entry.
                       if (c.device->desc().controlPanel.wDestinationListEntries == 0)
                           return {E_FAIL, HERR_NO_DESTINATIONS};
                       *pdwIndex = 0;
                       return {};
                   });
}

HRESULT ScannerObject::ClearDestinations(DWORD h, DWORD* pdwStatus) {
    return Operate({"ClearDestinations", h, Itf::ControlPanel, Access::Query}, {}, pdwStatus, {},
                   [](Connection&) -> Result { return {}; });
}

// Copies the text before calling Operate, so that it can be passed along as an argument and
// checked later without touching the caller's buffer again. A count that is zero, odd or above 64
// KiB leaves the copy empty, and the length checks in the body then refuse the call.
HRESULT ScannerObject::SetPanelString(DWORD h, DWORD dwWhich, LPCWSTR wszText, DWORD cbText,
                                      DWORD* pdwStatus) {
    // The text is read only within cbText: the caller's count is not trusted further.
    std::u16string text;
    if (wszText && cbText >= 2 && cbText % 2 == 0 && cbText <= 64 * 1024) {
        const size_t chars = cbText / 2;
        // The scan ends at the first zero or at the count, whichever comes first, so a buffer
        // without a terminator is not read past its stated size.
        size_t n = 0;
        while (n < chars && wszText[n]) ++n;
        text.assign(wszText, n);
    }
    return Operate({"SetPanelString", h, Itf::ControlPanel, Access::Query},
                   {Arg("which", dwWhich), {"text", Utf16ToUtf8(text)}, Arg("bytes", cbText)},
                   pdwStatus, {wszText}, [&](Connection& c) -> Result {
                       const CONTROL_PANEL_CAPABILITIES& caps = c.device->desc().controlPanel;
                       // The string kind must be a single supported bit, by the same test as in
                       // SetCompressionType, and the device must have a panel at all.
                       if (!caps.bHasControlPanel || dwWhich == 0 || (dwWhich & (dwWhich - 1)) ||
                           !(dwWhich & caps.dwSupportedStrings))
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       // The count must be the text's bytes with exactly one terminator.
                       if (cbText < 2 || cbText % 2 || text.size() + 1 != cbText / 2)
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       // A maximum of zero means no limit. The length is counted in UTF-16 units
                       // without the terminator.
                       if (caps.wMaxPanelStringLength && text.size() > caps.wMaxPanelStringLength)
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       std::lock_guard lock(c.device->mutex);
                       c.device->panelString = text;
                       return {};
                   });
}

// On success the caller owns the returned string and must free it with CoTaskMemFree. The output
// is cleared before the lookup, so an unknown name or a failed allocation leaves the caller with
// null instead of a stale pointer.
HRESULT ScannerObject::GetHWPropString(DWORD h, LPCWSTR wszName, LPWSTR* ppwszValue,
                                       DWORD* pdwStatus) {
    return Operate(
        {"GetHWPropString", h, Itf::HWProperty, Access::Query}, {TextArg("name", wszName)},
        pdwStatus, {wszName, ppwszValue}, [&](Connection& c) -> Result {
            *ppwszValue = nullptr;
            const auto& props = c.device->desc().stringProperties;
            auto it = props.find(Utf16ToUtf8(wszName));
            if (it == props.end())
                return {E_INVALIDARG, HERR_INVALID_PROPERTY};
            const std::u16string value = Utf8ToUtf16(it->second);
            // The extra unit is for the terminator, which c_str() supplies to the copy below. The
            // size here and the one given to memcpy must stay equal: a value of three units takes
            // four, or 8 bytes with a two-byte WCHAR.
            auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((value.size() + 1) * sizeof(WCHAR)));
            if (!out)
                return {E_OUTOFMEMORY, HERR_OUT_OF_MEMORY};
            std::memcpy(out, value.c_str(), (value.size() + 1) * sizeof(WCHAR));
            *ppwszValue = out;
            return {};
        });
}

HRESULT ScannerObject::GetHWPropDword(DWORD h, LPCWSTR wszName, DWORD* pdwValue, DWORD* pdwStatus) {
    return Operate({"GetHWPropDword", h, Itf::HWProperty, Access::Query},
                   {TextArg("name", wszName)}, pdwStatus, {wszName, pdwValue},
                   [&](Connection& c) -> Result {
                       const std::string name = Utf16ToUtf8(wszName);
                       VirtualDevice& dev = *c.device;
                       const auto& props = dev.desc().dwordProperties;
                       // The fixed table is searched first, so an entry there named CurrentLampOn
                       // would take precedence over the live state worked out below.
                       if (auto it = props.find(name); it != props.end()) {
                           *pdwValue = it->second;
                           return {};
                       }
                       if (name == "CurrentLampOn") {
                           std::lock_guard lock(dev.mutex);
                           // The lamps are updated to the current tick before their flags are
                           // read, so that a change due by now is seen. This happens under the
                           // device's mutex. If both lamps are on, the transparency lamp is the
                           // one reported.
                           dev.UpdateLamps(GetTickCount64());
                           *pdwValue = dev.xpaLamp.on       ? H_LAMP_XPA
                                       : dev.flatbedLamp.on ? H_LAMP_FLATBED
                                                            : H_LAMP_NONE;
                           return {};
                       }
                       return {E_INVALIDARG, HERR_INVALID_PROPERTY};
                   });
}

HRESULT ScannerObject::GetSensorCapabilities(DWORD h, SENSOR_CAPABILITIES* pCaps,
                                             DWORD* pdwStatus) {
    return Caps("GetSensorCapabilities", h, Itf::Sensor, pCaps, &Description::sensor, pdwStatus);
}

HRESULT ScannerObject::GetRGBMatrix(DWORD h, DOUBLE* pMatrix, DWORD* pdwStatus) {
    return Operate({"GetRGBMatrix", h, Itf::Sensor, Access::Query}, {}, pdwStatus, {pMatrix},
                   [&](Connection& c) -> Result {
                       // The lock is held until the copy is done, because m may refer directly to
                       // the matrix stored on the device, which SetRGBMatrix can replace.
                       std::lock_guard lock(c.device->mutex);
                       const std::array<double, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
                       // Until a matrix has been set the caller gets the identity, which leaves
                       // colours unchanged.
                       const auto& m = c.device->matrix ? *c.device->matrix : identity;
                       std::copy(m.begin(), m.end(), pMatrix);
                       return {};
                   });
}

HRESULT ScannerObject::SetRGBMatrix(DWORD h, const DOUBLE* pMatrix, DWORD* pdwStatus) {
    Args args;
    // The matrix is formatted before Operate sees the pointer, so a null has to be skipped here.
    // Otherwise the loop would read through it.
    if (pMatrix) {
        std::string m;
        for (int i = 0; i < 9; ++i) {
            char v[32];
            // The comma goes before every element but the first. With %g the longest finite
            // results, such as -1.79769e+308, have 13 characters, so 32 bytes also hold the comma
            // and the terminator.
            std::snprintf(v, sizeof v, "%s%g", i ? "," : "", pMatrix[i]);
            m += v;
        }
        args.emplace_back("matrix", m);
    }
    return Operate({"SetRGBMatrix", h, Itf::Sensor, Access::Change}, std::move(args), pdwStatus,
                   {pMatrix}, [&](Connection& c) -> Result {
                       if (!c.device->desc().sensor.bHasRGBMatrix)
                           return {E_NOTIMPL, HERR_NOT_IMPLEMENTED};
                       // The nine values are gathered in a local and stored only once all of them
                       // prove finite. A NaN or infinity in the last place therefore leaves the
                       // previous matrix whole.
                       std::array<double, 9> m;
                       for (int i = 0; i < 9; ++i) {
                           if (!std::isfinite(pMatrix[i]))
                               return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                           m[i] = pMatrix[i];
                       }
                       std::lock_guard lock(c.device->mutex);
                       c.device->matrix = m;
                       return {};
                   });
}

HRESULT ScannerObject::JobReserveHW(DWORD h, DWORD dwFlags, DWORD* pdwStatus) {
    return Operate({"JobReserveHW", h, Itf::Reserve, Access::Change}, {Arg("flags", dwFlags)},
                   pdwStatus, {}, [&](Connection& c) -> Result {
                       std::lock_guard lock(mutex_);
                       // Reserving again on the same connection succeeds without taking the lock
                       // twice, so one release is enough. It also returns before the user-ready
                       // script is reloaded, so a repeated call does not restart it.
                       if (c.reserved)
                           return {};
                       if (!c.reserveLock->Lock(0))
                           return {E_FAIL, HERR_RESERVE_BUSY};
                       c.reserved = true;
                       VirtualDevice& dev = *c.device;
                       // The device's mutex is taken while mutex_ is held. Code that needs both
                       // must keep this order, or two threads could block each other.
                       std::lock_guard devLock(dev.mutex);
                       // Each new reservation starts from the described state, dropping whatever
                       // an earlier one left behind. The sequence is copied because
                       // GetUserReadyToScanState consumes it.
                       dev.urs = dev.desc().initialUrs;
                       dev.ursScript.assign(dev.desc().ursSequence.begin(),
                                            dev.desc().ursSequence.end());
                       return {};
                   });
}

HRESULT ScannerObject::JobReleaseHW(DWORD h, DWORD* pdwStatus) {
    return Operate({"JobReleaseHW", h, Itf::Reserve, Access::Change}, {}, pdwStatus, {},
                   [&](Connection& c) -> Result {
                       std::lock_guard lock(mutex_);
                       // A release without a reservation is an error, so a second release in a row
                       // fails and the lock is never unlocked more often than it was taken.
                       if (!c.reserved)
                           return {E_FAIL, HERR_RESERVE_FAILED};
                       c.reserveLock->Unlock();
                       c.reserved = false;
                       return {};
                   });
}

HRESULT ScannerObject::GetUserReadyToScanState(DWORD h, DWORD* pdwUrs, DWORD* pdwStatus) {
    return Operate({"GetUserReadyToScanState", h, Itf::Reserve, Access::Query}, {}, pdwStatus,
                   {pdwUrs}, [&](Connection& c) -> Result {
                       {
                           // The inner block drops mutex_ before the device's mutex is taken, so
                           // the two are not nested here.
                           std::lock_guard lock(mutex_);
                           if (!c.reserved)
                               return {E_FAIL, HERR_RESERVE_FAILED};
                       }
                       VirtualDevice& dev = *c.device;
                       std::lock_guard lock(dev.mutex);
                       // Each poll takes the next scripted state, and once the script is empty the
                       // last one stays. With a script of 1, 2 three polls return 1, 2, 2. The
                       // initial state is seen only if the script was empty from the start.
                       if (!dev.ursScript.empty()) {
                           dev.urs = dev.ursScript.front();
                           dev.ursScript.pop_front();
                       }
                       *pdwUrs = dev.urs;
                       Out("urs", *pdwUrs);
                       return {};
                   });
}

HRESULT ScannerObject::SetUserReadyToScanState(DWORD h, DWORD dwUrs, DWORD* pdwStatus) {
    return Operate({"SetUserReadyToScanState", h, Itf::Reserve, Access::Change},
                   {Arg("urs", dwUrs)}, pdwStatus, {}, [&](Connection& c) -> Result {
                       // The check relies on the valid states being consecutive numbers from
                       // H_URS_CANCEL to H_URS_START, both included.
                       if (dwUrs < H_URS_CANCEL || dwUrs > H_URS_START)
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       {
                           std::lock_guard lock(mutex_);
                           if (!c.reserved)
                               return {E_FAIL, HERR_RESERVE_FAILED};
                       }
                       std::lock_guard lock(c.device->mutex);
                       c.device->urs = dwUrs;
                       // What is left of the script is dropped, or the next poll would overwrite
                       // the state just set.
                       c.device->ursScript.clear();
                       return {};
                   });
}

HRESULT ScannerObject::GetSPFCapabilities(DWORD h, SPF_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Operate({"GetSPFCapabilities", h, Itf::SPF, Access::Query}, {}, pdwStatus, {pCaps},
                   [&](Connection& c) -> Result {
                       *pCaps = SPF_CAPABILITIES{};
                       // This is the exact byte count without a terminator, and the smallest
                       // buffer size ReadSPF accepts.
                       pCaps->dwSize = static_cast<DWORD>(c.device->desc().spfText.size());
                       pCaps->bEncrypted = c.device->desc().spfEncrypted;
                       return {};
                   });
}

HRESULT ScannerObject::ReadSPF(DWORD h, DWORD dwSize, BYTE* pBuffer, DWORD* pdwStatus) {
    return Operate({"ReadSPF", h, Itf::SPF, Access::Query}, {Arg("size", dwSize)}, pdwStatus,
                   {pBuffer}, [&](Connection& c) -> Result {
                       const std::string& text = c.device->desc().spfText;
                       // A short buffer is refused outright and not partly filled. A larger one is
                       // fine, but only text.size() bytes are written, so the caller must take the
                       // length from GetSPFCapabilities and not look for a terminator.
                       if (dwSize < text.size())
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       std::memcpy(pBuffer, text.data(), text.size());
                       return {};
                   });
}

HRESULT ScannerObject::GetResCapabilities(DWORD h, DWORD dwScanMethod, RES_CAPABILITIES* pCaps,
                                          DWORD* pdwStatus) {
    return Operate({"GetResCapabilities", h, Itf::Resolution, Access::Query},
                   {Arg("method", dwScanMethod)}, pdwStatus, {pCaps}, [&](Connection& c) -> Result {
                       // The method is used directly as an index into the resolution table, so the
                       // count itself is already out of range.
                       if (dwScanMethod >= H_SCAN_METHOD_COUNT)
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       *pCaps = c.device->desc().resolution[dwScanMethod];
                       return {};
                   });
}

HRESULT ScannerObject::GetResCCDCapabilities(DWORD h, DWORD dwScanMethod,
                                             RESCCD_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Operate({"GetResCCDCapabilities", h, Itf::ResCCD, Access::Query},
                   {Arg("method", dwScanMethod)}, pdwStatus, {pCaps}, [&](Connection& c) -> Result {
                       // The same bound protects the resCCD table, which is indexed by scan method
                       // too.
                       if (dwScanMethod >= H_SCAN_METHOD_COUNT)
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       *pCaps = c.device->desc().resCCD[dwScanMethod];
                       return {};
                   });
}

HRESULT ScannerObject::GetEventCapabilities(DWORD h, EVENT_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Caps("GetEventCapabilities", h, Itf::Events, pCaps, &Description::events, pdwStatus);
}

HRESULT ScannerObject::SendApplicationEvent(DWORD h, DWORD dwEvent, DWORD* pdwStatus) {
    // A cancel must get through whoever holds the lock.
    return Operate({"SendApplicationEvent", h, Itf::Events, Access::Query}, {Arg("event", dwEvent)},
                   pdwStatus, {}, [&](Connection& c) -> Result {
                       const DWORD supported = c.device->desc().events.dwAppEvents;
                       // One supported event per call, by the single-bit test used in
                       // SetCompressionType. Supported events other than the cancel are accepted
                       // and change nothing here.
                       if (dwEvent == 0 || (dwEvent & (dwEvent - 1)) || !(dwEvent & supported))
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       if (dwEvent == H_EVENT_SW_CANCEL) {
                           {
                               std::lock_guard lock(mutex_);
                               // A cancel sent while no scan is running is accepted but leaves no
                               // mark, so it cannot stop a scan started later.
                               if (c.scanning)
                                   c.cancelled = true;
                           }
                           // The flag is set under mutex_ and the waiters are woken after it is
                           // released, so they do not wake only to block on it. The wake-up is
                           // sent even when no scan was running.
                           cv_.notify_all();
                       }
                       return {};
                   });
}

HRESULT ScannerObject::Subscribe(DWORD h, IUnknown* pSink, DWORD dwEvents, DWORD* pdwStatus) {
    return Operate(
        {"Subscribe", h, Itf::Events, Access::Query}, {HexArg("events", dwEvents)}, pdwStatus,
        {pSink}, [&](Connection& c) -> Result {
            const DWORD supported = c.device->desc().events.dwDriverEvents;
            // Every requested bit must be supported, not just one of them. With a supported mask
            // of 3, a request for 5 fails because bit 4 remains.
            if (dwEvents == 0 || (dwEvents & ~supported))
                return {E_INVALIDARG, HERR_INVALID_PARAMETER};
            ComPtr<IHeronEventSink> sink;
            // The sink is queried before mutex_ is taken, so the caller's object does not run its
            // code while the lock is held.
            if (FAILED(pSink->QueryInterface(IID_IHeronEventSink, sink.put_void())) || !sink)
                return {E_NOINTERFACE, HERR_INVALID_PARAMETER};
            std::lock_guard lock(mutex_);
            // A connection has one sink. Subscribing the same one again adds events, so 1 and then
            // 2 gives 3, while a different sink starts from zero and gets only the events asked
            // for now.
            if (c.sink.get() != sink.get())
                c.sinkEvents = 0;
            c.sink = sink;
            c.sinkEvents |= dwEvents;
            return {};
        });
}

HRESULT ScannerObject::Unsubscribe(DWORD h, DWORD dwEvents, DWORD* pdwStatus) {
    return Operate({"Unsubscribe", h, Itf::Events, Access::Query}, {HexArg("events", dwEvents)},
                   pdwStatus, {}, [&](Connection& c) -> Result {
                       // It must be declared before the lock, since locals are destroyed in
                       // reverse order. The mutex is then free again when the last reference may
                       // go and run the sink's own code.
                       ComPtr<IHeronEventSink> released;  // released outside the lock
                       std::lock_guard lock(mutex_);
                       if (!c.sink)
                           return {E_FAIL, HERR_INVALID_PARAMETER};
                       // Bits that were not subscribed are ignored. The sink is kept while any
                       // event remains: 3 without 1 leaves 2, and removing 2 as well lets the sink
                       // go.
                       c.sinkEvents &= ~dwEvents;
                       if (c.sinkEvents == 0)
                           released = std::move(c.sink);
                       return {};
                   });
}

}  // namespace wren::sim
