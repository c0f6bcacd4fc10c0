// CWren: the implementation class of the interface chain IWren .. IWren16. Its virtual table is
// the chain's (slots 0 .. 148) followed by the internal operations below, in this order. The
// object has no lock of its own and is used from one thread at a time (cancelScan excepted).
//
// Connection states:
//
//   Created --initDriver ok--> Open --closeDriver--> Closed --initDriver ok--> Open ...
//      |                                               ^
//      +---------------initDriver failed---------------+  (device may stay open: closeDriver
//                                                          closes whatever m_pScanner holds)
#pragma once

#include <memory>
#include <string>

#include <wren/errors.h>
#include <wren/interfaces.h>
#include "driver/attribute_store.h"
#include "driver/born_on_date.h"
#include "scan/lamp.h"
#include "scan/scan_job.h"
#include "scan/services.h"
#include "session/device_session.h"
#include "toolkit/companions.h"
#include "toolkit/heron.h"

class CLogSettings;

namespace wren::driver {

// What the caller asked to open: the connection type and, from initDriver2, the device record.
struct OpeningRequest {
    DWORD m_ioType = 0;
    SCAN_DEV_INFO_EX m_scanDevInfo{};
    DWORD m_bHaveScanDevInfo = 0;
};

// What the opening learned of who the device is; a new opening starts from an empty one.
struct DeviceIdentity {
    std::unique_ptr<CNVSWBornOnDate> m_pBornOnDate;
    WCHAR m_wszContextId[256]{};
};

// The state of a scan: its toolkit records, the stored properties, geometry and image type, the
// feeder job and the hardware colour matrix.
struct ScanState {
    SCANNER_PARAMETERS m_scanParams{};
    BUFFER_INFO m_bufferInfo{};
    wren::scan::CompressionState m_compression;  // the type chosen and the JPEG level
    char m_bADFJobActive = 0;
    char m_bDuplexEnabled = 0;  // the duplex answer cached when an ADF job began
    _SCAN_PROPS_4 m_scanProps{};
    char m_bScanPropsValid = 0;
    _GEOM_CONTROL m_geomControl{};
    char m_bGeomValid = 0;
    _IMAGE_TYPE m_imageType{RGB, 8, 0};
    double m_hwMatrix[9]{};
    char m_bHWMatrixSet = 0;
};

// The network reservation.
struct NetworkState {
    char m_bReserved = 0;
};

}  // namespace wren::driver

// The device session is a base, so the toolkit interfaces, m_hConnection, m_dwErrorCode, m_caps
// and m_errorInfo are the object's own members and subsystem code can be handed the session alone.
class CWren : public IWren16, protected wren::DeviceSession {
  public:
    // IWren
    HRESULT initDriver(GUID clsidHeron, WCHAR* wszDevName, USHORT wIOType,
                       WCHAR* wszModelNumber) override;
    HRESULT closeDriver() override;
    HRESULT getGeomControl(_GEOM_CONTROL* pGeomControl) override;
    HRESULT initGeom(_GEOM_CONTROL* pGeomControl, char bScannerDemoire, char* pbDemoireSmoothOn,
                     char* pbHighResFilterOn) override;
    HRESULT initImtyp(_IMAGE_TYPE* pImageType) override;
    HRESULT getScanCount(LONG* scanCount) override;
    HRESULT getBornOnDate(ULONG* pBornOnDate) override;
    HRESULT firstScanInit(_SCAN_PROPS* pScanProps) override;
    HRESULT secondScanInit(ULONG* pixelWidth, ULONG* pixelHeight) override;
    HRESULT finalScanInit() override;
    HRESULT scanTerm() override;
    HRESULT scan(SHORT phase, BYTE* pBuf, ULONG requestedSize, ULONG* pActualSize,
                 ULONG bytesPerLine) override;
    HRESULT maxExtentX(char useXPA, char useADF, LONG* maxExtent) override;
    HRESULT maxExtentY(char useXPA, char useADF, LONG* maxExtent) override;
    HRESULT xpaReady(char* pbXPAReady) override;
    HRESULT adfAvailable(char* pbADFAvailable) override;
    HRESULT adfReady(char* pbADFReady) override;
    HRESULT getLampStatus(char* pbLampOn, char bXPA) override;
    HRESULT lampOn(char bXPA) override;
    HRESULT adfAbortStack() override;
    HRESULT maxOpticalResolution(ULONG* pMaxResolution) override;
    HRESULT maxPixelDepth(char useXPA, char useADF, ULONG* pMaxPixDepth) override;
    HRESULT scannerHasColor(char* pbHasColor) override;
    HRESULT needsGammaTable(char* pbNeedsGammaTable) override;
    HRESULT setGammaTable(ULONG bytesPerChannel, BYTE* pTonemapRed, BYTE* pTonemapGreen,
                          BYTE* pTonemapBlue) override;
    HRESULT getGammaEntriesPerChannel(ULONG* pdwGammaEntriesPerChannel) override;
    HRESULT getGammaMaxEntryValue(ULONG* pdwGammaGammaMaxEntryValue) override;
    HRESULT getGammaBytesPerEntry(ULONG* pdwGammaBytesPerEntry) override;
    HRESULT getNegCoeffs(_COLOR_COEFFS* pNegColorCoeffs) override;
    HRESULT getSlideCoeffs(_COLOR_COEFFS* pSlideColorCoeffs) override;
    HRESULT getKchromeSlideCoeffs(_COLOR_COEFFS* pkchromeSlideColorCoeffs) override;
    HRESULT getSlideMatrix(double slideMatrix[9]) override;
    HRESULT getADFMatrix(double ADFMatrix[9]) override;
    HRESULT getPrintMatrix(double printMatrix[9]) override;
    HRESULT getNeg3x3Matrix(double negMatrix[9]) override;
    HRESULT getNeg6x3Matrix(double neg6x3Matrix[9]) override;
    HRESULT getSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS* pSharpSmoothCoeffs) override;
    HRESULT getFlatbedCoeffs(_COLOR_COEFFS* pFlatbedColorCoeffs) override;
    HRESULT getDarkTuningCoeffs(_DARK_TUNING_COEFFS* pDarkTuningCoeffs) override;
    HRESULT getADFMatrixMaxPix(double ADFMatrix[9]) override;
    HRESULT getPrintMatrixMaxPix(double printMatrix[9]) override;
    HRESULT getFlatbedCoeffsMaxPix(_COLOR_COEFFS* pFlatbedColorCoeffs) override;
    HRESULT getSharpSmoothCoeffsMaxPix(_SHARP_SMOOTH_COEFFS* pSharpSmoothCoeffs) override;
    HRESULT getDefaults(_DEFAULTS* pDefaults) override;
    HRESULT getCompressionTypesAvailable(COMPRESSION_TYPE* pCompressionTypes) override;
    HRESULT setCompressionType(COMPRESSION_TYPE compressionType) override;
    HRESULT getADFType(ADFTYPE* pADFType) override;
    HRESULT setLampTimeout(LAMP_STATE m_lampTimeout) override;
    HRESULT setLCDScanToString(BSTR LCDScanToString) override;
    HRESULT getExclusionAreas(ULONG* pNumAreas, _EXCLUSION_AREAS** ppExclusionAreas) override;
    HRESULT getCompressionType(COMPRESSION_TYPE* pCompressionType) override;
    HRESULT getXPARotation(ULONG* pXPARotation) override;
    HRESULT getADFCanDetectEndOfPage(char* pbCanDetectEOP) override;
    HRESULT getSpecialMaxPixProcessing(char* pbSpecial48bitProcessing) override;
    HRESULT getRescanCapable(char* pbRescanCapable) override;
    HRESULT getScannerPageFedFromADF(char* pbScannerPageFedFromADF) override;
    HRESULT getScannerLocked(char* pbScannerLocked) override;
    HRESULT unlockScanner() override;
    HRESULT minResolution(char useXPA, char useADF, LONG* minResolution) override;
    HRESULT maxResolutionX(char useXPA, char useADF, LONG* maxResolution) override;
    HRESULT maxResolutionY(char useXPA, char useADF, LONG* maxResolution) override;
    HRESULT getScannerType(SCANNER_TYPE* scannerType) override;
    // IWren2
    HRESULT getDarkTuningCoeffs2(_DARK_TUNING_COEFFS_2* pDarkTuningCoeffs) override;
    // IWren3
    HRESULT getADFCoeffs(_COLOR_COEFFS* pADFColorCoeffs) override;
    HRESULT initHWSharpening(ULONG sharpeningLevel, char* pHWsharpeningAvailable) override;
    HRESULT getGrayMatrixCoeffs(_GRAY_MATRIX_COEFFS* pGrayMatrixCoeffs) override;
    HRESULT HWMatrixAvail(char* pHWMatrixAvailable) override;
    HRESULT initHWMatrix(double HWMatrix[9]) override;
    HRESULT getSlideDefaultSelection(_SELECTION_AREA* pSelectionArea) override;
    HRESULT getNegDefaultSelection(_SELECTION_AREA* pSelectionArea) override;
    HRESULT getFirmwareVersion(LPWSTR* ppFWVersion) override;
    HRESULT getNetworkState(NETWORK_STATES* pNetworkState) override;
    HRESULT putNetworkState(NETWORK_STATES networkState) override;
    HRESULT getDuplexAvailable(char* pDuplexAvailable) override;
    HRESULT getDuplexEnabled(char* pDuplexEnabled) override;
    HRESULT getADFRotation(ULONG* pADFRotation) override;
    HRESULT initGeom2(_GEOM_CONTROL* pGeomControl, char bScannerDemoire, char* pbDemoireSmoothOn,
                      HIGH_RES_FILTER* pHighResFilter) override;
    HRESULT getRescanCapable2(char* pbRescanCapable, char useADF) override;
    // IWren4
    HRESULT getSharpSmoothCoeffs2(_SHARP_SMOOTH_COEFFS_2* pSharpSmoothCoeffs) override;
    HRESULT getDeEchoFilter(char useXPA, ULONG* pDeEchoFilter) override;
    // IWren5
    HRESULT firstScanInit2(_SCAN_PROPS_2* pScanProps) override;
    HRESULT getDuplexSWControlAvailable(char* pDuplexSWControlAvailable) override;
    // IWren6
    HRESULT getSlideSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS* pSharpSmoothCoeffs) override;
    HRESULT getSlideSharpSmoothCoeffs2(_SHARP_SMOOTH_COEFFS_2* pSharpSmoothCoeffs) override;
    HRESULT getNegSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS* pSharpSmoothCoeffs) override;
    HRESULT getNegSharpSmoothCoeffs2(_SHARP_SMOOTH_COEFFS_2* pSharpSmoothCoeffs) override;
    // IWren7
    HRESULT getSoftenCenterCoeffs(_SOFTEN_CENTER_COEFFS* pSoftenCenterCoeffs) override;
    HRESULT getFlatbedDestreakCoeffs(ULONG* pNumCoeffs,
                                     _DESTREAK_COEFFS** ppDestreakCoeffs) override;
    HRESULT getSlideDestreakCoeffs(ULONG* pNumCoeffs, _DESTREAK_COEFFS** ppDestreakCoeffs) override;
    HRESULT getNegDestreakCoeffs(ULONG* pNumCoeffs, _DESTREAK_COEFFS** ppDestreakCoeffs) override;
    // IWren8
    HRESULT maxExtentX2(char useXPA, USHORT XPATemplate, char useADF, LONG* maxExtent) override;
    HRESULT maxExtentY2(char useXPA, USHORT XPATemplate, char useADF, LONG* maxExtent) override;
    HRESULT getXPARotation2(USHORT XPATemplate, ULONG* pXPARotation) override;
    HRESULT getFlatbedDustnscratchCoeffs(ULONG* pNumCoeffs,
                                         _DUSTNSCRATCH_COEFFS** ppDustnscratchCoeffs) override;
    HRESULT getSlideDustnscratchCoeffs(ULONG* pNumCoeffs,
                                       _DUSTNSCRATCH_COEFFS** ppDustnscratchCoeffs) override;
    HRESULT getNegDustnscratchCoeffs(ULONG* pNumCoeffs,
                                     _DUSTNSCRATCH_COEFFS** ppDustnscratchCoeffs) override;
    HRESULT getScannerModelNumber(WCHAR** ppModelNumber) override;
    HRESULT getXPAModelNumber(WCHAR** ppModelNumber) override;
    // IWren9
    HRESULT getLargeFormatDustnscratchCoeffs(ULONG* pNumCoeffs,
                                             _DUSTNSCRATCH_COEFFS** ppDustnscratchCoeffs) override;
    // IWren10
    HRESULT firstScanInit3(_SCAN_PROPS_3* pScanProps) override;
    HRESULT getXPAMirror(USHORT XPATemplate, char* pXPAMirror) override;
    HRESULT getNegCoeffs2(_COLOR_COEFFS_FIX* pNegColorCoeffs) override;
    HRESULT getSlideCoeffs2(_COLOR_COEFFS_FIX* pSlideColorCoeffs) override;
    HRESULT getKchromeSlideCoeffs2(_COLOR_COEFFS_FIX* pkchromeSlideColorCoeffs) override;
    HRESULT getFlatbedCoeffs2(_COLOR_COEFFS_FIX* pFlatbedColorCoeffs) override;
    HRESULT getADFCoeffs2(_COLOR_COEFFS_FIX* pADFColorCoeffs) override;
    HRESULT getFlatbedCoeffsMaxPix2(_COLOR_COEFFS_FIX* pFlatbedColorCoeffs) override;
    // IWren11
    HRESULT getPrintDarkValuesFix(_DARK_VALUES_FIX* pDarkValues) override;
    HRESULT getSlideDarkValuesFix(_DARK_VALUES_FIX* pDarkValues) override;
    HRESULT getNegDarkValuesFix(_DARK_VALUES_FIX* pDarkValues) override;
    // IWren12
    HRESULT firstScanInit4(_SCAN_PROPS_4* pScanProps) override;
    HRESULT getSlideLogMatrix(double slideLogMatrix[6]) override;
    HRESULT get6ColorCapable(char* pbyCanDo) override;
    HRESULT getHWDSCapable(char* pbyCanDo) override;
    HRESULT getEnhancedDefaults(_ENHANCED_DEFAULTS* pDefaults) override;
    HRESULT getS3LPrintMatrix(double printMatrix[9]) override;
    HRESULT getPrintLogMatrix(double printLogMatrix[6]) override;
    HRESULT getS3LPrintLogMatrix(double printLogMatrix[6]) override;
    HRESULT getKchromeSlideMatrix(double slideMatrix[9]) override;
    HRESULT getKchromeSlideLogMatrix(double slideLogMatrix[6]) override;
    HRESULT getS3LSlideMatrix(double slideMatrix[9]) override;
    HRESULT getS3LSlideLogMatrix(double slideLogMatrix[6]) override;
    HRESULT getS3LKchromeSlideMatrix(double slideMatrix[9]) override;
    HRESULT getS3LKchromeSlideLogMatrix(double slideLogMatrix[6]) override;
    HRESULT getS3LNeg3x3Matrix(double negMatrix[9]) override;
    HRESULT getS3LNeg3x6Matrix(double neg3x6Matrix[9]) override;
    HRESULT getS3LFlatbedCoeffs(_COLOR_COEFFS_FIX* pFlatbedColorCoeffs) override;
    HRESULT getS3LSlideCoeffs(_COLOR_COEFFS_FIX* pSlideColorCoeffs) override;
    HRESULT getS3LKchromeSlideCoeffs(_COLOR_COEFFS_FIX* pSlideColorCoeffs) override;
    HRESULT getS3LNegCoeffs(_COLOR_COEFFS_FIX* pNegColorCoeffs) override;
    HRESULT getHWSlideDustnscratchCoeffs(ULONG* pNumCoeffs,
                                         _HW_DUSTNSCRATCH_COEFFS** ppDustnscratchCoeffs) override;
    HRESULT getHWLargeFormatDustnscratchCoeffs(
        ULONG* pNumCoeffs, _HW_DUSTNSCRATCH_COEFFS** ppDustnscratchCoeffs) override;
    HRESULT getHWNegDustnscratchCoeffs(ULONG* pNumCoeffs,
                                       _HW_DUSTNSCRATCH_COEFFS** ppDustnscratchCoeffs) override;
    HRESULT getWCF(BYTE* pBuf, ULONG* requestedSize) override;
    HRESULT getNegOECFCoeffs(double negOECFcoeffs[6]) override;
    HRESULT getS3LNegOECFCoeffs(double negOECFcoeffs[6]) override;
    HRESULT cancelScan() override;
    HRESULT scan2(SHORT phase, BYTE* pBuf, ULONG requestedSize, ULONG* pActualSize,
                  ULONG bytesPerLine, ULONG dwTimeout) override;
    HRESULT getNotificationEvents(LONG* pAppEvents, LONG* pDriverEvents) override;
    HRESULT subscribeDriverEvents(LONG events, IUnknown* pEventNotify) override;
    HRESULT unsubscribeDriverEvents(LONG events) override;
    // IWren13
    HRESULT getHeronErrorInfo(_HERON_ERROR_INFO* pHeronErrorInfo) override;
    HRESULT initDriver2(SCAN_DEV_INFO_EX* pSDI) override;
    // IWren14
    HRESULT getBWThresholdDefaults(_BW_THRESHOLD_DEFAULTS* pBWThresholdDefaults) override;
    // IWren15
    HRESULT getPreviewResolutions(_PREVIEW_RESOLUTIONS* pPreviewResolutions) override;
    // IWren16
    HRESULT getBezelAreas(_BEZEL_AREAS* pBezelAreas) override;

    // ---- Internal operations, in slot order after the chain ------------------------------------
    virtual HRESULT setupScanParam();
    virtual void loadScanAttrib() = 0;
    // Translates a failed toolkit call and records it for getHeronErrorInfo
    // (DeviceSession::MapHeronError, which subsystem code calls).
    virtual HRESULT mapHeronError(HRESULT hr, DWORD heronStatus);
    virtual HRESULT getCompressionLevel();
    virtual HRESULT setDitherMatrix();
    virtual HRESULT setConvolutionMatrix();
    virtual HRESULT setRGBMatrix();
    virtual HRESULT setADFOptions();
    virtual HRESULT createScanner(CLSID clsidHeron, LPCWSTR wszModelNumber, IUnknown** ppScanner);
    virtual void fillResLists(_GEOM_CONTROL* pGeomControl);
    virtual BOOL GetResInfo(const _GEOM_CONTROL* pRequest, DISCRETE_RESCCD* pResult);
    virtual HRESULT adfJobBegin();
    virtual HRESULT adfJobEnd();
    virtual ~CWren();

  protected:
    CWren();
    CWren(const CWren&) = delete;
    CWren& operator=(const CWren&) = delete;

    // The attribute store while the driver is open, else null.
    const CScanAttrib* OpenStore() const;
    // The model number of the flatbed record as text (it need not be terminated).
    std::string ScannerModelNumber() const;
    // getDuplexEnabled's answer, off when the query fails.
    bool DuplexOn();
    // Forgets what an earlier opening learned, so nothing of another device survives.
    void ForgetPreviousDevice();
    // The open device as subsystem code takes it.
    wren::DeviceSession& Session() { return *this; }
    // The scan pipeline's view of the object for one call; `calls` reaches the object's own
    // operations (driver/scan_pipeline_methods.cpp).
    class ScanCalls;
    friend class ScanCalls;
    wren::scan::ScanContext ScanPipeline(wren::scan::ScanOwner& calls);
    // The compression settings of finalScanInit (step 5), on a device with compression.
    HRESULT CompressionStep();

    // ---- The opening, step by step: each step records into the running status and runs only
    // while it is a success (unless it says otherwise).
    HRESULT OpenDevice(GUID clsidHeron, WCHAR* wszDevName, USHORT wIOType, WCHAR* wszModelNumber);
    // The toolkit's scanner object in m_pScanner; the creation's or the query's failure.
    HRESULT CreateScannerObject(GUID clsidHeron, WCHAR* wszModelNumber);
    void QueryOptionalInterfaces();
    void ReadScannerCaps(wren::RunningStatus& status);  // runs whatever the status is
    void ReadFeederCaps(wren::RunningStatus& status);
    void ReadTransparencyCaps(wren::RunningStatus& status);
    void ReadPanelAndSensorCaps(wren::RunningStatus& status);
    void ReadDeviceValues(wren::RunningStatus& status);
    void ReadCompressionCaps(wren::RunningStatus& status);
    void ReadResolutionCaps(wren::RunningStatus& status);
    void FindLampInUse(wren::RunningStatus& status);
    void LookUpContextId(wren::RunningStatus& status, const WCHAR* wszDevName);
    void FinishOpening(wren::RunningStatus& status);

    wren::driver::OpeningRequest m_opening;
    wren::driver::DeviceIdentity m_identity;
    wren::scan::LampState m_lamp;
    wren::driver::ScanState m_scan;
    wren::driver::NetworkState m_network;
    // The scan pipeline's own state: page lock, preparation, fed sheet, transfer and the worker.
    wren::scan::ScanJob m_scanJob;
    char m_bDriverOpen = 0;

    // ---- Owned objects -------------------------------------------------------------------------
    wren::driver::ScanAttribPtr m_pScanAttrib;
    CLogSettings* m_pLogSettings = nullptr;
};
