/*
 * Drives a scanner driver against a simulated device and checks how it copes with injected toolkit
 * failures. A run case and a list of faults are written to a JSON device file, a driver object
 * opens that file and scans, and the outcome is compared with the toolkit's journal and with the
 * state the virtual device reports. The fault positions come from a journal of a run without
 * faults, so that run has to come first. The fixture's members carry state between the steps:
 * writing the device file records its sheets and feeder interface for the run and the checks after
 * it.
 */
#include "tests/reliability/sweep_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/registry.h"
#include "sim/virtual_device.h"

namespace wren::reliability {

namespace {

// Stops a feeder run whose adfReady goes on reporting paper. The largest case in the tests expects
// 6 pages, so a run that reaches 10 shows up as a wrong page count.
constexpr int kMaxPages = 10;
constexpr ULONG kLinesPerPiece = 16;
// scan2 answers WREN_S_WAITING while the worker has nothing yet; a run that keeps waiting
// longer than this is a hang.
constexpr int kMaxWaits = 200;

// A variable set to an empty string counts as unset, so callers need to test for null only.
const char* EnvOrNull(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

}  // namespace

// Any non-empty value except exactly "0" turns the long sweep on; "no" or "00" would too.
bool LongSweep() {
    const char* v = EnvOrNull("WREN_SWEEP_LONG");
    return v && std::string(v) != "0";
}

// WREN_SWEEP_RUNS wins over the long or short default. A negative number becomes 0, and so does
// text that atoi can't read, which means no random runs at all.
int RandomRuns() {
    if (const char* v = EnvOrNull("WREN_SWEEP_RUNS"))
        return std::max(0, std::atoi(v));
    return LongSweep() ? 500 : 12;
}

// Leaves *seed alone and returns false when no seed is set, so the caller picks its own. Base 0
// lets the seed be given in decimal or as 0x hexadecimal; a leading 0 makes it octal.
bool ReplaySeed(unsigned long long* seed) {
    const char* v = EnvOrNull("WREN_SWEEP_SEED");
    if (!v)
        return false;
    *seed = std::strtoull(v, nullptr, 0);
    return true;
}

std::string Describe(const Fault& f) {
    char text[160];
    // snprintf cuts the text at the buffer's size, so an overlong operation name shortens the
    // trace and can't overrun it.
    std::snprintf(text, sizeof text, "%s #%u %s hr 0x%08X status %u", f.operation.c_str(),
                  static_cast<unsigned>(f.nth),
                  f.count == 0   ? "from then on"
                  : f.count == 1 ? "once"
                                 : "several times",
                  static_cast<unsigned>(f.hr), static_cast<unsigned>(f.status));
    return text;
}

// Gives the pairs of result and status code to inject for one toolkit operation. The list must not
// be empty: the tests index it modulo its size.
std::vector<std::pair<HRESULT, DWORD>> RealisticFailures(const std::string& op) {
    using F = std::vector<std::pair<HRESULT, DWORD>>;
    const HRESULT fail = E_FAIL;
    if (op == "Open")
        return F{{fail, HERR_SCANNER_NOT_FOUND},
                 {fail, HERR_SCANNER_COMMUNICATION_FAILED},
                 {fail, HERR_BUSY}};
    if (op == "Lock")
        return F{{fail, HERR_SCANNER_LOCK_FAILED}};
    if (op == "JobReserveHW")
        return F{{fail, HERR_RESERVE_BUSY}, {fail, HERR_RESERVE_FAILED}};
    if (op == "GetUserReadyToScanState" || op == "SetUserReadyToScanState" || op == "JobReleaseHW")
        return F{{fail, HERR_RESERVE_FAILED}, {fail, HERR_SCANNER_COMMUNICATION_FAILED}};
    if (op == "PaperFeed")
        return F{{fail, HERR_ADF_JAMMED},
                 {fail, HERR_ADF_EMPTY},
                 {fail, HERR_ADF_HATCH_OPEN},
                 {fail, HERR_ADF_PICK_FAILED}};
    // The same status can come with different results, and the translation gets both, so a
    // communication failure is listed here once with E_FAIL and once with the toolkit's own error.
    if (op == "ReadScanData")
        return F{{fail, HERR_ADF_JAMMED},
                 {E_ABORT, HERR_CANCEL_PRESSED},
                 {fail, HERR_SCANNER_COMMUNICATION_FAILED},
                 {HERON_E_BDR_GENERAL, HERR_SCANNER_COMMUNICATION_FAILED}};
    if (op == "StartScan")
        return F{{fail, HERR_BUSY},
                 {E_ABORT, HERR_CANCEL_PRESSED},
                 {fail, HERR_SCANNER_COMMUNICATION_FAILED}};
    if (op == "GetADFReady" || op == "SetADFOptions" || op == "BeginADFJob" || op == "EndADFJob" ||
        op == "ADFEndOfJob" || op == "GetDuplexEnabled")
        return F{{fail, HERR_ADF_HATCH_OPEN}, {fail, HERR_SCANNER_COMMUNICATION_FAILED}};
    if (op == "LampOn" || op == "GetLampStatus")
        return F{{HERON_E_LAMP_FLATBED, HERR_SCANNER_LAMP_FAILED},
                 {fail, HERR_SCANNER_COMMUNICATION_FAILED}};
    if (op == "XPALampOn" || op == "GetXPALampStatus")
        return F{{HERON_E_LAMP_TMA, HERR_XPA_LAMP_FAILED}, {fail, HERR_UNPLUGGED}};
    if (op == "PrepareScan")
        return F{{fail, HERR_CALIBRATION_FAILED}, {fail, HERR_SCANNER_HOME_FAILED}};
    if (op == "SelectTemplate" || op == "GetTemplateCapabilities")
        return F{{fail, HERR_TEMPLATE}, {fail, HERR_BACKING_NOT_REMOVED}};
    // An operation without an entry of its own still gets two general failures, which is how a
    // newly journalled call is swept without a change here.
    return F{{fail, HERR_SCANNER_COMMUNICATION_FAILED}, {fail, HERR_UNKNOWN}};
}

DWORD StatusMappedFor(const std::string& operation, DWORD status) {
    // The open maps a failed profile capability read with the status code that stood before it
    // (the clean sequence's 0): the steps around the profile store leave the status code alone.
    return operation == "GetSPFCapabilities" ? HERR_NONE : status;
}

// Accepts the driver's own translation of the failure, computed with the same device facts the
// driver would use for this case.
bool IsMappedResult(HRESULT actual, HRESULT hr, DWORD status, bool scrollFed, bool hasADF4) {
    HeronDeviceFacts facts;
    facts.scrollFed = scrollFed;
    if (actual == TranslateHeronError(hr, status, facts))
        return true;
    // On a device with the IADF4 interface, a jam may also be answered with the place of the jam.
    // Without that interface only the plain translation passes.
    return status == HERR_ADF_JAMMED && hasADF4 &&
           (actual == WREN_E_ADF_JAMMED_INPUT_TRAY || actual == WREN_E_ADF_JAMMED_OUTPUT_TRAY ||
            actual == WREN_E_ADF_JAMMED_CLEANOUT);
}

void SweepTest::SetUp() {
    ScanPipelineTest::SetUp();
    // The sweep makes thousands of runs: the driver's log stays off, as it is on most machines.
    wren::RegKey key;
    // The log setting has to be in the registry before a test creates its driver object.
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, wren::test::DriverLogKey()), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("LogEnabled", 0), ERROR_SUCCESS);
    ASSERT_EQ(CoCreateInstance(CLSID_VirtualScannerControl, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IVirtualScannerControl, control_.put_void()),
              S_OK);
    deviceFile_ = "device.json";
    // A sanitizer's runtime starts a thread of its own with the first thread of the process:
    // let that happen before the threads are counted.
    std::thread([] {}).join();
    // Counted last, so that threads the steps above leave running belong to the baseline and
    // aren't taken for workers.
    baselineThreads_ = ThreadCount();
}

void SweepTest::TearDown() {
    control_.reset();
    ScanPipelineTest::TearDown();
}

// Each thread of the process has one entry in /proc/self/task. The error_code overloads keep a
// failed directory read from throwing out of a check.
int SweepTest::ThreadCount() {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// A failure leaves *state as it was; the checks use E_UNEXPECTED as the sign that no scanner
// object exists any more. Text that isn't valid JSON gives a discarded value and no exception, and
// contains() is false on it.
HRESULT SweepTest::DeviceState(nlohmann::json* state) {
    LPWSTR text = nullptr;
    const HRESULT hr = control_->GetDeviceState(&text);
    if (SUCCEEDED(hr) && text) {
        *state = nlohmann::json::parse(Utf16ToUtf8(text), nullptr, false);
        // The caller owns the returned string and frees it with the COM allocator.
        CoTaskMemFree(text);
    }
    return hr;
}

void SweepTest::ForgetPersistedValues() {
    // Device values and born-on dates persist between runs; every swept run starts from none, so
    // that it makes the calls of the clean run.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Wren\\VirtualScanner");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Northvale\\BOD");
    // A missing state directory gives an empty loop, which is right when nothing has been
    // persisted yet.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(wren::sim::StateDirectory(), ec))
        if (entry.path().extension() == ".values")
            std::filesystem::remove(entry.path(), ec);
}

void SweepTest::WriteDevice(const RunCase& c, const std::vector<Fault>& faults) {
    std::string json;
    for (const wren::sim::BuiltinDevice& b : wren::sim::BuiltinDevices())
        if (c.device == std::string(b.name))
            json = b.json;
    // ASSERT leaves this function only: after an unknown device name the caller carries on with
    // the device file unwritten, and the test is marked failed.
    ASSERT_FALSE(json.empty()) << c.device;
    nlohmann::json d = nlohmann::json::parse(json);
    d["journalFile"] = journalPath_;
    if (c.kind == RunKind::FeederDuplex)
        d["adf"]["duplexToggleOn"] = true;
    hasADF4_ = false;
    // Kept as text so that Run can put the same stack back into the feeder for a second run on one
    // driver object.
    sheetsJson_ = d.contains("adf") && d["adf"].contains("sheets") ? d["adf"]["sheets"].dump() : "";
    if (d.contains("adf") && d["adf"].contains("interfaces"))
        for (const auto& itf : d["adf"]["interfaces"]) hasADF4_ |= itf == "IADF4";
    nlohmann::json list = nlohmann::json::array();
    for (const Fault& f : faults) {
        char hr[16];
        // Written as hexadecimal text, because HRESULT is signed and a failure would be a negative
        // number in JSON: E_FAIL becomes "0x80004005".
        std::snprintf(hr, sizeof hr, "0x%08X", static_cast<unsigned>(f.hr));
        list.push_back({{"op", f.operation},
                        {"nth", f.nth},
                        {"count", f.count},
                        {"hr", hr},
                        {"status", f.status}});
    }
    d["faults"] = list;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a driver opens it.
    std::ofstream(dir_.file(deviceFile_), std::ios::trunc) << d.dump(1);
}

// Plays an application's whole session: open, set up and read each page, end it, close. The
// outcome keeps the first failure and its method; clean-up calls still run after it, and their
// failures don't replace it.
RunOutcome SweepTest::Run(IWren16* d, const RunCase& c, bool reloadFeeder) {
    RunOutcome out;
    auto note = [&](const char* method, HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(out.hr)) {
            out.hr = hr;
            out.method = method;
        }
        return FAILED(hr);
    };
    // After a failed open the driver is still closed, but that result isn't noted, and termChecked
    // stays unset because no page was begun.
    if (note("initDriver2", Open(d, deviceFile_, c.ioType))) {
        d->closeDriver();
        return out;
    }
    const bool feeder = c.kind == RunKind::FeederSimplex || c.kind == RunKind::FeederDuplex;
    if (feeder && reloadFeeder && !sheetsJson_.empty())
        control_->LoadFeeder(Utf8ToUtf16(sheetsJson_).c_str());
    // A Open case skips the loop. Other kinds leave it after one page unless they use the feeder,
    // which goes on while adfReady reports paper.
    for (int page = 0; c.kind != RunKind::Open && page < kMaxPages; ++page) {
        _SCAN_PROPS_4 props{};
        props.useADF = feeder;
        props.duplex = c.kind == RunKind::FeederDuplex;
        props.useXPA = c.kind == RunKind::Transparency;
        _GEOM_CONTROL g{};
        LONG res = 75;
        _IMAGE_TYPE type{RGB, 8, 0};
        if (props.useXPA) {
            props.XPATemplateType = 2;  // slides
            res = 150;
            type.bitsPerChannel = 16;
        }
        // A failure here or in the geometry and image type calls leaves the loop without scanTerm,
        // and the page isn't counted. From secondScanInit on, scanTerm is called whatever happens.
        if (note("firstScanInit4", d->firstScanInit4(&props)) ||
            note("getGeomControl", d->getGeomControl(&g)))
            break;
        g.originX = g.originY = 0;
        g.extentX = g.extentY = 300;
        g.resX = g.resY = res;
        char smooth = 0, filter = 0;
        if (note("initGeom", d->initGeom(&g, 0, &smooth, &filter)) ||
            note("initImtyp", d->initImtyp(&type)))
            break;
        ULONG width = 0, height = 0;
        bool pageFailed = note("secondScanInit", d->secondScanInit(&width, &height)) ||
                          note("finalScanInit", d->finalScanInit());
        if (!pageFailed) {
            // Three channels of one byte, or two above 8 bits: a width of 100 gives 300 bytes per
            // line at 8 bits and 600 at 16.
            const ULONG bytesPerLine = width * 3 * (type.bitsPerChannel > 8 ? 2 : 1);
            const size_t bytes = size_t{bytesPerLine} * height;
            std::vector<BYTE> buffer(size_t{bytesPerLine} * kLinesPerPiece);
            size_t total = 0;
            SHORT phase = 2;
            int waits = 0;
            int pieces = 0;
            while (total < bytes) {
                ULONG actual = 0;
                // The last piece is cut to what the page still holds: 100 lines are asked for as
                // six pieces of 16 lines and one of 4.
                const ULONG want =
                    static_cast<ULONG>(std::min<size_t>(buffer.size(), bytes - total));
                const HRESULT hr =
                    d->scan2(phase, buffer.data(), want, &actual, bytesPerLine, 2000);
                // Only the first call of a page passes 2; later calls pass 0, also when the first
                // one answered that it is waiting.
                phase = 0;
                if (hr == WREN_S_WAITING) {
                    // Waits add up over the page and aren't reset by data, so the 201st one ends
                    // the page as a problem.
                    if (++waits > kMaxWaits) {
                        out.problems.push_back("scan2 keeps waiting");
                        break;
                    }
                    continue;
                }
                if ((pageFailed = note("scan2", hr)))
                    break;
                if (actual % bytesPerLine != 0)
                    out.problems.push_back("scan2 handed over a part of a line");
                total += actual;
                // The user cancels between two pieces (a message dispatched during the wait).
                if (cancelAfterPieces_ >= 0 && ++pieces == cancelAfterPieces_)
                    note("cancelScan", d->cancelScan());
                // Success without data would otherwise repeat for ever, as total no longer grows.
                if (actual == 0)
                    break;
            }
        }
        note("scanTerm", d->scanTerm());
        ++out.pages;
        if (pageFailed || !feeder)
            break;
        char ready = 0;
        if (note("adfReady", d->adfReady(&ready)) || !ready)
            break;
    }
    // The result is not noted, so the outcome still names the failure that stopped the run.
    if (feeder && FAILED(out.hr))
        d->adfAbortStack();
    // Read before closeDriver, because the lock and reservation left by scanTerm can be seen only
    // while the connection is open.
    if (c.kind != RunKind::Open) {
        nlohmann::json state;
        if (SUCCEEDED(DeviceState(&state)) && state.contains("locked")) {
            out.termChecked = true;
            out.lockDepthAfterTerm = state["locked"].get<int>();
            out.reservedAfterTerm = state["reserved"].get<bool>();
        }
    }
    note("closeDriver", d->closeDriver());
    return out;
}

// Records the calls of a run without faults and turns each into a fault position. A failing clean
// run is reported with its calls, but the list is still returned.
std::vector<Fault> SweepTest::CallsOfCleanRun(const RunCase& c) {
    ForgetPersistedValues();
    WriteDevice(c, {});
    ClearJournal();
    {
        // The inner block releases the driver before the journal is read for the list, so calls
        // made while closing and releasing are included.
        wren::ComPtr<IWren16> d = CreateDriver();
        const RunOutcome clean = Run(d.get(), c);
        if (clean.hr != S_OK) {
            std::string calls;
            for (const wren::sim::JournalEntry& e : Journal())
                calls += " " + e.operation + "(" + std::to_string(e.status) + ")";
            ADD_FAILURE() << "clean run failed in " << clean.method << " after page " << clean.pages
                          << "; the toolkit calls:" << calls;
        }
        EXPECT_TRUE(clean.problems.empty());
        if (c.kind != RunKind::Open) {
            EXPECT_EQ(clean.pages, c.pages);
        }
    }
    std::vector<Fault> calls;
    std::map<std::string, DWORD> seen;
    // Occurrences are counted per operation from 1: a journal of Lock, Open, Lock gives Lock 1,
    // Open 1, Lock 2.
    for (const wren::sim::JournalEntry& e : Journal())
        calls.push_back(Fault{e.operation, ++seen[e.operation]});
    return calls;
}

// Runs once with the faults, checks result and leftovers, then runs twice without them: on the
// same driver object and on a new one. expectMapped is for a single fault that must hit; in a
// random schedule one fault may end the run before another is reached.
void SweepTest::RunAndCheck(const RunCase& c, const std::vector<Fault>& faults, bool expectMapped) {
    ForgetPersistedValues();
    WriteDevice(c, faults);
    ClearJournal();
    wren::ComPtr<IWren16> d = CreateDriver();
    const RunOutcome out = Run(d.get(), c);
    // Copied now, since the later runs add their own calls to the journal.
    const std::vector<wren::sim::JournalEntry> journal = Journal();

    // Taken from the failures that really hit, not from the schedule, because these flags excuse
    // the device from some checks below.
    bool hit = false, unlockFailed = false, closeFailed = false, otherFailed = false;
    for (const wren::sim::JournalEntry& e : journal) {
        if (e.arg("injected") != "1")
            continue;
        hit = true;
        otherFailed |= e.operation != "Close";
        unlockFailed |= e.operation == "Unlock" || e.operation == "JobReleaseHW";
        closeFailed |= e.operation == "Close";
    }
    for (const std::string& p : out.problems) ADD_FAILURE() << p;

    // Success is accepted too, as the driver may ride a failure out. With several faults, the
    // mapped result of any one of them will do.
    bool mapped = SUCCEEDED(out.hr);
    for (const Fault& f : faults)
        mapped |= IsMappedResult(out.hr, f.hr, StatusMappedFor(f.operation, f.status), c.scrollFed,
                                 hasADF4_);
    if (expectMapped) {
        EXPECT_TRUE(hit) << "the fault never hit: the run took another path than the clean one";
        if (SUCCEEDED(out.hr))
            tolerated_.insert(faults[0].operation);
    }
    EXPECT_TRUE(mapped) << out.method << " returned 0x" << std::hex << out.hr
                        << ", not the mapped result of the injected failure";

    // A lock that the device refused to release can't be held against the driver, so an injected
    // failure of Unlock or JobReleaseHW skips this check.
    if (out.termChecked && !unlockFailed) {
        // Over network I/O one lock level may remain after scanTerm, and the reservation isn't
        // checked; otherwise both must be gone.
        if (IsNetworkIo(c.ioType)) {
            EXPECT_LE(out.lockDepthAfterTerm, 1) << "the device stays locked after scanTerm";
        } else {
            EXPECT_EQ(out.lockDepthAfterTerm, 0) << "the device stays locked after scanTerm";
            EXPECT_FALSE(out.reservedAfterTerm) << "the device stays reserved after scanTerm";
        }
    }
    // The driver object is still alive here, so the state may be readable, but "locked" must be
    // missing from it once the connection is closed.
    if (!closeFailed) {
        nlohmann::json state;
        if (SUCCEEDED(DeviceState(&state))) {
            EXPECT_FALSE(state.contains("locked")) << "a connection is left open: " << state;
        }
    }
    ExpectNoWorker();

    // The same object scans again once the device is well, then a new one.
    WriteDevice(c, {});
    control_->ClearFaults();
    // The user puts the paper back. A connection whose close failed keeps what another failure
    // left on the device (its lock, its reservation, a scan never ended): the same object's next
    // run may then find the device in use or mid-page, as it is, until the driver object and with
    // it the toolkit object are released. A failed close alone must not stop the next run.
    const RunOutcome again = Run(d.get(), c, true);
    // All three must hold. With failures in both Unlock and Close, a failed second run is excused;
    // with Close alone it isn't.
    const bool stillHeld = closeFailed && otherFailed && FAILED(again.hr);
    if (!stillHeld) {
        EXPECT_EQ(again.hr, S_OK) << "the next run on the same object failed in " << again.method;
    }
    // Releasing the last reference must take the scanner object with it, which the E_UNEXPECTED
    // below proves, before a new driver is created.
    d.reset();
    nlohmann::json state;
    EXPECT_EQ(DeviceState(&state), E_UNEXPECTED) << "a scanner object outlives its driver";
    wren::ComPtr<IWren16> fresh = CreateDriver();
    const RunOutcome next = Run(fresh.get(), c);
    EXPECT_EQ(next.hr, S_OK) << "the next run on a new object failed in " << next.method;
    fresh.reset();
    ExpectNoWorker();
}

void SweepTest::ExpectNoWorker() {
    // A worker that ended is joined; one that was abandoned may still be on its way out.
    int threads = ThreadCount();
    // Polls for up to 2000 sleeps of 1 ms, about two seconds of real time, and stops as soon as
    // the count is back at the baseline.
    for (int i = 0; i < 2000 && threads > baselineThreads_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        threads = ThreadCount();
    }
    EXPECT_LE(threads, baselineThreads_) << "a worker thread is left";
}

bool SweepTest::IsNetworkIo(USHORT ioType) {
    return ioType == H_IO_IP || ioType == H_IO_USB_OVER_IP;
}

}  // namespace wren::reliability
