// What a process start spends in the registry once its servers are registered: opening the
// store, finding the registrations in place, looking a class up, reading a value. The in-place
// check is measured twice: on a store unchanged since the last check (its stamp holds, one
// query) and after an unrelated write (every recorded call checked against the store again).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

const std::vector<std::string> kServers = {WREN_AIO_PATH, WREN_SIM_PATH};

// A registry of its own in a fresh folder, with the servers registered.
struct Setup {
    Setup() {
        char dir[] = "/tmp/wren-registry-bench-XXXXXX";
        if (mkdtemp(dir)) {
            directory = dir;
            path = directory + "/registry.db";
            wren::SetRegistryPath(path);
        }
        for (const std::string& server : kServers) wren::KeepLibraryLoaded(server);
        wren::RegisterServerLibraries(kServers);
        wren::RegisterServerLibraries(kServers);  // stamps what the first found in place
    }
    ~Setup() {
        std::error_code ec;
        if (!directory.empty())
            std::filesystem::remove_all(directory, ec);
    }
    std::string directory, path;
};

Setup& Store() {
    static Setup setup;
    return setup;
}

// A first registry call as a new process makes it: the store opened and checked, then closed.
void BM_OpenStore(benchmark::State& state) {
    Setup& setup = Store();
    for (auto _ : state) {
        wren::SetRegistryPath(setup.path);  // closes the connection
        HKEY key = nullptr;
        benchmark::DoNotOptimize(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key));
        RegCloseKey(key);
    }
}
BENCHMARK(BM_OpenStore);

void BM_RegistrationsInPlace(benchmark::State& state) {
    Store();
    for (auto _ : state) benchmark::DoNotOptimize(wren::RegisterServerLibraries(kServers));
}
BENCHMARK(BM_RegistrationsInPlace);

void BM_RegistrationsInPlaceAfterAWrite(benchmark::State& state) {
    Store();
    DWORD n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        wren::RegKey other;
        other.Create(HKEY_CURRENT_USER, "Software\\Bench");
        other.SetDword("N", ++n);
        state.ResumeTiming();
        benchmark::DoNotOptimize(wren::RegisterServerLibraries(kServers));
    }
}
BENCHMARK(BM_RegistrationsInPlaceAfterAWrite);

// The class look-up of an activation (key and server path), without loading anything.
void BM_ClassPathLookup(benchmark::State& state) {
    Store();
    wren::RegKey clsid;
    clsid.Open(HKEY_CLASSES_ROOT, "CLSID");
    const std::vector<std::string> classes = clsid.SubKeys();
    const std::string subKey =
        "CLSID\\" + (classes.empty() ? std::string() : classes.front()) + "\\InprocServer32";
    for (auto _ : state) {
        wren::RegKey key;
        key.Open(HKEY_CLASSES_ROOT, subKey);
        benchmark::DoNotOptimize(key.GetString(""));
    }
}
BENCHMARK(BM_ClassPathLookup);

}  // namespace
