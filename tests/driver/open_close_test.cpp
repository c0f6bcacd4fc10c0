// Opening and closing a device through the interface, checked through the virtual scanner's
// journal: what initDriver reads and in which order, what it drops, which resolution family and
// lamp it settles on, how each failing step reaches the caller, and closeDriver.
#include <optional>
#include <string>
#include <vector>

#include "tests/driver/virtual_device_fixture.h"
#include "toolkit/heron.h"

namespace {

using wren::sim::JournalEntry;
using wren::test::VirtualDeviceTest;

constexpr const char* kFlatbed = R"({"model": "T-100", "flatbed": {"opticalResolution": 600}})";

// A photo scanner: XPA with three templates, device values, sensor, both resolution families.
constexpr const char* kPhoto = R"({
  "model": "T-PHOTO",
  "flatbed": {"opticalResolution": 2400, "scanModes": ["COLOR", "COLOR_S3L"], "scanOptions": ["IR"],
              "colorBits": [8, 16]},
  "xpa": {"model": "XPA-9", "templateCount": 3, "colorBits": [16],
          "templates": [{"rotation": 90}, {"rotation": 180, "mirror": true}, {"rotation": 270}]},
  "deviceValues": {"scanCounter": true, "bornOnDate": true},
  "sensor": {"rgbMatrix": true}, "spf": {}, "events": {"appEvents": ["SW_CANCEL"]},
  "resolution": {"flatbed": {"discrete": [300, 600]}, "xpaPositive": {"discrete": [600]},
                 "xpaNegative": {"discrete": [600]}},
  "resccd": {"flatbed": {"discrete": [300, 600]}}
})";

std::vector<std::string> Filter(const std::vector<std::string>& ops,
                                const std::vector<std::string>& keep) {
    std::vector<std::string> out;
    for (const std::string& op : ops)
        if (std::find(keep.begin(), keep.end(), op) != keep.end())
            out.push_back(op);
    return out;
}

std::vector<std::string> ArgsOf(const std::vector<JournalEntry>& journal, const std::string& op,
                                const std::string& arg) {
    std::vector<std::string> values;
    for (const JournalEntry& e : journal)
        if (e.operation == op)
            values.push_back(e.arg(arg));
    return values;
}

TEST_F(VirtualDeviceTest, InitDriverReadsEveryRecordUnderOneLock) {
    auto driver = CreateDriver();
    ASSERT_EQ(Open(driver.get(), Device(kPhoto)), S_OK);
    const std::vector<JournalEntry> journal = Journal();
    const std::vector<std::string> ops = wren::sim::OperationNames(journal);
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[0], "Open");
    EXPECT_EQ(ops[1], "Lock");
    EXPECT_EQ(journal[1].arg("timeout"), "30000");
    EXPECT_EQ(ops[ops.size() - 2], "FinishOpen");
    EXPECT_EQ(ops.back(), "Unlock");

    // The capability records in the order of the sequence.
    EXPECT_EQ(Filter(ops, {"GetScannerCapabilities", "GetXPACapabilities", "GetXPA3Capabilities",
                           "GetTemplateCapabilities", "GetSensorCapabilities",
                           "GetDeviceValuesCapabilities", "ReadValue", "GetResCapabilities",
                           "GetSPFCapabilities", "GetEventCapabilities", "FinishOpen"}),
              (std::vector<std::string>{
                  "GetScannerCapabilities", "GetXPACapabilities", "GetXPA3Capabilities",
                  "GetTemplateCapabilities", "GetTemplateCapabilities", "GetTemplateCapabilities",
                  "GetSensorCapabilities", "GetDeviceValuesCapabilities", "ReadValue", "ReadValue",
                  "GetResCapabilities", "GetResCapabilities", "GetResCapabilities",
                  "GetSPFCapabilities", "GetEventCapabilities", "FinishOpen"}));
    // Templates from the last to the first.
    EXPECT_EQ(ArgsOf(journal, "GetTemplateCapabilities", "index"),
              (std::vector<std::string>{"2", "1", "0"}));
    // Flatbed, then the two XPA methods; no feeder.
    EXPECT_EQ(ArgsOf(journal, "GetResCapabilities", "method"),
              (std::vector<std::string>{"0", "2", "3"}));
    // The born-on date is read before the scan counter (value 8, then value 1).
    EXPECT_EQ(ArgsOf(journal, "ReadValue", "id"), (std::vector<std::string>{"8", "1"}));

    // What the cached records answer.
    ULONG rotation = 0;
    EXPECT_EQ(driver->getXPARotation2(1, &rotation), S_OK);
    EXPECT_EQ(rotation, 180u);
    char mirror = 0;
    EXPECT_EQ(driver->getXPAMirror(1, &mirror), S_OK);
    EXPECT_EQ(mirror, 1);
    EXPECT_EQ(driver->getXPARotation2(3, &rotation), E_INVALIDARG);
    EXPECT_EQ(driver->getXPAMirror(3, &mirror), E_INVALIDARG);
    char canDo = 0;
    EXPECT_EQ(driver->get6ColorCapable(&canDo), S_OK);
    EXPECT_EQ(canDo, 1);
    EXPECT_EQ(driver->getHWDSCapable(&canDo), S_OK);
    EXPECT_EQ(canDo, 1);
    EXPECT_EQ(driver->closeDriver(), S_OK);
}

TEST_F(VirtualDeviceTest, AbsentAccessoriesAreDropped) {
    auto driver = CreateDriver();
    // The interfaces exist, but the records say there is nothing attached.
    ASSERT_EQ(Open(driver.get(), Device(R"({
      "model": "T-NONE",
      "flatbed": {"opticalResolution": 600},
      "adf": {"present": false, "interfaces": ["IADF2", "IADF3"], "scanModes": ["COLOR", "COLOR_S3L"]},
      "xpa": {"present": false, "templateCount": 2, "templates": [{}, {}]},
      "resolution": {"flatbed": {"discrete": [300]}}
    })")),
              S_OK);
    const std::vector<std::string> ops = Operations();
    EXPECT_EQ(Count("GetADF2Capabilities"), 1);
    EXPECT_EQ(Count("GetADF3Capabilities"), 1);
    EXPECT_EQ(Count("GetXPACapabilities"), 1);
    EXPECT_EQ(Count("GetXPA3Capabilities"), 0);
    EXPECT_EQ(Count("GetTemplateCapabilities"), 0);
    // Only the flatbed resolution record.
    EXPECT_EQ(ArgsOf(Journal(), "GetResCapabilities", "method"), (std::vector<std::string>{"0"}));

    char flag = 1;
    EXPECT_EQ(driver->xpaReady(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(driver->adfAvailable(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    // The feeder's six-colour capability still counts although its interface was dropped.
    EXPECT_EQ(driver->get6ColorCapable(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    ULONG rotation = 7;
    EXPECT_EQ(driver->getXPARotation2(0, &rotation), S_OK);
    EXPECT_EQ(rotation, 0u);
}

TEST_F(VirtualDeviceTest, XPAWithoutTemplates) {
    auto driver = CreateDriver();
    ASSERT_EQ(Open(driver.get(), Device(R"({"model": "T-NOTPL", "flatbed": {},
      "xpa": {"interfaces": ["IXPA", "IXPA2", "IXPA3"], "templateCount": 0, "rotation": 90}})")),
              S_OK);
    EXPECT_EQ(Count("GetXPA3Capabilities"), 1);
    EXPECT_EQ(Count("GetTemplateCapabilities"), 0);
    // No template table: every index is past its end.
    ULONG rotation = 0;
    EXPECT_EQ(driver->getXPARotation2(0, &rotation), E_INVALIDARG);
    EXPECT_EQ(driver->getXPARotation(&rotation), E_INVALIDARG);
    char mirror = 0;
    EXPECT_EQ(driver->getXPAMirror(0, &mirror), E_INVALIDARG);
}

TEST_F(VirtualDeviceTest, ResolutionFamilyChoice) {
    struct Case {
        const char* name;
        bool legacy;
        std::vector<std::string> resOps;
    };
    const Case cases[] = {
        {"current family", false, {"GetResCapabilities"}},
        {"legacy values asked for", true, {"GetResCapabilities", "GetResCCDCapabilities"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearJournal();
        const size_t linesBefore = LogLines().size();
        auto driver = CreateDriver();
        const std::string device = Device(std::string(R"({"model": "T-RES", "flatbed": {},
          "resolution": {"useLegacyValues": )") +
                                          (c.legacy ? "true" : "false") +
                                          R"(, "flatbed": {"discrete": [300]}},
          "resccd": {"flatbed": {"discrete": [300]}}})");
        ASSERT_EQ(Open(driver.get(), device), S_OK);
        EXPECT_EQ(Filter(Operations(), {"GetResCapabilities", "GetResCCDCapabilities"}), c.resOps);
        std::vector<std::string> lines = LogLines();
        lines.erase(lines.begin(), lines.begin() + linesBefore);
        EXPECT_EQ(
            wren::test::HasLine(
                lines, "IResolution supported, but bUseLegacyValues is TRUE, so revert to IResCCD"),
            c.legacy);
        EXPECT_EQ(wren::test::HasLine(lines,
                                      "IResolution found, not using legacy values, so "
                                      "ignore IResCCD if available"),
                  !c.legacy);
        driver->closeDriver();
    }
}

// The resolution records of the other sources are all read, but one that fails fails the
// opening with its own status, also when the reads after it succeed.
TEST_F(VirtualDeviceTest, FailingResolutionReadIsNotHiddenByTheReadsAfterIt) {
    struct Case {
        const char* name;
        bool legacy;
        const char* op;
        int nth;  // the failing read among the op's calls: 1 flatbed, 2 XPA positive, 3 negative
    };
    const Case cases[] = {
        {"current family, XPA positive", false, "GetResCapabilities", 2},
        {"current family, XPA negative", false, "GetResCapabilities", 3},
        {"legacy family, flatbed", true, "GetResCCDCapabilities", 1},
        {"legacy family, XPA positive", true, "GetResCCDCapabilities", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearJournal();
        nlohmann::json description = nlohmann::json::parse(R"({"model": "T-RESF", "flatbed": {},
          "adf": {"interfaces": ["IADF2"]}, "xpa": {},
          "resolution": {"flatbed": {"discrete": [300]}, "adf": {"discrete": [300]},
                         "xpaPositive": {"discrete": [300]}, "xpaNegative": {"discrete": [300]}},
          "resccd": {"flatbed": {"discrete": [300]}, "adf": {"discrete": [300]},
                     "xpaPositive": {"discrete": [300]}, "xpaNegative": {"discrete": [300]}}})");
        description["resolution"]["useLegacyValues"] = c.legacy;
        description["faults"] = {{{"op", c.op},
                                  {"nth", c.nth},
                                  {"hr", static_cast<DWORD>(E_FAIL)},
                                  {"status", HERR_SCANNER_COMMUNICATION_FAILED}}};
        auto driver = CreateDriver();
        EXPECT_EQ(Open(driver.get(), Device(description.dump())),
                  WREN_E_SCANNER_COMMUNICATION_FAILED);
        // Every read of the family was made, in its order.
        const std::vector<std::string> expected = c.legacy
                                                      ? std::vector<std::string>{"0", "2", "3", "1"}
                                                      : std::vector<std::string>{"2", "3", "1"};
        std::vector<std::string> methods = ArgsOf(Journal(), c.op, "method");
        if (!c.legacy)
            methods.erase(methods.begin());  // the flatbed record that chose the family
        EXPECT_EQ(methods, expected);
        // The steps after the family did not run.
        EXPECT_EQ(Count("GetLampStatus"), 0);
        EXPECT_EQ(Count("FinishOpen"), 0);
        _HERON_ERROR_INFO info{};
        EXPECT_EQ(driver->getHeronErrorInfo(&info), S_OK);
        EXPECT_EQ(info.hr, E_FAIL);
        EXPECT_EQ(info.dwErrorCode, HERR_SCANNER_COMMUNICATION_FAILED);
        driver->closeDriver();
    }
}

// The virtual device keeps its lamps while a connection to it is open, so each case keeps the
// first driver open while the second one opens.
TEST_F(VirtualDeviceTest, LampDiscoveryWithoutLampInterfaces) {
    const std::string device = Device(R"({"model": "T-LAMP1", "flatbed": {}})");
    // No lamp on: the flatbed lamp is switched on.
    auto first = CreateDriver();
    ASSERT_EQ(Open(first.get(), device), S_OK);
    EXPECT_EQ(Count("LampOn"), 1);
    EXPECT_TRUE(wren::test::HasLine(LogLines(), "Current Lamp = Flatbed Lamp"));
    EXPECT_TRUE(wren::test::HasLine(
        LogLines(),
        "getLampStatus: cannot detect current lamp state, assume check is for FB lamp"));

    // The flatbed lamp is already on: nothing is switched.
    ClearJournal();
    auto second = CreateDriver();
    ASSERT_EQ(Open(second.get(), device), S_OK);
    EXPECT_EQ(Count("LampOn"), 0);
    EXPECT_EQ(Count("GetLampStatus"), 1);
}

TEST_F(VirtualDeviceTest, LampDiscoveryFindsTheXPALamp) {
    const std::string device = Device(R"({"model": "T-LAMP2", "flatbed": {},
      "xpa": {"interfaces": ["IXPA", "IXPA2"]}})");
    auto first = CreateDriver();
    ASSERT_EQ(Open(first.get(), device), S_OK);
    ASSERT_EQ(first->lampOn(TRUE), S_OK);
    EXPECT_EQ(Count("XPALampOn"), 1);

    ClearJournal();
    auto second = CreateDriver();
    ASSERT_EQ(Open(second.get(), device), S_OK);
    EXPECT_EQ(Count("LampOn"), 0);
    EXPECT_EQ(Count("XPALampOn"), 1);  // the redundant call that forces the lamp found on
    EXPECT_TRUE(wren::test::HasLine(LogLines(), "Current Lamp = XPA Lamp"));
    // The current lamp is the XPA lamp: asking for the flatbed lamp needs no toolkit call.
    ClearJournal();
    char on = 1;
    EXPECT_EQ(second->getLampStatus(&on, FALSE), S_OK);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(Operations(), (std::vector<std::string>{"Lock", "Unlock"}));
}

TEST_F(VirtualDeviceTest, ScanCounterOfAllOnesReadsAsZero) {
    struct Case {
        DWORD stored;
        LONG answered;
    };
    for (const Case& c : {Case{0xFFFFFFFF, 0}, Case{1234, 1234}}) {
        auto driver = CreateDriver();
        ASSERT_EQ(Open(driver.get(), Device(R"({"model": "T-CNT", "flatbed": {},
          "deviceValues": {"scanCounter": true, "bornOnDate": false,
                           "values": {"1": )" +
                                            std::to_string(c.stored) + "}}}")),
                  S_OK);
        LONG count = -1;
        EXPECT_EQ(driver->getScanCount(&count), S_OK);
        EXPECT_EQ(count, c.answered);
        driver->closeDriver();
    }
}

TEST_F(VirtualDeviceTest, BornOnDateIsReconciledAtOpen) {
    auto driver = CreateDriver();
    ASSERT_EQ(Open(driver.get(), Device(R"({"model": "T-BOD", "flatbed": {},
      "deviceValues": {"scanCounter": false, "bornOnDate": true}})")),
              S_OK);
    ULONG date = 0;
    EXPECT_EQ(driver->getBornOnDate(&date), S_OK);
    EXPECT_EQ(date, 0x07D60201u);  // the fake clock's 1 February 2006
    wren::RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Northvale\\BOD"), ERROR_SUCCESS);
    EXPECT_EQ(key.GetDword("T-BOD"), std::optional<DWORD>(0x020107D6u));
    EXPECT_EQ(driver->getBornOnDate(nullptr), E_POINTER);
}

TEST_F(VirtualDeviceTest, DeviceWithoutBornOnDateAnswersEFailUnderTheLock) {
    auto driver = CreateDriver();
    ASSERT_EQ(Open(driver.get(), Device(kFlatbed)), S_OK);
    ClearJournal();
    ULONG date = 5;
    EXPECT_EQ(driver->getBornOnDate(&date), E_FAIL);
    EXPECT_EQ(date, 5u);
    EXPECT_EQ(Operations(), (std::vector<std::string>{"Lock", "Unlock"}));
}

// A failure at each guarded step: its mapped result, the recorded failure, and the steps skipped.
TEST_F(VirtualDeviceTest, FailingStepsAreMappedAndStopTheSequence) {
    struct Case {
        const char* op;
        HRESULT hr;
        DWORD status;
        HRESULT expected;
        const char* notAfter;  // an operation that must not run after the failure
        HRESULT recorded = 0;  // the HRESULT getHeronErrorInfo reports, when not hr
        std::optional<DWORD> recordedStatus = {};  // the status code it reports, when not status
    };
    const Case cases[] = {
        {"Open", E_FAIL, HERR_SCANNER_NOT_FOUND, WREN_E_SCANNER_NOT_FOUND, "Lock"},
        {"Open", static_cast<HRESULT>(0x8004000C), HERR_SCANNER_NOT_FOUND,
         WREN_E_SCANNER_NOT_FOUND_REDISCOVERY, "Lock"},
        {"Lock", E_FAIL, HERR_SCANNER_LOCK_FAILED, WREN_E_SCANNER_IN_USE, "GetScannerCapabilities"},
        {"GetScannerCapabilities", static_cast<HRESULT>(0x80040021),
         HERR_SCANNER_COMMUNICATION_FAILED, WREN_E_SCANNER_IN_USE, "GetXPACapabilities"},
        {"GetXPACapabilities", E_FAIL, HERR_CALIBRATION_FAILED, WREN_E_CALIBRATION_FAILED,
         "GetXPA3Capabilities"},
        {"GetTemplateCapabilities", E_FAIL, HERR_TEMPLATE, WREN_E_TEMPLATE,
         "GetSensorCapabilities"},
        {"GetDeviceValuesCapabilities", E_FAIL, HERR_OUT_OF_MEMORY, E_OUTOFMEMORY, "ReadValue"},
        {"GetResCapabilities", E_FAIL, HERR_NOT_IMPLEMENTED, WREN_E_NOT_IMPLEMENTED,
         "GetLampStatus"},
        // The lamp step records the lamp operation's own (mapped) result.
        {"LampOn", E_FAIL, HERR_SCANNER_LAMP_FAILED, WREN_E_LAMP_FAILED, "FinishOpen",
         WREN_E_LAMP_FAILED},
        // Mapped with the status code that stood before the device information step.
        {"GetSPFCapabilities", E_FAIL, HERR_SCANNER_COMMUNICATION_FAILED, WREN_E_UNKNOWN,
         "GetEventCapabilities", 0, 0u},
        {"GetEventCapabilities", E_FAIL, HERR_SCANNER_COMMUNICATION_FAILED,
         WREN_E_SCANNER_COMMUNICATION_FAILED, "FinishOpen"},
        {"FinishOpen", E_FAIL, HERR_UNKNOWN, WREN_E_UNKNOWN, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        ClearJournal();
        nlohmann::json description = nlohmann::json::parse(kPhoto);
        description["faults"] = {
            {{"op", c.op}, {"hr", static_cast<DWORD>(c.hr)}, {"status", c.status}}};
        auto driver = CreateDriver();
        EXPECT_EQ(Open(driver.get(), Device(description.dump())), c.expected);

        const std::vector<std::string> ops = Operations();
        if (c.notAfter) {
            const auto failed = std::find(ops.begin(), ops.end(), c.op);
            ASSERT_NE(failed, ops.end());
            EXPECT_EQ(std::find(failed, ops.end(), c.notAfter), ops.end()) << c.notAfter;
        }
        _HERON_ERROR_INFO info{};
        EXPECT_EQ(driver->getHeronErrorInfo(&info), S_OK);
        EXPECT_EQ(info.bInitialized, 1);
        EXPECT_EQ(info.hr, c.recorded ? c.recorded : c.hr);
        const DWORD recordedStatus = c.recordedStatus.value_or(c.status);
        EXPECT_EQ(info.dwErrorCode, recordedStatus);
        // A second read finds the failure taken.
        EXPECT_EQ(driver->getHeronErrorInfo(&info), S_OK);
        EXPECT_EQ(info.bInitialized, 0);
        EXPECT_EQ(info.dwErrorCode, recordedStatus);

        // The driver is not open; a device opened before the failure is closed by closeDriver.
        _BEZEL_AREAS areas{};
        EXPECT_NE(driver->getBezelAreas(&areas), S_OK);
        ClearJournal();
        driver->closeDriver();
        EXPECT_EQ(Count("Close"), 1);
    }
}

TEST_F(VirtualDeviceTest, ToolkitThatCannotBeCreated) {
    auto driver = CreateDriver();
    std::u16string name = u"anything";
    EXPECT_EQ(driver->initDriver(LIBID_WRENAIOLib, name.data(), 1, name.data()), WREN_E_CCI_HERON);
    _HERON_ERROR_INFO info{};
    EXPECT_EQ(driver->getHeronErrorInfo(&info), S_OK);
    EXPECT_EQ(info.bInitialized, 1);
    EXPECT_EQ(info.hr, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(info.dwErrorCode, 0u);
    // Nothing to close.
    EXPECT_EQ(driver->closeDriver(), S_OK);
    EXPECT_EQ(driver->getHeronErrorInfo(nullptr), E_POINTER);
}

// The device information component is not registered in these tests.
TEST_F(VirtualDeviceTest, DirectOpeningNeedsTheDeviceInformationComponent) {
    auto driver = CreateDriver();
    const std::string device = Device(kFlatbed);
    EXPECT_EQ(OpenDirect(driver.get(), device), WREN_E_UNKNOWN);
    _HERON_ERROR_INFO info{};
    EXPECT_EQ(driver->getHeronErrorInfo(&info), S_OK);
    EXPECT_EQ(info.hr, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(info.dwErrorCode, 0u);
    // The failed creation stops the guarded steps that follow it.
    EXPECT_EQ(Count("LampOn"), 1);
    EXPECT_EQ(Count("FinishOpen"), 0);
    driver->closeDriver();
}

TEST_F(VirtualDeviceTest, InitDriver2CopiesTheRecordAndNeverAsksForAContext) {
    auto driver = CreateDriver();
    EXPECT_EQ(driver->initDriver2(nullptr), WREN_E_PROGRAMMER);
    const std::string device = Device(kFlatbed);
    SCAN_DEV_INFO_EX info = Record(device);
    ASSERT_EQ(driver->initDriver2(&info), S_OK);
    EXPECT_EQ(Journal().front().arg("device"), device);
    driver->closeDriver();
    // Opened once through a record, the object does not create the component later either.
    EXPECT_EQ(OpenDirect(driver.get(), device), S_OK);
}

TEST_F(VirtualDeviceTest, CloseDriverClosesWhatWasOpened) {
    auto driver = CreateDriver();
    EXPECT_EQ(driver->closeDriver(), S_OK);  // nothing opened: no toolkit call
    EXPECT_TRUE(Operations().empty());

    ASSERT_EQ(Open(driver.get(), Device(kFlatbed)), S_OK);
    ClearJournal();
    EXPECT_EQ(driver->closeDriver(), S_OK);
    EXPECT_EQ(Operations(), (std::vector<std::string>{"Close"}));
    EXPECT_TRUE(wren::test::HasLine(
        LogLines(), "CNVScan::closeDriver entry: m_bReserved 0 ioType 1 (1=usb, 5=IP)"));
    // Closed: the profile getters refuse.
    _BEZEL_AREAS areas{};
    EXPECT_NE(driver->getBezelAreas(&areas), S_OK);
}

TEST_F(VirtualDeviceTest, FailingCloseIsMappedWithItsStatus) {
    nlohmann::json description = nlohmann::json::parse(kFlatbed);
    description["faults"] = {{{"op", "Close"}, {"status", HERR_SCANNER_COMMUNICATION_FAILED}}};
    auto driver = CreateDriver();
    ASSERT_EQ(Open(driver.get(), Device(description.dump())), S_OK);
    EXPECT_EQ(driver->closeDriver(), WREN_E_SCANNER_COMMUNICATION_FAILED);
}

TEST_F(VirtualDeviceTest, ReopeningReplacesWhatAnEarlierDeviceCached) {
    auto driver = CreateDriver();
    nlohmann::json photo = nlohmann::json::parse(kPhoto);
    photo["deviceValues"]["values"] = {{"1", 77}};
    ASSERT_EQ(Open(driver.get(), Device(photo.dump())), S_OK);
    LONG count = 0;
    ASSERT_EQ(driver->getScanCount(&count), S_OK);
    ASSERT_EQ(count, 77);
    driver->closeDriver();
    ASSERT_EQ(Open(driver.get(), Device(kFlatbed)), S_OK);
    char flag = 1;
    EXPECT_EQ(driver->get6ColorCapable(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(driver->getHWDSCapable(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    ULONG depth = 0;
    EXPECT_EQ(driver->maxPixelDepth(TRUE, FALSE, &depth), S_OK);
    EXPECT_EQ(depth, 0u);
    ULONG rotation = 9;
    EXPECT_EQ(driver->getXPARotation2(0, &rotation), S_OK);
    EXPECT_EQ(rotation, 0u);
    // The scan counter and the born-on-date keeper belonged to the earlier device.
    EXPECT_EQ(driver->getScanCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    ULONG date = 5;
    EXPECT_EQ(driver->getBornOnDate(&date), E_FAIL);
    EXPECT_EQ(date, 5u);
}

}  // namespace
