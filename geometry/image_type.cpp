/*
 * Settles colour channel, bit depth and dither threshold against what the scan source offers,
 * rewriting the caller's record in place. XPA scans take a short path with a fixed depth; flatbed
 * and feeder scans go through a chain of fallbacks in which each step works on the channel and
 * depth left by the one before. Infrared is added after the channel is settled, and the dither
 * threshold is dropped at the very end unless the depth is still one bit.
 */
#include "geometry/image_type.h"

#include <algorithm>

#include <wren/errors.h>

namespace wren::geometry {
namespace {

constexpr DWORD kLevel = 0x40;
constexpr DWORD kErrorLine = 0x80000000;
constexpr ULONG kXPADepth = 16;

bool IsNetwork(DWORD ioType) {
    return ioType == H_IO_IP || ioType == H_IO_USB_OVER_IP;
}

ULONG Largest(const BYTE (&depths)[8]) {
    return *std::max_element(std::begin(depths), std::end(depths));
}

// The first depth of the list, in list order, that is at least `bits` (the caller made sure
// one is).
ULONG FirstAtLeast(const BYTE (&depths)[8], ULONG bits) {
    // List order decides, not closeness: for 8 bits, {8, 16} gives 8 but {16, 8} gives 16. Unused
    // zero slots are passed over as long as bits is above 0.
    for (BYTE depth : depths)
        if (depth >= bits)
            return depth;
    return bits;
}

const char* ScanMethodName(const _SCAN_PROPS_4& props) {
    if (props.useXPA)
        return "XPA";
    return props.useADF ? "ADF" : "Flatbed";
}

// Document mode: which single channels the feeder scans in hardware; anything else is colour.
COLOR_CHANNEL DocumentChannel(const ImageTypeInput& in, COLOR_CHANNEL ch, CLog& log) {
    const WORD greys = in.flatbedGreyChannels;
    switch (ch) {
        case RED:
            return (greys & H_GREY_RED) ? ch : RGB;
        case GREEN:
            return (greys & H_GREY_GREEN) ? ch : RGB;
        case BLUE:
            return (greys & H_GREY_BLUE) ? ch : RGB;
        case GREY:
            if (greys & H_GREY_NTSC)
                return ch;
            // The CCD route needs both stored resolutions within its limit; one axis above it is
            // enough to fall back to colour.
            if ((greys & H_GREY_CCD) && in.flatbedGreyCCDResolution != 0) {
                const LONG ccdRes = in.flatbedGreyCCDResolution;
                if (in.storedResX <= ccdRes && in.storedResY <= ccdRes)
                    return ch;
                log.LogF(kLevel,
                         "InitImtyp: requested res %d exceeds GreyCCD res of %d, reverting to RGB",
                         static_cast<int>(in.storedResX), static_cast<int>(ccdRes));
                return RGB;
            }
            log.LogF(kLevel, "InitImtyp: NTSC grey and GreyCCD not supported, revert to RGB");
            return RGB;
        default:
            return RGB;
    }
}

void NegotiateXPA(const ImageTypeInput& in, _IMAGE_TYPE& type, CLog& log) {
    const _SCAN_PROPS_4& p = in.props;
    type.bitsPerChannel = kXPADepth;
    // The media query stands last so that short-circuiting skips it when another condition has
    // already settled the answer.
    const bool ir =
        !p.lowResPreview && p.useHW_DS &&
        (in.xpaIR || (in.xpaHasTemplates && in.mediaSupportsIR && in.mediaSupportsIR()));
    type.colorChannel = (ir && !IsNetwork(in.ioType)) ? RGBi : RGB;
    if (in.ioType == H_IO_IP && ir)
        log.LogF(kLevel, "InitImtyp: IR requested, using network device, ignoring IR request");
}

void NegotiateFlatbedOrADF(const ImageTypeInput& in, _IMAGE_TYPE& type, CLog& log) {
    const _SCAN_PROPS_4& p = in.props;
    const bool sourceIR = p.useADF ? in.adfIR : in.flatbedIR;
    const bool ir = !p.lowResPreview && p.useHW_DS && sourceIR;
    const BYTE(&C)[8] = in.colorBits;
    const BYTE(&G)[8] = in.greyBits;
    // Channel and depth are worked on as local copies and written back only at the end, so the
    // steps below must use ch and bpc, not the fields of type.
    COLOR_CHANNEL ch = type.colorChannel;
    ULONG bpc = type.bitsPerChannel;
    const ULONG dt = type.ditherThreshold;

    // Line art the scanner cannot do (or cannot dither) comes from grey.
    if (bpc == 1 && !(in.flatbedScanModes & H_BW))
        bpc = G[0];
    // The threshold stays in type here; NegotiateImageType clears it once the depth is no longer
    // 1.
    if (bpc == 1 && dt != 0 && !(in.flatbedScanOptions & H_OPT_BW_DITHER))
        bpc = G[0];

    // Only depths above 1 are tested, so line art the scanner can do keeps its channel at this
    // step.
    if (bpc > 1 && ch != RGB && !(in.flatbedScanModes & H_GREYSCALE)) {
        ch = RGB;
        bpc = C[0];
    }

    // This applies to line art as well: a one-bit GREY request on the flatbed becomes RGB, and the
    // floor below then lifts it to the first colour depth, for example 8.
    if (ch != RGB) {
        if (!p.useADF) {
            ch = RGB;
        } else {
            log.LogF(kLevel,
                     "initImtyp: Document mode, greyscale requested, allowing greyscale HW "
                     "processing");
            ch = DocumentChannel(in, ch, log);
        }
    }

    // Depth floors.
    if (ch == RGB && bpc < C[0])
        bpc = C[0];
    else if (1 < bpc && bpc < G[0])
        bpc = G[0];

    const ULONG maxC = Largest(C);
    const ULONG maxG = Largest(G);
    // With grey depths {8} and colour depths {8, 16}, a 16-bit GREY request exceeds the grey
    // maximum of 8 and becomes 16-bit RGB. With grey depths {8, 16} it stays GREY at 16. A
    // deepPixel request skips the search and goes for the maximum, so 8 bits become 16 there.
    if (ch != RGB && bpc > 1) {
        if (!p.deepPixel && bpc <= maxG) {
            bpc = FirstAtLeast(G, bpc);
        } else if (maxC > maxG && maxG <= 8) {
            ch = RGB;  // deeper than grey goes: colour
            bpc = maxC;
        } else {
            bpc = maxG;
        }
    }
    // Has to follow the grey step, which may just have switched to RGB. Requests above the largest
    // colour depth come down to it.
    if (ch == RGB) {
        if (!p.deepPixel && bpc <= maxC)
            bpc = FirstAtLeast(C, bpc);
        else
            bpc = maxC;
    }

    // Comes last because the steps above compare with plain RGB, which RGBi would fail. RED, GREEN
    // and BLUE have no infrared form here and stay as they are.
    if (ir && ch == RGB)
        ch = RGBi;
    else if (ir && ch == GREY)
        ch = GREYi;
    type.colorChannel = ch;
    type.bitsPerChannel = bpc;
}

}  // namespace

HRESULT NegotiateImageType(const ImageTypeInput& in, _IMAGE_TYPE& type, CLog& log) {
    log.LogF(kLevel, "initImtype: ScanMethod = %s, maxPixDepth=%d", ScanMethodName(in.props),
             static_cast<int>(in.maxPixelDepth));
    if (in.props.useXPA) {
        // Checked before anything is written, so a refused request leaves type as the caller
        // passed it.
        if (in.maxPixelDepth != kXPADepth) {
            log.LogF(kErrorLine, "Unsupported bitdepth for TMA scans, must be 16 bit");
            return WREN_E_PROGRAMMER;
        }
        NegotiateXPA(in, type, log);
    } else {
        NegotiateFlatbedOrADF(in, type, log);
    }
    // A dither threshold only means something for one bit.
    if (type.bitsPerChannel != 1)
        type.ditherThreshold = 0;
    return S_OK;
}

}  // namespace wren::geometry
