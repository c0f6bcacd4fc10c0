/*
 * Holds the toolkit interfaces of an open device and turns their failures into driver results.
 * MapHeronError records the HRESULT and status first, then gives TranslateHeronError the few
 * device facts it may need. The destructor lets go of the interfaces through ReleaseInterfaces,
 * which may also be called earlier, since resetting an empty pointer does nothing.
 */
#include "session/device_session.h"

#include "errors/heron_error_map.h"

namespace wren {

DeviceSession::DeviceSession() = default;

DeviceSession::~DeviceSession() {
    ReleaseInterfaces();
}

void DeviceSession::ReleaseInterfaces() {
    // Reverse declaration order, the scanner last.
    m_pResolution.reset();
    m_pEvents.reset();
    m_pXPATemplate.reset();
    m_pResCCD.reset();
    m_pSPF.reset();
    m_pReserveIntf.reset();
    m_pSensor.reset();
    m_pADF3.reset();
    m_pHWProperty.reset();
    m_pControlPanel.reset();
    m_pLampTimer.reset();
    m_pCompression.reset();
    m_pDeviceValues.reset();
    m_pXPA3.reset();
    m_pXPA2.reset();
    m_pXPA.reset();
    m_pADF4.reset();
    m_pADF2.reset();
    m_pScanner.reset();
}

HRESULT DeviceSession::MapHeronError(HRESULT hr, DWORD heronStatus) {
    m_errorInfo.bInitialized = 1;
    m_errorInfo.hr = hr;
    m_errorInfo.dwErrorCode = heronStatus;

    HeronDeviceFacts facts;
    facts.scrollFed = m_caps.m_scannerCaps.wPaperPath == H_PATH_SCROLL;
    // Only a device with IADF4 can be asked for a jam location; without it the query stays unset.
    if (m_pADF4) {
        facts.queryJamLocation = [this](DWORD* location) {
            return m_pADF4->GetJamLocation(m_hConnection, location);
        };
    }
    const HRESULT result = TranslateHeronError(hr, heronStatus, facts);
    if (m_pLog)
        m_pLog->LogF(0x40, "CWren::mapHeronError heronError %d  wrenError 0x%08x ",
                     static_cast<int>(heronStatus), static_cast<unsigned>(result));
    return result;
}

}  // namespace wren
