#include "sim/scanner_object.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/system.h"

namespace wren::sim {
namespace {

std::atomic<DWORD> g_nextHandle{0x101};
constexpr std::chrono::seconds kStallLimit{300};

std::pair<std::string, std::string> A(const char* name, unsigned long long v) {
    return {name, std::to_string(v)};
}
std::pair<std::string, std::string> Hex(const char* name, DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return {name, text};
}
std::pair<std::string, std::string> S(const char* name, LPCWSTR text) {
    if (!text)
        return {name, "(null)"};
    std::string s = Utf16ToUtf8(text);
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == ';')
            c = ' ';
    return {name, s};
}

using Result = std::pair<HRESULT, DWORD>;

}  // namespace

struct ScannerObject::Connection {
    DWORD handle = 0;
    WORD ioType = 0;
    std::shared_ptr<VirtualDevice> device;
    std::mutex lockMutex;  // one Lock call at a time per connection
    std::unique_ptr<PathLock> lock;
    int lockDepth = 0;
    std::unique_ptr<PathLock> reserveLock;
    bool reserved = false;
    bool finished = false;  // FinishOpen called

    std::optional<SCANNER_PARAMETERS> params;
    // The running scan.
    std::mutex scanMutex;  // held while lines are rendered
    bool scanning = false;
    std::atomic<bool> cancelled{false};
    std::unique_ptr<PageRenderer> renderer;
    DWORD totalLines = 0;
    DWORD pageLines = 0;  // lines before the page ends
    DWORD delivered = 0;
    DWORD endOfPageStatus = HERR_SCANNER_END_OF_PAGE;
    DWORD jamAfterLines = 0;  // the sheet jams past this line (0: never)
    DWORD jamLocation = 0;
    bool adfScan = false;
    bool duplexScan = false;
    DWORD lastPercent = 0;

    ComPtr<IHeronEventSink> sink;
    DWORD sinkEvents = 0;
};

namespace {

struct ScanSetup {
    double left = 0, top = 0, width = 0, length = 0;  // 1/300 inch
    uint32_t pixelWidth = 0, pixelHeight = 0;
    OutputFormat format;
    WORD method = 0;
};

bool InList(const BYTE (&list)[8], int value) {
    for (BYTE b : list) {
        if (b == 0)
            break;
        if (b == value)
            return true;
    }
    return false;
}

// Checks scan parameters against what the chosen source offers.
DWORD ValidateParameters(const Description& d, const VirtualDevice& dev,
                         const SCANNER_PARAMETERS& p, ScanSetup* out) {
    struct Limits {
        WORD minRes, maxX, maxY;
        int maxW, maxH;
        DWORD modes, options;
        const BYTE (*colour)[8];
        const BYTE (*grey)[8];
    } lim{};
    switch (p.ScanMethod) {
        case H_SCAN_METHOD_FLATBED: {
            const auto& s = d.scanner;
            if (s.wPaperPath == H_PATH_SCROLL)
                return HERR_INVALID_PARAMETER;  // a scroll-fed scanner has no glass
            lim = {s.wMinResolution,       s.wMaxXResolution,
                   s.wMaxYResolution,      s.sMaxWidth,
                   s.sMaxHeight,           s.dwScanModes,
                   s.dwScanOptions,        &s.byColorBitsPerChannel,
                   &s.byGreyBitsPerChannel};
            break;
        }
        case H_SCAN_METHOD_ADF: {
            if (!d.hasADF2 || !d.adf2.bHasADF)
                return HERR_DIAG_NO_ADF;
            const auto& s = d.adf2;
            const int maxH = std::max<int>({s.sMaxHeight, s.sMaxHeightDuplex,
                                            static_cast<int>(s.dwLongPageMaxHeight),
                                            static_cast<int>(s.dwDuplexLongPageMaxHeight)});
            lim = {s.wMinResolution,
                   s.wMaxXResolution,
                   s.wMaxYResolution,
                   std::max(s.sMaxWidth, s.sMaxWidthDuplex),
                   maxH,
                   s.dwScanModes,
                   s.dwScanOptions,
                   &s.byColorBitsPerChannel,
                   &s.byGreyBitsPerChannel};
            break;
        }
        case H_SCAN_METHOD_XPA_POSITIVE:
        case H_SCAN_METHOD_XPA_NEGATIVE: {
            if (!d.hasXPA || !d.xpa.bHasXPA)
                return HERR_INVALID_PARAMETER;
            const auto& s = d.xpa;
            const auto& m =
                p.ScanMethod == H_SCAN_METHOD_XPA_POSITIVE ? d.mediaPositive : d.mediaNegative;
            int maxW = s.sMaxWidth, maxH = s.sMaxHeight;
            if (dev.selectedTemplate && *dev.selectedTemplate < d.templates.size()) {
                maxW = d.templates[*dev.selectedTemplate].sMaxWidth;
                maxH = d.templates[*dev.selectedTemplate].sMaxHeight;
            }
            lim = {s.wMinResolution,
                   s.wMaxXResolution,
                   s.wMaxYResolution,
                   maxW,
                   maxH,
                   s.dwScanModes | (d.hasXPA3 ? m.dwScanModes : 0),
                   s.dwScanOptions | (d.hasXPA3 ? m.dwScanOptions : 0),
                   &s.byColorBitsPerChannel,
                   &s.byGreyBitsPerChannel};
            break;
        }
        default:
            return HERR_INVALID_PARAMETER;
    }
    ScanSetup s;
    s.method = p.ScanMethod;
    const DWORD xres = p.XResolution, yres = p.YResolution;
    if (xres < lim.minRes || yres < lim.minRes || xres > lim.maxX || yres > lim.maxY || xres == 0 ||
        yres == 0)
        return HERR_INVALID_PARAMETER;
    if (p.ScanOptions & H_OPT_PIXEL_COORDINATES) {
        s.left = p.PixelLeft * 300.0 / xres;
        s.width = p.PixelWidth * 300.0 / xres;
        s.top = p.PixelTop * 300.0 / yres;
        s.length = p.PixelLength * 300.0 / yres;
    } else {
        s.left = p.PixelLeft, s.width = p.PixelWidth, s.top = p.PixelTop, s.length = p.PixelLength;
    }
    if (s.width <= 0 || s.length <= 0 || s.left + s.width > lim.maxW + 1e-6 ||
        s.top + s.length > lim.maxH + 1e-6)
        return HERR_INVALID_PARAMETER;
    s.pixelWidth = static_cast<uint32_t>(std::floor(s.width * xres / 300.0 + 1e-9));
    s.pixelHeight = static_cast<uint32_t>(std::floor(s.length * yres / 300.0 + 1e-9));
    if (s.pixelWidth == 0 || s.pixelHeight == 0 || s.pixelWidth > 400000)
        return HERR_INVALID_PARAMETER;

    OutputFormat& f = s.format;
    f.scanMode = p.ScanMode;
    f.bitsPerChannel = p.BitsPerChannel;
    f.greyChannel = p.GreyChannel;
    f.infrared = (p.ScanOptions & H_OPT_IR) != 0;
    f.dither = (p.ScanOptions & H_OPT_BW_DITHER) != 0;
    if (p.ScanOptions & H_BW_THRESHOLD) {
        if (p.dwBWThreshold > 255)
            return HERR_INVALID_PARAMETER;
        f.bwThreshold = static_cast<int>(p.dwBWThreshold);
    }
    switch (p.ScanMode) {
        case H_COLOR:
        case H_COLOR_S3L:
        case H_COLOR_S3L_RAW:
            if (!(lim.modes & p.ScanMode) || !InList(*lim.colour, p.BitsPerChannel))
                return HERR_INVALID_PARAMETER;
            if (p.ScanMode != H_COLOR && f.infrared)
                return HERR_INVALID_PARAMETER;
            break;
        case H_GREYSCALE:
        case H_BW: {
            if (!(lim.modes & p.ScanMode))
                return HERR_INVALID_PARAMETER;
            if (p.ScanMode == H_BW ? p.BitsPerChannel != 1 : !InList(*lim.grey, p.BitsPerChannel))
                return HERR_INVALID_PARAMETER;
            if (p.ScanMode == H_BW && f.infrared)
                return HERR_INVALID_PARAMETER;
            const WORD g = p.GreyChannel;
            if (g == 0 || (g & (g - 1)) != 0 || g > H_GREY_CCD_EMULATION ||
                !(d.scanner.wGreyChannels & g))
                return HERR_INVALID_PARAMETER;
            if (g == H_GREY_CCD && d.scanner.wMaxGreyCCDResolution != 0 &&
                (xres > d.scanner.wMaxGreyCCDResolution || yres > d.scanner.wMaxGreyCCDResolution))
                return HERR_INVALID_PARAMETER;
            break;
        }
        default:
            return HERR_INVALID_PARAMETER;
    }
    if ((p.ScanOptions & H_OPT_IR) && !(lim.options & H_OPT_IR))
        return HERR_INVALID_PARAMETER;
    if ((p.ScanOptions & H_OPT_PREVIEW) && !(lim.options & H_OPT_PREVIEW))
        return HERR_INVALID_PARAMETER;
    if (BytesPerLine(f, s.pixelWidth) > 64u * 1024 * 1024)
        return HERR_INVALID_PARAMETER;
    *out = s;
    return 0;
}

}  // namespace

ScannerObject::ScannerObject(std::shared_ptr<const Description> bound)
    : bound_(std::move(bound)), boundAtCreation_(bound_ != nullptr) {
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
std::vector<ScannerObject*>& LiveObjects() {
    static std::vector<ScannerObject*> objects;
    return objects;
}
}  // namespace

HRESULT ScannerObject::WithLatestOpened(const std::function<HRESULT(IVirtualScannerControl*)>& f) {
    std::lock_guard lock(g_liveMutex);
    if (LiveObjects().empty())
        return E_UNEXPECTED;
    return f(static_cast<IVirtualScannerControl*>(LiveObjects().back()));
}

ScannerObject::~ScannerObject() {
    {
        std::lock_guard lock(g_liveMutex);
        auto& live = LiveObjects();
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
    }
    std::map<DWORD, std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& [h, c] : connections) CloseConnection(*c);
}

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
    return false;
}

void* ScannerObject::FindInterface(REFIID riid) {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IScanner))
        return static_cast<IScanner*>(this);
    if (IsEqualIID(riid, IID_IVirtualScannerControl))
        return static_cast<IVirtualScannerControl*>(this);
    std::shared_ptr<const Description> d;
    {
        std::lock_guard lock(mutex_);
        d = bound_;
    }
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
void Out(const char* name, unsigned long long value) {
    if (t_callArgs)
        t_callArgs->push_back(A(name, value));
}
struct CallArgsScope {
    explicit CallArgsScope(Args* args) : previous(t_callArgs) { t_callArgs = args; }
    ~CallArgsScope() { t_callArgs = previous; }
    Args* previous;
};
}  // namespace

HRESULT ScannerObject::Run(const char* operation, Args args, DWORD* pdwStatus, const Body& body) {
    Result r;
    if (faults_.Check(operation, &r.hr, &r.status)) {
        args.emplace_back("injected", "1");
    } else {
        try {
            CallArgsScope scope(&args);
            r = body();
        } catch (const std::bad_alloc&) {
            r = {E_OUTOFMEMORY, HERR_OUT_OF_MEMORY};
        } catch (...) {
            r = {E_FAIL, HERR_UNKNOWN};
        }
    }
    if (pdwStatus)
        *pdwStatus = r.status;
    journal_.Record(operation, args, r.hr, r.status);
    return r.hr;
}

std::shared_ptr<ScannerObject::Connection> ScannerObject::Find(DWORD h) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(h);
    return it == connections_.end() ? nullptr : it->second;
}

ScannerObject::Result ScannerObject::Prepare(DWORD h, Itf itf, bool needsLock,
                                             std::shared_ptr<Connection>* conn) {
    *conn = Find(h);
    if (!*conn)
        return {E_HANDLE, HERR_INVALID_SESSION};
    const Description& d = (*conn)->device->desc();
    if (!Offers(d, itf))
        return {E_NOTIMPL, HERR_NOT_IMPLEMENTED};
    if (needsLock && d.requireLock) {
        std::lock_guard lock(mutex_);
        if ((*conn)->lockDepth == 0)
            return {E_FAIL, HERR_SCANNER_NOT_LOCKED};
    }
    return {};
}

void ScannerObject::Notify(std::vector<Notification>& notes) {
    for (Notification& n : notes)
        if (n.sink)
            n.sink->OnHeronEvent(n.handle, n.event, n.param);
    notes.clear();
}

template <class Rec>
HRESULT ScannerObject::Caps(const char* operation, DWORD h, Itf itf, Rec* out,
                            const Rec Description::*field, DWORD* pdwStatus) {
    return Run(operation, {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, itf, false, &c); FAILED(r.hr))
            return r;
        if (!out)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        *out = c->device->desc().*field;
        return {};
    });
}

// ---- IScanner -----------------------------------------------------------------------------------

HRESULT ScannerObject::Open(LPCWSTR wszDevName, WORD wIOType, DWORD* phConnection,
                            DWORD* pdwStatus) {
    return Run("Open", {S("device", wszDevName), A("ioType", wIOType)}, pdwStatus, [&]() -> Result {
        if (!wszDevName || !phConnection)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        if (wIOType != H_IO_USB && wIOType != H_IO_IP && wIOType != H_IO_USB_OVER_IP)
            return {E_INVALIDARG, HERR_INVALID_PARAMETER};
        const std::string name = Utf16ToUtf8(wszDevName);
        std::shared_ptr<const Description> desc;
        std::string error;
        switch (LoadDescription(name, &desc, &error)) {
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
            std::lock_guard lock(mutex_);
            if (bound_) {
                for (int i = 0; i <= static_cast<int>(Itf::Events); ++i)
                    if (Offers(*bound_, static_cast<Itf>(i)) !=
                        Offers(*desc, static_cast<Itf>(i))) {
                        std::fprintf(stderr,
                                     "wren-sim: %s: the device (model %s) offers other interfaces "
                                     "than the model '%s' this toolkit object was made for\n",
                                     name.c_str(), desc->model.c_str(), bound_->model.c_str());
                        return {E_FAIL, HERR_SCANNER_NOT_FOUND};
                    }
            } else {
                bound_ = desc;
            }
        }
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
            std::lock_guard lock(g_liveMutex);
            auto& live = LiveObjects();
            live.erase(std::remove(live.begin(), live.end(), this), live.end());
            live.push_back(this);
        }
        *phConnection = c->handle;
        Out("handle", c->handle);
        return {};
    });
}

void ScannerObject::CloseConnection(Connection& c) {
    std::vector<Notification> notes;
    {
        std::unique_lock lock(mutex_);
        EndScanLocked(c, &notes);
        if (c.reserved)
            c.reserveLock->Unlock();
        c.reserved = false;
        if (c.lockDepth > 0)
            c.lock->Unlock();
        c.lockDepth = 0;
        c.sink.reset();
        c.sinkEvents = 0;
    }
    cv_.notify_all();
    notes.clear();  // no events once the connection is gone
}

HRESULT ScannerObject::Close(DWORD h, DWORD* pdwStatus) {
    return Run("Close", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        {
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
    return Run("Lock", {A("h", h), A("flags", dwFlags), A("timeout", dwTimeoutMs)}, pdwStatus,
               [&]() -> Result {
                   std::shared_ptr<Connection> c;
                   if (Result r = Prepare(h, Itf::Scanner, false, &c); FAILED(r.hr))
                       return r;
                   if (dwFlags != 0)
                       return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                   std::lock_guard one(c->lockMutex);
                   {
                       std::lock_guard lock(mutex_);
                       if (c->lockDepth > 0) {
                           ++c->lockDepth;
                           return {};
                       }
                   }
                   // Waits without holding the object, so that other calls go on meanwhile.
                   if (!c->lock->Lock(dwTimeoutMs))
                       return {E_FAIL, HERR_SCANNER_LOCK_FAILED};
                   std::lock_guard lock(mutex_);
                   if (!connections_.count(h)) {  // closed while waiting
                       c->lock->Unlock();
                       return {E_HANDLE, HERR_INVALID_SESSION};
                   }
                   c->lockDepth = 1;
                   return {};
               });
}

HRESULT ScannerObject::Unlock(DWORD h, DWORD* pdwStatus) {
    return Run("Unlock", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Scanner, false, &c); FAILED(r.hr))
            return r;
        std::lock_guard lock(mutex_);
        if (c->lockDepth == 0)
            return {E_FAIL, HERR_SCANNER_NOT_LOCKED};
        if (--c->lockDepth == 0)
            c->lock->Unlock();
        return {};
    });
}

HRESULT ScannerObject::GetLampStatus(DWORD h, BYTE* pbOn, DWORD* pdwStatus) {
    return Run("GetLampStatus", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Scanner, false, &c); FAILED(r.hr))
            return r;
        if (!pbOn)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        VirtualDevice& dev = *c->device;
        std::lock_guard lock(dev.mutex);
        dev.UpdateLamps(GetTickCount64());
        *pbOn = dev.flatbedLamp.on;
        Out("on", *pbOn);
        return {};
    });
}

ScannerObject::Result ScannerObject::LampSwitch(DWORD h, bool xpa, bool on) {
    std::shared_ptr<Connection> c;
    if (Result r = Prepare(h, xpa ? Itf::XPA : Itf::Scanner, true, &c); FAILED(r.hr))
        return r;
    VirtualDevice& dev = *c->device;
    if (xpa && !dev.desc().xpa.bHasXPA)
        return {E_FAIL, HERR_XPA_LAMP_FAILED};
    std::vector<Notification> notes;
    ComPtr<IHeronEventSink> sink;
    {
        std::lock_guard objectLock(mutex_);
        if (c->sinkEvents & H_EVENT_LAMP_WARMUP)
            sink = c->sink;
    }
    {
        std::lock_guard lock(dev.mutex);
        const ULONGLONG now = GetTickCount64();
        dev.UpdateLamps(now);
        LampState& lamp = xpa ? dev.xpaLamp : dev.flatbedLamp;
        LampState& other = xpa ? dev.flatbedLamp : dev.xpaLamp;
        if (on && !lamp.on) {
            lamp.on = true;
            lamp.onSince = now;
            other.on = false;  // one lamp at a time
            dev.prepared = false;
            if (sink)
                notes.push_back({sink, h, H_EVENT_LAMP_WARMUP, lamp.warmupSeconds});
        } else if (!on) {
            lamp.on = false;
        }
        lamp.lastUse = now;
    }
    Notify(notes);
    return {};
}

HRESULT ScannerObject::LampOn(DWORD h, DWORD* pdwStatus) {
    return Run("LampOn", {A("h", h)}, pdwStatus, [&] { return LampSwitch(h, false, true); });
}
HRESULT ScannerObject::LampOff(DWORD h, DWORD* pdwStatus) {
    return Run("LampOff", {A("h", h)}, pdwStatus, [&] { return LampSwitch(h, false, false); });
}

HRESULT ScannerObject::GetScannerCapabilities(DWORD h, SCANNER_CAPABILITIES* pCaps,
                                              DWORD* pdwStatus) {
    return Caps("GetScannerCapabilities", h, Itf::Scanner, pCaps, &Description::scanner, pdwStatus);
}

HRESULT ScannerObject::GetBufferInfo(DWORD h, const SCANNER_PARAMETERS* pParams, BUFFER_INFO* pInfo,
                                     DWORD* pdwStatus) {
    Args args = {A("h", h)};
    if (pParams)
        args.insert(args.end(), {A("left", pParams->PixelLeft), A("top", pParams->PixelTop),
                                 A("width", pParams->PixelWidth), A("length", pParams->PixelLength),
                                 A("xres", pParams->XResolution), A("yres", pParams->YResolution),
                                 A("mode", pParams->ScanMode), A("bits", pParams->BitsPerChannel),
                                 A("method", pParams->ScanMethod)});
    return Run("GetBufferInfo", std::move(args), pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Scanner, false, &c); FAILED(r.hr))
            return r;
        if (!pParams || !pInfo)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        ScanSetup s;
        DWORD status;
        {
            std::lock_guard lock(c->device->mutex);
            status = ValidateParameters(c->device->desc(), *c->device, *pParams, &s);
        }
        if (status)
            return {E_INVALIDARG, status};
        *pInfo = BUFFER_INFO{};
        pInfo->PixelWidth = s.pixelWidth;
        pInfo->PixelHeight = s.pixelHeight;
        pInfo->BytesPerLine = BytesPerLine(s.format, s.pixelWidth);
        pInfo->dwChannels = static_cast<DWORD>(ChannelCount(s.format));
        pInfo->dwBitsPerSample = static_cast<DWORD>(BitsPerSample(s.format));
        return {};
    });
}

HRESULT ScannerObject::PrepareScan(DWORD h, DWORD* pdwStatus) {
    return Run("PrepareScan", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Scanner, true, &c); FAILED(r.hr))
            return r;
        std::vector<Notification> notes;
        {
            std::lock_guard objectLock(mutex_);
            if (c->sink && (c->sinkEvents & H_EVENT_CALIBRATION))
                notes.push_back({c->sink, h, H_EVENT_CALIBRATION, 0});
        }
        {
            std::lock_guard lock(c->device->mutex);
            c->device->prepared = true;
        }
        Notify(notes);
        return {};
    });
}

HRESULT ScannerObject::FinishOpen(DWORD h, DWORD* pdwStatus) {
    return Run("FinishOpen", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Scanner, false, &c); FAILED(r.hr))
            return r;
        std::lock_guard lock(mutex_);
        c->finished = true;
        return {};
    });
}

HRESULT ScannerObject::SetScanParameters(DWORD h, const SCANNER_PARAMETERS* pParams,
                                         DWORD* pdwStatus) {
    Args args = {A("h", h)};
    if (pParams)
        args.insert(args.end(),
                    {A("left", pParams->PixelLeft), A("top", pParams->PixelTop),
                     A("width", pParams->PixelWidth), A("length", pParams->PixelLength),
                     A("mode", pParams->ScanMode), Hex("options", pParams->ScanOptions),
                     A("bits", pParams->BitsPerChannel), A("xres", pParams->XResolution),
                     A("yres", pParams->YResolution), A("grey", pParams->GreyChannel),
                     A("method", pParams->ScanMethod)});
    return Run("SetScanParameters", std::move(args), pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Scanner, true, &c); FAILED(r.hr))
            return r;
        if (!pParams)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        ScanSetup s;
        DWORD status;
        {
            std::lock_guard lock(c->device->mutex);
            status = ValidateParameters(c->device->desc(), *c->device, *pParams, &s);
        }
        if (status)
            return {E_INVALIDARG, status};
        std::lock_guard lock(mutex_);
        if (c->scanning)
            return {E_FAIL, HERR_INVALID_PARAMETER};
        c->params = *pParams;
        return {};
    });
}

HRESULT ScannerObject::SetGammaTables(DWORD h, DWORD dwBytesPerChannel, const BYTE* pRed,
                                      const BYTE* pGreen, const BYTE* pBlue, DWORD* pdwStatus) {
    return Run("SetGammaTables", {A("h", h), A("bytesPerChannel", dwBytesPerChannel)}, pdwStatus,
               [&]() -> Result {
                   std::shared_ptr<Connection> c;
                   if (Result r = Prepare(h, Itf::Scanner, true, &c); FAILED(r.hr))
                       return r;
                   if (!pRed || !pGreen || !pBlue)
                       return {E_POINTER, HERR_INVALID_PARAMETER};
                   const SCANNER_CAPABILITIES& caps = c->device->desc().scanner;
                   const DWORD entries = caps.dwGammaEntriesPerChannel;
                   const DWORD bytes = caps.wGammaBytesPerEntry;
                   if (entries == 0 || bytes == 0 ||
                       static_cast<ULONGLONG>(entries) * bytes != dwBytesPerChannel)
                       return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                   GammaTables g;
                   g.maxValue = caps.dwGammaMaxEntryValue;
                   const BYTE* tables[3] = {pRed, pGreen, pBlue};
                   for (int k = 0; k < 3; ++k) {
                       g.entries[k].resize(entries);
                       for (DWORD i = 0; i < entries; ++i) {
                           uint32_t v = 0;
                           for (DWORD b = 0; b < bytes; ++b)
                               v |= static_cast<uint32_t>(tables[k][i * bytes + b]) << (8 * b);
                           g.entries[k][i] = v;
                       }
                   }
                   std::lock_guard lock(c->device->mutex);
                   c->device->gamma = std::move(g);
                   return {};
               });
}

HRESULT ScannerObject::StartScan(DWORD h, DWORD* pdwStatus) {
    ULONGLONG waited = 0;
    HRESULT hr = Run("StartScan", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Scanner, true, &c); FAILED(r.hr))
            return r;
        VirtualDevice& dev = *c->device;
        const Description& d = dev.desc();
        std::optional<SCANNER_PARAMETERS> params;
        {
            std::lock_guard lock(mutex_);
            if (c->scanning)
                return {E_FAIL, HERR_INVALID_PARAMETER};
            params = c->params;
            if (d.hasReserve && d.reservationRequired && !c->reserved)
                return {E_FAIL, HERR_RESERVE_FAILED};
        }
        if (!params)
            return {E_FAIL, HERR_INVALID_PARAMETER};
        const bool xpa = params->ScanMethod >= H_SCAN_METHOD_XPA_POSITIVE;
        // The lamp must be on; a lamp still warming up is waited for, as the device would.
        ULONGLONG wait = 0;
        {
            std::lock_guard lock(dev.mutex);
            const ULONGLONG now = GetTickCount64();
            dev.UpdateLamps(now);
            LampState& lamp = xpa ? dev.xpaLamp : dev.flatbedLamp;
            if (!lamp.on)
                return {E_FAIL, HERR_SCANNER_LAMP_OFF};
            const ULONGLONG ready = lamp.onSince + lamp.warmupSeconds * 1000ull;
            if (now < ready)
                wait = ready - now;
        }
        if (wait) {
            Sleep(static_cast<DWORD>(wait));
            waited = wait;
        }
        ScanSetup s;
        Page page;
        DWORD pageLines = 0;
        bool duplex = false;
        DWORD jamAfter = 0, jamWhere = 0;
        {
            std::lock_guard lock(dev.mutex);
            if (DWORD status = ValidateParameters(d, dev, *params, &s))
                return {E_FAIL, status};
            pageLines = s.pixelHeight;
            if (params->ScanMethod == H_SCAN_METHOD_FLATBED) {
                page = {d.glass.image, d.glass.offsetX, d.glass.offsetY, d.lidColour, false};
            } else if (params->ScanMethod == H_SCAN_METHOD_ADF) {
                if (!dev.inPath || dev.pageScanned)
                    return {E_FAIL, HERR_ADF_EMPTY};
                const Sheet& sheet = *dev.inPath;
                const bool flip = (dev.adfOptions & H_ADF_OPT_FLIP_DUPLEX_PAGE_DATA) != 0;
                if (dev.showingBack) {
                    const Placement& p = sheet.back ? *sheet.back : Placement{};
                    page = {p.image, p.offsetX, p.offsetY, d.adfBackground, !flip};
                    if (!sheet.back)
                        page.background = Sample{};
                } else {
                    page = {sheet.front.image, sheet.front.offsetX, sheet.front.offsetY,
                            d.adfBackground, false};
                }
                duplex = !dev.showingBack && (dev.adfOptions & H_ADF_OPT_DUPLEX);
                jamAfter = sheet.jamAfterLines;
                jamWhere = sheet.jamLocation;
                // The page ends where the sheet ends, when the feeder can tell.
                if (d.adf2.bCanDetectEndOfPage && s.top + s.length > sheet.length) {
                    const double left = std::max(0.0, sheet.length - s.top);
                    pageLines = static_cast<DWORD>(std::min<double>(
                        s.pixelHeight, std::ceil(left * params->YResolution / 300.0)));
                }
            } else {
                double ox = 0, oy = 0;
                if (dev.selectedTemplate && *dev.selectedTemplate < d.templates.size()) {
                    ox = d.templates[*dev.selectedTemplate].sOriginX;
                    oy = d.templates[*dev.selectedTemplate].sOriginY;
                }
                page = {d.film.image, d.film.offsetX - ox, d.film.offsetY - oy, d.xpaLight, false};
            }
            s.format.matrix = dev.matrix;
            s.format.gamma = dev.gamma;
            LampState& lamp = xpa ? dev.xpaLamp : dev.flatbedLamp;
            lamp.lastUse = GetTickCount64();
        }
        auto renderer = std::make_unique<PageRenderer>(
            page, s.left, s.top, s.pixelWidth, params->XResolution, params->YResolution, s.format);
        std::vector<Notification> notes;
        {
            std::lock_guard lock(mutex_);
            if (endPageAfterLines_)
                pageLines = std::min(pageLines, endPageAfterLines_);
            std::lock_guard scan(c->scanMutex);
            c->renderer = std::move(renderer);
            c->scanning = true;
            c->cancelled = false;
            c->totalLines = s.pixelHeight;
            c->pageLines = pageLines;
            c->delivered = 0;
            c->lastPercent = 0;
            c->adfScan = params->ScanMethod == H_SCAN_METHOD_ADF;
            c->duplexScan = duplex;
            c->jamAfterLines = jamAfter;
            c->jamLocation = jamWhere;
            c->endOfPageStatus =
                c->adfScan ? d.adfEndOfPageStatus : static_cast<DWORD>(HERR_SCANNER_END_OF_PAGE);
            if (c->sink) {
                if (c->sinkEvents & H_EVENT_SCAN)
                    notes.push_back({c->sink, h, H_EVENT_SCAN, 1});
                if ((c->sinkEvents & H_EVENT_S3L_SCAN) && params->ScanMode != H_COLOR &&
                    (params->ScanMode & (H_COLOR_S3L | H_COLOR_S3L_RAW)))
                    notes.push_back({c->sink, h, H_EVENT_S3L_SCAN, 1});
                if ((c->sinkEvents & H_EVENT_IR_SCAN) && (params->ScanOptions & H_OPT_IR))
                    notes.push_back({c->sink, h, H_EVENT_IR_SCAN, 1});
            }
        }
        Notify(notes);
        return {};
    });
    if (waited)
        journal_.Record("WarmupWait", {A("h", h), A("ms", waited)}, S_OK, 0);
    return hr;
}

void ScannerObject::EndScanLocked(Connection& c, std::vector<Notification>* notes) {
    if (!c.scanning)
        return;
    c.scanning = false;
    {
        std::lock_guard scan(c.scanMutex);
        c.renderer.reset();
    }
    VirtualDevice& dev = *c.device;
    {
        std::lock_guard lock(dev.mutex);
        if (c.adfScan && dev.inPath) {
            if (c.duplexScan) {
                dev.backPending = true;  // the back follows the front
                dev.pageScanned = true;
            } else {
                dev.inPath.reset();
                dev.showingBack = false;
                dev.pageScanned = false;
            }
        }
        dev.flatbedLamp.lastUse = dev.xpaLamp.lastUse = GetTickCount64();
    }
    DWORD count = 0;
    if (dev.desc().hasDeviceValues && dev.ReadValue(H_DEVICE_VALUE_SCAN_COUNT, &count))
        dev.WriteValue(H_DEVICE_VALUE_SCAN_COUNT, count + 1);
    if (c.sink && (c.sinkEvents & H_EVENT_SCAN))
        notes->push_back({c.sink, c.handle, H_EVENT_SCAN, 0});
}

HRESULT ScannerObject::EndScan(DWORD h, DWORD* pdwStatus) {
    return Run("EndScan", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Scanner, true, &c); FAILED(r.hr))
            return r;
        std::vector<Notification> notes;
        {
            std::lock_guard lock(mutex_);
            EndScanLocked(*c, &notes);
        }
        cv_.notify_all();
        Notify(notes);
        return {};
    });
}

HRESULT ScannerObject::GetScanProgress(DWORD h, DWORD* pdwLinesRead, DWORD* pdwStatus) {
    return Run("GetScanProgress", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Scanner, false, &c); FAILED(r.hr))
            return r;
        if (!pdwLinesRead)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        std::lock_guard scan(c->scanMutex);
        *pdwLinesRead = c->delivered;
        return {};
    });
}

HRESULT ScannerObject::ReadScanData(DWORD h, BYTE* pBuffer, DWORD dwBytesWanted,
                                    DWORD* pdwBytesRead, DWORD* pdwStatus) {
    return Run("ReadScanData", {A("h", h), A("wanted", dwBytesWanted)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Scanner, true, &c); FAILED(r.hr))
            return r;
        if (!pBuffer || !pdwBytesRead)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        *pdwBytesRead = 0;
        DWORD delay;
        {
            std::lock_guard lock(mutex_);
            if (!c->scanning)
                return {E_FAIL, HERR_INVALID_PARAMETER};
            delay = readDelayMs_;
        }
        if (delay)
            Sleep(delay);
        {
            // A stalled read waits for a release, a cancel, the end of the scan or a close.
            std::unique_lock lock(mutex_);
            const unsigned generation = stallGeneration_;
            // Real time bounds it, so that a test that forgets a stall does not hang.
            const bool woken = cv_.wait_for(lock, kStallLimit, [&] {
                return !stallReads_ || stallGeneration_ != generation || c->cancelled ||
                       !c->scanning || !connections_.count(h);
            });
            if (!woken)
                return {E_FAIL, HERR_SCANNER_COMMUNICATION_FAILED};
            if (c->cancelled)
                return {E_ABORT, HERR_CANCEL_PRESSED};
            if (!c->scanning || !connections_.count(h))
                return {E_FAIL, HERR_INVALID_PARAMETER};
        }
        std::vector<Notification> notes;
        Result result;
        ComPtr<IHeronEventSink> sink;
        {
            std::lock_guard lock(mutex_);
            if (c->sinkEvents & H_EVENT_PERCENT_COMPLETE)
                sink = c->sink;
        }
        {
            // Never the object's lock inside this one: EndScan takes them the other way round.
            std::lock_guard scan(c->scanMutex);
            if (!c->renderer)
                return {E_FAIL, HERR_INVALID_PARAMETER};
            const DWORD bpl = c->renderer->bytesPerLine();
            const DWORD wantedLines = dwBytesWanted / bpl;
            if (wantedLines == 0)
                return {E_INVALIDARG, HERR_INVALID_PARAMETER};
            const DWORD left = c->pageLines > c->delivered ? c->pageLines - c->delivered : 0;
            const DWORD lines = std::min(wantedLines, left);
            if (c->jamAfterLines && c->delivered + lines > c->jamAfterLines) {
                std::lock_guard devLock(c->device->mutex);
                c->device->jamLocation = c->jamLocation;
                return {E_FAIL, HERR_ADF_JAMMED};
            }
            for (DWORD i = 0; i < lines; ++i)
                c->renderer->RenderLine(c->delivered + i, pBuffer + i * bpl);
            c->delivered += lines;
            *pdwBytesRead = lines * bpl;
            Out("read", *pdwBytesRead);
            // The page ended before the window did, or a read went past its end.
            if ((c->delivered >= c->pageLines && c->pageLines < c->totalLines) ||
                (lines == 0 && left == 0))
                result.status = c->endOfPageStatus;
            if (sink && c->totalLines) {
                const DWORD percent =
                    static_cast<DWORD>(static_cast<ULONGLONG>(c->delivered) * 100 / c->totalLines);
                if (percent / 10 > c->lastPercent / 10 || (percent == 100 && c->lastPercent != 100))
                    notes.push_back({sink, h, H_EVENT_PERCENT_COMPLETE, percent});
                c->lastPercent = percent;
            }
        }
        Notify(notes);
        return result;
    });
}

// ---- IADF2 .. IADF4 -----------------------------------------------------------------------------

HRESULT ScannerObject::GetADFCapabilities(DWORD h, ADF_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Caps("GetADFCapabilities", h, Itf::ADF2, pCaps, &Description::adf, pdwStatus);
}

HRESULT ScannerObject::GetSheetCount(DWORD h, DWORD* pdwSheets, DWORD* pdwStatus) {
    return Run("GetSheetCount", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ADF2, false, &c); FAILED(r.hr))
            return r;
        if (!pdwSheets)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        std::lock_guard lock(c->device->mutex);
        *pdwSheets = static_cast<DWORD>(c->device->tray.size());
        return {};
    });
}

HRESULT ScannerObject::GetADFReady(DWORD h, BYTE* pbReady, DWORD* pdwStatus) {
    return Run("GetADFReady", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ADF2, false, &c); FAILED(r.hr))
            return r;
        if (!pbReady)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        VirtualDevice& dev = *c->device;
        std::lock_guard lock(dev.mutex);
        *pbReady = dev.desc().adf2.bHasADF && (dev.backPending || !dev.tray.empty());
        Out("ready", *pbReady);
        return {};
    });
}

HRESULT ScannerObject::GetADF2Capabilities(DWORD h, ADF2_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Caps("GetADF2Capabilities", h, Itf::ADF2, pCaps, &Description::adf2, pdwStatus);
}

HRESULT ScannerObject::SetADFOptions(DWORD h, DWORD dwOptions, DWORD* pdwStatus) {
    return Run("SetADFOptions", {A("h", h), Hex("options", dwOptions)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ADF2, true, &c); FAILED(r.hr))
            return r;
        const DWORD supported = c->device->desc().adf2.dwADFOptions;
        // One page at a time is what every feeder can do.
        DWORD allowed = supported | H_ADF_OPT_SINGLEPAGE_FLOW;
        if (supported & H_ADF_OPT_DUPLEX)
            allowed |= H_ADF_OPT_FLIP_DUPLEX_PAGE_DATA;
        if (dwOptions & ~allowed)
            return {E_INVALIDARG, HERR_INVALID_PARAMETER};
        std::lock_guard lock(c->device->mutex);
        c->device->adfOptions = dwOptions;
        return {};
    });
}

HRESULT ScannerObject::ADFEndOfJob(DWORD h, DWORD* pdwStatus) {
    return Run("ADFEndOfJob", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ADF2, true, &c); FAILED(r.hr))
            return r;
        VirtualDevice& dev = *c->device;
        std::lock_guard lock(dev.mutex);
        dev.inPath.reset();  // a sheet left in the path goes out
        dev.backPending = dev.showingBack = dev.pageScanned = false;
        return {};
    });
}

HRESULT ScannerObject::PaperFeed(DWORD h, DWORD* pdwPageLength, DWORD* pdwStatus) {
    return Run("PaperFeed", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ADF2, true, &c); FAILED(r.hr))
            return r;
        if (!pdwPageLength)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        VirtualDevice& dev = *c->device;
        const Description& d = dev.desc();
        std::lock_guard lock(dev.mutex);
        *pdwPageLength = 0;
        if (!d.adf2.bHasADF)
            return {E_FAIL, HERR_DIAG_NO_ADF};
        if (dev.backPending && dev.inPath) {
            dev.backPending = false;
            dev.showingBack = true;
            dev.pageScanned = false;
        } else {
            if (dev.tray.empty()) {
                dev.inPath.reset();
                return {E_FAIL, HERR_ADF_EMPTY};
            }
            Sheet sheet = dev.tray.front();
            dev.tray.pop_front();
            dev.backPending = dev.showingBack = dev.pageScanned = false;
            if (sheet.feedStatus) {
                dev.inPath.reset();
                dev.jamLocation = sheet.jamLocation;
                return {E_FAIL, sheet.feedStatus};
            }
            dev.inPath = std::move(sheet);
        }
        if (d.adf2.bCanFeedAndDetectPageLength)
            *pdwPageLength = static_cast<DWORD>(dev.inPath->length / 30);
        Out("length", *pdwPageLength);
        Out("back", dev.showingBack);
        return {};
    });
}

HRESULT ScannerObject::GetADF3Capabilities(DWORD h, ADF3_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Caps("GetADF3Capabilities", h, Itf::ADF3, pCaps, &Description::adf3, pdwStatus);
}

HRESULT ScannerObject::GetDuplexEnabled(DWORD h, BYTE* pbEnabled, DWORD* pdwStatus) {
    return Run("GetDuplexEnabled", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ADF3, false, &c); FAILED(r.hr))
            return r;
        if (!pbEnabled)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        VirtualDevice& dev = *c->device;
        std::lock_guard lock(dev.mutex);
        *pbEnabled = dev.desc().adf3.bHasHWDuplexToggle ? dev.duplexToggle
                                                        : (dev.adfOptions & H_ADF_OPT_DUPLEX) != 0;
        Out("enabled", *pbEnabled);
        return {};
    });
}

HRESULT ScannerObject::SetDuplexEnabled(DWORD h, BYTE bEnabled, DWORD* pdwStatus) {
    return Run("SetDuplexEnabled", {A("h", h), A("enabled", bEnabled)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ADF3, true, &c); FAILED(r.hr))
            return r;
        const ADF3_CAPABILITIES& caps = c->device->desc().adf3;
        if (!caps.bHasHWDuplexToggle || !(caps.byDuplexToggleType & H_SW_CONTROL))
            return {E_NOTIMPL, HERR_NOT_IMPLEMENTED};
        std::lock_guard lock(c->device->mutex);
        c->device->duplexToggle = bEnabled != 0;
        return {};
    });
}

HRESULT ScannerObject::BeginADFJob(DWORD h, DWORD* pdwStatus) {
    return Run("BeginADFJob", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ADF3, true, &c); FAILED(r.hr))
            return r;
        std::lock_guard lock(c->device->mutex);
        c->device->adfJobActive = true;
        return {};
    });
}

HRESULT ScannerObject::EndADFJob(DWORD h, DWORD* pdwStatus) {
    return Run("EndADFJob", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ADF3, true, &c); FAILED(r.hr))
            return r;
        std::lock_guard lock(c->device->mutex);
        c->device->adfJobActive = false;
        return {};
    });
}

HRESULT ScannerObject::GetADF4Capabilities(DWORD h, ADF4_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Caps("GetADF4Capabilities", h, Itf::ADF4, pCaps, &Description::adf4, pdwStatus);
}

HRESULT ScannerObject::GetInTrayCapabilities(DWORD h, DWORD dwTray, ADF_INTRAY_CAPABILITIES* pCaps,
                                             DWORD* pdwStatus) {
    return Run("GetInTrayCapabilities", {A("h", h), A("tray", dwTray)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ADF4, false, &c); FAILED(r.hr))
            return r;
        if (!pCaps)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        const Description& d = c->device->desc();
        if (dwTray >= d.adf4.wNumInputTrays)
            return {E_INVALIDARG, HERR_INVALID_PARAMETER};
        const ADF3_CAPABILITIES& a = d.adf3;
        ADF_INTRAY_CAPABILITIES t{};
        t.bCanDetectEndOfPage = a.bCanDetectEndOfPage;
        t.bCanFeedAndDetectPageLength = a.bCanFeedAndDetectPageLength;
        t.bHasHWDuplexToggle = a.bHasHWDuplexToggle;
        t.bReversesPageOrder = a.bReversesPageOrder;
        t.byDuplexToggleType = a.byDuplexToggleType;
        t.dwADFOptions = a.dwADFOptions;
        t.wOpticalResolution = a.wOpticalResolution;
        t.wMaxXResolution = a.wMaxXResolution;
        t.wMaxYResolution = a.wMaxYResolution;
        t.wMinResolution = a.wMinResolution;
        t.sMaxWidthSensor = t.sMaxWidthInputTray = a.sMaxWidth;
        t.sMinWidthSensor = t.sMinWidthInputTray = a.sMinWidth;
        t.sMaxHeightSensor = t.sMaxHeightInputTray = a.sMaxHeight;
        t.sMinHeightSensor = t.sMinHeightInputTray = a.sMinHeight;
        t.sMaxWidthDuplex = a.sMaxWidthDuplex;
        t.sMinWidthDuplex = a.sMinWidthDuplex;
        t.sMaxHeightDuplex = a.sMaxHeightDuplex;
        t.sMinHeightDuplex = a.sMinHeightDuplex;
        t.dwLongPageMaxHeight = a.dwLongPageMaxHeight;
        t.dwDuplexLongPageMaxHeight = a.dwDuplexLongPageMaxHeight;
        t.dwScanModes = a.dwScanModes;
        t.dwScanOptions = a.dwScanOptions;
        t.wGreyChannels = a.wGreyChannels;
        std::memcpy(t.byColorBitsPerChannel, a.byColorBitsPerChannel, 8);
        std::memcpy(t.byGreyBitsPerChannel, a.byGreyBitsPerChannel, 8);
        t.dwGammaEntriesPerChannel = a.dwGammaEntriesPerChannel;
        t.dwGammaMaxEntryValue = a.dwGammaMaxEntryValue;
        t.wGammaBytesPerEntry = a.wGammaBytesPerEntry;
        t.wMaxGreyCCDResolution = a.wMaxGreyCCDResolution;
        t.sOverscanYDelta = a.sOverscanYDelta;
        t.wMaxFeederCapacity = a.wMaxFeederCapacity;
        t.wRotation = a.wRotation;
        *pCaps = t;
        return {};
    });
}

HRESULT ScannerObject::SelectInTray(DWORD h, DWORD dwTray, DWORD* pdwStatus) {
    return Run("SelectInTray", {A("h", h), A("tray", dwTray)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ADF4, true, &c); FAILED(r.hr))
            return r;
        if (dwTray >= c->device->desc().adf4.wNumInputTrays)
            return {E_INVALIDARG, HERR_INVALID_PARAMETER};
        std::lock_guard lock(c->device->mutex);
        c->device->selectedTray = dwTray;
        return {};
    });
}

HRESULT ScannerObject::GetSelectedInTray(DWORD h, DWORD* pdwTray, DWORD* pdwStatus) {
    return Run("GetSelectedInTray", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ADF4, false, &c); FAILED(r.hr))
            return r;
        if (!pdwTray)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        std::lock_guard lock(c->device->mutex);
        *pdwTray = c->device->selectedTray;
        return {};
    });
}

#define WREN_SIM_RESERVED(name)                                    \
    HRESULT ScannerObject::name(DWORD h, DWORD* pdwStatus) {       \
        return Run(#name, {A("h", h)}, pdwStatus, []() -> Result { \
            return {E_NOTIMPL, HERR_NOT_IMPLEMENTED};              \
        });                                                        \
    }
WREN_SIM_RESERVED(ADF4Reserved19)
WREN_SIM_RESERVED(ADF4Reserved20)
WREN_SIM_RESERVED(ADF4Reserved21)
WREN_SIM_RESERVED(ADF4Reserved22)
#undef WREN_SIM_RESERVED

HRESULT ScannerObject::GetJamLocation(DWORD h, DWORD* pdwLocation) {
    return Run("GetJamLocation", {A("h", h)}, nullptr, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ADF4, false, &c); FAILED(r.hr))
            return r;
        if (!pdwLocation)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        std::lock_guard lock(c->device->mutex);
        *pdwLocation = c->device->jamLocation;
        Out("location", *pdwLocation);
        return {};
    });
}

// ---- IXPA .. IXPATemplate -----------------------------------------------------------------------

HRESULT ScannerObject::GetXPACapabilities(DWORD h, XPA_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Caps("GetXPACapabilities", h, Itf::XPA, pCaps, &Description::xpa, pdwStatus);
}

HRESULT ScannerObject::GetXPAReady(DWORD h, BYTE* pbReady, DWORD* pdwStatus) {
    return Run("GetXPAReady", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::XPA, false, &c); FAILED(r.hr))
            return r;
        if (!pbReady)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        *pbReady = c->device->desc().xpa.bHasXPA;
        return {};
    });
}

HRESULT ScannerObject::XPALampOn(DWORD h, DWORD* pdwStatus) {
    return Run("XPALampOn", {A("h", h)}, pdwStatus, [&] { return LampSwitch(h, true, true); });
}
HRESULT ScannerObject::XPALampOff(DWORD h, DWORD* pdwStatus) {
    return Run("XPALampOff", {A("h", h)}, pdwStatus, [&] { return LampSwitch(h, true, false); });
}

HRESULT ScannerObject::GetXPALampStatus(DWORD h, BYTE* pbOn, DWORD* pdwStatus) {
    return Run("GetXPALampStatus", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::XPA2, false, &c); FAILED(r.hr))
            return r;
        if (!pbOn)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        VirtualDevice& dev = *c->device;
        std::lock_guard lock(dev.mutex);
        dev.UpdateLamps(GetTickCount64());
        *pbOn = dev.xpaLamp.on;
        Out("on", *pbOn);
        return {};
    });
}

HRESULT ScannerObject::GetXPA3Capabilities(DWORD h, XPA3_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Caps("GetXPA3Capabilities", h, Itf::XPA3, pCaps, &Description::xpa3, pdwStatus);
}

HRESULT ScannerObject::GetTemplateCapabilities(DWORD h, DWORD dwIndex, TEMPLATE_CAPABILITIES* pCaps,
                                               DWORD* pdwStatus) {
    return Run("GetTemplateCapabilities", {A("h", h), A("index", dwIndex)}, pdwStatus,
               [&]() -> Result {
                   std::shared_ptr<Connection> c;
                   if (Result r = Prepare(h, Itf::XPA3, false, &c); FAILED(r.hr))
                       return r;
                   if (!pCaps)
                       return {E_POINTER, HERR_INVALID_PARAMETER};
                   const auto& templates = c->device->desc().templates;
                   if (dwIndex >= templates.size())
                       return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                   *pCaps = templates[dwIndex];
                   return {};
               });
}

HRESULT ScannerObject::GetMediaCapabilities(DWORD h, DWORD dwMedia, MEDIA_CAPABILITIES* pCaps,
                                            DWORD* pdwStatus) {
    return Run("GetMediaCapabilities", {A("h", h), A("media", dwMedia)}, pdwStatus,
               [&]() -> Result {
                   std::shared_ptr<Connection> c;
                   if (Result r = Prepare(h, Itf::XPA3, false, &c); FAILED(r.hr))
                       return r;
                   if (!pCaps)
                       return {E_POINTER, HERR_INVALID_PARAMETER};
                   const Description& d = c->device->desc();
                   if (dwMedia == H_MEDIA_POSITIVE)
                       *pCaps = d.mediaPositive;
                   else if (dwMedia == H_MEDIA_NEGATIVE)
                       *pCaps = d.mediaNegative;
                   else
                       return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                   return {};
               });
}

HRESULT ScannerObject::GetDetectedTemplate(DWORD h, DWORD* pdwIndex, DWORD* pdwStatus) {
    return Run("GetDetectedTemplate", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::XPATemplate, false, &c); FAILED(r.hr))
            return r;
        if (!pdwIndex)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        const Description& d = c->device->desc();
        if (!d.xpa3.bHardwareTemplateDetect || d.templates.empty())
            return {E_NOTIMPL, HERR_NOT_IMPLEMENTED};
        *pdwIndex = 0;
        return {};
    });
}

HRESULT ScannerObject::SelectTemplate(DWORD h, DWORD dwIndex, DWORD* pdwStatus) {
    return Run("SelectTemplate", {A("h", h), A("index", dwIndex)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::XPATemplate, true, &c); FAILED(r.hr))
            return r;
        if (dwIndex >= c->device->desc().templates.size())
            return {E_INVALIDARG, HERR_TEMPLATE};
        std::lock_guard lock(c->device->mutex);
        c->device->selectedTemplate = dwIndex;
        return {};
    });
}

// ---- Services -----------------------------------------------------------------------------------

HRESULT ScannerObject::GetDeviceValuesCapabilities(DWORD h, DEVICE_VALUES_CAPABILITIES* pCaps,
                                                   DWORD* pdwStatus) {
    return Caps("GetDeviceValuesCapabilities", h, Itf::DeviceValues, pCaps,
                &Description::deviceValuesCaps, pdwStatus);
}

HRESULT ScannerObject::ReadValue(DWORD h, DWORD dwId, DWORD* pdwValue, DWORD* pdwStatus) {
    return Run("ReadValue", {A("h", h), A("id", dwId)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::DeviceValues, false, &c); FAILED(r.hr))
            return r;
        if (!pdwValue)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        if (!c->device->ReadValue(dwId, pdwValue))
            return {E_INVALIDARG, HERR_INVALID_PARAMETER};
        Out("value", *pdwValue);
        return {};
    });
}

HRESULT ScannerObject::WriteValue(DWORD h, DWORD dwId, DWORD dwValue, DWORD* pdwStatus) {
    return Run("WriteValue", {A("h", h), A("id", dwId), A("value", dwValue)}, pdwStatus,
               [&]() -> Result {
                   std::shared_ptr<Connection> c;
                   if (Result r = Prepare(h, Itf::DeviceValues, true, &c); FAILED(r.hr))
                       return r;
                   DWORD old = 0;
                   if (!c->device->ReadValue(dwId, &old))
                       return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                   if (!c->device->WriteValue(dwId, dwValue))
                       return {E_FAIL, HERR_SCANNER_COMMUNICATION_FAILED};
                   return {};
               });
}

HRESULT ScannerObject::GetCompressionCapabilities(DWORD h, COMPRESSION_CAPABILITIES* pCaps,
                                                  DWORD* pdwStatus) {
    return Caps("GetCompressionCapabilities", h, Itf::Compression, pCaps, &Description::compression,
                pdwStatus);
}

HRESULT ScannerObject::SetCompressionType(DWORD h, DWORD dwType, DWORD* pdwStatus) {
    return Run("SetCompressionType", {A("h", h), A("type", dwType)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Compression, true, &c); FAILED(r.hr))
            return r;
        // Sending data uncompressed is always possible.
        const DWORD supported = c->device->desc().compression.dwTypesSupported | H_COMPRESS_NONE;
        if (dwType == 0 || (dwType & (dwType - 1)) || !(dwType & supported))
            return {E_INVALIDARG, HERR_INVALID_PARAMETER};
        std::lock_guard lock(c->device->mutex);
        c->device->compressionType = dwType;
        return {};
    });
}

HRESULT ScannerObject::SetCompressionLongevity(DWORD h, DWORD dwLongevity, DWORD* pdwStatus) {
    return Run("SetCompressionLongevity", {A("h", h), A("longevity", dwLongevity)}, pdwStatus,
               [&]() -> Result {
                   std::shared_ptr<Connection> c;
                   if (Result r = Prepare(h, Itf::Compression, true, &c); FAILED(r.hr))
                       return r;
                   if (!(dwLongevity & c->device->desc().compression.dwLongevity))
                       return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                   std::lock_guard lock(c->device->mutex);
                   c->device->compressionLongevity = dwLongevity;
                   return {};
               });
}

HRESULT ScannerObject::SetCompressionOption(DWORD h, DWORD dwOption, DWORD dwValue,
                                            DWORD* pdwStatus) {
    return Run("SetCompressionOption", {A("h", h), A("option", dwOption), A("value", dwValue)},
               pdwStatus, [&]() -> Result {
                   std::shared_ptr<Connection> c;
                   if (Result r = Prepare(h, Itf::Compression, true, &c); FAILED(r.hr))
                       return r;
                   const COMPRESSION_CAPABILITIES& caps = c->device->desc().compression;
                   if (dwOption != H_COMPRESS_OPT_JPEG_LEVEL || !(caps.dwOptions & dwOption) ||
                       dwValue < caps.dwJpegMinLevel || dwValue > caps.dwJpegMaxLevel)
                       return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                   std::lock_guard lock(c->device->mutex);
                   c->device->jpegLevel = dwValue;
                   return {};
               });
}

HRESULT ScannerObject::SetLampTimeout(DWORD h, DWORD dwValue, DWORD* pdwStatus) {
    return Run("SetLampTimeout", {A("h", h), A("value", dwValue)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::LampTimer, true, &c); FAILED(r.hr))
            return r;
        if (dwValue == 0 || dwValue > 24 * 60)
            return {E_INVALIDARG, HERR_INVALID_PARAMETER};
        std::lock_guard lock(c->device->mutex);
        c->device->lampTimeoutValue = dwValue;
        c->device->lampTimeoutMinutes = dwValue;
        return {};
    });
}

HRESULT ScannerObject::GetControlPanelCapabilities(DWORD h, CONTROL_PANEL_CAPABILITIES* pCaps,
                                                   DWORD* pdwStatus) {
    return Caps("GetControlPanelCapabilities", h, Itf::ControlPanel, pCaps,
                &Description::controlPanel, pdwStatus);
}

HRESULT ScannerObject::GetPanelValue(DWORD h, DWORD dwWhich, DWORD* pdwValue, DWORD* pdwStatus) {
    return Run("GetPanelValue", {A("h", h), A("which", dwWhich)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ControlPanel, false, &c); FAILED(r.hr))
            return r;
        if (!pdwValue)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        if (!(dwWhich & c->device->desc().controlPanel.dwSupportedValues))
            return {E_INVALIDARG, HERR_INVALID_PARAMETER};
        std::lock_guard lock(c->device->mutex);
        *pdwValue = c->device->panelValues[dwWhich];
        return {};
    });
}

HRESULT ScannerObject::SetPanelValue(DWORD h, DWORD dwWhich, DWORD dwValue, DWORD* pdwStatus) {
    return Run("SetPanelValue", {A("h", h), A("which", dwWhich), A("value", dwValue)}, pdwStatus,
               [&]() -> Result {
                   std::shared_ptr<Connection> c;
                   if (Result r = Prepare(h, Itf::ControlPanel, false, &c); FAILED(r.hr))
                       return r;
                   if (!(dwWhich & c->device->desc().controlPanel.dwSupportedValues))
                       return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                   std::lock_guard lock(c->device->mutex);
                   c->device->panelValues[dwWhich] = dwValue;
                   return {};
               });
}

HRESULT ScannerObject::GetSelectedDestination(DWORD h, DWORD* pdwIndex, DWORD* pdwStatus) {
    return Run("GetSelectedDestination", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::ControlPanel, false, &c); FAILED(r.hr))
            return r;
        if (!pdwIndex)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        if (c->device->desc().controlPanel.wDestinationListEntries == 0)
            return {E_FAIL, HERR_NO_DESTINATIONS};
        *pdwIndex = 0;
        return {};
    });
}

HRESULT ScannerObject::ClearDestinations(DWORD h, DWORD* pdwStatus) {
    return Run("ClearDestinations", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        return Prepare(h, Itf::ControlPanel, false, &c);
    });
}

HRESULT ScannerObject::SetPanelString(DWORD h, DWORD dwWhich, LPCWSTR wszText, DWORD cbText,
                                      DWORD* pdwStatus) {
    // The text is read only within cbText: the caller's count is not trusted further.
    std::u16string text;
    if (wszText && cbText >= 2 && cbText % 2 == 0 && cbText <= 64 * 1024) {
        const size_t chars = cbText / 2;
        size_t n = 0;
        while (n < chars && wszText[n]) ++n;
        text.assign(wszText, n);
    }
    return Run("SetPanelString",
               {A("h", h), A("which", dwWhich), {"text", Utf16ToUtf8(text)}, A("bytes", cbText)},
               pdwStatus, [&]() -> Result {
                   std::shared_ptr<Connection> c;
                   if (Result r = Prepare(h, Itf::ControlPanel, false, &c); FAILED(r.hr))
                       return r;
                   if (!wszText)
                       return {E_POINTER, HERR_INVALID_PARAMETER};
                   const CONTROL_PANEL_CAPABILITIES& caps = c->device->desc().controlPanel;
                   if (!caps.bHasControlPanel || dwWhich == 0 || (dwWhich & (dwWhich - 1)) ||
                       !(dwWhich & caps.dwSupportedStrings))
                       return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                   // The count must be the text's bytes with exactly one terminator.
                   if (cbText < 2 || cbText % 2 || text.size() + 1 != cbText / 2)
                       return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                   if (caps.wMaxPanelStringLength && text.size() > caps.wMaxPanelStringLength)
                       return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                   std::lock_guard lock(c->device->mutex);
                   c->device->panelString = text;
                   return {};
               });
}

HRESULT ScannerObject::GetHWPropString(DWORD h, LPCWSTR wszName, LPWSTR* ppwszValue,
                                       DWORD* pdwStatus) {
    return Run("GetHWPropString", {A("h", h), S("name", wszName)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::HWProperty, false, &c); FAILED(r.hr))
            return r;
        if (!wszName || !ppwszValue)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        *ppwszValue = nullptr;
        const auto& props = c->device->desc().stringProperties;
        auto it = props.find(Utf16ToUtf8(wszName));
        if (it == props.end())
            return {E_INVALIDARG, HERR_INVALID_PROPERTY};
        const std::u16string value = Utf8ToUtf16(it->second);
        auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((value.size() + 1) * sizeof(WCHAR)));
        if (!out)
            return {E_OUTOFMEMORY, HERR_OUT_OF_MEMORY};
        std::memcpy(out, value.c_str(), (value.size() + 1) * sizeof(WCHAR));
        *ppwszValue = out;
        return {};
    });
}

HRESULT ScannerObject::GetHWPropDword(DWORD h, LPCWSTR wszName, DWORD* pdwValue, DWORD* pdwStatus) {
    return Run("GetHWPropDword", {A("h", h), S("name", wszName)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::HWProperty, false, &c); FAILED(r.hr))
            return r;
        if (!wszName || !pdwValue)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        const std::string name = Utf16ToUtf8(wszName);
        VirtualDevice& dev = *c->device;
        const auto& props = dev.desc().dwordProperties;
        if (auto it = props.find(name); it != props.end()) {
            *pdwValue = it->second;
            return {};
        }
        if (name == "CurrentLampOn") {
            std::lock_guard lock(dev.mutex);
            dev.UpdateLamps(GetTickCount64());
            *pdwValue = dev.xpaLamp.on       ? H_LAMP_XPA
                        : dev.flatbedLamp.on ? H_LAMP_FLATBED
                                             : H_LAMP_NONE;
            return {};
        }
        return {E_INVALIDARG, HERR_INVALID_PROPERTY};
    });
}

HRESULT ScannerObject::GetSensorCapabilities(DWORD h, SENSOR_CAPABILITIES* pCaps,
                                             DWORD* pdwStatus) {
    return Caps("GetSensorCapabilities", h, Itf::Sensor, pCaps, &Description::sensor, pdwStatus);
}

HRESULT ScannerObject::GetRGBMatrix(DWORD h, DOUBLE* pMatrix, DWORD* pdwStatus) {
    return Run("GetRGBMatrix", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Sensor, false, &c); FAILED(r.hr))
            return r;
        if (!pMatrix)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        std::lock_guard lock(c->device->mutex);
        const std::array<double, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const auto& m = c->device->matrix ? *c->device->matrix : identity;
        std::copy(m.begin(), m.end(), pMatrix);
        return {};
    });
}

HRESULT ScannerObject::SetRGBMatrix(DWORD h, const DOUBLE* pMatrix, DWORD* pdwStatus) {
    Args args = {A("h", h)};
    if (pMatrix) {
        std::string m;
        for (int i = 0; i < 9; ++i) {
            char v[32];
            std::snprintf(v, sizeof v, "%s%g", i ? "," : "", pMatrix[i]);
            m += v;
        }
        args.emplace_back("matrix", m);
    }
    return Run("SetRGBMatrix", std::move(args), pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Sensor, true, &c); FAILED(r.hr))
            return r;
        if (!pMatrix)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        if (!c->device->desc().sensor.bHasRGBMatrix)
            return {E_NOTIMPL, HERR_NOT_IMPLEMENTED};
        std::array<double, 9> m;
        for (int i = 0; i < 9; ++i) {
            if (!std::isfinite(pMatrix[i]))
                return {E_INVALIDARG, HERR_INVALID_PARAMETER};
            m[i] = pMatrix[i];
        }
        std::lock_guard lock(c->device->mutex);
        c->device->matrix = m;
        return {};
    });
}

HRESULT ScannerObject::JobReserveHW(DWORD h, DWORD dwFlags, DWORD* pdwStatus) {
    return Run("JobReserveHW", {A("h", h), A("flags", dwFlags)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Reserve, true, &c); FAILED(r.hr))
            return r;
        std::lock_guard lock(mutex_);
        if (c->reserved)
            return {};
        if (!c->reserveLock->Lock(0))
            return {E_FAIL, HERR_RESERVE_BUSY};
        c->reserved = true;
        VirtualDevice& dev = *c->device;
        std::lock_guard devLock(dev.mutex);
        dev.urs = dev.desc().initialUrs;
        dev.ursScript.assign(dev.desc().ursSequence.begin(), dev.desc().ursSequence.end());
        return {};
    });
}

HRESULT ScannerObject::JobReleaseHW(DWORD h, DWORD* pdwStatus) {
    return Run("JobReleaseHW", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Reserve, true, &c); FAILED(r.hr))
            return r;
        std::lock_guard lock(mutex_);
        if (!c->reserved)
            return {E_FAIL, HERR_RESERVE_FAILED};
        c->reserveLock->Unlock();
        c->reserved = false;
        return {};
    });
}

HRESULT ScannerObject::GetUserReadyToScanState(DWORD h, DWORD* pdwUrs, DWORD* pdwStatus) {
    return Run("GetUserReadyToScanState", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Reserve, false, &c); FAILED(r.hr))
            return r;
        if (!pdwUrs)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        {
            std::lock_guard lock(mutex_);
            if (!c->reserved)
                return {E_FAIL, HERR_RESERVE_FAILED};
        }
        VirtualDevice& dev = *c->device;
        std::lock_guard lock(dev.mutex);
        if (!dev.ursScript.empty()) {
            dev.urs = dev.ursScript.front();
            dev.ursScript.pop_front();
        }
        *pdwUrs = dev.urs;
        Out("urs", *pdwUrs);
        return {};
    });
}

HRESULT ScannerObject::SetUserReadyToScanState(DWORD h, DWORD dwUrs, DWORD* pdwStatus) {
    return Run("SetUserReadyToScanState", {A("h", h), A("urs", dwUrs)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Reserve, true, &c); FAILED(r.hr))
            return r;
        if (dwUrs < H_URS_CANCEL || dwUrs > H_URS_START)
            return {E_INVALIDARG, HERR_INVALID_PARAMETER};
        {
            std::lock_guard lock(mutex_);
            if (!c->reserved)
                return {E_FAIL, HERR_RESERVE_FAILED};
        }
        std::lock_guard lock(c->device->mutex);
        c->device->urs = dwUrs;
        c->device->ursScript.clear();
        return {};
    });
}

HRESULT ScannerObject::GetSPFCapabilities(DWORD h, SPF_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Run("GetSPFCapabilities", {A("h", h)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::SPF, false, &c); FAILED(r.hr))
            return r;
        if (!pCaps)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        *pCaps = SPF_CAPABILITIES{};
        pCaps->dwSize = static_cast<DWORD>(c->device->desc().spfText.size());
        pCaps->bEncrypted = c->device->desc().spfEncrypted;
        return {};
    });
}

HRESULT ScannerObject::ReadSPF(DWORD h, DWORD dwSize, BYTE* pBuffer, DWORD* pdwStatus) {
    return Run("ReadSPF", {A("h", h), A("size", dwSize)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::SPF, false, &c); FAILED(r.hr))
            return r;
        if (!pBuffer)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        const std::string& text = c->device->desc().spfText;
        if (dwSize < text.size())
            return {E_INVALIDARG, HERR_INVALID_PARAMETER};
        std::memcpy(pBuffer, text.data(), text.size());
        return {};
    });
}

HRESULT ScannerObject::GetResCapabilities(DWORD h, DWORD dwScanMethod, RES_CAPABILITIES* pCaps,
                                          DWORD* pdwStatus) {
    return Run("GetResCapabilities", {A("h", h), A("method", dwScanMethod)}, pdwStatus,
               [&]() -> Result {
                   std::shared_ptr<Connection> c;
                   if (Result r = Prepare(h, Itf::Resolution, false, &c); FAILED(r.hr))
                       return r;
                   if (!pCaps)
                       return {E_POINTER, HERR_INVALID_PARAMETER};
                   if (dwScanMethod >= H_SCAN_METHOD_COUNT)
                       return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                   *pCaps = c->device->desc().resolution[dwScanMethod];
                   return {};
               });
}

HRESULT ScannerObject::GetResCCDCapabilities(DWORD h, DWORD dwScanMethod,
                                             RESCCD_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Run("GetResCCDCapabilities", {A("h", h), A("method", dwScanMethod)}, pdwStatus,
               [&]() -> Result {
                   std::shared_ptr<Connection> c;
                   if (Result r = Prepare(h, Itf::ResCCD, false, &c); FAILED(r.hr))
                       return r;
                   if (!pCaps)
                       return {E_POINTER, HERR_INVALID_PARAMETER};
                   if (dwScanMethod >= H_SCAN_METHOD_COUNT)
                       return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                   *pCaps = c->device->desc().resCCD[dwScanMethod];
                   return {};
               });
}

HRESULT ScannerObject::GetEventCapabilities(DWORD h, EVENT_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Caps("GetEventCapabilities", h, Itf::Events, pCaps, &Description::events, pdwStatus);
}

HRESULT ScannerObject::SendApplicationEvent(DWORD h, DWORD dwEvent, DWORD* pdwStatus) {
    return Run("SendApplicationEvent", {A("h", h), A("event", dwEvent)}, pdwStatus,
               [&]() -> Result {
                   std::shared_ptr<Connection> c;
                   // A cancel must get through whoever holds the lock.
                   if (Result r = Prepare(h, Itf::Events, false, &c); FAILED(r.hr))
                       return r;
                   const DWORD supported = c->device->desc().events.dwAppEvents;
                   if (dwEvent == 0 || (dwEvent & (dwEvent - 1)) || !(dwEvent & supported))
                       return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                   if (dwEvent == H_EVENT_SW_CANCEL) {
                       {
                           std::lock_guard lock(mutex_);
                           if (c->scanning)
                               c->cancelled = true;
                       }
                       cv_.notify_all();
                   }
                   return {};
               });
}

HRESULT ScannerObject::Subscribe(DWORD h, IUnknown* pSink, DWORD dwEvents, DWORD* pdwStatus) {
    return Run("Subscribe", {A("h", h), Hex("events", dwEvents)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Events, false, &c); FAILED(r.hr))
            return r;
        if (!pSink)
            return {E_POINTER, HERR_INVALID_PARAMETER};
        const DWORD supported = c->device->desc().events.dwDriverEvents;
        if (dwEvents == 0 || (dwEvents & ~supported))
            return {E_INVALIDARG, HERR_INVALID_PARAMETER};
        ComPtr<IHeronEventSink> sink;
        if (FAILED(pSink->QueryInterface(IID_IHeronEventSink, sink.put_void())) || !sink)
            return {E_NOINTERFACE, HERR_INVALID_PARAMETER};
        std::lock_guard lock(mutex_);
        if (c->sink.get() != sink.get())
            c->sinkEvents = 0;
        c->sink = sink;
        c->sinkEvents |= dwEvents;
        return {};
    });
}

HRESULT ScannerObject::Unsubscribe(DWORD h, DWORD dwEvents, DWORD* pdwStatus) {
    return Run("Unsubscribe", {A("h", h), Hex("events", dwEvents)}, pdwStatus, [&]() -> Result {
        std::shared_ptr<Connection> c;
        if (Result r = Prepare(h, Itf::Events, false, &c); FAILED(r.hr))
            return r;
        ComPtr<IHeronEventSink> released;  // released outside the lock
        std::lock_guard lock(mutex_);
        if (!c->sink)
            return {E_FAIL, HERR_INVALID_PARAMETER};
        c->sinkEvents &= ~dwEvents;
        if (c->sinkEvents == 0)
            released = std::move(c->sink);
        return {};
    });
}

// ---- IVirtualScannerControl ---------------------------------------------------------------------

HRESULT ScannerObject::InjectFault(LPCWSTR operation, DWORD nth, DWORD count, HRESULT hr,
                                   DWORD status) {
    if (!operation)
        return E_POINTER;
    if (nth == 0)
        return E_INVALIDARG;
    try {
        faults_.Add({Utf16ToUtf8(operation), nth, count, hr, status});
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT ScannerObject::ClearFaults() {
    faults_.Clear();
    return S_OK;
}

HRESULT ScannerObject::SetReadDelay(DWORD milliseconds) {
    std::lock_guard lock(mutex_);
    readDelayMs_ = milliseconds;
    return S_OK;
}

HRESULT ScannerObject::SetStallReads(BOOL stall) {
    {
        std::lock_guard lock(mutex_);
        stallReads_ = stall != 0;
    }
    cv_.notify_all();
    return S_OK;
}

HRESULT ScannerObject::ReleaseStalledReads() {
    {
        std::lock_guard lock(mutex_);
        ++stallGeneration_;
    }
    cv_.notify_all();
    return S_OK;
}

HRESULT ScannerObject::SetEndPageAfterLines(DWORD lines) {
    std::lock_guard lock(mutex_);
    endPageAfterLines_ = lines;
    return S_OK;
}

namespace {
HRESULT ToTaskString(const std::string& utf8, LPWSTR* out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const std::u16string text = Utf8ToUtf16(utf8);
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!p)
        return E_OUTOFMEMORY;
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *out = p;
    return S_OK;
}
}  // namespace

HRESULT ScannerObject::GetJournal(LPWSTR* ppText) {
    try {
        return ToTaskString(journal_.Text(), ppText);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ScannerObject::ClearJournal() {
    journal_.Clear();
    return S_OK;
}

HRESULT ScannerObject::GetDeviceState(LPWSTR* ppJson) {
    try {
        nlohmann::json j = nlohmann::json::object();
        std::shared_ptr<Connection> c;
        {
            std::lock_guard lock(mutex_);
            if (!connections_.empty())
                c = connections_.begin()->second;
            if (c) {
                j["locked"] = c->lockDepth;
                j["reserved"] = c->reserved;
                j["scanning"] = c->scanning;
                std::lock_guard scan(c->scanMutex);
                j["linesDelivered"] = c->delivered;
            }
        }
        if (c) {
            VirtualDevice& dev = *c->device;
            std::lock_guard lock(dev.mutex);
            dev.UpdateLamps(GetTickCount64());
            j["model"] = dev.desc().model;
            j["lamps"] = {{"flatbed", dev.flatbedLamp.on}, {"xpa", dev.xpaLamp.on}};
            j["feeder"] = {{"sheets", dev.tray.size()},       {"inPath", dev.inPath.has_value()},
                           {"showingBack", dev.showingBack},  {"backPending", dev.backPending},
                           {"options", dev.adfOptions},       {"jobActive", dev.adfJobActive},
                           {"duplexToggle", dev.duplexToggle}};
            j["compression"] = {{"type", dev.compressionType},
                                {"longevity", dev.compressionLongevity},
                                {"jpegLevel", dev.jpegLevel}};
            j["panelString"] = Utf16ToUtf8(dev.panelString);
            j["lampTimeout"] = dev.lampTimeoutValue;
            j["template"] = dev.selectedTemplate ? nlohmann::json(*dev.selectedTemplate)
                                                 : nlohmann::json(nullptr);
            j["matrix"] = dev.matrix ? nlohmann::json(*dev.matrix) : nlohmann::json(nullptr);
            j["gamma"] = dev.gamma.has_value();
            j["prepared"] = dev.prepared;
            j["urs"] = dev.urs;
        }
        return ToTaskString(j.dump(), ppJson);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ScannerObject::LoadFeeder(LPCWSTR wszSheetsJson) {
    if (!wszSheetsJson)
        return E_POINTER;
    try {
        std::shared_ptr<Connection> c;
        {
            std::lock_guard lock(mutex_);
            if (connections_.empty())
                return E_UNEXPECTED;
            c = connections_.begin()->second;
        }
        VirtualDevice& dev = *c->device;
        const ADF2_CAPABILITIES& a = dev.desc().adf2;
        nlohmann::json wrapper = {
            {"model", "feeder"},
            {"adf",
             {{"maxWidth", a.sMaxWidth},
              {"maxHeight", a.sMaxHeight},
              {"longPageMaxHeight", a.dwLongPageMaxHeight},
              {"sheets", nlohmann::json::parse(Utf16ToUtf8(wszSheetsJson))}}}};
        std::string error;
        auto parsed = ParseDescription(wrapper.dump(), "feeder", "", &error);
        if (!parsed) {
            std::fprintf(stderr, "wren-sim: %s\n", error.c_str());
            return E_INVALIDARG;
        }
        std::lock_guard lock(dev.mutex);
        dev.tray.assign(parsed->sheets.begin(), parsed->sheets.end());
        return S_OK;
    } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "wren-sim: feeder: not valid JSON: %s\n", e.what());
        return E_INVALIDARG;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ScannerObject::SetDuplexToggle(BOOL on) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(mutex_);
        if (connections_.empty())
            return E_UNEXPECTED;
        c = connections_.begin()->second;
    }
    std::lock_guard lock(c->device->mutex);
    c->device->duplexToggle = on != 0;
    return S_OK;
}

HRESULT ScannerObject::SetUserReadyState(DWORD urs) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(mutex_);
        if (connections_.empty())
            return E_UNEXPECTED;
        c = connections_.begin()->second;
    }
    std::lock_guard lock(c->device->mutex);
    c->device->urs = urs;
    c->device->ursScript.clear();
    return S_OK;
}

}  // namespace wren::sim
