// The scan pipeline's methods: argument checks and traces, then the pipeline code of scan/ on the
// device session. The pipeline reaches the object's own operations (adfReady, lampOn,
// setupScanParam, ...) through ScanCalls, so each of them traces itself and a derived driver's
// version is the one that runs.
#include "driver/method.h"
#include "driver/wren_driver.h"
#include "scan/feeder_job.h"
#include "scan/network_state.h"
#include "scan/scan_setup.h"
#include "scan/scan_transfer.h"

using wren::driver::kWithWrenError;
using wren::driver::Method;
using wren::driver::MethodTrace;

// Connects the driver's scan interface to the pipeline functions in wren::scan. A typical method
// checks its arguments, builds a ScanCalls and a context on the stack, runs one pipeline function
// and records a failure as the driver error. The pipeline calls back through ScanCalls into the
// driver's methods, some of which enter the pipeline again with a fresh ScanCalls and context, so
// calls can nest. State that must last between calls lives in driver members such as m_scan and
// m_scanJob; this adapter holds just a reference to the driver.
class CWren::ScanCalls final : public wren::scan::ScanOwner {
  public:
    explicit ScanCalls(CWren& driver) : m_driver(driver) {}
    HRESULT SetupScanParam() override { return m_driver.setupScanParam(); }
    HRESULT AdfReady(char* pbADFReady) override { return m_driver.adfReady(pbADFReady); }
    HRESULT AdfJobBegin() override { return m_driver.adfJobBegin(); }
    HRESULT AdfJobEnd() override { return m_driver.adfJobEnd(); }
    HRESULT GetDuplexEnabled(char* pDuplexEnabled) override {
        return m_driver.getDuplexEnabled(pDuplexEnabled);
    }
    // lampOn brings its own checks: E_INVALIDARG for bXPA without m_pXPA, and no switching when
    // the lamp is already on.
    HRESULT LampOn(char bXPA) override { return m_driver.lampOn(bXPA); }
    // The one step whose driver method has a different name: it runs CompressionStep, not
    // setCompressionType.
    HRESULT SetCompression() override { return m_driver.CompressionStep(); }
    HRESULT SetDitherMatrix() override { return m_driver.setDitherMatrix(); }
    HRESULT SetConvolutionMatrix() override { return m_driver.setConvolutionMatrix(); }
    HRESULT SetRGBMatrix() override { return m_driver.setRGBMatrix(); }
    HRESULT SetADFOptions() override { return m_driver.setADFOptions(); }
    HRESULT HWMatrixAvail(char* pAvailable) override { return m_driver.HWMatrixAvail(pAvailable); }
    HRESULT GetNetworkState(NETWORK_STATES* pState) override {
        return m_driver.getNetworkState(pState);
    }
    HRESULT PutNetworkState(NETWORK_STATES state) override {
        return m_driver.putNetworkState(state);
    }

  private:
    CWren& m_driver;
};

// The initialiser is positional, so its order has to follow ScanContext; neighbours of the same
// type could be swapped without a compile error. Callers declare calls before the context, so it
// is still alive whenever the pipeline calls back.
wren::scan::ScanContext CWren::ScanPipeline(wren::scan::ScanOwner& calls) {
    return {Session(),
            calls,
            m_scanJob,
            m_lamp,
            m_scan.m_scanProps,
            m_scan.m_scanParams,
            m_scan.m_bufferInfo,
            m_scan.m_bADFJobActive,
            m_scan.m_bDuplexEnabled,
            m_network.m_bReserved,
            m_caps.m_scanCount,
            m_opening.m_ioType,
            m_scan.m_hwMatrix};
}

// ---- Setup ------------------------------------------------------------------------------------

HRESULT CWren::secondScanInit(ULONG* pixelWidth, ULONG* pixelHeight) {
    // Null pointers are reported before a missing scanner. These checks return without passing
    // through t.WrenError, so the driver error in the trace stays S_OK for them.
    return Method("CWren::secondScanInit", kWithWrenError, [&](MethodTrace& t) {
        RETURN_HR_IF_NULL(E_POINTER, pixelWidth);
        RETURN_HR_IF_NULL(E_POINTER, pixelHeight);
        RETURN_HR_IF(WREN_E_PROGRAMMER, !HaveScanner());
        ScanCalls calls(*this);
        auto c = ScanPipeline(calls);
        return t.WrenError(wren::scan::SecondScanInit(c, pixelWidth, pixelHeight));
    });
}

HRESULT CWren::finalScanInit() {
    return Method("CWren::finalScanInit", kWithWrenError, [&](MethodTrace& t) {
        RETURN_HR_IF(WREN_E_PROGRAMMER, !HaveScanner());
        ScanCalls calls(*this);
        auto c = ScanPipeline(calls);
        return t.WrenError(wren::scan::FinalScanInit(c));
    });
}

// Leaves a trace and touches no device; S_OK lets the pipeline's dither step count as done.
// setConvolutionMatrix works the same way.
HRESULT CWren::setDitherMatrix() {
    return Method("CWren::setDitherMatrix", [] { return S_OK; });
}

HRESULT CWren::setConvolutionMatrix() {
    return Method("CWren::setConvolutionMatrix", [] { return S_OK; });
}

// The pipeline can reach this through ScanCalls while it is already running; a second context is
// then built over the same driver.
HRESULT CWren::setRGBMatrix() {
    return Method("CWren::setRGBMatrix", kWithWrenError, [&](MethodTrace& t) {
        ScanCalls calls(*this);
        auto c = ScanPipeline(calls);
        return t.WrenError(wren::scan::SetRGBMatrix(c));
    });
}

HRESULT CWren::setADFOptions() {
    return Method("CWren::setADFOptions", kWithWrenError, [&](MethodTrace& t) {
        ScanCalls calls(*this);
        auto c = ScanPipeline(calls);
        return t.WrenError(wren::scan::SetADFOptions(c));
    });
}

// ---- Transfer ---------------------------------------------------------------------------------

HRESULT CWren::scan(SHORT phase, BYTE* pBuf, ULONG requestedSize, ULONG* pActualSize,
                    ULONG bytesPerLine) {
    // Supplies the default timeout and opens no trace of its own, since scan2 does.
    return scan2(phase, pBuf, requestedSize, pActualSize, bytesPerLine, wren::scan::kScanTimeoutMs);
}

HRESULT CWren::scan2(SHORT phase, BYTE* pBuf, ULONG requestedSize, ULONG* pActualSize,
                     ULONG bytesPerLine, ULONG dwTimeout) {
    return Method("CWren::scan2", kWithWrenError, [&](MethodTrace& t) {
        // A request for 0 bytes passes without a scanner: with none present, a requestedSize of
        // 4096 answers WREN_E_PROGRAMMER, while 0 still takes the phase to Scan2.
        RETURN_HR_IF(WREN_E_PROGRAMMER, !HaveScanner() && requestedSize != 0);
        ScanCalls calls(*this);
        auto c = ScanPipeline(calls);
        return t.WrenError(
            wren::scan::Scan2(c, phase, pBuf, requestedSize, pActualSize, bytesPerLine, dwTimeout));
    });
}

// Makes no scanner check, so a cancel reaches the pipeline whatever state the session is in;
// scanTerm does the same.
HRESULT CWren::cancelScan() {
    return Method("CWren::cancelScan", kWithWrenError, [&](MethodTrace& t) {
        ScanCalls calls(*this);
        auto c = ScanPipeline(calls);
        return t.WrenError(wren::scan::CancelScan(c));
    });
}

HRESULT CWren::scanTerm() {
    return Method("CWren::scanTerm", kWithWrenError, [&](MethodTrace& t) {
        ScanCalls calls(*this);
        auto c = ScanPipeline(calls);
        return t.WrenError(wren::scan::ScanTerm(c));
    });
}

// ---- Feeder job -------------------------------------------------------------------------------

HRESULT CWren::adfReady(char* pbADFReady) {
    return Method("CWren::adfReady", kWithWrenError, [&](MethodTrace& t) {
        RETURN_HR_IF_NULL(E_POINTER, pbADFReady);
        ScanCalls calls(*this);
        auto c = ScanPipeline(calls);
        return t.WrenError(wren::scan::AdfReady(c, pbADFReady));
    });
}

// Ends the job through adfJobEnd, inside a trace of its own. A driver error is recorded in the
// inner trace; the outer one shows just the result.
HRESULT CWren::adfAbortStack() {
    return Method("CWren::adfAbortStack", [&] { return adfJobEnd(); });
}

// Beginning a job needs a scanner. adfJobEnd has no such check, so ending one is not refused at
// this level when the scanner is gone.
HRESULT CWren::adfJobBegin() {
    return Method("CWren::adfJobBegin", kWithWrenError, [&](MethodTrace& t) {
        RETURN_HR_IF(WREN_E_PROGRAMMER, !HaveScanner());
        ScanCalls calls(*this);
        auto c = ScanPipeline(calls);
        return t.WrenError(wren::scan::AdfJobBegin(c));
    });
}

HRESULT CWren::adfJobEnd() {
    return Method("CWren::adfJobEnd", kWithWrenError, [&](MethodTrace& t) {
        ScanCalls calls(*this);
        auto c = ScanPipeline(calls);
        return t.WrenError(wren::scan::AdfJobEnd(c));
    });
}

// ---- Network reservation ----------------------------------------------------------------------

HRESULT CWren::getNetworkState(NETWORK_STATES* pNetworkState) {
    return Method("CWren::getNetworkState", kWithWrenError, [&](MethodTrace& t) {
        RETURN_HR_IF_NULL(E_POINTER, pNetworkState);
        ScanCalls calls(*this);
        auto c = ScanPipeline(calls);
        return t.WrenError(wren::scan::GetNetworkState(c, pNetworkState));
    });
}

// The requested state is handed on as given, with no range check at this level. The pipeline can
// also come back here through ScanCalls, which adds a nested trace.
HRESULT CWren::putNetworkState(NETWORK_STATES networkState) {
    return Method("CWren::putNetworkState", kWithWrenError, [&](MethodTrace& t) {
        ScanCalls calls(*this);
        auto c = ScanPipeline(calls);
        return t.WrenError(wren::scan::PutNetworkState(c, networkState));
    });
}
