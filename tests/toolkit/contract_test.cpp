// The toolkit contract: every named operation sits at the vtable slot the contract fixes. A
// recording implementation is called through raw vtable slots; each slot must reach the operation
// of that name.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/heron.h"

namespace {

std::string g_called;

#define RECORD(name)     \
    do {                 \
        g_called = name; \
        return S_OK;     \
    } while (0)

#define IUNKNOWN_STUBS                                \
    HRESULT QueryInterface(REFIID, void**) override { \
        return E_NOINTERFACE;                         \
    }                                                 \
    ULONG AddRef() override {                         \
        return 1;                                     \
    }                                                 \
    ULONG Release() override {                        \
        return 1;                                     \
    }

struct RecordingScanner : IScanner {
    IUNKNOWN_STUBS
    HRESULT Open(LPCWSTR, WORD, DWORD*, DWORD*) override { RECORD("Open"); }
    HRESULT Close(DWORD, DWORD*) override { RECORD("Close"); }
    HRESULT Lock(DWORD, DWORD, DWORD, DWORD*) override { RECORD("Lock"); }
    HRESULT Unlock(DWORD, DWORD*) override { RECORD("Unlock"); }
    HRESULT GetLampStatus(DWORD, BYTE*, DWORD*) override { RECORD("GetLampStatus"); }
    HRESULT LampOn(DWORD, DWORD*) override { RECORD("LampOn"); }
    HRESULT LampOff(DWORD, DWORD*) override { RECORD("LampOff"); }
    HRESULT GetScannerCapabilities(DWORD, SCANNER_CAPABILITIES*, DWORD*) override {
        RECORD("GetScannerCapabilities");
    }
    HRESULT GetBufferInfo(DWORD, const SCANNER_PARAMETERS*, BUFFER_INFO*, DWORD*) override {
        RECORD("GetBufferInfo");
    }
    HRESULT PrepareScan(DWORD, DWORD*) override { RECORD("PrepareScan"); }
    HRESULT FinishOpen(DWORD, DWORD*) override { RECORD("FinishOpen"); }
    HRESULT SetScanParameters(DWORD, const SCANNER_PARAMETERS*, DWORD*) override {
        RECORD("SetScanParameters");
    }
    HRESULT SetGammaTables(DWORD, DWORD, const BYTE*, const BYTE*, const BYTE*, DWORD*) override {
        RECORD("SetGammaTables");
    }
    HRESULT StartScan(DWORD, DWORD*) override { RECORD("StartScan"); }
    HRESULT EndScan(DWORD, DWORD*) override { RECORD("EndScan"); }
    HRESULT GetScanProgress(DWORD, DWORD*, DWORD*) override { RECORD("GetScanProgress"); }
    HRESULT ReadScanData(DWORD, BYTE*, DWORD, DWORD*, DWORD*) override { RECORD("ReadScanData"); }
};

struct RecordingADF : IADF4 {
    IUNKNOWN_STUBS
    HRESULT GetADFCapabilities(DWORD, ADF_CAPABILITIES*, DWORD*) override {
        RECORD("GetADFCapabilities");
    }
    HRESULT GetSheetCount(DWORD, DWORD*, DWORD*) override { RECORD("GetSheetCount"); }
    HRESULT GetADFReady(DWORD, BYTE*, DWORD*) override { RECORD("GetADFReady"); }
    HRESULT GetADF2Capabilities(DWORD, ADF2_CAPABILITIES*, DWORD*) override {
        RECORD("GetADF2Capabilities");
    }
    HRESULT SetADFOptions(DWORD, DWORD, DWORD*) override { RECORD("SetADFOptions"); }
    HRESULT ADFEndOfJob(DWORD, DWORD*) override { RECORD("ADFEndOfJob"); }
    HRESULT PaperFeed(DWORD, DWORD*, DWORD*) override { RECORD("PaperFeed"); }
    HRESULT GetADF3Capabilities(DWORD, ADF3_CAPABILITIES*, DWORD*) override {
        RECORD("GetADF3Capabilities");
    }
    HRESULT GetDuplexEnabled(DWORD, BYTE*, DWORD*) override { RECORD("GetDuplexEnabled"); }
    HRESULT SetDuplexEnabled(DWORD, BYTE, DWORD*) override { RECORD("SetDuplexEnabled"); }
    HRESULT BeginADFJob(DWORD, DWORD*) override { RECORD("BeginADFJob"); }
    HRESULT EndADFJob(DWORD, DWORD*) override { RECORD("EndADFJob"); }
    HRESULT GetADF4Capabilities(DWORD, ADF4_CAPABILITIES*, DWORD*) override {
        RECORD("GetADF4Capabilities");
    }
    HRESULT GetInTrayCapabilities(DWORD, DWORD, ADF_INTRAY_CAPABILITIES*, DWORD*) override {
        RECORD("GetInTrayCapabilities");
    }
    HRESULT SelectInTray(DWORD, DWORD, DWORD*) override { RECORD("SelectInTray"); }
    HRESULT GetSelectedInTray(DWORD, DWORD*, DWORD*) override { RECORD("GetSelectedInTray"); }
    HRESULT ADF4Reserved19(DWORD, DWORD*) override { RECORD("ADF4Reserved19"); }
    HRESULT ADF4Reserved20(DWORD, DWORD*) override { RECORD("ADF4Reserved20"); }
    HRESULT ADF4Reserved21(DWORD, DWORD*) override { RECORD("ADF4Reserved21"); }
    HRESULT ADF4Reserved22(DWORD, DWORD*) override { RECORD("ADF4Reserved22"); }
    HRESULT GetJamLocation(DWORD, DWORD*) override { RECORD("GetJamLocation"); }
};

struct RecordingXPA : IXPATemplate {
    IUNKNOWN_STUBS
    HRESULT GetXPACapabilities(DWORD, XPA_CAPABILITIES*, DWORD*) override {
        RECORD("GetXPACapabilities");
    }
    HRESULT GetXPAReady(DWORD, BYTE*, DWORD*) override { RECORD("GetXPAReady"); }
    HRESULT XPALampOn(DWORD, DWORD*) override { RECORD("XPALampOn"); }
    HRESULT XPALampOff(DWORD, DWORD*) override { RECORD("XPALampOff"); }
    HRESULT GetXPALampStatus(DWORD, BYTE*, DWORD*) override { RECORD("GetXPALampStatus"); }
    HRESULT GetXPA3Capabilities(DWORD, XPA3_CAPABILITIES*, DWORD*) override {
        RECORD("GetXPA3Capabilities");
    }
    HRESULT GetTemplateCapabilities(DWORD, DWORD, TEMPLATE_CAPABILITIES*, DWORD*) override {
        RECORD("GetTemplateCapabilities");
    }
    HRESULT GetMediaCapabilities(DWORD, DWORD, MEDIA_CAPABILITIES*, DWORD*) override {
        RECORD("GetMediaCapabilities");
    }
    HRESULT GetDetectedTemplate(DWORD, DWORD*, DWORD*) override { RECORD("GetDetectedTemplate"); }
    HRESULT SelectTemplate(DWORD, DWORD, DWORD*) override { RECORD("SelectTemplate"); }
};

struct RecordingServices : IDeviceValues,
                           ICompression,
                           ILampTimer,
                           IControlPanel,
                           IHWProperty,
                           ISensor,
                           IReserve,
                           ISPF,
                           IResolution,
                           IResCCD,
                           IEvents,
                           IHeronClassFactory {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDeviceValuesCapabilities(DWORD, DEVICE_VALUES_CAPABILITIES*, DWORD*) override {
        RECORD("GetDeviceValuesCapabilities");
    }
    HRESULT ReadValue(DWORD, DWORD, DWORD*, DWORD*) override { RECORD("ReadValue"); }
    HRESULT WriteValue(DWORD, DWORD, DWORD, DWORD*) override { RECORD("WriteValue"); }
    HRESULT GetCompressionCapabilities(DWORD, COMPRESSION_CAPABILITIES*, DWORD*) override {
        RECORD("GetCompressionCapabilities");
    }
    HRESULT SetCompressionType(DWORD, DWORD, DWORD*) override { RECORD("SetCompressionType"); }
    HRESULT SetCompressionLongevity(DWORD, DWORD, DWORD*) override {
        RECORD("SetCompressionLongevity");
    }
    HRESULT SetCompressionOption(DWORD, DWORD, DWORD, DWORD*) override {
        RECORD("SetCompressionOption");
    }
    HRESULT SetLampTimeout(DWORD, DWORD, DWORD*) override { RECORD("SetLampTimeout"); }
    HRESULT GetControlPanelCapabilities(DWORD, CONTROL_PANEL_CAPABILITIES*, DWORD*) override {
        RECORD("GetControlPanelCapabilities");
    }
    HRESULT GetPanelValue(DWORD, DWORD, DWORD*, DWORD*) override { RECORD("GetPanelValue"); }
    HRESULT SetPanelValue(DWORD, DWORD, DWORD, DWORD*) override { RECORD("SetPanelValue"); }
    HRESULT GetSelectedDestination(DWORD, DWORD*, DWORD*) override {
        RECORD("GetSelectedDestination");
    }
    HRESULT ClearDestinations(DWORD, DWORD*) override { RECORD("ClearDestinations"); }
    HRESULT SetPanelString(DWORD, DWORD, LPCWSTR, DWORD, DWORD*) override {
        RECORD("SetPanelString");
    }
    HRESULT GetHWPropString(DWORD, LPCWSTR, LPWSTR*, DWORD*) override { RECORD("GetHWPropString"); }
    HRESULT GetHWPropDword(DWORD, LPCWSTR, DWORD*, DWORD*) override { RECORD("GetHWPropDword"); }
    HRESULT GetSensorCapabilities(DWORD, SENSOR_CAPABILITIES*, DWORD*) override {
        RECORD("GetSensorCapabilities");
    }
    HRESULT GetRGBMatrix(DWORD, DOUBLE*, DWORD*) override { RECORD("GetRGBMatrix"); }
    HRESULT SetRGBMatrix(DWORD, const DOUBLE*, DWORD*) override { RECORD("SetRGBMatrix"); }
    HRESULT JobReserveHW(DWORD, DWORD, DWORD*) override { RECORD("JobReserveHW"); }
    HRESULT JobReleaseHW(DWORD, DWORD*) override { RECORD("JobReleaseHW"); }
    HRESULT GetUserReadyToScanState(DWORD, DWORD*, DWORD*) override {
        RECORD("GetUserReadyToScanState");
    }
    HRESULT SetUserReadyToScanState(DWORD, DWORD, DWORD*) override {
        RECORD("SetUserReadyToScanState");
    }
    HRESULT GetSPFCapabilities(DWORD, SPF_CAPABILITIES*, DWORD*) override {
        RECORD("GetSPFCapabilities");
    }
    HRESULT ReadSPF(DWORD, DWORD, BYTE*, DWORD*) override { RECORD("ReadSPF"); }
    HRESULT GetResCapabilities(DWORD, DWORD, RES_CAPABILITIES*, DWORD*) override {
        RECORD("GetResCapabilities");
    }
    HRESULT GetResCCDCapabilities(DWORD, DWORD, RESCCD_CAPABILITIES*, DWORD*) override {
        RECORD("GetResCCDCapabilities");
    }
    HRESULT GetEventCapabilities(DWORD, EVENT_CAPABILITIES*, DWORD*) override {
        RECORD("GetEventCapabilities");
    }
    HRESULT SendApplicationEvent(DWORD, DWORD, DWORD*) override { RECORD("SendApplicationEvent"); }
    HRESULT Subscribe(DWORD, IUnknown*, DWORD, DWORD*) override { RECORD("Subscribe"); }
    HRESULT Unsubscribe(DWORD, DWORD, DWORD*) override { RECORD("Unsubscribe"); }
    HRESULT CreateScannerForModel(LPCWSTR, IUnknown**) override { RECORD("CreateScannerForModel"); }
};

// Calls vtable slot `slot` of `itf` with zeroed arguments (every operation takes at most six
// pointer-or-integer arguments, which the calling convention passes in registers alike) and
// returns the name of the operation reached.
template <class Interface>
std::string CallSlot(Interface* itf, int slot) {
    using Fn = HRESULT (*)(void*, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR);
    void** vtable = *reinterpret_cast<void***>(itf);
    g_called.clear();
    reinterpret_cast<Fn>(vtable[slot])(itf, 0, 0, 0, 0, 0, 0);
    return g_called;
}

struct Slot {
    int slot;
    const char* name;
};

template <class Interface>
void ExpectSlots(Interface* itf, std::initializer_list<Slot> slots) {
    for (const Slot& s : slots) EXPECT_EQ(CallSlot(itf, s.slot), s.name) << "slot " << s.slot;
}

TEST(ToolkitSlots, Scanner) {
    RecordingScanner scanner;
    ExpectSlots<IScanner>(&scanner, {{3, "Open"},
                                     {4, "Close"},
                                     {5, "Lock"},
                                     {6, "Unlock"},
                                     {7, "GetLampStatus"},
                                     {8, "LampOn"},
                                     {10, "GetScannerCapabilities"},
                                     {11, "GetBufferInfo"},
                                     {12, "PrepareScan"},
                                     {13, "FinishOpen"},
                                     {14, "SetScanParameters"},
                                     {15, "SetGammaTables"},
                                     {16, "StartScan"},
                                     {17, "EndScan"},
                                     {19, "ReadScanData"}});
}

TEST(ToolkitSlots, Feeder) {
    RecordingADF adf;
    ExpectSlots<IADF2>(&adf, {{5, "GetADFReady"},
                              {6, "GetADF2Capabilities"},
                              {7, "SetADFOptions"},
                              {8, "ADFEndOfJob"},
                              {9, "PaperFeed"}});
    ExpectSlots<IADF3>(&adf, {{10, "GetADF3Capabilities"},
                              {11, "GetDuplexEnabled"},
                              {13, "BeginADFJob"},
                              {14, "EndADFJob"}});
    ExpectSlots<IADF4>(&adf, {{15, "GetADF4Capabilities"}, {23, "GetJamLocation"}});
}

TEST(ToolkitSlots, TransparencyAdapter) {
    RecordingXPA xpa;
    ExpectSlots<IXPA>(&xpa, {{3, "GetXPACapabilities"}, {5, "XPALampOn"}});
    ExpectSlots<IXPA2>(&xpa, {{7, "GetXPALampStatus"}});
    ExpectSlots<IXPA3>(
        &xpa,
        {{8, "GetXPA3Capabilities"}, {9, "GetTemplateCapabilities"}, {10, "GetMediaCapabilities"}});
    ExpectSlots<IXPATemplate>(&xpa, {{12, "SelectTemplate"}});
}

TEST(ToolkitSlots, Services) {
    RecordingServices s;
    ExpectSlots<IDeviceValues>(
        &s, {{3, "GetDeviceValuesCapabilities"}, {4, "ReadValue"}, {5, "WriteValue"}});
    ExpectSlots<ICompression>(&s, {{3, "GetCompressionCapabilities"},
                                   {4, "SetCompressionType"},
                                   {5, "SetCompressionLongevity"},
                                   {6, "SetCompressionOption"}});
    ExpectSlots<ILampTimer>(&s, {{3, "SetLampTimeout"}});
    ExpectSlots<IControlPanel>(&s, {{3, "GetControlPanelCapabilities"}, {8, "SetPanelString"}});
    ExpectSlots<IHWProperty>(&s, {{3, "GetHWPropString"}, {4, "GetHWPropDword"}});
    ExpectSlots<ISensor>(&s, {{3, "GetSensorCapabilities"}, {5, "SetRGBMatrix"}});
    ExpectSlots<IReserve>(&s, {{3, "JobReserveHW"},
                               {4, "JobReleaseHW"},
                               {5, "GetUserReadyToScanState"},
                               {6, "SetUserReadyToScanState"}});
    ExpectSlots<ISPF>(&s, {{3, "GetSPFCapabilities"}, {4, "ReadSPF"}});
    ExpectSlots<IResolution>(&s, {{3, "GetResCapabilities"}});
    ExpectSlots<IResCCD>(&s, {{3, "GetResCCDCapabilities"}});
    ExpectSlots<IEvents>(&s, {{3, "GetEventCapabilities"},
                              {4, "SendApplicationEvent"},
                              {5, "Subscribe"},
                              {6, "Unsubscribe"}});
    ExpectSlots<IHeronClassFactory>(&s, {{3, "CreateScannerForModel"}});
}

TEST(ToolkitInterfaces, IdentifiersAreDistinct) {
    const IID* ids[] = {&IID_IScanner,
                        &IID_IADF2,
                        &IID_IADF3,
                        &IID_IADF4,
                        &IID_IXPA,
                        &IID_IXPA2,
                        &IID_IXPA3,
                        &IID_IXPATemplate,
                        &IID_IDeviceValues,
                        &IID_ICompression,
                        &IID_ILampTimer,
                        &IID_IControlPanel,
                        &IID_IHWProperty,
                        &IID_ISensor,
                        &IID_IReserve,
                        &IID_ISPF,
                        &IID_IResolution,
                        &IID_IResCCD,
                        &IID_IEvents,
                        &IID_IHeronEventSink,
                        &IID_IHeronClassFactory,
                        &IID_IUnknown};
    for (size_t i = 0; i < std::size(ids); ++i)
        for (size_t j = i + 1; j < std::size(ids); ++j)
            EXPECT_FALSE(IsEqualGUID(*ids[i], *ids[j])) << i << " and " << j;
}

}  // namespace
