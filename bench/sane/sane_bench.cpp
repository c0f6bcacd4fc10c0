// A page through the SANE backend's C API, in-process: sim:fast (a device at memory speed) read
// with sane_read in pieces of 64 KiB and 1 MiB, colour (the driver writes into the caller's
// buffer) and grey (converted from whole lines), in real time (the worker thread does the
// reading), against memcpy of the same bytes in the same
// pieces from a 64 KiB band into the same, already touched, buffer.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sane/entry_points.h"

namespace {

// 200 x 200 mm at 300 dpi.
constexpr SANE_Word kExtentMm = 200;

struct Backend {
    Backend() {
        char dir[] = "/tmp/wren-sane-bench-XXXXXX";
        if (mkdtemp(dir))
            directory = dir;
        setenv("WREN_REGISTRY", (directory + "/registry.db").c_str(), 1);
        setenv("SANE_CONFIG_DIR", directory.c_str(), 1);  // no wren.conf: the real clock
        setenv("WREN_LIB_DIR", WREN_BENCH_LIB_DIR, 1);
        if (sane_wren_init(nullptr, nullptr) == SANE_STATUS_GOOD)
            sane_wren_open("sim:fast", &handle);
    }
    ~Backend() {
        if (handle)
            sane_wren_close(handle);
        sane_wren_exit();
        std::error_code ec;
        std::filesystem::remove_all(directory, ec);
    }
    SANE_Int Find(const char* name) const {
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor* d = sane_wren_get_option_descriptor(handle, i);
            if (!d)
                return -1;
            if (d->name && std::strcmp(d->name, name) == 0)
                return i;
        }
    }
    void Set(const char* name, void* value) const {
        sane_wren_control_option(handle, Find(name), SANE_ACTION_SET_VALUE, value, nullptr);
    }
    void Configure(const char* mode) const {
        char text[32] = {};
        std::strncpy(text, mode, sizeof text - 1);
        Set("mode", text);
        SANE_Word dpi = 300, zero = 0, extent = SANE_FIX(kExtentMm);
        Set("resolution", &dpi);
        Set("tl-x", &zero);
        Set("tl-y", &zero);
        Set("br-x", &extent);
        Set("br-y", &extent);
    }
    std::string directory;
    SANE_Handle handle = nullptr;
};

Backend& TheBackend() {
    static Backend backend;
    return backend;
}

void ReadPages(benchmark::State& state, const char* mode) {
    Backend& b = TheBackend();
    if (!b.handle) {
        state.SkipWithError("the backend cannot open sim:fast");
        return;
    }
    b.Configure(mode);
    std::vector<SANE_Byte> buffer(static_cast<size_t>(state.range(0)));
    int64_t bytes = 0;
    for (auto _ : state) {
        if (sane_wren_start(b.handle) != SANE_STATUS_GOOD) {
            state.SkipWithError("sane_start failed");
            return;
        }
        SANE_Int n = 0;
        while (sane_wren_read(b.handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &n) ==
               SANE_STATUS_GOOD)
            bytes += n;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(bytes);
}

void BM_SaneReadColour(benchmark::State& state) {
    ReadPages(state, "Color");
}
void BM_SaneReadGrey(benchmark::State& state) {
    ReadPages(state, "Gray");
}

// The yardstick: the colour page's bytes copied in the same pieces.
void BM_MemcpyPage(benchmark::State& state) {
    const size_t piece = static_cast<size_t>(state.range(0));
    const int64_t page = int64_t(2362) * 2362 * 3;
    std::vector<uint8_t> band(65536, 7), out(piece, 1);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (int64_t done = 0; done < page;) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(piece, page - done));
            for (size_t copied = 0; copied < n;) {
                const size_t m = std::min(n - copied, band.size());
                std::memcpy(out.data() + copied, band.data(), m);
                copied += m;
            }
            benchmark::DoNotOptimize(out.data());
            done += static_cast<int64_t>(n);
        }
        bytes += page;
    }
    state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_MemcpyPage)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaneReadColour)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaneReadGrey)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
