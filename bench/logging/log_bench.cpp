// The cost of tracing with logging off (the default): a method trace and a formatted line that
// is not granted must stay close to free.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "logging/log.h"
#include "logging/trace.h"
#include "platform/registry.h"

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
