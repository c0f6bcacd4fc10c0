// The built-in virtual devices, selected by device name. sim/README.md lists what each offers.
#include "sim/description.h"

namespace wren::sim {
namespace {

// The backslash-n pairs in the "spf" text are not line breaks here: a raw string literal keeps
// both characters, and the JSON reader turns them into newlines. Real line breaks inside a JSON
// string would be refused. The parser also refuses keys it does not know, so a misspelt key in any
// of these texts makes its device fail to load.
constexpr const char kFlatbed[] = R"json({
  "model": "FB-2400",
  "flatbed": {
    "lampWarmup": 2, "opticalResolution": 2400, "minResolution": 50,
    "maxWidth": 2550, "maxHeight": 3508,
    "scanModes": ["COLOR", "GREYSCALE", "BW"], "scanOptions": ["PREVIEW"],
    "greyChannels": ["RED", "GREEN", "BLUE", "NTSC"], "colorBits": [8, 16], "greyBits": [8, 16],
    "gammaEntries": 256, "gammaMaxValue": 255, "gammaBytesPerEntry": 1,
    "glass": {"chart": "gradient", "dpi": 300}
  },
  "deviceValues": {"scanCounter": true, "bornOnDate": true},
  "hwProperties": {"Firmware Version": "1.0.3", "CCD Type": "c"},
  "lampTimer": true,
  "events": {"appEvents": ["SW_CANCEL"], "driverEvents": ["PERCENT_COMPLETE", "SCAN", "CALIBRATION", "LAMP_WARMUP"]},
  "spf": {"text": "[VERSION]\n1.0\n"},
  "resolution": {
    "flatbed": {"discrete": [75, 150, 300, 600, 1200, 2400], "continuous": [{"min": 50, "max": 1200}]}
  }
})json";

// The "adf" section states just what differs from the flatbed: scan modes, scan options, grey
// channels and bit depths are inherited, while the lamp warm-up falls back to 0. Its toggle keys
// depend on each other, because "duplexToggleType" is refused without "hwDuplexToggle", and that
// in turn without the DUPLEX option. The first sheet alone has a "back", so the other two have no
// image on their second side.
constexpr const char kAllInOne[] = R"json({
  "model": "mdl12",
  "flatbed": {
    "lampWarmup": 1, "opticalResolution": 1200, "minResolution": 75,
    "maxWidth": 2550, "maxHeight": 3508,
    "scanModes": ["COLOR", "GREYSCALE", "BW"], "scanOptions": ["PREVIEW", "BW_DITHER"],
    "greyChannels": ["GREEN", "NTSC", "GREY_CCD"], "maxGreyCCDResolution": 300,
    "colorBits": [8, 16], "greyBits": [8],
    "glass": {"chart": "colorbars", "dpi": 300}
  },
  "adf": {
    "interfaces": ["IADF2", "IADF3", "IADF4"],
    "opticalResolution": 600, "maxWidth": 2550, "maxHeight": 4200,
    "options": ["DUPLEX", "SINGLEPAGE_FLOW", "MULTIPAGE_FLOW"],
    "hwDuplexToggle": true, "duplexToggleType": ["STATE_CHANGEABLE", "SW_CONTROL"],
    "capacity": 35,
    "sheets": [
      {"chart": "grid", "dpi": 300, "length": 3300, "back": {"chart": "checker", "dpi": 300}},
      {"chart": "gradient", "dpi": 300, "length": 3300},
      {"chart": "colorbars", "dpi": 300, "length": 2000}
    ]
  },
  "deviceValues": {"scanCounter": true, "bornOnDate": true},
  "compression": {"types": ["NONE", "YCC", "JPEG"], "default": "NONE",
                  "jpegMinLevel": 10, "jpegMaxLevel": 90, "maxHWResolution": 600},
  "controlPanel": {"strings": ["LCD_LINE1"], "maxStringLength": 20},
  "hwProperties": {"Firmware Version": "2.4.0", "CCD Type": "c"},
  "lampTimer": true,
  "events": {"appEvents": ["SW_CANCEL"], "driverEvents": ["PERCENT_COMPLETE", "SCAN"]},
  "resolution": {
    "flatbed": {"discrete": [{"minX": 75, "maxX": 1200, "minY": 75, "maxY": 1200, "multiplier": 2}]},
    "adf": {"discrete": [75, 150, 200, 300, 600]}
  }
})json";

// A "scroll" paper path is accepted only together with an "adf" section that offers IADF2. The
// flatbed section still matters, since the feeder takes its 600 dpi maximum, modes and depths from
// there. The long page limit of 10800 is 36 inches in units of 1/300 inch. The second sheet, 1800
// by 1800 at 200 dpi, becomes a chart of 1200 by 1200 pixels.
constexpr const char kScrollFed[] = R"json({
  "model": "SF-600",
  "flatbed": {
    "paperPath": "scroll", "lampWarmup": 0, "opticalResolution": 600, "minResolution": 75,
    "maxWidth": 2550, "maxHeight": 4200, "scanModes": ["COLOR", "GREYSCALE", "BW"],
    "colorBits": [8], "greyBits": [8]
  },
  "adf": {
    "interfaces": ["IADF2"], "type": "scroll", "maxWidth": 2550, "maxHeight": 4200,
    "longPageMaxHeight": 10800, "options": ["SINGLEPAGE_FLOW"],
    "sheets": [
      {"chart": "grid", "dpi": 300, "length": 3300},
      {"chart": "photo", "dpi": 200, "length": 1800, "width": 1800}
    ]
  },
  "deviceValues": {"scanCounter": true, "bornOnDate": false},
  "hwProperties": {"Firmware Version": "0.9.1"},
  "resolution": {
    "flatbed": {"discrete": [150, 300, 600]},
    "adf": {"discrete": [150, 300, 600]}
  }
})json";

// The numbers of the "xpa" section must agree with each other. "templateCount" has to equal the
// length of the list, and each template has to fit the adapter's area: the third starts at 900 and
// is 600 wide, which uses the 1500 of "maxWidth" exactly. Listing templates also brings in IXPA3
// and IXPATemplate without naming them. The glass image starts one inch in from both edges, as
// offsets count 1/300 inch.
constexpr const char kPhoto[] = R"json({
  "model": "PH-4800",
  "flatbed": {
    "lampWarmup": 3, "opticalResolution": 4800, "minResolution": 50,
    "maxWidth": 2550, "maxHeight": 3508,
    "scanModes": ["COLOR", "GREYSCALE", "BW", "COLOR_S3L"], "scanOptions": ["PREVIEW", "IR"],
    "greyChannels": ["NTSC"], "colorBits": [8, 16], "greyBits": [8, 16],
    "gammaEntries": 4096, "gammaMaxValue": 65535, "gammaBytesPerEntry": 2,
    "glass": {"chart": "photo", "dpi": 600, "dust": true, "width": 1800, "height": 1200, "offset": [300, 300]}
  },
  "xpa": {
    "model": "XPA-35", "lampWarmup": 5, "opticalResolution": 4800, "minResolution": 100,
    "maxWidth": 1500, "maxHeight": 2700,
    "scanModes": ["COLOR", "COLOR_S3L"], "scanOptions": ["PREVIEW", "IR"], "colorBits": [16], "greyBits": [16],
    "templateCount": 3,
    "templates": [
      {"type": 1, "media": "negative", "maxWidth": 450, "maxHeight": 2700, "originX": 0, "rotation": 90},
      {"type": 2, "media": "positive", "maxWidth": 900, "maxHeight": 900, "originX": 450, "mirror": true},
      {"type": 3, "media": "negative", "maxWidth": 600, "maxHeight": 1800, "originX": 900}
    ],
    "film": {"chart": "photo", "dpi": 1200, "dust": true}
  },
  "sensor": {"rgbMatrix": true},
  "deviceValues": {"scanCounter": true, "bornOnDate": true},
  "hwProperties": {"Firmware Version": "3.1.0", "CCD Type": "p"},
  "lampTimer": true,
  "events": {"appEvents": ["SW_CANCEL"], "driverEvents": ["PERCENT_COMPLETE", "SCAN", "S3L_SCAN", "IR_SCAN", "LAMP_WARMUP"]},
  "spf": {"text": "[VERSION]\n2.0\n"},
  "resolution": {
    "flatbed": {"discrete": [{"minX": 75, "maxX": 4800, "minY": 75, "maxY": 4800, "multiplier": 2}],
                "continuous": [{"min": 50, "max": 2400}]},
    "xpaPositive": {"discrete": [{"minX": 150, "maxX": 4800, "minY": 150, "maxY": 4800, "multiplier": 2, "bits": [16]}]},
    "xpaNegative": {"discrete": [{"minX": 150, "maxX": 4800, "minY": 150, "maxY": 4800, "multiplier": 2, "bits": [16]}]}
  }
})json";

// The feeder's own optical resolution of 300 also lowers its maximum X and Y resolution to 300,
// where it would otherwise inherit the flatbed's 600. A "count" of 2 loads the same sheet twice.
// IADF4 is left out by the interface list, and "initialUrs" replaces the default start value.
constexpr const char kNetwork[] = R"json({
  "model": "NET-500",
  "flatbed": {
    "lampWarmup": 1, "opticalResolution": 600, "minResolution": 75,
    "maxWidth": 2550, "maxHeight": 3508, "colorBits": [8], "greyBits": [8],
    "glass": {"chart": "grid", "dpi": 300}
  },
  "adf": {
    "interfaces": ["IADF2", "IADF3"], "opticalResolution": 300, "maxWidth": 2550, "maxHeight": 4200,
    "sheets": [{"chart": "checker", "dpi": 300, "length": 3300, "count": 2}]
  },
  "reserve": {"required": true, "initialUrs": 2},
  "deviceValues": {"scanCounter": true, "bornOnDate": true},
  "hwProperties": {"Firmware Version": "5.0.2", "CCD Type": "c"},
  "controlPanel": {"strings": ["LCD_LINE1"], "maxStringLength": 32},
  "events": {"appEvents": ["SW_CANCEL"], "driverEvents": ["SCAN"]},
  "resolution": {
    "flatbed": {"discrete": [75, 150, 300, 600]},
    "adf": {"discrete": [75, 150, 300]}
  }
})json";

// The lists stand under "resccd" instead of "resolution", which sets hasResCCD and leaves
// hasResolution alone. A plain number such as 300 means 300 by 300 with a "ccd" of 1; the 1200
// entry is written as an object because its "ccd" is 2.
constexpr const char kLegacy[] = R"json({
  "model": "LG-1200",
  "flatbed": {
    "lampWarmup": 1, "opticalResolution": 1200, "minResolution": 50,
    "maxWidth": 2550, "maxHeight": 3508, "colorBits": [8], "greyBits": [8],
    "glass": {"chart": "checker", "dpi": 300}
  },
  "deviceValues": {"scanCounter": true, "bornOnDate": false},
  "hwProperties": {"Firmware Version": "1.1.0"},
  "resccd": {
    "flatbed": {"discrete": [75, 150, 300, 600, {"x": 1200, "y": 1200, "ccd": 2}],
                "continuous": [{"min": 50, "max": 600}]}
  }
})json";

// Both "resolution" and "resccd" are absent on purpose: adding either would give the device a
// resolution family and defeat its entry in the table below.
constexpr const char kNoResolutions[] = R"json({
  "model": "mdl05",
  "flatbed": {
    "lampWarmup": 1, "opticalResolution": 1200, "minResolution": 75,
    "maxWidth": 2550, "maxHeight": 3508, "colorBits": [8, 16], "greyBits": [8],
    "glass": {"chart": "gradient", "dpi": 300}
  },
  "deviceValues": {"scanCounter": true, "bornOnDate": true},
  "hwProperties": {"Firmware Version": "1.0.0"}
})json";

// Benchmarks of a driver's data path: reads cost a copy, long pages up to 36 inch.
constexpr const char kMemorySpeed[] = R"json({
  "model": "MEM-1",
  "flatbed": {
    "lampWarmup": 0, "opticalResolution": 2400, "minResolution": 50,
    "maxWidth": 2550, "maxHeight": 10800,
    "scanModes": ["COLOR", "GREYSCALE", "BW"], "greyChannels": ["RED", "GREEN", "BLUE", "NTSC"],
    "colorBits": [8, 16], "greyBits": [8, 16],
    "glass": {"chart": "gradient", "dpi": 300}
  },
  "resolution": {
    "flatbed": {"discrete": [75, 150, 300, 600, 1200, 2400], "continuous": [{"min": 50, "max": 2400}]}
  },
  "hwProperties": {"Firmware Version": "1.0.0"},
  "repeatFirstBand": true
})json";

}  // namespace

// LoadDescription keeps its parsed copies in a vector indexed like this list and sized from it
// once, so the list must not change while the process runs.
const std::vector<BuiltinDevice>& BuiltinDevices() {
    // Built on the first call, which C++ guards against concurrent callers. Names are compared
    // whole, "sim:" included, and the part after the prefix becomes the default device id, so
    // "sim:adf" gets the id "adf".
    static const std::vector<BuiltinDevice> devices = {
        {"sim:flatbed", "flatbed, lamp timer, events, device profile, IResolution", kFlatbed},
        {"sim:adf", "all-in-one: flatbed and duplex ADF, control panel, compression", kAllInOne},
        {"sim:scroll", "scroll-fed sheet scanner (feeder only)", kScrollFed},
        {"sim:photo", "photo scanner: XPA with templates, IR and six-colour, sensor matrix",
         kPhoto},
        {"sim:network", "network all-in-one with reservation (IReserve)", kNetwork},
        {"sim:legacy", "flatbed with the legacy resolution family (IResCCD)", kLegacy},
        {"sim:nores", "flatbed without either resolution family", kNoResolutions},
        {"sim:fast", "flatbed at memory speed: every band of a scan repeats its first",
         kMemorySpeed},
    };
    // The reference stays valid between calls because the vector is static.
    return devices;
}

}  // namespace wren::sim
