// The soak: runs of every kind on every built-in device, over and over, with random faults and
// cancels, while the process's resident memory and open file descriptors are sampled; both must
// stay flat. Not part of the suite (scripts/soak.sh runs it):
//   WREN_SOAK_SECONDS=S (default 60) or WREN_SOAK_RUNS=N, WREN_SWEEP_SEED=S replays a sequence.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "tests/reliability/sweep_fixture.h"

namespace {

using wren::reliability::Fault;
using wren::reliability::RunCase;
using wren::reliability::RunKind;

// Resident set size and its peak (kB), from /proc/self/status.
void Memory(long* rssKb, long* peakKb) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            *rssKb = std::atol(line.c_str() + 6);
        else if (line.rfind("VmHWM:", 0) == 0)
            *peakKb = std::atol(line.c_str() + 6);
    }
}

int OpenDescriptors() {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

const RunCase kCases[] = {
    {"Flatbed", "sim:flatbed", 1, RunKind::FlatbedPage},
    {"Legacy", "sim:legacy", 1, RunKind::FlatbedPage},
    {"NoResolutions", "sim:nores", 1, RunKind::FlatbedPage},
    {"Fast", "sim:fast", 1, RunKind::FlatbedPage},
    {"AllInOneGlass", "sim:adf", 1, RunKind::FlatbedPage},
    {"FeederSimplex", "sim:adf", 1, RunKind::FeederSimplex, 3},
    {"FeederDuplex", "sim:adf", 1, RunKind::FeederDuplex, 6},
    {"Scroll", "sim:scroll", 1, RunKind::FeederSimplex, 2, true},
    {"PhotoGlass", "sim:photo", 1, RunKind::FlatbedPage},
    {"Transparency", "sim:photo", 1, RunKind::Transparency},
    {"NetworkReserved", "sim:network", 5, RunKind::NetworkPage},
    {"NetworkFeeder", "sim:network", 5, RunKind::FeederSimplex, 2},
    {"NetworkOverUsb", "sim:network", 1, RunKind::NetworkPage},
};

class Soak : public wren::reliability::SweepTest {};

TEST_F(Soak, MemoryAndDescriptorsStayFlat) {
    unsigned long long seed = 0;
    if (!wren::reliability::ReplaySeed(&seed))
        seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    const char* runsEnv = std::getenv("WREN_SOAK_RUNS");
    const char* secondsEnv = std::getenv("WREN_SOAK_SECONDS");
    const long maxRuns = runsEnv ? std::atol(runsEnv) : -1;
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::seconds(secondsEnv ? std::atol(secondsEnv) : 60);

    // The journal file would grow without end: the soak reads no journal.
    journalPath_ = "/dev/null";
    std::vector<std::vector<Fault>> calls(std::size(kCases));
    long runs = 0, pages = 0, failed = 0, cancelled = 0;
    std::vector<long> rss, fds;
    std::printf("%8s %8s %10s %10s %6s\n", "runs", "pages", "rss kB", "peak kB", "fds");
    while ((maxRuns < 0 || runs < maxRuns) &&
           (maxRuns >= 0 || std::chrono::steady_clock::now() < until)) {
        const size_t k = rng() % std::size(kCases);
        const RunCase& c = kCases[k];
        // Faults taken from the calls a clean run of the case makes (learnt on first use).
        std::vector<Fault> faults;
        if (calls[k].empty()) {
            journalPath_ = dir_.file("journal.txt");
            cancelAfterPieces_ = -1;
            calls[k] = CallsOfCleanRun(c);
            journalPath_ = "/dev/null";
        }
        if (rng() % 3 == 0) {
            Fault f = calls[k][rng() % calls[k].size()];
            const auto failures = wren::reliability::RealisticFailures(f.operation);
            std::tie(f.hr, f.status) = failures[rng() % failures.size()];
            f.count = static_cast<DWORD>(rng() % 3);
            faults.push_back(f);
        }
        cancelAfterPieces_ = rng() % 4 == 0 ? static_cast<int>(1 + rng() % 4) : -1;
        ForgetPersistedValues();
        WriteDevice(c, faults);
        {
            wren::ComPtr<IWren16> d = CreateDriver();
            const wren::reliability::RunOutcome out = Run(d.get(), c);
            for (const std::string& p : out.problems) ADD_FAILURE() << c.name << ": " << p;
            pages += out.pages;
            failed += FAILED(out.hr);
            cancelled += out.hr == WREN_E_CANCEL_PRESSED;
        }
        if (++runs % 200 == 0) {
            long now = 0, peak = 0;
            Memory(&now, &peak);
            rss.push_back(now);
            fds.push_back(OpenDescriptors());
            std::printf("%8ld %8ld %10ld %10ld %6ld\n", runs, pages, now, peak, fds.back());
            std::fflush(stdout);
        }
        if (HasFailure())
            return;
    }
    std::printf("%ld runs, %ld pages, %ld failed (%ld by a cancel)\n", runs, pages, failed,
                cancelled);
    ExpectNoWorker();
    // Flat: after the first samples (caches and the heap settling), memory grows by no more than
    // a few MiB and descriptors not at all.
    if (rss.size() >= 4) {
        const size_t settled = rss.size() / 4;
        EXPECT_LE(rss.back(), rss[settled] + 4096) << "resident memory grows";
        EXPECT_LE(fds.back(), fds[settled]) << "descriptors are left open";
    }
}

}  // namespace
