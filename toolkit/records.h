// The device toolkit's records: capability records the toolkit fills in place, the scan parameter
// record the driver sends and the buffer information the toolkit answers. Their layout is a binary
// contract (little-endian, natural alignment, fixed sizes and offsets), checked below.
//
// Units: widths, heights and window coordinates in 1/300 inch (signed 16-bit in the capability
// records), resolutions in dots per inch, warm-up times in seconds. Bit-depth lists are 8 bytes
// whose list ends at the first 0. Model numbers are 8-bit text, zero-terminated.
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

// ---- Flatbed ----------------------------------------------------------------------------------
struct SCANNER_CAPABILITIES {
    // Room for 15 characters and the terminator. These 16 bytes end on an even offset, so the WORD
    // after them starts at 16 with no filler in between.
    char szModelNumber[16];          // 0
    WORD wLampWarmupTime;            // 16: seconds
    // Pixel counts need both kinds of field: sizes count 1/300 inch and resolutions count dots per
    // inch. A width of 2550 is 8.5 inches, so it gives 2550 pixels at 300 dpi and 2550 * 600 / 300
    // = 5100 pixels at 600 dpi.
    WORD wOpticalResolution;         // 18
    WORD wMaxXResolution;            // 20
    WORD wMaxYResolution;            // 22
    WORD wMinResolution;             // 24
    // A SHORT ends at 32767, which is about 109 inches in units of 1/300 inch. The maximum stands
    // before the minimum here, the reverse of the resolution list records below, so an initialiser
    // that goes by position has to follow this order.
    SHORT sMaxWidth;                 // 26
    SHORT sMinWidth;                 // 28
    SHORT sMaxHeight;                // 30
    SHORT sMinHeight;                // 32
    WORD wPixelOrder;                // 34: H_PIXEL_ORDER_*
    WORD wPixelPacking;              // 36: H_PIXEL_PACKING_*
    // These ten bytes carry the record from 38 to 48. Natural alignment alone would put the next
    // DWORD at 40, so dropping the array would move dwScanModes and the fields behind it.
    BYTE reserved38[10];             // 38
    // A set of modes, whereas SCANNER_PARAMETERS::ScanMode holds a single one. Support for a mode
    // is therefore a test with a mask and not a comparison for equality.
    DWORD dwScanModes;               // 48: H_COLOR ... bit set
    DWORD dwScanOptions;             // 52: H_OPT_* bit set
    // Offers the channels as a set; SCANNER_PARAMETERS::GreyChannel then names one of them.
    WORD wGreyChannels;              // 56: H_GREY_* bit set
    WORD wPaperPath;                 // 58: H_PATH_*
    // Still takes its two bytes although obsolete: without it the bit-depth lists would start at
    // 60 instead of 62.
    WORD wGammaTableSize;            // 60: obsolete
    // A list of 8, 16, 0 offers two depths, and a 0 in the first byte makes the list empty. If all
    // eight bytes are nonzero there is no terminator, so a reader has to stop after the eighth as
    // well.
    BYTE byColorBitsPerChannel[8];   // 62
    BYTE byGreyBitsPerChannel[8];    // 70
    // Natural alignment would leave the same two-byte gap before the DWORD at 80. Naming it makes
    // the gap a visible part of the record.
    BYTE reserved78[2];              // 78
    // Together with wGammaBytesPerEntry this gives the table size for one channel: 4096 entries of
    // 2 bytes take 8192 bytes, and three such channels take 24576.
    DWORD dwGammaEntriesPerChannel;  // 80
    // The highest value an entry may hold, which is a separate matter from the number of entries.
    // One byte per entry reaches 255 at most, and two bytes reach 65535.
    DWORD dwGammaMaxEntryValue;      // 84
    WORD wGammaBytesPerEntry;        // 88
    WORD wMaxGreyCCDResolution;      // 90
    // Counted in bytes, so the same page weighs differently by mode: 2550 by 3300 pixels are
    // 8,415,000 bytes in 8-bit grey and 25,245,000 bytes in 8-bit colour with three channels.
    DWORD dwMaxHWRotationBytes;      // 92
    // Flags in this record take one byte. Widening one to a four-byte BOOL would shift the fields
    // behind it and fail the layout checks.
    BYTE bCanSharpen;                // 96
    BYTE bCanSmooth;                 // 97
    // Declared CHAR while its neighbours are BYTE. Where char is signed, the byte 0xFF reads as -1
    // here and as 255 in a BYTE, so a copy through the wrong type changes the level.
    CHAR cSharpSmoothDefault;        // 98
    BYTE byNoiseRemovalDefault;      // 99
    // Fills the record up to 124 bytes. A field added at the end has to be cut out of this array,
    // for instance a WORD with 22 bytes left, or the size check fails.
    BYTE reserved100[24];            // 100
};

// ---- Document feeder --------------------------------------------------------------------------
// The first feeder record (IADF2 slot 3); IADF2 and later answer the fuller records below.
struct ADF_CAPABILITIES {
    // This single byte puts the model number at the odd offset 1, and reserved17 then brings
    // wADFType back to an even offset.
    BYTE bHasADF;                    // 0
    char szModelNumber[16];          // 1
    BYTE reserved17;                 // 17
    // Test bit 0 with a mask: a value of 3 also has it set, and a comparison with the flag itself
    // would miss that.
    WORD wADFType;                   // 18: bit 0 H_ADF_TYPE_SCROLL
    WORD wOpticalResolution;         // 20
    WORD wMaxXResolution;            // 22
    WORD wMaxYResolution;            // 24
    WORD wMinResolution;             // 26
    SHORT sMaxWidth;                 // 28
    SHORT sMinWidth;                 // 30
    SHORT sMaxHeight;                // 32
    SHORT sMinHeight;                // 34
    DWORD dwScanModes;               // 36
    DWORD dwScanOptions;             // 40
    WORD wGreyChannels;              // 44
    // Sits between wGreyChannels and the bit-depth lists in this feeder record. ADF2_CAPABILITIES,
    // ADF3_CAPABILITIES and the tray record have no such field, and their lists follow
    // wGreyChannels directly.
    WORD wGammaTableSize;            // 46
    BYTE byColorBitsPerChannel[8];   // 48
    BYTE byGreyBitsPerChannel[8];    // 56
    DWORD dwGammaEntriesPerChannel;  // 64
    DWORD dwGammaMaxEntryValue;      // 68
    WORD wGammaBytesPerEntry;        // 72
    WORD wMaxGreyCCDResolution;      // 74
    BYTE bCanSharpen;                // 76
    BYTE bCanSmooth;                 // 77
    CHAR cSharpSmoothDefault;        // 78
    BYTE byNoiseRemovalDefault;      // 79
    BYTE reserved80[16];             // 80
};

// Agrees with ADF_CAPABILITIES up to and including wADFType at 18 and parts from it at 20, where
// this record has two flags and the first one has wOpticalResolution. A buffer filled as one of
// them can't be read as the other beyond that point.
struct ADF2_CAPABILITIES {
    BYTE bHasADF;                      // 0
    char szModelNumber[16];            // 1
    BYTE reserved17;                   // 17
    WORD wADFType;                     // 18: bit 0 H_ADF_TYPE_SCROLL
    BYTE bCanDetectEndOfPage;          // 20
    BYTE bCanFeedAndDetectPageLength;  // 21
    // Brings dwADFOptions to 24, a multiple of four, as the alignment of a DWORD demands.
    BYTE reserved22[2];                // 22
    DWORD dwADFOptions;                // 24: H_ADF_OPT_* supported
    WORD wOpticalResolution;           // 28
    WORD wMaxXResolution;              // 30
    WORD wMaxYResolution;              // 32
    WORD wMinResolution;               // 34
    SHORT sMaxWidth;                   // 36
    SHORT sMinWidth;                   // 38
    SHORT sMaxHeight;                  // 40
    SHORT sMinHeight;                  // 42
    // Two-sided scans have limits of their own, apart from the four SHORTs above, so a size check
    // has to pick the set that matches the scan.
    SHORT sMaxWidthDuplex;             // 44
    SHORT sMinWidthDuplex;             // 46
    SHORT sMaxHeightDuplex;            // 48
    SHORT sMinHeightDuplex;            // 50
    // Being 32 bits wide, this can state a height that sMaxHeight can't. A page of 150 inches is
    // 45000 units, beyond the 32767 of a SHORT.
    DWORD dwLongPageMaxHeight;         // 52
    DWORD dwDuplexLongPageMaxHeight;   // 56
    // Holds the place from 60 to 68. The offset 60 would already suit a DWORD, so without these
    // bytes dwScanModes would slide down by eight.
    BYTE reserved60[8];                // 60
    DWORD dwScanModes;                 // 68
    DWORD dwScanOptions;               // 72
    WORD wGreyChannels;                // 76
    BYTE byColorBitsPerChannel[8];     // 78
    BYTE byGreyBitsPerChannel[8];      // 86
    BYTE reserved94[2];                // 94
    DWORD dwGammaEntriesPerChannel;    // 96
    DWORD dwGammaMaxEntryValue;        // 100
    WORD wGammaBytesPerEntry;          // 104
    WORD wMaxGreyCCDResolution;        // 106
    // Signed, so it can express a shift either way: 75 is a quarter of an inch and -75 the same
    // distance in the other direction.
    SHORT sOverscanYDelta;             // 108: 1/300 inch
    BYTE bCanSharpen;                  // 110
    BYTE bCanSmooth;                   // 111
    CHAR cSharpSmoothDefault;          // 112
    BYTE byNoiseRemovalDefault;        // 113
    // The odd-looking length is what remains of the record: 114 + 74 = 188, a multiple of four, so
    // the compiler adds no tail padding.
    BYTE reserved114[74];              // 114
};

// Follows ADF2_CAPABILITIES with two insertions. The bytes for the duplex toggle and the page
// order push dwADFOptions from 24 to 28 and the fields after it by four; the feeder capacity and
// rotation add four more, so sOverscanYDelta moves from 108 to 116. Code that handles both records
// must go through the field names and can't share offsets.
struct ADF3_CAPABILITIES {
    BYTE bHasADF;                      // 0
    char szModelNumber[16];            // 1
    BYTE reserved17;                   // 17
    WORD wADFType;                     // 18
    BYTE bCanDetectEndOfPage;          // 20
    BYTE bCanFeedAndDetectPageLength;  // 21
    BYTE bHasHWDuplexToggle;           // 22
    BYTE bReversesPageOrder;           // 23
    // Two independent bits in one byte: both, one or neither may be set, so each needs its own
    // mask test.
    BYTE byDuplexToggleType;           // 24: H_STATE_CHANGEABLE | H_SW_CONTROL
    // Three bytes bridge the distance from the single byte at 24 to the DWORD at 28.
    BYTE reserved25[3];                // 25
    DWORD dwADFOptions;                // 28
    WORD wOpticalResolution;           // 32
    WORD wMaxXResolution;              // 34
    WORD wMaxYResolution;              // 36
    WORD wMinResolution;               // 38
    SHORT sMaxWidth;                   // 40
    SHORT sMinWidth;                   // 42
    SHORT sMaxHeight;                  // 44
    SHORT sMinHeight;                  // 46
    SHORT sMaxWidthDuplex;             // 48
    SHORT sMinWidthDuplex;             // 50
    SHORT sMaxHeightDuplex;            // 52
    SHORT sMinHeightDuplex;            // 54
    // Long pages again get 32-bit heights, one for single-sided and one for duplex scans, since
    // the SHORT limits above stop at 32767.
    DWORD dwLongPageMaxHeight;         // 56
    DWORD dwDuplexLongPageMaxHeight;   // 60
    BYTE reserved64[8];                // 64
    DWORD dwScanModes;                 // 72
    DWORD dwScanOptions;               // 76
    WORD wGreyChannels;                // 80
    BYTE byColorBitsPerChannel[8];     // 82
    BYTE byGreyBitsPerChannel[8];      // 90
    BYTE reserved98[2];                // 98
    DWORD dwGammaEntriesPerChannel;    // 100
    DWORD dwGammaMaxEntryValue;        // 104
    WORD wGammaBytesPerEntry;          // 108
    WORD wMaxGreyCCDResolution;        // 110
    // Takes the place right after the gamma and grey fields, where ADF2_CAPABILITIES has its
    // overscan value. Reading the wrong record type would turn a sheet count into a distance.
    WORD wMaxFeederCapacity;           // 112: sheets
    WORD wRotation;                    // 114: degrees clockwise
    SHORT sOverscanYDelta;             // 116
    BYTE bCanSharpen;                  // 118
    BYTE bCanSmooth;                   // 119
    CHAR cSharpSmoothDefault;          // 120
    BYTE byNoiseRemovalDefault;        // 121
    // 122 + 70 = 192, so this record is four bytes longer than ADF2_CAPABILITIES. A buffer sized
    // for that one is too small here.
    BYTE reserved122[70];              // 122
};

// Describes the feeder as a whole and leaves out sizes, resolutions, scan modes and bit depths.
// Those stand in ADF_INTRAY_CAPABILITIES, once per tray, so two trays of one feeder can differ in
// what they accept.
struct ADF4_CAPABILITIES {
    BYTE bHasADF;                       // 0
    char szModelNumber[16];             // 1
    BYTE reserved17;                    // 17
    WORD wADFType;                      // 18
    // Offset 20 carries a time here and flags in the two records before this one. The shared start
    // of the feeder records ends with wADFType.
    WORD wLampWarmupTime;               // 20
    WORD wNumInputTrays;                // 22
    DWORD dwInputTrayOptions;           // 24
    // Single-sided and duplex scans have separate byte limits here, where SCANNER_CAPABILITIES has
    // one field for its rotation limit.
    DWORD dwMaxSimplexHWRotationBytes;  // 28
    DWORD dwMaxDuplexHWRotationBytes;   // 32
    // With 72 bytes from offset 36 the record ends at 108, the shortest of the feeder records
    // apart from the first.
    BYTE reserved36[72];                // 36
};

// One input tray of a newer feeder (IADF4 slot 16).
struct ADF_INTRAY_CAPABILITIES {
    // The first five bytes repeat the order of offsets 20 to 24 in ADF3_CAPABILITIES, now starting
    // at 0 because presence, model number and feeder type belong to the feeder and not to a tray.
    BYTE bCanDetectEndOfPage;             // 0
    BYTE bCanFeedAndDetectPageLength;     // 1
    BYTE bHasHWDuplexToggle;              // 2
    BYTE bReversesPageOrder;              // 3
    BYTE byDuplexToggleType;              // 4
    BYTE byDefaultOrientationProcessing;  // 5
    BYTE bHasDuplexSensor;                // 6
    // One byte of filler after seven single-byte fields, so that the options start at 8.
    BYTE reserved7;                       // 7
    DWORD dwADFOptions;                   // 8
    WORD wOpticalResolution;              // 12
    WORD wMaxXResolution;                 // 14
    WORD wMaxYResolution;                 // 16
    WORD wMinResolution;                  // 18
    // This record states sizes three times: for the sensor, for duplex scans and for the input
    // tray. Sensor and tray limits are separate values and may differ, so one can't stand in for
    // the other.
    SHORT sMaxWidthSensor;                // 20
    SHORT sMinWidthSensor;                // 22
    SHORT sMaxHeightSensor;               // 24
    SHORT sMinHeightSensor;               // 26
    SHORT sMaxWidthDuplex;                // 28
    SHORT sMinWidthDuplex;                // 30
    SHORT sMaxHeightDuplex;               // 32
    SHORT sMinHeightDuplex;               // 34
    // Same units as the sensor sizes. A tray that takes sheets 8.5 inches wide would show 2550
    // here, whatever the sensor fields say.
    SHORT sMaxWidthInputTray;             // 36
    SHORT sMinWidthInputTray;             // 38
    SHORT sMaxHeightInputTray;            // 40
    SHORT sMinHeightInputTray;            // 42
    DWORD dwLongPageMaxHeight;            // 44
    DWORD dwDuplexLongPageMaxHeight;      // 48
    DWORD dwScanModes;                    // 52
    DWORD dwScanOptions;                  // 56
    WORD wGreyChannels;                   // 60
    BYTE byColorBitsPerChannel[8];        // 62
    BYTE byGreyBitsPerChannel[8];         // 70
    BYTE reserved78[2];                   // 78
    DWORD dwGammaEntriesPerChannel;       // 80
    DWORD dwGammaMaxEntryValue;           // 84
    WORD wGammaBytesPerEntry;             // 88
    WORD wMaxGreyCCDResolution;           // 90
    SHORT sOverscanYDelta;                // 92
    WORD wMaxFeederCapacity;              // 94
    // Two angles stand side by side: this one is a rotation of its own, while the next field gives
    // the tray's orientation against the sensor. They share a type, so the compiler won't notice
    // if they are exchanged.
    WORD wRotation;                       // 96
    WORD wIntrayOrientation;              // 98: relative to the sensor, degrees
    // 100 + 28 = 128, the distance from one record to the next if several are kept in an array.
    BYTE reserved100[28];                 // 100
};

// ---- Transparency adapter ---------------------------------------------------------------------
struct XPA_CAPABILITIES {
    // Like the feeder records this one opens with a presence byte, the model number at 1 and a
    // filler byte at 17. From 18 on it goes its own way, with the warm-up time where those have
    // the feeder type.
    BYTE bHasXPA;                    // 0
    char szModelNumber[16];          // 1
    BYTE reserved17;                 // 17
    WORD wLampWarmupTime;            // 18
    WORD wOpticalResolution;         // 20
    WORD wMaxXResolution;            // 22
    WORD wMaxYResolution;            // 24
    WORD wMinResolution;             // 26
    SHORT sMaxWidth;                 // 28
    SHORT sMinWidth;                 // 30
    SHORT sMaxHeight;                // 32
    SHORT sMinHeight;                // 34
    // Keeps 36 to 43 occupied. Since 36 is itself a multiple of four, the DWORD behind would
    // otherwise move there and take the rest of the record along.
    BYTE reserved36[8];              // 36
    DWORD dwScanModes;               // 44
    DWORD dwScanOptions;             // 48
    WORD wGreyChannels;              // 52
    // Present here as in the flatbed and first feeder records, and it makes the bit-depth lists
    // start at 56 instead of 54.
    WORD wGammaTableSize;            // 54
    BYTE byColorBitsPerChannel[8];   // 56
    BYTE byGreyBitsPerChannel[8];    // 64
    DWORD dwGammaEntriesPerChannel;  // 72
    DWORD dwGammaMaxEntryValue;      // 76
    WORD wGammaBytesPerEntry;        // 80
    // Stands between the gamma entry width and the grey resolution, unlike in ADF3_CAPABILITIES,
    // where the rotation comes after both.
    WORD wRotation;                  // 82
    WORD wMaxGreyCCDResolution;      // 84
    BYTE bCanSharpen;                // 86
    BYTE bCanSmooth;                 // 87
    CHAR cSharpSmoothDefault;        // 88
    BYTE byNoiseRemovalDefault;      // 89
    // Closes the record at 90 + 26 = 116 bytes.
    BYTE reserved90[26];             // 90
};

// Holds what is true of the adapter as a whole. Sizes come from TEMPLATE_CAPABILITIES and
// resolutions, modes and bit depths from MEDIA_CAPABILITIES, so the full picture of a film scan
// takes all three records, where XPA_CAPABILITIES puts them into one.
struct XPA3_CAPABILITIES {
    BYTE bHasXPA;                  // 0
    char szModelNumber[16];        // 1
    BYTE reserved17;               // 17
    WORD wLampWarmupTime;          // 18
    BYTE bHardwareTemplateDetect;  // 20
    // Needed because the flag before it is a single byte and the template count is a WORD, which
    // has to start at an even offset.
    BYTE reserved21;               // 21
    WORD wNumTemplates;            // 22
    DWORD dwMaxHWRotationBytes;    // 24
    // Ends the record at 28 + 36 = 64 bytes, the size that the template and media records have
    // too.
    BYTE reserved28[36];           // 28
};

// One film or slide holder of the XPA. The window of an XPA scan is relative to the origin of
// the selected template on the glass.
struct TEMPLATE_CAPABILITIES {
    // One of the two values and not a bit set, so it is compared for equality. It is a default:
    // the kind of media decides which MEDIA_CAPABILITIES applies, and one holder may take either.
    BYTE byDefaultMediaType;  // 0: H_MEDIA_POSITIVE or H_MEDIA_NEGATIVE
    BYTE reserved1[3];        // 1
    // The size limits belong to the holder, which is why MEDIA_CAPABILITIES has none.
    SHORT sMaxWidth;          // 4
    SHORT sMinWidth;          // 6
    SHORT sMaxHeight;         // 8
    SHORT sMinHeight;         // 10
    // Added to the window to find its place on the glass: an origin of 600 and a window starting
    // at 150 give 750, which is 2.5 inches from the edge. The sum must be made in the same units,
    // 1/300 inch.
    SHORT sOriginX;           // 12: place of the template on the glass
    SHORT sOriginY;           // 14
    // Four bytes that keep wRotation at 20; a WORD would be just as well aligned at 16, so the
    // compiler wouldn't restore the gap.
    BYTE reserved16[4];       // 16
    WORD wRotation;           // 20
    BYTE bMirror;             // 22: the image needs mirroring
    BYTE reserved23;          // 23
    WORD wTemplateType;       // 24
    // The record has no DWORD, so it needs only two-byte alignment. This array brings it to
    // exactly 64 bytes.
    BYTE reserved26[38];      // 26
};

// What the XPA offers for one kind of media (IXPA3 slot 10).
struct MEDIA_CAPABILITIES {
    // No presence byte and no model number come first here, so the resolutions start at 0.
    WORD wOpticalResolution;         // 0
    WORD wMaxXResolution;            // 2
    WORD wMaxYResolution;            // 4
    WORD wMinResolution;             // 6
    WORD wMaxGreyCCDResolution;      // 8
    // Fills 10 and 11 so that the DWORD behind starts at 12.
    BYTE reserved10[2];              // 10
    // The modes are given per kind of media, so a mode found for one kind says nothing about the
    // other.
    DWORD dwScanModes;               // 12
    DWORD dwScanOptions;             // 16
    WORD wGreyChannels;              // 20
    // Ends at the first 0 like the other depth lists, and starts at 22 because wGreyChannels takes
    // the two bytes after the scan options.
    BYTE byColorBitsPerChannel[8];   // 22
    BYTE byGreyBitsPerChannel[8];    // 30
    BYTE reserved38[2];              // 38
    DWORD dwGammaEntriesPerChannel;  // 40
    DWORD dwGammaMaxEntryValue;      // 44
    WORD wGammaBytesPerEntry;        // 48
    BYTE bCanSharpen;                // 50
    BYTE bCanSmooth;                 // 51
    CHAR cSharpSmoothDefault;        // 52
    BYTE byNoiseRemovalDefault;      // 53
    // Ten bytes complete the 64, and the fields before them stop at 53.
    BYTE reserved54[10];             // 54
};

// ---- Smaller services -------------------------------------------------------------------------
struct DEVICE_VALUES_CAPABILITIES {
    DWORD dwNumValues;  // 0
    // Several flags may be set at once, so each is tested by its own bit.
    BYTE byFlags;       // 4: H_DV_SCAN_COUNT | H_DV_BORN_ON_DATE ...
    // Three of these seven bytes only fill up the DWORD that byFlags begins; the other four
    // lengthen the record from 8 to 12.
    BYTE reserved5[7];  // 5
};

// A compression method is usable for a scan if three things agree: the method is in
// dwTypesSupported, it is not excluded for the kind of scan, and the resolution is within
// wMaxHWCompressionRes where that sets a limit.
struct COMPRESSION_CAPABILITIES {
    DWORD dwTypesSupported;     // 0: H_COMPRESS_* bit set
    DWORD dwDefaultType;        // 4
    DWORD dwLongevity;          // 8: longevities supported (H_COMPRESS_WIRE_ONLY)
    // Here the lower bound comes first, unlike the size fields of the capability records, where
    // the maximum leads.
    DWORD dwJpegMinLevel;       // 12
    DWORD dwJpegMaxLevel;       // 16
    DWORD dwOptions;            // 20: options supported (bit H_COMPRESS_OPT_JPEG_LEVEL)
    // Test for 0 before comparing. Taken as an ordinary limit, 0 would refuse every real
    // resolution although it stands for no limit at all.
    WORD wMaxHWCompressionRes;  // 24: 0 = no limit
    BYTE reserved26[2];         // 26
    // These three masks exclude, so 0 means that nothing is ruled out. With 7 in dwTypesSupported
    // and 2 here, the methods left for colour are 7 & ~2 = 5.
    DWORD dwNotSupportedColor;  // 28: methods not supported for colour scans
    DWORD dwNotSupportedGrey;   // 32
    DWORD dwNotSupportedBW;     // 36
    // The record ends at 40 + 24 = 64 bytes.
    BYTE reserved40[24];        // 40
};

// Lengths are WORDs and the sets of strings, values, code pages and languages are DWORDs. The
// single flag at the front is followed by one filler byte so that the first WORD is aligned.
struct CONTROL_PANEL_CAPABILITIES {
    BYTE bHasControlPanel;            // 0
    BYTE reserved1;                   // 1
    WORD wDestinationListEntries;     // 2
    WORD wMaxDestinationEntryLength;  // 4
    // A buffer needs one place more: a length of 20 calls for 21 characters, and in a 16-bit
    // character type that is 42 bytes.
    WORD wMaxPanelStringLength;       // 6: characters, without the terminator
    DWORD dwSupportedStrings;         // 8: H_PANEL_* bit set
    DWORD dwSupportedValues;          // 12
    DWORD dwCurrentCodePage;          // 16
    DWORD dwSupportedCodePages;       // 20
    DWORD dwLCDLanguages;             // 24
    // By far the larger part of the record is spare: 28 bytes are named and 164 follow, 192 in
    // total.
    BYTE reserved28[164];             // 28
};

// Eight bytes with no padding, so entries lie back to back inside SENSOR_CAPABILITIES.
struct SENSOR_LOCATION {
    DWORD dwLocation;  // H_SENSOR_LOC_*
    DWORD dwFeatures;  // H_SENSOR_FEAT_*
};

// A fixed array with a count in front. The record has the same size whatever the count says, and
// entries at or beyond the count carry no meaning.
struct SENSOR_CAPABILITIES {
    BYTE bySensorCount;          // 0: valid entries of sensors
    // With bySensorCount before it and the matrix flag behind it, the two bytes make a full group
    // of four, so the array starts at 4 as its DWORDs require.
    BYTE reserved1[2];           // 1
    BYTE bHasRGBMatrix;          // 3: the device takes a hardware colour matrix
    // The last index is 4. A count above 5 can't be followed into this array: entry 5 would start
    // at 4 + 5 * 8 = 44, which is the end of the record.
    SENSOR_LOCATION sensors[5];  // 4
};

struct SPF_CAPABILITIES {
    // Counts bytes and not characters. The record doesn't say whether a terminator is included, so
    // a buffer meant for use as a string needs one extra place of its own.
    DWORD dwSize;       // 0: bytes of profile text stored in the device
    BYTE bEncrypted;    // 4
    BYTE reserved5[3];  // 5
};

// The two sets run in opposite directions, one towards the device and one from it, so a bit found
// in one field proves nothing for the other.
struct EVENT_CAPABILITIES {
    DWORD dwAppEvents;     // 0: application events the device takes (H_EVENT_SW_*)
    DWORD dwDriverEvents;  // 4: events the device reports to a subscribed sink
    // Keeps the record at 48 bytes, of which eight are in use.
    BYTE reserved8[40];    // 8
};

// Four single bytes come first and fill exactly one DWORD, so the table description starts at 4
// without filler.
struct COLORDROPOUT_CAPABILITIES {
    BYTE bHasColorDropout;           // 0
    BYTE byMaxDropoutColors;         // 1
    // The recommended level that follows is on the same scale, so it should be no higher than this
    // one.
    BYTE byMaxDropoutLevel;          // 2
    BYTE byRecommendedDropoutLevel;  // 3
    // Entries times wLUTBytesPerEntry is the size for one channel: 1024 entries of 2 bytes take
    // 2048 bytes, or 6144 for three channels.
    DWORD dwLUTEntriesPerChannel;    // 4
    DWORD dwLUTMaxEntryValue;        // 8
    WORD wLUTBytesPerEntry;          // 12
    WORD wAlgorithm;                 // 14
    BYTE reserved16[16];             // 16
};

// States what the imprinter can do; IMPRINTER_PARAMETERS carries the settings chosen for a job.
// The offset, orientation and digit count have a default here and a chosen value there.
struct IMPRINTER_CAPABILITIES {
    BYTE bHasCleaningMode;             // 0
    BYTE bHasInkIndicator;             // 1
    BYTE bCanDetectInkCartridge;       // 2
    BYTE bCanPrintVerticalCharacters;  // 3
    DWORD dwBitmapStringMaxSize;       // 4
    WORD wMaxPrintheadWidth;           // 8
    WORD wPrintResolution;             // 10
    // The maximum comes before the minimum, and both are BYTEs, so exchanged values would compile
    // without complaint. The default digit count stands apart at 18.
    BYTE byMaxPageCountDigits;         // 12
    BYTE byMinPageCountDigits;         // 13
    WORD wStringOrientationOptions;    // 14
    WORD wDefaultStringOrientation;    // 16
    BYTE byDefaultPageCountDigits;     // 18
    // One byte so that the DWORD for the default offset starts at 20.
    BYTE reserved19;                   // 19
    DWORD dwDefaultPrintYOffset;       // 20
    BYTE reserved24[8];                // 24
};

// The counterpart of IMPRINTER_CAPABILITIES with concrete values. Orientation is a single choice
// here, where the capability record has a field for the options.
struct IMPRINTER_PARAMETERS {
    DWORD dwYOffset;               // 0
    WORD wPrintStringOrientation;  // 4
    BYTE reserved6[2];             // 6
    // A 32-bit start value can have more digits than the count allows: with three digits, 999 is
    // the highest number that fits.
    DWORD dwPageCountStart;        // 8
    WORD wPageCountDirection;      // 12
    // Belongs within byMinPageCountDigits and byMaxPageCountDigits of the capability record.
    BYTE byPageCountDigits;        // 14
    BYTE bPageCountBold;           // 15
    BYTE bPrintVertical;           // 16
    // Seven bytes bring the record to 24; the last named field is the single byte at 16.
    BYTE reserved17[7];            // 17
};

// Two limits work side by side, the table's bytes and the number of strings, and either can be
// reached first: many short strings exhaust the count, a few long ones the bytes.
struct STRINGTABLE_CAPABILITIES {
    BYTE bHasStringTable;     // 0
    BYTE reserved1[3];        // 1
    DWORD dwStringTableSize;  // 4: bytes
    DWORD dwMaxStrings;       // 8
    BYTE reserved12[4];       // 12
};

// ---- Resolution lists, current family (IResolution) -------------------------------------------
struct DISCRETE_RESOLUTION2 {
    // With a multiplier of 0 this and minY are the whole resolution, such as 300 by 300. The
    // maxima matter when the multiplier makes the entry a ladder.
    WORD minX;               // 0: the resolution, or the start of a ladder
    WORD maxX;               // 2: the top of a ladder
    WORD minY;               // 4
    WORD maxY;               // 6
    // Decides how the four fields above are read, so look at it first. It also moves numCCDs to
    // 10, while CONTINUOUS_RESOLUTION2 has that field at 8.
    WORD multiplier;         // 8: 0 = single resolution
    BYTE numCCDs;            // 10
    BYTE nativeResolution;   // 11
    // From here on the two current resolution records agree: modes at 12, bit depths at 16 and
    // spare bytes at 24.
    DWORD scanModes;         // 12
    // Each entry has a depth list of its own, so a depth offered at one resolution need not be
    // offered at another.
    BYTE bitsPerChannel[8];  // 16
    BYTE reserved24[12];     // 24
};

// Describes a range in each direction instead of single values or ladders. It has the same 36
// bytes as the discrete record but a different order from offset 8, so the two can't be exchanged.
struct CONTINUOUS_RESOLUTION2 {
    WORD minX;               // 0
    WORD maxX;               // 2
    WORD minY;               // 4
    WORD maxY;               // 6
    BYTE numCCDs;            // 8
    // Ties the two directions together if set: 300 by 600 is then no valid pair even though both
    // values lie within their ranges.
    BYTE xyMustBeEqual;      // 9
    BYTE nativeResolution;   // 10
    BYTE reserved11;         // 11
    DWORD scanModes;         // 12
    BYTE bitsPerChannel[8];  // 16
    BYTE reserved24[12];     // 24
};

// Sizes the arrays of both resolution records, so it is part of the binary contract. With 31,
// RES_CAPABILITIES would have its continuous list at 16 + 31 * 36 = 1132 instead of 1096, and the
// checks below would stop the build.
constexpr int H_MAX_RES_ENTRIES = 30;

// Both lists have room for 30 entries at fixed places, and the counts tell how many of them are
// filled. The continuous list therefore starts at 1096 even if the discrete list is empty.
struct RES_CAPABILITIES {
    // Four bytes wide despite the prefix that marks one-byte flags in the capability records
    // above.
    DWORD bUseLegacyValues;                                // 0
    // A WORD can hold far more than the array, so a loop has to end at H_MAX_RES_ENTRIES as well
    // as at this count.
    WORD wDiscreteResCount;                                // 4
    WORD wContinuousResCount;                              // 6
    WORD wScanMethod;                                      // 8
    BYTE reserved10[2];                                    // 10
    // 10000 stands for 100 percent and 10050 for 100.5 percent, so a length is scaled by value /
    // 10000.
    DWORD dwXMagnification;                                // 12: hundredths of a percent
    DISCRETE_RESOLUTION2 discrete[H_MAX_RES_ENTRIES];      // 16
    // The offset is 16 + 30 * 36 = 1096, and the list runs to 1096 + 1080 = 2176.
    CONTINUOUS_RESOLUTION2 continuous[H_MAX_RES_ENTRIES];  // 1096
    BYTE reserved2176[40];                                 // 2176
};

// ---- Resolution lists, legacy family (IResCCD) ------------------------------------------------
struct DISCRETE_RESCCD {
    WORD x;    // 0
    WORD y;    // 2
    BYTE ccd;  // 4
    // The WORDs make the record's size even, so the compiler would add this byte anyway; five
    // bytes of data take six.
    BYTE pad;  // 5
};

// Lacks the scan modes, depth list and native flag of CONTINUOUS_RESOLUTION2, so an entry here
// can't say for which modes it holds.
struct CONTINUOUS_RESCCD {
    WORD minX;    // 0
    WORD maxX;    // 2
    WORD minY;    // 4
    WORD maxY;    // 6
    BYTE ccd;     // 8
    BYTE xySame;  // 9
};

// Carries the same kind of lists as RES_CAPABILITIES with shorter entries and another order: the
// counts open the record and the magnification follows the arrays.
struct RESCCD_CAPABILITIES {
    WORD wDiscreteResCount;                           // 0
    WORD wContinuousResCount;                         // 2
    DISCRETE_RESCCD discrete[H_MAX_RES_ENTRIES];      // 4
    // Starts at 4 + 30 * 6 = 184 and ends at 184 + 30 * 10 = 484.
    CONTINUOUS_RESCCD continuous[H_MAX_RES_ENTRIES];  // 184
    // 484 is a multiple of four, so no filler is needed between the ten-byte entries and this
    // DWORD.
    DWORD dwXMagnification;                           // 484
    BYTE reserved488[36];                             // 488
};

// ---- Scan parameters and buffer information ---------------------------------------------------
struct SCANNER_PARAMETERS {
    // The unit of the window depends on ScanOptions: 8.5 inches at 600 dpi are 2550 by default and
    // 5100 in pixels. The members have no initialisers, so a plain local record starts with
    // indeterminate bytes, the reserved ones included; declare it with {} to begin from zero.
    DWORD PixelLeft;           // 0: window, 1/300 inch (pixels with H_OPT_PIXEL_COORDINATES)
    DWORD PixelTop;            // 4
    // Unsigned, while the limits in the capability records are SHORT. In a direct comparison a
    // negative limit converts to a huge number: -1 becomes 4294967295 and would let any width
    // pass.
    DWORD PixelWidth;          // 8
    DWORD PixelLength;         // 12
    // Exactly one mode, to be picked from the dwScanModes set of the source in use.
    DWORD ScanMode;            // 16: one H_COLOR ... value
    DWORD ScanOptions;         // 20: H_OPT_* bit set
    // Should be one of the depths listed for the source, from the colour or the grey list
    // according to the mode.
    BYTE BitsPerChannel;       // 24
    BYTE reserved25;           // 25
    WORD XResolution;          // 26
    WORD YResolution;          // 28
    WORD GreyChannel;          // 30: one H_GREY_* value
    WORD ScanMethod;           // 32: H_SCAN_METHOD_*
    BYTE reserved34[2];        // 34
    DWORD dwBWThreshold;       // 36
    WORD FeedEdge;             // 40: H_FEED_EDGE_*
    // A gamma of 2.2 is sent as 2200, and the WORD ends at 65.535.
    WORD wGamma;               // 42: thousandths
    BYTE byBrightness;         // 44
    BYTE byContrast;           // 45
    WORD wHighlight;           // 46
    WORD wShadow;              // 48
    // Shares the CHAR type of cSharpSmoothDefault, so the default can be copied over without a
    // change of sign.
    CHAR cSharpSmoothLevel;    // 50
    // Spelled differently from byNoiseRemovalDefault in the capability records; a text search for
    // one spelling won't find the other.
    BYTE byNoizeRemovalLevel;  // 51
    BYTE byContentType;        // 52: H_CONTENT_*
    BYTE reserved53[3];        // 53
    DWORD PageWidth;           // 56
    DWORD PageHeight;          // 60
    // 64 + 20 = 84 bytes go to the toolkit, spare ones included.
    BYTE reserved64[20];       // 64
};

// Describes the image as it is delivered, so buffers are sized from this record and not from the
// window that was asked for.
struct BUFFER_INFO {
    DWORD PixelWidth;       // 0: pixels per line
    // A page takes BytesPerLine times this many bytes: 7650 * 3300 = 25,245,000. Multiply in 64
    // bits, since the product of two DWORDs wraps beyond 4,294,967,295.
    DWORD PixelHeight;      // 4: lines of the page
    // Step from line to line with this value. The packed length is only a lower bound: 2550 pixels
    // of three 8-bit samples need 7650 bytes, and 2550 pixels of 1 bit need 318.75, so at least
    // 319.
    DWORD BytesPerLine;     // 8
    DWORD dwChannels;       // 12: samples per pixel (3 colour, 4 colour + IR, 1 grey, ...)
    // Can differ from the depth that was asked for: a 12-bit scan arrives with 16 here, and the
    // bytes per pixel follow this value.
    DWORD dwBitsPerSample;  // 16: 1, 8 or 16 (samples above 8 bits take 16, little-endian)
    BYTE reserved20[32];    // 20
};

// ---- Layout checks ------------------------------------------------------------------------------
// The size of every record and the offset of every named field, as the comments above give them.
static_assert(sizeof(SCANNER_CAPABILITIES) == 124);
// Offsets catch what the size check misses: exchanging sMaxWidth and sMinWidth leaves 124 bytes
// but fails here. Reserved arrays are not listed; their lengths show up through the named fields
// behind them and through the total.
static_assert(offsetof(SCANNER_CAPABILITIES, szModelNumber) == 0 &&
              offsetof(SCANNER_CAPABILITIES, wLampWarmupTime) == 16 &&
              offsetof(SCANNER_CAPABILITIES, wOpticalResolution) == 18 &&
              offsetof(SCANNER_CAPABILITIES, wMaxXResolution) == 20 &&
              offsetof(SCANNER_CAPABILITIES, wMaxYResolution) == 22 &&
              offsetof(SCANNER_CAPABILITIES, wMinResolution) == 24 &&
              offsetof(SCANNER_CAPABILITIES, sMaxWidth) == 26 &&
              offsetof(SCANNER_CAPABILITIES, sMinWidth) == 28 &&
              offsetof(SCANNER_CAPABILITIES, sMaxHeight) == 30 &&
              offsetof(SCANNER_CAPABILITIES, sMinHeight) == 32 &&
              offsetof(SCANNER_CAPABILITIES, wPixelOrder) == 34 &&
              offsetof(SCANNER_CAPABILITIES, wPixelPacking) == 36 &&
              offsetof(SCANNER_CAPABILITIES, dwScanModes) == 48 &&
              offsetof(SCANNER_CAPABILITIES, dwScanOptions) == 52 &&
              offsetof(SCANNER_CAPABILITIES, wGreyChannels) == 56 &&
              offsetof(SCANNER_CAPABILITIES, wPaperPath) == 58 &&
              offsetof(SCANNER_CAPABILITIES, wGammaTableSize) == 60 &&
              offsetof(SCANNER_CAPABILITIES, byColorBitsPerChannel) == 62 &&
              offsetof(SCANNER_CAPABILITIES, byGreyBitsPerChannel) == 70 &&
              offsetof(SCANNER_CAPABILITIES, dwGammaEntriesPerChannel) == 80 &&
              offsetof(SCANNER_CAPABILITIES, dwGammaMaxEntryValue) == 84 &&
              offsetof(SCANNER_CAPABILITIES, wGammaBytesPerEntry) == 88 &&
              offsetof(SCANNER_CAPABILITIES, wMaxGreyCCDResolution) == 90 &&
              offsetof(SCANNER_CAPABILITIES, dwMaxHWRotationBytes) == 92 &&
              offsetof(SCANNER_CAPABILITIES, bCanSharpen) == 96 &&
              offsetof(SCANNER_CAPABILITIES, bCanSmooth) == 97 &&
              offsetof(SCANNER_CAPABILITIES, cSharpSmoothDefault) == 98 &&
              offsetof(SCANNER_CAPABILITIES, byNoiseRemovalDefault) == 99);
static_assert(sizeof(ADF_CAPABILITIES) == 96);
// offsetof is evaluated by the compiler, so these checks cost nothing at run time. It relies on
// standard layout, which a virtual function or a mix of access levels would take away.
static_assert(
    offsetof(ADF_CAPABILITIES, bHasADF) == 0 && offsetof(ADF_CAPABILITIES, szModelNumber) == 1 &&
    offsetof(ADF_CAPABILITIES, wADFType) == 18 &&
    offsetof(ADF_CAPABILITIES, wOpticalResolution) == 20 &&
    offsetof(ADF_CAPABILITIES, wMaxXResolution) == 22 &&
    offsetof(ADF_CAPABILITIES, wMaxYResolution) == 24 &&
    offsetof(ADF_CAPABILITIES, wMinResolution) == 26 &&
    offsetof(ADF_CAPABILITIES, sMaxWidth) == 28 && offsetof(ADF_CAPABILITIES, sMinWidth) == 30 &&
    offsetof(ADF_CAPABILITIES, sMaxHeight) == 32 && offsetof(ADF_CAPABILITIES, sMinHeight) == 34 &&
    offsetof(ADF_CAPABILITIES, dwScanModes) == 36 &&
    offsetof(ADF_CAPABILITIES, dwScanOptions) == 40 &&
    offsetof(ADF_CAPABILITIES, wGreyChannels) == 44 &&
    offsetof(ADF_CAPABILITIES, wGammaTableSize) == 46 &&
    offsetof(ADF_CAPABILITIES, byColorBitsPerChannel) == 48 &&
    offsetof(ADF_CAPABILITIES, byGreyBitsPerChannel) == 56 &&
    offsetof(ADF_CAPABILITIES, dwGammaEntriesPerChannel) == 64 &&
    offsetof(ADF_CAPABILITIES, dwGammaMaxEntryValue) == 68 &&
    offsetof(ADF_CAPABILITIES, wGammaBytesPerEntry) == 72 &&
    offsetof(ADF_CAPABILITIES, wMaxGreyCCDResolution) == 74 &&
    offsetof(ADF_CAPABILITIES, bCanSharpen) == 76 && offsetof(ADF_CAPABILITIES, bCanSmooth) == 77 &&
    offsetof(ADF_CAPABILITIES, cSharpSmoothDefault) == 78 &&
    offsetof(ADF_CAPABILITIES, byNoiseRemovalDefault) == 79);
static_assert(sizeof(ADF2_CAPABILITIES) == 188);
// A new named field needs a line here as well, because the compiler can't tell that one is absent
// from the list.
static_assert(offsetof(ADF2_CAPABILITIES, bHasADF) == 0 &&
              offsetof(ADF2_CAPABILITIES, szModelNumber) == 1 &&
              offsetof(ADF2_CAPABILITIES, wADFType) == 18 &&
              offsetof(ADF2_CAPABILITIES, bCanDetectEndOfPage) == 20 &&
              offsetof(ADF2_CAPABILITIES, bCanFeedAndDetectPageLength) == 21 &&
              offsetof(ADF2_CAPABILITIES, dwADFOptions) == 24 &&
              offsetof(ADF2_CAPABILITIES, wOpticalResolution) == 28 &&
              offsetof(ADF2_CAPABILITIES, wMaxXResolution) == 30 &&
              offsetof(ADF2_CAPABILITIES, wMaxYResolution) == 32 &&
              offsetof(ADF2_CAPABILITIES, wMinResolution) == 34 &&
              offsetof(ADF2_CAPABILITIES, sMaxWidth) == 36 &&
              offsetof(ADF2_CAPABILITIES, sMinWidth) == 38 &&
              offsetof(ADF2_CAPABILITIES, sMaxHeight) == 40 &&
              offsetof(ADF2_CAPABILITIES, sMinHeight) == 42 &&
              offsetof(ADF2_CAPABILITIES, sMaxWidthDuplex) == 44 &&
              offsetof(ADF2_CAPABILITIES, sMinWidthDuplex) == 46 &&
              offsetof(ADF2_CAPABILITIES, sMaxHeightDuplex) == 48 &&
              offsetof(ADF2_CAPABILITIES, sMinHeightDuplex) == 50 &&
              offsetof(ADF2_CAPABILITIES, dwLongPageMaxHeight) == 52 &&
              offsetof(ADF2_CAPABILITIES, dwDuplexLongPageMaxHeight) == 56 &&
              offsetof(ADF2_CAPABILITIES, dwScanModes) == 68 &&
              offsetof(ADF2_CAPABILITIES, dwScanOptions) == 72 &&
              offsetof(ADF2_CAPABILITIES, wGreyChannels) == 76 &&
              offsetof(ADF2_CAPABILITIES, byColorBitsPerChannel) == 78 &&
              offsetof(ADF2_CAPABILITIES, byGreyBitsPerChannel) == 86 &&
              offsetof(ADF2_CAPABILITIES, dwGammaEntriesPerChannel) == 96 &&
              offsetof(ADF2_CAPABILITIES, dwGammaMaxEntryValue) == 100 &&
              offsetof(ADF2_CAPABILITIES, wGammaBytesPerEntry) == 104 &&
              offsetof(ADF2_CAPABILITIES, wMaxGreyCCDResolution) == 106 &&
              offsetof(ADF2_CAPABILITIES, sOverscanYDelta) == 108 &&
              offsetof(ADF2_CAPABILITIES, bCanSharpen) == 110 &&
              offsetof(ADF2_CAPABILITIES, bCanSmooth) == 111 &&
              offsetof(ADF2_CAPABILITIES, cSharpSmoothDefault) == 112 &&
              offsetof(ADF2_CAPABILITIES, byNoiseRemovalDefault) == 113);
static_assert(sizeof(ADF3_CAPABILITIES) == 192);
// Compared with the list for ADF2_CAPABILITIES, the offsets are four higher from dwADFOptions on
// and eight higher from sOverscanYDelta on.
static_assert(offsetof(ADF3_CAPABILITIES, bHasADF) == 0 &&
              offsetof(ADF3_CAPABILITIES, szModelNumber) == 1 &&
              offsetof(ADF3_CAPABILITIES, wADFType) == 18 &&
              offsetof(ADF3_CAPABILITIES, bCanDetectEndOfPage) == 20 &&
              offsetof(ADF3_CAPABILITIES, bCanFeedAndDetectPageLength) == 21 &&
              offsetof(ADF3_CAPABILITIES, bHasHWDuplexToggle) == 22 &&
              offsetof(ADF3_CAPABILITIES, bReversesPageOrder) == 23 &&
              offsetof(ADF3_CAPABILITIES, byDuplexToggleType) == 24 &&
              offsetof(ADF3_CAPABILITIES, dwADFOptions) == 28 &&
              offsetof(ADF3_CAPABILITIES, wOpticalResolution) == 32 &&
              offsetof(ADF3_CAPABILITIES, wMaxXResolution) == 34 &&
              offsetof(ADF3_CAPABILITIES, wMaxYResolution) == 36 &&
              offsetof(ADF3_CAPABILITIES, wMinResolution) == 38 &&
              offsetof(ADF3_CAPABILITIES, sMaxWidth) == 40 &&
              offsetof(ADF3_CAPABILITIES, sMinWidth) == 42 &&
              offsetof(ADF3_CAPABILITIES, sMaxHeight) == 44 &&
              offsetof(ADF3_CAPABILITIES, sMinHeight) == 46 &&
              offsetof(ADF3_CAPABILITIES, sMaxWidthDuplex) == 48 &&
              offsetof(ADF3_CAPABILITIES, sMinWidthDuplex) == 50 &&
              offsetof(ADF3_CAPABILITIES, sMaxHeightDuplex) == 52 &&
              offsetof(ADF3_CAPABILITIES, sMinHeightDuplex) == 54 &&
              offsetof(ADF3_CAPABILITIES, dwLongPageMaxHeight) == 56 &&
              offsetof(ADF3_CAPABILITIES, dwDuplexLongPageMaxHeight) == 60 &&
              offsetof(ADF3_CAPABILITIES, dwScanModes) == 72 &&
              offsetof(ADF3_CAPABILITIES, dwScanOptions) == 76 &&
              offsetof(ADF3_CAPABILITIES, wGreyChannels) == 80 &&
              offsetof(ADF3_CAPABILITIES, byColorBitsPerChannel) == 82 &&
              offsetof(ADF3_CAPABILITIES, byGreyBitsPerChannel) == 90 &&
              offsetof(ADF3_CAPABILITIES, dwGammaEntriesPerChannel) == 100 &&
              offsetof(ADF3_CAPABILITIES, dwGammaMaxEntryValue) == 104 &&
              offsetof(ADF3_CAPABILITIES, wGammaBytesPerEntry) == 108 &&
              offsetof(ADF3_CAPABILITIES, wMaxGreyCCDResolution) == 110 &&
              offsetof(ADF3_CAPABILITIES, wMaxFeederCapacity) == 112 &&
              offsetof(ADF3_CAPABILITIES, wRotation) == 114 &&
              offsetof(ADF3_CAPABILITIES, sOverscanYDelta) == 116 &&
              offsetof(ADF3_CAPABILITIES, bCanSharpen) == 118 &&
              offsetof(ADF3_CAPABILITIES, bCanSmooth) == 119 &&
              offsetof(ADF3_CAPABILITIES, cSharpSmoothDefault) == 120 &&
              offsetof(ADF3_CAPABILITIES, byNoiseRemovalDefault) == 121);
static_assert(sizeof(ADF4_CAPABILITIES) == 108);
static_assert(offsetof(ADF4_CAPABILITIES, bHasADF) == 0 &&
              offsetof(ADF4_CAPABILITIES, szModelNumber) == 1 &&
              offsetof(ADF4_CAPABILITIES, wADFType) == 18 &&
              offsetof(ADF4_CAPABILITIES, wLampWarmupTime) == 20 &&
              offsetof(ADF4_CAPABILITIES, wNumInputTrays) == 22 &&
              offsetof(ADF4_CAPABILITIES, dwInputTrayOptions) == 24 &&
              offsetof(ADF4_CAPABILITIES, dwMaxSimplexHWRotationBytes) == 28 &&
              offsetof(ADF4_CAPABILITIES, dwMaxDuplexHWRotationBytes) == 32);
static_assert(sizeof(ADF_INTRAY_CAPABILITIES) == 128);
// The tray record has three sets of sizes of equal type, and these lines are what tells an
// exchange of sensor and tray fields apart.
static_assert(offsetof(ADF_INTRAY_CAPABILITIES, bCanDetectEndOfPage) == 0 &&
              offsetof(ADF_INTRAY_CAPABILITIES, bCanFeedAndDetectPageLength) == 1 &&
              offsetof(ADF_INTRAY_CAPABILITIES, bHasHWDuplexToggle) == 2 &&
              offsetof(ADF_INTRAY_CAPABILITIES, bReversesPageOrder) == 3 &&
              offsetof(ADF_INTRAY_CAPABILITIES, byDuplexToggleType) == 4 &&
              offsetof(ADF_INTRAY_CAPABILITIES, byDefaultOrientationProcessing) == 5 &&
              offsetof(ADF_INTRAY_CAPABILITIES, bHasDuplexSensor) == 6 &&
              offsetof(ADF_INTRAY_CAPABILITIES, dwADFOptions) == 8 &&
              offsetof(ADF_INTRAY_CAPABILITIES, wOpticalResolution) == 12 &&
              offsetof(ADF_INTRAY_CAPABILITIES, wMaxXResolution) == 14 &&
              offsetof(ADF_INTRAY_CAPABILITIES, wMaxYResolution) == 16 &&
              offsetof(ADF_INTRAY_CAPABILITIES, wMinResolution) == 18 &&
              offsetof(ADF_INTRAY_CAPABILITIES, sMaxWidthSensor) == 20 &&
              offsetof(ADF_INTRAY_CAPABILITIES, sMinWidthSensor) == 22 &&
              offsetof(ADF_INTRAY_CAPABILITIES, sMaxHeightSensor) == 24 &&
              offsetof(ADF_INTRAY_CAPABILITIES, sMinHeightSensor) == 26 &&
              offsetof(ADF_INTRAY_CAPABILITIES, sMaxWidthDuplex) == 28 &&
              offsetof(ADF_INTRAY_CAPABILITIES, sMinWidthDuplex) == 30 &&
              offsetof(ADF_INTRAY_CAPABILITIES, sMaxHeightDuplex) == 32 &&
              offsetof(ADF_INTRAY_CAPABILITIES, sMinHeightDuplex) == 34 &&
              offsetof(ADF_INTRAY_CAPABILITIES, sMaxWidthInputTray) == 36 &&
              offsetof(ADF_INTRAY_CAPABILITIES, sMinWidthInputTray) == 38 &&
              offsetof(ADF_INTRAY_CAPABILITIES, sMaxHeightInputTray) == 40 &&
              offsetof(ADF_INTRAY_CAPABILITIES, sMinHeightInputTray) == 42 &&
              offsetof(ADF_INTRAY_CAPABILITIES, dwLongPageMaxHeight) == 44 &&
              offsetof(ADF_INTRAY_CAPABILITIES, dwDuplexLongPageMaxHeight) == 48 &&
              offsetof(ADF_INTRAY_CAPABILITIES, dwScanModes) == 52 &&
              offsetof(ADF_INTRAY_CAPABILITIES, dwScanOptions) == 56 &&
              offsetof(ADF_INTRAY_CAPABILITIES, wGreyChannels) == 60 &&
              offsetof(ADF_INTRAY_CAPABILITIES, byColorBitsPerChannel) == 62 &&
              offsetof(ADF_INTRAY_CAPABILITIES, byGreyBitsPerChannel) == 70 &&
              offsetof(ADF_INTRAY_CAPABILITIES, dwGammaEntriesPerChannel) == 80 &&
              offsetof(ADF_INTRAY_CAPABILITIES, dwGammaMaxEntryValue) == 84 &&
              offsetof(ADF_INTRAY_CAPABILITIES, wGammaBytesPerEntry) == 88 &&
              offsetof(ADF_INTRAY_CAPABILITIES, wMaxGreyCCDResolution) == 90 &&
              offsetof(ADF_INTRAY_CAPABILITIES, sOverscanYDelta) == 92 &&
              offsetof(ADF_INTRAY_CAPABILITIES, wMaxFeederCapacity) == 94 &&
              offsetof(ADF_INTRAY_CAPABILITIES, wRotation) == 96 &&
              offsetof(ADF_INTRAY_CAPABILITIES, wIntrayOrientation) == 98);
static_assert(sizeof(XPA_CAPABILITIES) == 116);
static_assert(
    offsetof(XPA_CAPABILITIES, bHasXPA) == 0 && offsetof(XPA_CAPABILITIES, szModelNumber) == 1 &&
    offsetof(XPA_CAPABILITIES, wLampWarmupTime) == 18 &&
    offsetof(XPA_CAPABILITIES, wOpticalResolution) == 20 &&
    offsetof(XPA_CAPABILITIES, wMaxXResolution) == 22 &&
    offsetof(XPA_CAPABILITIES, wMaxYResolution) == 24 &&
    offsetof(XPA_CAPABILITIES, wMinResolution) == 26 &&
    offsetof(XPA_CAPABILITIES, sMaxWidth) == 28 && offsetof(XPA_CAPABILITIES, sMinWidth) == 30 &&
    offsetof(XPA_CAPABILITIES, sMaxHeight) == 32 && offsetof(XPA_CAPABILITIES, sMinHeight) == 34 &&
    offsetof(XPA_CAPABILITIES, dwScanModes) == 44 &&
    offsetof(XPA_CAPABILITIES, dwScanOptions) == 48 &&
    offsetof(XPA_CAPABILITIES, wGreyChannels) == 52 &&
    offsetof(XPA_CAPABILITIES, wGammaTableSize) == 54 &&
    offsetof(XPA_CAPABILITIES, byColorBitsPerChannel) == 56 &&
    offsetof(XPA_CAPABILITIES, byGreyBitsPerChannel) == 64 &&
    offsetof(XPA_CAPABILITIES, dwGammaEntriesPerChannel) == 72 &&
    offsetof(XPA_CAPABILITIES, dwGammaMaxEntryValue) == 76 &&
    offsetof(XPA_CAPABILITIES, wGammaBytesPerEntry) == 80 &&
    offsetof(XPA_CAPABILITIES, wRotation) == 82 &&
    offsetof(XPA_CAPABILITIES, wMaxGreyCCDResolution) == 84 &&
    offsetof(XPA_CAPABILITIES, bCanSharpen) == 86 && offsetof(XPA_CAPABILITIES, bCanSmooth) == 87 &&
    offsetof(XPA_CAPABILITIES, cSharpSmoothDefault) == 88 &&
    offsetof(XPA_CAPABILITIES, byNoiseRemovalDefault) == 89);
static_assert(sizeof(XPA3_CAPABILITIES) == 64);
static_assert(offsetof(XPA3_CAPABILITIES, bHasXPA) == 0 &&
              offsetof(XPA3_CAPABILITIES, szModelNumber) == 1 &&
              offsetof(XPA3_CAPABILITIES, wLampWarmupTime) == 18 &&
              offsetof(XPA3_CAPABILITIES, bHardwareTemplateDetect) == 20 &&
              offsetof(XPA3_CAPABILITIES, wNumTemplates) == 22 &&
              offsetof(XPA3_CAPABILITIES, dwMaxHWRotationBytes) == 24);
// Holds without help from the compiler: 26 + 38 = 64, already a multiple of the record's two-byte
// alignment.
static_assert(sizeof(TEMPLATE_CAPABILITIES) == 64);
static_assert(offsetof(TEMPLATE_CAPABILITIES, byDefaultMediaType) == 0 &&
              offsetof(TEMPLATE_CAPABILITIES, sMaxWidth) == 4 &&
              offsetof(TEMPLATE_CAPABILITIES, sMinWidth) == 6 &&
              offsetof(TEMPLATE_CAPABILITIES, sMaxHeight) == 8 &&
              offsetof(TEMPLATE_CAPABILITIES, sMinHeight) == 10 &&
              offsetof(TEMPLATE_CAPABILITIES, sOriginX) == 12 &&
              offsetof(TEMPLATE_CAPABILITIES, sOriginY) == 14 &&
              offsetof(TEMPLATE_CAPABILITIES, wRotation) == 20 &&
              offsetof(TEMPLATE_CAPABILITIES, bMirror) == 22 &&
              offsetof(TEMPLATE_CAPABILITIES, wTemplateType) == 24);
static_assert(sizeof(MEDIA_CAPABILITIES) == 64);
static_assert(offsetof(MEDIA_CAPABILITIES, wOpticalResolution) == 0 &&
              offsetof(MEDIA_CAPABILITIES, wMaxXResolution) == 2 &&
              offsetof(MEDIA_CAPABILITIES, wMaxYResolution) == 4 &&
              offsetof(MEDIA_CAPABILITIES, wMinResolution) == 6 &&
              offsetof(MEDIA_CAPABILITIES, wMaxGreyCCDResolution) == 8 &&
              offsetof(MEDIA_CAPABILITIES, dwScanModes) == 12 &&
              offsetof(MEDIA_CAPABILITIES, dwScanOptions) == 16 &&
              offsetof(MEDIA_CAPABILITIES, wGreyChannels) == 20 &&
              offsetof(MEDIA_CAPABILITIES, byColorBitsPerChannel) == 22 &&
              offsetof(MEDIA_CAPABILITIES, byGreyBitsPerChannel) == 30 &&
              offsetof(MEDIA_CAPABILITIES, dwGammaEntriesPerChannel) == 40 &&
              offsetof(MEDIA_CAPABILITIES, dwGammaMaxEntryValue) == 44 &&
              offsetof(MEDIA_CAPABILITIES, wGammaBytesPerEntry) == 48 &&
              offsetof(MEDIA_CAPABILITIES, bCanSharpen) == 50 &&
              offsetof(MEDIA_CAPABILITIES, bCanSmooth) == 51 &&
              offsetof(MEDIA_CAPABILITIES, cSharpSmoothDefault) == 52 &&
              offsetof(MEDIA_CAPABILITIES, byNoiseRemovalDefault) == 53);
// 4 + 1 + 7 = 12.
static_assert(sizeof(DEVICE_VALUES_CAPABILITIES) == 12);
static_assert(offsetof(DEVICE_VALUES_CAPABILITIES, dwNumValues) == 0 &&
              offsetof(DEVICE_VALUES_CAPABILITIES, byFlags) == 4);
static_assert(sizeof(COMPRESSION_CAPABILITIES) == 64);
static_assert(offsetof(COMPRESSION_CAPABILITIES, dwTypesSupported) == 0 &&
              offsetof(COMPRESSION_CAPABILITIES, dwDefaultType) == 4 &&
              offsetof(COMPRESSION_CAPABILITIES, dwLongevity) == 8 &&
              offsetof(COMPRESSION_CAPABILITIES, dwJpegMinLevel) == 12 &&
              offsetof(COMPRESSION_CAPABILITIES, dwJpegMaxLevel) == 16 &&
              offsetof(COMPRESSION_CAPABILITIES, dwOptions) == 20 &&
              offsetof(COMPRESSION_CAPABILITIES, wMaxHWCompressionRes) == 24 &&
              offsetof(COMPRESSION_CAPABILITIES, dwNotSupportedColor) == 28 &&
              offsetof(COMPRESSION_CAPABILITIES, dwNotSupportedGrey) == 32 &&
              offsetof(COMPRESSION_CAPABILITIES, dwNotSupportedBW) == 36);
static_assert(sizeof(CONTROL_PANEL_CAPABILITIES) == 192);
static_assert(offsetof(CONTROL_PANEL_CAPABILITIES, bHasControlPanel) == 0 &&
              offsetof(CONTROL_PANEL_CAPABILITIES, wDestinationListEntries) == 2 &&
              offsetof(CONTROL_PANEL_CAPABILITIES, wMaxDestinationEntryLength) == 4 &&
              offsetof(CONTROL_PANEL_CAPABILITIES, wMaxPanelStringLength) == 6 &&
              offsetof(CONTROL_PANEL_CAPABILITIES, dwSupportedStrings) == 8 &&
              offsetof(CONTROL_PANEL_CAPABILITIES, dwSupportedValues) == 12 &&
              offsetof(CONTROL_PANEL_CAPABILITIES, dwCurrentCodePage) == 16 &&
              offsetof(CONTROL_PANEL_CAPABILITIES, dwSupportedCodePages) == 20 &&
              offsetof(CONTROL_PANEL_CAPABILITIES, dwLCDLanguages) == 24);
static_assert(sizeof(SENSOR_LOCATION) == 8);
static_assert(offsetof(SENSOR_LOCATION, dwLocation) == 0 &&
              offsetof(SENSOR_LOCATION, dwFeatures) == 4);
// 4 + 5 * 8 = 44, so this also fixes the number of sensor entries.
static_assert(sizeof(SENSOR_CAPABILITIES) == 44);
static_assert(offsetof(SENSOR_CAPABILITIES, bySensorCount) == 0 &&
              offsetof(SENSOR_CAPABILITIES, bHasRGBMatrix) == 3 &&
              offsetof(SENSOR_CAPABILITIES, sensors) == 4);
static_assert(sizeof(SPF_CAPABILITIES) == 8);
static_assert(offsetof(SPF_CAPABILITIES, dwSize) == 0 &&
              offsetof(SPF_CAPABILITIES, bEncrypted) == 4);
static_assert(sizeof(EVENT_CAPABILITIES) == 48);
static_assert(offsetof(EVENT_CAPABILITIES, dwAppEvents) == 0 &&
              offsetof(EVENT_CAPABILITIES, dwDriverEvents) == 4);
static_assert(sizeof(COLORDROPOUT_CAPABILITIES) == 32);
static_assert(offsetof(COLORDROPOUT_CAPABILITIES, bHasColorDropout) == 0 &&
              offsetof(COLORDROPOUT_CAPABILITIES, byMaxDropoutColors) == 1 &&
              offsetof(COLORDROPOUT_CAPABILITIES, byMaxDropoutLevel) == 2 &&
              offsetof(COLORDROPOUT_CAPABILITIES, byRecommendedDropoutLevel) == 3 &&
              offsetof(COLORDROPOUT_CAPABILITIES, dwLUTEntriesPerChannel) == 4 &&
              offsetof(COLORDROPOUT_CAPABILITIES, dwLUTMaxEntryValue) == 8 &&
              offsetof(COLORDROPOUT_CAPABILITIES, wLUTBytesPerEntry) == 12 &&
              offsetof(COLORDROPOUT_CAPABILITIES, wAlgorithm) == 14);
static_assert(sizeof(IMPRINTER_CAPABILITIES) == 32);
static_assert(offsetof(IMPRINTER_CAPABILITIES, bHasCleaningMode) == 0 &&
              offsetof(IMPRINTER_CAPABILITIES, bHasInkIndicator) == 1 &&
              offsetof(IMPRINTER_CAPABILITIES, bCanDetectInkCartridge) == 2 &&
              offsetof(IMPRINTER_CAPABILITIES, bCanPrintVerticalCharacters) == 3 &&
              offsetof(IMPRINTER_CAPABILITIES, dwBitmapStringMaxSize) == 4 &&
              offsetof(IMPRINTER_CAPABILITIES, wMaxPrintheadWidth) == 8 &&
              offsetof(IMPRINTER_CAPABILITIES, wPrintResolution) == 10 &&
              offsetof(IMPRINTER_CAPABILITIES, byMaxPageCountDigits) == 12 &&
              offsetof(IMPRINTER_CAPABILITIES, byMinPageCountDigits) == 13 &&
              offsetof(IMPRINTER_CAPABILITIES, wStringOrientationOptions) == 14 &&
              offsetof(IMPRINTER_CAPABILITIES, wDefaultStringOrientation) == 16 &&
              offsetof(IMPRINTER_CAPABILITIES, byDefaultPageCountDigits) == 18 &&
              offsetof(IMPRINTER_CAPABILITIES, dwDefaultPrintYOffset) == 20);
static_assert(sizeof(IMPRINTER_PARAMETERS) == 24);
static_assert(offsetof(IMPRINTER_PARAMETERS, dwYOffset) == 0 &&
              offsetof(IMPRINTER_PARAMETERS, wPrintStringOrientation) == 4 &&
              offsetof(IMPRINTER_PARAMETERS, dwPageCountStart) == 8 &&
              offsetof(IMPRINTER_PARAMETERS, wPageCountDirection) == 12 &&
              offsetof(IMPRINTER_PARAMETERS, byPageCountDigits) == 14 &&
              offsetof(IMPRINTER_PARAMETERS, bPageCountBold) == 15 &&
              offsetof(IMPRINTER_PARAMETERS, bPrintVertical) == 16);
static_assert(sizeof(STRINGTABLE_CAPABILITIES) == 16);
static_assert(offsetof(STRINGTABLE_CAPABILITIES, bHasStringTable) == 0 &&
              offsetof(STRINGTABLE_CAPABILITIES, dwStringTableSize) == 4 &&
              offsetof(STRINGTABLE_CAPABILITIES, dwMaxStrings) == 8);
static_assert(sizeof(DISCRETE_RESOLUTION2) == 36);
// multiplier, numCCDs and nativeResolution are the fields whose places set this record apart from
// the continuous one, whose size is the same.
static_assert(offsetof(DISCRETE_RESOLUTION2, minX) == 0 &&
              offsetof(DISCRETE_RESOLUTION2, maxX) == 2 &&
              offsetof(DISCRETE_RESOLUTION2, minY) == 4 &&
              offsetof(DISCRETE_RESOLUTION2, maxY) == 6 &&
              offsetof(DISCRETE_RESOLUTION2, multiplier) == 8 &&
              offsetof(DISCRETE_RESOLUTION2, numCCDs) == 10 &&
              offsetof(DISCRETE_RESOLUTION2, nativeResolution) == 11 &&
              offsetof(DISCRETE_RESOLUTION2, scanModes) == 12 &&
              offsetof(DISCRETE_RESOLUTION2, bitsPerChannel) == 16);
static_assert(sizeof(CONTINUOUS_RESOLUTION2) == 36);
static_assert(offsetof(CONTINUOUS_RESOLUTION2, minX) == 0 &&
              offsetof(CONTINUOUS_RESOLUTION2, maxX) == 2 &&
              offsetof(CONTINUOUS_RESOLUTION2, minY) == 4 &&
              offsetof(CONTINUOUS_RESOLUTION2, maxY) == 6 &&
              offsetof(CONTINUOUS_RESOLUTION2, numCCDs) == 8 &&
              offsetof(CONTINUOUS_RESOLUTION2, xyMustBeEqual) == 9 &&
              offsetof(CONTINUOUS_RESOLUTION2, nativeResolution) == 10 &&
              offsetof(CONTINUOUS_RESOLUTION2, scanModes) == 12 &&
              offsetof(CONTINUOUS_RESOLUTION2, bitsPerChannel) == 16);
// 16 + 2 * 30 * 36 + 40 = 2216, which ties the entry size and H_MAX_RES_ENTRIES together.
static_assert(sizeof(RES_CAPABILITIES) == 2216);
static_assert(offsetof(RES_CAPABILITIES, bUseLegacyValues) == 0 &&
              offsetof(RES_CAPABILITIES, wDiscreteResCount) == 4 &&
              offsetof(RES_CAPABILITIES, wContinuousResCount) == 6 &&
              offsetof(RES_CAPABILITIES, wScanMethod) == 8 &&
              offsetof(RES_CAPABILITIES, dwXMagnification) == 12 &&
              offsetof(RES_CAPABILITIES, discrete) == 16 &&
              offsetof(RES_CAPABILITIES, continuous) == 1096);
static_assert(sizeof(DISCRETE_RESCCD) == 6);
static_assert(offsetof(DISCRETE_RESCCD, x) == 0 && offsetof(DISCRETE_RESCCD, y) == 2 &&
              offsetof(DISCRETE_RESCCD, ccd) == 4);
static_assert(sizeof(CONTINUOUS_RESCCD) == 10);
static_assert(offsetof(CONTINUOUS_RESCCD, minX) == 0 && offsetof(CONTINUOUS_RESCCD, maxX) == 2 &&
              offsetof(CONTINUOUS_RESCCD, minY) == 4 && offsetof(CONTINUOUS_RESCCD, maxY) == 6 &&
              offsetof(CONTINUOUS_RESCCD, ccd) == 8 && offsetof(CONTINUOUS_RESCCD, xySame) == 9);
// 4 + 180 + 300 + 4 + 36 = 524; a different entry size or count would show up here.
static_assert(sizeof(RESCCD_CAPABILITIES) == 524);
static_assert(offsetof(RESCCD_CAPABILITIES, wDiscreteResCount) == 0 &&
              offsetof(RESCCD_CAPABILITIES, wContinuousResCount) == 2 &&
              offsetof(RESCCD_CAPABILITIES, discrete) == 4 &&
              offsetof(RESCCD_CAPABILITIES, continuous) == 184 &&
              offsetof(RESCCD_CAPABILITIES, dwXMagnification) == 484);
static_assert(sizeof(SCANNER_PARAMETERS) == 84);
// In a record that is sent, a shifted field would be read as its neighbour's value, for example
// XResolution taken from the place of YResolution.
static_assert(offsetof(SCANNER_PARAMETERS, PixelLeft) == 0 &&
              offsetof(SCANNER_PARAMETERS, PixelTop) == 4 &&
              offsetof(SCANNER_PARAMETERS, PixelWidth) == 8 &&
              offsetof(SCANNER_PARAMETERS, PixelLength) == 12 &&
              offsetof(SCANNER_PARAMETERS, ScanMode) == 16 &&
              offsetof(SCANNER_PARAMETERS, ScanOptions) == 20 &&
              offsetof(SCANNER_PARAMETERS, BitsPerChannel) == 24 &&
              offsetof(SCANNER_PARAMETERS, XResolution) == 26 &&
              offsetof(SCANNER_PARAMETERS, YResolution) == 28 &&
              offsetof(SCANNER_PARAMETERS, GreyChannel) == 30 &&
              offsetof(SCANNER_PARAMETERS, ScanMethod) == 32 &&
              offsetof(SCANNER_PARAMETERS, dwBWThreshold) == 36 &&
              offsetof(SCANNER_PARAMETERS, FeedEdge) == 40 &&
              offsetof(SCANNER_PARAMETERS, wGamma) == 42 &&
              offsetof(SCANNER_PARAMETERS, byBrightness) == 44 &&
              offsetof(SCANNER_PARAMETERS, byContrast) == 45 &&
              offsetof(SCANNER_PARAMETERS, wHighlight) == 46 &&
              offsetof(SCANNER_PARAMETERS, wShadow) == 48 &&
              offsetof(SCANNER_PARAMETERS, cSharpSmoothLevel) == 50 &&
              offsetof(SCANNER_PARAMETERS, byNoizeRemovalLevel) == 51 &&
              offsetof(SCANNER_PARAMETERS, byContentType) == 52 &&
              offsetof(SCANNER_PARAMETERS, PageWidth) == 56 &&
              offsetof(SCANNER_PARAMETERS, PageHeight) == 60);
// 20 + 32 = 52, with the five named DWORDs in front.
static_assert(sizeof(BUFFER_INFO) == 52);
static_assert(offsetof(BUFFER_INFO, PixelWidth) == 0 && offsetof(BUFFER_INFO, PixelHeight) == 4 &&
              offsetof(BUFFER_INFO, BytesPerLine) == 8 && offsetof(BUFFER_INFO, dwChannels) == 12 &&
              offsetof(BUFFER_INFO, dwBitsPerSample) == 16);
