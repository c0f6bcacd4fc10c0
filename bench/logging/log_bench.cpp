// The cost of tracing with logging off (the default): a method trace, a formatted line and a
// record dump that are not granted must stay close to free. The dump benchmarks also count the
// allocations made inside the timed loop (the "allocs" counter, per iteration).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "logging/log.h"
#include "logging/trace.h"
#include "logging/wren_log.h"
#include "platform/registry.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// The replaced operators pair malloc with free; the compiler cannot see that they belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every allocation of the benchmark process is counted.
void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

constexpr CLSID kBenchClass = MakeGuid("9f3c1d52-6a7b-4e08-b1d4-3e2a5c7f8b90");

// A private registry with no log key (logging off) and the shared settings acquired, as inside
// a driver object.
class LoggingOff {
  public:
    LoggingOff() {
        char pattern[] = "/tmp/wren-log-bench-XXXXXX";
        dir_ = mkdtemp(pattern) ? pattern : "/tmp";
        wren::SetRegistryPath(dir_ + "/registry.db");
        settings_ = CLogSettings::Acquire(kBenchClass);
    }
    ~LoggingOff() {
        if (settings_)
            settings_->Release();
        wren::SetRegistryPath("");
        std::error_code ec;
        if (dir_ != "/tmp")
            std::filesystem::remove_all(dir_, ec);
    }

  private:
    std::string dir_;
    CLogSettings* settings_ = nullptr;
};

void BM_DisabledDriverTrace(benchmark::State& state) {
    LoggingOff off;
    HRESULT wrenError = S_OK;
    for (auto _ : state) {
        CWrenHRESULT trace("CWren::getDuplexEnabled", &wrenError);
        trace.SetResult(S_OK);
        benchmark::DoNotOptimize(trace.GetResult());
    }
}
BENCHMARK(BM_DisabledDriverTrace);

void BM_DisabledGeneralTrace(benchmark::State& state) {
    LoggingOff off;
    DWORD status = 0;
    for (auto _ : state) {
        CHRESULT trace("CWrenAio::initDriver", 0x1a, &status);
        benchmark::DoNotOptimize(trace.GetResult());
    }
}
BENCHMARK(BM_DisabledGeneralTrace);

void BM_DisabledFormattedLine(benchmark::State& state) {
    LoggingOff off;
    CLog log;
    const std::string text(200, 'x');
    int i = 0;
    for (auto _ : state) log.LogF(0x10000040, "line %d of %s with %f", ++i, text.c_str(), 1.5);
}
BENCHMARK(BM_DisabledFormattedLine);

void BM_DisabledLineWithoutSettings(benchmark::State& state) {
    CLog log;  // no driver object yet: no settings object at all
    int i = 0;
    for (auto _ : state) log.LogF(0x80000040, "line %d", ++i);
}
BENCHMARK(BM_DisabledLineWithoutSettings);

}  // namespace

namespace {

// Allocations per iteration of the timed loop.
class AllocationCount {
  public:
    explicit AllocationCount(benchmark::State& state) : state_(state), start_(g_allocations) {}
    ~AllocationCount() {
        state_.counters["allocs"] = benchmark::Counter(static_cast<double>(g_allocations - start_),
                                                       benchmark::Counter::kAvgIterations);
    }

  private:
    benchmark::State& state_;
    long start_;
};

[[gnu::noinline]] void EmptyCall(const _GEOM_CONTROL& record, DWORD level) {
    benchmark::DoNotOptimize(&record);
    benchmark::DoNotOptimize(level);
}

// The baseline of the dump figures: a call that does nothing with the record.
void BM_EmptyCall(benchmark::State& state) {
    _GEOM_CONTROL g{};
    AllocationCount count(state);
    for (auto _ : state) EmptyCall(g, 0);
}
BENCHMARK(BM_EmptyCall);

void BM_DisabledGeometryDump(benchmark::State& state) {
    LoggingOff off;
    CWrenLog log;
    _GEOM_CONTROL g{};
    g.listXResSize = g.listYResSize = 25;
    AllocationCount count(state);
    for (auto _ : state) log.dump(g, 0);
}
BENCHMARK(BM_DisabledGeometryDump);

void BM_DisabledCapabilityDump(benchmark::State& state) {
    LoggingOff off;
    CWrenLog log;
    RES_CAPABILITIES caps{};
    caps.wDiscreteResCount = caps.wContinuousResCount = 30;
    AllocationCount count(state);
    for (auto _ : state) log.dump(caps, 0);
}
BENCHMARK(BM_DisabledCapabilityDump);

void BM_DisabledValueRows(benchmark::State& state) {
    LoggingOff off;
    CWrenLog log;
    const double values[18] = {0.315, -0.1, 0.112};
    AllocationCount count(state);
    for (auto _ : state) log.dumpValues(18, 6, values, 0x40);
}
BENCHMARK(BM_DisabledValueRows);

}  // namespace
