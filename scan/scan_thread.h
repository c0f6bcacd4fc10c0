// ScanThreadHeron2: reads one page from the toolkit on a worker thread while the caller drains it.
//
// The worker fills a ring of three buffers (scan_ring.h) of whole lines; two counting semaphores
// pass the buffers between the threads (free: 3 of 3 at the start, filled: 0 of 3), a manual-reset
// event marks a failure of the worker and another asks it to stop, and the toolkit status that
// ends a page or a failure is published with an atomic exchange. Both threads wait with
// WaitWithMessages, so each keeps dispatching its own window messages.
//
// Buffer size: c = min(request, 64 KiB); doubled while it holds fewer than 16 lines; rounded down
// to whole lines. So lines of up to 4096 bytes with requests of at least 64 KiB give buffers of
// 64 KiB rounded down to whole lines, and a buffer always holds at least 16 lines.
//
// States (m_state, changed only by ChangeState):
//
//            Start                  worker ends by itself (Scan sees it)
//   Idle ------------> Running ------------------------------------> Ended (buffers kept)
//    ^  ^                 |   |                                          |
//    |  |   Stop: worker  |   | Stop: worker still running after         |
//    |  +-----ended-------+   | 40000 ms (platform clock)                |
//    |                        v                                          |
//    +----next Start's Stop-- Abandoned                                  |
//    +----------------------------Stop-----------------------------------+
//
// An abandoned worker is never killed: it keeps its own reference to the page it reads
// (buffers, semaphores, events, scanner), so it cannot touch freed memory whenever its toolkit
// call returns; it then finds the stop event set and ends, and the page goes with it. The next
// Start lets go of the object's share of that page before it builds a new one. The buffers of a
// page that ended normally are kept for the next page of the same size (a series of pages then
// allocates them once); an abandoned page keeps its own.
#pragma once

#include <atomic>
#include <memory>

#include "platform/com.h"
#include "platform/sync.h"
#include "toolkit/heron.h"

namespace wren::scan {
struct ScanPage;
class ScanRing;
}  // namespace wren::scan

class ScanThreadHeron2 {
  public:
    enum class State { Idle, Running, Ended, Abandoned };

    static constexpr DWORD kMaxChunk = 65536;  // ordinary lines: buffers of 64 KiB
    static constexpr DWORD kMinLinesPerChunk = 16;
    static constexpr DWORD kStopTimeoutMs = 40000;  // how long Stop waits for the worker
    static constexpr DWORD kPhaseStart = 2;

    ScanThreadHeron2();
    virtual ~ScanThreadHeron2();
    ScanThreadHeron2(const ScanThreadHeron2&) = delete;
    ScanThreadHeron2& operator=(const ScanThreadHeron2&) = delete;

    // One piece of the page into buf (at most `size` bytes, *pActual of them). Phase 2 starts the
    // page (sizes the buffers from size and bytesPerLine, reads totalLines lines from the scanner
    // on connection hConnection); any other phase continues it. *pStatus: the published toolkit
    // status (0 none, 15 end of page, another: the worker failed with it; 2 when the worker could
    // not start). *pTimedOut: no buffer arrived within `timeout` ms. FALSE when there is neither a
    // worker nor a buffer left (a read past the end of the page) or the wait failed: the worker
    // is then stopped with the device told to cancel.
    BOOL Scan(WORD phase, BYTE* buf, DWORD size, DWORD* pActual, WORD* pStatus, DWORD bytesPerLine,
              DWORD totalLines, IScanner** ppScanner, DWORD hConnection, DWORD timeout,
              BOOL* pTimedOut);
    // Starts a worker for the page prepared by Scan; false when it could not (no memory, no
    // thread) or an older worker could not be stopped.
    BOOL Start();
    // Ends the worker (with bCancel, the device is told to cancel first) and frees the page.
    // False when the worker did not end within 40000 ms: it is abandoned (see above).
    BOOL Stop(BOOL bCancel);

    State state() const { return m_state; }
    // The result of the worker's latest toolkit call (read it once a status was published).
    HRESULT LastResult() const;
    LONG PublishedStatus() const;
    DWORD chunkBytes() const { return m_chunkBytes; }
    DWORD linesPerChunk() const { return m_linesPerChunk; }

    // The buffer sizing rule; false for a bytesPerLine of 0 or a buffer beyond 1 GiB.
    static bool SizeBuffers(DWORD requestSize, DWORD bytesPerLine, DWORD* linesPerChunk,
                            DWORD* chunkBytes);

  private:
    static DWORD ThreadProc(LPVOID parameter);
    void ChangeState(State next);
    // Frees the page when this object holds the last share.
    void ReleasePage();

    DWORD m_chunkBytes = 0;
    DWORD m_linesPerChunk = 0;
    DWORD m_linesRemaining = 0;
    DWORD m_bytesPerLine = 0;
    wren::UniqueHandle m_hThread;
    wren::ComPtr<IScanner> m_pScanner;
    DWORD m_hConnection = 0;
    // The page the worker reads: the ring, semaphores, events, status and result.
    std::shared_ptr<wren::scan::ScanPage> m_page;
    // The buffers of the last page that ended normally, for the next page of the same chunk
    // size: a page of many pages' series then costs no allocation and no fresh memory pages.
    std::unique_ptr<wren::scan::ScanRing> m_spareRing;
    // What the last page published, kept after it was freed (an ended page answers it on).
    LONG m_lastStatus = 0;
    HRESULT m_lastResult = S_OK;
    State m_state = State::Idle;
};
