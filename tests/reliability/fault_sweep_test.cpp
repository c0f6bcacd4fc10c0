// The fault sweep: every toolkit call of a clean run (taken from the toolkit's journal, so a new
// call is swept without touching this file) fails in turn, once and then for good, with a status
// a device gives there; then random schedules of several faults. Each run must answer the mapped
// result of the failure, leave the device unlocked and unreserved, leave no worker and no scanner
// object, and the next run on the same and on a new driver object must work.
#include <cstdio>
#include <random>

#include "tests/reliability/sweep_fixture.h"

namespace {

using wren::reliability::Fault;
using wren::reliability::RunCase;
using wren::reliability::RunKind;

class FaultSweep : public wren::reliability::SweepTest,
                   public testing::WithParamInterface<RunCase> {};

TEST_P(FaultSweep, EveryCallFailsOnceThenForGood) {
    const RunCase& c = GetParam();
    const std::vector<Fault> calls = CallsOfCleanRun(c);
    ASSERT_FALSE(calls.empty());
    const bool all = wren::reliability::LongSweep();
    for (size_t i = 0; i < calls.size(); ++i) {
        const auto failures = wren::reliability::RealisticFailures(calls[i].operation);
        for (DWORD count : {1u, 0u}) {
            for (size_t k = 0; k < failures.size(); ++k) {
                // The short sweep takes one status per call, in turn.
                if (!all && k != (i + count) % failures.size())
                    continue;
                Fault f = calls[i];
                f.count = count;
                f.hr = failures[k].first;
                f.status = failures[k].second;
                SCOPED_TRACE(Describe(f));
                RunAndCheck(c, {f}, true);
                if (HasFatalFailure())
                    return;
            }
        }
    }
    std::string tolerated;
    for (const std::string& op : tolerated_) tolerated += " " + op;
    std::printf("%zu calls swept; a single failure ridden out in:%s\n", calls.size(),
                tolerated.c_str());
}

TEST_P(FaultSweep, RandomSchedules) {
    const RunCase& c = GetParam();
    const std::vector<Fault> calls = CallsOfCleanRun(c);
    ASSERT_FALSE(calls.empty());
    unsigned long long seed = 0;
    const bool replay = wren::reliability::ReplaySeed(&seed);
    if (!replay)
        seed = (static_cast<unsigned long long>(std::random_device{}()) << 32) ^
               std::random_device{}();
    const int runs = replay ? 1 : wren::reliability::RandomRuns();
    for (int r = 0; r < runs; ++r, ++seed) {
        std::mt19937_64 rng(seed);
        std::vector<Fault> faults;
        const int n = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < n; ++k) {
            Fault f = calls[rng() % calls.size()];
            const auto failures = wren::reliability::RealisticFailures(f.operation);
            const auto& [hr, status] = failures[rng() % failures.size()];
            f.hr = hr;
            f.status = status;
            f.count = static_cast<DWORD>(rng() % 3);  // 0: from then on
            faults.push_back(f);
        }
        std::string schedule;
        for (const Fault& f : faults) schedule += "\n  " + Describe(f);
        SCOPED_TRACE("seed " + std::to_string(seed) +
                     " (replay: WREN_SWEEP_SEED=" + std::to_string(seed) +
                     " --gtest_filter=*RandomSchedules/" + c.name + ")" + schedule);
        RunAndCheck(c, faults, false);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, FaultSweep,
    testing::Values(RunCase{"OpenFlatbed", "sim:flatbed", 1, RunKind::Open},
                    RunCase{"OpenAllInOne", "sim:adf", 1, RunKind::Open},
                    RunCase{"OpenPhoto", "sim:photo", 1, RunKind::Open},
                    RunCase{"OpenNetwork", "sim:network", 5, RunKind::Open},
                    RunCase{"FlatbedPage", "sim:flatbed", 1, RunKind::FlatbedPage},
                    RunCase{"FeederSimplex", "sim:adf", 1, RunKind::FeederSimplex, 3},
                    RunCase{"FeederDuplex", "sim:adf", 1, RunKind::FeederDuplex, 6},
                    RunCase{"ScrollFeeder", "sim:scroll", 1, RunKind::FeederSimplex, 2, true},
                    RunCase{"TransparencyTemplate", "sim:photo", 1, RunKind::Transparency},
                    RunCase{"NetworkReserved", "sim:network", 5, RunKind::NetworkPage},
                    RunCase{"NetworkOverUsb", "sim:network", 1, RunKind::NetworkPage}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
