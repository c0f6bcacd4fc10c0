// A page through the driver's scan2 from the memory-speed virtual device (sim:fast: every band
// of a scan repeats its first, so a read costs one copy), against a plain memcpy of the same
// page into the same, already touched, buffer in the same run; the growth of the resident set
// during a page; and how soon a cancelScan from another thread returns the blocked scan2.
//
// The device is sim:fast with the software cancel. Pages: colour at 1200 dpi across 8.5 inch (10200
// pixels), 8 bits (30600 bytes per line) and 16 bits (61200), of 10 MB and 500 MB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <wren/wren.h>
#include "platform/com.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "sim/sim.h"
#include "tests/support/test_support.h"

namespace {

constexpr LONG kDpi = 1200;
constexpr LONG kWidth = 2550;  // 1/300 inch: 8.5 inch

// The memory-speed device with the software cancel: sim:fast's description plus events.
constexpr const char kFastDevice[] = R"({"model": "BENCH-FAST",
  "flatbed": {"lampWarmup": 0, "opticalResolution": 2400, "minResolution": 50, "maxWidth": 2550,
              "maxHeight": 10800, "scanModes": ["COLOR", "GREYSCALE", "BW"],
              "colorBits": [8, 16], "greyBits": [8, 16],
              "glass": {"chart": "gradient", "dpi": 300}},
  "resolution": {"flatbed": {"discrete": [75, 150, 300, 600, 1200, 2400]}},
  "events": {"appEvents": ["SW_CANCEL"], "driverEvents": ["SCAN"]},
  "repeatFirstBand": true})";

struct Registry {
    Registry() {
        wren::RegisterServerLibrary(WREN_AIO_PATH);
        wren::RegisterServerLibrary(WREN_SIM_PATH);
        device = dir.file("fast.json");
        std::ofstream(device) << kFastDevice;
        wren::RegKey models;
        models.Create(HKEY_CURRENT_USER, "Software\\Wren\\VirtualScanner\\Models");
        models.SetString("BENCH-FAST", device);
    }
    wren::test::ScopedRegistry registry;
    wren::test::TempDir dir;
    std::string device;
};

wren::ComPtr<IWren16> OpenFastDevice() {
    static Registry registry;
    wren::ComPtr<IWren16> driver;
    CoCreateInstance(CLSID_WrenAio, nullptr, CLSCTX_INPROC_SERVER, IID_IWren16, driver.put_void());
    SCAN_DEV_INFO_EX info{};
    const std::u16string name = wren::Utf8ToUtf16(registry.device);
    const std::u16string model = u"BENCH-FAST";
    std::copy(name.begin(), name.end(), info.wszDevName);
    std::copy(model.begin(), model.end(), info.wszModelNumber);
    info.wIOType = 1;
    info.clsidHeron = CLSID_VirtualScanner;
    if (driver && FAILED(driver->initDriver2(&info)))
        driver.reset();
    return driver;
}

ULONG BytesPerLine(int bits) {
    return static_cast<ULONG>(kWidth * kDpi / 300 * 3 * (bits / 8));
}
// The lines of a page of about `megabytes`.
ULONG PageLines(int megabytes, int bits) {
    return static_cast<ULONG>((size_t(megabytes) << 20) / BytesPerLine(bits));
}

// The three setup phases for a page of `lines` lines; false when one fails.
bool SetUpPage(IWren16* d, int bits, ULONG lines) {
    _SCAN_PROPS_4 props{};
    if (FAILED(d->firstScanInit4(&props)))
        return false;
    _GEOM_CONTROL g{};
    if (FAILED(d->getGeomControl(&g)))
        return false;
    g.originX = g.originY = 0;
    g.extentX = kWidth;
    g.extentY = static_cast<LONG>((lines * 300 + kDpi - 1) / kDpi);
    g.resX = g.resY = kDpi;
    char smooth = 0, filter = 0;
    _IMAGE_TYPE type{RGB, static_cast<ULONG>(bits), 0};
    ULONG w = 0, h = 0;
    return SUCCEEDED(d->initGeom(&g, 0, &smooth, &filter)) && SUCCEEDED(d->initImtyp(&type)) &&
           SUCCEEDED(d->secondScanInit(&w, &h)) && SUCCEEDED(d->finalScanInit());
}

std::vector<BYTE>& Destination(size_t bytes) {
    static std::vector<BYTE> page;
    if (page.size() < bytes)
        page.assign(bytes, 1);  // touched
    return page;
}

long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}
// Lets the kernel's peak resident set start again from the current one.
void ResetPeakResidentSet() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_MemcpyPage(benchmark::State& state) {
    const int megabytes = static_cast<int>(state.range(0));
    const int bits = static_cast<int>(state.range(1));
    const size_t bytes = size_t(BytesPerLine(bits)) * PageLines(megabytes, bits);
    std::vector<BYTE> source(bytes, 2);
    std::vector<BYTE>& page = Destination(bytes);
    for (auto _ : state) {
        std::memcpy(page.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Scan2Page(benchmark::State& state) {
    const int megabytes = static_cast<int>(state.range(0));
    const int bits = static_cast<int>(state.range(1));
    const ULONG bytesPerLine = BytesPerLine(bits);
    const ULONG lines = PageLines(megabytes, bits);
    const size_t bytes = size_t(bytesPerLine) * lines;
    std::vector<BYTE>& page = Destination(bytes);
    auto d = OpenFastDevice();
    if (!d) {
        state.SkipWithError("no device");
        return;
    }
    long growthKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!SetUpPage(d.get(), bits, lines)) {
            state.SkipWithError("setup failed");
            break;
        }
        ResetPeakResidentSet();
        const long before = StatusKiB("VmRSS:");
        state.ResumeTiming();
        ULONG actual = 0;
        const HRESULT hr =
            d->scan2(2, page.data(), static_cast<ULONG>(bytes), &actual, bytesPerLine, 2000);
        state.PauseTiming();
        growthKiB = std::max(growthKiB, StatusKiB("VmHWM:") - before);
        d->scanTerm();
        state.ResumeTiming();
        if (hr != S_OK || actual != bytes) {
            state.SkipWithError("scan2 failed");
            break;
        }
    }
    d->closeDriver();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["rss_growth_KiB"] = static_cast<double>(growthKiB);
    state.counters["peak_rss_MiB"] = static_cast<double>(StatusKiB("VmHWM:")) / 1024;
}

BENCHMARK(BM_MemcpyPage)
    ->Args({10, 8})
    ->Args({10, 16})
    ->Args({500, 8})
    ->Args({500, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Scan2Page)
    ->Args({10, 8})
    ->Args({10, 16})
    ->Args({500, 8})
    ->Args({500, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

bool JournalHas(IVirtualScannerControl* control, const char* operation) {
    LPWSTR text = nullptr;
    if (FAILED(control->GetJournal(&text)) || !text)
        return false;
    const bool found = wren::Utf16ToUtf8(text).find(operation) != std::string::npos;
    CoTaskMemFree(text);
    return found;
}

// cancelScan on another thread while scan2 waits for data that does not come (the device's
// reads stall): the time from the cancel's call to scan2's return, median and worst of a run.
void BM_CancelReturnsBlockedScan2(benchmark::State& state) {
    auto d = OpenFastDevice();
    wren::ComPtr<IVirtualScannerControl> control;
    CoCreateInstance(CLSID_VirtualScannerControl, nullptr, CLSCTX_INPROC_SERVER,
                     IidOf<IVirtualScannerControl>(), control.put_void());
    if (!d || !control) {
        state.SkipWithError("no device");
        return;
    }
    const ULONG bytesPerLine = BytesPerLine(8);
    const ULONG lines = PageLines(10, 8);
    std::vector<BYTE>& page = Destination(size_t(bytesPerLine) * lines);
    std::vector<double> latencies;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        state.PauseTiming();
        if (!SetUpPage(d.get(), 8, lines)) {
            state.SkipWithError("setup failed");
            break;
        }
        control->SetStallReads(TRUE);
        control->ClearJournal();
        Clock::time_point cancelled;
        std::thread canceller([&] {
            // Once the scan runs (its reads stall), and scan2 has gone to sleep.
            while (!JournalHas(control.get(), "StartScan"))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            cancelled = Clock::now();
            d->cancelScan();
        });
        ULONG actual = 0;
        const HRESULT hr = d->scan2(2, page.data(), static_cast<ULONG>(page.size()), &actual,
                                    bytesPerLine, INFINITE);
        const Clock::time_point returned = Clock::now();
        canceller.join();
        control->SetStallReads(FALSE);
        d->scanTerm();
        state.ResumeTiming();
        if (hr != WREN_E_CANCEL_PRESSED) {
            state.SkipWithError("scan2 was not cancelled");
            break;
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(returned - cancelled).count());
    }
    d->closeDriver();
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        state.counters["median_ms"] = latencies[latencies.size() / 2];
        state.counters["max_ms"] = latencies.back();
    }
}
BENCHMARK(BM_CancelReturnsBlockedScan2)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
