/*
 * Carries one open device through its scans on top of the driver. Open creates the driver, opens
 * the device and probes its sources to build the options; Start sets up a page from those options
 * and prepares a line converter; Read then hands out the page's bytes, either straight from the
 * driver or converted line by line. The state, the open-page flag and the counts of bytes left tie
 * these calls together, and EndPage is the common way out of a page. A cancel is only a flag,
 * which Start and the read path look at between driver calls.
 */
#include "sane/scanner_handle.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "frontend/components.h"
#include "sane/debug.h"
#include "sane/status_map.h"

namespace wren::sanebackend {
namespace {

using frontend::ScanSource;

// How long one scan2 call waits in blocking mode before the reader looks at the cancel flag.
constexpr ULONG kReadWaitMs = 100;
// Input lines gathered for the converter per call: about this many bytes.
constexpr size_t kConvertChunkBytes = 1u << 20;

// A source to try and the scan properties that select it. The adf and duplex flags also name what
// the device must report before the source is tried.
struct Candidate {
    ScanSource source;
    bool xpa, adf, negative, duplex;
};
// The order is kept in the source option, and the first one accepted becomes the default.
constexpr Candidate kCandidates[] = {
    {ScanSource::Flatbed, false, false, false, false},
    {ScanSource::ADF, false, true, false, false},
    {ScanSource::ADFDuplex, false, true, false, true},
    {ScanSource::Transparency, true, false, false, false},
    {ScanSource::Negative, true, false, true, false},
};

}  // namespace

// Sets out only on success. On failure the handle is destroyed on return, and its destructor
// closes what open_ and pageOpen_ say is open.
SANE_Status ScannerHandle::Open(const std::string& device, std::unique_ptr<ScannerHandle>* out) {
    std::unique_ptr<ScannerHandle> h(new ScannerHandle);
    HRESULT hr = CoCreateInstance(CLSID_WrenAio, nullptr, CLSCTX_INPROC_SERVER, IID_IWren16,
                                  h->driver_.put_void());
    if (FAILED(hr)) {
        Debug(1, "cannot create the driver: 0x%08X", static_cast<unsigned>(hr));
        return SANE_STATUS_IO_ERROR;
    }
    hr = frontend::OpenDevice(h->driver_.get(), device, 1);
    if (FAILED(hr)) {
        Debug(1, "cannot open '%s': 0x%08X, toolkit failure %s", device.c_str(),
              static_cast<unsigned>(hr), frontend::ToolkitFailureText(h->driver_.get()).c_str());
        // open_ is still false, so the destructor would not do this.
        h->driver_->closeDriver();  // a device opened before the failure is closed again
        if (hr == WREN_E_SCANNER_NOT_FOUND || hr == WREN_E_INVALID_SCANNER_TOOLKIT)
            return SANE_STATUS_INVAL;  // no such device
        return StatusOf(hr);
    }
    // Set before the probe, so that a failed probe closes the device through the destructor.
    h->open_ = true;
    const SANE_Status status = h->ProbeSources();
    if (status != SANE_STATUS_GOOD)
        return status;
    *out = std::move(h);
    return SANE_STATUS_GOOD;
}

// The sources the device offers, each with its scan area and resolutions as the driver answers
// them for that source's scan properties.
SANE_Status ScannerHandle::ProbeSources() {
    IWren16* d = driver_.get();
    // The results of the calls below are not checked; these values stand wherever a call leaves
    // its output unchanged.
    char adf = 0, duplex = 0, colour = 1;
    SCANNER_TYPE type = FLATBED;
    d->adfAvailable(&adf);
    if (adf)
        d->getDuplexAvailable(&duplex);
    d->getScannerType(&type);
    d->scannerHasColor(&colour);
    std::vector<SourceCaps> sources;
    for (const Candidate& c : kCandidates) {
        if ((c.source == ScanSource::Flatbed && type == SCROLL_FED) || (c.adf && !adf) ||
            (c.duplex && !duplex))
            continue;
        _SCAN_PROPS_4 props{};
        props.useXPA = c.xpa;
        props.useADF = c.adf;
        props.photoNegative = c.negative;
        props.duplex = c.duplex;
        _GEOM_CONTROL geom{};
        // The geometry is read after firstScanInit4 because it is wanted for the properties just
        // set. A source that fails here or has no area is left out, and the others are still
        // offered.
        if (FAILED(d->firstScanInit4(&props)) || FAILED(d->getGeomControl(&geom)) ||
            geom.maxExtentX <= 0 || geom.maxExtentY <= 0)
            continue;
        SourceCaps s;
        s.source = c.source;
        s.widthMm = frontend::UnitsToMm(geom.maxExtentX);
        s.heightMm = frontend::UnitsToMm(geom.maxExtentY);
        // Reads at most 25 entries, even if the reported list size is larger.
        for (LONG i = 0; i < geom.listXResSize && i < 25; ++i)
            if (geom.listXRes[i] > 0)
                s.resolutions.push_back(geom.listXRes[i]);
        // std::unique removes only neighbouring duplicates, so the list is sorted first: 300, 150,
        // 300 becomes 150, 300. OptionSet also expects ascending order.
        std::sort(s.resolutions.begin(), s.resolutions.end());
        s.resolutions.erase(std::unique(s.resolutions.begin(), s.resolutions.end()),
                            s.resolutions.end());
        LONG minRes = geom.minResX, maxRes = geom.maxResX;
        // A limit missing from the geometry is asked for separately, for the same source.
        if (minRes <= 0)
            d->minResolution(c.xpa, c.adf, &minRes);
        if (maxRes <= 0)
            d->maxResolutionX(c.xpa, c.adf, &maxRes);
        // Keeps the range usable whatever was answered: the minimum is at least 1 and the maximum
        // not below it, so 0 and 0 give 1..1.
        s.minResolution = std::max<LONG>(1, minRes);
        s.maxResolution = std::max<LONG>(s.minResolution, maxRes);
        ULONG depth = 8;
        s.deep = SUCCEEDED(d->maxPixelDepth(c.xpa, c.adf, &depth)) && depth >= 16;
        Debug(2, "source %s: %.1f x %.1f mm, %zu resolutions, %d..%d dpi%s", SourceName(s.source),
              s.widthMm, s.heightMm, s.resolutions.size(), s.minResolution, s.maxResolution,
              s.deep ? ", 16 bits" : "");
        sources.push_back(std::move(s));
    }
    if (sources.empty()) {
        Debug(1, "the device offers no source the driver can set up");
        return SANE_STATUS_IO_ERROR;
    }
    options_ = std::make_unique<OptionSet>(std::move(sources), colour != 0);
    return SANE_STATUS_GOOD;
}

// Goes from the inside out: stop the running scan, end the page, then close the device.
ScannerHandle::~ScannerHandle() {
    if (pageOpen_) {
        if (state_ == State::Scanning)
            driver_->cancelScan();
        driver_->scanTerm();
    }
    if (open_)
        driver_->closeDriver();
}

const SANE_Option_Descriptor* ScannerHandle::Descriptor(SANE_Int option) const {
    return options_->Descriptor(option);
}

SANE_Status ScannerHandle::Control(SANE_Int option, SANE_Action action, void* value,
                                   SANE_Int* info) {
    // Reading options stays possible during a page; set requests are refused until the page has
    // ended.
    if (state_ == State::Scanning && action != SANE_ACTION_GET_VALUE)
        return SANE_STATUS_DEVICE_BUSY;  // the page in progress was set up with the old values
    return options_->Control(option, action, value, info);
}

SANE_Status ScannerHandle::Parameters(SANE_Parameters* p) {
    if (!p)
        return SANE_STATUS_INVAL;
    // Exact from the start of a page to its end; otherwise what the options will give.
    if (state_ != State::Scanning || !converter_) {
        *p = options_->Estimate();
        return SANE_STATUS_GOOD;
    }
    const imaging::LineConverter& c = *converter_;
    *p = {};
    p->format = c.outputChannels() == 3 ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    p->last_frame = SANE_TRUE;
    // Size and depth come from the page setup and the converter, so they may differ from the
    // estimate given before Start.
    p->pixels_per_line = static_cast<SANE_Int>(setup_.width);
    p->lines = static_cast<SANE_Int>(setup_.height);
    p->bytes_per_line = static_cast<SANE_Int>(c.outputBytesPerLine());
    p->depth = c.outputBits();
    return SANE_STATUS_GOOD;
}

SANE_Status ScannerHandle::Start() {
    // A cancel that came before this start belonged to the page before.
    cancelRequested_.store(false);
    // Starting during a page gives up the old page; it is cancelled and closed before the new one
    // is set up.
    if (state_ == State::Scanning) {
        driver_->cancelScan();
        EndPage(State::Idle);
    }
    state_ = State::Idle;
    converter_.reset();
    // Each page begins in blocking mode. SetIoMode works only while scanning, so it has to be
    // called again after every Start.
    nonBlocking_ = false;
    IWren16* d = driver_.get();
    const frontend::PageRequest request = options_->Request();
    // The feeder is asked before any page is opened, so an empty one needs no clean-up.
    if (request.feeder()) {
        char ready = 0;
        const HRESULT hr = d->adfReady(&ready);
        if (FAILED(hr))
            return StatusOf(hr);
        if (!ready) {
            Debug(2, "the document feeder is empty");
            return SANE_STATUS_NO_DOCS;
        }
    }
    // The callback returns false once a cancel is requested, which lets the setup stop early.
    const frontend::SetupResult r =
        frontend::SetUpPage(d, request, &setup_, [this] { return !cancelRequested_.load(); });
    // Taken over before the result is checked: the setup can fail with the page already open, and
    // EndPage calls scanTerm only if this flag is set.
    pageOpen_ = setup_.secondScanInit;
    if (!r.ok()) {
        Debug(1, "%s failed: 0x%08X, toolkit failure %s", r.step, static_cast<unsigned>(r.hr),
              frontend::ToolkitFailureText(d).c_str());
        EndPage(State::Idle);
        return r.hr == WREN_E_CANCEL_PRESSED ? SANE_STATUS_CANCELLED : StatusOf(r.hr);
    }
    try {
        converter_.emplace(setup_.width, setup_.in, setup_.settings);
    } catch (const std::invalid_argument& e) {
        Debug(1, "the device's lines cannot be converted: %s", e.what());
        EndPage(State::Idle);
        return SANE_STATUS_INVAL;
    }
    const imaging::LineConverter& c = *converter_;
    identity_ = c.IsIdentity();
    // Widened before multiplying: 28000 lines of 160000 bytes are 4,480,000,000, more than 32 bits
    // hold.
    inputLeft_ = static_cast<uint64_t>(setup_.height) * c.inputBytesPerLine();
    outputLeft_ = static_cast<uint64_t>(setup_.height) * c.outputBytesPerLine();
    endedEarly_ = false;
    // In SANE's one-bit format a set bit is black, so white is 0x00; with 8 or 16 bits it is the
    // highest value, all bits set.
    white_ = c.outputBits() == 1 ? 0x00 : 0xFF;
    carried_ = 0;
    stagedPos_ = stagedEnd_ = 0;
    if (!identity_) {
        const size_t line = c.inputBytesPerLine();
        // Whole lines only: at 7650 bytes a line, 1048576 / 7650 gives 137 lines. The outer limit
        // leaves room for one line longer than the chunk, the inner one prevents a division by
        // zero.
        input_.resize(line * std::max<size_t>(1, kConvertChunkBytes / std::max<size_t>(1, line)));
        staged_.resize(c.outputBytesPerLine());
    }
    // Pull passes this to the page's first scan2 call and 0 to the later ones, so each page has to
    // set it again.
    phase_ = 2;
    // Set last, so every failed return above leaves the handle idle.
    state_ = State::Scanning;
    Debug(2, "page: %lu x %lu pixels at %ld dpi, %zu bytes per line%s",
          static_cast<unsigned long>(setup_.width), static_cast<unsigned long>(setup_.height),
          static_cast<long>(setup_.geom.resX), c.outputBytesPerLine(),
          identity_ ? ", as the driver delivers" : ", converted");
    return SANE_STATUS_GOOD;
}

void ScannerHandle::EndPage(State next) {
    if (pageOpen_) {
        HRESULT hr = driver_->scanTerm();
        // A worker that did not stop in time was given up on; the second call finds no worker
        // and releases the device.
        if (hr == WREN_E_SCANNER_COMMUNICATION_FAILED)
            hr = driver_->scanTerm();
        if (FAILED(hr))
            Debug(1, "scanTerm failed: 0x%08X", static_cast<unsigned>(hr));
        // Cleared even when scanTerm failed, so neither a second EndPage nor the destructor ends
        // the same page again.
        pageOpen_ = false;
    }
    state_ = next;
}

// Closes the page before the error is reported; a further Read then finds no scan in progress
// until the next Start.
SANE_Status ScannerHandle::Fail(SANE_Status status) {
    EndPage(State::Idle);
    return status;
}

SANE_Status ScannerHandle::CancelPage() {
    Debug(2, "cancelled");
    driver_->cancelScan();
    EndPage(State::Idle);
    // The cancel has now been reported, so the next Read does not report it a second time.
    cancelRequested_.store(false);
    return SANE_STATUS_CANCELLED;
}

// Fetches up to want bytes. Zero bytes with ended set mean the end of the data; zero bytes without
// it mean that nothing is ready yet, which happens only in non-blocking mode.
SANE_Status ScannerHandle::Pull(BYTE* buffer, size_t want, size_t* got, bool* ended) {
    *got = 0;
    *ended = false;
    for (;;) {
        // Looked at before every scan2 call. While blocking, each call waits kReadWaitMs, so a
        // cancel is noticed after about 100 ms even if no data arrives.
        if (cancelRequested_.load())
            return SANE_STATUS_CANCELLED;
        ULONG actual = 0;
        const HRESULT hr = driver_->scan2(phase_, buffer, static_cast<ULONG>(want), &actual,
                                          static_cast<ULONG>(converter_->inputBytesPerLine()),
                                          nonBlocking_ ? 0 : kReadWaitMs);
        phase_ = 0;
        if (hr == WREN_S_WAITING) {
            if (nonBlocking_)
                return SANE_STATUS_GOOD;
            continue;
        }
        if (FAILED(hr)) {
            Debug(1, "scan2 failed: 0x%08X, toolkit failure %s", static_cast<unsigned>(hr),
                  frontend::ToolkitFailureText(driver_.get()).c_str());
            return StatusOf(hr);
        }
        *got = actual;
        *ended = actual == 0;
        return SANE_STATUS_GOOD;
    }
}

SANE_Status ScannerHandle::Read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
    if (length)
        *length = 0;
    if (!data || !length || maxLength < 0)
        return SANE_STATUS_INVAL;
    // Stays at EOF for repeated calls until the next Start.
    if (state_ == State::PageDone)
        return SANE_STATUS_EOF;
    // A cancel that came while no page was running is reported once; exchange clears it in the
    // same step.
    if (state_ != State::Scanning)
        return cancelRequested_.exchange(false) ? SANE_STATUS_CANCELLED : SANE_STATUS_INVAL;
    if (cancelRequested_.load())
        return CancelPage();
    // The page is closed by the call after the one that delivered its last byte.
    if (outputLeft_ == 0) {
        EndPage(State::PageDone);
        return SANE_STATUS_EOF;
    }
    // Never more than the page still owes, so the subtraction from outputLeft_ below cannot go
    // under zero.
    size_t max = static_cast<size_t>(std::min<uint64_t>(maxLength, outputLeft_));
    if (max == 0)
        return SANE_STATUS_GOOD;
    size_t n = 0;
    // Staged bytes go first, since they precede anything still to be read.
    if (stagedPos_ < stagedEnd_) {
        // The rest of a converted line that did not fit the caller's last buffer.
        n = std::min(max, stagedEnd_ - stagedPos_);
        std::memcpy(data, staged_.data() + stagedPos_, n);
        stagedPos_ += n;
    } else if (!endedEarly_ && identity_) {
        // The driver copies its worker's buffers straight into the caller's.
        bool ended = false;
        const SANE_Status s =
            Pull(data, static_cast<size_t>(std::min<uint64_t>(max, inputLeft_)), &n, &ended);
        if (s == SANE_STATUS_CANCELLED)
            return CancelPage();
        if (s != SANE_STATUS_GOOD)
            return Fail(s);
        inputLeft_ -= n;
        endedEarly_ = ended;
    } else if (!endedEarly_) {
        const SANE_Status s = ReadConverted(data, max, &n);
        if (s == SANE_STATUS_CANCELLED)
            return CancelPage();
        if (s != SANE_STATUS_GOOD)
            return Fail(s);
    }
    // Waits until the staged rest is gone. If 300 of 2550-byte lines are missing, 765,000 bytes of
    // white follow over as many calls as the caller's buffer needs.
    if (endedEarly_ && n == 0 && stagedPos_ >= stagedEnd_) {
        // The sheet was shorter than the window: the announced lines are completed in white.
        n = max;
        std::memset(data, white_, n);
    }
    outputLeft_ -= n;
    *length = static_cast<SANE_Int>(n);
    return SANE_STATUS_GOOD;
}

// Whole input lines converted into the caller's buffer when one output line fits it, else one
// line staged and handed over in pieces.
SANE_Status ScannerHandle::ReadConverted(SANE_Byte* data, size_t max, size_t* length) {
    *length = 0;
    const imaging::LineConverter& c = *converter_;
    const size_t inLine = c.inputBytesPerLine(), outLine = c.outputBytesPerLine();
    // With a 32768-byte buffer and 2550-byte output lines, 12 lines fit; the remaining 2168 bytes
    // are left unused in this call.
    const size_t fit = max / outLine;
    // Bytes in carried_ were already taken off inputLeft_, so they are added back to count the
    // lines.
    const uint64_t linesLeft = (inputLeft_ + carried_) / inLine;
    const size_t lines = static_cast<size_t>(
        std::min<uint64_t>({std::max<size_t>(1, fit), input_.size() / inLine, linesLeft}));
    // Loops until at least one whole line is there, as the driver may deliver part of a line.
    while (carried_ < inLine) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(lines * inLine - carried_, inputLeft_));
        size_t got = 0;
        bool ended = false;
        const SANE_Status s = Pull(input_.data() + carried_, want, &got, &ended);
        if (s != SANE_STATUS_GOOD)
            return s;
        if (ended) {
            // The incomplete line is dropped; the caller sees zero bytes and fills its place with
            // white.
            endedEarly_ = true;
            carried_ = 0;
            return SANE_STATUS_GOOD;
        }
        carried_ += got;
        inputLeft_ -= got;
        // The part read so far stays in carried_ and the next call continues after it.
        if (got == 0)
            return SANE_STATUS_GOOD;  // non-blocking, nothing yet
    }
    // No more than lines * inLine bytes were requested in all, so complete is at most lines and
    // the output fits the caller's buffer.
    const size_t complete = carried_ / inLine;
    if (fit >= 1) {
        for (size_t i = 0; i < complete; ++i)
            c.Convert(input_.data() + i * inLine, data + i * outLine, nullptr);
        *length = complete * outLine;
    } else {
        // With a 7650-byte line and a 4096-byte buffer, 4096 bytes go out now and Read delivers
        // the other 3554 from staged_.
        c.Convert(input_.data(), staged_.data(), nullptr);
        std::memcpy(data, staged_.data(), max);
        stagedPos_ = max;
        stagedEnd_ = outLine;
        *length = max;
    }
    const size_t used = (fit >= 1 ? complete : 1) * inLine;
    // Moves the start of an unfinished line to the front; memmove, as the areas may overlap. With
    // 12000 bytes and 5100-byte lines, 10200 are used and 1800 remain.
    std::memmove(input_.data(), input_.data() + used, carried_ - used);
    carried_ -= used;
    return SANE_STATUS_GOOD;
}

SANE_Status ScannerHandle::SetIoMode(SANE_Bool nonBlocking) {
    // The mode belongs to the running page, so it cannot be set before Start.
    if (state_ != State::Scanning)
        return SANE_STATUS_INVAL;
    // scan2 takes a time-out: 0 returns at once when the worker has nothing ready.
    nonBlocking_ = nonBlocking == SANE_TRUE;
    return SANE_STATUS_GOOD;
}

}  // namespace wren::sanebackend
