// The reservation of a shared (network) device and its user-ready-to-scan state.
//
//   not reserved --getNetworkState reserves (JobReserveHW, device lock held)--> reserved
//   reserved --putNetworkState(NETWORK_CANCEL) / URS 1 seen / scanTerm of a local device /
//              closeDriver--> not reserved
//
// Every release calls JobReleaseHW and unlocks the device once, and forgets the reservation also
// when those calls fail.
#pragma once

#include "scan/scan_job.h"

namespace wren::scan {

// Reserves the device when it is not yet, then answers its user-ready state as NETWORK_STATES;
// NETWORK_SCAN_READY on a device without reservation.
HRESULT GetNetworkState(ScanContext& c, NETWORK_STATES* pNetworkState);
// NETWORK_CANCEL releases the reservation; NETWORK_SCAN_READY tells the device to start; both
// only while reserved. Anything else sends nothing.
HRESULT PutNetworkState(ScanContext& c, NETWORK_STATES networkState);

}  // namespace wren::scan
