// The SANE C API. Each entry point catches what the C++ below it throws: no exception reaches
// the front end. The dll meta-backend looks the functions up under the backend's own prefix
// (sane_wren_init, ...); the plain names serve front ends that link the backend directly.
#include <sane/sane.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "frontend/components.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "sane/backend.h"
#include "sane/debug.h"
#include "sane/entry_points.h"
#include "sane/scanner_handle.h"

using wren::sanebackend::Debug;
using wren::sanebackend::ScannerHandle;

namespace {

// The lowest part of the version code sane_init reports: with SANE 1.0 the code is 0x01000001.
constexpr SANE_Int kBuild = 1;

// Owns the strings that a SANE_Device only points to, so an entry must outlive the SANE_Device
// made from it.
struct Listed {
    std::string name, vendor, model, type;
};

// The real clock, except that sleeps (a lamp's warm-up) pass at once: time moves on by what was
// slept, and every timed wait still waits in real time.
class InstantSleepClock : public wren::Clock {
  public:
    // The wrapped clock is only referenced and must outlive this one.
    explicit InstantSleepClock(wren::Clock& real) : real_(real) {}
    ULONGLONG TickCount64() override { return real_.TickCount64() + skipped_.load(); }
    SYSTEMTIME LocalTime() override { return real_.LocalTime(); }
    void Sleep(DWORD milliseconds) override {
        // Sleep(60000) returns at once and TickCount64 jumps by 60000, so code that compares ticks
        // sees the minute as passed. Sleeps of several threads add up: two of 1000 at the same
        // time move the ticks on by 2000. LocalTime is not shifted.
        skipped_.fetch_add(milliseconds);
        // Gives other threads a turn, since a loop that polls with Sleep would otherwise spin
        // without a pause.
        std::this_thread::yield();
    }

  private:
    wren::Clock& real_;
    std::atomic<ULONGLONG> skipped_{0};
};

// What the entry points share, guarded by mutex. The device list is a chain: deviceList points
// into devices, whose members point into the strings of listed. A change to one of the three
// therefore means rebuilding those that depend on it.
struct BackendState {
    std::mutex mutex;
    bool initialised = false;
    wren::sanebackend::BackendConfig config;
    // Sole owner of the open handles. The front end holds the raw address as its SANE_Handle;
    // unique_ptr keeps that address fixed when the vector grows.
    std::vector<std::unique_ptr<ScannerHandle>> handles;
    std::vector<Listed> listed;
    std::vector<SANE_Device> devices;
    std::vector<const SANE_Device*> deviceList;
    std::unique_ptr<InstantSleepClock> clock;
    // Refers to *clock, so it is made after the clock and must be dropped before it.
    std::unique_ptr<wren::ScopedClockOverride> clockOverride;
};

// Never deleted, so no destructor of the state runs while the process shuts down; sane_exit is
// what closes handles still open.
BackendState& State() {
    static BackendState* state = new BackendState;  // lives as long as the process
    return *state;
}

// The backend lies in <lib>/sane/; the driver's server libraries in <lib>.
std::string LibraryDirectory() {
    if (const char* dir = std::getenv("WREN_LIB_DIR"); dir && *dir)
        return dir;
    // The address of a function in this module serves to find the module's own file. Two parent
    // steps then lead from /usr/lib/sane/libsane-wren.so to /usr/lib.
    const std::filesystem::path self = wren::ModulePathOf(reinterpret_cast<const void*>(&State));
    return self.parent_path().parent_path().string();
}

// A plain cast without a check: the handle must come from sane_open and not be closed yet.
ScannerHandle* HandleOf(SANE_Handle h) {
    return static_cast<ScannerHandle*>(h);
}

// Runs the body of an entry point and turns an exception into a status, logged at level 1 under
// the name in what. The bad_alloc handler has to come before that of std::exception, its base
// class, or running out of memory would be reported as an I/O error. A lock taken inside body is
// already released by unwinding when a handler runs.
template <class F>
SANE_Status Guarded(const char* what, F body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        Debug(1, "%s: out of memory", what);
        return SANE_STATUS_NO_MEM;
    } catch (const std::exception& e) {
        Debug(1, "%s: %s", what, e.what());
        return SANE_STATUS_IO_ERROR;
    } catch (...) {
        Debug(1, "%s: unexpected failure", what);
        return SANE_STATUS_IO_ERROR;
    }
}

}  // namespace

extern "C" {

[[gnu::visibility("default")]] SANE_Status sane_wren_init(SANE_Int* version, SANE_Auth_Callback) {
    // Comes first so that the messages of the steps below already follow the level asked for.
    wren::sanebackend::InitDebug();
    return Guarded("sane_init", [&] {
        BackendState& s = State();
        std::lock_guard lock(s.mutex);
        if (version)
            *version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, SANE_CURRENT_MINOR, kBuild);
        // A repeated sane_init without sane_exit still fills in version, but neither reads
        // wren.conf again nor registers the components a second time.
        if (s.initialised)
            return SANE_STATUS_GOOD;
        s.config = wren::sanebackend::ReadConfig();
        // The clock stays in place when the registration below fails. Testing s.clock keeps the
        // next sane_init from wrapping the instant clock in another one.
        if (s.config.instantClock && !s.clock) {
            s.clock = std::make_unique<InstantSleepClock>(wren::CurrentClock());
            s.clockOverride = std::make_unique<wren::ScopedClockOverride>(*s.clock);
        }
        std::string failed;
        const std::string dir = LibraryDirectory();
        if (const HRESULT hr = wren::frontend::RegisterDriverComponents(dir, &failed); FAILED(hr)) {
            Debug(1, "cannot register %s: 0x%08X", failed.c_str(), static_cast<unsigned>(hr));
            return SANE_STATUS_IO_ERROR;
        }
        Debug(2, "components registered from %s", dir.c_str());
        // Set only after registration succeeded, so after a failure sane_get_devices and sane_open
        // keep answering SANE_STATUS_INVAL and sane_init can be tried again.
        s.initialised = true;
        return SANE_STATUS_GOOD;
    });
}

// Undoes sane_init in an order that matters: handles go first, while the clock they ran with is
// still installed, then the device list from the pointers down to the strings, then the override
// before the clock it refers to. Handles and device lists given out earlier are invalid
// afterwards. A later sane_init starts over and reads wren.conf again.
[[gnu::visibility("default")]] void sane_wren_exit(void) {
    BackendState& s = State();
    std::lock_guard lock(s.mutex);
    s.handles.clear();  // each closes its device
    s.deviceList.clear();
    s.devices.clear();
    s.listed.clear();
    s.clockOverride.reset();
    s.clock.reset();
    s.initialised = false;
}

// Rebuilds the whole list on each successful call, so the array and strings of the previous call
// become invalid. The local-only argument is ignored.
[[gnu::visibility("default")]] SANE_Status sane_wren_get_devices(const SANE_Device*** list,
                                                                 SANE_Bool) {
    return Guarded("sane_get_devices", [&] {
        BackendState& s = State();
        std::lock_guard lock(s.mutex);
        if (!list)
            return SANE_STATUS_INVAL;
        if (!s.initialised)
            return SANE_STATUS_INVAL;
        std::vector<wren::frontend::DeviceEntry> builtin;
        // A failure is only logged, so the files named in wren.conf can still be listed.
        const HRESULT hr = wren::frontend::ListBuiltinDevices(&builtin);
        if (FAILED(hr))
            Debug(1, "cannot list the virtual scanner's devices: 0x%08X",
                  static_cast<unsigned>(hr));
        s.listed.clear();
        for (const auto& d : builtin)
            s.listed.push_back({d.name, "Wren", d.name, "virtual scanner: " + d.summary});
        // The name is the path as configured and the model its last part: /a/b/flat.txt is listed
        // with model flat.txt. The file is not opened here.
        for (const std::string& path : s.config.devices)
            s.listed.push_back({path, "Wren", std::filesystem::path(path).filename().string(),
                                "virtual scanner (description file)"});
        // Starts only once listed is complete: another push_back there could move the strings and
        // leave the c_str pointers dangling. For the same reason deviceList takes its addresses
        // only after devices is full.
        s.devices.clear();
        for (const Listed& l : s.listed)
            s.devices.push_back(
                {l.name.c_str(), l.vendor.c_str(), l.model.c_str(), l.type.c_str()});
        s.deviceList.clear();
        for (const SANE_Device& d : s.devices) s.deviceList.push_back(&d);
        // SANE front ends find the end of the list by this null pointer.
        s.deviceList.push_back(nullptr);
        *list = s.deviceList.data();
        return SANE_STATUS_GOOD;
    });
}

[[gnu::visibility("default")]] SANE_Status sane_wren_open(SANE_String_Const name,
                                                          SANE_Handle* handle) {
    return Guarded("sane_open", [&] {
        BackendState& s = State();
        std::lock_guard lock(s.mutex);
        if (!handle || !s.initialised)
            return SANE_STATUS_INVAL;
        std::string device = name ? name : "";
        if (device.empty()) {
            // The first device: the built-in flatbed.
            std::vector<wren::frontend::DeviceEntry> builtin;
            if (FAILED(wren::frontend::ListBuiltinDevices(&builtin)) || builtin.empty())
                return SANE_STATUS_INVAL;
            // The name is then opened just as if the front end had passed it.
            device = builtin.front().name;
        }
        std::unique_ptr<ScannerHandle> h;
        const SANE_Status status = ScannerHandle::Open(device, &h);
        if (status != SANE_STATUS_GOOD)
            return status;
        *handle = h.get();
        // From here the state owns the device; it is closed by sane_close or sane_exit, and the
        // front end must not delete it.
        s.handles.push_back(std::move(h));
        Debug(2, "opened %s", device.c_str());
        return SANE_STATUS_GOOD;
    });
}

[[gnu::visibility("default")]] void sane_wren_close(SANE_Handle handle) {
    Guarded("sane_close", [&] {
        BackendState& s = State();
        std::lock_guard lock(s.mutex);
        // The handle is compared and not dereferenced, so null or one already closed does nothing.
        // Erasing the entry destroys the ScannerHandle.
        auto it = std::find_if(s.handles.begin(), s.handles.end(),
                               [&](const auto& h) { return h.get() == handle; });
        if (it != s.handles.end())
            s.handles.erase(it);
        return SANE_STATUS_GOOD;
    });
}

[[gnu::visibility("default")]] const SANE_Option_Descriptor* sane_wren_get_option_descriptor(
    SANE_Handle handle, SANE_Int option) {
    // There is no status to return here, so a null handle gives a null descriptor.
    return handle ? HandleOf(handle)->Descriptor(option) : nullptr;
}

[[gnu::visibility("default")]] SANE_Status sane_wren_control_option(SANE_Handle handle,
                                                                    SANE_Int option,
                                                                    SANE_Action action, void* value,
                                                                    SANE_Int* info) {
    if (!handle)
        return SANE_STATUS_INVAL;
    // Calls on an open handle do not take the state's mutex, so a long one does not hold up
    // sane_open or other handles. In return the front end must not close the handle while such a
    // call is running.
    return Guarded("sane_control_option",
                   [&] { return HandleOf(handle)->Control(option, action, value, info); });
}

[[gnu::visibility("default")]] SANE_Status sane_wren_get_parameters(SANE_Handle handle,
                                                                    SANE_Parameters* params) {
    if (!handle)
        return SANE_STATUS_INVAL;
    return Guarded("sane_get_parameters", [&] { return HandleOf(handle)->Parameters(params); });
}

[[gnu::visibility("default")]] SANE_Status sane_wren_start(SANE_Handle handle) {
    if (!handle)
        return SANE_STATUS_INVAL;
    return Guarded("sane_start", [&] { return HandleOf(handle)->Start(); });
}

[[gnu::visibility("default")]] SANE_Status sane_wren_read(SANE_Handle handle, SANE_Byte* data,
                                                          SANE_Int maxLength, SANE_Int* length) {
    if (!handle)
        return SANE_STATUS_INVAL;
    return Guarded("sane_read", [&] { return HandleOf(handle)->Read(data, maxLength, length); });
}

// Safe in a signal handler and from another thread: it only raises the handle's flag.
[[gnu::visibility("default")]] void sane_wren_cancel(SANE_Handle handle) {
    // Taking the state's mutex here could deadlock: the signal may have interrupted the very
    // thread that holds it.
    if (handle)
        HandleOf(handle)->Cancel();
}

[[gnu::visibility("default")]] SANE_Status sane_wren_set_io_mode(SANE_Handle handle,
                                                                 SANE_Bool nonBlocking) {
    if (!handle)
        return SANE_STATUS_INVAL;
    return Guarded("sane_set_io_mode", [&] { return HandleOf(handle)->SetIoMode(nonBlocking); });
}

// The driver hands data over through its own waits, not through a file descriptor.
[[gnu::visibility("default")]] SANE_Status sane_wren_get_select_fd(SANE_Handle, SANE_Int*) {
    return SANE_STATUS_UNSUPPORTED;
}

[[gnu::visibility("default")]] SANE_String_Const sane_wren_strstatus(SANE_Status status) {
    // There is no default label, so a compiler with switch warnings on can point out a status that
    // lacks a text. Values outside the enumeration reach the return at the end. The texts are
    // literals and the caller must not free them.
    switch (status) {
        case SANE_STATUS_GOOD:
            return "Success";
        case SANE_STATUS_UNSUPPORTED:
            return "Operation not supported";
        case SANE_STATUS_CANCELLED:
            return "Operation was cancelled";
        case SANE_STATUS_DEVICE_BUSY:
            return "Device busy";
        case SANE_STATUS_INVAL:
            return "Invalid argument";
        case SANE_STATUS_EOF:
            return "End of file reached";
        case SANE_STATUS_JAMMED:
            return "Document feeder jammed";
        case SANE_STATUS_NO_DOCS:
            return "Document feeder out of documents";
        case SANE_STATUS_COVER_OPEN:
            return "Scanner cover is open";
        case SANE_STATUS_IO_ERROR:
            return "Error during device I/O";
        case SANE_STATUS_NO_MEM:
            return "Out of memory";
        case SANE_STATUS_ACCESS_DENIED:
            return "Access to resource has been denied";
    }
    return "Unknown SANE status code";
}

// The standard's names, for front ends that link the backend itself.
#define WREN_SANE_ALIAS(name) __attribute__((alias("sane_wren_" #name), visibility("default")))
// WREN_SANE_ALIAS(init) makes sane_init a second symbol for the code of sane_wren_init. An alias
// needs its target defined in the same translation unit and named as the linker sees it, so these
// declarations must stay in this file and inside extern "C". Each signature has to repeat that of
// its target.
SANE_Status sane_init(SANE_Int*, SANE_Auth_Callback) WREN_SANE_ALIAS(init);
void sane_exit(void) WREN_SANE_ALIAS(exit);
SANE_Status sane_get_devices(const SANE_Device***, SANE_Bool) WREN_SANE_ALIAS(get_devices);
SANE_Status sane_open(SANE_String_Const, SANE_Handle*) WREN_SANE_ALIAS(open);
void sane_close(SANE_Handle) WREN_SANE_ALIAS(close);
const SANE_Option_Descriptor* sane_get_option_descriptor(SANE_Handle, SANE_Int)
    WREN_SANE_ALIAS(get_option_descriptor);
SANE_Status sane_control_option(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*)
    WREN_SANE_ALIAS(control_option);
SANE_Status sane_get_parameters(SANE_Handle, SANE_Parameters*) WREN_SANE_ALIAS(get_parameters);
SANE_Status sane_start(SANE_Handle) WREN_SANE_ALIAS(start);
SANE_Status sane_read(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*) WREN_SANE_ALIAS(read);
void sane_cancel(SANE_Handle) WREN_SANE_ALIAS(cancel);
SANE_Status sane_set_io_mode(SANE_Handle, SANE_Bool) WREN_SANE_ALIAS(set_io_mode);
SANE_Status sane_get_select_fd(SANE_Handle, SANE_Int*) WREN_SANE_ALIAS(get_select_fd);
SANE_String_Const sane_strstatus(SANE_Status) WREN_SANE_ALIAS(strstatus);

}  // extern "C"
