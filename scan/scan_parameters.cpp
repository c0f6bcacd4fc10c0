/*
 * Turns the stored geometry, scan properties and image type into one toolkit parameter record,
 * without talking to the device. BuildScanParameters settles the scan mode first, with
 * GreyChannelFor choosing the channel for grey scans, and then picks the scan method and the
 * option set of the chosen source. The preview and dither bits are added after that, because they
 * depend on the source's options and on the mode.
 */
#include "scan/scan_parameters.h"

#include <wren/errors.h>

namespace wren::scan {
namespace {

constexpr DWORD kLevel = 0x40;
enum : int { kFlatbed = 0, kADF = 1, kXPA = 2 };

bool IsNetwork(DWORD ioType) {
    return ioType == H_IO_IP || ioType == H_IO_USB_OVER_IP;
}

// Grey from the grey CCD when the flatbed has one that reaches the resolution, else the NTSC
// mix, else the green channel.
WORD GreyChannelFor(const SCANNER_CAPABILITIES& flatbed, const _GEOM_CONTROL& geom) {
    WORD channel = H_GREY_NTSC;
    const LONG ccdRes = flatbed.wMaxGreyCCDResolution;
    // A CCD resolution of 0 counts as no grey CCD, and both axes have to fit. With a limit of 600,
    // a 600 x 600 scan takes H_GREY_CCD, while 600 x 1200 falls back to H_GREY_NTSC or
    // H_GREY_GREEN.
    if ((flatbed.wGreyChannels & H_GREY_CCD) && ccdRes != 0 && geom.resX <= ccdRes &&
        geom.resY <= ccdRes)
        channel = H_GREY_CCD;
    if (channel != H_GREY_CCD && !(flatbed.wGreyChannels & H_GREY_NTSC))
        channel = H_GREY_GREEN;
    return channel;
}

}  // namespace

HRESULT BuildScanParameters(const ScanParameterInput& in, SCANNER_PARAMETERS& params, CLog& log) {
    // The flatbed record is required even for a feeder or XPA scan, since GreyChannelFor reads it
    // whatever the source.
    if (!in.geometry || !in.props || !in.flatbed)
        return WREN_E_PROGRAMMER;
    const _GEOM_CONTROL& geom = *in.geometry;
    const _SCAN_PROPS_4& props = *in.props;
    const COLOR_CHANNEL ch = in.imageType.colorChannel;
    const ULONG bpc = in.imageType.bitsPerChannel;

    // The window stays in 1/300 inch (no pixel coordinates).
    params.PixelLeft = static_cast<DWORD>(geom.originX);
    params.PixelTop = static_cast<DWORD>(geom.originY);
    params.PixelWidth = static_cast<DWORD>(geom.extentX);
    params.PixelLength = static_cast<DWORD>(geom.extentY);

    params.BitsPerChannel = static_cast<BYTE>(bpc);
    if (ch != RGB && ch != RGBi) {
        switch (ch) {
            case RED:
                params.GreyChannel = H_GREY_RED;
                break;
            case GREEN:
                params.GreyChannel = H_GREY_GREEN;
                break;
            case BLUE:
                params.GreyChannel = H_GREY_BLUE;
                break;
            case GREY:
            case GREYi:
                params.GreyChannel = GreyChannelFor(*in.flatbed, geom);
                break;
            default:
                break;
        }
        params.ScanMode = bpc == 1 ? H_BW : H_GREYSCALE;
    } else {
        params.ScanMode = H_COLOR;
        const bool network = IsNetwork(in.ioType);
        if (props.use6Color && (!props.lowResPreview || network)) {
            // The index follows the order of s3lCapable, and XPA is tested before the feeder, as
            // in the choice of ScanMethod below; the two have to agree on the source.
            const int source = props.useXPA ? kXPA : props.useADF ? kADF : kFlatbed;
            params.ScanMode = in.s3lCapable[source] ? H_COLOR_S3L : H_COLOR;
            if (!props.lowResPreview && network)
                log.LogF(kLevel,
                         "setupScanParam:  Network connect, final scan, blocking 6 color scan");
        }
    }

    params.XResolution = static_cast<WORD>(geom.resX);
    params.YResolution = static_cast<WORD>(geom.resY);
    // Assigned, not or-ed, so option bits left from an earlier build of the same record are gone
    // before preview and dither are added.
    params.ScanOptions = (ch == RGBi || ch == GREYi) ? H_OPT_IR : 0;

    DWORD supported;
    if (props.useXPA) {
        params.ScanMethod =
            props.photoNegative ? H_SCAN_METHOD_XPA_NEGATIVE : H_SCAN_METHOD_XPA_POSITIVE;
        supported = in.xpaScanOptions;
    } else if (props.useADF) {
        params.ScanMethod = H_SCAN_METHOD_ADF;
        supported = in.adfScanOptions;
    } else {
        params.ScanMethod = H_SCAN_METHOD_FLATBED;
        supported = in.flatbed->dwScanOptions;
    }
    // A preview wish is dropped without an error when the chosen source does not offer the option.
    if (props.lowResPreview && (supported & H_OPT_PREVIEW))
        params.ScanOptions |= H_OPT_PREVIEW;

    // ScanMode must be final here: a threshold that comes with 8-bit grey or colour has no effect.
    if (in.imageType.ditherThreshold != 0 && params.ScanMode == H_BW)
        params.ScanOptions |= H_OPT_BW_DITHER;
    return S_OK;
}

}  // namespace wren::scan
