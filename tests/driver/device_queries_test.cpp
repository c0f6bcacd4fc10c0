// The device queries as an application asks them: before any opening, and on virtual devices
// with and without the accessories and services each answer depends on.
#include <string>
#include <vector>

#include "tests/driver/virtual_device_fixture.h"
#include "toolkit/heron.h"

namespace {

using wren::test::VirtualDeviceTest;

// Hands the string to an owner before converting it, so the tests can pass a returned pointer
// straight in and reuse their variable. The result is built before the owner is destroyed. A null
// pointer reads as "<null>", which keeps it apart from a string without characters.
std::string TakeString(WCHAR* text) {
    wren::TaskMem<WCHAR> owner(text);
    return text ? wren::Utf16ToUtf8(text) : std::string("<null>");
}

TEST_F(VirtualDeviceTest, QueriesBeforeOpeningAnswerFromEmptyRecords) {
    auto d = CreateDriver();
    // Starts on the value that is not expected, so the FLATBED below must have been written by the
    // call. The presets 7, 1 and -1 further down work the same way.
    SCANNER_TYPE type = SCROLL_FED;
    EXPECT_EQ(d->getScannerType(&type), S_OK);
    EXPECT_EQ(type, FLATBED);
    ULONG value = 7;
    EXPECT_EQ(d->maxOpticalResolution(&value), S_OK);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(d->maxPixelDepth(FALSE, FALSE, &value), S_OK);
    EXPECT_EQ(value, 0u);
    value = 7;
    EXPECT_EQ(d->getXPARotation2(0, &value), S_OK);
    EXPECT_EQ(value, 0u);
    char flag = 1;
    EXPECT_EQ(d->xpaReady(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    flag = 1;
    EXPECT_EQ(d->adfAvailable(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    // Unlike getXPARotation2, which answers 0 for the same index, the mirror query refuses before
    // an opening.
    EXPECT_EQ(d->getXPAMirror(0, &flag), WREN_E_PROGRAMMER);
    WCHAR* model = nullptr;
    EXPECT_EQ(d->getScannerModelNumber(&model), S_OK);
    // A null pointer would come back as "<null>" and fail here, so the query has to allocate a
    // string even when it has no model to report.
    EXPECT_EQ(TakeString(model), "");
    LONG count = -1;
    EXPECT_EQ(d->getScanCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    // The queries that need the device refuse instead of reaching for a scanner that is not there.
    LPWSTR firmware = nullptr;
    // The pointers passed from here on are valid, so the refusals come from the missing opening
    // and not from the argument check, which would give E_POINTER.
    EXPECT_EQ(d->getFirmwareVersion(&firmware), WREN_E_PROGRAMMER);
    ULONG date = 0;
    EXPECT_EQ(d->getBornOnDate(&date), WREN_E_PROGRAMMER);
    EXPECT_EQ(d->getLampStatus(&flag, FALSE), WREN_E_PROGRAMMER);
    EXPECT_EQ(d->lampOn(FALSE), WREN_E_PROGRAMMER);
}

TEST_F(VirtualDeviceTest, NullOutPointersAreRefused) {
    auto d = CreateDriver();
    // The device has a feeder with both interfaces and an XPA with a template, so a missing
    // accessory cannot be the reason for an answer below.
    ASSERT_EQ(Open(d.get(), Device(R"({"model": "T-NULL", "flatbed": {},
      "adf": {"interfaces": ["IADF2", "IADF3"]}, "xpa": {"templateCount": 1, "templates": [{}]}})")),
              S_OK);
    // The opening talks to the device itself. Clearing here leaves the journal to the queries
    // alone, which the last check of the test depends on.
    ClearJournal();
    // A braced list is evaluated from left to right, so the calls run in the order written, and
    // they have all run before the first result is checked. The name beside each result identifies
    // the failing query in the output.
    const std::vector<std::pair<const char*, HRESULT>> results = {
        {"getScanCount", d->getScanCount(nullptr)},
        {"getBornOnDate", d->getBornOnDate(nullptr)},
        {"xpaReady", d->xpaReady(nullptr)},
        {"adfAvailable", d->adfAvailable(nullptr)},
        {"getLampStatus", d->getLampStatus(nullptr, FALSE)},
        {"maxOpticalResolution", d->maxOpticalResolution(nullptr)},
        {"maxPixelDepth", d->maxPixelDepth(FALSE, FALSE, nullptr)},
        {"scannerHasColor", d->scannerHasColor(nullptr)},
        {"needsGammaTable", d->needsGammaTable(nullptr)},
        {"getGammaEntriesPerChannel", d->getGammaEntriesPerChannel(nullptr)},
        {"getGammaMaxEntryValue", d->getGammaMaxEntryValue(nullptr)},
        {"getGammaBytesPerEntry", d->getGammaBytesPerEntry(nullptr)},
        {"getADFType", d->getADFType(nullptr)},
        {"getXPARotation", d->getXPARotation(nullptr)},
        {"getADFCanDetectEndOfPage", d->getADFCanDetectEndOfPage(nullptr)},
        {"getRescanCapable", d->getRescanCapable(nullptr)},
        {"getScannerPageFedFromADF", d->getScannerPageFedFromADF(nullptr)},
        {"getScannerType", d->getScannerType(nullptr)},
        {"initHWSharpening", d->initHWSharpening(3, nullptr)},
        {"HWMatrixAvail", d->HWMatrixAvail(nullptr)},
        {"initHWMatrix", d->initHWMatrix(nullptr)},
        {"getFirmwareVersion", d->getFirmwareVersion(nullptr)},
        {"getDuplexAvailable", d->getDuplexAvailable(nullptr)},
        {"getDuplexEnabled", d->getDuplexEnabled(nullptr)},
        {"getADFRotation", d->getADFRotation(nullptr)},
        {"getRescanCapable2", d->getRescanCapable2(nullptr, FALSE)},
        {"getDeEchoFilter", d->getDeEchoFilter(FALSE, nullptr)},
        {"getDuplexSWControlAvailable", d->getDuplexSWControlAvailable(nullptr)},
        {"getXPARotation2", d->getXPARotation2(0, nullptr)},
        {"getScannerModelNumber", d->getScannerModelNumber(nullptr)},
        {"getXPAModelNumber", d->getXPAModelNumber(nullptr)},
        {"getXPAMirror", d->getXPAMirror(0, nullptr)},
        {"get6ColorCapable", d->get6ColorCapable(nullptr)},
        {"getHWDSCapable", d->getHWDSCapable(nullptr)},
        {"getHeronErrorInfo", d->getHeronErrorInfo(nullptr)},
    };
    for (const auto& [name, hr] : results) EXPECT_EQ(hr, E_POINTER) << name;
    EXPECT_TRUE(Operations().empty());  // nothing reached the device
}

TEST_F(VirtualDeviceTest, MaxPixelDepthTakesTheLargestEntryOfTheSourcesList) {
    auto d = CreateDriver();
    // The largest depth stands last in the flatbed list and first in the XPA list. Taking just the
    // first or just the last entry would therefore give 8 instead of 16 for one of them. The
    // feeder's largest is 14, so its answer cannot be mistaken for that of another source.
    ASSERT_EQ(Open(d.get(), Device(R"({"model": "T-DEPTH",
      "flatbed": {"colorBits": [8, 16]},
      "adf": {"interfaces": ["IADF2"], "colorBits": [1, 2, 4, 6, 8, 10, 12, 14]},
      "xpa": {"colorBits": [16, 8]}})")),
              S_OK);
    struct Case {
        char useXPA, useADF;
        ULONG depth;
    };
    // With both flags 0 the flatbed list is used, useADF picks the feeder's list and useXPA the
    // XPA's.
    for (const Case& c : {Case{0, 0, 16}, Case{0, 1, 14}, Case{1, 0, 16}}) {
        // Reset for each case, because the first and the last case expect the same 16 and a
        // leftover value would hide a call that wrote nothing.
        ULONG depth = 0;
        EXPECT_EQ(d->maxPixelDepth(c.useXPA, c.useADF, &depth), S_OK);
        // The flags are char, so they are widened to int to print as digits and not as control
        // characters.
        EXPECT_EQ(depth, c.depth) << int(c.useXPA) << int(c.useADF);
    }
    // Both sources at once is refused before the pointer is looked at.
    EXPECT_EQ(d->maxPixelDepth(TRUE, TRUE, nullptr), E_INVALIDARG);
    // Only the feeder case yields 14, which ties this line to that case.
    EXPECT_TRUE(wren::test::HasLine(LogLines(), "Max Pixel Depth: 14"));
}

TEST_F(VirtualDeviceTest, RescanCapability) {
    const std::string scroll = Device(R"({"model": "T-SCROLL",
      "flatbed": {"paperPath": "scroll"}, "adf": {"interfaces": ["IADF2"], "type": "scroll"}})");
    const std::string flatbed = Device(R"({"model": "T-FB", "flatbed": {}})");
    struct Case {
        const char* name;
        std::string device;
        // Passed to Open as its third argument. The case names tell which connection each number
        // stands for: 1 is USB, 5 the network and 8 USB over IP.
        USHORT ioType;
        char useADF;
        char expected;
    };
    // On the scroll-fed device the source decides: FALSE for the feeder, TRUE for the flatbed. On
    // the plain flatbed device asking with useADF set still gives TRUE. The last two cases use
    // that same device, so only the connection type turns their answer to FALSE.
    const Case cases[] = {
        {"scroll-fed feeder", scroll, 1, TRUE, FALSE},
        {"flatbed of a scroll-fed device", scroll, 1, FALSE, TRUE},
        {"flatbed over USB", flatbed, 1, TRUE, TRUE},
        {"network", flatbed, 5, FALSE, FALSE},
        {"USB over IP", flatbed, 8, FALSE, FALSE},
    };
    for (const Case& c : cases) {
        auto d = CreateDriver();
        ASSERT_EQ(Open(d.get(), c.device, c.ioType), S_OK) << c.name;
        // 9 is neither TRUE nor FALSE, so a call that succeeds without writing is noticed.
        char capable = 9;
        EXPECT_EQ(d->getRescanCapable2(&capable, c.useADF), S_OK);
        EXPECT_EQ(capable, c.expected) << c.name;
        // getRescanCapable takes no source argument. It is expected to agree with
        // getRescanCapable2 asked for the feeder, so it is compared in those cases only.
        if (c.useADF) {
            EXPECT_EQ(d->getRescanCapable(&capable), S_OK);
            EXPECT_EQ(capable, c.expected) << c.name;
        }
        // The cases share two device descriptions, so the device is closed before the next driver
        // object opens it.
        d->closeDriver();
    }
}

TEST_F(VirtualDeviceTest, FirmwareVersionFromThePropertyOrMadeUp) {
    struct Case {
        const char* description;
        const char* expected;
    };
    // The made-up version has two ways in: the device has no hardware properties at all, or it has
    // some but no "Firmware Version" among them. Both must end in the same text.
    const Case cases[] = {
        {R"({"model": "T-FW1", "flatbed": {}, "hwProperties": {"Firmware Version": "4.2.1"}})",
         "4.2.1"},
        {R"({"model": "T-FW2", "flatbed": {}})", "1.0.na"},
        {R"({"model": "T-FW3", "flatbed": {}, "hwProperties": {"CCD Type": "c"}})", "1.0.na"},
    };
    for (const Case& c : cases) {
        auto d = CreateDriver();
        ASSERT_EQ(Open(d.get(), Device(c.description)), S_OK);
        LPWSTR version = nullptr;
        EXPECT_EQ(d->getFirmwareVersion(&version), S_OK);
        EXPECT_EQ(TakeString(version), c.expected);
        EXPECT_TRUE(
            wren::test::HasLine(LogLines(), std::string("Firmware Version: ") + c.expected));
        d->closeDriver();
    }
}

// Another client of the device holds its lock: every query that needs the lock gives up after
// the time-out (at once on the fake clock) with the mapped lock failure.
TEST_F(VirtualDeviceTest, QueriesThatNeedTheLockFailWhileAnotherClientHoldsIt) {
    // The lamp timer is needed here: without one setLampTimeout returns S_OK before it gets as far
    // as the lock, as LampTimeoutValues shows.
    const std::string device = Device(R"({"model": "T-BUSY", "flatbed": {}, "lampTimer": true,
      "deviceValues": {"scanCounter": false, "bornOnDate": true}})");
    auto d = CreateDriver();
    ASSERT_EQ(Open(d.get(), device), S_OK);

    // The second client uses the scanner class directly and not a second driver, so the test
    // decides how long the lock is held across several driver calls.
    wren::ComPtr<IScanner> other;
    ASSERT_EQ(CoCreateInstance(CLSID_VirtualScanner, nullptr, CLSCTX_INPROC_SERVER, IID_IScanner,
                               other.put_void()),
              S_OK);
    // Kept in a variable because Open receives a raw pointer into it. It is the same description
    // the driver opened, so both clients meet on one device.
    const std::u16string name = wren::Utf8ToUtf16(device);
    DWORD connection = 0, status = 0;
    ASSERT_EQ(other->Open(name.c_str(), 1, &connection, &status), S_OK);
    // This succeeds although the driver has the device open, so an opened driver does not keep the
    // lock between its calls.
    ASSERT_EQ(other->Lock(connection, 0, 30000, &status), S_OK);

    LPWSTR version = nullptr;
    EXPECT_EQ(d->getFirmwareVersion(&version), WREN_E_SCANNER_IN_USE);
    // The output stays as the caller left it when the lock is refused. The presets 3 and 7 below
    // show the same for the date and the lamp state.
    EXPECT_EQ(version, nullptr);
    EXPECT_TRUE(
        wren::test::HasLine(LogLines(), "getFirmwareVersion: HeronLock failed m_dwErrorCode 5"));
    ULONG date = 3;
    EXPECT_EQ(d->getBornOnDate(&date), WREN_E_SCANNER_IN_USE);
    EXPECT_EQ(date, 3u);
    char on = 7;
    EXPECT_EQ(d->getLampStatus(&on, FALSE), WREN_E_SCANNER_IN_USE);
    EXPECT_EQ(on, 7);
    EXPECT_EQ(d->setLampTimeout(LAMP_ON), WREN_E_SCANNER_IN_USE);
    _HERON_ERROR_INFO info{};
    // Reading the error record works while the other client still holds the lock. It carries the
    // code left by the refused calls.
    EXPECT_EQ(d->getHeronErrorInfo(&info), S_OK);
    EXPECT_EQ(info.bInitialized, 1);
    EXPECT_EQ(info.dwErrorCode, HERR_SCANNER_LOCK_FAILED);

    other->Unlock(connection, &status);
    other->Close(connection, &status);
    // The same driver object answers again without being reopened, so a refused lock leaves
    // nothing behind that blocks later queries.
    EXPECT_EQ(d->getFirmwareVersion(&version), S_OK);
    // Called only to give the string to an owner; the text itself does not matter here.
    TakeString(version);
}

TEST_F(VirtualDeviceTest, ModelNumbersOfFifteenCharacters) {
    auto d = CreateDriver();
    // The longest model numbers the records hold (the cut of longer ones: driver_internals).
    ASSERT_EQ(Open(d.get(), Device(R"({"model": "ABCDEFGHIJKLMNO", "flatbed": {},
      "xpa": {"model": "XPA-0123456789A"}})")),
              S_OK);
    WCHAR* model = nullptr;
    EXPECT_EQ(d->getScannerModelNumber(&model), S_OK);
    // TakeString has taken over the first string by the time model is reused for the XPA query, so
    // neither string is lost.
    EXPECT_EQ(TakeString(model), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(d->getXPAModelNumber(&model), S_OK);
    EXPECT_EQ(TakeString(model), "XPA-0123456789A");
    EXPECT_TRUE(wren::test::HasLine(LogLines(), "XPA Model: XPA-0123456789A"));
}

TEST_F(VirtualDeviceTest, FeederAnswers) {
    auto d = CreateDriver();
    ASSERT_EQ(Open(d.get(), Device(R"({"model": "T-ADF", "flatbed": {},
      "adf": {"interfaces": ["IADF2", "IADF3"], "type": "scroll", "rotation": 180,
              "canDetectEndOfPage": true, "options": ["DUPLEX"],
              "hwDuplexToggle": true, "duplexToggleType": ["SW_CONTROL"], "duplexToggleOn": true}})")),
              S_OK);
    ADFTYPE type = ADF_FLATBED;
    EXPECT_EQ(d->getADFType(&type), S_OK);
    EXPECT_EQ(type, ADF_SCROLL);
    ULONG rotation = 0;
    EXPECT_EQ(d->getADFRotation(&rotation), S_OK);
    EXPECT_EQ(rotation, 180u);
    char flag = 0;
    EXPECT_EQ(d->getADFCanDetectEndOfPage(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(d->getDuplexAvailable(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    // A toggle that software cannot change: duplex is not under software control.
    EXPECT_EQ(d->getDuplexSWControlAvailable(&flag), S_OK);
    // duplexToggleType lists SW_CONTROL alone here. With STATE_CHANGEABLE beside it, the next test
    // gets 1 from the same query.
    EXPECT_EQ(flag, 0);
    // The toggle's state is asked of the device, under the lock.
    ClearJournal();
    // Starts at 0 so that the 1 has to come from the toggle, which the description switches on.
    flag = 0;
    EXPECT_EQ(d->getDuplexEnabled(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    // The whole list is compared: the lock must be taken before the question and given back after
    // it, with no other device call in between.
    EXPECT_EQ(Operations(), (std::vector<std::string>{"Lock", "GetDuplexEnabled", "Unlock"}));
    EXPECT_TRUE(wren::test::HasLine(LogLines(), "duplex enabled: TRUE"));
}

TEST_F(VirtualDeviceTest, FailingDuplexStateIsMappedAndAnswersFalse) {
    auto d = CreateDriver();
    // The fault's hr is E_FAIL written in decimal, 0x80004005 = 2147500037. The driver must return
    // its own translated code and not this one.
    ASSERT_EQ(Open(d.get(), Device(R"({"model": "T-DUP", "flatbed": {},
      "adf": {"interfaces": ["IADF2", "IADF3"], "options": ["DUPLEX"], "hwDuplexToggle": true,
              "duplexToggleType": ["STATE_CHANGEABLE", "SW_CONTROL"], "duplexToggleOn": true},
      "faults": [{"op": "GetDuplexEnabled", "hr": 2147500037, "status": 12}]})")),
              S_OK);
    // Both the preset and the device's toggle say on, so the 0 below can only be written by the
    // failure path. A caller that ignores the result then reads duplex as off.
    char flag = 1;
    EXPECT_EQ(d->getDuplexEnabled(&flag), WREN_E_SCANNER_COMMUNICATION_FAILED);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(wren::test::HasLine(LogLines(),
                                    "---CWren::getDuplexEnabled : ERROR: Returned 0x80040007, "
                                    "WrenError=WREN_E_SCANNER_COMMUNICATION_FAILED (80040007)"));
    // The fault covers GetDuplexEnabled alone, so the question about software control still
    // succeeds after the failure.
    EXPECT_EQ(d->getDuplexSWControlAvailable(&flag), S_OK);
    EXPECT_EQ(flag, 1);
}

TEST_F(VirtualDeviceTest, WithoutFeederTheAdfTypeIsLeftAlone) {
    auto d = CreateDriver();
    ASSERT_EQ(Open(d.get(), Device(R"({"model": "T-NOADF", "flatbed": {}})")), S_OK);
    // 77 is a marker that must survive the call. Since S_OK does not tell whether the type was
    // written, a caller has to preset it or ask adfAvailable first.
    ADFTYPE type = static_cast<ADFTYPE>(77);
    EXPECT_EQ(d->getADFType(&type), S_OK);
    EXPECT_EQ(type, static_cast<ADFTYPE>(77));
    // In contrast to the type, this flag is written even without a feeder.
    char flag = 1;
    EXPECT_EQ(d->getADFCanDetectEndOfPage(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(d->getDuplexEnabled(&flag), S_OK);
    EXPECT_EQ(flag, 0);
}

TEST_F(VirtualDeviceTest, FlatbedAnswersAndTheirLogLines) {
    auto d = CreateDriver();
    ASSERT_EQ(Open(d.get(), Device(R"({"model": "T-GAMMA",
      "flatbed": {"opticalResolution": 1200, "scanModes": ["COLOR"], "gammaEntries": 4096,
                  "gammaMaxValue": 65535, "gammaBytesPerEntry": 2}, "sensor": {"rgbMatrix": true}})")),
              S_OK);
    // One variable serves the four queries without a reset. The expected values 1200, 4096, 65535
    // and 2 all differ, so a query that writes nothing or reads its neighbour's field fails.
    ULONG value = 0;
    EXPECT_EQ(d->maxOpticalResolution(&value), S_OK);
    EXPECT_EQ(value, 1200u);
    EXPECT_EQ(d->getGammaEntriesPerChannel(&value), S_OK);
    EXPECT_EQ(value, 4096u);
    EXPECT_EQ(d->getGammaMaxEntryValue(&value), S_OK);
    EXPECT_EQ(value, 65535u);
    EXPECT_EQ(d->getGammaBytesPerEntry(&value), S_OK);
    EXPECT_EQ(value, 2u);
    char flag = 0;
    EXPECT_EQ(d->scannerHasColor(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(d->initHWSharpening(5, &flag), S_OK);
    // The flag still held 1 from scannerHasColor, so sharpening was really answered with 0.
    EXPECT_EQ(flag, 0);
    value = 9;
    EXPECT_EQ(d->getDeEchoFilter(TRUE, &value), S_OK);
    EXPECT_EQ(value, 0u);
    // The hardware matrix is available once one was given.
    EXPECT_EQ(d->HWMatrixAvail(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    // An identity matrix changes no colour, yet it counts: availability depends on a matrix having
    // been given and not on its numbers.
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(d->initHWMatrix(matrix), S_OK);
    EXPECT_EQ(d->HWMatrixAvail(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    SCANNER_TYPE type = SCROLL_FED;
    EXPECT_EQ(d->getScannerType(&type), S_OK);
    EXPECT_EQ(type, FLATBED);
    // The created class needs a gamma table for line art only.
    EXPECT_EQ(d->needsGammaTable(&flag), S_OK);
    EXPECT_EQ(flag, 0);

    // Read once after the queries. The log keeps the lines of both HWMatrixAvail calls, so FALSE
    // and TRUE must both be found. The trace with the CWrenAio name shows that the derived class's
    // needsGammaTable ran.
    const std::vector<std::string> lines = LogLines();
    for (const char* text : {"Scanner Has Color = TRUE", "Gamma Entries Per Channel: 4096",
                             "Gamma Max Entry Value: 65535", "Gamma Bytes Per Entry: 2",
                             "Matrix Avail: FALSE", "Matrix Avail: TRUE", "Type = FLATBED",
                             "Needs Gamma Table: FALSE", "+++CWrenAio::needsGammaTable"})
        EXPECT_TRUE(wren::test::HasLine(lines, text)) << "missing: " << text;
}

TEST_F(VirtualDeviceTest, LampTimeoutValues) {
    struct Case {
        LAMP_STATE state;
        HRESULT expected;
        // The value the device must receive, as the journal's text. Null marks a state that must
        // be refused before anything is sent.
        const char* sent;
    };
    const Case cases[] = {
        {LAMP_OFF, S_OK, "1"},
        {LAMP_ENERGY_STAR, S_OK, "13"},
        {LAMP_ON, S_OK, "60"},
        {static_cast<LAMP_STATE>(3), E_INVALIDARG, nullptr},
    };
    auto d = CreateDriver();
    ASSERT_EQ(Open(d.get(), Device(R"({"model": "T-TIMER", "flatbed": {}, "lampTimer": true})")),
              S_OK);
    for (const Case& c : cases) {
        // One driver serves the four cases, so the journal is emptied to hold the operations of a
        // single call.
        ClearJournal();
        EXPECT_EQ(d->setLampTimeout(c.state), c.expected);
        const auto journal = Journal();
        if (c.sent) {
            // This has to be an assertion that stops the test, because the next line indexes the
            // journal and needs its three entries.
            ASSERT_EQ(wren::sim::OperationNames(journal),
                      (std::vector<std::string>{"Lock", "SetLampTimeout", "Unlock"}));
            EXPECT_EQ(journal[1].arg("value"), c.sent);
            EXPECT_TRUE(wren::test::HasLine(LogLines(), std::string("Lamp Timeout: ") + c.sent));
        } else {
            // Not even a lock was taken, so the state is checked before the device is approached.
            EXPECT_TRUE(journal.empty());
        }
    }
    // Without a lamp timer nothing is checked or sent.
    auto plain = CreateDriver();
    ASSERT_EQ(Open(plain.get(), Device(R"({"model": "T-NOTIMER", "flatbed": {}})")), S_OK);
    ClearJournal();
    // The value 3 was refused with E_INVALIDARG above. Here it gives S_OK, because the missing
    // timer is noticed before the state is looked at.
    EXPECT_EQ(plain->setLampTimeout(static_cast<LAMP_STATE>(3)), S_OK);
    EXPECT_TRUE(Operations().empty());
}

TEST_F(VirtualDeviceTest, LampOnForTheXPAWithoutOneIsRefused) {
    auto d = CreateDriver();
    ASSERT_EQ(Open(d.get(), Device(R"({"model": "T-NOXPA", "flatbed": {}})")), S_OK);
    ClearJournal();
    EXPECT_EQ(d->lampOn(TRUE), E_INVALIDARG);
    EXPECT_TRUE(Operations().empty());
    // The flatbed lamp is on since the opening: nothing is switched.
    EXPECT_EQ(d->lampOn(FALSE), S_OK);
    // Only the switching is ruled out; what else the call did on the device is not checked.
    EXPECT_EQ(Count("LampOn"), 0);
    // The current lamp is the flatbed lamp: the XPA lamp is off without asking.
    ClearJournal();
    char on = 1;
    EXPECT_EQ(d->getLampStatus(&on, TRUE), S_OK);
    EXPECT_EQ(on, 0);
    // The lock is taken and given back even though the answer comes from the driver's own record
    // of the current lamp.
    EXPECT_EQ(Operations(), (std::vector<std::string>{"Lock", "Unlock"}));
}

// The attribute store is built for the model number followed by the device's CCD type, "t" when
// the device cannot tell; the profile search names its files after it.
TEST_F(VirtualDeviceTest, ProfileNameCarriesTheCcdType) {
    struct Case {
        const char* description;
        const char* profileName;
    };
    // For the first device the parts are "nv", the model "T-CCD1" and the type "q". The other two
    // reach the "t" by different ways: properties without a "CCD Type", and no properties at all.
    const Case cases[] = {
        {R"({"model": "T-CCD1", "flatbed": {}, "hwProperties": {"CCD Type": "q"}})", "nvT-CCD1q"},
        {R"({"model": "T-CCD2", "flatbed": {}, "hwProperties": {"Firmware Version": "1"}})",
         "nvT-CCD2t"},
        {R"({"model": "T-CCD3", "flatbed": {}})", "nvT-CCD3t"},
    };
    {
        // The common files folder: one place the search looks, and logs, by name.
        wren::RegKey windows;
        // Written before the first driver opens, since the profile search runs during the opening.
        // The key object ends with this block.
        ASSERT_EQ(
            windows.Create(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion"),
            ERROR_SUCCESS);
        ASSERT_EQ(windows.SetString("CommonFilesDir", dir_.path()), ERROR_SUCCESS);
    }
    for (const Case& c : cases) {
        auto d = CreateDriver();
        ASSERT_EQ(Open(d.get(), Device(c.description)), S_OK);
        // The test puts no such profile in the folder. The line shows which name the search tried,
        // not that a profile was found.
        EXPECT_TRUE(wren::test::HasLine(
            LogLines(), std::string("/Northvale/Pixora/") + c.profileName + ".spf load"))
            << c.profileName;
        EXPECT_TRUE(wren::test::HasLine(LogLines(), "+++CWrenAio::loadScanAttrib"));
        d->closeDriver();
    }
}

}  // namespace
