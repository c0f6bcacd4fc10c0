// The device toolkit's constants (H_*): bit sets and enumerations of its records and operations.
#pragma once

#include "platform/wintypes.h"

// ---- Scan modes (SCANNER_PARAMETERS::ScanMode, dwScanModes bit sets) ---------------------------
constexpr DWORD H_COLOR = 0x1;
constexpr DWORD H_GREYSCALE = 0x2;
constexpr DWORD H_BW = 0x4;
constexpr DWORD H_COLOR_S3L = 0x8;       // six-colour scan
constexpr DWORD H_COLOR_S3L_RAW = 0x10;  // six-colour scan without the device's processing

// ---- Scan options (SCANNER_PARAMETERS::ScanOptions, dwScanOptions bit sets) ---------------------
constexpr DWORD H_OPT_PREVIEW = 0x1;
constexpr DWORD H_OPT_PIXEL_COORDINATES = 0x2;  // window in pixels at the scan resolution
constexpr DWORD H_OPT_QUALITY = 0x4;
constexpr DWORD H_OPT_BW_DITHER = 0x8;
constexpr DWORD H_OPT_IR = 0x10;  // adds an infrared channel
constexpr DWORD H_OPT_DEWARP = 0x20;
constexpr DWORD H_HW_ROTATE_90 = 0x80;
constexpr DWORD H_HW_ROTATE_270 = 0x100;
constexpr DWORD H_BW_THRESHOLD = 0x200;  // dwBWThreshold is given
constexpr DWORD H_HW_ROTATE_AUTO = 0x400;
constexpr DWORD H_TONEMAP_PARAMETERS = 0x800;
constexpr DWORD H_NOISE_REMOVAL = 0x1000;
constexpr DWORD H_SHARPSMOOTH = 0x2000;
constexpr DWORD H_CONTENT_TYPE = 0x4000;

// ---- Grey channels (SCANNER_PARAMETERS::GreyChannel, wGreyChannels bit sets) --------------------
constexpr WORD H_GREY_RED = 0x1;
constexpr WORD H_GREY_GREEN = 0x2;
constexpr WORD H_GREY_BLUE = 0x4;
constexpr WORD H_GREY_NTSC = 0x8;
constexpr WORD H_GREY_CCD = 0x10;
constexpr WORD H_GREY_CCD_EMULATION = 0x20;

// ---- Scan methods (SCANNER_PARAMETERS::ScanMethod, resolution capability index) ----------------
constexpr WORD H_SCAN_METHOD_FLATBED = 0;
constexpr WORD H_SCAN_METHOD_ADF = 1;
constexpr WORD H_SCAN_METHOD_XPA_POSITIVE = 2;
constexpr WORD H_SCAN_METHOD_XPA_NEGATIVE = 3;
constexpr int H_SCAN_METHOD_COUNT = 4;

// ---- Feed edge and content type -----------------------------------------------------------------
constexpr WORD H_FEED_EDGE_TOP = 0;
constexpr WORD H_FEED_EDGE_LEFT = 1;
constexpr WORD H_FEED_EDGE_BOTTOM = 2;
constexpr WORD H_FEED_EDGE_RIGHT = 3;
constexpr BYTE H_CONTENT_ANY = 0;
constexpr BYTE H_CONTENT_PHOTO = 1;
constexpr BYTE H_CONTENT_DOCUMENT = 2;

// ---- Flatbed record values ----------------------------------------------------------------------
constexpr WORD H_PATH_FLATBED = 0;  // SCANNER_CAPABILITIES::wPaperPath
constexpr WORD H_PATH_SCROLL = 1;
constexpr WORD H_PIXEL_ORDER_RGB = 0;     // samples of a pixel in R, G, B (, IR) order
constexpr WORD H_PIXEL_PACKING_BYTE = 0;  // 8-bit samples in bytes, deeper ones in 16-bit words

// ---- Document feeder ----------------------------------------------------------------------------
constexpr WORD H_ADF_TYPE_SCROLL = 0x1;  // wADFType bit 0: a scroll-fed feeder
// ADF options (IADF2::SetADFOptions, dwADFOptions supported).
constexpr DWORD H_ADF_OPT_DUPLEX = 0x1;
constexpr DWORD H_ADF_OPT_SINGLEPAGE_FLOW = 0x2;
constexpr DWORD H_ADF_OPT_MULTIPAGE_FLOW = 0x4;
constexpr DWORD H_ADF_OPT_FLIP_DUPLEX_PAGE_DATA = 0x10;  // back pages delivered upright
// Hardware duplex toggle type (ADF3_CAPABILITIES::byDuplexToggleType).
constexpr BYTE H_STATE_CHANGEABLE = 0x1;
constexpr BYTE H_SW_CONTROL = 0x2;

// ---- Transparency adapter -----------------------------------------------------------------------
constexpr DWORD H_MEDIA_POSITIVE = 2;  // IXPA3::GetMediaCapabilities
constexpr DWORD H_MEDIA_NEGATIVE = 3;

// ---- Device values ------------------------------------------------------------------------------
constexpr DWORD H_DEVICE_VALUE_SCAN_COUNT = 1;
constexpr DWORD H_DEVICE_VALUE_BORN_ON_DATE = 8;
constexpr BYTE H_DV_SCAN_COUNT = 0x1;  // DEVICE_VALUES_CAPABILITIES::byFlags
constexpr BYTE H_DV_BORN_ON_DATE = 0x8;

// ---- Compression --------------------------------------------------------------------------------
constexpr DWORD H_COMPRESS_NONE = 1;
constexpr DWORD H_COMPRESS_YCC = 2;
constexpr DWORD H_COMPRESS_JPEG = 4;
constexpr DWORD H_COMPRESS_WIRE_ONLY = 1;       // longevity: compressed on the wire only
constexpr DWORD H_COMPRESS_OPT_JPEG_LEVEL = 1;  // option: JPEG level

// ---- Control panel ------------------------------------------------------------------------------
constexpr DWORD H_PANEL_LCD_LINE1 = 0x1;

// ---- Events -------------------------------------------------------------------------------------
// Application events (IEvents::SendApplicationEvent, EVENT_CAPABILITIES::dwAppEvents).
constexpr DWORD H_EVENT_SW_CANCEL = 0x1;
constexpr DWORD H_EVENT_SW_PAUSE = 0x80;
// Driver events (subscription, EVENT_CAPABILITIES::dwDriverEvents).
constexpr DWORD H_EVENT_PERCENT_COMPLETE = 0x2;
constexpr DWORD H_EVENT_SCAN = 0x4;
constexpr DWORD H_EVENT_S3L_SCAN = 0x8;
constexpr DWORD H_EVENT_IR_SCAN = 0x10;
constexpr DWORD H_EVENT_CALIBRATION = 0x20;
constexpr DWORD H_EVENT_LAMP_WARMUP = 0x40;

// ---- Network reservation: user-ready-to-scan states ---------------------------------------------
constexpr DWORD H_URS_CANCEL = 1;   // the user cancelled on the device
constexpr DWORD H_URS_WAITING = 2;  // waiting for the user
constexpr DWORD H_URS_START = 3;    // ready to start

// ---- Connection types (the open call's wIOType) -------------------------------------------------
constexpr WORD H_IO_USB = 1;
constexpr WORD H_IO_IP = 5;
constexpr WORD H_IO_USB_OVER_IP = 8;

// ---- Hardware property values ("CurrentLampOn") -------------------------------------------------
constexpr DWORD H_LAMP_NONE = 0;
constexpr DWORD H_LAMP_FLATBED = 1;
constexpr DWORD H_LAMP_XPA = 2;

// ---- Sensors ------------------------------------------------------------------------------------
constexpr DWORD H_SENSOR_LOC_FLATBED = 1;
constexpr DWORD H_SENSOR_LOC_ADF_FRONT = 2;
constexpr DWORD H_SENSOR_LOC_ADF_BACK = 3;
constexpr DWORD H_SENSOR_FEAT_COLOR = 0x1;
constexpr DWORD H_SENSOR_FEAT_GREY_CCD = 0x2;
constexpr DWORD H_SENSOR_FEAT_IR = 0x4;
