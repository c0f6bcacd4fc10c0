#include "scan/scan_thread.h"

#include <algorithm>
#include <new>

#include "platform/clock.h"
#include "scan/hand_over.h"
#include "scan/scan_ring.h"
#include "scan/wait_with_messages.h"

namespace wren::scan {

// Everything the worker touches, shared between the worker object and the worker thread so
// that a worker abandoned in a toolkit call never outlives what it uses.
struct ScanPage {
    ScanRing ring;
    HandOverCount filled;    // filled buffers: 0 of 3
    HandOverCount free;      // empty buffers: 3 of 3
    UniqueHandle doneEvent;  // manual reset: the worker failed
    UniqueHandle stopEvent;  // manual reset: the worker is to end
    // The two events as flags, so that the per-buffer tests need no platform call.
    std::atomic<bool> failed{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> ended{false};  // ThreadProc has returned (or is returning)
    std::atomic<LONG> status{0};
    std::atomic<HRESULT> hr{S_OK};
    ComPtr<IScanner> scanner;
    DWORD connection = 0;
    DWORD bytesPerLine = 0;
    DWORD linesPerChunk = 0;
    DWORD linesRemaining = 0;  // the worker's once it runs

    void Publish(DWORD s) { status.exchange(static_cast<LONG>(s)); }
    void Fail(DWORD s) {
        Publish(s);
        failed.store(true);
        SetEvent(doneEvent.get());
    }
    void RequestStop() {
        stopping.store(true);
        SetEvent(stopEvent.get());
    }
};

namespace {

// The worker's wait for an empty buffer: true with one taken; false when it is to end.
bool TakeFree(ScanPage& page) {
    if (page.free.SpinTake([&] { return page.stopping.load(); }))
        return true;
    if (page.stopping.load())
        return false;
    page.free.BeginSleep();
    bool taken = false;
    for (;;) {
        if ((taken = page.free.TryTake()))
            break;
        const HANDLE handles[] = {page.free.wakeEvent(), page.stopEvent.get()};
        if (WaitWithMessages(2, handles, INFINITE) != WAIT_OBJECT_0)
            break;
    }
    page.free.EndSleep();
    return taken;
}

// The caller's wait for a filled buffer, answering as a wait on {worker thread, done event,
// filled count} would: WAIT_OBJECT_0 the worker has ended, + 1 it failed, + 2 a buffer was
// taken, WAIT_TIMEOUT, + 3 a WM_QUIT arrived, WAIT_FAILED.
DWORD TakeFilled(ScanPage& page, HANDLE thread, DWORD timeoutMs) {
    if (page.filled.SpinTake([&] { return page.ended.load() || page.failed.load(); }))
        return WAIT_OBJECT_0 + 2;
    if (page.ended.load())
        return WAIT_OBJECT_0;
    if (page.failed.load())
        return WAIT_OBJECT_0 + 1;
    page.filled.BeginSleep();
    const ULONGLONG start = GetTickCount64();
    DWORD r = WAIT_TIMEOUT;
    for (;;) {
        if (page.filled.TryTake()) {
            r = WAIT_OBJECT_0 + 2;
            break;
        }
        DWORD wait = timeoutMs;
        if (timeoutMs != INFINITE) {
            const ULONGLONG elapsed = GetTickCount64() - start;
            if (elapsed >= timeoutMs && elapsed > 0) {
                r = WAIT_TIMEOUT;
                break;
            }
            wait = timeoutMs - static_cast<DWORD>(std::min<ULONGLONG>(elapsed, timeoutMs));
        }
        const HANDLE handles[] = {thread, page.doneEvent.get(), page.filled.wakeEvent()};
        r = WaitWithMessages(3, handles, wait);
        if (r != WAIT_OBJECT_0 + 2)
            break;
        // Woken for a count: take it (a stale wake-up finds none and waits on).
    }
    page.filled.EndSleep();
    return r;
}

}  // namespace

}  // namespace wren::scan

using wren::scan::ScanBuffer;
using wren::scan::ScanPage;
using wren::scan::TakeFilled;
using wren::scan::TakeFree;
using wren::scan::WaitWithMessages;

namespace {

bool IsEndOfPage(DWORD status) {
    return status == HERR_SCANNER_END_OF_PAGE || status == HERR_ADF_END_OF_PAGE;
}

constexpr ULONGLONG kMaxChunkBytes = 1ull << 30;

}  // namespace

ScanThreadHeron2::ScanThreadHeron2() = default;

ScanThreadHeron2::~ScanThreadHeron2() {
    Stop(FALSE);
}

bool ScanThreadHeron2::SizeBuffers(DWORD requestSize, DWORD bytesPerLine, DWORD* linesPerChunk,
                                   DWORD* chunkBytes) {
    if (bytesPerLine == 0)
        return false;
    // A request of 0 bytes would never double; a line is the least a buffer holds.
    ULONGLONG c = std::max<ULONGLONG>(std::min(requestSize, kMaxChunk), 1);
    while (c / bytesPerLine < kMinLinesPerChunk) {
        c *= 2;
        if (c > 2 * kMaxChunkBytes)
            return false;
    }
    const ULONGLONG lines = c / bytesPerLine;
    if (lines * bytesPerLine > kMaxChunkBytes)
        return false;
    *linesPerChunk = static_cast<DWORD>(lines);
    *chunkBytes = static_cast<DWORD>(lines * bytesPerLine);
    return true;
}

void ScanThreadHeron2::ChangeState(State next) {
    // Idle -> Running; Running -> Ended, Idle or Abandoned; Ended and Abandoned -> Idle.
    m_state = next;
}

HRESULT ScanThreadHeron2::LastResult() const {
    return m_page ? m_page->hr.load() : m_lastResult;
}

LONG ScanThreadHeron2::PublishedStatus() const {
    return m_page ? m_page->status.load() : m_lastStatus;
}

void ScanThreadHeron2::ReleasePage() {
    if (m_page) {
        m_lastStatus = m_page->status.load();
        m_lastResult = m_page->hr.load();
        // Only a page that no worker holds any longer gives its buffers back.
        if (m_page.use_count() == 1 && m_page->ring.allocated()) {
            if (!m_spareRing)
                m_spareRing = std::make_unique<wren::scan::ScanRing>();
            m_spareRing->Swap(m_page->ring);
        }
    }
    m_page.reset();
}

BOOL ScanThreadHeron2::Start() try {
    if (!Stop(TRUE))
        return FALSE;
    m_lastStatus = 0;
    m_lastResult = S_OK;

    auto page = std::make_shared<ScanPage>();
    page->scanner = m_pScanner;
    page->connection = m_hConnection;
    page->bytesPerLine = m_bytesPerLine;
    page->linesPerChunk = m_linesPerChunk;
    page->linesRemaining = m_linesRemaining;
    if (m_spareRing && m_spareRing->allocated() && m_spareRing->capacity() == m_chunkBytes)
        page->ring.Swap(*m_spareRing);
    else if (!page->ring.Allocate(m_chunkBytes))
        return FALSE;
    m_spareRing.reset();
    page->doneEvent.reset(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    page->stopEvent.reset(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    if (!page->filled.Create(0) || !page->free.Create(wren::scan::ScanRing::kBufferCount) ||
        !page->doneEvent || !page->stopEvent)
        return FALSE;

    // The thread's own share of the page; it lets go of it when it ends.
    auto* share = new std::shared_ptr<ScanPage>(page);
    m_page = page;
    m_hThread.reset(CreateThread(nullptr, 0, &ScanThreadHeron2::ThreadProc, share, 0, nullptr));
    if (!m_hThread) {
        delete share;
        m_page.reset();
        return FALSE;
    }
    ChangeState(State::Running);
    return TRUE;
} catch (...) {
    m_page.reset();
    return FALSE;
}

BOOL ScanThreadHeron2::Stop(BOOL bCancel) {
    if (m_page)
        m_page->RequestStop();
    if (m_hThread) {
        if (bCancel && m_page && m_page->scanner) {
            if (auto events = m_page->scanner.try_query<IEvents>()) {
                EVENT_CAPABILITIES caps{};
                DWORD status = 0;
                if (SUCCEEDED(events->GetEventCapabilities(m_page->connection, &caps, &status)) &&
                    (caps.dwAppEvents & H_EVENT_SW_CANCEL))
                    events->SendApplicationEvent(m_page->connection, H_EVENT_SW_CANCEL, &status);
            }
        }
        if (WaitForSingleObject(m_hThread.get(), kStopTimeoutMs) != WAIT_OBJECT_0) {
            // Still inside a toolkit call: leave it the page it holds and forget the thread.
            m_hThread.reset();
            ChangeState(State::Abandoned);
            return FALSE;
        }
        m_hThread.reset();
    }
    ReleasePage();
    ChangeState(State::Idle);
    return TRUE;
}

DWORD ScanThreadHeron2::ThreadProc(LPVOID parameter) {
    std::unique_ptr<std::shared_ptr<ScanPage>> share(
        static_cast<std::shared_ptr<ScanPage>*>(parameter));
    ScanPage& page = **share;
    struct Ended {
        ScanPage& page;
        ~Ended() { page.ended.store(true); }
    } ended{page};

    DWORD status = 0;
    HRESULT hr = page.scanner->StartScan(page.connection, &status);
    page.hr.store(hr);
    if (FAILED(hr)) {
        page.Fail(status);
        return 0;
    }

    if (!TakeFree(page))
        return 0;
    for (;;) {
        if (page.stopping.load())
            return 0;
        ScanBuffer& b = page.ring.BeginFill();
        const DWORD lines = std::min(page.linesPerChunk, page.linesRemaining);
        const DWORD wanted = lines * page.bytesPerLine;
        DWORD bytesRead = 0;
        status = 0;
        hr = page.scanner->ReadScanData(page.connection, b.data.get(), wanted, &bytesRead, &status);
        page.hr.store(hr);
        // A toolkit that claims more than it was given room for is not believed.
        bytesRead = std::min(bytesRead, wanted);
        const DWORD n = bytesRead / page.bytesPerLine;
        b.end = bytesRead;

        if (IsEndOfPage(status)) {
            // The last, possibly short or empty, buffer still goes to the caller.
            page.linesRemaining = 0;
            page.Publish(HERR_SCANNER_END_OF_PAGE);
            page.ring.EndFill();
            page.filled.Give();
            return 0;
        }
        if (n == 0 || FAILED(hr)) {
            page.Fail(status);
            return 0;
        }
        page.ring.EndFill();
        page.filled.Give();
        page.linesRemaining -= n;
        if (page.linesRemaining == 0)
            return 0;
        if (!TakeFree(page))
            return 0;
    }
}

BOOL ScanThreadHeron2::Scan(WORD phase, BYTE* buf, DWORD size, DWORD* pActual, WORD* pStatus,
                            DWORD bytesPerLine, DWORD totalLines, IScanner** ppScanner,
                            DWORD hConnection, DWORD timeout, BOOL* pTimedOut) {
    *pTimedOut = FALSE;
    if (phase == kPhaseStart) {
        m_pScanner = wren::ComPtr<IScanner>(ppScanner ? *ppScanner : nullptr);
        m_hConnection = hConnection;
        m_bytesPerLine = bytesPerLine;
        m_linesRemaining = totalLines;
        if (!m_pScanner || !SizeBuffers(size, bytesPerLine, &m_linesPerChunk, &m_chunkBytes) ||
            !Start()) {
            *pStatus = static_cast<WORD>(HERR_INVALID_PARAMETER);
            return TRUE;
        }
    }
    *pActual = 0;

    ScanPage* page = m_page.get();
    if (!page || m_state == State::Abandoned) {
        // No worker and no buffer: the page ended earlier, never started, or its worker was
        // abandoned (its buffers are not ours to read).
        if (!page && m_lastStatus == static_cast<LONG>(HERR_SCANNER_END_OF_PAGE)) {
            *pStatus = static_cast<WORD>(HERR_SCANNER_END_OF_PAGE);
            return TRUE;
        }
        Stop(TRUE);
        return FALSE;
    }

    if (!page->ring.reading()) {
        const DWORD r = TakeFilled(*page, m_hThread.get(), timeout);
        if (r == WAIT_OBJECT_0 && m_state == State::Running)
            ChangeState(State::Ended);
        const LONG status = page->status.load();
        if (status != 0 && status != static_cast<LONG>(HERR_SCANNER_END_OF_PAGE)) {
            *pStatus = static_cast<WORD>(status);
            return TRUE;
        }
        if (page->failed.load()) {
            *pStatus = static_cast<WORD>(status);
            return TRUE;
        }
        if (r == WAIT_TIMEOUT) {
            *pStatus = 0;
            *pTimedOut = TRUE;
            return TRUE;
        }
        if (r != WAIT_OBJECT_0 + 2) {
            const bool bufferLeft = r == WAIT_OBJECT_0 && page->filled.TryTake();
            if (!bufferLeft) {
                if (status == static_cast<LONG>(HERR_SCANNER_END_OF_PAGE)) {
                    *pStatus = static_cast<WORD>(status);
                    return TRUE;
                }
                Stop(TRUE);
                return FALSE;
            }
        }
        page->ring.BeginRead();
    }

    *pActual = page->ring.CopyOut(buf, size);
    if (page->ring.Drained()) {
        page->ring.EndRead();
        page->free.Give();
    }
    *pStatus = static_cast<WORD>(page->status.load() & 0xFFFF);
    return TRUE;
}
