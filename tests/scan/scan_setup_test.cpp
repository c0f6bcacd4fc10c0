// The last two setup phases through the driver: the scan parameters the device receives, the
// lamp's warm-up on the replaced clock, the one-time preparation, the transparency template and
// the reservation handshake of secondScanInit with its release in scanTerm.
#include "tests/scan/pipeline_fixture.h"

namespace {

using wren::ComPtr;
using wren::scan::test::FlatbedJson;
using wren::scan::test::PageRequest;
using wren::scan::test::ScanPipelineTest;

// Takes single pages through the driver's setup phases and judges them by the device's operation
// journal and the driver's log. A test opens a driver on a simulated device, mostly one described
// in JSON, negotiates a page, passes secondScanInit and finalScanInit, pulls the bytes where it
// needs them and closes the page with scanTerm. The journal grows until it is cleared, so a count
// covers everything since the last clearing, over several pages if need be. Warm-up is measured
// from a clock reading taken before the open, because the open already switches the lamp on.
class ScanSetupTest : public ScanPipelineTest {
  protected:
    // One whole page of `r` and its end.
    void ScanPage(IWren16* d, const PageRequest& r) {
        ULONG w = 0, h = 0;
        ASSERT_EQ(S_OK, Setup(d, r, &w, &h));
        // Three channels per pixel with one or two bytes each: a line of 450 pixels takes 1350
        // bytes at 8 bits and 2700 at 16.
        const ULONG bytesPerLine = w * 3 * (r.bits / 8);
        // Starts as a failure, so the S_OK expected below has to come from Pull.
        HRESULT last = E_FAIL;
        EXPECT_EQ(size_t(bytesPerLine) * h,
                  Pull(d, size_t(bytesPerLine) * h, bytesPerLine, 1u << 20, &last).size());
        EXPECT_EQ(S_OK, last);
        EXPECT_EQ(S_OK, d->scanTerm());
    }
    // Adds up the waits the device itself journalled for a cold lamp. The result is 0 if it logged
    // none, which means that the driver had done the waiting before the scan started.
    static int Waited(const std::vector<wren::sim::JournalEntry>& journal) {
        int ms = 0;
        for (const auto& e : journal)
            if (e.operation == "WarmupWait")
                ms += std::stoi(e.arg("ms"));
        return ms;
    }
};

TEST_F(ScanSetupTest, TheDeviceGetsTheNegotiatedParameters) {
    auto d = OpenDriver(FlatbedJson());
    PageRequest r;
    r.originX = 150;
    r.originY = 300;
    r.extentX = 900;
    r.extentY = 600;
    r.res = 150;
    r.bits = 16;
    // Drops what the open journalled, so that the exact sequence at the end begins with the page's
    // own lock.
    ClearJournal();
    ScanPage(d.get(), r);
    const auto journal = Journal();
    auto sent = std::find_if(journal.begin(), journal.end(),
                             [](const auto& e) { return e.operation == "SetScanParameters"; });
    // Has to be fatal: the lines below dereference the iterator.
    ASSERT_NE(journal.end(), sent);
    // Origin and extent arrive as requested, not scaled to pixels: the width stays 900 although
    // the resolution is 150.
    EXPECT_EQ("150", sent->arg("left"));
    EXPECT_EQ("300", sent->arg("top"));
    EXPECT_EQ("900", sent->arg("width"));
    EXPECT_EQ("600", sent->arg("length"));
    EXPECT_EQ("1", sent->arg("mode"));  // H_COLOR
    EXPECT_EQ("0x0", sent->arg("options"));
    EXPECT_EQ("16", sent->arg("bits"));
    EXPECT_EQ("150", sent->arg("xres"));
    EXPECT_EQ("150", sent->arg("yres"));
    EXPECT_EQ("0", sent->arg("method"));
    // In order: the page lock, buffer information, preparation, parameters, the scan, the end.
    const auto ops = OperationsWithout(
        {"GetLampStatus", "GetHWPropDword", "ReadScanData", "GetEventCapabilities"});
    // The first Lock and the last Unlock enclose the page. The second pair opens and closes inside
    // them, before the preparation.
    EXPECT_EQ((std::vector<std::string>{"Lock", "GetBufferInfo", "Lock", "Unlock", "PrepareScan",
                                        "SetScanParameters", "StartScan", "EndScan", "Unlock"}),
              ops);
}

TEST_F(ScanSetupTest, WarmUpWaitsOnTheClockAndPreparesOnce) {
    const ULONGLONG opened = GetTickCount64();
    auto d = OpenDriver(FlatbedJson(30));  // the open switches the lamp on
    PageRequest r;
    ASSERT_EQ(S_OK, Negotiate(d.get(), r));
    ULONG w = 0, h = 0;
    ASSERT_EQ(S_OK, d->secondScanInit(&w, &h));
    ASSERT_EQ(S_OK, d->finalScanInit());
    // The two bounds work together: less than 30000 ms means the lamp was used cold, and a warm-up
    // waited for twice would reach 60000 ms and break the upper one.
    EXPECT_GE(GetTickCount64() - opened, 30000u);
    EXPECT_LT(GetTickCount64() - opened, 32000u);
    EXPECT_EQ(1u, LinesWith("Flatbed warmup time: 30 seconds").size());
    ULONG bytesPerLine = w * 3;
    HRESULT last = E_FAIL;
    Pull(d.get(), size_t(bytesPerLine) * h, bytesPerLine, 1u << 20, &last);
    EXPECT_EQ(S_OK, last);
    EXPECT_EQ(S_OK, d->scanTerm());
    EXPECT_EQ(0, Waited(Journal()));  // the device found its lamp warm

    // The next page: no warm-up, no second preparation.
    const ULONGLONG before = GetTickCount64();
    ScanPage(d.get(), r);
    EXPECT_LT(GetTickCount64() - before, 1000u);
    // The search text leaves out the seconds, so a second warm-up of whatever length would be
    // counted too.
    EXPECT_EQ(1u, LinesWith("Flatbed warmup time:").size());
    // The journal was not cleared between the pages, so this one PrepareScan stands for both.
    EXPECT_EQ(1, Count("PrepareScan"));
}

TEST_F(ScanSetupTest, LampForcedOnWhileItWasFoundAtTheOpenIsWaitedFor) {
    // With IXPA2 and the XPA lamp off, the open asks the flatbed lamp and forces it on; that
    // switch-on still needs its warm-up before the first scan.
    const std::string json = FlatbedJson(30, R"("xpa": {"interfaces": ["IXPA", "IXPA2"],
        "lampWarmup": 10, "opticalResolution": 600, "minResolution": 50, "maxWidth": 1500,
        "maxHeight": 2700, "scanModes": ["COLOR"], "colorBits": [8], "greyBits": [8]})");
    const ULONGLONG opened = GetTickCount64();
    auto d = OpenDriver(json);
    EXPECT_EQ(1u, LinesWith("getLampStatus: XPA lamp off, uxing IScanner::GetLampStatus() and "
                            "forxing LampOn()")
                      .size());
    // Limits the Waited check to the page itself.
    ClearJournal();
    ScanPage(d.get(), PageRequest{});
    EXPECT_GE(GetTickCount64() - opened, 30000u);
    EXPECT_EQ(1u, LinesWith("Flatbed warmup time: 30 seconds").size());
    EXPECT_EQ(0, Waited(Journal()));  // the scan did not start on a cold lamp
}

TEST_F(ScanSetupTest, TransparencyScanSelectsTheTemplateOfTheWantedType) {
    auto d = CreateDriver();
    ASSERT_EQ(S_OK, Open(d.get(), "sim:photo"));
    PageRequest r;
    r.props.useXPA = 1;
    r.props.XPATemplate = 2;
    r.props.XPATemplateType = 2;  // the slide holder, the second entry
    r.extentX = 300;
    r.extentY = 300;
    r.res = 150;
    r.bits = 16;
    // Cleared through the control interface, the same way the journal of this built-in device is
    // read below.
    Control()->ClearJournal();
    ULONG w = 0, h = 0;
    ASSERT_EQ(S_OK, Setup(d.get(), r, &w, &h));
    EXPECT_EQ(1u, LinesWith("XPA warmup time: 5 seconds").size());
    // A built-in device: its journal comes through the control interface.
    const auto journal = wren::sim::ReadJournal(Control().get());
    auto select = std::find_if(journal.begin(), journal.end(),
                               [](const auto& e) { return e.operation == "SelectTemplate"; });
    ASSERT_NE(journal.end(), select);
    // The index counts from zero: the holder of type 2 is the second entry, hence 1.
    EXPECT_EQ("1", select->arg("index"));
    EXPECT_EQ(1, std::count_if(journal.begin(), journal.end(),
                               [](const auto& e) { return e.operation == "XPALampOn"; }));
    EXPECT_EQ(S_OK, d->scanTerm());
}

TEST_F(ScanSetupTest, NetworkDeviceKeepsItsReservationFromPageToPage) {
    auto d = OpenDriver(FlatbedJson(0, R"("reserve": {"required": true, "initialUrs": 2})"), 5);
    ClearJournal();
    ScanPage(d.get(), PageRequest{});
    const auto first = OperationsWithout({"GetLampStatus", "ReadScanData"});
    // Fatal because the comparison below takes begin() + 6, which needs at least six entries.
    ASSERT_GE(first.size(), 6u);
    // The reservation is made under the lock and before the buffer information is asked for, so a
    // refused page never gets that far.
    EXPECT_EQ((std::vector<std::string>{"Lock", "Lock", "JobReserveHW", "GetUserReadyToScanState",
                                        "SetUserReadyToScanState", "GetBufferInfo"}),
              std::vector<std::string>(first.begin(), first.begin() + 6));
    EXPECT_EQ(1u, LinesWith("CNVScan::firstScanInit : NETWORK_SCAN_WAITING; switch to "
                            "NETWORK_SCAN_READY m_bReserved 1")
                      .size());
    EXPECT_EQ(0, Count("JobReleaseHW"));

    // From here on the counts concern the second page alone: it has to run on the reservation made
    // by the first.
    ClearJournal();
    ScanPage(d.get(), PageRequest{});
    EXPECT_EQ(0, Count("JobReserveHW"));
    EXPECT_EQ(0, Count("GetUserReadyToScanState"));
    EXPECT_EQ(0, Count("JobReleaseHW"));

    // closeDriver gives the reservation back.
    ClearJournal();
    // No Lock appears in this list, yet there is an Unlock: on this connection a lock outlives
    // scanTerm together with the reservation, and closeDriver gives back both, the reservation
    // first.
    EXPECT_EQ(S_OK, d->closeDriver());
    EXPECT_EQ((std::vector<std::string>{"JobReleaseHW", "Unlock", "Close"}), Operations());
}

TEST_F(ScanSetupTest, LocalDeviceReleasesItsReservationAtTheEndOfThePage) {
    auto d = OpenDriver(FlatbedJson(0, R"("reserve": {"required": true, "initialUrs": 3})"), 1);
    ScanPage(d.get(), PageRequest{});
    EXPECT_EQ(1, Count("JobReserveHW"));
    EXPECT_EQ(1, Count("JobReleaseHW"));
    // Unlike on the network connection, no lock is left over once the page has ended.
    EXPECT_EQ(Count("Lock"), Count("Unlock"));
    EXPECT_EQ(1u,
              LinesWith("CWren::scanTerm called JobReleaseHW: return code (0 is fine) 0").size());
    ScanPage(d.get(), PageRequest{});
    // The count runs over both pages: after the release the second page had to reserve again.
    EXPECT_EQ(2, Count("JobReserveHW"));
}

TEST_F(ScanSetupTest, DeviceCancelledOnThePanelRefusesThePage) {
    auto d = OpenDriver(FlatbedJson(0, R"("reserve": {"required": true, "initialUrs": 1})"), 5);
    // Negotiation still succeeds on the cancelled device; the refusal comes only with
    // secondScanInit.
    ASSERT_EQ(S_OK, Negotiate(d.get(), PageRequest{}));
    ULONG w = 7, h = 7;
    EXPECT_EQ(WREN_E_NETWORK_SCANNER_IN_USE, d->secondScanInit(&w, &h));
    EXPECT_EQ(7u, w);  // out values only on success
    EXPECT_EQ(0, Count("GetBufferInfo"));
    // After the refusal scanTerm still succeeds, and the locks taken on the way to it are
    // balanced.
    EXPECT_EQ(S_OK, d->scanTerm());
    EXPECT_EQ(Count("Lock"), Count("Unlock"));
}

TEST_F(ScanSetupTest, SecondScanInitTwiceBeforeScanTermTakesTheLockOnce) {
    auto d = OpenDriver(FlatbedJson());
    ASSERT_EQ(S_OK, Negotiate(d.get(), PageRequest{}));
    ULONG w = 0, h = 0;
    // Cleared after the negotiation, so the counts below hold only the two secondScanInit calls
    // and scanTerm. A second Lock would stay unpaired, as the single scanTerm unlocks once.
    ClearJournal();
    ASSERT_EQ(S_OK, d->secondScanInit(&w, &h));
    ASSERT_EQ(S_OK, d->secondScanInit(&w, &h));
    EXPECT_EQ(S_OK, d->scanTerm());
    EXPECT_EQ(1, Count("Lock"));
    EXPECT_EQ(1, Count("Unlock"));
}

}  // namespace
