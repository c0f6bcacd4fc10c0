// The last two phases of a scan's setup: secondScanInit (device lock, network handshake, scan
// parameters, buffer information) and finalScanInit (feeder readiness, job and feed, lamp and
// warm-up, the one-time preparation, compression, matrices, template, scan parameters, feeder
// options), with the hardware colour matrix and the feeder options they send.
#pragma once

#include "scan/scan_job.h"

namespace wren::scan {

// Takes the device lock (held until scanTerm), settles the reservation of a network device,
// builds the scan parameters and asks the toolkit for the page's size. The out values are
// written only on success.
HRESULT SecondScanInit(ScanContext& c, ULONG* pixelWidth, ULONG* pixelHeight);
// Makes the device ready to scan; a failing step returns at once (earlier steps stay done).
HRESULT FinalScanInit(ScanContext& c);
// Sends the stored hardware colour matrix when the device takes one.
HRESULT SetRGBMatrix(ScanContext& c);
// Sends the feeder options of a feeder scan (duplex, multi-page or single-page flow).
HRESULT SetADFOptions(ScanContext& c);

// The warm-up wait: until 60 x warmupSeconds sixtieths of a second have passed since
// c.lamp.m_lampOnTime on the lamp clock, looking first and then after every pause of 1000 ms.
void WaitForWarmUp(ScanContext& c, DWORD warmupSeconds);

}  // namespace wren::scan
