/*
 * Runs a scan from opened files to closed device. RunScan prepares the outputs, opens the driver
 * and calls ScanPage for each page; that sets the page up, plans the conversion and lets Transfer
 * read raw bytes, cut them into lines and feed the writers. Trouble travels as exceptions
 * (Cancelled, DriverFailure, or a standard or imaging error) that RunScan turns into a message and
 * an exit status. The signal handler and the job share one cancel flag, which is polled between
 * driver calls. Named files get their final names only when JobOutputs::Complete commits them.
 */
#include "tools/wrenscan/scan_job.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "imaging/area_resample.h"
#include "imaging/image_writer.h"
#include "imaging/line_convert.h"
#include "platform/com.h"
#include "platform/system.h"
#include "tools/wrenscan/device_report.h"
#include "tools/wrenscan/libraries.h"
#include "tools/wrenscan/output_target.h"
#include "tools/wrenscan/progress.h"
#include "tools/wrenscan/trace_settings.h"
#include "tools/wrenscan/wrenscan.h"

namespace wren::scantool {
namespace {

// A signal handler may write only a narrow set of objects, and volatile sig_atomic_t is one of
// them. Check, the page setup callback and Transfer poll it.
volatile std::sig_atomic_t g_cancelRequested = 0;

extern "C" void OnInterrupt(int) {
    g_cancelRequested = 1;
}

// Ctrl-C and a plain kill ask the scan to stop for the life of the scan command.
class InterruptGuard {
  public:
    // Clears the flag before installing the handlers, so a request left from an earlier scan does
    // not stop this one.
    InterruptGuard() {
        g_cancelRequested = 0;
        previousInt_ = std::signal(SIGINT, OnInterrupt);
        previousTerm_ = std::signal(SIGTERM, OnInterrupt);
    }
    ~InterruptGuard() {
        // SIG_ERR means the handler could not be installed and no previous one is known; it cannot
        // be passed back to signal, so the default action is set.
        std::signal(SIGINT, previousInt_ == SIG_ERR ? SIG_DFL : previousInt_);
        std::signal(SIGTERM, previousTerm_ == SIG_ERR ? SIG_DFL : previousTerm_);
    }

  private:
    void (*previousInt_)(int);
    void (*previousTerm_)(int);
};

struct Cancelled {};

// A driver call that failed: the step and its result.
struct DriverFailure {
    std::string step;
    HRESULT hr;
};

// Makes each checked driver call a point where a cancel takes effect. A failed result wins over a
// pending cancel; a successful one with a cancel pending throws Cancelled.
void Check(HRESULT hr, const char* step) {
    if (FAILED(hr))
        throw DriverFailure{step, hr};
    if (g_cancelRequested)
        throw Cancelled{};
}

// The open driver; whatever is still set up is ended on the way out, in the order the driver
// expects: the page (scanTerm), then the device (closeDriver).
class DriverSession {
  public:
    // The results are dropped because a destructor has nobody to report them to. The driver_
    // member is released only after this body, so both calls still reach a live interface.
    ~DriverSession() {
        EndPage();
        Close();
    }
    IWren16* operator->() const { return driver_.get(); }
    IWren16* get() const { return driver_.get(); }
    void** put() { return driver_.put_void(); }
    void MarkOpen() { open_ = true; }
    void MarkPageSetUp() { pageSetUp_ = true; }
    bool pageSetUp() const { return pageSetUp_; }
    HRESULT EndPage() {
        if (!pageSetUp_)
            return S_OK;
        // Cleared before the call, so a scanTerm that fails is not repeated by a catch block or
        // the destructor.
        pageSetUp_ = false;
        return driver_->scanTerm();
    }
    HRESULT Close() {
        if (!open_)
            return S_OK;
        // Cleared first for the same reason as in EndPage: closeDriver is called at most once
        // through this session.
        open_ = false;
        return driver_->closeDriver();
    }

  private:
    ComPtr<IWren16> driver_;
    bool open_ = false;
    bool pageSetUp_ = false;
};

// The files of the job: one file for every page (TIFF and PDF), or one per page (--batch), each
// with its infrared companion when that is asked for.
class JobOutputs {
  public:
    explicit JobOutputs(const ScanRequest& r) : r_(r) {}

    // The files page `page` goes to, created now so that a place that cannot be written fails
    // before anything is scanned.
    void PrepareFor(unsigned page) {
        if (!r_.batch && page > 1)
            return;  // the one file takes every page
        // An empty name, possible only without --batch, selects standard output below.
        // CompleteScanRequest has already refused infrared in that case, so the companion always
        // has a name to build on.
        const std::string name = r_.batch ? BatchFileName(r_.batchPattern, page) : r_.outputFile;
        main_.emplace(name.empty() ? OutputTarget::StandardOutput() : OutputTarget::Create(name));
        mainWriter_ = LoadImageWriter(r_.format, main_->file());
        if (r_.infrared) {
            ir_.emplace(OutputTarget::Create(InfraredFileName(name)));
            irWriter_ = LoadImageWriter(r_.format, ir_->file());
        }
    }

    imaging::ImageWriter& main() { return *mainWriter_; }
    imaging::ImageWriter* infrared() { return irWriter_.get(); }
    const std::string& mainPath() const { return main_->path(); }
    // The device gave no infrared channel: no companion file.
    void DropInfrared() {
        // The writer goes before the target because it was given the stream that the target
        // closes. The uncommitted target then deletes its temporary file.
        irWriter_.reset();
        ir_.reset();
    }

    // After page `page`: a batch file is complete.
    void PageDone() {
        if (r_.batch)
            Complete();
    }
    void Complete() {
        // A file without pages is not committed, and resetting its target removes the temporary.
        // Calling this twice is harmless: after a batch page the writers are null, so the final
        // call in RunScan finds nothing to do.
        if (mainWriter_ && mainWriter_->pagesWritten() > 0) {
            // Finish has to precede Commit, which closes the stream the writer uses.
            mainWriter_->Finish();
            main_->Commit();
            written_.push_back(main_->path());
        }
        mainWriter_.reset();
        main_.reset();
        if (irWriter_ && irWriter_->pagesWritten() > 0) {
            irWriter_->Finish();
            ir_->Commit();
            written_.push_back(ir_->path());
        }
        irWriter_.reset();
        ir_.reset();
    }
    const std::vector<std::string>& written() const { return written_; }

  private:
    const ScanRequest& r_;
    // The targets are declared before the writers, so on destruction the writers go first, while
    // their streams are still open.
    std::optional<OutputTarget> main_, ir_;
    std::unique_ptr<imaging::ImageWriter> mainWriter_, irWriter_;
    std::vector<std::string> written_;
};

// 300 dpi; a preview takes the profile's lowest preview resolution of its source, 75 when the
// profile gives none.
unsigned DefaultResolution(IWren16* driver, const ScanRequest& r) {
    if (!r.preview)
        return 300;
    _PREVIEW_RESOLUTIONS preview{};
    if (FAILED(driver->getPreviewResolutions(&preview)) || !preview.initialized)
        return 75;
    // Both film sources read the transparency minimum, both feeder sources the ADF one. A minimum
    // of zero counts as not given and also yields 75.
    const bool xpa = r.source == ScanSource::Transparency || r.source == ScanSource::Negative;
    const ULONG lowest = xpa          ? preview.minXPAPreviewResolution
                         : r.feeder() ? preview.minADFPreviewResolution
                                      : preview.minFBPreviewResolution;
    return lowest ? static_cast<unsigned>(lowest) : 75;
}

// The command line's request as the driver's page setup takes it.
frontend::PageRequest PageRequestOf(const ScanRequest& r, IWren16* driver) {
    frontend::PageRequest p;
    p.mode = r.mode;
    p.depth = r.depth;
    p.source = r.source;
    p.preview = r.preview;
    // Only a missing --resolution consults the driver. ScanPage calls this function again to learn
    // the resolution asked for, as the geometry may hold a higher one.
    p.resolution = r.resolution ? *r.resolution : DefaultResolution(driver, r);
    p.left = r.left;
    p.top = r.top;
    p.width = r.width;
    p.height = r.height;
    p.infrared = r.infrared;
    p.sixColour = r.sixColour;
    p.demoire = r.demoire;
    return p;
}

// Notes on the profile settings that fell back to the built-in defaults.
void ReportProfileDefaults(const frontend::ProfileProcessing& p, std::ostream& err) {
    if (FAILED(p.greyResult))
        err << "wrenscan: the profile's grey matrix is unavailable (" << ResultText(p.greyResult)
            << "); using 0.3, 0.59, 0.11\n";
    if (FAILED(p.thresholdResult))
        err << "wrenscan: the profile's line-art threshold is unavailable ("
            << ResultText(p.thresholdResult) << "); using " << p.threshold.level << "\n";
}

// One object serves all pages of a job. It keeps references to the request, session, outputs and
// stream, so RunScan must keep these alive longer than the job.
class ScanJob {
  public:
    ScanJob(const ScanRequest& r, DriverSession& driver, JobOutputs& outputs, std::ostream& err)
        : r_(r),
          driver_(driver),
          outputs_(outputs),
          err_(err),
          progress_(err, wren::IsTerminal(stderr)) {}

    void ScanPage(unsigned page) {
        IWren16* d = driver_.get();
        frontend::PageSetup setup;
        // The callback returns false once a cancel is requested, which lets the setup stop between
        // its own steps.
        const frontend::SetupResult result = frontend::SetUpPage(
            d, PageRequestOf(r_, d), &setup, [] { return g_cancelRequested == 0; });
        // Has to run before the throws below, since the session ends the page only if it was told
        // about it.
        if (setup.secondScanInit)
            driver_.MarkPageSetUp();  // scanTerm follows secondScanInit, also after a failure
        // The result code alone is ambiguous. With the step "cancelled" it is treated as this
        // program's own cancel; from another step it becomes a DriverFailure, which RunScan
        // reports as a cancel at the device.
        if (result.hr == WREN_E_CANCEL_PRESSED && std::string(result.step) == "cancelled")
            throw Cancelled{};
        if (!result.ok() && std::string(result.step) == "scan window")
            throw std::runtime_error("the scan window lies outside the scan area");
        if (!result.ok() && std::string(result.step) == "line format")
            throw std::runtime_error("the device delivers " + std::to_string(setup.in.bits) +
                                     " bits per sample, which wrenscan cannot store");
        if (!result.ok())
            throw DriverFailure{result.step, result.hr};
        const _GEOM_CONTROL& geom = setup.geom;
        const ULONG width = setup.width, height = setup.height;
        ReportProfileDefaults(setup.profile, err_);
        // Said once per job, so a long feeder run does not repeat it for each sheet.
        if (setup.depthReduced && page == 1)
            err_ << "wrenscan: the device delivers " << setup.in.bits << " bits; writing "
                 << setup.settings.bits << "\n";
        // Demoire: the driver scanned above the resolution asked for; the lines are brought
        // back to it by area averaging, which is the smoothing. Line art is thresholded after.
        const unsigned asked = PageRequestOf(r_, d).resolution;
        // Asking for 300 dpi and getting 600 turns resampling on. If the driver scanned at exactly
        // 300, the lines go through unscaled even with --demoire.
        const bool descreen = r_.demoire && (static_cast<unsigned>(geom.resX) > asked ||
                                             static_cast<unsigned>(geom.resY) > asked);
        imaging::ConvertSettings first = setup.settings;
        // Single black or white bits would make a poor source for averaging, so line art is
        // carried as 8-bit grey until the resampler has run.
        if (descreen && first.mode == imaging::OutputMode::LineArt) {
            first.mode = imaging::OutputMode::Grey;
            first.bits = 8;
        }
        const imaging::LineConverter converter(width, setup.in, first);
        // Must come before the infrared writer is fetched below, as the writer is destroyed here.
        if (!converter.hasInfrared() && outputs_.infrared()) {
            err_ << "wrenscan: the device gives no infrared channel for this scan\n";
            outputs_.DropInfrared();
        }
        Pipeline pipe;
        pipe.converter = &converter;
        // Describes what the files receive, not what the device sends. The descreen branch
        // overwrites size, resolution and, for line art, the bit depth, so BeginPage has to wait
        // until after it.
        imaging::PageLayout layout{width,
                                   height,
                                   converter.outputChannels(),
                                   converter.outputBits(),
                                   static_cast<double>(geom.resX),
                                   static_cast<double>(geom.resY)};
        if (descreen) {
            // 5100 pixels scanned at 600 dpi for 300 asked give 5100 * 300 / 600 = 2550. One line
            // at 600 for 150 rounds 0.25 down to 0, which max raises to 1 so the image is never
            // empty.
            auto scaled = [](ULONG n, LONG from, unsigned to) {
                return std::max<uint32_t>(
                    1, static_cast<uint32_t>(std::lround(n * static_cast<double>(to) / from)));
            };
            layout.width = std::min<uint32_t>(width, scaled(width, geom.resX, asked));
            layout.height = std::min<uint32_t>(height, scaled(height, geom.resY, asked));
            layout.dpiX = layout.dpiY = asked;
            pipe.resampler = std::make_unique<imaging::AreaResampler>(
                width, height, layout.width, layout.height, converter.outputChannels(),
                converter.outputBits());
            if (setup.settings.mode == imaging::OutputMode::LineArt) {
                // The second converter takes the averaged lines, one channel of 8 bits, at the
                // reduced width and applies the line-art settings held back from the first.
                pipe.threshold = std::make_unique<imaging::LineConverter>(
                    layout.width, imaging::ScannerLineFormat{1, 8}, setup.settings);
                // The layout still carries the 8 bits of the grey intermediate, while the
                // threshold stage writes one.
                layout.bitsPerSample = 1;
            }
            if (converter.hasInfrared())
                pipe.irResampler = std::make_unique<imaging::AreaResampler>(
                    width, height, layout.width, layout.height, 1, converter.infraredBits());
        }
        outputs_.main().BeginPage(layout);
        imaging::ImageWriter* ir = outputs_.infrared();
        if (ir) {
            // Copied after the descreen changes so both images agree in size and resolution. The
            // depth comes from the converter because the main image may be 1-bit line art.
            imaging::PageLayout irLayout = layout;
            irLayout.channels = 1;
            irLayout.bitsPerSample = converter.infraredBits();
            ir->BeginPage(irLayout);
        }
        Transfer(page, height, pipe, ir);
        // Checked before the writers end their page, so a failing scanTerm or a late cancel leaves
        // the page unfinished instead of completing it.
        Check(driver_.EndPage(), "scanTerm");
        outputs_.main().EndPage();
        if (ir)
            ir->EndPage();
    }

  private:
    // What a scanned line goes through on its way to the files.
    struct Pipeline {
        // Points at a local of ScanPage, so a Pipeline is valid for that one page only.
        const imaging::LineConverter* converter = nullptr;
        std::unique_ptr<imaging::AreaResampler> resampler, irResampler;  // demoire only
        std::unique_ptr<imaging::LineConverter> threshold;  // line art after resampling
    };

    void Deliver(Pipeline& pipe, const uint8_t* line, const uint8_t* irLine,
                 imaging::ImageWriter* ir) {
        // Without a resampler each input line is one output line. With one, lines reach the files
        // only through the callbacks, so Transfer must call Finish after the last Push.
        if (!pipe.resampler) {
            outputs_.main().WriteLines(line, 1);
            if (ir)
                ir->WriteLines(irLine, 1);
            return;
        }
        pipe.resampler->Push(line, [&](const uint8_t* scaled) { WriteScaled(pipe, scaled); });
        if (ir && pipe.irResampler)
            pipe.irResampler->Push(irLine,
                                   [&](const uint8_t* scaled) { ir->WriteLines(scaled, 1); });
    }

    void WriteScaled(Pipeline& pipe, const uint8_t* scaled) {
        if (!pipe.threshold) {
            outputs_.main().WriteLines(scaled, 1);
            return;
        }
        std::vector<uint8_t> art(pipe.threshold->outputBytesPerLine());
        // The infrared argument is null because that channel was split off earlier and runs
        // through its own resampler.
        pipe.threshold->Convert(scaled, art.data(), nullptr);
        outputs_.main().WriteLines(art.data(), 1);
    }

    void Transfer(unsigned page, uint32_t height, Pipeline& pipe, imaging::ImageWriter* ir) {
        const imaging::LineConverter& converter = *pipe.converter;
        IWren16* d = driver_.get();
        const size_t lineBytes = converter.inputBytesPerLine();
        const uint64_t total = static_cast<uint64_t>(height) * lineBytes;
        // About 1 MiB of whole lines per call.
        const size_t chunk = lineBytes * std::max<size_t>(1, (1u << 20) / lineBytes);
        // The spare line holds the carried remainder: it is always shorter than one line, so the
        // remainder plus a full chunk still fits.
        std::vector<uint8_t> buffer(chunk + lineBytes);
        std::vector<uint8_t> line(converter.outputBytesPerLine());
        std::vector<uint8_t> irLine(converter.infraredBytesPerLine());
        // When nothing has to change, whole blocks go from the read buffer straight to the writer.
        // An infrared file still forces the line-by-line path, since Convert splits that channel
        // off.
        const bool asDelivered = converter.IsIdentity() && !pipe.resampler;
        size_t carried = 0;
        uint64_t received = 0;
        SHORT phase = 2;
        if (r_.progress)
            progress_.StartPage(page, total);
        while (received < total) {
            // A waiting scan2 comes back here through continue, so a cancel is noticed even while
            // no data arrives.
            if (g_cancelRequested)
                throw Cancelled{};
            const ULONG want = static_cast<ULONG>(std::min<uint64_t>(total - received, chunk));
            ULONG got = 0;
            const HRESULT hr = d->scan2(phase, buffer.data() + carried, want, &got,
                                        static_cast<ULONG>(lineBytes), 250);
            // Changed before the result is looked at, so a first call that only reports waiting is
            // also followed by 0.
            phase = 0;
            if (hr == WREN_S_WAITING)
                continue;
            // Tested before the result: if the call failed after a cancel was requested, the user
            // sees a cancel and not a driver error.
            if (g_cancelRequested)
                throw Cancelled{};
            if (FAILED(hr))
                throw DriverFailure{"scan2", hr};
            // Without this exit a call that succeeds with no bytes would repeat forever, as
            // received could never reach total.
            if (got == 0)
                break;  // the page ended before the window did
            received += got;
            carried += got;
            // A read may end inside a line. With 1000-byte lines and 2500 bytes held, two lines
            // are processed, the last 500 bytes move to the front, and the next read lands at
            // offset 500.
            const size_t lines = carried / lineBytes;
            if (asDelivered && !ir) {
                outputs_.main().WriteLines(buffer.data(), static_cast<uint32_t>(lines));
            } else {
                for (size_t i = 0; i < lines; ++i) {
                    converter.Convert(buffer.data() + i * lineBytes, line.data(),
                                      ir ? irLine.data() : nullptr);
                    Deliver(pipe, line.data(), irLine.data(), ir);
                }
            }
            const size_t rest = carried - lines * lineBytes;
            // If no whole line was complete, source and destination are the same range, which
            // memmove allows and memcpy does not.
            std::memmove(buffer.data(), buffer.data() + lines * lineBytes, rest);
            carried = rest;
            if (r_.progress)
                progress_.Update(received);
        }
        // Runs after an early end of the page as well, so the lines already pushed into the
        // resampler are completed.
        if (pipe.resampler) {
            pipe.resampler->Finish([&](const uint8_t* scaled) { WriteScaled(pipe, scaled); });
            if (ir && pipe.irResampler)
                pipe.irResampler->Finish([&](const uint8_t* scaled) { ir->WriteLines(scaled, 1); });
        }
        if (r_.progress)
            progress_.EndPage();
    }

    const ScanRequest& r_;
    DriverSession& driver_;
    JobOutputs& outputs_;
    std::ostream& err_;
    Progress progress_;
};

// Needs the driver still alive, because the toolkit failure is asked from it; RunScan therefore
// calls this before the session is destroyed.
void ReportFailure(const DriverFailure& f, IWren16* driver, std::ostream& err) {
    if (f.hr == WREN_E_ADF_EMPTY || f.hr == WREN_E_NEEDS_PAPER)
        err << "wrenscan: the document feeder is empty\n";
    err << "wrenscan: " << f.step << " failed: " << ResultText(f.hr) << "\n";
    err << "wrenscan: toolkit failure: " << ToolkitFailure(driver) << "\n";
}

// A failed query throws instead of counting as an empty feeder, so a device error cannot pass for
// the normal end of a job.
bool FeederReady(DriverSession& driver) {
    char ready = 0;
    Check(driver->adfReady(&ready), "adfReady");
    return ready != 0;
}

}  // namespace

// Only sets the flag; the scan stops at its next poll. A request made before RunScan installs its
// guard is cleared there and has no effect.
void RequestScanCancel() {
    g_cancelRequested = 1;
}

int RunScan(const Options& options, std::ostream& out, std::ostream& err) {
    const ScanRequest& r = options.scan;
    (void)out;
    // Batch jobs always write to named files, so they may run with a terminal as standard output.
    if (!r.batch && r.outputFile.empty() && wren::IsTerminal(stdout)) {
        err << "wrenscan: will not write image data to a terminal: give -o FILE\n";
        return kExitUsage;
    }
    // Stands outside the try block, so the handlers stay installed until the driver and the files
    // have been cleaned up.
    InterruptGuard interrupts;
    try {
        // Declared before the driver session, so on every exit the device is closed first and
        // unfinished files are removed after it.
        JobOutputs outputs(r);
        outputs.PrepareFor(1);  // an unwritable place fails before the device is touched
        // Its scope encloses both registration and the session, so it is still in place when the
        // session's destructor makes its last driver calls.
        std::optional<ScopedTrace> trace;
        if (!r.traceFile.empty())
            trace.emplace(r.traceFile);
        if (!RegisterDriverComponents(err))
            return kExitFailure;
        // Declared outside the inner try so that its catch blocks can still cancel the scan, end
        // the page and query the driver.
        DriverSession driver;
        try {
            HRESULT hr = CoCreateInstance(CLSID_WrenAio, nullptr, CLSCTX_INPROC_SERVER, IID_IWren16,
                                          driver.put());
            if (FAILED(hr)) {
                err << "wrenscan: cannot create the driver: " << ResultText(hr) << "\n";
                return kExitFailure;
            }
            hr = OpenScanner(driver.get(), options);
            if (FAILED(hr)) {
                err << "wrenscan: cannot open device '" << options.device << "': " << ResultText(hr)
                    << "\n";
                err << "wrenscan: toolkit failure: " << ToolkitFailure(driver.get()) << "\n";
                // Called directly because MarkOpen has not run, so the session would not close the
                // driver itself. The toolkit failure is read before this call.
                driver->closeDriver();
                return kExitFailure;
            }
            driver.MarkOpen();
            if (r.feeder()) {
                char available = 0;
                Check(driver->adfAvailable(&available), "adfAvailable");
                if (!available) {
                    err << "wrenscan: device '" << options.device << "' has no document feeder\n";
                    return kExitFailure;
                }
            }
            if (r.source == ScanSource::ADFDuplex) {
                // The device's own duplex switch decides; the driver follows it.
                char duplex = 0;
                // Only advice: a failed query is ignored and the scan goes on either way.
                if (SUCCEEDED(driver->getDuplexEnabled(&duplex)) && !duplex)
                    err << "wrenscan: duplex is switched off on the device: scanning one side of "
                           "each sheet\n";
            }
            // An empty feeder is an error only before the first page; in the loop below it is the
            // normal end of the job.
            if (r.feeder() && !FeederReady(driver)) {
                err << "wrenscan: the document feeder is empty\n";
                return kExitFailure;
            }
            ScanJob job(r, driver, outputs, err);
            for (unsigned page = 1;; ++page) {
                job.ScanPage(page);
                outputs.PageDone();
                const bool countReached = r.batchCount && page >= *r.batchCount;
                // A feeder runs until empty for --batch or a multi-page format, but gives one page
                // for a plain PNG. Other sources repeat only with a count: --batch-count=3 on the
                // flatbed scans three times, --batch alone once.
                const bool morePagesWanted = r.feeder()
                                                 ? (r.batch || imaging::IsMultiPage(r.format))
                                                 : r.batchCount.has_value();
                if (countReached || !morePagesWanted)
                    break;
                // Asked before the next file is prepared, so no output is created for a sheet that
                // is not there.
                if (r.feeder() && !FeederReady(driver))
                    break;
                outputs.PrepareFor(page + 1);
            }
            if (r.feeder())
                Check(driver->adfAbortStack(), "adfAbortStack");  // sheets left in the feeder
            outputs.Complete();
            Check(driver.Close(), "closeDriver");
        } catch (const Cancelled&) {
            // cancelScan is sent only while a page is set up, and before EndPage calls scanTerm.
            // The results of the cleanup are ignored, as the outcome is already decided.
            if (driver.pageSetUp())
                driver->cancelScan();
            driver.EndPage();
            driver.Close();
            err << "wrenscan: cancelled\n";
            return kExitCancelled;
        } catch (const DriverFailure& f) {
            // The code for the device's cancel button arrives as a failed call but ends with the
            // cancelled status, not the failure one.
            if (f.hr == WREN_E_CANCEL_PRESSED) {  // the device's own cancel button
                driver.EndPage();
                driver.Close();
                err << "wrenscan: cancelled at the device\n";
                return kExitCancelled;
            }
            ReportFailure(f, driver.get(), err);
            return kExitFailure;
        }
        return kExitSuccess;
    } catch (const imaging::ImageError& e) {
        // When a handler at this level runs, unwinding has already closed the driver and deleted
        // uncommitted temporaries. Batch files committed for earlier pages remain.
        err << "wrenscan: " << e.what() << "\n";
        return kExitFailure;
    } catch (const std::exception& e) {
        err << "wrenscan: " << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace wren::scantool
