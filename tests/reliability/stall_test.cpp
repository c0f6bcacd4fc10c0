// A device that stops answering mid-page: one that stalls (no data, no status) and one that is
// unplugged (every later call fails). scan2 comes back within its time-out, cancelScan and
// scanTerm end the page, and nothing is left behind. Time-outs run on the fake clock.
#include "tests/reliability/sweep_fixture.h"

namespace {

using wren::reliability::RunCase;
using wren::reliability::RunKind;
using wren::scan::test::PageRequest;

const RunCase kFlatbed{"Flatbed", "sim:flatbed", 1, RunKind::FlatbedPage};

class StalledDevice : public wren::reliability::SweepTest {
  protected:
    // Opens the flatbed and sets a page up; bytes per line and lines in *bytesPerLine, *height.
    wren::ComPtr<IWren16> OpenPage(ULONG* bytesPerLine, ULONG* height) {
        WriteDevice(kFlatbed, {});
        wren::ComPtr<IWren16> d = CreateDriver();
        EXPECT_EQ(Open(d.get(), deviceFile_), S_OK);
        ULONG width = 0;
        EXPECT_EQ(Setup(d.get(), PageRequest{}, &width, height), S_OK);
        *bytesPerLine = width * 3;
        return d;
    }
    // After the page: the device unlocked, the driver closed, no worker, no scanner object.
    void ExpectAllEnded(wren::ComPtr<IWren16> d, HRESULT closeResult = S_OK) {
        nlohmann::json state;
        ASSERT_EQ(DeviceState(&state), S_OK);
        EXPECT_EQ(state["locked"], 0) << state;
        EXPECT_EQ(state["scanning"], false) << state;
        EXPECT_EQ(d->closeDriver(), closeResult);
        d.reset();
        // A worker given up on holds its own share of the page, the scanner object with it,
        // until its read comes back.
        ExpectNoWorker();
        EXPECT_EQ(DeviceState(&state), E_UNEXPECTED);
    }
    std::vector<BYTE> buffer_ = std::vector<BYTE>(1 << 16);
};

TEST_F(StalledDevice, Scan2WaitsWithinItsTimeOutAndCancelEndsThePage) {
    ULONG bytesPerLine = 0, height = 0;
    auto d = OpenPage(&bytesPerLine, &height);
    ASSERT_EQ(control_->SetStallReads(TRUE), S_OK);
    ULONG actual = 1;
    const ULONGLONG before = GetTickCount64();
    EXPECT_EQ(d->scan2(2, buffer_.data(), bytesPerLine * 4, &actual, bytesPerLine, 500),
              WREN_S_WAITING);
    EXPECT_EQ(actual, 0u);
    EXPECT_GE(GetTickCount64() - before, 500u);
    EXPECT_EQ(d->scan2(0, buffer_.data(), bytesPerLine * 4, &actual, bytesPerLine, 500),
              WREN_S_WAITING);
    EXPECT_EQ(d->cancelScan(), S_OK);
    HRESULT hr = WREN_S_WAITING;
    for (int i = 0; i < 10 && hr == WREN_S_WAITING; ++i)
        hr = d->scan2(0, buffer_.data(), bytesPerLine * 4, &actual, bytesPerLine, 500);
    EXPECT_EQ(hr, WREN_E_CANCEL_PRESSED);
    EXPECT_EQ(d->scanTerm(), S_OK);
    ExpectAllEnded(std::move(d));
}

TEST_F(StalledDevice, ScanTermLeavesAStuckWorkerAndASecondOneEndsThePage) {
    ULONG bytesPerLine = 0, height = 0;
    auto d = OpenPage(&bytesPerLine, &height);
    ASSERT_EQ(control_->SetStallReads(TRUE), S_OK);
    ULONG actual = 0;
    EXPECT_EQ(d->scan2(2, buffer_.data(), bytesPerLine * 4, &actual, bytesPerLine, 500),
              WREN_S_WAITING);
    // The worker sits in a read that does not come back: the first scanTerm gives up on it.
    EXPECT_EQ(d->scanTerm(), WREN_E_SCANNER_COMMUNICATION_FAILED);
    // The second ends the scan on the device, which lets the read go.
    EXPECT_EQ(d->scanTerm(), S_OK);
    ExpectAllEnded(std::move(d));
}

TEST_F(StalledDevice, UnpluggedMidPageFailsEveryCallAndEndsAll) {
    ULONG bytesPerLine = 0, height = 0;
    auto d = OpenPage(&bytesPerLine, &height);
    ULONG actual = 0;
    ASSERT_EQ(d->scan2(2, buffer_.data(), bytesPerLine * 2, &actual, bytesPerLine, 2000), S_OK);
    EXPECT_EQ(actual, bytesPerLine * 2);
    // Unplugged: every call from now on fails, as a USB device that is gone does.
    ASSERT_EQ(control_->InjectFault(u"*", 1, 0, E_FAIL, HERR_SCANNER_COMMUNICATION_FAILED), S_OK);
    HRESULT hr = S_OK;
    size_t total = actual;
    for (int i = 0; i < 1000 && hr == S_OK && total < size_t{bytesPerLine} * height; ++i) {
        hr = d->scan2(0, buffer_.data(), bytesPerLine * 2, &actual, bytesPerLine, 2000);
        total += actual;
    }
    EXPECT_EQ(hr, WREN_E_SCANNER_COMMUNICATION_FAILED);
    EXPECT_LT(total, size_t{bytesPerLine} * height);
    EXPECT_EQ(d->scanTerm(), WREN_E_SCANNER_COMMUNICATION_FAILED);
    EXPECT_EQ(d->closeDriver(), WREN_E_SCANNER_COMMUNICATION_FAILED);
    d.reset();
    nlohmann::json state;
    EXPECT_EQ(DeviceState(&state), E_UNEXPECTED) << "a scanner object outlives its driver";
    ExpectNoWorker();
    // Plugged in again: a new object scans.
    WriteDevice(kFlatbed, {});
    wren::ComPtr<IWren16> fresh = CreateDriver();
    EXPECT_EQ(Run(fresh.get(), kFlatbed).hr, S_OK);
}

}  // namespace
