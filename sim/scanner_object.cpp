// The scanner object's core: creation, interfaces, the prologue every operation shares, and the
// connection operations of IScanner (open, close, lock, lamps). The other operations live beside
// it: scanner_scan.cpp, scanner_feeder.cpp, scanner_transparency.cpp, scanner_services.cpp and
// scanner_control.cpp.
#include "sim/scanner_object.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "platform/system.h"
#include "sim/scanner_object_parts.h"

namespace wren::sim {
namespace {

// Shared by all scanner objects in the process, so two objects do not hand out the same handle:
// the first Open gets 0x101 (257), the next 258. It is atomic because Open increments it without
// holding any mutex.
std::atomic<DWORD> g_nextHandle{0x101};

}  // namespace

std::pair<std::string, std::string> Arg(const char* name, unsigned long long v) {
    return {name, std::to_string(v)};
}
// The text has at most ten characters ("0x" and eight digits for a 32-bit value) plus the
// terminator, so 16 bytes hold it.
std::pair<std::string, std::string> HexArg(const char* name, DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return {name, text};
}
std::pair<std::string, std::string> TextArg(const char* name, LPCWSTR text) {
    if (!text)
        return {name, "(null)"};
    std::string s = Utf16ToUtf8(text);
    // Tabs, newlines and semicolons become spaces, so a journaled text holds none of them: "a;b"
    // is recorded as "a b".
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == ';')
            c = ' ';
    return {name, s};
}

// The initializers run in the order the header declares the members. bound has been moved from by
// the time the second one runs, so the later ones test bound_, and bound_ must stay declared
// before both. A device name given without a description is dropped.
ScannerObject::ScannerObject(std::shared_ptr<const Description> bound, std::string boundDevice)
    : bound_(std::move(bound)),
      boundAtCreation_(bound_ != nullptr),
      boundDevice_(bound_ ? std::move(boundDevice) : std::string()) {
    // An object bound at creation takes its journal file, faults and read settings here, once.
    // Open skips the same step for such an object, otherwise each Open would add the fault rules
    // again.
    if (bound_) {
        journal_.SetFile(bound_->journalFile);
        for (const Fault& f : bound_->faults) faults_.Add(f);
        readDelayMs_ = bound_->readDelayMs;
        stallReads_ = bound_->stallReads;
        endPageAfterLines_ = bound_->endPageAfterLines;
    }
}

namespace {
// Scanner objects alive in this process, in the order of their latest successful Open; the
// control proxy reaches the last of them. Guarded by g_liveMutex, which a destructor takes before
// anything of the object is torn down.
std::mutex g_liveMutex;
// The pointers own nothing. Open adds an object and the destructor removes it, so an entry is
// valid only while g_liveMutex is held.
std::vector<ScannerObject*>& LiveObjects() {
    static std::vector<ScannerObject*> objects;
    return objects;
}
}  // namespace

// f runs with g_liveMutex held, which makes the object's destructor wait until f returns. The
// mutex is not recursive, so f must not open a scanner object or destroy one on this thread.
HRESULT ScannerObject::WithLatestOpened(const std::function<HRESULT(IVirtualScannerControl*)>& f) {
    std::lock_guard lock(g_liveMutex);
    if (LiveObjects().empty())
        return E_UNEXPECTED;
    return f(static_cast<IVirtualScannerControl*>(LiveObjects().back()));
}

// The object leaves the live list first, waiting for a running WithLatestOpened, and only then
// closes its connections.
ScannerObject::~ScannerObject() {
    {
        std::lock_guard lock(g_liveMutex);
        auto& live = LiveObjects();
        // Does nothing for an object that had no successful Open.
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
    }
    std::map<DWORD, std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        // The map is emptied under mutex_ but the connections are closed after it is released,
        // because CloseConnection locks mutex_ itself and would deadlock otherwise.
        connections.swap(connections_);
    }
    for (auto& [h, c] : connections) CloseConnection(*c);
}

// Maps each interface to its flag in the description; Scanner needs no flag. FindInterface,
// Prepare and the comparison in Open all decide by this one table, so a new interface needs its
// case here.
bool ScannerObject::Offers(const Description& d, Itf itf) {
    switch (itf) {
        case Itf::Scanner:
            return true;
        case Itf::ADF2:
            return d.hasADF2;
        case Itf::ADF3:
            return d.hasADF3;
        case Itf::ADF4:
            return d.hasADF4;
        case Itf::XPA:
            return d.hasXPA;
        case Itf::XPA2:
            return d.hasXPA2;
        case Itf::XPA3:
            return d.hasXPA3;
        case Itf::XPATemplate:
            return d.hasXPATemplate;
        case Itf::DeviceValues:
            return d.hasDeviceValues;
        case Itf::Compression:
            return d.hasCompression;
        case Itf::LampTimer:
            return d.hasLampTimer;
        case Itf::ControlPanel:
            return d.hasControlPanel;
        case Itf::HWProperty:
            return d.hasHWProperty;
        case Itf::Sensor:
            return d.hasSensor;
        case Itf::Reserve:
            return d.hasReserve;
        case Itf::SPF:
            return d.hasSPF;
        case Itf::Resolution:
            return d.hasResolution;
        case Itf::ResCCD:
            return d.hasResCCD;
        case Itf::Events:
            return d.hasEvents;
    }
    // Reached only for a value that is none of the enumerators.
    return false;
}

// Each interface is a separate base of the object, so the cast must name the exact one to yield
// the right pointer. No reference is added here, and an unknown or refused IID gives nullptr.
void* ScannerObject::FindInterface(REFIID riid) {
    // IUnknown is answered through IScanner each time, because COM compares IUnknown pointers to
    // tell whether two interfaces belong to the same object.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IScanner))
        return static_cast<IScanner*>(this);
    if (IsEqualIID(riid, IID_IVirtualScannerControl))
        return static_cast<IVirtualScannerControl*>(this);
    // Copied under the mutex because an Open on another thread may be setting bound_. The copy
    // also keeps the description alive during the checks below.
    std::shared_ptr<const Description> d;
    {
        std::lock_guard lock(mutex_);
        d = bound_;
    }
    // An unbound object answers every interface. Once an Open has bound it to a device with
    // hasADF4 false, a request for IADF4 gets nullptr.
    auto offered = [&](Itf itf) { return !d || Offers(*d, itf); };
    if (IsEqualIID(riid, IID_IADF2) && offered(Itf::ADF2))
        return static_cast<IADF2*>(this);
    if (IsEqualIID(riid, IID_IADF3) && offered(Itf::ADF3))
        return static_cast<IADF3*>(this);
    if (IsEqualIID(riid, IID_IADF4) && offered(Itf::ADF4))
        return static_cast<IADF4*>(this);
    if (IsEqualIID(riid, IID_IXPA) && offered(Itf::XPA))
        return static_cast<IXPA*>(this);
    if (IsEqualIID(riid, IID_IXPA2) && offered(Itf::XPA2))
        return static_cast<IXPA2*>(this);
    if (IsEqualIID(riid, IID_IXPA3) && offered(Itf::XPA3))
        return static_cast<IXPA3*>(this);
    if (IsEqualIID(riid, IID_IXPATemplate) && offered(Itf::XPATemplate))
        return static_cast<IXPATemplate*>(this);
    if (IsEqualIID(riid, IID_IDeviceValues) && offered(Itf::DeviceValues))
        return static_cast<IDeviceValues*>(this);
    if (IsEqualIID(riid, IID_ICompression) && offered(Itf::Compression))
        return static_cast<ICompression*>(this);
    if (IsEqualIID(riid, IID_ILampTimer) && offered(Itf::LampTimer))
        return static_cast<ILampTimer*>(this);
    if (IsEqualIID(riid, IID_IControlPanel) && offered(Itf::ControlPanel))
        return static_cast<IControlPanel*>(this);
    if (IsEqualIID(riid, IID_IHWProperty) && offered(Itf::HWProperty))
        return static_cast<IHWProperty*>(this);
    if (IsEqualIID(riid, IID_ISensor) && offered(Itf::Sensor))
        return static_cast<ISensor*>(this);
    if (IsEqualIID(riid, IID_IReserve) && offered(Itf::Reserve))
        return static_cast<IReserve*>(this);
    if (IsEqualIID(riid, IID_ISPF) && offered(Itf::SPF))
        return static_cast<ISPF*>(this);
    if (IsEqualIID(riid, IID_IResolution) && offered(Itf::Resolution))
        return static_cast<IResolution*>(this);
    if (IsEqualIID(riid, IID_IResCCD) && offered(Itf::ResCCD))
        return static_cast<IResCCD*>(this);
    if (IsEqualIID(riid, IID_IEvents) && offered(Itf::Events))
        return static_cast<IEvents*>(this);
    return nullptr;
}

namespace {
// The journal entry of the call running on this thread: bodies add what they answer to it.
thread_local Args* t_callArgs = nullptr;
// Restores the previous pointer instead of clearing it. An event sink called from a body may start
// another operation on the same thread, and the outer call must get its own entry back afterwards.
struct CallArgsScope {
    explicit CallArgsScope(Args* args) : previous(t_callArgs) { t_callArgs = args; }
    ~CallArgsScope() { t_callArgs = previous; }
    Args* previous;
};
}  // namespace

void Out(const char* name, unsigned long long value) {
    // Outside a body there is no entry to add to, and the value is dropped.
    if (t_callArgs)
        t_callArgs->push_back(Arg(name, value));
}

// args is a copy owned by this call. The body's Out calls append to it, so the journal shows what
// was asked followed by what was answered.
HRESULT ScannerObject::Run(const char* operation, Args args, DWORD* pdwStatus, const Body& body) {
    Result r;
    // A matching fault supplies both hr and status and the body does not run, so the operation has
    // no effect and its other output parameters stay untouched. The "injected" entry tells such a
    // failure from a real one in the journal.
    if (faults_.Check(operation, &r.hr, &r.status)) {
        args.emplace_back("injected", "1");
    } else {
        // Exceptions must not cross a COM method, so they become results here. Values the body
        // passed to Out before throwing are still journaled.
        try {
            CallArgsScope scope(&args);
            r = body();
        } catch (const std::bad_alloc&) {
            r = {E_OUTOFMEMORY, HERR_OUT_OF_MEMORY};
        } catch (...) {
            r = {E_FAIL, HERR_UNKNOWN};
        }
    }
    // The status pointer is optional. When given, it is written on success too, with 0 unless the
    // body answers another status.
    if (pdwStatus)
        *pdwStatus = r.status;
    // Recorded after the body, so entries stand in order of completion: a Lock that waits appears
    // after the calls that finished meanwhile.
    journal_.Record(operation, args, r.hr, r.status);
    return r.hr;
}

// The returned shared_ptr keeps the connection alive for the running operation even if another
// thread closes the handle.
std::shared_ptr<ScannerObject::Connection> ScannerObject::Find(DWORD h) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(h);
    return it == connections_.end() ? nullptr : it->second;
}

// The checks go from handle to interface to lock, and the first failure decides the answer. On
// success *conn holds the connection for the caller.
ScannerObject::Result ScannerObject::Prepare(DWORD h, Itf itf, Access access,
                                             std::shared_ptr<Connection>* conn) {
    *conn = Find(h);
    if (!*conn)
        return {E_HANDLE, HERR_INVALID_SESSION};
    // The description comes from the connection's own device, not from bound_.
    const Description& d = (*conn)->device->desc();
    if (!Offers(d, itf))
        return {E_NOTIMPL, HERR_NOT_IMPLEMENTED};
    // Queries pass without the lock, and so do changes on a device that does not require it.
    // lockDepth is guarded by mutex_, hence the short lock here.
    if (access == Access::Change && d.requireLock) {
        std::lock_guard lock(mutex_);
        if ((*conn)->lockDepth == 0)
            return {E_FAIL, HERR_SCANNER_NOT_LOCKED};
    }
    return {};
}

HRESULT ScannerObject::Operate(const Operation& op, Args args, DWORD* pdwStatus,
                               std::initializer_list<const void*> required,
                               const ConnectionBody& body) {
    // The handle first, with room for what the body answers.
    Args entry;
    entry.reserve(args.size() + 3);
    entry.push_back(Arg("h", op.h));
    for (auto& a : args) entry.push_back(std::move(a));
    return Run(op.name, std::move(entry), pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        // The null check comes after Prepare, so a call with both a bad handle and a null pointer
        // answers E_HANDLE, not E_POINTER.
        if (Result r = Prepare(op.h, op.itf, op.access, &c); FAILED(r.hr))
            return r;
        for (const void* p : required)
            if (!p)
                return {E_POINTER, HERR_INVALID_PARAMETER};
        return body(*c);
    });
}

// Call this with no mutex held: a sink may call back into the object, and the mutexes are not
// recursive. What a sink returns is ignored, and the list is cleared so that no event is delivered
// twice.
void ScannerObject::Notify(std::vector<Notification>& notes) {
    for (Notification& n : notes)
        if (n.sink)
            n.sink->OnHeronEvent(n.handle, n.event, n.param);
    notes.clear();
}

// ---- IScanner: connections, the lock and the lamps ----------------------------------------------

HRESULT ScannerObject::Open(LPCWSTR wszDevName, WORD wIOType, DWORD* phConnection,
                            DWORD* pdwStatus) {
    // Goes through Run rather than Operate because there is no connection yet to look up.
    return Run(
        "Open", {TextArg("device", wszDevName), Arg("ioType", wIOType)}, pdwStatus,
        [&]() -> Result {
            if (!wszDevName || !phConnection)
                return {E_POINTER, HERR_INVALID_PARAMETER};
            if (wIOType != H_IO_USB && wIOType != H_IO_IP && wIOType != H_IO_USB_OVER_IP)
                return {E_INVALIDARG, HERR_INVALID_PARAMETER};
            const std::string name = Utf16ToUtf8(wszDevName);
            std::shared_ptr<const Description> desc;
            std::string error;
            LoadResult loaded = LoadResult::Ok;
            // The device the object was made for is loaded already (its file and images read);
            // bound_ never changes on such an object.
            if (boundAtCreation_ && !boundDevice_.empty() && name == boundDevice_)
                desc = bound_;
            else
                loaded = LoadDescription(name, &desc, &error);
            switch (loaded) {
                case LoadResult::Ok:
                    break;
                case LoadResult::NotFound:
                    std::fprintf(stderr, "wren-sim: %s\n", error.c_str());
                    return {E_FAIL, HERR_SCANNER_NOT_FOUND};
                case LoadResult::Invalid:
                    std::fprintf(stderr, "wren-sim: %s\n", error.c_str());
                    return {E_FAIL, HERR_INVALID_TOOLKIT};
            }
            {
                // Comparing and binding happen under one lock. Of two first Opens running at once,
                // one binds the object and the other is compared with it.
                std::lock_guard lock(mutex_);
                if (bound_) {
                    // Relies on Events being the last enumerator, so that 0 to 18 covers them all.
                    // An interface added after it would not be compared.
                    for (int i = 0; i <= static_cast<int>(Itf::Events); ++i)
                        if (Offers(*bound_, static_cast<Itf>(i)) !=
                            Offers(*desc, static_cast<Itf>(i))) {
                            std::fprintf(
                                stderr,
                                "wren-sim: %s: the device (model %s) offers other interfaces "
                                "than the model '%s' this toolkit object was made for\n",
                                name.c_str(), desc->model.c_str(), bound_->model.c_str());
                            return {E_FAIL, HERR_SCANNER_NOT_FOUND};
                        }
                } else {
                    // The binding outlasts Close, so later Opens on this object may use another
                    // device only if it offers the same set of interfaces.
                    bound_ = desc;
                }
            }
            // Runs at each successful Open of an object not bound at creation. Fault rules are
            // added to those present, and a zero or false setting leaves the current one in force:
            // after a device with a delay of 50, one with 0 keeps 50.
            if (!boundAtCreation_) {
                journal_.SetFile(desc->journalFile);
                for (const Fault& f : desc->faults) faults_.Add(f);
                std::lock_guard lock(mutex_);
                if (desc->readDelayMs)
                    readDelayMs_ = desc->readDelayMs;
                if (desc->stallReads)
                    stallReads_ = true;
                if (desc->endPageAfterLines)
                    endPageAfterLines_ = desc->endPageAfterLines;
            }
            // The connection is filled in completely before it enters the map, since other threads
            // can find it from then on.
            auto c = std::make_shared<Connection>();
            c->handle = g_nextHandle++;
            c->ioType = wIOType;
            c->device = VirtualDevice::Acquire(desc);
            c->lock = std::make_unique<PathLock>(c->device->LockPath());
            c->reserveLock = std::make_unique<PathLock>(c->device->ReservePath());
            {
                std::lock_guard lock(mutex_);
                connections_[c->handle] = c;
            }
            {
                // mutex_ is released by now. WithLatestOpened holds g_liveMutex while f runs, so
                // taking g_liveMutex under mutex_ here could deadlock with an f that needs mutex_.
                std::lock_guard lock(g_liveMutex);
                auto& live = LiveObjects();
                // Removing before appending keeps each object in the list once: with A and B
                // listed, another Open on A gives B, A.
                live.erase(std::remove(live.begin(), live.end(), this), live.end());
                live.push_back(this);
            }
            *phConnection = c->handle;
            Out("handle", c->handle);
            return {};
        });
}

// Both callers take the connection out of the map first, so no new operation can find it, though
// one already running may still hold it. The caller must not hold mutex_.
void ScannerObject::CloseConnection(Connection& c) {
    std::vector<Notification> notes;
    {
        std::unique_lock lock(mutex_);
        EndScanLocked(c, &notes);
        if (c.reserved)
            c.reserveLock->Unlock();
        c.reserved = false;
        // One Unlock is enough at any depth, because only the first Lock took the path lock and
        // the nested ones merely counted.
        if (c.lockDepth > 0) {
            c.device->DeviceLockHeld(false);
            c.lock->Unlock();
        }
        c.lockDepth = 0;
        c.sink.reset();
        c.sinkEvents = 0;
    }
    // Wakes the threads waiting on cv_ so that they look again at the changed state.
    cv_.notify_all();
    notes.clear();  // no events once the connection is gone
}

HRESULT ScannerObject::Close(DWORD h, DWORD* pdwStatus) {
    return Run("Close", {Arg("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        {
            // Lookup and removal share one lock, so when two threads close the same handle, one
            // succeeds and the other gets E_HANDLE.
            std::lock_guard lock(mutex_);
            auto it = connections_.find(h);
            if (it == connections_.end())
                return {E_HANDLE, HERR_INVALID_SESSION};
            c = it->second;
            connections_.erase(it);
        }
        CloseConnection(*c);
        return {};
    });
}

HRESULT ScannerObject::Lock(DWORD h, DWORD dwFlags, DWORD dwTimeoutMs, DWORD* pdwStatus) {
    // Declared as Query, since a Change would demand the very lock this call is meant to take on
    // devices with requireLock.
    return Operate({"Lock", h, Itf::Scanner, Access::Query},
                   {Arg("flags", dwFlags), Arg("timeout", dwTimeoutMs)}, pdwStatus, {},
                   [&](Connection& c) -> Result {
                       if (dwFlags != 0)
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       // Admits one Lock at a time per connection. Without it two threads could
                       // both see depth 0 and both go for the path lock; now the second finds
                       // depth 1 and raises it to 2.
                       std::lock_guard one(c.lockMutex);
                       {
                           std::lock_guard lock(mutex_);
                           if (c.lockDepth > 0) {
                               ++c.lockDepth;
                               return {};
                           }
                       }
                       // Waits without holding the object, so that other calls go on meanwhile.
                       if (!c.lock->Lock(dwTimeoutMs))
                           return {E_FAIL, HERR_SCANNER_LOCK_FAILED};
                       // A Close during the wait saw depth 0 and released nothing, so the path
                       // lock just gained has to be given back here. Checking the map and setting
                       // the depth under one lock leaves no gap for a Close between them.
                       std::lock_guard lock(mutex_);
                       if (!connections_.count(h)) {  // closed while waiting
                           c.lock->Unlock();
                           return {E_HANDLE, HERR_INVALID_SESSION};
                       }
                       c.lockDepth = 1;
                       c.device->DeviceLockHeld(true);
                       return {};
                   });
}

HRESULT ScannerObject::Unlock(DWORD h, DWORD* pdwStatus) {
    return Operate({"Unlock", h, Itf::Scanner, Access::Query}, {}, pdwStatus, {},
                   [&](Connection& c) -> Result {
                       std::lock_guard lock(mutex_);
                       if (c.lockDepth == 0)
                           return {E_FAIL, HERR_SCANNER_NOT_LOCKED};
                       // After two Locks the depth is 2: the first Unlock leaves 1 and keeps the
                       // path lock, the second reaches 0 and releases it. The device is told
                       // first, while the path lock still keeps others out.
                       if (--c.lockDepth == 0) {
                           c.device->DeviceLockHeld(false);
                           c.lock->Unlock();
                       }
                       return {};
                   });
}

HRESULT ScannerObject::GetLampStatus(DWORD h, BYTE* pbOn, DWORD* pdwStatus) {
    return Operate({"GetLampStatus", h, Itf::Scanner, Access::Query}, {}, pdwStatus, {pbOn},
                   [&](Connection& c) -> Result {
                       VirtualDevice& dev = *c.device;
                       // Lamp state belongs to the device and is guarded by its mutex, not by the
                       // object's mutex_.
                       std::lock_guard lock(dev.mutex);
                       dev.UpdateLamps(GetTickCount64());
                       *pbOn = dev.flatbedLamp.on;
                       Out("on", *pbOn);
                       return {};
                   });
}

// Works in three steps: fetch the sink under mutex_, change the lamps under the device's mutex,
// then notify with neither held. The two mutexes are not nested here.
ScannerObject::Result ScannerObject::LampSwitch(Connection& c, bool xpa, bool on) {
    VirtualDevice& dev = *c.device;
    if (xpa && !dev.desc().xpa.bHasXPA)
        return {E_FAIL, HERR_XPA_LAMP_FAILED};
    std::vector<Notification> notes;
    ComPtr<IHeronEventSink> sink;
    {
        // The sink stays null unless the connection subscribed to the warm-up event. The ComPtr
        // keeps it alive if the connection closes before Notify runs.
        std::lock_guard objectLock(mutex_);
        if (c.sinkEvents & H_EVENT_LAMP_WARMUP)
            sink = c.sink;
    }
    {
        std::lock_guard lock(dev.mutex);
        const ULONGLONG now = GetTickCount64();
        dev.UpdateLamps(now);
        LampState& lamp = xpa ? dev.xpaLamp : dev.flatbedLamp;
        LampState& other = xpa ? dev.flatbedLamp : dev.xpaLamp;
        // Switching on a lamp that is already on does not restart its warm-up time or send an
        // event; only lastUse moves. Switching off leaves the other lamp and the prepared state
        // alone.
        if (on && !lamp.on) {
            lamp.on = true;
            lamp.onSince = now;
            other.on = false;  // one lamp at a time
            dev.prepared = false;
            if (sink)
                notes.push_back({sink, c.handle, H_EVENT_LAMP_WARMUP, lamp.warmupSeconds});
        } else if (!on) {
            lamp.on = false;
        }
        // Stamped for every request, including one to switch off.
        lamp.lastUse = now;
    }
    Notify(notes);
    return {};
}

// A Change, so on a device with requireLock it fails with HERR_SCANNER_NOT_LOCKED until the
// connection has called Lock.
HRESULT ScannerObject::LampOn(DWORD h, DWORD* pdwStatus) {
    return Operate({"LampOn", h, Itf::Scanner, Access::Change}, {}, pdwStatus, {},
                   [&](Connection& c) { return LampSwitch(c, false, true); });
}
HRESULT ScannerObject::LampOff(DWORD h, DWORD* pdwStatus) {
    return Operate({"LampOff", h, Itf::Scanner, Access::Change}, {}, pdwStatus, {},
                   [&](Connection& c) { return LampSwitch(c, false, false); });
}

HRESULT ScannerObject::GetScannerCapabilities(DWORD h, SCANNER_CAPABILITIES* pCaps,
                                              DWORD* pdwStatus) {
    // The member pointer tells Caps which record of the description to answer with.
    return Caps("GetScannerCapabilities", h, Itf::Scanner, pCaps, &Description::scanner, pdwStatus);
}

HRESULT ScannerObject::FinishOpen(DWORD h, DWORD* pdwStatus) {
    return Operate({"FinishOpen", h, Itf::Scanner, Access::Query}, {}, pdwStatus, {},
                   [&](Connection& c) -> Result {
                       // finished is set under mutex_, and calling this again changes nothing.
                       std::lock_guard lock(mutex_);
                       c.finished = true;
                       return {};
                   });
}

}  // namespace wren::sim
