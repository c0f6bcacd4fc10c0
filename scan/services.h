// The smaller services around a scan, each a thin layer over one toolkit interface: the device's
// event notifications (the caller's sink goes straight to the toolkit), the compression type and
// JPEG level and the compression settings of finalScanInit, the gamma tables, the panel text and
// the device lock that secondScanInit takes. Each takes the device session and the state it works
// on.
#pragma once

#include <functional>
#include <vector>

#include <wren/records.h>
#include "scan/scan_job.h"
#include "session/device_session.h"

namespace wren::scan {

// ---- Events -----------------------------------------------------------------------------------

// The application and driver events the device offers (0 and 0 without IEvents).
HRESULT GetNotificationEvents(const DeviceSession& s, LONG* pAppEvents, LONG* pDriverEvents);
// Hands sink to the toolkit for events, under the device lock; the toolkit's answer unmapped.
HRESULT SubscribeDriverEvents(DeviceSession& s, LONG events, IUnknown* pEventNotify);
HRESULT UnsubscribeDriverEvents(DeviceSession& s, LONG events);

// ---- Compression ------------------------------------------------------------------------------

// The driver object's choice: a COMPRESSION_TYPE bit (or a combination) and the JPEG level.
struct CompressionState {
    DWORD m_currentCompressionType = COMPRESS_NONE;
    DWORD m_compressionLevel = 0;
};

HRESULT GetCompressionTypesAvailable(const DeviceSession& s, COMPRESSION_TYPE* pTypes);
// Stores type when it shares a bit with the types the device offers; E_INVALIDARG otherwise.
HRESULT SetCompressionType(DeviceSession& s, CompressionState& state, COMPRESSION_TYPE type);
HRESULT GetCompressionType(DeviceSession& s, const CompressionState& state,
                           COMPRESSION_TYPE* pType);

// One entry of a JPEG quality table of the profile: the entry applies up to iResolution.
struct JpegQuality {
    DWORD iResolution;
    DWORD bUseJpeg;
    DWORD iJpegQFactor;
};
enum class JpegTable { kColour24, kGrey8, kBlackWhite1 };
// The profile's table, in its order (empty when the profile has none).
using JpegTableReader = std::function<std::vector<JpegQuality>(JpegTable)>;

// What the level depends on: the negotiated image type, preview or final scan, the vertical
// resolution.
struct ScanKind {
    _IMAGE_TYPE imageType;
    bool preview;
    LONG resY;
};

// Chooses the JPEG level for the scan into state.m_compressionLevel (a scan whose resolution no
// entry covers keeps the level before); E_INVALIDARG unless JPEG is chosen and offered.
HRESULT GetCompressionLevel(DeviceSession& s, CompressionState& state, const ScanKind& scan,
                            const JpegTableReader& tables);
// The compression settings finalScanInit sends (a device with ICompression only). chooseLevel runs
// the level choice for a JPEG scan; its failure is answered unmapped.
HRESULT SendCompressionSettings(DeviceSession& s, CompressionState& state, LONG resY,
                                const std::function<HRESULT()>& chooseLevel);

// ---- Gamma, panel text, lock ------------------------------------------------------------------

// Sends the three tables unchanged when bytesPerChannel fits the flatbed's gamma record and the
// device needs gamma tables (needsGamma answers that).
HRESULT SetGammaTable(DeviceSession& s, ULONG bytesPerChannel, BYTE* pRed, BYTE* pGreen,
                      BYTE* pBlue, const std::function<bool()>& needsGamma);
// Line 1 of the device's panel display.
HRESULT SetLCDScanToString(DeviceSession& s, BSTR text);
// Gives back the device lock of an abandoned scan and ends a running feeder job (adfJobEnd).
HRESULT UnlockScanner(DeviceSession& s, ScanJob& job, char bADFJobActive,
                      const std::function<HRESULT()>& adfJobEnd);

}  // namespace wren::scan
