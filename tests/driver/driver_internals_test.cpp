// The driver object seen from inside, for states that the interface of this stage cannot reach
// yet (no current lamp, a reserved device, an ADF job, a 1-bit image type) and for the error
// translation as the object records it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/wren_aio.h"
#include "tests/driver/virtual_device_fixture.h"

namespace {

using wren::scan::kLampFlatbed;
using wren::scan::kLampNone;
using wren::scan::kLampXPA;
using wren::test::VirtualDeviceTest;

// Using-declarations republish inherited members, and references bind to fields inside the
// driver's member groups. What a test writes through them is therefore the very state the driver's
// methods read, with no copy to keep in step. A field that moves to another group needs its
// reference changed here.
class InspectableDriver : public CWrenAio {
  public:
    using CWren::closeDriver;
    using CWren::m_dwErrorCode;
    using CWren::m_errorInfo;
    using CWren::m_hConnection;
    using CWren::m_pHWProperty;
    using CWren::m_pReserveIntf;
    using CWren::m_pScanner;
    using CWren::mapHeronError;
    // The grouped members under their own names.
    ADF2_CAPABILITIES& m_adf2Caps = m_caps.m_adf2Caps;
    SCANNER_CAPABILITIES& m_scannerCaps = m_caps.m_scannerCaps;
    XPA_CAPABILITIES& m_xpaCaps = m_caps.m_xpaCaps;
    char& m_bADFJobActive = m_scan.m_bADFJobActive;
    char& m_bDuplexEnabled = m_scan.m_bDuplexEnabled;
    char& m_bScanPropsValid = m_scan.m_bScanPropsValid;
    _SCAN_PROPS_4& m_scanProps = m_scan.m_scanProps;
    _IMAGE_TYPE& m_imageType = m_scan.m_imageType;
    char& m_bReserved = m_network.m_bReserved;
    DWORD& m_currentLamp = m_lamp.m_currentLamp;
    DWORD& m_lampOnTime = m_lamp.m_lampOnTime;
    // A reference to the whole array keeps its length of 256 in the type. The context test relies
    // on that size: 255 characters and a terminator.
    WCHAR (&m_wszContextId)[256] = m_identity.m_wszContextId;
    static DWORD LampClockNow() { return wren::scan::LampClock(); }
};

class DriverInternalsTest : public VirtualDeviceTest {
  protected:
    // A driver object of the test's own class, created as the module creates its objects.
    InspectableDriver* Create() {
        IWren16* p = nullptr;
        EXPECT_EQ(wren::CreateComInstance<InspectableDriver>(module_, nullptr, IID_IWren16,
                                                             reinterpret_cast<void**>(&p)),
                  S_OK);
        // attach takes over the reference that creation returned. The raw pointer handed to the
        // test is only borrowed from held_, so it must not be used after the next Create.
        held_.attach(p);
        // The casts are unchecked. They hold because the object was created as an
        // InspectableDriver just above.
        return static_cast<InspectableDriver*>(static_cast<CWren*>(p));
    }

    // Declared before held_ so that it is destroyed after it: the driver object is released while
    // the module it was created with still exists.
    wren::ServerModule module_;
    wren::ComPtr<IWren16> held_;
};

// A hardware property store that answers "Firmware Version" with a given result.
class FirmwareProperty final : public IHWProperty {
  public:
    // The reference count starts at 1 for the creator. The test passes that reference on with
    // attach, so the driver's own release ends the object.
    explicit FirmwareProperty(HRESULT result) : result_(result) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IHWProperty)) {
            *ppv = static_cast<IHWProperty*>(this);
            // The caller gets a reference of its own and has to release it.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The new count is kept in a local because the member is gone once the object has deleted
        // itself, and the count still has to be returned.
        const ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }
    // The property's name is not looked at: the version is the answer to whatever string is asked
    // for. The test therefore puts this store in only after the opening.
    HRESULT GetHWPropString(DWORD, LPCWSTR, LPWSTR* value, DWORD* status) override {
        static constexpr char16_t kVersion[] = u"2.5";
        *value = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kVersion));
        // Copies the array from end to end, including its terminator: "2.5" takes four units, and
        // sizeof counted the same four for the allocation.
        std::copy(std::begin(kVersion), std::end(kVersion), *value);
        *status = 0;
        // The string and a zero status are delivered whatever the result is, so a test can combine
        // a valid version with S_FALSE.
        return result_;
    }
    HRESULT GetHWPropDword(DWORD, LPCWSTR, DWORD*, DWORD* status) override {
        *status = HERR_NOT_IMPLEMENTED;
        return E_NOTIMPL;
    }

  private:
    HRESULT result_;
    ULONG refs_ = 1;
};

// The virtual-table slot of a member function (Itanium C++ ABI: 1 + the slot's byte offset).
template <class C, class R, class... A>
size_t SlotOf(R (C::*member)(A...)) {
    // Mirrors how the ABI stores a pointer to a virtual member: a word for the function and a word
    // for the adjustment of this. A non-virtual member holds a plain address in the first word, so
    // SlotOf gives meaningful numbers for virtual members only.
    struct Representation {
        std::uintptr_t ptr;
        std::ptrdiff_t adjustment;
    } representation;
    // Stops the build on a platform whose member pointers have another size, where the copy below
    // would read the wrong bytes.
    static_assert(sizeof(member) == sizeof(representation));
    std::memcpy(&representation, &member, sizeof representation);
    // With 8-byte pointers slot 149 is stored as 1 + 149 * 8 = 1193, and (1193 - 1) / 8 gives 149
    // again.
    return (representation.ptr - 1) / sizeof(void*);
}

// CWren's own operations follow the interface chain's 149 slots, in their fixed order.
TEST(DriverLayout, InternalOperationsFollowTheChain) {
    // Slots count from 0, so 148 is the last of the chain's 149 and the driver's own operations
    // start at 149. Inserting, removing or reordering a virtual function shifts the numbers after
    // it and breaks callers built for the old order.
    EXPECT_EQ(SlotOf(&CWren::getBezelAreas), 148u);
    EXPECT_EQ(SlotOf(&CWren::setupScanParam), 149u);
    EXPECT_EQ(SlotOf(&CWren::loadScanAttrib), 150u);
    EXPECT_EQ(SlotOf(&CWren::mapHeronError), 151u);
    EXPECT_EQ(SlotOf(&CWren::getCompressionLevel), 152u);
    EXPECT_EQ(SlotOf(&CWren::setDitherMatrix), 153u);
    EXPECT_EQ(SlotOf(&CWren::setConvolutionMatrix), 154u);
    EXPECT_EQ(SlotOf(&CWren::setRGBMatrix), 155u);
    EXPECT_EQ(SlotOf(&CWren::setADFOptions), 156u);
    EXPECT_EQ(SlotOf(&CWren::createScanner), 157u);
    EXPECT_EQ(SlotOf(&CWren::fillResLists), 158u);
    EXPECT_EQ(SlotOf(&CWren::GetResInfo), 159u);
    EXPECT_EQ(SlotOf(&CWren::adfJobBegin), 160u);
    EXPECT_EQ(SlotOf(&CWren::adfJobEnd), 161u);
}

// getLampStatus when no current lamp is known: the fallbacks and the forcing calls.
TEST_F(DriverInternalsTest, LampStatusWithoutACurrentLamp) {
    struct Case {
        const char* name;
        const char* description;
        bool xpaLampOn;  // switch the XPA lamp on before asking
        char bXPA;
        char answer;
        // The exact journal of the one getLampStatus call. It tells a lamp that was merely asked
        // about from one that was also switched on again.
        std::vector<std::string> calls;
        // A text the log must contain, or null where the case checks no line.
        const char* line;
    };
    // The cases follow the order of the fallbacks. With IXPA2 the XPA lamp is asked directly.
    // Without it the CurrentLampOn property decides, 1 for the flatbed and 2 for the XPA. If that
    // cannot be read either, the lamp is taken to be the flatbed's. When the lamp asked for is
    // found to be the current one by the first two ways, it is switched on once more if its
    // interface exists.
    const Case cases[] = {
        {"IXPA2, XPA lamp on, asking for the XPA",
         R"({"model": "L1", "flatbed": {}, "xpa": {"interfaces": ["IXPA", "IXPA2"]}})",
         true,
         TRUE,
         1,
         {"Lock", "GetXPALampStatus", "XPALampOn", "Unlock"},
         "getLampStatus: calling redundant XPALampOn() to force lamp on"},
        {"IXPA2, XPA lamp on, asking for the flatbed",
         R"({"model": "L2", "flatbed": {}, "xpa": {"interfaces": ["IXPA", "IXPA2"]}})",
         true,
         FALSE,
         0,
         {"Lock", "GetXPALampStatus", "Unlock"},
         "getLampStatus: uxing IXPA2::GetXPALampStatus()"},
        {"IXPA2, XPA lamp off, asking for the flatbed",
         R"({"model": "L3", "flatbed": {}, "xpa": {"interfaces": ["IXPA", "IXPA2"]}})",
         false,
         FALSE,
         1,
         {"Lock", "GetXPALampStatus", "GetLampStatus", "LampOn", "Unlock"},
         "getLampStatus: XPA lamp off, uxing IScanner::GetLampStatus() and forxing LampOn()"},
        {"IXPA2, XPA lamp off, asking for the XPA",
         R"({"model": "L4", "flatbed": {}, "xpa": {"interfaces": ["IXPA", "IXPA2"]}})",
         false,
         TRUE,
         0,
         {"Lock", "GetXPALampStatus", "Unlock"},
         nullptr},
        {"property says flatbed, asking for the flatbed",
         R"({"model": "L5", "flatbed": {}, "hwProperties": {"CurrentLampOn": 1}})",
         false,
         FALSE,
         1,
         {"Lock", "GetHWPropDword", "LampOn", "Unlock"},
         "getLampStatus: IHWProperty lamps match, forcing LampOn()"},
        {"property says XPA, asking for the flatbed",
         R"({"model": "L6", "flatbed": {}, "hwProperties": {"CurrentLampOn": 2}})",
         false,
         FALSE,
         0,
         {"Lock", "GetHWPropDword", "Unlock"},
         "getLampStatus: no XPA2 interface, reverting to IHWProperty"},
        {"property says XPA, asking for the XPA",
         R"({"model": "L7", "flatbed": {}, "xpa": {"interfaces": ["IXPA"]},
             "hwProperties": {"CurrentLampOn": 2}})",
         false,
         TRUE,
         1,
         {"Lock", "GetHWPropDword", "XPALampOn", "Unlock"},
         "getLampStatus: IHWProperty lamps match, forcing XPALampOn()"},
        {"property says XPA, no IXPA to force it, asking for the XPA",
         R"({"model": "L13", "flatbed": {}, "hwProperties": {"CurrentLampOn": 2}})",
         false,
         TRUE,
         1,
         {"Lock", "GetHWPropDword", "Unlock"},
         "getLampStatus: IHWProperty lamps match, forcing XPALampOn()"},
        {"property read fails, asking for the flatbed",
         R"({"model": "L8", "flatbed": {}, "hwProperties": {"CCD Type": "c"},
             "faults": [{"op": "GetHWPropDword", "count": 0, "status": 14}]})",
         false,
         FALSE,
         1,
         {"Lock", "GetHWPropDword", "GetLampStatus", "Unlock"},
         "getLampStatus: cannot detect current lamp state, assume check is for FB lamp"},
        {"no way to tell, asking for the XPA",
         R"({"model": "L9", "flatbed": {}})",
         false,
         TRUE,
         0,
         {"Lock", "Unlock"},
         "getLampStatus: using XPA, but cannot tell default lamp, therefore assume XPA lamp is "
         "off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InspectableDriver* d = Create();
        ASSERT_EQ(Open(d, Device(c.description)), S_OK);
        if (c.xpaLampOn) {
            // Done before the current lamp is cleared, because lampOn records the lamp it switches
            // and would undo that.
            ASSERT_EQ(d->lampOn(TRUE), S_OK);
        }
        // The opening has recorded the flatbed lamp. Without this line getLampStatus would answer
        // from that record and never reach the fallbacks.
        d->m_currentLamp = kLampNone;
        ClearJournal();
        // Neither of the two possible answers, so the call has to write one.
        char on = 9;
        EXPECT_EQ(d->getLampStatus(&on, c.bXPA), S_OK);
        EXPECT_EQ(on, c.answer);
        EXPECT_EQ(Operations(), c.calls);
        if (c.line) {
            EXPECT_TRUE(wren::test::HasLine(LogLines(), c.line)) << c.line;
        }
        EXPECT_EQ(d->m_currentLamp, kLampNone);  // only lampOn and initDriver change it
        d->closeDriver();
    }
}

// The lamp in use belongs to the device: a new opening finds it afresh.
TEST_F(DriverInternalsTest, ReopeningForgetsTheLampOfTheEarlierDevice) {
    const std::string device = Device(R"({"model": "L12", "flatbed": {}})");
    auto holder = CreateDriver();  // keeps the device, and its lit flatbed lamp
    ASSERT_EQ(Open(holder.get(), device), S_OK);

    InspectableDriver* d = Create();
    // Written before the opening on purpose. If the opening trusted it, the driver would take the
    // XPA lamp for the current one on a device that has no XPA.
    d->m_currentLamp = kLampXPA;  // as an earlier device with an XPA left it
    ASSERT_EQ(Open(d, device), S_OK);
    // The holder had already lit this lamp, so the record has to be right even when the opening
    // finds the lamp on.
    EXPECT_EQ(d->m_currentLamp, kLampFlatbed);
}

TEST_F(DriverInternalsTest, LampOnRecordsTheLampAndTheTimeOnlyWhenItSwitches) {
    InspectableDriver* d = Create();
    ASSERT_EQ(
        Open(d, Device(R"({"model": "L10", "flatbed": {}, "xpa": {"interfaces": ["IXPA"]}})")),
        S_OK);
    // initDriver switched the flatbed lamp on at the fake clock's time.
    EXPECT_EQ(d->m_currentLamp, kLampFlatbed);
    EXPECT_EQ(d->m_lampOnTime, InspectableDriver::LampClockNow());
    // Zero serves as the mark for "no time recorded", so a later write becomes visible.
    d->m_lampOnTime = 0;  // as the warm-up wait leaves it

    // Already on: nothing switched, no warm-up time recorded.
    clock_.Advance(5000);
    EXPECT_EQ(d->lampOn(FALSE), S_OK);
    // The fake clock has moved on by five seconds, so a time recorded by this call could not be 0.
    EXPECT_EQ(d->m_lampOnTime, 0u);

    // The XPA lamp: switched, recorded in sixtieths of a second.
    clock_.Advance(1000);
    ClearJournal();
    EXPECT_EQ(d->lampOn(TRUE), S_OK);
    EXPECT_EQ(Count("XPALampOn"), 1);
    EXPECT_EQ(d->m_currentLamp, kLampXPA);
    // Milliseconds * 60 / 1000: the one second advanced above moves this value by 60. The expected
    // number can be computed after the call because the fake clock stands still unless the test
    // advances it.
    EXPECT_EQ(d->m_lampOnTime, static_cast<DWORD>(GetTickCount64() * 60 / 1000));
}

TEST_F(DriverInternalsTest, LampClockDoesNotOverflowAfterADay) {
    // 30 hours are 108,000,000 ms. Times 60 that is 6,480,000,000, more than the 4,294,967,295 a
    // 32-bit product can hold, while the result after dividing by 1000, 6,480,000, fits easily. A
    // 32-bit product already wraps after about 20 hours.
    clock_.Advance(30ull * 60 * 60 * 1000);  // 30 hours of uptime
    // Widened to 64 bits before the multiplication, so the expected value does not wrap itself.
    const ULONGLONG ticks = GetTickCount();
    EXPECT_EQ(InspectableDriver::LampClockNow(), static_cast<DWORD>(ticks * 60 / 1000));
}

TEST_F(DriverInternalsTest, FailingSwitchOnStillRecordsTheLamp) {
    InspectableDriver* d = Create();
    // Only switching the XPA lamp fails, so the opening, which lights the flatbed lamp, still
    // succeeds.
    ASSERT_EQ(Open(d, Device(R"({"model": "L11", "flatbed": {}, "xpa": {},
      "faults": [{"op": "XPALampOn", "status": 300}]})")),
              S_OK);
    // Clears the time the opening recorded, so a non-zero value below must come from the failing
    // call.
    d->m_lampOnTime = 0;
    EXPECT_EQ(d->lampOn(TRUE), WREN_E_LAMP_FAILED);
    // The record follows the attempt and not its outcome. After a failed lampOn the driver
    // therefore treats the XPA lamp as the current one.
    EXPECT_EQ(d->m_currentLamp, kLampXPA);
    EXPECT_NE(d->m_lampOnTime, 0u);
}

TEST_F(DriverInternalsTest, CloseDriverReleasesAReservationUnlocksAndCloses) {
    InspectableDriver* d = Create();
    ASSERT_EQ(Open(d, Device(R"({"model": "N1", "flatbed": {}, "reserve": {}})")), S_OK);
    // As the scan setup leaves a reserved network device: reserved and locked.
    DWORD status = 0;
    ASSERT_EQ(d->m_pScanner->Lock(d->m_hConnection, 0, 30000, &status), S_OK);
    ASSERT_EQ(d->m_pReserveIntf->JobReserveHW(d->m_hConnection, 0, &status), S_OK);
    // closeDriver goes by this flag. The reservation made directly on the device above is unknown
    // to the driver until it is set.
    d->m_bReserved = 1;
    ClearJournal();
    EXPECT_EQ(d->closeDriver(), S_OK);
    // The order matters: the reservation is given back while the lock is held, the lock while the
    // connection is open, and the connection goes last.
    EXPECT_EQ(Operations(), (std::vector<std::string>{"JobReleaseHW", "Unlock", "Close"}));
    EXPECT_EQ(d->m_bReserved, 0);
    EXPECT_TRUE(wren::test::HasLine(LogLines(),
                                    "CNVScan::closeDriver JobReleaseHW: return code "
                                    "(0 is fine) 0"));
}

TEST_F(DriverInternalsTest, CloseDriverGoesOnAfterFailuresAndReportsTheFirstCode) {
    InspectableDriver* d = Create();
    ASSERT_EQ(Open(d, Device(R"({"model": "N2", "flatbed": {}, "reserve": {},
      "faults": [{"op": "JobReleaseHW", "status": 401}]})")),
              S_OK);
    d->m_bReserved = 1;  // nothing reserved on the device: the unlock fails too
    ClearJournal();
    // The release and the unlock both fail. The code returned belongs to the release, status 401,
    // and the later failure does not replace it.
    EXPECT_EQ(d->closeDriver(), WREN_E_RESERVE_FAILED);
    EXPECT_EQ(Operations(), (std::vector<std::string>{"JobReleaseHW", "Unlock", "Close"}));
    // Cleared although the release failed, so the driver does not go on believing that it holds
    // the device.
    EXPECT_EQ(d->m_bReserved, 0);
    EXPECT_TRUE(wren::test::HasLine(LogLines(),
                                    "CNVScan::closeDriver JobReleaseHW: return code "
                                    "(0 is fine) 401"));
}

TEST_F(DriverInternalsTest, DuplexDuringAnADFJobIsTheCachedAnswer) {
    InspectableDriver* d = Create();
    ASSERT_EQ(Open(d, Device(R"({"model": "J1", "flatbed": {},
      "adf": {"interfaces": ["IADF2", "IADF3"], "options": ["DUPLEX"], "hwDuplexToggle": true,
              "duplexToggleType": ["SW_CONTROL"]}})")),
              S_OK);
    // Set by hand, as a running job would leave it. While it is set, the toggle must not be asked.
    d->m_bADFJobActive = 1;
    d->m_bDuplexEnabled = 1;
    ClearJournal();
    char on = 0;
    EXPECT_EQ(d->getDuplexEnabled(&on), S_OK);
    EXPECT_EQ(on, 1);
    // No lock and no question reached the device, so the 1 can only be the cached member.
    EXPECT_TRUE(Operations().empty());
    // Put back before the object is torn down, since no job was really begun on the device.
    d->m_bADFJobActive = 0;
}

TEST_F(DriverInternalsTest, StoredScanPropertiesAnswerFeederAndDuplexQuestions) {
    InspectableDriver* d = Create();
    // This feeder offers duplex but has no hardware toggle, so the duplex question has to be
    // answered from the stored properties.
    ASSERT_EQ(Open(d, Device(R"({"model": "J2", "flatbed": {},
      "adf": {"interfaces": ["IADF2"], "options": ["DUPLEX"]}})")),
              S_OK);
    char flag = 1;
    EXPECT_EQ(d->getScannerPageFedFromADF(&flag), S_OK);
    EXPECT_EQ(flag, 0);  // no stored properties yet
    d->m_scanProps.useADF = 1;
    d->m_scanProps.duplex = 1;
    // The properties count only while this flag is set; the first query above answered 0 without
    // it.
    d->m_bScanPropsValid = 1;
    EXPECT_EQ(d->getScannerPageFedFromADF(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(d->getDuplexEnabled(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(wren::test::HasLine(LogLines(), "scanner page fed from ADF: TRUE"));
}

TEST_F(DriverInternalsTest, GammaTableNeedByBitsPerChannel) {
    struct Case {
        ULONG bits;
        char created;  // the all-in-one class
        char base;     // CWren's own answer
    };
    // The driver is not opened: the answer depends on the image type alone, which the loop sets
    // directly.
    InspectableDriver* d = Create();
    // The classes differ at 8 bits only, where CWren wants a table and the all-in-one class does
    // not. At 1 bit both want one, at 16 bits neither does.
    for (const Case& c : {Case{1, 1, 1}, Case{8, 0, 1}, Case{16, 0, 0}}) {
        d->m_imageType.bitsPerChannel = c.bits;
        char needs = 9;
        EXPECT_EQ(d->needsGammaTable(&needs), S_OK);
        EXPECT_EQ(needs, c.created) << c.bits;
        // The qualified name bypasses the virtual call, so CWren's own version runs on the same
        // object.
        EXPECT_EQ(d->CWren::needsGammaTable(&needs), S_OK);
        EXPECT_EQ(needs, c.base) << c.bits;
    }
    const std::vector<std::string> lines = LogLines();
    // The wording tells the classes apart: the form with the colon is the one the created class
    // logs, the form with "=" belongs to the base class.
    EXPECT_TRUE(wren::test::HasLine(lines, "Needs Gamma Table: TRUE"));
    EXPECT_TRUE(wren::test::HasLine(lines, "Needs Gamma Table = YES"));
    EXPECT_TRUE(wren::test::HasLine(lines, "Needs Gamma Table = NO"));
}

TEST_F(DriverInternalsTest, LongModelNumbersAreCut) {
    InspectableDriver* d = Create();
    // Sixteen characters are copied without the literal's terminator, so the getter cannot rely on
    // finding an end. It must stop after 15, which drops the final "F", and close the string
    // itself.
    std::memcpy(d->m_scannerCaps.szModelNumber, "0123456789ABCDEF", 16);  // no terminator
    std::memcpy(d->m_xpaCaps.szModelNumber, "FEDCBA9876543210", 16);
    WCHAR* model = nullptr;
    ASSERT_EQ(d->getScannerModelNumber(&model), S_OK);
    EXPECT_EQ(wren::Utf16ToUtf8(model), "0123456789ABCDE");
    // The caller owns the returned string and frees it before the pointer is used again.
    CoTaskMemFree(model);
    ASSERT_EQ(d->getXPAModelNumber(&model), S_OK);
    EXPECT_EQ(wren::Utf16ToUtf8(model), "FEDCBA987654321");
    CoTaskMemFree(model);
}

TEST_F(DriverInternalsTest, MapHeronErrorRecordsTranslatesAndLogs) {
    struct Case {
        HRESULT hr;
        DWORD status;
        HRESULT expected;
        bool scrollFed = false;
    };
    // Result and status are judged together. A failure with status 0 becomes the unknown error.
    // 0x80040021 means "in use" even though its status reports a communication failure. An empty
    // feeder is reported as such on a flatbed device, but as missing paper on a scroll-fed one.
    const Case cases[] = {
        {S_OK, 0, S_OK},
        {E_FAIL, 0, WREN_E_UNKNOWN},
        {static_cast<HRESULT>(0x80040021), HERR_SCANNER_COMMUNICATION_FAILED,
         WREN_E_SCANNER_IN_USE},
        {E_FAIL, HERR_ADF_JAMMED, WREN_E_ADF_JAMMED},
        {E_FAIL, HERR_ADF_EMPTY, WREN_E_ADF_EMPTY},
        {E_FAIL, HERR_ADF_EMPTY, WREN_E_NEEDS_PAPER, true},
    };
    InspectableDriver* d = Create();
    for (const Case& c : cases) {
        d->m_scannerCaps.wPaperPath = c.scrollFed ? H_PATH_SCROLL : H_PATH_FLATBED;
        // Emptied for each case, so the checks below see what this call recorded. Even the case
        // with S_OK and status 0 has to fill the record.
        d->m_errorInfo = {};
        EXPECT_EQ(d->mapHeronError(c.hr, c.status), c.expected) << c.status;
        EXPECT_EQ(d->m_errorInfo.bInitialized, 1);
        // The record keeps the incoming result and status; the translated code is only returned.
        EXPECT_EQ(d->m_errorInfo.hr, c.hr);
        EXPECT_EQ(d->m_errorInfo.dwErrorCode, c.status);
    }
    EXPECT_TRUE(wren::test::HasLine(LogLines(),
                                    "CWren::mapHeronError heronError 12  wrenError 0x80040006 "));
    // The read hands the record out once and dumps it.
    _HERON_ERROR_INFO info{};
    EXPECT_EQ(d->getHeronErrorInfo(&info), S_OK);
    EXPECT_EQ(info.bInitialized, 1);
    // The caller's copy says 1 while the driver's own record is back to 0. The dump checked below
    // shows the flag already cleared, and the result and status of the last case, E_FAIL and 101.
    EXPECT_EQ(d->m_errorInfo.bInitialized, 0);
    EXPECT_TRUE(wren::test::HasLine(LogLines(), " HERON_ERROR_INFO bInitialized = 0"));
    EXPECT_TRUE(wren::test::HasLine(LogLines(), "hr = 80004005"));
    EXPECT_TRUE(wren::test::HasLine(LogLines(), "dwErrorCode = 101"));
}

TEST_F(DriverInternalsTest, JamLocationRefinesAFeederJam) {
    InspectableDriver* d = Create();
    // A sheet that jams in the output tray when it is fed.
    ASSERT_EQ(Open(d, Device(R"({"model": "J3", "flatbed": {},
      "adf": {"interfaces": ["IADF2", "IADF3", "IADF4"],
              "sheets": [{"chart": "grid", "dpi": 300, "length": 3300, "feedStatus": 100,
                          "jamLocation": 131}]}})")),
              S_OK);
    // Feed the sheet the way a scan does, so the device learns where it jammed.
    wren::ComPtr<IADF2> adf;
    ASSERT_EQ(d->m_pScanner.query(&adf), S_OK);
    DWORD length = 0, status = 0;
    // The test takes the lock itself because it calls the feeder directly, past the driver methods
    // that would do so.
    ASSERT_EQ(d->m_pScanner->Lock(d->m_hConnection, 0, 30000, &status), S_OK);
    const HRESULT fed = adf->PaperFeed(d->m_hConnection, &length, &status);
    // Stops the test if the feed succeeds, since there would be no jam to translate.
    ASSERT_TRUE(FAILED(fed));
    // For a feeder jam without a known location the translation is WREN_E_ADF_JAMMED. Here the
    // location the device reports, 131, turns it into the output tray's own code. This is done
    // before the unlock, while the device still holds the state of this feed.
    EXPECT_EQ(d->mapHeronError(fed, status), WREN_E_ADF_JAMMED_OUTPUT_TRAY);
    d->m_pScanner->Unlock(d->m_hConnection, &status);
}

// The firmware version the device reports comes back with the property call's own success code.
TEST_F(DriverInternalsTest, FirmwareVersionKeepsThePropertysSuccessCode) {
    // S_FALSE is a success code too. A driver that compared with S_OK would take it for a failure
    // and make a version up.
    for (HRESULT result : {S_OK, S_FALSE}) {
        InspectableDriver* d = Create();
        ASSERT_EQ(Open(d, Device(R"({"model": "F1", "flatbed": {}})")), S_OK);
        // Replaces the store after the opening, so that the opening runs against the virtual
        // device's own properties. The new object's first reference passes to the driver.
        d->m_pHWProperty.attach(new FirmwareProperty(result));
        LPWSTR version = nullptr;
        EXPECT_EQ(d->getFirmwareVersion(&version), result);
        // Stops the test before the conversion below would read through a null pointer.
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(wren::Utf16ToUtf8(version), "2.5");
        CoTaskMemFree(version);
        d->closeDriver();
    }
}

// A direct opening asks the device information component for the device name's context.
TEST_F(DriverInternalsTest, DirectOpeningKeepsTheContextIdentifier) {
    ASSERT_EQ(wren::RegisterServerLibrary(WREN_DEVINFO_PATH), S_OK);
    struct Case {
        std::string context;
        std::string kept;
    };
    // The second context has 300 characters, of which the first 255 must survive. The member has
    // to end properly then too, or the conversion would run past it.
    const Case cases[] = {
        {"ctx-4711", "ctx-4711"},
        {std::string(300, 'c'), std::string(255, 'c')},  // the member holds 255 and a terminator
    };
    for (const Case& c : cases) {
        const std::string device = Device(R"({"model": "C1", "flatbed": {}})");
        {
            wren::RegKey key;
            ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Northvale\\DeviceInfo\\Contexts"),
                      ERROR_SUCCESS);
            // The value is named after the device description, the same string the driver is
            // opened with, which is how the context is found for it.
            ASSERT_EQ(key.SetString(device, c.context), ERROR_SUCCESS);
        }
        InspectableDriver* d = Create();
        // The context has to be stored before this call, because it is looked up during the
        // opening.
        ASSERT_EQ(OpenDirect(d, device), S_OK);
        EXPECT_EQ(wren::Utf16ToUtf8(d->m_wszContextId), c.kept);
        d->closeDriver();
    }
}

}  // namespace
