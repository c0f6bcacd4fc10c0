// The device toolkit's interfaces, as the driver calls them. Every operation returns an HRESULT
// (negative = failure), takes the connection handle from IScanner::Open first and the address of
// a DWORD last, into which the toolkit writes its status code (HERR_*, toolkit/errors.h; 0 when
// the call succeeded). Slot numbers in the comments are vtable slots (0..2 are IUnknown's); the
// order of declaration fixes them, so never insert an operation in the middle.
//
// The scanner object answers IScanner; every other interface comes from QueryInterface on it, and
// one it does not answer is absent. Strings the toolkit returns come from CoTaskMemAlloc.
#pragma once

#include "platform/com.h"
#include "toolkit/records.h"

// ---- The scanner ------------------------------------------------------------------------------
struct IScanner : IUnknown {
    // 3: the first call; no handle before it. wIOType: H_IO_USB, H_IO_IP, H_IO_USB_OVER_IP.
    virtual HRESULT Open(LPCWSTR wszDevName, WORD wIOType, DWORD* phConnection,
                         DWORD* pdwStatus) = 0;
    virtual HRESULT Close(DWORD hConnection, DWORD* pdwStatus) = 0;  // 4
    // 5: the device lock; re-entrant for one connection, every Lock has one Unlock. A lock not
    // obtained within dwTimeoutMs fails with HERR_SCANNER_LOCK_FAILED. dwFlags: 0.
    virtual HRESULT Lock(DWORD hConnection, DWORD dwFlags, DWORD dwTimeoutMs, DWORD* pdwStatus) = 0;
    virtual HRESULT Unlock(DWORD hConnection, DWORD* pdwStatus) = 0;                     // 6
    virtual HRESULT GetLampStatus(DWORD hConnection, BYTE* pbOn, DWORD* pdwStatus) = 0;  // 7
    virtual HRESULT LampOn(DWORD hConnection, DWORD* pdwStatus) = 0;                     // 8
    virtual HRESULT LampOff(DWORD hConnection, DWORD* pdwStatus) = 0;                    // 9
    virtual HRESULT GetScannerCapabilities(DWORD hConnection, SCANNER_CAPABILITIES* pCaps,
                                           DWORD* pdwStatus) = 0;  // 10
    // 11: what a scan with these parameters would deliver; the parameters are not kept.
    virtual HRESULT GetBufferInfo(DWORD hConnection, const SCANNER_PARAMETERS* pParams,
                                  BUFFER_INFO* pInfo, DWORD* pdwStatus) = 0;
    // 12: the one-time preparation (calibration) after a lamp warm-up.
    virtual HRESULT PrepareScan(DWORD hConnection, DWORD* pdwStatus) = 0;
    virtual HRESULT FinishOpen(DWORD hConnection, DWORD* pdwStatus) = 0;  // 13
    virtual HRESULT SetScanParameters(DWORD hConnection, const SCANNER_PARAMETERS* pParams,
                                      DWORD* pdwStatus) = 0;  // 14
    // 15: bytesPerChannel = entries per channel x bytes per entry; little-endian entries.
    virtual HRESULT SetGammaTables(DWORD hConnection, DWORD dwBytesPerChannel, const BYTE* pRed,
                                   const BYTE* pGreen, const BYTE* pBlue, DWORD* pdwStatus) = 0;
    virtual HRESULT StartScan(DWORD hConnection, DWORD* pdwStatus) = 0;  // 16
    virtual HRESULT EndScan(DWORD hConnection, DWORD* pdwStatus) = 0;    // 17
    // 18: lines delivered so far in the running scan.
    virtual HRESULT GetScanProgress(DWORD hConnection, DWORD* pdwLinesRead, DWORD* pdwStatus) = 0;
    // 19: whole lines only. The read that reaches the end of a page delivers the lines left and
    // the status HERR_SCANNER_END_OF_PAGE (flatbed) or HERR_ADF_END_OF_PAGE (feeder).
    virtual HRESULT ReadScanData(DWORD hConnection, BYTE* pBuffer, DWORD dwBytesWanted,
                                 DWORD* pdwBytesRead, DWORD* pdwStatus) = 0;
};
WREN_IID(IScanner, "3155c94d-c345-4ca6-a991-3b49403fb59e");

// ---- Document feeder --------------------------------------------------------------------------
struct IADF2 : IUnknown {
    virtual HRESULT GetADFCapabilities(DWORD hConnection, ADF_CAPABILITIES* pCaps,
                                       DWORD* pdwStatus) = 0;  // 3
    // 4: sheets waiting in the input tray.
    virtual HRESULT GetSheetCount(DWORD hConnection, DWORD* pdwSheets, DWORD* pdwStatus) = 0;
    // 5: a sheet (or the back of the sheet just scanned) is ready to be fed.
    virtual HRESULT GetADFReady(DWORD hConnection, BYTE* pbReady, DWORD* pdwStatus) = 0;
    virtual HRESULT GetADF2Capabilities(DWORD hConnection, ADF2_CAPABILITIES* pCaps,
                                        DWORD* pdwStatus) = 0;                                // 6
    virtual HRESULT SetADFOptions(DWORD hConnection, DWORD dwOptions, DWORD* pdwStatus) = 0;  // 7
    virtual HRESULT ADFEndOfJob(DWORD hConnection, DWORD* pdwStatus) = 0;                     // 8
    // 9: feeds the next page; its length in 1/10 inch (0 when the feeder cannot measure it).
    virtual HRESULT PaperFeed(DWORD hConnection, DWORD* pdwPageLength, DWORD* pdwStatus) = 0;
};
WREN_IID(IADF2, "903441bb-97dd-4eba-991e-ba164f07195a");

struct IADF3 : IADF2 {
    virtual HRESULT GetADF3Capabilities(DWORD hConnection, ADF3_CAPABILITIES* pCaps,
                                        DWORD* pdwStatus) = 0;  // 10
    virtual HRESULT GetDuplexEnabled(DWORD hConnection, BYTE* pbEnabled,
                                     DWORD* pdwStatus) = 0;  // 11
    // 12: the duplex toggle, where the toggle type has H_SW_CONTROL.
    virtual HRESULT SetDuplexEnabled(DWORD hConnection, BYTE bEnabled, DWORD* pdwStatus) = 0;
    virtual HRESULT BeginADFJob(DWORD hConnection, DWORD* pdwStatus) = 0;  // 13
    virtual HRESULT EndADFJob(DWORD hConnection, DWORD* pdwStatus) = 0;    // 14
};
WREN_IID(IADF3, "6287079b-6774-419c-bb9b-75bc2b624208");

struct IADF4 : IADF3 {
    virtual HRESULT GetADF4Capabilities(DWORD hConnection, ADF4_CAPABILITIES* pCaps,
                                        DWORD* pdwStatus) = 0;  // 15
    virtual HRESULT GetInTrayCapabilities(DWORD hConnection, DWORD dwTray,
                                          ADF_INTRAY_CAPABILITIES* pCaps,
                                          DWORD* pdwStatus) = 0;                          // 16
    virtual HRESULT SelectInTray(DWORD hConnection, DWORD dwTray, DWORD* pdwStatus) = 0;  // 17
    virtual HRESULT GetSelectedInTray(DWORD hConnection, DWORD* pdwTray,
                                      DWORD* pdwStatus) = 0;                  // 18
    virtual HRESULT ADF4Reserved19(DWORD hConnection, DWORD* pdwStatus) = 0;  // 19
    virtual HRESULT ADF4Reserved20(DWORD hConnection, DWORD* pdwStatus) = 0;  // 20
    virtual HRESULT ADF4Reserved21(DWORD hConnection, DWORD* pdwStatus) = 0;  // 21
    virtual HRESULT ADF4Reserved22(DWORD hConnection, DWORD* pdwStatus) = 0;  // 22
    // 23: where the last jam happened (HERR_JAM_INPUT_TRAY, ..._OUTPUT_TRAY, ..._CLEANOUT, ...);
    // no status argument.
    virtual HRESULT GetJamLocation(DWORD hConnection, DWORD* pdwLocation) = 0;
};
WREN_IID(IADF4, "152fa0d7-8820-43b0-9638-e92c50ca7c07");

// ---- Transparency adapter ---------------------------------------------------------------------
struct IXPA : IUnknown {
    virtual HRESULT GetXPACapabilities(DWORD hConnection, XPA_CAPABILITIES* pCaps,
                                       DWORD* pdwStatus) = 0;                             // 3
    virtual HRESULT GetXPAReady(DWORD hConnection, BYTE* pbReady, DWORD* pdwStatus) = 0;  // 4
    virtual HRESULT XPALampOn(DWORD hConnection, DWORD* pdwStatus) = 0;                   // 5
    virtual HRESULT XPALampOff(DWORD hConnection, DWORD* pdwStatus) = 0;                  // 6
};
WREN_IID(IXPA, "5c462523-451b-4649-9299-522c7db9ea00");

struct IXPA2 : IXPA {
    virtual HRESULT GetXPALampStatus(DWORD hConnection, BYTE* pbOn, DWORD* pdwStatus) = 0;  // 7
};
WREN_IID(IXPA2, "ffbd3527-3a2d-4602-8b18-7c2e5654867c");

struct IXPA3 : IXPA2 {
    virtual HRESULT GetXPA3Capabilities(DWORD hConnection, XPA3_CAPABILITIES* pCaps,
                                        DWORD* pdwStatus) = 0;  // 8
    // 9: dwIndex 0 .. wNumTemplates - 1.
    virtual HRESULT GetTemplateCapabilities(DWORD hConnection, DWORD dwIndex,
                                            TEMPLATE_CAPABILITIES* pCaps, DWORD* pdwStatus) = 0;
    // 10: dwMedia H_MEDIA_POSITIVE or H_MEDIA_NEGATIVE.
    virtual HRESULT GetMediaCapabilities(DWORD hConnection, DWORD dwMedia,
                                         MEDIA_CAPABILITIES* pCaps, DWORD* pdwStatus) = 0;
};
WREN_IID(IXPA3, "712d5c96-1986-4322-98ba-0bcf70f8bd6f");

struct IXPATemplate : IXPA3 {
    // 11: the template the device detected on the glass (hardware template detection).
    virtual HRESULT GetDetectedTemplate(DWORD hConnection, DWORD* pdwIndex, DWORD* pdwStatus) = 0;
    virtual HRESULT SelectTemplate(DWORD hConnection, DWORD dwIndex, DWORD* pdwStatus) = 0;  // 12
};
WREN_IID(IXPATemplate, "be311125-9da4-4aa2-9180-52e9bfdd4e8a");

// ---- Smaller services -------------------------------------------------------------------------
struct IDeviceValues : IUnknown {
    virtual HRESULT GetDeviceValuesCapabilities(DWORD hConnection,
                                                DEVICE_VALUES_CAPABILITIES* pCaps,
                                                DWORD* pdwStatus) = 0;  // 3
    virtual HRESULT ReadValue(DWORD hConnection, DWORD dwId, DWORD* pdwValue,
                              DWORD* pdwStatus) = 0;  // 4
    virtual HRESULT WriteValue(DWORD hConnection, DWORD dwId, DWORD dwValue,
                               DWORD* pdwStatus) = 0;  // 5
};
WREN_IID(IDeviceValues, "76bef255-0fc0-4ad9-9b7f-0b237af85c9a");

struct ICompression : IUnknown {
    virtual HRESULT GetCompressionCapabilities(DWORD hConnection, COMPRESSION_CAPABILITIES* pCaps,
                                               DWORD* pdwStatus) = 0;  // 3
    // 4: H_COMPRESS_NONE, H_COMPRESS_YCC or H_COMPRESS_JPEG.
    virtual HRESULT SetCompressionType(DWORD hConnection, DWORD dwType, DWORD* pdwStatus) = 0;
    // 5: H_COMPRESS_WIRE_ONLY.
    virtual HRESULT SetCompressionLongevity(DWORD hConnection, DWORD dwLongevity,
                                            DWORD* pdwStatus) = 0;
    // 6: dwOption H_COMPRESS_OPT_JPEG_LEVEL with the level.
    virtual HRESULT SetCompressionOption(DWORD hConnection, DWORD dwOption, DWORD dwValue,
                                         DWORD* pdwStatus) = 0;
};
WREN_IID(ICompression, "eb05ba9f-d456-43ad-b28b-0766164980c6");

struct ILampTimer : IUnknown {
    // 3: minutes of idleness after which the lamp switches itself off.
    virtual HRESULT SetLampTimeout(DWORD hConnection, DWORD dwValue, DWORD* pdwStatus) = 0;
};
WREN_IID(ILampTimer, "865d3072-259c-4d19-b442-bce92bcd64d7");

struct IControlPanel : IUnknown {
    virtual HRESULT GetControlPanelCapabilities(DWORD hConnection,
                                                CONTROL_PANEL_CAPABILITIES* pCaps,
                                                DWORD* pdwStatus) = 0;  // 3
    virtual HRESULT GetPanelValue(DWORD hConnection, DWORD dwWhich, DWORD* pdwValue,
                                  DWORD* pdwStatus) = 0;  // 4
    virtual HRESULT SetPanelValue(DWORD hConnection, DWORD dwWhich, DWORD dwValue,
                                  DWORD* pdwStatus) = 0;  // 5
    // 6: the destination chosen on the panel (index into the destination list).
    virtual HRESULT GetSelectedDestination(DWORD hConnection, DWORD* pdwIndex,
                                           DWORD* pdwStatus) = 0;
    virtual HRESULT ClearDestinations(DWORD hConnection, DWORD* pdwStatus) = 0;  // 7
    // 8: dwWhich H_PANEL_LCD_LINE1; cbText = bytes of the text including its terminator.
    virtual HRESULT SetPanelString(DWORD hConnection, DWORD dwWhich, LPCWSTR wszText, DWORD cbText,
                                   DWORD* pdwStatus) = 0;
};
WREN_IID(IControlPanel, "35cf0f57-134a-4762-b2ac-9f8e9549e61e");

struct IHWProperty : IUnknown {
    // 3: "Firmware Version", "CCD Type", ...; *ppwszValue from CoTaskMemAlloc, freed by the caller.
    virtual HRESULT GetHWPropString(DWORD hConnection, LPCWSTR wszName, LPWSTR* ppwszValue,
                                    DWORD* pdwStatus) = 0;
    // 4: "CurrentLampOn" (H_LAMP_*), ...
    virtual HRESULT GetHWPropDword(DWORD hConnection, LPCWSTR wszName, DWORD* pdwValue,
                                   DWORD* pdwStatus) = 0;
};
WREN_IID(IHWProperty, "6c575423-5091-4bb8-98b3-7dd9d271a303");

struct ISensor : IUnknown {
    virtual HRESULT GetSensorCapabilities(DWORD hConnection, SENSOR_CAPABILITIES* pCaps,
                                          DWORD* pdwStatus) = 0;                             // 3
    virtual HRESULT GetRGBMatrix(DWORD hConnection, DOUBLE* pMatrix, DWORD* pdwStatus) = 0;  // 4
    // 5: nine doubles, row by row: out = M x (R, G, B).
    virtual HRESULT SetRGBMatrix(DWORD hConnection, const DOUBLE* pMatrix, DWORD* pdwStatus) = 0;
};
WREN_IID(ISensor, "e3293e3f-5aec-4952-892f-3176322d97d1");

struct IReserve : IUnknown {
    virtual HRESULT JobReserveHW(DWORD hConnection, DWORD dwFlags, DWORD* pdwStatus) = 0;  // 3
    virtual HRESULT JobReleaseHW(DWORD hConnection, DWORD* pdwStatus) = 0;                 // 4
    // 5: H_URS_CANCEL, H_URS_WAITING or H_URS_START.
    virtual HRESULT GetUserReadyToScanState(DWORD hConnection, DWORD* pdwUrs, DWORD* pdwStatus) = 0;
    virtual HRESULT SetUserReadyToScanState(DWORD hConnection, DWORD dwUrs,
                                            DWORD* pdwStatus) = 0;  // 6
};
WREN_IID(IReserve, "1f04a358-ce50-47d3-bda0-6edc622ee01e");

struct ISPF : IUnknown {
    virtual HRESULT GetSPFCapabilities(DWORD hConnection, SPF_CAPABILITIES* pCaps,
                                       DWORD* pdwStatus) = 0;  // 3
    // 4: copies the profile text (SPF_CAPABILITIES::dwSize bytes, no terminator); dwSize must be
    // at least that.
    virtual HRESULT ReadSPF(DWORD hConnection, DWORD dwSize, BYTE* pBuffer, DWORD* pdwStatus) = 0;
};
WREN_IID(ISPF, "c533f801-97a5-4f94-be0f-effd3af4339b");

struct IResolution : IUnknown {
    // 3: dwScanMethod H_SCAN_METHOD_*.
    virtual HRESULT GetResCapabilities(DWORD hConnection, DWORD dwScanMethod,
                                       RES_CAPABILITIES* pCaps, DWORD* pdwStatus) = 0;
};
WREN_IID(IResolution, "bf3c068c-55cc-4682-8aa9-620935d97f56");

struct IResCCD : IUnknown {
    virtual HRESULT GetResCCDCapabilities(DWORD hConnection, DWORD dwScanMethod,
                                          RESCCD_CAPABILITIES* pCaps, DWORD* pdwStatus) = 0;  // 3
};
WREN_IID(IResCCD, "78ca248c-cad6-4551-bcdf-502274d17a38");

struct IEvents : IUnknown {
    virtual HRESULT GetEventCapabilities(DWORD hConnection, EVENT_CAPABILITIES* pCaps,
                                         DWORD* pdwStatus) = 0;  // 3
    // 4: H_EVENT_SW_CANCEL ends a running transfer with HERR_CANCEL_PRESSED.
    virtual HRESULT SendApplicationEvent(DWORD hConnection, DWORD dwEvent, DWORD* pdwStatus) = 0;
    // 5: the toolkit asks pSink for IHeronEventSink and notifies it of dwEvents (driver events).
    virtual HRESULT Subscribe(DWORD hConnection, IUnknown* pSink, DWORD dwEvents,
                              DWORD* pdwStatus) = 0;
    virtual HRESULT Unsubscribe(DWORD hConnection, DWORD dwEvents, DWORD* pdwStatus) = 0;  // 6
};
WREN_IID(IEvents, "42e9f9ec-9210-4e3b-93f9-51a75d640802");

// The sink a subscriber hands to IEvents::Subscribe. The toolkit calls it on the thread of the
// toolkit call during which the event happens (a read for H_EVENT_PERCENT_COMPLETE, with the
// percentage as dwParam; StartScan and EndScan for H_EVENT_SCAN with 1 and 0; ...).
struct IHeronEventSink : IUnknown {
    virtual HRESULT OnHeronEvent(DWORD hConnection, DWORD dwEvent, DWORD dwParam) = 0;  // 3
};
WREN_IID(IHeronEventSink, "d5e43011-1321-4fea-bdda-68bdecdb8d76");

// ---- Creation ---------------------------------------------------------------------------------
// The model-aware class factory: the toolkit's class object answers it besides IClassFactory.
struct IHeronClassFactory : IUnknown {
    // 3: a scanner object suited to the model; *ppScanner answers IScanner.
    virtual HRESULT CreateScannerForModel(LPCWSTR wszModelNumber, IUnknown** ppScanner) = 0;
};
WREN_IID(IHeronClassFactory, "9e3ec6db-da86-4169-b8ae-d706460ceb4b");
