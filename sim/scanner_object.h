// The virtual scanner's COM object: every toolkit interface, answered as the device description
// says, plus the control interface for tests.
//
// A connection's scan, as the operations move it:
//
//   no parameters --SetScanParameters--> ready --StartScan--> scanning --EndScan--> ready
//                                                               |  ^
//                                        ReadScanData (lines) --+--+   (end of page: status 15/102)
//   A software cancel makes the next read fail with HERR_CANCEL_PRESSED; Close ends everything.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/pathlock.h"
#include "platform/server.h"
#include "sim/description.h"
#include "sim/journal.h"
#include "sim/render.h"
#include "sim/sim.h"
#include "sim/virtual_device.h"

namespace wren::sim {

class ScannerObject : public IScanner,
                      public IADF4,
                      public IXPATemplate,
                      public IDeviceValues,
                      public ICompression,
                      public ILampTimer,
                      public IControlPanel,
                      public IHWProperty,
                      public ISensor,
                      public IReserve,
                      public ISPF,
                      public IResolution,
                      public IResCCD,
                      public IEvents,
                      public IVirtualScannerControl,
                      public wren::ComObjectRoot {
  public:
    // bound: the description chosen by the model number at creation; it fixes which interfaces
    // the object answers. Null: every interface, until the first Open binds the object.
    // boundDevice: the device name bound was loaded by; an Open of that name uses bound as it is.
    explicit ScannerObject(std::shared_ptr<const Description> bound = nullptr,
                           std::string boundDevice = "");
    ~ScannerObject();

    void* FindInterface(REFIID riid);

    // Runs f on the control interface of the scanner object opened last in this process (and
    // still alive); E_UNEXPECTED when there is none. The object cannot go away meanwhile.
    static HRESULT WithLatestOpened(const std::function<HRESULT(IVirtualScannerControl*)>& f);

    // IScanner
    HRESULT Open(LPCWSTR wszDevName, WORD wIOType, DWORD* phConnection, DWORD* pdwStatus) override;
    HRESULT Close(DWORD h, DWORD* pdwStatus) override;
    HRESULT Lock(DWORD h, DWORD dwFlags, DWORD dwTimeoutMs, DWORD* pdwStatus) override;
    HRESULT Unlock(DWORD h, DWORD* pdwStatus) override;
    HRESULT GetLampStatus(DWORD h, BYTE* pbOn, DWORD* pdwStatus) override;
    HRESULT LampOn(DWORD h, DWORD* pdwStatus) override;
    HRESULT LampOff(DWORD h, DWORD* pdwStatus) override;
    HRESULT GetScannerCapabilities(DWORD h, SCANNER_CAPABILITIES* pCaps, DWORD* pdwStatus) override;
    HRESULT GetBufferInfo(DWORD h, const SCANNER_PARAMETERS* pParams, BUFFER_INFO* pInfo,
                          DWORD* pdwStatus) override;
    HRESULT PrepareScan(DWORD h, DWORD* pdwStatus) override;
    HRESULT FinishOpen(DWORD h, DWORD* pdwStatus) override;
    HRESULT SetScanParameters(DWORD h, const SCANNER_PARAMETERS* pParams,
                              DWORD* pdwStatus) override;
    HRESULT SetGammaTables(DWORD h, DWORD dwBytesPerChannel, const BYTE* pRed, const BYTE* pGreen,
                           const BYTE* pBlue, DWORD* pdwStatus) override;
    HRESULT StartScan(DWORD h, DWORD* pdwStatus) override;
    HRESULT EndScan(DWORD h, DWORD* pdwStatus) override;
    HRESULT GetScanProgress(DWORD h, DWORD* pdwLinesRead, DWORD* pdwStatus) override;
    HRESULT ReadScanData(DWORD h, BYTE* pBuffer, DWORD dwBytesWanted, DWORD* pdwBytesRead,
                         DWORD* pdwStatus) override;

    // IADF2 .. IADF4
    HRESULT GetADFCapabilities(DWORD h, ADF_CAPABILITIES* pCaps, DWORD* pdwStatus) override;
    HRESULT GetSheetCount(DWORD h, DWORD* pdwSheets, DWORD* pdwStatus) override;
    HRESULT GetADFReady(DWORD h, BYTE* pbReady, DWORD* pdwStatus) override;
    HRESULT GetADF2Capabilities(DWORD h, ADF2_CAPABILITIES* pCaps, DWORD* pdwStatus) override;
    HRESULT SetADFOptions(DWORD h, DWORD dwOptions, DWORD* pdwStatus) override;
    HRESULT ADFEndOfJob(DWORD h, DWORD* pdwStatus) override;
    HRESULT PaperFeed(DWORD h, DWORD* pdwPageLength, DWORD* pdwStatus) override;
    HRESULT GetADF3Capabilities(DWORD h, ADF3_CAPABILITIES* pCaps, DWORD* pdwStatus) override;
    HRESULT GetDuplexEnabled(DWORD h, BYTE* pbEnabled, DWORD* pdwStatus) override;
    HRESULT SetDuplexEnabled(DWORD h, BYTE bEnabled, DWORD* pdwStatus) override;
    HRESULT BeginADFJob(DWORD h, DWORD* pdwStatus) override;
    HRESULT EndADFJob(DWORD h, DWORD* pdwStatus) override;
    HRESULT GetADF4Capabilities(DWORD h, ADF4_CAPABILITIES* pCaps, DWORD* pdwStatus) override;
    HRESULT GetInTrayCapabilities(DWORD h, DWORD dwTray, ADF_INTRAY_CAPABILITIES* pCaps,
                                  DWORD* pdwStatus) override;
    HRESULT SelectInTray(DWORD h, DWORD dwTray, DWORD* pdwStatus) override;
    HRESULT GetSelectedInTray(DWORD h, DWORD* pdwTray, DWORD* pdwStatus) override;
    HRESULT ADF4Reserved19(DWORD h, DWORD* pdwStatus) override;
    HRESULT ADF4Reserved20(DWORD h, DWORD* pdwStatus) override;
    HRESULT ADF4Reserved21(DWORD h, DWORD* pdwStatus) override;
    HRESULT ADF4Reserved22(DWORD h, DWORD* pdwStatus) override;
    HRESULT GetJamLocation(DWORD h, DWORD* pdwLocation) override;

    // IXPA .. IXPATemplate
    HRESULT GetXPACapabilities(DWORD h, XPA_CAPABILITIES* pCaps, DWORD* pdwStatus) override;
    HRESULT GetXPAReady(DWORD h, BYTE* pbReady, DWORD* pdwStatus) override;
    HRESULT XPALampOn(DWORD h, DWORD* pdwStatus) override;
    HRESULT XPALampOff(DWORD h, DWORD* pdwStatus) override;
    HRESULT GetXPALampStatus(DWORD h, BYTE* pbOn, DWORD* pdwStatus) override;
    HRESULT GetXPA3Capabilities(DWORD h, XPA3_CAPABILITIES* pCaps, DWORD* pdwStatus) override;
    HRESULT GetTemplateCapabilities(DWORD h, DWORD dwIndex, TEMPLATE_CAPABILITIES* pCaps,
                                    DWORD* pdwStatus) override;
    HRESULT GetMediaCapabilities(DWORD h, DWORD dwMedia, MEDIA_CAPABILITIES* pCaps,
                                 DWORD* pdwStatus) override;
    HRESULT GetDetectedTemplate(DWORD h, DWORD* pdwIndex, DWORD* pdwStatus) override;
    HRESULT SelectTemplate(DWORD h, DWORD dwIndex, DWORD* pdwStatus) override;

    // Services
    HRESULT GetDeviceValuesCapabilities(DWORD h, DEVICE_VALUES_CAPABILITIES* pCaps,
                                        DWORD* pdwStatus) override;
    HRESULT ReadValue(DWORD h, DWORD dwId, DWORD* pdwValue, DWORD* pdwStatus) override;
    HRESULT WriteValue(DWORD h, DWORD dwId, DWORD dwValue, DWORD* pdwStatus) override;
    HRESULT GetCompressionCapabilities(DWORD h, COMPRESSION_CAPABILITIES* pCaps,
                                       DWORD* pdwStatus) override;
    HRESULT SetCompressionType(DWORD h, DWORD dwType, DWORD* pdwStatus) override;
    HRESULT SetCompressionLongevity(DWORD h, DWORD dwLongevity, DWORD* pdwStatus) override;
    HRESULT SetCompressionOption(DWORD h, DWORD dwOption, DWORD dwValue, DWORD* pdwStatus) override;
    HRESULT SetLampTimeout(DWORD h, DWORD dwValue, DWORD* pdwStatus) override;
    HRESULT GetControlPanelCapabilities(DWORD h, CONTROL_PANEL_CAPABILITIES* pCaps,
                                        DWORD* pdwStatus) override;
    HRESULT GetPanelValue(DWORD h, DWORD dwWhich, DWORD* pdwValue, DWORD* pdwStatus) override;
    HRESULT SetPanelValue(DWORD h, DWORD dwWhich, DWORD dwValue, DWORD* pdwStatus) override;
    HRESULT GetSelectedDestination(DWORD h, DWORD* pdwIndex, DWORD* pdwStatus) override;
    HRESULT ClearDestinations(DWORD h, DWORD* pdwStatus) override;
    HRESULT SetPanelString(DWORD h, DWORD dwWhich, LPCWSTR wszText, DWORD cbText,
                           DWORD* pdwStatus) override;
    HRESULT GetHWPropString(DWORD h, LPCWSTR wszName, LPWSTR* ppwszValue,
                            DWORD* pdwStatus) override;
    HRESULT GetHWPropDword(DWORD h, LPCWSTR wszName, DWORD* pdwValue, DWORD* pdwStatus) override;
    HRESULT GetSensorCapabilities(DWORD h, SENSOR_CAPABILITIES* pCaps, DWORD* pdwStatus) override;
    HRESULT GetRGBMatrix(DWORD h, DOUBLE* pMatrix, DWORD* pdwStatus) override;
    HRESULT SetRGBMatrix(DWORD h, const DOUBLE* pMatrix, DWORD* pdwStatus) override;
    HRESULT JobReserveHW(DWORD h, DWORD dwFlags, DWORD* pdwStatus) override;
    HRESULT JobReleaseHW(DWORD h, DWORD* pdwStatus) override;
    HRESULT GetUserReadyToScanState(DWORD h, DWORD* pdwUrs, DWORD* pdwStatus) override;
    HRESULT SetUserReadyToScanState(DWORD h, DWORD dwUrs, DWORD* pdwStatus) override;
    HRESULT GetSPFCapabilities(DWORD h, SPF_CAPABILITIES* pCaps, DWORD* pdwStatus) override;
    HRESULT ReadSPF(DWORD h, DWORD dwSize, BYTE* pBuffer, DWORD* pdwStatus) override;
    HRESULT GetResCapabilities(DWORD h, DWORD dwScanMethod, RES_CAPABILITIES* pCaps,
                               DWORD* pdwStatus) override;
    HRESULT GetResCCDCapabilities(DWORD h, DWORD dwScanMethod, RESCCD_CAPABILITIES* pCaps,
                                  DWORD* pdwStatus) override;
    HRESULT GetEventCapabilities(DWORD h, EVENT_CAPABILITIES* pCaps, DWORD* pdwStatus) override;
    HRESULT SendApplicationEvent(DWORD h, DWORD dwEvent, DWORD* pdwStatus) override;
    HRESULT Subscribe(DWORD h, IUnknown* pSink, DWORD dwEvents, DWORD* pdwStatus) override;
    HRESULT Unsubscribe(DWORD h, DWORD dwEvents, DWORD* pdwStatus) override;

    // IVirtualScannerControl
    HRESULT InjectFault(LPCWSTR operation, DWORD nth, DWORD count, HRESULT hr,
                        DWORD status) override;
    HRESULT ClearFaults() override;
    HRESULT SetReadDelay(DWORD milliseconds) override;
    HRESULT SetStallReads(BOOL stall) override;
    HRESULT ReleaseStalledReads() override;
    HRESULT SetEndPageAfterLines(DWORD lines) override;
    HRESULT GetJournal(LPWSTR* ppText) override;
    HRESULT ClearJournal() override;
    HRESULT GetDeviceState(LPWSTR* ppJson) override;
    HRESULT LoadFeeder(LPCWSTR wszSheetsJson) override;
    HRESULT SetDuplexToggle(BOOL on) override;
    HRESULT SetUserReadyState(DWORD urs) override;
    HRESULT GetBuiltinDevices(LPWSTR* ppJson) override;
    // The answer of GetBuiltinDevices, for every object that offers it.
    static HRESULT BuiltinDevicesJson(LPWSTR* ppJson);

  private:
    struct Connection;
    struct Result {
        HRESULT hr = S_OK;
        DWORD status = 0;
    };
    using Body = std::function<Result()>;
    struct Notification {
        ComPtr<IHeronEventSink> sink;
        DWORD handle, event, param;
    };

    // Journals the call, applies injected faults, catches exceptions, writes the status.
    HRESULT Run(const char* operation, Args args, DWORD* pdwStatus, const Body& body);
    std::shared_ptr<Connection> Find(DWORD h);
    // The toolkit interface an operation belongs to: a device without it refuses the call.
    enum class Itf {
        Scanner,
        ADF2,
        ADF3,
        ADF4,
        XPA,
        XPA2,
        XPA3,
        XPATemplate,
        DeviceValues,
        Compression,
        LampTimer,
        ControlPanel,
        HWProperty,
        Sensor,
        Reserve,
        SPF,
        Resolution,
        ResCCD,
        Events
    };
    static bool Offers(const Description& d, Itf itf);
    // Change: the operation changes the device, so it needs the connection's lock (requireLock).
    enum class Access { Query, Change };
    struct Operation {
        const char* name;  // as the journal names it
        DWORD h;
        Itf itf;
        Access access;
    };
    using ConnectionBody = std::function<Result(Connection&)>;
    // The prologue every operation on a connection shares, then the body: journals the call with
    // the handle first and then args, applies injected faults, finds the connection (E_HANDLE),
    // checks the interface (E_NOTIMPL) and the lock (HERR_SCANNER_NOT_LOCKED), and refuses a null
    // among `required` (E_POINTER).
    HRESULT Operate(const Operation& op, Args args, DWORD* pdwStatus,
                    std::initializer_list<const void*> required, const ConnectionBody& body);
    Result Prepare(DWORD h, Itf itf, Access access, std::shared_ptr<Connection>* conn);
    void EndScanLocked(Connection& c, std::vector<Notification>* notes);
    void CloseConnection(Connection& c);
    void Notify(std::vector<Notification>& notes);
    Result LampSwitch(Connection& c, bool xpa, bool on);
    // A getter that answers a capability record of the description (scanner_object_parts.h).
    template <class Rec>
    HRESULT Caps(const char* operation, DWORD h, Itf itf, Rec* out, const Rec Description::*field,
                 DWORD* pdwStatus);

    std::shared_ptr<const Description> bound_;
    bool boundAtCreation_ = false;
    const std::string boundDevice_;  // set only when bound at creation
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<DWORD, std::shared_ptr<Connection>> connections_;
    Journal journal_;
    FaultRules faults_;
    DWORD readDelayMs_ = 0;
    bool stallReads_ = false;
    unsigned stallGeneration_ = 0;  // a release wakes the reads stalled before it
    DWORD endPageAfterLines_ = 0;
};

}  // namespace wren::sim
