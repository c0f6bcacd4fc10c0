// The scan worker's hand-over cost: a page from a device that produces data at memory speed (a
// band of lines copied over and over), pulled through ScanThreadHeron2 in 64 KiB requests,
// against a plain memcpy of the same page into the same, already touched, buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "scan/scan_thread.h"

namespace {

// Stands in for a scanner: apart from the COM basics, StartScan and ReadScanData are the two calls
// that do something, and the rest answer E_NOTIMPL. A scan path that starts to need another of
// them would fail here until it is filled in.
class BandScanner final : public IScanner {
  public:
    BandScanner(DWORD bytesPerLine, DWORD lines) : bytesPerLine_(bytesPerLine), lines_(lines) {
        // The band is 64 lines, 489600 bytes at 7650 per line, so a 500 MiB page needs no source
        // buffer of its own size.
        band_.resize(size_t(bytesPerLine) * 64);
        for (size_t i = 0; i < band_.size(); ++i) band_[i] = static_cast<BYTE>(i * 13);
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid == IidOf<IUnknown>() || riid == IidOf<IScanner>()) {
            *ppv = static_cast<IScanner*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // Constant counts: the device lives on the benchmark function's stack, so no Release may
    // delete it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Open(LPCWSTR, WORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Close(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT Lock(DWORD, DWORD, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unlock(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetLampStatus(DWORD, BYTE*, DWORD*) override { return E_NOTIMPL; }
    HRESULT LampOn(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT LampOff(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetScannerCapabilities(DWORD, SCANNER_CAPABILITIES*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT GetBufferInfo(DWORD, const SCANNER_PARAMETERS*, BUFFER_INFO*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT PrepareScan(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT FinishOpen(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetScanParameters(DWORD, const SCANNER_PARAMETERS*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT SetGammaTables(DWORD, DWORD, const BYTE*, const BYTE*, const BYTE*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT StartScan(DWORD, DWORD* s) override {
        line_ = 0;
        *s = 0;
        return S_OK;
    }
    HRESULT EndScan(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetScanProgress(DWORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT ReadScanData(DWORD, BYTE* buffer, DWORD wanted, DWORD* got, DWORD* s) override {
        // Whole lines only: 65536 bytes at 7650 per line give 8 lines, 61200 bytes. Past the last
        // line n is 0, and the call succeeds with *got at 0.
        DWORD n = std::min(wanted / bytesPerLine_, lines_ - line_);
        *got = n * bytesPerLine_;
        const DWORD bandLines = static_cast<DWORD>(band_.size() / bytesPerLine_);
        while (n) {
            const DWORD at = line_ % bandLines;
            const DWORD k = std::min(n, bandLines - at);
            std::memcpy(buffer, band_.data() + size_t(at) * bytesPerLine_,
                        size_t(k) * bytesPerLine_);
            buffer += size_t(k) * bytesPerLine_;
            line_ += k;
            n -= k;
        }
        *s = 0;
        return S_OK;
    }

  private:
    // line_ never passes lines_, which keeps the unsigned lines_ - line_ in ReadScanData from
    // wrapping.
    DWORD bytesPerLine_, lines_, line_ = 0;
    std::vector<BYTE> band_;
};

// A letter-width colour line at 300 dpi: 2550 pixels x 3 samples x (8 or 16 bits).
DWORD LineBytes(int bits) {
    // 7650 bytes for 8 bits, 15300 for 16. The division is an integer one, so bits has to be a
    // multiple of 8.
    return 2550 * 3 * (bits / 8);
}

// One buffer shared by both page benchmarks. It grows but never shrinks, and growing may move it,
// so a data pointer from an earlier call must not be kept.
std::vector<BYTE>& Destination(size_t bytes) {
    static std::vector<BYTE> page;
    if (page.size() < bytes) {
        page.assign(bytes, 1);  // touched
    }
    return page;
}

void BM_MemcpyPage(benchmark::State& state) {
    const DWORD bpl = LineBytes(static_cast<int>(state.range(1)));
    // The first argument is a size in MiB, cut to whole lines: 10 MiB at 7650 bytes per line is
    // 1370 lines, 10480500 bytes.
    const DWORD lines = static_cast<DWORD>((state.range(0) << 20) / bpl);
    const size_t bytes = size_t(bpl) * lines;
    std::vector<BYTE> source(bytes, 2);
    std::vector<BYTE>& page = Destination(bytes);
    for (auto _ : state) {
        std::memcpy(page.data(), source.data(), bytes);
        // Makes the compiler treat the copied bytes as read; otherwise it could drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_WorkerPage(benchmark::State& state) {
    const DWORD bpl = LineBytes(static_cast<int>(state.range(1)));
    const DWORD lines = static_cast<DWORD>((state.range(0) << 20) / bpl);
    const size_t bytes = size_t(bpl) * lines;
    std::vector<BYTE>& page = Destination(bytes);
    // Declared before the worker and so destroyed after it: the worker never outlives the device
    // it was given.
    BandScanner device(bpl, lines);
    ScanThreadHeron2 worker;
    for (auto _ : state) {
        IScanner* scanner = &device;
        size_t total = 0;
        // The first request of a page carries phase 2 and those after it 0, set once a request has
        // succeeded.
        WORD phase = 2;
        while (total < bytes) {
            DWORD actual = 0;
            WORD status = 0;
            BOOL timedOut = FALSE;
            // The last request is clipped to what is left, so the worker is never offered room
            // beyond the page.
            const DWORD want = static_cast<DWORD>(std::min<size_t>(65536, bytes - total));
            if (!worker.Scan(phase, page.data() + total, want, &actual, &status, bpl, lines,
                             &scanner, 1, 2000, &timedOut) ||
                (status && status != 15)) {
                // The break leaves just the inner loop, so Stop is still called after a failed
                // request.
                state.SkipWithError("scan failed");
                break;
            }
            phase = 0;
            total += actual;
        }
        // Stopping is inside the timed loop, so its cost counts towards each page.
        worker.Stop(FALSE);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_MemcpyPage)
    ->Args({10, 8})
    ->Args({10, 16})
    ->Args({500, 8})
    ->Args({500, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Wall time, because the library's default CPU time covers the benchmark's own thread and would
// miss work done on another. The 1 MiB page, 137 lines, has no memcpy partner; there the fixed
// cost per page weighs most.
BENCHMARK(BM_WorkerPage)
    ->Args({1, 8})
    ->Args({10, 8})
    ->Args({10, 16})
    ->Args({500, 8})
    ->Args({500, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

namespace {
// A page of a single 7650-byte line, so that copying hardly counts and the time is that of one
// Scan and Stop pair.
void BM_StartStop(benchmark::State& state) {
    BandScanner device(7650, 1);
    ScanThreadHeron2 worker;
    std::vector<BYTE> buf(7650);
    for (auto _ : state) {
        IScanner* scanner = &device;
        DWORD actual = 0;
        WORD status = 0;
        BOOL timedOut = FALSE;
        worker.Scan(2, buf.data(), 7650, &actual, &status, 7650, 1, &scanner, 1, 2000, &timedOut);
        worker.Stop(FALSE);
    }
}
BENCHMARK(BM_StartStop)->UseRealTime();
}  // namespace
