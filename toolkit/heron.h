// Everything the driver needs to reach the device toolkit: its interfaces, records, constants and
// failure codes. The toolkit's class identifier is not here: the caller hands it to the driver.
#pragma once

#include "toolkit/constants.h"
#include "toolkit/errors.h"
#include "toolkit/interfaces.h"
#include "toolkit/records.h"
