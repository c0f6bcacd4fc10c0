// One entry of a JPEG Q-factor table: the compression level the toolkit is given for scans up to a
// resolution. The scanner profile carries the table; it lives beside the toolkit's records so that
// the log writer, which sits below the profile, can dump it.
#pragma once

#include "platform/wintypes.h"

struct JPEG_QFACTOR_ENTRY {
    DWORD iResolution;   // highest vertical scan resolution the entry applies to
    DWORD bUseJpeg;      // nonzero: iJpegQFactor applies
    DWORD iJpegQFactor;  // the compression level
};
static_assert(sizeof(JPEG_QFACTOR_ENTRY) == 12);
