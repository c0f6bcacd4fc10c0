// The scanner object's scan operations: checking and setting the scan parameters, preparation,
// gamma, and a scan from StartScan through its reads to EndScan.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/clock.h"
#include "sim/scanner_object_parts.h"

namespace wren::sim {
namespace {

// Real time bounds a stalled read, so that a test that forgets a stall does not hang.
constexpr std::chrono::seconds kStallLimit{300};

// What ValidateParameters works out from accepted parameters. The window is kept in 1/300 inch
// whichever unit the caller used, the pixel size is at the requested resolution, and StartScan
// adds the colour matrix and gamma to the format afterwards.
struct ScanSetup {
    double left = 0, top = 0, width = 0, length = 0;  // 1/300 inch
    uint32_t pixelWidth = 0, pixelHeight = 0;
    OutputFormat format;
    WORD method = 0;
};

// Searches a capability list that ends at its first zero or after eight entries. Because the walk
// stops at a zero before comparing, a value of 0 is never found.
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
    // The sources describe themselves in different capability structures. Copying what matters
    // into one shape lets the checks after the switch be written once; the two pointers refer into
    // the description, so nothing here may outlive it.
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
            // A feeder has to be described and marked present; either one missing gives the same
            // status.
            if (!d.hasADF2 || !d.adf2.bHasADF)
                return HERR_DIAG_NO_ADF;
            const auto& s = d.adf2;
            // The height limit is the largest of the simplex, duplex and two long-page heights,
            // because neither the duplex option nor a long-page setting is looked at here.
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
            // A selected template replaces the adapter's size with its own, so the window is then
            // measured inside the template; StartScan shifts the film by the template's origin to
            // match. An index past the list is ignored and the full adapter size stays.
            if (dev.selectedTemplate && *dev.selectedTemplate < d.templates.size()) {
                maxW = d.templates[*dev.selectedTemplate].sMaxWidth;
                maxH = d.templates[*dev.selectedTemplate].sMaxHeight;
            }
            // The media type's own modes and options are added to the adapter's where the
            // description has the XPA3 part; without it they are left out.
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
    // Zero is refused separately because a description may give a minimum of 0, and both
    // resolutions are divisors just below.
    if (xres < lim.minRes || yres < lim.minRes || xres > lim.maxX || yres > lim.maxY || xres == 0 ||
        yres == 0)
        return HERR_INVALID_PARAMETER;
    // Pixel coordinates are brought to 1/300 inch so that they can be held against the same
    // limits. At 600 dpi a PixelLeft of 600 becomes 300, one inch; without the option the values
    // are already in that unit.
    if (p.ScanOptions & H_OPT_PIXEL_COORDINATES) {
        s.left = p.PixelLeft * 300.0 / xres;
        s.width = p.PixelWidth * 300.0 / xres;
        s.top = p.PixelTop * 300.0 / yres;
        s.length = p.PixelLength * 300.0 / yres;
    } else {
        s.left = p.PixelLeft, s.width = p.PixelWidth, s.top = p.PixelTop, s.length = p.PixelLength;
    }
    // The small allowance keeps a window that exactly fills the source from being refused over a
    // rounding error in the conversion. A window of 5100 pixels at 600 dpi becomes 2550 and still
    // fits a maximum width of 2550.
    if (s.width <= 0 || s.length <= 0 || s.left + s.width > lim.maxW + 1e-6 ||
        s.top + s.length > lim.maxH + 1e-6)
        return HERR_INVALID_PARAMETER;
    // Part pixels are dropped: 2551 units at 200 dpi give 1700.67, so 1700 pixels. The tiny
    // addition stops a product that should be whole, but came out a hair below it, from losing a
    // pixel.
    s.pixelWidth = static_cast<uint32_t>(std::floor(s.width * xres / 300.0 + 1e-9));
    s.pixelHeight = static_cast<uint32_t>(std::floor(s.length * yres / 300.0 + 1e-9));
    // A window can have a size and still hold no pixel: one unit at 200 dpi is 0.67 and floors to
    // 0.
    if (s.pixelWidth == 0 || s.pixelHeight == 0 || s.pixelWidth > 400000)
        return HERR_INVALID_PARAMETER;

    OutputFormat& f = s.format;
    f.scanMode = p.ScanMode;
    f.bitsPerChannel = p.BitsPerChannel;
    f.greyChannel = p.GreyChannel;
    f.infrared = (p.ScanOptions & H_OPT_IR) != 0;
    f.dither = (p.ScanOptions & H_OPT_BW_DITHER) != 0;
    // The threshold is read and range-checked only under its option. Otherwise dwBWThreshold is
    // ignored, whatever it holds, and the format keeps its default.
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
            // Among the colour modes infrared goes with plain H_COLOR alone; further down it is
            // also refused for H_BW, and the source has to offer the option as well.
            if (p.ScanMode != H_COLOR && f.infrared)
                return HERR_INVALID_PARAMETER;
            break;
        case H_GREYSCALE:
        case H_BW: {
            if (!(lim.modes & p.ScanMode))
                return HERR_INVALID_PARAMETER;
            // Black and white takes exactly one bit per channel and does not consult the list;
            // greyscale has to find its depth there.
            if (p.ScanMode == H_BW ? p.BitsPerChannel != 1 : !InList(*lim.grey, p.BitsPerChannel))
                return HERR_INVALID_PARAMETER;
            if (p.ScanMode == H_BW && f.infrared)
                return HERR_INVALID_PARAMETER;
            const WORD g = p.GreyChannel;
            // Exactly one grey channel bit may be set. Clearing the lowest bit with g & (g - 1)
            // leaves something when there are more: 6 & 5 is 4 and is refused, 4 & 3 is 0 and
            // passes. The offered channels come from the scanner's capabilities for every source.
            if (g == 0 || (g & (g - 1)) != 0 || g > H_GREY_CCD_EMULATION ||
                !(d.scanner.wGreyChannels & g))
                return HERR_INVALID_PARAMETER;
            // A maximum of 0 means that this channel has no resolution limit of its own.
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
    // Bounds the memory one line can take at 64 MiB, which the pixel width limit alone does not do
    // for deep formats with several channels.
    if (BytesPerLine(f, s.pixelWidth) > 64u * 1024 * 1024)
        return HERR_INVALID_PARAMETER;
    *out = s;
    // Zero means accepted. The result is written on this path alone, so a caller has to look at
    // the status before using it.
    return 0;
}

}  // namespace

// Tells the caller how large the data would be without storing anything. It goes through the same
// validation as SetScanParameters and StartScan, so equal parameters under an equal device state
// give equal sizes.
HRESULT ScannerObject::GetBufferInfo(DWORD h, const SCANNER_PARAMETERS* pParams, BUFFER_INFO* pInfo,
                                     DWORD* pdwStatus) {
    Args args;
    // This runs before Operate is entered, so a null pParams has to be tested here before its
    // fields are read for the journal.
    if (pParams)
        args.insert(args.end(),
                    {Arg("left", pParams->PixelLeft), Arg("top", pParams->PixelTop),
                     Arg("width", pParams->PixelWidth), Arg("length", pParams->PixelLength),
                     Arg("xres", pParams->XResolution), Arg("yres", pParams->YResolution),
                     Arg("mode", pParams->ScanMode), Arg("bits", pParams->BitsPerChannel),
                     Arg("method", pParams->ScanMethod)});
    return Operate({"GetBufferInfo", h, Itf::Scanner, Access::Query}, std::move(args), pdwStatus,
                   {pParams, pInfo}, [&](Connection& c) -> Result {
                       ScanSetup s;
                       DWORD status;
                       {
                           // The check reads the device's selected template, which must not change
                           // halfway through.
                           std::lock_guard lock(c.device->mutex);
                           status = ValidateParameters(c.device->desc(), *c.device, *pParams, &s);
                       }
                       if (status)
                           return {E_INVALIDARG, status};
                       *pInfo = BUFFER_INFO{};
                       pInfo->PixelWidth = s.pixelWidth;
                       // This is the height of the window. A scan may deliver fewer lines, as
                       // StartScan ends the page earlier for a short sheet or a configured line
                       // limit.
                       pInfo->PixelHeight = s.pixelHeight;
                       pInfo->BytesPerLine = BytesPerLine(s.format, s.pixelWidth);
                       pInfo->dwChannels = static_cast<DWORD>(ChannelCount(s.format));
                       pInfo->dwBitsPerSample = static_cast<DWORD>(BitsPerSample(s.format));
                       return {};
                   });
}

// Marks the device as prepared and tells a sink that asked for calibration events; no lines are
// rendered here.
HRESULT ScannerObject::PrepareScan(DWORD h, DWORD* pdwStatus) {
    return Operate({"PrepareScan", h, Itf::Scanner, Access::Change}, {}, pdwStatus, {},
                   [&](Connection& c) -> Result {
                       std::vector<Notification> notes;
                       {
                           // The sink is looked up under the object's lock but called after both
                           // locks taken here are released, so a sink that calls back does not
                           // find them held by its own thread.
                           std::lock_guard objectLock(mutex_);
                           if (c.sink && (c.sinkEvents & H_EVENT_CALIBRATION))
                               notes.push_back({c.sink, h, H_EVENT_CALIBRATION, 0});
                       }
                       {
                           std::lock_guard lock(c.device->mutex);
                           c.device->prepared = true;
                       }
                       Notify(notes);
                       return {};
                   });
}

// Stores the parameters as given once they pass. The worked-out setup is thrown away, because
// StartScan has to derive it again from the device's state at that time.
HRESULT ScannerObject::SetScanParameters(DWORD h, const SCANNER_PARAMETERS* pParams,
                                         DWORD* pdwStatus) {
    Args args;
    if (pParams)
        args.insert(args.end(),
                    {Arg("left", pParams->PixelLeft), Arg("top", pParams->PixelTop),
                     Arg("width", pParams->PixelWidth), Arg("length", pParams->PixelLength),
                     Arg("mode", pParams->ScanMode), HexArg("options", pParams->ScanOptions),
                     Arg("bits", pParams->BitsPerChannel), Arg("xres", pParams->XResolution),
                     Arg("yres", pParams->YResolution), Arg("grey", pParams->GreyChannel),
                     Arg("method", pParams->ScanMethod)});
    return Operate({"SetScanParameters", h, Itf::Scanner, Access::Change}, std::move(args),
                   pdwStatus, {pParams}, [&](Connection& c) -> Result {
                       ScanSetup s;
                       DWORD status;
                       {
                           std::lock_guard lock(c.device->mutex);
                           status = ValidateParameters(c.device->desc(), *c.device, *pParams, &s);
                       }
                       if (status)
                           return {E_INVALIDARG, status};
                       // The scanning test and the store share one lock, so the parameters do not
                       // change under a scan already marked as running. StartScan works on its own
                       // copy, taken under this lock.
                       std::lock_guard lock(mutex_);
                       if (c.scanning)
                           return {E_FAIL, HERR_INVALID_PARAMETER};
                       c.params = *pParams;
                       return {};
                   });
}

// Replaces the device's three gamma tables. Each input must hold dwBytesPerChannel bytes, which
// has to be exactly the size the capabilities call for.
HRESULT ScannerObject::SetGammaTables(DWORD h, DWORD dwBytesPerChannel, const BYTE* pRed,
                                      const BYTE* pGreen, const BYTE* pBlue, DWORD* pdwStatus) {
    return Operate({"SetGammaTables", h, Itf::Scanner, Access::Change},
                   {Arg("bytesPerChannel", dwBytesPerChannel)}, pdwStatus, {pRed, pGreen, pBlue},
                   [&](Connection& c) -> Result {
                       const SCANNER_CAPABILITIES& caps = c.device->desc().scanner;
                       const DWORD entries = caps.dwGammaEntriesPerChannel;
                       const DWORD bytes = caps.wGammaBytesPerEntry;
                       // With 1024 entries of 2 bytes only 2048 is accepted. The product is formed
                       // in 64 bits so that a large entry count cannot wrap round to a matching
                       // size. A zero in either capability means no tables can be set.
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
                               // Entries are stored low byte first: the bytes 0x34, 0x12 become
                               // 0x1234.
                               for (DWORD b = 0; b < bytes; ++b)
                                   v |= static_cast<uint32_t>(tables[k][i * bytes + b]) << (8 * b);
                               g.entries[k][i] = v;
                           }
                       }
                       // The tables are built aside and moved in at once. StartScan reads them
                       // under this same lock, so it sees either the old set or the whole new one.
                       std::lock_guard lock(c.device->mutex);
                       c.device->gamma = std::move(g);
                       return {};
                   });
}

// Works in stages so that no lock is held while it sleeps or builds a renderer: copy the
// parameters, wait for the lamp, check again and choose the page, get a renderer, then publish the
// scan under the object's lock and scanMutex together.
HRESULT ScannerObject::StartScan(DWORD h, DWORD* pdwStatus) {
    // Lives outside the lambda so that the wait can be journalled as an entry of its own once
    // Operate has returned.
    ULONGLONG waited = 0;
    HRESULT hr = Operate(
        {"StartScan", h, Itf::Scanner, Access::Change}, {}, pdwStatus, {},
        [&](Connection& c) -> Result {
            VirtualDevice& dev = *c.device;
            const Description& d = dev.desc();
            std::optional<SCANNER_PARAMETERS> params;
            {
                std::lock_guard lock(mutex_);
                if (c.scanning)
                    return {E_FAIL, HERR_INVALID_PARAMETER};
                params = c.params;
                // A reservation is demanded only of a device that both supports it and is set to
                // require it.
                if (d.hasReserve && d.reservationRequired && !c.reserved)
                    return {E_FAIL, HERR_RESERVE_FAILED};
            }
            if (!params)
                return {E_FAIL, HERR_INVALID_PARAMETER};
            // Relies on the order of the method constants: both XPA methods at or above this one,
            // flatbed and ADF below it.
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
                // With a warm-up of 30 seconds and a lamp switched on 10 seconds ago, the wait
                // comes to 20000 ms.
                const ULONGLONG ready = lamp.onSince + lamp.warmupSeconds * 1000ull;
                if (now < ready)
                    wait = ready - now;
            }
            if (wait) {
                // Sleeps with neither the device's nor the object's lock held by this code, so
                // other calls can go on meanwhile. That is why the device's state is read afresh
                // below.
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
                // The parameters passed when they were set, but the selected template may have
                // changed since. This call also fills the setup that the rest of the method uses.
                if (DWORD status = ValidateParameters(d, dev, *params, &s))
                    return {E_FAIL, status};
                pageLines = s.pixelHeight;
                if (params->ScanMethod == H_SCAN_METHOD_FLATBED) {
                    page = {d.glass.image, d.glass.offsetX, d.glass.offsetY, d.lidColour, false};
                } else if (params->ScanMethod == H_SCAN_METHOD_ADF) {
                    // The feeder needs a sheet in the path whose present side is still unscanned.
                    // After a duplex front EndScanLocked leaves the sheet there with pageScanned
                    // set, so another start is refused until that flag is cleared.
                    if (!dev.inPath || dev.pageScanned)
                        return {E_FAIL, HERR_ADF_EMPTY};
                    const Sheet& sheet = *dev.inPath;
                    const bool flip = (dev.adfOptions & H_ADF_OPT_FLIP_DUPLEX_PAGE_DATA) != 0;
                    if (dev.showingBack) {
                        // A sheet without a back gets an empty placement and a default background
                        // instead of the feeder's. The conditional yields a temporary, which the
                        // reference keeps alive to the end of this block.
                        const Placement& p = sheet.back ? *sheet.back : Placement{};
                        page = {p.image, p.offsetX, p.offsetY, d.adfBackground, !flip};
                        if (!sheet.back)
                            page.background = Sample{};
                    } else {
                        page = {sheet.front.image, sheet.front.offsetX, sheet.front.offsetY,
                                d.adfBackground, false};
                    }
                    // Set for a front alone. A back is the sheet's last side, so ending its scan
                    // has to release the sheet.
                    duplex = !dev.showingBack && (dev.adfOptions & H_ADF_OPT_DUPLEX);
                    jamAfter = sheet.jamAfterLines;
                    jamWhere = sheet.jamLocation;
                    // The page ends where the sheet ends, when the feeder can tell.
                    if (d.adf2.bCanDetectEndOfPage && s.top + s.length > sheet.length) {
                        // A window of 4200 units from the top at 200 dpi is 2800 lines; on a sheet
                        // of 3300 units the page ends after 3300 * 200 / 300 = 2200. A window that
                        // starts below the sheet's end gets 0 lines, and its first read reports
                        // the end of the page.
                        const double left = std::max(0.0, sheet.length - s.top);
                        pageLines = static_cast<DWORD>(std::min<double>(
                            s.pixelHeight, std::ceil(left * params->YResolution / 300.0)));
                    }
                } else {
                    double ox = 0, oy = 0;
                    // Window coordinates count from the template's corner, so the film is moved
                    // the other way by the origin: a film offset of 500 with an origin of 300
                    // becomes 200.
                    if (dev.selectedTemplate && *dev.selectedTemplate < d.templates.size()) {
                        ox = d.templates[*dev.selectedTemplate].sOriginX;
                        oy = d.templates[*dev.selectedTemplate].sOriginY;
                    }
                    page = {d.film.image, d.film.offsetX - ox, d.film.offsetY - oy, d.xpaLight,
                            false};
                }
                // Has to come before the kept band is compared below, since the comparison takes
                // the whole format, matrix and gamma included.
                s.format.matrix = dev.matrix;
                s.format.gamma = dev.gamma;
                LampState& lamp = xpa ? dev.xpaLamp : dev.flatbedLamp;
                lamp.lastUse = GetTickCount64();
            }
            std::unique_ptr<BandedPage> renderer;
            {
                std::lock_guard scan(c.scanMutex);
                // The kept band serves again only for the same page, window, resolution, format
                // and height. In any other case it is dropped here, so at most one chance of reuse
                // follows each scan.
                if (c.keptBand && c.keptBand->lines() == s.pixelHeight &&
                    c.keptBand->renderer().Renders(page, s.left, s.top, s.pixelWidth,
                                                   params->XResolution, params->YResolution,
                                                   s.format))
                    renderer = std::move(c.keptBand);
                c.keptBand.reset();
            }
            if (!renderer)
                renderer = std::make_unique<BandedPage>(
                    std::make_unique<PageRenderer>(page, s.left, s.top, s.pixelWidth,
                                                   params->XResolution, params->YResolution,
                                                   s.format),
                    s.pixelHeight, d.repeatFirstBand);
            std::vector<Notification> notes;
            {
                // Lock order is the object's lock first, then scanMutex, as in EndScanLocked.
                // Everything a read looks at is set under both, so a read finds either no scan or
                // a complete one.
                std::lock_guard lock(mutex_);
                if (endPageAfterLines_)
                    pageLines = std::min(pageLines, endPageAfterLines_);
                std::lock_guard scan(c.scanMutex);
                c.renderer = std::move(renderer);
                c.scanning = true;
                // A cancel left over from an earlier scan must not abort this one's reads.
                c.cancelled = false;
                // Reads stop at pageLines, but progress is measured against the whole window: a
                // page that ends after 2200 of 2800 lines finishes at 78 percent.
                c.totalLines = s.pixelHeight;
                c.pageLines = pageLines;
                c.delivered = 0;
                c.lastPercent = 0;
                c.adfScan = params->ScanMethod == H_SCAN_METHOD_ADF;
                c.duplexScan = duplex;
                c.jamAfterLines = jamAfter;
                c.jamLocation = jamWhere;
                c.endOfPageStatus =
                    c.adfScan ? d.adfEndOfPageStatus : static_cast<DWORD>(HERR_SCANNER_END_OF_PAGE);
                if (c.sink) {
                    if (c.sinkEvents & H_EVENT_SCAN)
                        notes.push_back({c.sink, h, H_EVENT_SCAN, 1});
                    if ((c.sinkEvents & H_EVENT_S3L_SCAN) && params->ScanMode != H_COLOR &&
                        (params->ScanMode & (H_COLOR_S3L | H_COLOR_S3L_RAW)))
                        notes.push_back({c.sink, h, H_EVENT_S3L_SCAN, 1});
                    if ((c.sinkEvents & H_EVENT_IR_SCAN) && (params->ScanOptions & H_OPT_IR))
                        notes.push_back({c.sink, h, H_EVENT_IR_SCAN, 1});
                }
            }
            Notify(notes);
            return {};
        });
    if (waited)
        journal_.Record("WarmupWait", {Arg("h", h), Arg("ms", waited)}, S_OK, 0);
    return hr;
}

// Ends a running scan; the caller holds the object's lock and sends the collected notes after
// releasing it. With no scan running it does nothing, so a repeated end neither moves paper nor
// counts twice.
void ScannerObject::EndScanLocked(Connection& c, std::vector<Notification>* notes) {
    if (!c.scanning)
        return;
    c.scanning = false;
    // Lets a read that slept or stalled across the end see that its scan is over, even if a new
    // one has set scanning again.
    ++c.scansEnded;
    {
        // Waits for a read that is rendering at this moment, so the renderer is not taken away
        // beneath it.
        std::lock_guard scan(c.scanMutex);
        if (c.renderer && c.renderer->repeatsFirstBand())
            c.keptBand = std::move(c.renderer);
        c.renderer.reset();
    }
    VirtualDevice& dev = *c.device;
    {
        std::lock_guard lock(dev.mutex);
        // The sheet moves on however many lines were read. After a duplex front it stays for its
        // back; otherwise it leaves the path and the side flags return to their start.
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
    // Counts ended scans, complete or not. A device without such values, or one where the read
    // fails, is left as it is.
    if (dev.desc().hasDeviceValues && dev.ReadValue(H_DEVICE_VALUE_SCAN_COUNT, &count))
        dev.WriteValue(H_DEVICE_VALUE_SCAN_COUNT, count + 1);
    if (c.sink && (c.sinkEvents & H_EVENT_SCAN))
        notes->push_back({c.sink, c.handle, H_EVENT_SCAN, 0});
}

// Succeeds even when no scan is running, in which case no event is sent.
HRESULT ScannerObject::EndScan(DWORD h, DWORD* pdwStatus) {
    return Operate({"EndScan", h, Itf::Scanner, Access::Change}, {}, pdwStatus, {},
                   [&](Connection& c) -> Result {
                       std::vector<Notification> notes;
                       {
                           std::lock_guard lock(mutex_);
                           EndScanLocked(c, &notes);
                       }
                       // Stalled reads wait on this condition; woken, they find that their scan
                       // has ended and return an error instead of waiting out the limit.
                       cv_.notify_all();
                       Notify(notes);
                       return {};
                   });
}

HRESULT ScannerObject::GetScanProgress(DWORD h, DWORD* pdwLinesRead, DWORD* pdwStatus) {
    return Operate({"GetScanProgress", h, Itf::Scanner, Access::Query}, {}, pdwStatus,
                   {pdwLinesRead}, [&](Connection& c) -> Result {
                       // Waits for a read in progress, so the count includes its lines.
                       // EndScanLocked leaves the count standing, and the next StartScan sets it
                       // back to 0.
                       std::lock_guard scan(c.scanMutex);
                       *pdwLinesRead = c.delivered;
                       return {};
                   });
}

// Delivers whole lines from where the last read stopped. The checks and the waiting come first
// under the object's lock, the rendering then under scanMutex alone, and the events last with
// neither held.
HRESULT ScannerObject::ReadScanData(DWORD h, BYTE* pBuffer, DWORD dwBytesWanted,
                                    DWORD* pdwBytesRead, DWORD* pdwStatus) {
    return Operate(
        {"ReadScanData", h, Itf::Scanner, Access::Change}, {Arg("wanted", dwBytesWanted)},
        pdwStatus, {pBuffer, pdwBytesRead}, [&](Connection& c) -> Result {
            *pdwBytesRead = 0;
            DWORD delay;
            unsigned scan;
            {
                std::lock_guard lock(mutex_);
                if (!c.scanning)
                    return {E_FAIL, HERR_INVALID_PARAMETER};
                delay = readDelayMs_;
                // Remembered before the delay, so that a scan which ends during the sleep is
                // noticed as well as one which ends during a stall.
                scan = c.scansEnded;
            }
            if (delay)
                Sleep(delay);
            {
                // A stalled read waits for a release, a cancel, the end of the scan or a close.
                std::unique_lock lock(mutex_);
                // A new generation lets this read go even if stalling has been switched on again
                // by the time it wakes.
                const unsigned generation = stallGeneration_;
                // Real time bounds it, so that a test that forgets a stall does not hang.
                // The scan it began in may have ended and another begun by the time it wakes:
                // it then ends as the scan did instead of reading the next one's lines.
                const auto scanEnded = [&] { return !c.scanning || c.scansEnded != scan; };
                // Without a stall the condition holds at once and nothing is waited for; the tests
                // after it still catch a cancel or an end that came during the delay.
                const bool woken = cv_.wait_for(lock, kStallLimit, [&] {
                    return !stallReads_ || stallGeneration_ != generation || c.cancelled ||
                           scanEnded() || !connections_.count(h);
                });
                if (!woken)
                    return {E_FAIL, HERR_SCANNER_COMMUNICATION_FAILED};
                // Tested before the end of the scan, so a read that was cancelled and whose scan
                // then ended reports the cancel.
                if (c.cancelled)
                    return {E_ABORT, HERR_CANCEL_PRESSED};
                if (scanEnded() || !connections_.count(h))
                    return {E_FAIL, HERR_INVALID_PARAMETER};
            }
            std::vector<Notification> notes;
            // Only the status is set below, so the last lines and the end-of-page status reach the
            // caller in the same answer.
            Result result;
            ComPtr<IHeronEventSink> sink;
            {
                // Fetched now because the object's lock may not be taken once scanMutex is held.
                // The ComPtr keeps its own reference until the event has been sent.
                std::lock_guard lock(mutex_);
                if (c.sinkEvents & H_EVENT_PERCENT_COMPLETE)
                    sink = c.sink;
            }
            {
                // Never the object's lock inside this one: EndScan takes them the other way round.
                std::lock_guard scan(c.scanMutex);
                // The scan may have ended since the object's lock was released, which leaves no
                // renderer.
                if (!c.renderer)
                    return {E_FAIL, HERR_INVALID_PARAMETER};
                const DWORD bpl = c.renderer->bytesPerLine();
                // With 2550 bytes per line a request for 10000 bytes gives 3 lines, 7650 bytes. A
                // request smaller than one line is refused, even after the page has ended.
                const DWORD wantedLines = dwBytesWanted / bpl;
                if (wantedLines == 0)
                    return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                const DWORD left = c.pageLines > c.delivered ? c.pageLines - c.delivered : 0;
                const DWORD lines = std::min(wantedLines, left);
                // A read that would cross the jam line fails as a whole and delivers nothing. With
                // a jam after 1000 lines and 960 delivered, 40 more lines succeed and 64 fail; the
                // delivered count stays at 960.
                if (c.jamAfterLines && c.delivered + lines > c.jamAfterLines) {
                    // The device's lock is taken inside scanMutex here, so code that holds the
                    // device's lock must not go on to take scanMutex.
                    std::lock_guard devLock(c.device->mutex);
                    c.device->jamLocation = c.jamLocation;
                    return {E_FAIL, HERR_ADF_JAMMED};
                }
                c.renderer->Read(c.delivered, lines, pBuffer);
                c.delivered += lines;
                *pdwBytesRead = lines * bpl;
                Out("read", *pdwBytesRead);
                // The page ended before the window did, or a read went past its end.
                if ((c.delivered >= c.pageLines && c.pageLines < c.totalLines) ||
                    (lines == 0 && left == 0))
                    result.status = c.endOfPageStatus;
                if (sink && c.totalLines) {
                    const DWORD percent = static_cast<DWORD>(static_cast<ULONGLONG>(c.delivered) *
                                                             100 / c.totalLines);
                    // An event goes out when a read enters a new ten: from 18 to 23 sends 23, from
                    // 23 to 29 sends nothing. A large read from 5 to 47 sends a single event with
                    // 47.
                    if (percent / 10 > c.lastPercent / 10 ||
                        (percent == 100 && c.lastPercent != 100))
                        notes.push_back({sink, h, H_EVENT_PERCENT_COMPLETE, percent});
                    c.lastPercent = percent;
                }
            }
            // Sent after scanMutex is released, so a sink may ask for GetScanProgress, which takes
            // it.
            Notify(notes);
            return result;
        });
}

}  // namespace wren::sim
