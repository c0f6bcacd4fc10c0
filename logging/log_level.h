// Log levels: a category in the top four bits and detail bits below, and the rule that decides
// whether a settings mask lets a level through.
#pragma once

#include "platform/wintypes.h"

namespace wren::log {

constexpr DWORD kCategoryMask = 0xF0000000;
constexpr DWORD kDetailMask = 0x0FFFFFFF;
constexpr DWORD kCategoryNormal = 0x10000000;
constexpr DWORD kCategoryError = 0x80000000;

constexpr DWORD kDetailTrace = 0x2;              // method traces
constexpr DWORD kDetailDefault = 0x8;            // a level without detail bits
constexpr DWORD kDetailDump = 0x10;              // record dumps
constexpr DWORD kDetailGeneral = 0x40;           // general trace lines
constexpr DWORD kDetailProfileCopy = 0x1000000;  // profile text copied to files

// The level of the line operations that take none.
constexpr DWORD kDefaultLineLevel = kCategoryNormal | kDetailGeneral;
// The settings' mask when the registry has none: error lines only.
constexpr DWORD kDefaultLevelMask = kCategoryError | kDetailGeneral;

// Adds the normal category to a level without one and the default detail to a level without
// detail bits.
constexpr DWORD CompleteLevel(DWORD level) {
    if ((level & kCategoryMask) == 0)
        level |= kCategoryNormal;
    if ((level & kDetailMask) == 0)
        level |= kDetailDefault;
    return level;
}

// Every error line passes a mask that holds the error category; any other line needs every bit
// of its completed level in the mask.
constexpr bool MaskGrants(DWORD mask, DWORD level) {
    if (mask == 0)
        return false;
    const DWORD completed = CompleteLevel(level);
    const DWORD granted = mask & completed;
    return (granted & kCategoryError) != 0 || granted == completed;
}

}  // namespace wren::log
