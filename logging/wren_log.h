// The driver's log writer: a CLog that the driver object, the attribute store and the profile
// loader each own, with the record and capability dumps.
//
// A dump writes a whole record as one log entry whose text spans several lines, committed with
// one append, so a dump never mixes with the lines of other threads or processes sharing the
// log. Record dumps are asked for at `level` with the dump bit 0x10 added (level 0 becomes
// 0x10000010); the two value lines (current lamp, compression type) and the value rows at the
// level given (0x40 becomes 0x10000040). When the level is not granted nothing is read,
// formatted or allocated. Dumps are never indented.
#pragma once

#include <wren/records.h>
#include "logging/log.h"
#include "toolkit/records.h"

struct JPEG_QFACTOR_ENTRY;

class CWrenLog : public CLog {
  public:
    CWrenLog() = default;
    ~CWrenLog() override;

    // ---- The driver's records (callers pass level 0) -------------------------------------------
    void dump(const _GEOM_CONTROL& geom, DWORD level);
    void dump(const _SCAN_PROPS_4& props, DWORD level);
    void dump(const _IMAGE_TYPE& imageType, DWORD level);
    void dump(const _HERON_ERROR_INFO& info, DWORD level);
    void dump(const SCANNER_PARAMETERS& params, DWORD level);
    void dump(const _SCAN_DEV_INFO_EX& info, DWORD level);

    // ---- Value lines (callers pass 0x40) --------------------------------------------------------
    // "Current Lamp = " and the lamp's name (0 none, 1 flatbed, 2 XPA).
    void dumpCurrentLamp(DWORD lamp, DWORD level);
    // "Compression Type = " and the name of a single type; nothing for a combination.
    void dump(COMPRESSION_TYPE type, DWORD level);

    // ---- Profile records: a header with the title and the bounds ------------------------------
    void dump(const _SHARP_SMOOTH_COEFFS& r, const char* title, LONG lower, LONG upper,
              DWORD level);
    void dump(const _SHARP_SMOOTH_COEFFS_2& r, const char* title, LONG lower, LONG upper,
              DWORD level);
    void dump(const _DARK_TUNING_COEFFS_2& r, const char* title, LONG lower, LONG upper,
              DWORD level);
    void dump(const _DARK_VALUES_FIX& r, const char* title, LONG lower, LONG upper, DWORD level);
    void dump(const _DEFAULTS& r, const char* title, LONG lower, LONG upper, DWORD level);
    void dump(const _ENHANCED_DEFAULTS& r, const char* title, LONG lower, LONG upper, DWORD level);
    void dump(const _COLOR_COEFFS_FIX& r, const char* title, double lower, double upper,
              DWORD level);
    void dump(const _GRAY_MATRIX_COEFFS& r, const char* title, double lower, double upper,
              DWORD level);
    void dump(const _SOFTEN_CENTER_COEFFS& r, const char* title, LONG lower, LONG upper,
              DWORD level);
    void dump(const _BW_THRESHOLD_DEFAULTS& r, const char* title, LONG lower, LONG upper,
              DWORD level);
    void dump(const _PREVIEW_RESOLUTIONS& r, const char* title, LONG lower, LONG upper,
              DWORD level);
    void dump(const _SELECTION_AREA& r, const char* title, LONG lower, LONG upper, DWORD level);
    // No bounds.
    void dump(const _BEZEL_AREAS& r, const char* title, DWORD level);
    // The WCF block: the title, then the NUL-terminated text as it is. The length is not used.
    void dump(const char* title, const char* text, DWORD length, DWORD level);

    // ---- Table entries: one text line each; only the JPEG entry prints its title --------------
    void dump(int index, const JPEG_QFACTOR_ENTRY& e, const char* title, LONG lower, LONG upper,
              DWORD level);
    void dump(int index, const _EXCLUSION_AREAS& e, const char* title, LONG lower, LONG upper,
              DWORD level);
    void dump(int index, const _DESTREAK_COEFFS& e, const char* title, LONG lower, LONG upper,
              DWORD level);
    void dump(int index, const _DUSTNSCRATCH_COEFFS& e, const char* title, LONG lower, LONG upper,
              DWORD level);
    void dump(int index, const _HW_DUSTNSCRATCH_COEFFS& e, const char* title, LONG lower,
              LONG upper, DWORD level);

    // ---- Value rows: "%0.4f, " for each value, a line end after every perLine values -----------
    // One entry, at `level` as given; a last row left open is ended, so no line is left torn.
    void dumpValues(WORD count, WORD perLine, const double* values, DWORD level);

    // ---- The toolkit's capability records ------------------------------------------------------
    void dump(const SCANNER_CAPABILITIES& caps, DWORD level);
    void dump(const BUFFER_INFO& info, DWORD level);
    void dump(const ADF_CAPABILITIES& caps, DWORD level);
    void dump(const ADF2_CAPABILITIES& caps, DWORD level);
    void dump(const ADF3_CAPABILITIES& caps, DWORD level);
    void dump(const ADF4_CAPABILITIES& caps, DWORD level);
    void dump(const ADF_INTRAY_CAPABILITIES& caps, DWORD level);
    void dump(const XPA_CAPABILITIES& caps, DWORD level);
    void dump(const XPA3_CAPABILITIES& caps, DWORD level);
    void dump(const TEMPLATE_CAPABILITIES& caps, DWORD level);
    void dump(const MEDIA_CAPABILITIES& caps, DWORD level);
    void dump(const DEVICE_VALUES_CAPABILITIES& caps, DWORD level);
    void dump(const SENSOR_CAPABILITIES& caps, DWORD level);
    void dump(const COMPRESSION_CAPABILITIES& caps, DWORD level);
    void dump(const SPF_CAPABILITIES& caps, DWORD level);
    void dump(const EVENT_CAPABILITIES& caps, DWORD level);
    void dump(const COLORDROPOUT_CAPABILITIES& caps, DWORD level);
    void dump(const IMPRINTER_CAPABILITIES& caps, DWORD level);
    void dump(const IMPRINTER_PARAMETERS& params, DWORD level);
    void dump(const CONTROL_PANEL_CAPABILITIES& caps, DWORD level);
    void dump(const STRINGTABLE_CAPABILITIES& caps, DWORD level);
    void dump(const RES_CAPABILITIES& caps, DWORD level);
    // The legacy record does not say which scan method it was read for: the caller does.
    void dump(const RESCCD_CAPABILITIES& caps, WORD scanMethod, DWORD level);
};
