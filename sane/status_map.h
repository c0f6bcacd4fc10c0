// The SANE status that means what a driver result means.
#pragma once

#include <sane/sane.h>

#include "platform/wintypes.h"

namespace wren::sanebackend {

// Jams, an open cover, a busy device, an empty feeder, a cancel, lack of memory and bad
// arguments as themselves; every other failure is an I/O error. Successes are SANE_STATUS_GOOD.
SANE_Status StatusOf(HRESULT hr);

}  // namespace wren::sanebackend
