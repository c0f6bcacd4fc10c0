// One entry of a JPEG Q-factor table of the scanner profile. Alone in its header so that the log
// writer can dump it without knowing the attribute store.
#pragma once

#include "platform/wintypes.h"

struct JPEG_QFACTOR_ENTRY {
    DWORD iResolution;   // highest vertical scan resolution the entry applies to
    DWORD bUseJpeg;      // nonzero: iJpegQFactor applies
    DWORD iJpegQFactor;  // the compression level
};
static_assert(sizeof(JPEG_QFACTOR_ENTRY) == 12);
