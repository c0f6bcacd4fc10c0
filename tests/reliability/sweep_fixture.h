// Whole runs through the driver module against the built-in virtual devices with faults injected
// into the toolkit: the run (open, pages, feeder jobs, close) as an application drives it, what it
// returned, and what it left behind (device lock and reservation, worker threads, live scanner
// objects).
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include <wren/errors.h>
#include "errors/heron_error_map.h"
#include "sim/description.h"
#include "tests/scan/pipeline_fixture.h"
#include "toolkit/errors.h"

namespace wren::reliability {

enum class RunKind {
    Open,           // initDriver2 and closeDriver
    FlatbedPage,    // one page from the glass
    FeederSimplex,  // a feeder job over every sheet, fronts only
    FeederDuplex,   // the same with the duplex toggle on: fronts and backs
    Transparency,   // one page from the transparency adapter through a template
    NetworkPage,    // one page from a device that must be reserved first
};

struct RunCase {
    const char* name;    // test name
    const char* device;  // built-in device whose description the run starts from
    USHORT ioType;
    RunKind kind;
    int pages = 1;  // pages of a clean run
    bool scrollFed = false;
};

// One fault: the nth call of an operation (counted from the scanner object's creation) and the
// `count - 1` after it fail; 0 = every call from then on.
struct Fault {
    std::string operation;
    DWORD nth = 1;
    DWORD count = 1;
    HRESULT hr = E_FAIL;
    DWORD status = HERR_SCANNER_COMMUNICATION_FAILED;
};

std::string Describe(const Fault& f);

// What a run gave: its first failure (method and result), and what it left.
struct RunOutcome {
    HRESULT hr = S_OK;
    std::string method;
    int pages = 0;
    // After the last scanTerm, before closeDriver, as the device reports it.
    int lockDepthAfterTerm = 0;
    bool reservedAfterTerm = false;
    bool termChecked = false;
    std::vector<std::string> problems;  // invariants the run itself broke
};

// The statuses a real device gives for a failure of `operation` (with the HRESULT it comes with).
std::vector<std::pair<HRESULT, DWORD>> RealisticFailures(const std::string& operation);

// The driver result the caller must see for a failure (hr, status) of the toolkit; an ADF jam may
// be refined by the jam location, so `actual` is accepted for any of the jam results then.
// The status code the driver maps a failure of `operation` with, where that is not the call's own.
DWORD StatusMappedFor(const std::string& operation, DWORD status);

bool IsMappedResult(HRESULT actual, HRESULT hr, DWORD status, bool scrollFed, bool hasADF4);

class SweepTest : public wren::scan::test::ScanPipelineTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The description of the case's device, with `faults` and this test's journal; written to
    // the case's description file (rewritten for every run).
    void WriteDevice(const RunCase& c, const std::vector<Fault>& faults);
    static void ForgetPersistedValues();
    // The run of the case on `d` (which may be open already from an earlier run: it is not).
    // `reloadFeeder`: the feeder's stack is put back once the device is open.
    RunOutcome Run(IWren16* d, const RunCase& c, bool reloadFeeder = false);
    // The journal's entries of the latest run.
    std::vector<wren::sim::JournalEntry> RunJournal() const { return Journal(); }

    // A clean run of the case on a new object: its journal, each call with its occurrence.
    std::vector<Fault> CallsOfCleanRun(const RunCase& c);

    // A run with `faults`, then the checks: the result, lock and reservation after scanTerm, no
    // worker left, no scanner object left after the driver is released, and a clean run on the
    // same object and on a new object.
    // `expectMapped`: the run's failure must be the mapped result of the (single) fault.
    void RunAndCheck(const RunCase& c, const std::vector<Fault>& faults, bool expectMapped);

    // Threads of this process now; a failure when more than before the test are left.
    static int ThreadCount();
    void ExpectNoWorker();
    static bool IsNetworkIo(USHORT ioType);
    // The virtual scanner's state of the scanner object opened last (E_UNEXPECTED when none).
    HRESULT DeviceState(nlohmann::json* state);

    std::string deviceFile_;
    int baselineThreads_ = 0;
    wren::ComPtr<IVirtualScannerControl> control_;
    bool hasADF4_ = false;
    std::string sheetsJson_;  // the feeder's stack of the description
    // Run calls cancelScan after this many pieces of each page (-1: never).
    int cancelAfterPieces_ = -1;
    // Operations whose single failure the driver rode out (the run succeeded).
    std::set<std::string> tolerated_;
};

// Environment: WREN_SWEEP_LONG=1 every status per call and many random schedules;
// WREN_SWEEP_RUNS=N random schedules per case; WREN_SWEEP_SEED=S replays one schedule.
bool LongSweep();
int RandomRuns();
bool ReplaySeed(unsigned long long* seed);

}  // namespace wren::reliability
