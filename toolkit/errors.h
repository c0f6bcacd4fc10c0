// The device toolkit's failure vocabulary: the status codes it writes through the status pointer
// every call carries (HERR_*), and its own failure HRESULTs that carry detail beside a status code
// (HERON_E_*). These share numbers with the driver's WREN_E_* codes; which table applies follows
// from the direction (HERON_E_* come from the toolkit, WREN_E_* go to the caller).
#pragma once

#include "platform/wintypes.h"

// ---- Toolkit status codes -----------------------------------------------------------------------
constexpr DWORD HERR_NONE = 0;
constexpr DWORD HERR_INVALID_SESSION = 1;
constexpr DWORD HERR_INVALID_PARAMETER = 2;
constexpr DWORD HERR_SCANNER_NOT_FOUND = 3;
constexpr DWORD HERR_SCANNER_NOT_LOCKED = 4;
constexpr DWORD HERR_SCANNER_LOCK_FAILED = 5;
constexpr DWORD HERR_SCANNER_LAMP_OFF = 6;
constexpr DWORD HERR_CALIBRATION_FAILED = 7;
constexpr DWORD HERR_OUT_OF_MEMORY = 8;
constexpr DWORD HERR_UNKNOWN = 9;
constexpr DWORD HERR_NOT_IMPLEMENTED = 10;
constexpr DWORD HERR_SCANNER_HOME_FAILED = 11;
constexpr DWORD HERR_SCANNER_COMMUNICATION_FAILED = 12;
constexpr DWORD HERR_INVALID_TOOLKIT = 13;
constexpr DWORD HERR_INVALID_PROPERTY = 14;
constexpr DWORD HERR_SCANNER_END_OF_PAGE = 15;
constexpr DWORD HERR_CANCEL_PRESSED = 16;
constexpr DWORD HERR_SCANNER_LAMP_FAILED = 17;
constexpr DWORD HERR_NET_SOCKET_BUSY = 18;
constexpr DWORD HERR_THERMAL_FAN_FAILED = 19;
constexpr DWORD HERR_BACKGROUND_COLOR_CHANGE_FAILED = 20;
constexpr DWORD HERR_ROTATION_BYTES_EXCEEDED = 21;

constexpr DWORD HERR_ADF_JAMMED = 100;
constexpr DWORD HERR_ADF_EMPTY = 101;
constexpr DWORD HERR_ADF_END_OF_PAGE = 102;
constexpr DWORD HERR_ADF_HATCH_OPEN = 103;
constexpr DWORD HERR_APF_JAMMED = 104;
constexpr DWORD HERR_APF_GENERAL_ERROR = 105;
constexpr DWORD HERR_ADF_DUPLEX_PAGE_TOO_SHORT = 106;
constexpr DWORD HERR_ADF_DUPLEX_PAGE_TOO_LONG = 107;
constexpr DWORD HERR_ADF_PICK_FAILED = 108;
constexpr DWORD HERR_ADF_MPD = 109;
constexpr DWORD HERR_ADF_MPD_SENSOR_FAILED = 110;
constexpr DWORD HERR_ADF_INPUT_TRAY_FAILED = 111;
constexpr DWORD HERR_ADF_INPUT_TRAY_OVERLOADED = 112;

constexpr DWORD HERR_DIAG_NO_ADF = 120;
constexpr DWORD HERR_DIAG_MOVE_FAILED = 121;

// Jam and open-door locations; the first three are also what IADF4 reports as the jam location.
constexpr DWORD HERR_JAM_INPUT_TRAY = 130;
constexpr DWORD HERR_JAM_OUTPUT_TRAY = 131;
constexpr DWORD HERR_JAM_CLEANOUT = 132;
constexpr DWORD HERR_JAM_DOOR1 = 133;
constexpr DWORD HERR_JAM_DOOR2 = 134;
constexpr DWORD HERR_JAM_DOOR3 = 135;
constexpr DWORD HERR_OPEN_DOOR1 = 136;
constexpr DWORD HERR_OPEN_DOOR2 = 137;
constexpr DWORD HERR_OPEN_DOOR3 = 138;
constexpr DWORD HERR_OPEN_INPUT_TRAY = 139;
constexpr DWORD HERR_OPEN_ADF_PLATEN = 140;

constexpr DWORD HERR_STRINGTABLE_NO_RESDLL = 200;
constexpr DWORD HERR_STRINGTABLE_NO_STRINGS = 201;

constexpr DWORD HERR_XPA_LAMP_FAILED = 300;
constexpr DWORD HERR_XPA_ALIGN_FAILED = 301;
// Transparency adapter (TMA) conditions.
constexpr DWORD HERR_BACKING_NOT_REMOVED = 320;
constexpr DWORD HERR_TEMPLATE = 321;
constexpr DWORD HERR_UNPLUGGED = 322;
constexpr DWORD HERR_BUSY = 323;

constexpr DWORD HERR_RESERVE_BUSY = 400;
constexpr DWORD HERR_RESERVE_FAILED = 401;
constexpr DWORD HERR_SPF_NOT_SUPPORTED = 500;
constexpr DWORD HERR_NO_DESTINATIONS = 600;
constexpr DWORD HERR_IMPRINTER_NO_PAPER = 700;
constexpr DWORD HERR_IMPRINTER_NO_CARTRIDGE = 701;

// ---- Toolkit failure HRESULTs -------------------------------------------------------------------
constexpr HRESULT HERON_E_DEVICE_ABORT = static_cast<HRESULT>(0x80040000);
// Scanner not found; the device is being rediscovered (0x8004000A..0x8004000F).
constexpr HRESULT HERON_E_SNF_REDISCOVERY = static_cast<HRESULT>(0x8004000A);
constexpr HRESULT HERON_E_SNF_REDISCOVERY_NO_DEVICE = static_cast<HRESULT>(0x8004000B);
constexpr HRESULT HERON_E_SNF_REDISCOVERY_NO_NETWORK_DATA = static_cast<HRESULT>(0x8004000C);
constexpr HRESULT HERON_E_SNF_REDISCOVERY_MUTEX = static_cast<HRESULT>(0x8004000D);
constexpr HRESULT HERON_E_SNF_REDISCOVERY_LIBRARY = static_cast<HRESULT>(0x8004000E);
constexpr HRESULT HERON_E_SNF_REDISCOVERY_CCI = static_cast<HRESULT>(0x8004000F);
// Network scanner configuration.
constexpr HRESULT HERON_E_SCONF_REJECTED = static_cast<HRESULT>(0x8004001E);
constexpr HRESULT HERON_E_SCONF_REDISCOVERY_BADNAME = static_cast<HRESULT>(0x8004001F);
constexpr HRESULT HERON_E_SCONF_SCL_ERROR = static_cast<HRESULT>(0x80040020);
constexpr HRESULT HERON_E_SCONF_BUSY = static_cast<HRESULT>(0x80040021);
constexpr HRESULT HERON_E_SCONF_FIREWALL = static_cast<HRESULT>(0x80040222);
// Bad scan data (0x80040032..0x80040035).
constexpr HRESULT HERON_E_BDR_GENERAL = static_cast<HRESULT>(0x80040032);
constexpr HRESULT HERON_E_BDR_JPEG = static_cast<HRESULT>(0x80040033);
constexpr HRESULT HERON_E_BDR_REALIGNMENT = static_cast<HRESULT>(0x80040034);
constexpr HRESULT HERON_E_BDR_IP = static_cast<HRESULT>(0x80040035);
// Lamp failures by lamp.
constexpr HRESULT HERON_E_LAMP_FLATBED = static_cast<HRESULT>(0x80040046);
constexpr HRESULT HERON_E_LAMP_ADF = static_cast<HRESULT>(0x80040047);
constexpr HRESULT HERON_E_LAMP_TMA = static_cast<HRESULT>(0x80040048);
