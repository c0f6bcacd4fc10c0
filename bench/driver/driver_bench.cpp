// The driver object through the module: the cost of a getter with logging off (a method trace, no
// toolkit call) against an AddRef+Release pair on the same object, which is its yardstick (the
// getter should stay within 4 times the pair), of a query under the device lock, and of a whole
// opening.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <wren/wren.h>
#include "platform/com.h"
#include "platform/registry.h"
#include "sim/sim.h"

namespace {

// A registry of its own in a fresh folder, with the module and the virtual scanner registered.
struct Setup {
    Setup() {
        char dir[] = "/tmp/wren-driver-bench-XXXXXX";
        if (mkdtemp(dir)) {
            directory = dir;
            wren::SetRegistryPath(directory + "/registry.db");
        }
        wren::RegisterServerLibrary(WREN_AIO_PATH);
        wren::RegisterServerLibrary(WREN_SIM_PATH);
    }
    ~Setup() {
        std::error_code ec;
        if (!directory.empty())
            std::filesystem::remove_all(directory, ec);
    }
    std::string directory;
};

wren::ComPtr<IWren16> OpenDriver(const char* device) {
    static Setup setup;
    wren::ComPtr<IWren16> driver;
    CoCreateInstance(CLSID_WrenAio, nullptr, CLSCTX_INPROC_SERVER, IID_IWren16, driver.put_void());
    SCAN_DEV_INFO_EX info{};
    const std::u16string name = wren::Utf8ToUtf16(device);
    std::copy(name.begin(), name.end(), info.wszDevName);
    std::copy(name.begin(), name.end(), info.wszModelNumber);
    info.wIOType = 1;
    info.clsidHeron = CLSID_VirtualScanner;
    if (driver)
        driver->initDriver2(&info);
    return driver;
}

void BM_AddRefRelease(benchmark::State& state) {
    auto driver = OpenDriver("sim:photo");
    for (auto _ : state) {
        driver->AddRef();
        benchmark::DoNotOptimize(driver->Release());
    }
    driver->closeDriver();
}
BENCHMARK(BM_AddRefRelease);

void BM_Getter(benchmark::State& state) {
    auto driver = OpenDriver("sim:photo");
    LONG count = 0;
    for (auto _ : state) {
        driver->getScanCount(&count);
        benchmark::DoNotOptimize(count);
    }
    driver->closeDriver();
}
BENCHMARK(BM_Getter);

// A getter that also writes a (not granted) log line.
void BM_CachedQuery(benchmark::State& state) {
    auto driver = OpenDriver("sim:photo");
    ULONG depth = 0;
    for (auto _ : state) {
        driver->maxPixelDepth(TRUE, FALSE, &depth);
        benchmark::DoNotOptimize(depth);
    }
    driver->closeDriver();
}
BENCHMARK(BM_CachedQuery);

void BM_QueryUnderTheDeviceLock(benchmark::State& state) {
    auto driver = OpenDriver("sim:adf");
    char enabled = 0;
    for (auto _ : state) {
        driver->getDuplexEnabled(&enabled);
        benchmark::DoNotOptimize(enabled);
    }
    driver->closeDriver();
}
BENCHMARK(BM_QueryUnderTheDeviceLock);

void BM_OpenAndClose(benchmark::State& state) {
    for (auto _ : state) {
        auto driver = OpenDriver("sim:flatbed");
        driver->closeDriver();
    }
}
BENCHMARK(BM_OpenAndClose)->Unit(benchmark::kMillisecond);

}  // namespace
