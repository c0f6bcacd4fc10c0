// The device session: what every subsystem needs of an open device. The scanner object and the
// optional toolkit interfaces it answered, the connection handle, the status code every toolkit
// call writes, the capability records the opening cached, the translation of toolkit failures
// (recorded for getHeronErrorInfo), the device lock and the log. Subsystem code (scan/, geometry/)
// takes a DeviceSession and its own state; it never sees the driver object.
//
//   HRESULT SwitchOn(wren::DeviceSession& session) {
//       return session.WithDeviceLock([&] {
//           return session.MapIfFailed(
//               session.m_pScanner->LampOn(session.m_hConnection, &session.m_dwErrorCode));
//       });
//   }
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include <wren/records.h>
#include "logging/wren_log.h"
#include "platform/com.h"
#include "session/heron_lock.h"
#include "session/running_status.h"
#include "toolkit/heron.h"

namespace wren {

// Index of the per-source capability flags.
enum : int { kSourceFlatbed = 0, kSourceADF = 1, kSourceXPA = 2 };

// The capability records an opening reads and what it derives from them; zero until then.
// Assigning an empty one forgets a device.
struct DeviceCaps {
    SCANNER_CAPABILITIES m_scannerCaps{};
    ADF2_CAPABILITIES m_adf2Caps{};
    ADF3_CAPABILITIES m_adf3Caps{};
    ADF4_CAPABILITIES m_adf4Caps{};
    XPA_CAPABILITIES m_xpaCaps{};
    XPA3_CAPABILITIES m_xpa3Caps{};
    std::unique_ptr<TEMPLATE_CAPABILITIES[]> m_templates;  // m_templateCount entries
    WORD m_templateCount = 0;
    DEVICE_VALUES_CAPABILITIES m_deviceValuesCaps{};
    COMPRESSION_CAPABILITIES m_compressionCaps{};
    CONTROL_PANEL_CAPABILITIES m_controlPanelCaps{};
    SENSOR_CAPABILITIES m_sensorCaps{};
    SPF_CAPABILITIES m_spfCaps{};
    RESCCD_CAPABILITIES m_resCCDCaps[4]{};  // by scan method
    EVENT_CAPABILITIES m_eventCaps{};
    RES_CAPABILITIES m_resCaps[4]{};  // by scan method
    // Derived flags, by source (kSourceFlatbed, kSourceADF, kSourceXPA).
    char m_bS3LCapable[3]{};
    char m_bIRCapable[3]{};
    // The device's scan counter, read at the opening.
    DWORD m_scanCount = 0;
};

class DeviceSession {
  public:
    DeviceSession();
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Translates a failed toolkit call (its HRESULT and status code) into the driver result,
    // records the pair in m_errorInfo for getHeronErrorInfo and logs the translation.
    HRESULT MapHeronError(HRESULT hr, DWORD heronStatus);
    // A success as it is; a failure mapped with the current status code.
    HRESULT MapIfFailed(HRESULT hr) {
        return SUCCEEDED(hr) ? hr : MapHeronError(hr, m_dwErrorCode);
    }

    // Runs body() under the device lock (flag 0, HeronLock::kTimeoutMs) and answers its result.
    // A refused lock runs refused() first and answers the lock's mapped failure.
    template <class Body, class Refused>
    HRESULT WithDeviceLock(Body&& body, Refused&& refused) {
        HeronLock lock(m_pScanner.get(), m_hConnection, 0, HeronLock::kTimeoutMs, &m_dwErrorCode);
        if (!lock.locked()) {
            std::forward<Refused>(refused)();
            return MapHeronError(lock.result(), m_dwErrorCode);
        }
        return CheckedBody(std::forward<Body>(body));
    }
    template <class Body>
    HRESULT WithDeviceLock(Body&& body) {
        return WithDeviceLock(std::forward<Body>(body), [] {});
    }

    // Whether a scanner object exists (operations that need the device answer WREN_E_PROGRAMMER
    // before it does).
    bool HaveScanner() const { return static_cast<bool>(m_pScanner); }
    // The log writer (never null while the owner lives).
    CWrenLog& Log() const { return *m_pLog; }
    // Drops every toolkit interface, the scanner object last.
    void ReleaseInterfaces();

    // ---- Toolkit interfaces; null when the scanner object does not answer them --------------
    wren::ComPtr<IScanner> m_pScanner;
    wren::ComPtr<IADF2> m_pADF2;
    wren::ComPtr<IADF4> m_pADF4;
    wren::ComPtr<IXPA> m_pXPA;
    wren::ComPtr<IXPA2> m_pXPA2;
    wren::ComPtr<IXPA3> m_pXPA3;
    wren::ComPtr<IDeviceValues> m_pDeviceValues;
    wren::ComPtr<ICompression> m_pCompression;
    wren::ComPtr<ILampTimer> m_pLampTimer;
    wren::ComPtr<IControlPanel> m_pControlPanel;
    wren::ComPtr<IHWProperty> m_pHWProperty;
    wren::ComPtr<IADF3> m_pADF3;
    wren::ComPtr<ISensor> m_pSensor;
    wren::ComPtr<IReserve> m_pReserveIntf;
    wren::ComPtr<ISPF> m_pSPF;
    wren::ComPtr<IResCCD> m_pResCCD;
    wren::ComPtr<IXPATemplate> m_pXPATemplate;
    wren::ComPtr<IEvents> m_pEvents;
    wren::ComPtr<IResolution> m_pResolution;

    // ---- Connection --------------------------------------------------------------------------
    DWORD m_hConnection = 0;
    // The status code of the latest toolkit call: every call passes its address last.
    DWORD m_dwErrorCode = 0;
    DeviceCaps m_caps;
    // The latest translated failure, handed out (once) by getHeronErrorInfo.
    _HERON_ERROR_INFO m_errorInfo{};
    std::unique_ptr<CWrenLog> m_pLog;

  private:
    template <class Body>
    static HRESULT CheckedBody(Body&& body) {
        static_assert(std::is_same_v<decltype(body()), HRESULT>, "the body answers an HRESULT");
        return std::forward<Body>(body)();
    }
};

}  // namespace wren
