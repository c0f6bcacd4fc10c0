// A small toolkit scanner for the scan worker's tests: a page of `lines` lines of `bytesPerLine`
// bytes whose byte i is PageByte(i), read in whole lines, with the ways a device ends a page or
// fails that the worker has to handle. Reads can be held until released or cancelled; the
// software cancel event ends a held (or the next) read with E_ABORT and HERR_CANCEL_PRESSED.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/com.h"
#include "toolkit/heron.h"

namespace wren::scan::test {

inline BYTE PageByte(size_t i) {
    return static_cast<BYTE>((i * 7 + i / 251) & 0xFF);
}

class FakeScanner final : public IScanner, public IEvents {
  public:
    // Page shape.
    DWORD bytesPerLine = 1000;
    DWORD lines = 100;
    // The page ends after this many lines with `endStatus` (0: the page has `lines` lines and
    // the read of the last line reports nothing).
    DWORD endAfterLines = 0;
    DWORD endStatus = HERR_SCANNER_END_OF_PAGE;
    // StartScan fails with this HRESULT and status (S_OK: it succeeds).
    HRESULT startHr = S_OK;
    DWORD startStatus = 0;
    // Read number failRead (1-based) fails with failHr / failStatus.
    DWORD failRead = 0;
    HRESULT failHr = E_FAIL;
    DWORD failStatus = 0;
    // Reads from number holdFromRead (1-based) on block until Release() or a cancel.
    DWORD holdFromRead = 0;
    bool offersCancel = true;

    // ---- Observations (any thread) --------------------------------------------------------------
    std::atomic<int> reads{0};
    std::atomic<int> starts{0};
    std::atomic<int> cancels{0};
    std::atomic<ULONG> refs{1};

    // Lets every held read go on (and later reads run freely).
    void ReleaseHeld() {
        std::lock_guard lock(mutex_);
        holdFromRead = 0;
        changed_.notify_all();
    }
    // Blocks until a read is held.
    void WaitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }
    bool IsHeld() {
        std::lock_guard lock(mutex_);
        return held_;
    }

    // ---- IUnknown ------------------------------------------------------------------------------
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IidOf<IUnknown>() || riid == IidOf<IScanner>())
            *ppv = static_cast<IScanner*>(this);
        else if (riid == IidOf<IEvents>() && offersCancel)
            *ppv = static_cast<IEvents*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives on the test's stack

    // ---- IScanner ------------------------------------------------------------------------------
    HRESULT Open(LPCWSTR, WORD, DWORD* h, DWORD* s) override { return Ok(h, s); }
    HRESULT Close(DWORD, DWORD* s) override { return Ok(s); }
    HRESULT Lock(DWORD, DWORD, DWORD, DWORD* s) override { return Ok(s); }
    HRESULT Unlock(DWORD, DWORD* s) override { return Ok(s); }
    HRESULT GetLampStatus(DWORD, BYTE* on, DWORD* s) override {
        *on = 1;
        return Ok(s);
    }
    HRESULT LampOn(DWORD, DWORD* s) override { return Ok(s); }
    HRESULT LampOff(DWORD, DWORD* s) override { return Ok(s); }
    HRESULT GetScannerCapabilities(DWORD, SCANNER_CAPABILITIES*, DWORD* s) override {
        return Ok(s);
    }
    HRESULT GetBufferInfo(DWORD, const SCANNER_PARAMETERS*, BUFFER_INFO*, DWORD* s) override {
        return Ok(s);
    }
    HRESULT PrepareScan(DWORD, DWORD* s) override { return Ok(s); }
    HRESULT FinishOpen(DWORD, DWORD* s) override { return Ok(s); }
    HRESULT SetScanParameters(DWORD, const SCANNER_PARAMETERS*, DWORD* s) override { return Ok(s); }
    HRESULT SetGammaTables(DWORD, DWORD, const BYTE*, const BYTE*, const BYTE*, DWORD* s) override {
        return Ok(s);
    }
    HRESULT StartScan(DWORD, DWORD* s) override {
        ++starts;
        *s = startStatus;
        return startHr;
    }
    HRESULT EndScan(DWORD, DWORD* s) override { return Ok(s); }
    HRESULT GetScanProgress(DWORD, DWORD* n, DWORD* s) override {
        *n = linesRead_;
        return Ok(s);
    }
    HRESULT ReadScanData(DWORD, BYTE* buffer, DWORD wanted, DWORD* got, DWORD* s) override {
        const int number = ++reads;
        *got = 0;
        *s = 0;
        {
            std::unique_lock lock(mutex_);
            if (holdFromRead && static_cast<DWORD>(number) >= holdFromRead && !cancelled_) {
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return !holdFromRead || cancelled_; });
                held_ = false;
            }
            if (cancelled_) {
                cancelled_ = false;
                *s = HERR_CANCEL_PRESSED;
                return E_ABORT;
            }
        }
        if (failRead && static_cast<DWORD>(number) == failRead) {
            *s = failStatus;
            return failHr;
        }
        const DWORD pageLines = endAfterLines ? std::min(endAfterLines, lines) : lines;
        const DWORD n = std::min(wanted / bytesPerLine, pageLines - linesRead_);
        const size_t offset = size_t(linesRead_) * bytesPerLine;
        for (size_t i = 0; i < size_t(n) * bytesPerLine; ++i) buffer[i] = PageByte(offset + i);
        linesRead_ += n;
        *got = n * bytesPerLine;
        if (endAfterLines && linesRead_ >= pageLines)
            *s = endStatus;
        return S_OK;
    }

    // ---- IEvents -------------------------------------------------------------------------------
    HRESULT GetEventCapabilities(DWORD, EVENT_CAPABILITIES* caps, DWORD* s) override {
        *caps = {};
        caps->dwAppEvents = H_EVENT_SW_CANCEL;
        return Ok(s);
    }
    HRESULT SendApplicationEvent(DWORD, DWORD event, DWORD* s) override {
        if (event == H_EVENT_SW_CANCEL) {
            ++cancels;
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            changed_.notify_all();
        }
        return Ok(s);
    }
    HRESULT Subscribe(DWORD, IUnknown*, DWORD, DWORD* s) override { return Ok(s); }
    HRESULT Unsubscribe(DWORD, DWORD, DWORD* s) override { return Ok(s); }

  private:
    static HRESULT Ok(DWORD* s) {
        *s = 0;
        return S_OK;
    }
    static HRESULT Ok(DWORD* h, DWORD* s) {
        *h = 1;
        return Ok(s);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool cancelled_ = false;
    DWORD linesRead_ = 0;  // the worker's thread only
};

}  // namespace wren::scan::test
