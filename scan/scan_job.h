// What the scan pipeline works on: the open device (the session), the pipeline's own state on the
// driver object, the records the setup negotiated, and the driver's own operations that the
// pipeline calls through the driver object (so each leaves its trace, and a derived driver's
// version is the one that runs). The driver builds a ScanContext for each call of a pipeline
// method; the pipeline never sees the driver object itself.
#pragma once

#include <atomic>

#include <wren/records.h>
#include "scan/lamp.h"
#include "scan/scan_thread.h"
#include "session/device_session.h"

namespace wren::scan {

// The pipeline's state on the driver object (false or 0 at construction).
struct ScanJob {
    // The device lock that secondScanInit takes and scanTerm gives back is held.
    char m_bLocked = 0;
    // The toolkit's preparation after a warm-up ran since the last warm-up wait.
    char m_bScanPrepared = 0;
    // A sheet is in the feeder for this page, and the page length its feed reported, x 30.
    char m_bPaperFed = 0;
    DWORD m_adfPageLength = 0;
    // Pages ended in the running feeder job.
    DWORD m_adfPageCount = 0;
    // A page transfer was started by scan2 and not yet ended by scanTerm.
    char m_bScanning = 0;
    // A cancel was asked for (cancelScan, also from another thread) or reported by the device.
    std::atomic<char> m_bCancelPressed{0};
    ScanThreadHeron2 m_ScanThreadHeron2;
};

// The driver's own operations, called through the driver object.
class ScanOwner {
  public:
    virtual HRESULT SetupScanParam() = 0;
    virtual HRESULT AdfReady(char* pbADFReady) = 0;
    virtual HRESULT AdfJobBegin() = 0;
    virtual HRESULT AdfJobEnd() = 0;
    virtual HRESULT GetDuplexEnabled(char* pDuplexEnabled) = 0;
    virtual HRESULT LampOn(char bXPA) = 0;
    // The compression settings of finalScanInit (run only on a device with compression).
    virtual HRESULT SetCompression() = 0;
    virtual HRESULT SetDitherMatrix() = 0;
    virtual HRESULT SetConvolutionMatrix() = 0;
    virtual HRESULT SetRGBMatrix() = 0;
    virtual HRESULT SetADFOptions() = 0;
    virtual HRESULT HWMatrixAvail(char* pHWMatrixAvailable) = 0;
    virtual HRESULT GetNetworkState(NETWORK_STATES* pNetworkState) = 0;
    virtual HRESULT PutNetworkState(NETWORK_STATES networkState) = 0;

  protected:
    ~ScanOwner() = default;
};

// One pipeline call's view of the driver object.
struct ScanContext {
    DeviceSession& session;
    ScanOwner& owner;
    ScanJob& job;
    LampState& lamp;
    // The stored scan properties (firstScanInit*) and the toolkit records built from them.
    const _SCAN_PROPS_4& props;
    SCANNER_PARAMETERS& scanParams;
    BUFFER_INFO& bufferInfo;
    // The feeder job: running, and the duplex answer cached when it began.
    char& adfJobActive;
    char& duplexEnabled;
    // The network reservation (and the device lock that goes with it) is held.
    char& reserved;
    // The device's scan counter, one more for every page that scanTerm ends.
    DWORD& scanCount;
    DWORD ioType;  // 5 and 8: a network connection
    // The hardware colour matrix that initHWMatrix stored.
    const double* hwMatrix;
};

inline bool IsNetworkConnection(DWORD ioType) {
    return ioType == H_IO_IP || ioType == H_IO_USB_OVER_IP;
}

// The status code each toolkit call of the pipeline passes last.
inline DWORD* Status(ScanContext& c) {
    return &c.session.m_dwErrorCode;
}

}  // namespace wren::scan
