// A page through the driver: setup, transfer in pieces, the ends of a page, time-outs, cancels
// and messages during the wait, and scanTerm.
#include <thread>

#include "platform/registration_record.h"
#include "platform/sync.h"

#include "tests/scan/pipeline_fixture.h"

namespace {

using wren::ComPtr;
using wren::scan::test::FlatbedJson;
using wren::scan::test::PageRequest;
using wren::scan::test::ScanPipelineTest;

// Moves a small colour page through the driver with scan and scan2 and checks the bytes, the
// results and the device operations. After Setup the first transfer call passes phase 2, which
// starts the worker, and later calls pass 0 to go on with the same page; scanTerm then stops the
// worker, ends the scan and unlocks. Stalled reads, injected faults and posted messages bring
// about the time-outs, failures and cancels. After a cancel or a failed transfer the page is still
// open, so scanTerm has to follow there as well.
class ScanTransferTest : public ScanPipelineTest {
  protected:
    // A colour page of 300 x 200 pixels at 75 dpi (4 x 2.67 inch): 900 bytes per line.
    static PageRequest Page() {
        // Extents count 300 to the inch, whatever the scan resolution: 1200 / 300 * 75 gives 300
        // pixels, and 800 / 300 * 75 gives 200 lines.
        PageRequest r;
        r.extentX = 1200;
        r.extentY = 800;
        return r;
    }
    // 300 pixels of three one-byte channels. This and kLines must follow Page() if its extents
    // change, since the expected sizes and buffer counts are computed from them.
    static constexpr ULONG kBytesPerLine = 900;
    static constexpr ULONG kLines = 200;
};

TEST_F(ScanTransferTest, PageBytesAreWhatTheDeviceRendered) {
    const std::string device = Device(FlatbedJson(0, R"("deviceValues": {})"));
    SCANNER_PARAMETERS p{};
    p.PixelWidth = 1200;
    p.PixelLength = 800;
    p.ScanMode = H_COLOR;
    p.BitsPerChannel = 8;
    p.XResolution = p.YResolution = 75;
    // The reference comes straight from the device, with the parameters the driver should arrive
    // at for Page(). The size check after it shows that the constants above agree with the device.
    const std::vector<BYTE> expected = RenderDirect(device, p);
    ASSERT_EQ(size_t(kBytesPerLine) * kLines, expected.size());
    // Leaves only the driver's own operations for the counts at the end.
    ClearJournal();

    ComPtr<IWren16> d = CreateDriver();
    ASSERT_EQ(S_OK, Open(d.get(), device));
    ULONG width = 0, height = 0;
    ASSERT_EQ(S_OK, Setup(d.get(), Page(), &width, &height));
    EXPECT_EQ(300u, width);
    EXPECT_EQ(kLines, height);
    // Pieces that are no whole number of lines or buffers.
    HRESULT last = E_FAIL;
    // 12345 bytes are 13 lines and 645 bytes. Doubled to reach 16 lines they make 24690, so a
    // buffer holds 27 whole lines or 24300 bytes, and pieces end inside lines and run across
    // buffers.
    const std::vector<BYTE> page = Pull(d.get(), expected.size(), kBytesPerLine, 12345, &last);
    EXPECT_EQ(S_OK, last);
    // Compared as a plain condition, so that a mismatch does not print both pages.
    EXPECT_TRUE(page == expected);
    LONG before = 0;
    d->getScanCount(&before);
    const std::optional<std::int64_t> changesBefore = wren::detail::StoreChangeCount();
    EXPECT_EQ(S_OK, d->scanTerm());
    LONG after = 0;
    d->getScanCount(&after);
    EXPECT_EQ(before + 1, after);
    // The device counts the scan in its own memory: the registry is not written, so the next
    // start finds its registrations in place at once and nothing makes the store sync.
    ASSERT_TRUE(changesBefore.has_value());
    // Two empty optionals would compare equal, which is why the first count is checked for a value
    // beforehand.
    EXPECT_EQ(changesBefore, wren::detail::StoreChangeCount());
    EXPECT_EQ(1, Count("StartScan"));
    EXPECT_EQ(1, Count("EndScan"));
    EXPECT_EQ(Count("Lock"), Count("Unlock"));
}

TEST_F(ScanTransferTest, BuffersHoldSixteenLinesOrMoreAndAtMostSixtyFourKiB) {
    struct Case {
        ULONG piece;
        DWORD wanted;  // bytes each full read asks for
    } cases[] = {
        {1u << 20, 72 * kBytesPerLine},  // 65536 / 900 = 72 lines
        {9000, 20 * kBytesPerLine},      // 9000 doubles to 18000: 20 lines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        auto d = OpenDriver(FlatbedJson());
        ASSERT_EQ(S_OK, Setup(d.get(), Page()));
        ClearJournal();
        HRESULT last = E_FAIL;
        EXPECT_EQ(
            size_t(kBytesPerLine) * kLines,
            Pull(d.get(), size_t(kBytesPerLine) * kLines, kBytesPerLine, c.piece, &last).size());
        EXPECT_EQ(S_OK, d->scanTerm());
        // Replays the page from the journal, with `lines` counting what earlier reads asked for.
        // With 72 lines per buffer the reads are 72, 72 and the remaining 56; with 20 lines there
        // are ten equal reads, the tenth of which already takes the branch for the rest.
        DWORD lines = 0;
        for (const auto& e : Journal()) {
            if (e.operation != "ReadScanData")
                continue;
            const DWORD wanted = static_cast<DWORD>(std::stoul(e.arg("wanted")));
            if (lines + wanted / kBytesPerLine < kLines)
                EXPECT_EQ(c.wanted, wanted);
            else
                EXPECT_EQ((kLines - lines) * kBytesPerLine, wanted);  // the rest of the page
            lines += wanted / kBytesPerLine;
        }
        // Without this total the loop would also pass if the journal held no reads at all.
        EXPECT_EQ(kLines, lines);
    }
}

TEST_F(ScanTransferTest, ExactAndOverSizeRequests) {
    auto d = OpenDriver(FlatbedJson());
    ASSERT_EQ(S_OK, Setup(d.get(), Page()));
    // 72 lines per buffer: ask for two buffers, then one more than is left.
    std::vector<BYTE> buf(size_t(kBytesPerLine) * kLines + 1);
    ULONG actual = 0;
    // The request is above 64 KiB, so the buffers stay at 72 lines and one call has to empty two
    // of them.
    EXPECT_EQ(S_OK, d->scan2(2, buf.data(), 144 * kBytesPerLine, &actual, kBytesPerLine, INFINITE));
    EXPECT_EQ(144 * kBytesPerLine, actual);
    // 56 lines are left and 57 are wanted. The call uses up the 56, finds no worker to deliver the
    // last one and fails.
    EXPECT_EQ(WREN_E_UNKNOWN, d->scan2(0, buf.data() + actual, 57 * kBytesPerLine, &actual,
                                       kBytesPerLine, INFINITE));
    EXPECT_EQ(0u, actual);  // the last piece: nothing was left for it
    EXPECT_EQ(S_OK, d->scanTerm());

    // Asking for exactly what is left ends the page with S_OK.
    ASSERT_EQ(S_OK, Setup(d.get(), Page()));
    // 100 lines take the first buffer and 28 lines of the second. The next call starts with the 44
    // lines left there and adds the last buffer of 56.
    EXPECT_EQ(S_OK, d->scan2(2, buf.data(), 100 * kBytesPerLine, &actual, kBytesPerLine, INFINITE));
    EXPECT_EQ(100 * kBytesPerLine, actual);
    EXPECT_EQ(S_OK, d->scan2(0, buf.data(), 100 * kBytesPerLine, &actual, kBytesPerLine, INFINITE));
    EXPECT_EQ(100 * kBytesPerLine, actual);
    EXPECT_EQ(S_OK, d->scanTerm());
}

TEST_F(ScanTransferTest, ZeroBytesStartNoWorker) {
    auto d = OpenDriver(FlatbedJson());
    ASSERT_EQ(S_OK, Setup(d.get(), Page()));
    // A value that the call has to overwrite, even when it transfers nothing.
    ULONG actual = 7;
    EXPECT_EQ(S_OK, d->scan2(2, nullptr, 0, &actual, kBytesPerLine, INFINITE));
    EXPECT_EQ(0u, actual);
    EXPECT_EQ(0, Count("StartScan"));
    EXPECT_EQ(S_OK, d->scanTerm());
    EXPECT_EQ(1, Count("EndScan"));  // the page counted as started
}

TEST_F(ScanTransferTest, EarlyEndOfPageGivesTheShortPageThenNothing) {
    // 50 lines end the page inside the first buffer of 72, while 72 lines end it exactly on the
    // buffer's edge, where no partly filled buffer marks the end.
    for (int endLines : {50, 72}) {
        SCOPED_TRACE(endLines);
        auto d = OpenDriver(FlatbedJson(0, R"("endPageAfterLines": )" + std::to_string(endLines)));
        ASSERT_EQ(S_OK, Setup(d.get(), Page()));
        std::vector<BYTE> buf(size_t(kBytesPerLine) * kLines);
        ULONG actual = 0;
        EXPECT_EQ(S_OK, d->scan2(2, buf.data(), static_cast<ULONG>(buf.size()), &actual,
                                 kBytesPerLine, INFINITE));
        EXPECT_EQ(endLines * kBytesPerLine, actual);
        // Once the page has ended, further calls keep returning S_OK with 0 bytes, so a caller
        // recognises the end by the count and not by an error.
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(S_OK,
                      d->scan2(0, buf.data(), kBytesPerLine, &actual, kBytesPerLine, INFINITE));
            EXPECT_EQ(0u, actual);
        }
        // One line for the short transfer and one for each of the two calls after it.
        EXPECT_GE(
            LinesWith("CNVScan::scan m_ScanThreadHeron2.Scan HERR_SCANNER_END_OF_PAGE status 15")
                .size(),
            3u);
        EXPECT_EQ(S_OK, d->scanTerm());
    }
}

TEST_F(ScanTransferTest, NoDataInTimeIsWaitingAndTheNextCallGoesOn) {
    auto d = OpenDriver(FlatbedJson());
    ASSERT_EQ(S_OK, Setup(d.get(), Page()));
    auto control = Control();
    ASSERT_TRUE(control);
    control->SetStallReads(TRUE);
    std::vector<BYTE> buf(size_t(kBytesPerLine) * kLines);
    ULONG actual = 7;
    // scan takes no time-out argument and applies a limit of its own. WREN_S_WAITING is a success
    // code, so a caller that tests only for failure has to look at the byte count as well.
    EXPECT_EQ(WREN_S_WAITING, d->scan(2, buf.data(), 1000 * 9, &actual, kBytesPerLine));
    EXPECT_EQ(0u, actual);
    // Stalling is switched off before the held read is let go, so that the worker's next reads are
    // not held in turn.
    control->SetStallReads(FALSE);
    control->ReleaseStalledReads();
    HRESULT last = E_FAIL;
    std::vector<BYTE> rest;
    size_t total = 0;
    // A call may return fewer bytes than asked for, so the rest is collected in a loop. The check
    // for S_OK also rejects WREN_S_WAITING.
    while (total < buf.size()) {
        last = d->scan2(0, buf.data() + total, static_cast<ULONG>(buf.size() - total), &actual,
                        kBytesPerLine, INFINITE);
        ASSERT_EQ(S_OK, last);
        total += actual;
    }
    // The time-out left the worker running: the later calls went on with it and did not start a
    // second scan.
    EXPECT_EQ(1, Count("StartScan"));
    EXPECT_EQ(S_OK, d->scanTerm());
}

TEST_F(ScanTransferTest, CancelFromAnotherThreadEndsTheBlockedTransfer) {
    auto d = OpenDriver(FlatbedJson());
    ASSERT_EQ(S_OK, Setup(d.get(), Page()));
    Control()->SetStallReads(TRUE);
    std::thread canceller([&] {
        // Once the scan runs: it ends the stalled read, or the next one.
        EXPECT_TRUE(WaitForOperation("StartScan"));
        // Called while the main thread is blocked in scan2, so cancelScan must not wait for that
        // call to finish.
        EXPECT_EQ(S_OK, d->cancelScan());
    });
    std::vector<BYTE> buf(size_t(kBytesPerLine) * kLines);
    ULONG actual = 0;
    const HRESULT hr =
        d->scan2(2, buf.data(), static_cast<ULONG>(buf.size()), &actual, kBytesPerLine, INFINITE);
    canceller.join();
    // The driver reports the cancel as its own code; the log keeps the worker's raw result,
    // 80004004, which is E_ABORT.
    EXPECT_EQ(WREN_E_CANCEL_PRESSED, hr);
    EXPECT_EQ(
        1u,
        LinesWith("CWren::scan2: m_ScanThreadHeron2.Scan PROBLEM hr=80004004, status 16").size());
    EXPECT_EQ(S_OK, d->scanTerm());
    EXPECT_EQ(Count("Lock"), Count("Unlock"));
}

// A window whose message cancels the scan, as a user interface's cancel button would.
struct CancelButton {
    static LRESULT Handler(HWND hwnd, UINT message, WPARAM, LPARAM) {
        auto* self = static_cast<CancelButton*>(GetWindowUserData(hwnd));
        if (message == WM_USER + 7) {
            // The handler runs on the thread that is waiting inside scan2. It can block here only
            // because the worker issues StartScan from a thread of its own.
            self->test->WaitForOperation("StartScan");  // pressed while the scan runs
            if (self->quit) {
                PostQuitMessage(0);
            } else {
                self->result = self->driver->cancelScan();
            }
            ++self->pressed;
        }
        return 0;
    }
    // Plain pointers: the driver, the test and this object have to outlive the window that calls
    // the handler.
    IWren16* driver;
    const ScanPipelineTest* test;
    bool quit = false;
    HRESULT result = E_FAIL;
    int pressed = 0;
};

TEST_F(ScanTransferTest, CancelFromAMessageDispatchedDuringTheWait) {
    auto d = OpenDriver(FlatbedJson());
    ASSERT_EQ(S_OK, Setup(d.get(), Page()));
    Control()->SetStallReads(TRUE);
    CancelButton button{d.get(), this};
    HWND hwnd = CreateMessageWindow(&CancelButton::Handler, &button);
    // Posted before the transfer starts. The message stays in this thread's queue until the wait
    // in scan2 dispatches it, so cancelScan runs nested inside scan2 on the same thread.
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 7, 0, 0));
    std::vector<BYTE> buf(size_t(kBytesPerLine) * kLines);
    ULONG actual = 0;
    EXPECT_EQ(WREN_E_CANCEL_PRESSED, d->scan2(2, buf.data(), static_cast<ULONG>(buf.size()),
                                              &actual, kBytesPerLine, INFINITE));
    EXPECT_EQ(1, button.pressed);
    EXPECT_EQ(S_OK, button.result);
    // The cancel's trace sits inside scan2's.
    const auto traces = wren::test::TopLevelTraces(LogLines());
    // As a nested call, cancelScan must not show up among the top-level traces.
    EXPECT_EQ(traces.end(), std::find(traces.begin(), traces.end(), "CWren::cancelScan"));
    EXPECT_EQ(1, Count("SendApplicationEvent"));
    EXPECT_EQ(S_OK, d->scanTerm());
    DestroyWindow(hwnd);
}

TEST_F(ScanTransferTest, QuitMessageDuringTheWaitFailsTheCallAndStaysQueued) {
    auto d = OpenDriver(FlatbedJson());
    ASSERT_EQ(S_OK, Setup(d.get(), Page()));
    Control()->SetStallReads(TRUE);
    // The third value selects the quit branch, so the handler posts WM_QUIT and does not call the
    // driver.
    CancelButton quitter{d.get(), this, true};
    HWND hwnd = CreateMessageWindow(&CancelButton::Handler, &quitter);
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 7, 0, 0));
    std::vector<BYTE> buf(size_t(kBytesPerLine) * kLines);
    ULONG actual = 0;
    EXPECT_EQ(WREN_E_UNKNOWN, d->scan2(2, buf.data(), static_cast<ULONG>(buf.size()), &actual,
                                       kBytesPerLine, INFINITE));
    MSG msg{};
    // The driver leaves WM_QUIT in the queue, so that an application's own message loop can still
    // end. Taking it out here also keeps it away from later waits on this thread.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(WM_QUIT, msg.message);
    // The worker was stopped with the device's cancel; the page ends normally.
    EXPECT_EQ(1, Count("SendApplicationEvent"));
    EXPECT_EQ(S_OK, d->scanTerm());
    EXPECT_EQ(Count("Lock"), Count("Unlock"));
    DestroyWindow(hwnd);
}

TEST_F(ScanTransferTest, ScanTermWithoutAStartedPageOnlyUnlocks) {
    auto d = OpenDriver(FlatbedJson());
    ASSERT_EQ(S_OK, Negotiate(d.get(), Page()));
    ULONG w = 0, h = 0;
    // Takes the lock, but without finalScanInit and a transfer call no page counts as started.
    // scanTerm therefore has no scan to end and leaves the scan count as it was.
    ASSERT_EQ(S_OK, d->secondScanInit(&w, &h));
    LONG before = 0;
    d->getScanCount(&before);
    ClearJournal();
    EXPECT_EQ(S_OK, d->scanTerm());
    EXPECT_EQ((std::vector<std::string>{"Unlock"}), Operations());
    LONG after = 0;
    d->getScanCount(&after);
    EXPECT_EQ(before, after);
    // The lock is the device's again: another connection gets it.
    auto other = OpenDriver(FlatbedJson());
    (void)other;
}

TEST_F(ScanTransferTest, DeviceFailureDuringTheTransferIsMappedAndTheEndStillRuns) {
    auto d = OpenDriver(FlatbedJson(
        0,
        R"("faults": [{"op": "ReadScanData", "nth": 2, "count": 1, "hr": "0x80004005", "status": 12}])"));
    ASSERT_EQ(S_OK, Setup(d.get(), Page()));
    // Starts as success, so the failure has to come from Pull. The first read is delivered, and
    // the second fails once with status 12.
    HRESULT last = S_OK;
    Pull(d.get(), size_t(kBytesPerLine) * kLines, kBytesPerLine, 1u << 20, &last);
    EXPECT_EQ(WREN_E_SCANNER_COMMUNICATION_FAILED, last);
    EXPECT_EQ(1u, LinesWith("PROBLEM hr=80004005, status 12").size());
    EXPECT_EQ(S_OK, d->scanTerm());
    EXPECT_EQ(1, Count("EndScan"));
    EXPECT_EQ(Count("Lock"), Count("Unlock"));
}

}  // namespace

namespace {

TEST_F(ScanTransferTest, AWorkerThatDoesNotEndLeavesThePageForASecondScanTerm) {
    auto d = OpenDriver(FlatbedJson());
    ASSERT_EQ(S_OK, Setup(d.get(), Page()));
    Control()->SetStallReads(TRUE);  // the worker hangs in its read: nothing ends it
    std::vector<BYTE> buf(size_t(kBytesPerLine) * kLines);
    ULONG actual = 0;
    // The short limit makes the call return while the worker is still inside its stalled read,
    // which is the state scanTerm meets next.
    EXPECT_EQ(WREN_S_WAITING,
              d->scan2(2, buf.data(), static_cast<ULONG>(buf.size()), &actual, kBytesPerLine, 100));
    ClearJournal();
    const ULONGLONG before = GetTickCount64();
    // scanTerm gives up when the worker does not stop in time. It reports the failure and does
    // nothing to the device, so the caller can and must call it again.
    EXPECT_EQ(WREN_E_SCANNER_COMMUNICATION_FAILED, d->scanTerm());
    EXPECT_GE(GetTickCount64() - before, 40000u);  // the stop limit, on the fake clock
    EXPECT_EQ(1u, LinesWith("CWren::scan2: m_ScanThreadHeron2.Stop failed").size());
    EXPECT_TRUE(Operations().empty());  // lock, scan and page are left as they are

    // The second one finds no worker: it ends the scan (which ends the hung read) and unlocks.
    EXPECT_EQ(S_OK, d->scanTerm());
    EXPECT_EQ((std::vector<std::string>{"EndScan", "Unlock"}), OperationsWithout({"ReadScanData"}));
    // A new page starts afresh.
    Control()->SetStallReads(FALSE);
    // The same driver object takes the next page without being opened again, once the second
    // scanTerm has unlocked.
    ASSERT_EQ(S_OK, Setup(d.get(), Page()));
    HRESULT last = E_FAIL;
    EXPECT_EQ(size_t(kBytesPerLine) * kLines,
              Pull(d.get(), size_t(kBytesPerLine) * kLines, kBytesPerLine, 1u << 20, &last).size());
    EXPECT_EQ(S_OK, d->scanTerm());
}

TEST_F(ScanTransferTest, NoBytesPerLineCannotStartTheWorker) {
    auto d = OpenDriver(FlatbedJson());
    ASSERT_EQ(S_OK, Setup(d.get(), Page()));
    std::vector<BYTE> buf(1000);
    ULONG actual = 7;
    // With 0 bytes per line no buffer size can be worked out, so the worker refuses before it
    // touches the device. That is why the log shows hr=0 with a status, and why the journal has no
    // StartScan.
    EXPECT_EQ(WREN_E_PROGRAMMER, d->scan2(2, buf.data(), 1000, &actual, 0, 2000));
    EXPECT_EQ(0u, actual);
    EXPECT_EQ(1u, LinesWith("m_ScanThreadHeron2.Scan PROBLEM hr=0, status 2").size());
    EXPECT_EQ(0, Count("StartScan"));
    EXPECT_EQ(S_OK, d->scanTerm());
}

}  // namespace
