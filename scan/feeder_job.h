// The document feeder job: a stack of sheets scanned as one job of several pages, under a device
// lock of its own from the first page to the last.
//
//   no job --adfJobBegin (first page's finalScanInit)--> job, between pages
//   job, between pages --paper feed (finalScanInit)--> job, sheet fed
//   job, sheet fed --page end in scanTerm, more paper--> job, between pages
//   job --page end without paper or after a cancel / adfJobEnd--> no job
#pragma once

#include "scan/scan_job.h"

namespace wren::scan {

// Whether a sheet is ready in the feeder, asked under the device lock; 0 on a device without a
// feeder. E_POINTER for a null pbADFReady.
HRESULT AdfReady(ScanContext& c, char* pbADFReady);
// Begins the job: caches the duplex answer, takes the job's lock, tells IADF3.
HRESULT AdfJobBegin(ScanContext& c);
// Ends a running job: IADF3's end, the feeder's end of job, the job's unlock, all three made
// whatever fails; the first status code decides the failure.
HRESULT AdfJobEnd(ScanContext& c);
// The end of a feeder page inside scanTerm: counts it and ends the job when no paper is left or a
// cancel was seen. *firstCode takes the status code of a failed end of the job when it is still
// 0; *running takes the end's result.
void AdfPageEnd(ScanContext& c, DWORD* firstCode, HRESULT* running);

}  // namespace wren::scan
