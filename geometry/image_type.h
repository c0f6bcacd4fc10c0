// Image type negotiation: the colour channel, bits per channel and dither threshold a caller asks
// for, turned into what the selected source's hardware delivers. The flatbed and the XPA always
// scan colour, the feeder ("document mode") may scan single-channel grey, the XPA scans only at
// 16 bits, and an infrared channel is added for hardware dust-and-scratch removal where the
// source supports it.
#pragma once

#include <functional>

#include <wren/records.h>
#include "logging/log.h"
#include "toolkit/heron.h"

namespace wren::geometry {

struct ImageTypeInput {
    _SCAN_PROPS_4 props{};    // of the last firstScanInit
    ULONG maxPixelDepth = 0;  // largest colour depth of the source (maxPixelDepth)
    DWORD ioType = 0;         // 5 and 8 are network connections

    // The source's depth lists: the feeder's with useADF, else the flatbed's.
    BYTE colorBits[8]{};
    BYTE greyBits[8]{};
    // Always the flatbed's, also in document mode.
    DWORD flatbedScanModes = 0;
    DWORD flatbedScanOptions = 0;
    WORD flatbedGreyChannels = 0;
    WORD flatbedGreyCCDResolution = 0;

    // Infrared support of each source (its scan options' IR bit, recorded at the opening).
    bool flatbedIR = false;
    bool adfIR = false;
    bool xpaIR = false;
    bool xpaHasTemplates = false;
    // For an XPA with templates: whether the media of the scan (negative or positive) reports
    // IR; a failed query answers false. Asked only when it decides.
    std::function<bool()> mediaSupportsIR;

    // resX and resY of the stored scan geometry.
    LONG storedResX = 0;
    LONG storedResY = 0;
};

// Rewrites *type in place. S_OK, or WREN_E_PROGRAMMER (type unchanged) for an XPA whose
// largest depth is not 16.
HRESULT NegotiateImageType(const ImageTypeInput& input, _IMAGE_TYPE& type, CLog& log);

}  // namespace wren::geometry
