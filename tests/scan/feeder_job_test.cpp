// Feeder jobs through the driver: a stack of sheets as one job, duplex, a cancel during a page,
// an empty feeder, with the log lines and the toolkit calls of each.
#include "tests/scan/pipeline_fixture.h"

namespace {

using wren::ComPtr;
using wren::scan::test::PageRequest;
using wren::scan::test::ScanPipelineTest;

// A flatbed with a feeder of `sheets` (a JSON list) and the given feeder keys.
std::string FeederJson(const std::string& sheets, const std::string& adfExtra = "") {
    // adfExtra lands inside the "adf" object just before "sheets", so unless it is empty it must
    // end with a comma. `sheets` must be a complete JSON list.
    return R"({"model": "T-ADF", "flatbed": {"lampWarmup": 0, "opticalResolution": 600,
        "minResolution": 50, "maxWidth": 2550, "maxHeight": 3300,
        "scanModes": ["COLOR", "GREYSCALE", "BW"], "colorBits": [8], "greyBits": [8],
        "glass": {"chart": "gradient", "dpi": 300}},
        "adf": {"interfaces": ["IADF2", "IADF3"], "maxWidth": 2550, "maxHeight": 4200,
                "options": ["DUPLEX", "SINGLEPAGE_FLOW", "MULTIPAGE_FLOW"],)" +
           adfExtra + R"( "sheets": )" + sheets + R"(},
        "events": {"appEvents": ["SW_CANCEL"], "driverEvents": ["SCAN"]},
        "resolution": {"flatbed": {"discrete": [75, 150, 300]},
                       "adf": {"discrete": [75, 150, 300]}}})";
}

// One entry with a count of 3 stands for three equal sheets. A length of 3300 at 300 dpi is 11
// inches.
constexpr const char kThreeSheets[] =
    R"([{"chart": "grid", "dpi": 300, "length": 3300, "count": 3}])";

// ScanPage takes one page through setup, transfer and scanTerm. A feeder job outlives those steps,
// so tests call it repeatedly on the same driver and then check the journal of toolkit calls and
// the log.
class FeederJobTest : public ScanPipelineTest {
  protected:
    static PageRequest FeederPage(bool duplex = false) {
        PageRequest r;
        r.props.useADF = 1;
        r.props.duplex = duplex ? 1 : 0;
        r.extentX = 600;
        r.extentY = 600;  // 150 x 150 pixels at 75 dpi
        return r;
    }
    // 150 pixels of 3 bytes each; with 150 lines a page is 67500 bytes.
    static constexpr ULONG kBytesPerLine = 450;
    static constexpr ULONG kLines = 150;

    // One feeder page from setup to scanTerm; the transfer's last result in *transfer.
    HRESULT ScanPage(IWren16* d, bool duplex = false, HRESULT* transfer = nullptr) {
        // A failed setup is returned at once, without scanTerm, which is then left to the caller.
        const HRESULT setup = Setup(d, FeederPage(duplex));
        if (FAILED(setup))
            return setup;
        HRESULT last = S_OK;
        Pull(d, size_t(kBytesPerLine) * kLines, kBytesPerLine, 1u << 20, &last);
        // The transfer result is kept apart from the return value, which is that of scanTerm: a
        // page can fail to transfer and still be ended properly.
        if (transfer)
            *transfer = last;
        return d->scanTerm();
    }
};

TEST_F(FeederJobTest, ThreeSheetsAreOneJob) {
    auto d = OpenDriver(FeederJson(kThreeSheets));
    // Drops the calls made while opening the driver, so the counts below cover the job alone.
    ClearJournal();
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        HRESULT transfer = E_FAIL;
        EXPECT_EQ(S_OK, ScanPage(d.get(), false, &transfer));
        EXPECT_EQ(S_OK, transfer);
        EXPECT_EQ(1u, LinesWith("Page " + std::to_string(page) + " in ADF Job.").size());
        // The job ends with the page after which the feeder is empty.
        EXPECT_EQ(page == 3 ? 1u : 0u, LinesWith("Total Pages in ADF Job:").size());
    }
    EXPECT_EQ(1u, LinesWith("Total Pages in ADF Job: 3").size());
    EXPECT_EQ(1, Count("BeginADFJob"));
    EXPECT_EQ(3, Count("PaperFeed"));
    EXPECT_EQ(1, Count("EndADFJob"));
    EXPECT_EQ(1, Count("ADFEndOfJob"));
    EXPECT_EQ(Count("Lock"), Count("Unlock"));
    for (const auto& e : Journal()) {
        if (e.operation == "SetADFOptions") {
            EXPECT_EQ("0x4", e.arg("options"));  // multi-page flow
        }
    }

    // The feeder is empty now.
    EXPECT_EQ(WREN_E_ADF_EMPTY, Setup(d.get(), FeederPage()));
    EXPECT_EQ(1u, LinesWith("finalScanInit ADF not ready and Paper not fed").size());
    EXPECT_EQ(S_OK, d->scanTerm());
    // Still one: the setup that found no paper did not begin a second job.
    EXPECT_EQ(1, Count("BeginADFJob"));
}

// One sheet takes two ScanPage calls, one for each side, and the job may end only after the
// second.
TEST_F(FeederJobTest, DuplexSheetGivesFrontAndBackInOneJob) {
    auto d = OpenDriver(FeederJson(
        R"([{"chart": "grid", "dpi": 300, "length": 3300, "back": {"chart": "checker", "dpi": 300}}])",
        R"( "hwDuplexToggle": true, "duplexToggleType": ["STATE_CHANGEABLE", "SW_CONTROL"],
            "duplexToggleOn": true,)"));
    ClearJournal();
    EXPECT_EQ(S_OK, ScanPage(d.get(), true));
    EXPECT_EQ(0u, LinesWith("Total Pages in ADF Job:").size());  // the back is due
    EXPECT_EQ(S_OK, ScanPage(d.get(), true));
    EXPECT_EQ(1u, LinesWith("Total Pages in ADF Job: 2").size());
    EXPECT_EQ(2u, LinesWith("CNVScan::setADFOptions  duplexOn 1 ").size());
    int options = 0;
    for (const auto& e : Journal())
        if (e.operation == "SetADFOptions") {
            EXPECT_EQ("0x11", e.arg("options"));  // duplex, back pages upright
            ++options;
        }
    // Without this count the loop above would also pass on a journal that holds no SetADFOptions
    // at all.
    EXPECT_EQ(2, options);
    // The driver calls PaperFeed for each side, though there is only one sheet.
    EXPECT_EQ(2, Count("PaperFeed"));
    EXPECT_EQ(1, Count("BeginADFJob"));
    EXPECT_EQ(1, Count("EndADFJob"));
}

TEST_F(FeederJobTest, CancelDuringThePageEndsTheJobWithoutAskingForPaper) {
    auto d = OpenDriver(FeederJson(kThreeSheets));
    EXPECT_EQ(S_OK, ScanPage(d.get()));
    // The device reports the cancel (the user pressed it on the device) during page 2.
    auto control = Control();
    // Injected only after page 1 is done, so the fault meets a read of page 2.
    ASSERT_EQ(S_OK, control->InjectFault(u"ReadScanData", 1, 1, E_ABORT, HERR_CANCEL_PRESSED));
    ASSERT_EQ(S_OK, Setup(d.get(), FeederPage()));
    HRESULT last = S_OK;
    Pull(d.get(), size_t(kBytesPerLine) * kLines, kBytesPerLine, 1u << 20, &last);
    EXPECT_EQ(WREN_E_CANCEL_PRESSED, last);
    // Cleared just before scanTerm, so the journal then holds the closing calls alone.
    ClearJournal();
    EXPECT_EQ(S_OK, d->scanTerm());
    EXPECT_EQ(1u, LinesWith("Page 2 in ADF Job.").size());
    // The cancelled page is counted, and the job ends although a third sheet is still in the
    // feeder.
    EXPECT_EQ(1u, LinesWith("Total Pages in ADF Job: 2").size());
    EXPECT_EQ(0, Count("GetADFReady"));
    // The whole list is compared, so an extra call or a changed order fails too: the scan ends
    // before the job, and the job before the unlocking.
    EXPECT_EQ((std::vector<std::string>{"EndScan", "EndADFJob", "ADFEndOfJob", "Unlock", "Unlock"}),
              Operations());
}

// With no job running the abort succeeds without touching the device. With one running it ends the
// job but not the page setup, so scanTerm still has to follow.
TEST_F(FeederJobTest, AbortStackEndsARunningJobAndIsHarmlessWithout) {
    auto d = OpenDriver(FeederJson(kThreeSheets));
    ClearJournal();
    EXPECT_EQ(S_OK, d->adfAbortStack());
    EXPECT_TRUE(Operations().empty());

    ASSERT_EQ(S_OK, Setup(d.get(), FeederPage()));
    ClearJournal();
    EXPECT_EQ(S_OK, d->adfAbortStack());
    EXPECT_EQ((std::vector<std::string>{"EndADFJob", "ADFEndOfJob", "Unlock"}), Operations());
    EXPECT_EQ(S_OK, d->scanTerm());
}

TEST_F(FeederJobTest, ReadinessOnAFlatbedOnlyDeviceIsNo) {
    auto d = OpenDriver(wren::scan::test::FlatbedJson());
    ClearJournal();
    // Starts at 1 so that the 0 below proves the driver wrote the answer.
    char ready = 1;
    EXPECT_EQ(S_OK, d->adfReady(&ready));
    EXPECT_EQ(0, ready);
    EXPECT_TRUE(Operations().empty());
    EXPECT_EQ(1u, LinesWith("ADF ready: 0").size());
    EXPECT_EQ(E_POINTER, d->adfReady(nullptr));
}

// A jam during the feed must leave the job open. The retry calls finalScanInit alone, so the rest
// of the setup is not repeated.
TEST_F(FeederJobTest, FailedFeedKeepsTheJobForTheRetry) {
    auto d = OpenDriver(FeederJson(kThreeSheets));
    ASSERT_EQ(S_OK, Control()->InjectFault(u"PaperFeed", 1, 1, E_FAIL, HERR_ADF_JAMMED));
    EXPECT_EQ(WREN_E_ADF_JAMMED, Setup(d.get(), FeederPage()));
    EXPECT_EQ(1u,
              LinesWith("CNVScan::finalScanInit:ADF2PaperFeed failed m_dwErrorCode 100").size());
    // The retry finds the job running and feeds again.
    EXPECT_EQ(S_OK, d->finalScanInit());
    EXPECT_EQ(1, Count("BeginADFJob"));
    // The failed feed is in the journal as well, so the retry makes it two.
    EXPECT_EQ(2, Count("PaperFeed"));
    d->adfAbortStack();
    d->scanTerm();
    // The journal was not cleared in this test, so the balance covers everything since the driver
    // was opened, the failed feed included.
    EXPECT_EQ(Count("Lock"), Count("Unlock"));
}

}  // namespace
