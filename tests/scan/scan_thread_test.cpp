// The scan worker against a small fake scanner: buffer sizes, whole pages, early ends, failures,
// time-outs, messages during the wait, cancels and a worker that never ends.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/sync.h"
#include "scan/scan_thread.h"
#include "tests/scan/fake_scanner.h"

using wren::scan::test::FakeScanner;
using wren::scan::test::PageByte;

namespace {

struct Piece {
    BOOL ok = FALSE;
    DWORD actual = 0;
    WORD status = 0;
    BOOL timedOut = FALSE;
};

class ScanThreadTest : public ::testing::Test {
  protected:
    // One Scan call of `size` bytes into page_ at the running offset.
    Piece Read(DWORD size, WORD phase = 0, DWORD timeout = INFINITE) {
        Piece p;
        if (page_.size() < offset_ + size)
            page_.resize(offset_ + size);
        IScanner* scanner = &fake_;
        p.ok = worker_.Scan(phase, page_.data() + offset_, size, &p.actual, &p.status,
                            fake_.bytesPerLine, fake_.lines, &scanner, 1, timeout, &p.timedOut);
        if (p.ok)
            offset_ += p.actual;
        return p;
    }
    void ExpectPageBytes(size_t count) {
        ASSERT_GE(page_.size(), count);
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(PageByte(i), page_[i]) << "byte " << i;
    }

    FakeScanner fake_;
    ScanThreadHeron2 worker_;
    std::vector<BYTE> page_;
    size_t offset_ = 0;
};

TEST(ScanBufferSizing, FollowsTheDoublingRule) {
    struct Case {
        DWORD request, bytesPerLine, lines, bytes;
    } cases[] = {
        {10000, 30000, 21, 630000},   // 10000 doubles to 640000
        {1u << 20, 1000, 65, 65000},  // capped at 64 KiB, whole lines
        {65536, 4096, 16, 65536},     // exactly 16 lines
        {65536, 4097, 31, 127007},    // 64 KiB holds 15: doubled once
        {10, 100, 25, 2500},          // a small request still gives 16 lines or more
        {0, 100, 20, 2000},           // a request of 0 is sized as one byte
        {3000, 3, 1000, 3000},
    };
    for (const Case& c : cases) {
        DWORD lines = 0, bytes = 0;
        ASSERT_TRUE(ScanThreadHeron2::SizeBuffers(c.request, c.bytesPerLine, &lines, &bytes))
            << c.request << "/" << c.bytesPerLine;
        EXPECT_EQ(c.lines, lines) << c.request << "/" << c.bytesPerLine;
        EXPECT_EQ(c.bytes, bytes) << c.request << "/" << c.bytesPerLine;
    }
    DWORD lines = 0, bytes = 0;
    EXPECT_FALSE(ScanThreadHeron2::SizeBuffers(65536, 0, &lines, &bytes));
    EXPECT_FALSE(ScanThreadHeron2::SizeBuffers(65536, 0x80000000u, &lines, &bytes));
}

TEST_F(ScanThreadTest, ExactRequestsReadTheWholePageThenNothingIsLeft) {
    // 100 lines of 1000 bytes, 65 lines per buffer.
    Piece first = Read(65000, 2);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(65000u, first.actual);
    EXPECT_EQ(0, first.status);
    EXPECT_EQ(65u, worker_.linesPerChunk());
    EXPECT_EQ(65000u, worker_.chunkBytes());
    Piece second = Read(35000);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(35000u, second.actual);
    ExpectPageBytes(100000);
    EXPECT_EQ(1, fake_.starts.load());
    EXPECT_EQ(2, fake_.reads.load());

    // A piece past the end finds no worker and no buffer: the worker is stopped with a cancel.
    EXPECT_FALSE(Read(1000).ok);
    EXPECT_EQ(ScanThreadHeron2::State::Idle, worker_.state());
    EXPECT_EQ(1, fake_.cancels.load());
}

TEST_F(ScanThreadTest, OverSizeRequestGetsOneBufferAtATime) {
    fake_.lines = 100;
    Piece first = Read(1u << 20, 2);  // 1 MiB asked: buffers of 65 lines
    EXPECT_EQ(65000u, first.actual);
    Piece second = Read(1u << 20);
    EXPECT_EQ(35000u, second.actual);
    ExpectPageBytes(100000);
    EXPECT_FALSE(Read(1u << 20).ok);
}

TEST_F(ScanThreadTest, SmallPiecesDrainABufferInOrder) {
    fake_.lines = 40;  // 333 bytes double to 21312: buffers of 21 lines
    EXPECT_TRUE(Read(333, 2).ok);
    EXPECT_EQ(21u, worker_.linesPerChunk());
    while (offset_ < 40000) {
        Piece p = Read(333);
        ASSERT_TRUE(p.ok);
        ASSERT_GT(p.actual, 0u);
    }
    EXPECT_EQ(40000u, offset_);
    ExpectPageBytes(40000);
}

TEST_F(ScanThreadTest, EarlyEndOfPageHandsOverWhatCameThenZeroBytes) {
    for (DWORD endStatus : {HERR_SCANNER_END_OF_PAGE, HERR_ADF_END_OF_PAGE}) {
        SCOPED_TRACE(endStatus);
        FakeScanner fake;
        fake.lines = 100;
        fake.endAfterLines = 50;
        fake.endStatus = endStatus;
        ScanThreadHeron2 worker;
        std::vector<BYTE> page(200000);
        IScanner* scanner = &fake;
        DWORD total = 0;
        DWORD actual = 0;
        WORD status = 0;
        BOOL timedOut = FALSE;
        ASSERT_TRUE(worker.Scan(2, page.data(), 65000, &actual, &status, 1000, 100, &scanner, 1,
                                INFINITE, &timedOut));
        total += actual;
        // The end of the page arrives with the second buffer (15 lines), published as 15.
        while (status == 0) {
            ASSERT_TRUE(worker.Scan(0, page.data() + total, 65000, &actual, &status, 1000, 100,
                                    &scanner, 1, INFINITE, &timedOut));
            total += actual;
        }
        EXPECT_EQ(HERR_SCANNER_END_OF_PAGE, status);
        EXPECT_EQ(50000u, total);
        for (size_t i = 0; i < total; ++i) ASSERT_EQ(PageByte(i), page[i]);
        for (int again = 0; again < 3; ++again) {
            ASSERT_TRUE(worker.Scan(0, page.data(), 65000, &actual, &status, 1000, 100, &scanner, 1,
                                    INFINITE, &timedOut));
            EXPECT_EQ(0u, actual);
            EXPECT_EQ(HERR_SCANNER_END_OF_PAGE, status);
        }
        EXPECT_EQ(ScanThreadHeron2::State::Ended, worker.state());
        EXPECT_TRUE(worker.Stop(FALSE));
    }
}

TEST_F(ScanThreadTest, EndOfPageOnAnExactBufferBoundaryGivesAnEmptyLastBuffer) {
    fake_.lines = 200;
    fake_.endAfterLines = 65;
    Piece first = Read(65000, 2);
    EXPECT_EQ(65000u, first.actual);
    EXPECT_EQ(HERR_SCANNER_END_OF_PAGE, first.status);
    Piece next = Read(65000);
    EXPECT_TRUE(next.ok);
    EXPECT_EQ(0u, next.actual);
    EXPECT_EQ(HERR_SCANNER_END_OF_PAGE, next.status);
}

TEST_F(ScanThreadTest, FailuresArePublishedWithTheirStatus) {
    struct Case {
        const char* what;
        HRESULT startHr;
        DWORD startStatus;
        DWORD failRead;
        HRESULT failHr;
        DWORD failStatus;
        WORD expectStatus;
        DWORD expectBytes;  // of the whole call sequence
    } cases[] = {
        {"start fails", E_FAIL, HERR_SCANNER_LAMP_OFF, 0, E_FAIL, 0, HERR_SCANNER_LAMP_OFF, 0},
        {"read fails", S_OK, 0, 1, E_FAIL, HERR_ADF_JAMMED, HERR_ADF_JAMMED, 0},
        {"read fails without a status", S_OK, 0, 1, E_FAIL, 0, 0, 0},
        {"read delivers no line", S_OK, 0, 1, S_OK, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeScanner fake;
        fake.startHr = c.startHr;
        fake.startStatus = c.startStatus;
        fake.failRead = c.failRead;
        fake.failHr = c.failHr;
        fake.failStatus = c.failStatus;
        ScanThreadHeron2 worker;
        std::vector<BYTE> page(100000);
        IScanner* scanner = &fake;
        DWORD total = 0, actual = 0;
        WORD status = 0;
        BOOL timedOut = FALSE;
        WORD phase = 2;
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(worker.Scan(phase, page.data() + total, 65000, &actual, &status, 1000, 100,
                                    &scanner, 1, INFINITE, &timedOut));
            phase = 0;
            total += actual;
            if (status != 0 || actual == 0)
                break;
        }
        EXPECT_EQ(c.expectStatus, status);
        EXPECT_EQ(c.expectBytes, total);
        EXPECT_EQ(c.failHr == S_OK ? S_OK : E_FAIL, worker.LastResult());
        EXPECT_TRUE(worker.Stop(FALSE));
        EXPECT_EQ(ScanThreadHeron2::State::Idle, worker.state());
    }
}

TEST_F(ScanThreadTest, NoLinesPerBufferOrNoScannerIsAnInvalidParameter) {
    IScanner* scanner = &fake_;
    DWORD actual = 7;
    WORD status = 0;
    BOOL timedOut = FALSE;
    BYTE buf[16];
    EXPECT_TRUE(worker_.Scan(2, buf, sizeof buf, &actual, &status, 0, 100, &scanner, 1, INFINITE,
                             &timedOut));
    EXPECT_EQ(HERR_INVALID_PARAMETER, status);
    IScanner* none = nullptr;
    status = 0;
    EXPECT_TRUE(
        worker_.Scan(2, buf, sizeof buf, &actual, &status, 16, 100, &none, 1, INFINITE, &timedOut));
    EXPECT_EQ(HERR_INVALID_PARAMETER, status);
    EXPECT_EQ(0, fake_.starts.load());
    EXPECT_EQ(ScanThreadHeron2::State::Idle, worker_.state());
}

TEST_F(ScanThreadTest, NoDataWithinTheTimeOutThenTheSamePageGoesOn) {
    SYSTEMTIME t{2026, 1, 4, 1, 10, 0, 0, 0};
    wren::FakeClock clock(t);
    wren::ScopedClockOverride use(clock);
    fake_.holdFromRead = 1;
    Piece waiting = Read(65000, 2, 2000);
    EXPECT_TRUE(waiting.ok);
    EXPECT_TRUE(waiting.timedOut);
    EXPECT_EQ(0u, waiting.actual);
    EXPECT_EQ(0, waiting.status);
    fake_.ReleaseHeld();
    // The same page goes on (no limit now: a loaded machine may take a while to deliver).
    Piece first = Read(65000, 0);
    EXPECT_EQ(65000u, first.actual);
    EXPECT_FALSE(first.timedOut);
    EXPECT_EQ(35000u, Read(35000, 0).actual);
    ExpectPageBytes(100000);
    EXPECT_EQ(1, fake_.starts.load());
}

// A window whose messages cancel the scan on the fake scanner, as a user interface would.
struct CancelWindow {
    static LRESULT Handler(HWND hwnd, UINT message, WPARAM, LPARAM) {
        auto* self = static_cast<CancelWindow*>(GetWindowUserData(hwnd));
        if (message == WM_USER + 1) {
            ++self->handled;
            self->fake->WaitUntilHeld();  // the worker is inside its read
            DWORD status = 0;
            self->fake->SendApplicationEvent(1, H_EVENT_SW_CANCEL, &status);
        }
        return 0;
    }
    FakeScanner* fake;
    int handled = 0;
};

TEST_F(ScanThreadTest, CancelFromAMessageDispatchedDuringTheWait) {
    fake_.holdFromRead = 2;  // the first buffer arrives, the second read hangs
    CancelWindow window{&fake_};
    HWND hwnd = CreateMessageWindow(&CancelWindow::Handler, &window);
    ASSERT_TRUE(hwnd);
    EXPECT_EQ(65000u, Read(65000, 2).actual);
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1, 0, 0));
    Piece cancelled = Read(65000);
    EXPECT_EQ(1, window.handled);
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(HERR_CANCEL_PRESSED, cancelled.status);
    EXPECT_EQ(0u, cancelled.actual);
    EXPECT_EQ(E_ABORT, worker_.LastResult());
    EXPECT_TRUE(worker_.Stop(FALSE));
    DestroyWindow(hwnd);
}

TEST_F(ScanThreadTest, CancelFromAnotherThread) {
    fake_.holdFromRead = 1;
    std::thread canceller([&] {
        fake_.WaitUntilHeld();
        DWORD status = 0;
        fake_.SendApplicationEvent(1, H_EVENT_SW_CANCEL, &status);
    });
    Piece cancelled = Read(65000, 2);
    canceller.join();
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(HERR_CANCEL_PRESSED, cancelled.status);
    EXPECT_TRUE(worker_.Stop(FALSE));
}

TEST_F(ScanThreadTest, QuitMessageDuringTheWaitStopsTheWorkerAndStaysQueued) {
    fake_.holdFromRead = 1;
    EXPECT_TRUE(Read(0, 2, 0).timedOut);  // the worker runs and hangs in its first read
    fake_.WaitUntilHeld();
    PostQuitMessage(3);
    EXPECT_FALSE(Read(65000).ok);
    // Stopping told the device to cancel, which ended the held read; the worker is gone.
    EXPECT_EQ(1, fake_.cancels.load());
    EXPECT_EQ(ScanThreadHeron2::State::Idle, worker_.state());
    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(WM_QUIT, msg.message);
    EXPECT_EQ(3u, msg.wParam);
}

TEST_F(ScanThreadTest, OtherMessagesAreDispatchedWhileWaiting) {
    struct Counter {
        static LRESULT Handler(HWND hwnd, UINT, WPARAM, LPARAM) {
            auto* self = static_cast<Counter*>(GetWindowUserData(hwnd));
            if (++self->count == 3)
                self->fake->ReleaseHeld();
            return 0;
        }
        FakeScanner* fake;
        int count = 0;
    } counter{&fake_};
    HWND hwnd = CreateMessageWindow(&Counter::Handler, &counter);
    fake_.holdFromRead = 1;
    for (int i = 0; i < 3; ++i) PostMessage(hwnd, WM_USER, 0, 0);
    Piece p = Read(65000, 2);
    EXPECT_EQ(3, counter.count);
    EXPECT_EQ(65000u, p.actual);
    DestroyWindow(hwnd);
}

TEST_F(ScanThreadTest, StopEndsAWorkerWaitingForFreeBuffers) {
    fake_.lines = 10000;  // far more than three buffers
    EXPECT_EQ(65000u, Read(65000, 2).actual);
    EXPECT_TRUE(worker_.Stop(FALSE));
    EXPECT_EQ(ScanThreadHeron2::State::Idle, worker_.state());
    EXPECT_EQ(0, fake_.cancels.load());
    EXPECT_LE(fake_.reads.load(), 4);  // one buffer drained, three more at most
}

TEST_F(ScanThreadTest, AWorkerThatNeverEndsIsAbandonedAndFreedLater) {
    SYSTEMTIME t{2026, 1, 4, 1, 10, 0, 0, 0};
    wren::FakeClock clock(t);
    wren::ScopedClockOverride use(clock);
    fake_.offersCancel = false;  // nothing can end the hung read
    fake_.holdFromRead = 1;
    EXPECT_TRUE(Read(0, 2, 0).timedOut);
    fake_.WaitUntilHeld();
    const ULONG refsWhileHung = fake_.refs.load();
    const ULONGLONG before = GetTickCount64();
    EXPECT_FALSE(worker_.Stop(FALSE));
    EXPECT_GE(GetTickCount64() - before, ScanThreadHeron2::kStopTimeoutMs);
    EXPECT_EQ(ScanThreadHeron2::State::Abandoned, worker_.state());
    // The abandoned worker still holds its page, and with it the scanner.
    EXPECT_EQ(refsWhileHung, fake_.refs.load());

    // A read on the abandoned page fails without touching it.
    EXPECT_FALSE(Read(65000).ok);
    EXPECT_EQ(ScanThreadHeron2::State::Idle, worker_.state());

    // The hung read returns at last: the old worker sees the stop and ends; its page goes.
    fake_.ReleaseHeld();
    for (int i = 0; i < 2000 && fake_.refs.load() > 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(2u, fake_.refs.load());  // the test's own and the worker object's copy
}

TEST_F(ScanThreadTest, ANewPageAfterAnAbandonedWorker) {
    SYSTEMTIME t{2026, 1, 4, 1, 10, 0, 0, 0};
    wren::FakeClock clock(t);
    wren::ScopedClockOverride use(clock);
    FakeScanner hung;
    hung.offersCancel = false;
    hung.holdFromRead = 1;
    IScanner* scanner = &hung;
    BYTE buf[1000];
    DWORD actual = 0;
    WORD status = 0;
    BOOL timedOut = FALSE;
    worker_.Scan(2, buf, sizeof buf, &actual, &status, 100, 100, &scanner, 1, 0, &timedOut);
    hung.WaitUntilHeld();
    EXPECT_FALSE(worker_.Stop(FALSE));

    // The next page starts on another device while the old worker still hangs.
    Piece first = Read(65000, 2);
    EXPECT_EQ(65000u, first.actual);
    EXPECT_EQ(35000u, Read(65000).actual);
    ExpectPageBytes(100000);
    hung.ReleaseHeld();
    EXPECT_TRUE(worker_.Stop(FALSE));
    for (int i = 0; i < 2000 && hung.refs.load() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(1u, hung.refs.load());  // the test's own: the worker object moved on
}

}  // namespace
