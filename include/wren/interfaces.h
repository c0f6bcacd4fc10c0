// The driver's interface chain IWren .. IWren16. Each interface adds its methods at the end of its
// predecessor, so one virtual table serves all sixteen and IWren16 carries every method; the slot
// of each method (0 .. 2 being IUnknown) is noted beside it. No interface derives from IDispatch.
//
// Strings are zero-terminated UTF-16; strings and arrays handed back through ** parameters come
// from the task allocator and are freed by the caller with CoTaskMemFree. `char` flags are 0 or 1.
// getNeg6x3Matrix and getS3LNeg3x6Matrix write 18 doubles although they are declared with 9.
#pragma once

#include <wren/base.h>
#include <wren/records.h>

// Slots 3 .. 64.
struct IWren : IUnknown {
    // The class identifier is passed by value, all 16 bytes, unlike the REFIID parameters of
    // IUnknown. Changing it to a reference would keep most callers compiling but break the binary
    // call. initDriver2 in slot 145 takes a single record instead.
    virtual HRESULT initDriver(GUID clsidHeron, WCHAR* wszDevName, USHORT wIOType,
                               WCHAR* wszModelNumber) = 0;            // 3
    virtual HRESULT closeDriver() = 0;                                // 4
    virtual HRESULT getGeomControl(_GEOM_CONTROL* pGeomControl) = 0;  // 5
    // Takes the same record that getGeomControl fills. The pointer is not const, so a caller
    // should not count on the record being unchanged after the call. The two results come back as
    // single flags.
    virtual HRESULT initGeom(_GEOM_CONTROL* pGeomControl, char bScannerDemoire,
                             char* pbDemoireSmoothOn, char* pbHighResFilterOn) = 0;  // 6
    virtual HRESULT initImtyp(_IMAGE_TYPE* pImageType) = 0;                          // 7
    virtual HRESULT getScanCount(LONG* scanCount) = 0;                               // 8
    virtual HRESULT getBornOnDate(ULONG* pBornOnDate) = 0;                           // 9
    // The first of four forms, in slots 10, 83, 102 and 113, each with a scan properties record
    // type of its own. The type must match the method: a record of another version has another
    // type and is refused by the compiler unless it is cast.
    virtual HRESULT firstScanInit(_SCAN_PROPS* pScanProps) = 0;                      // 10
    virtual HRESULT secondScanInit(ULONG* pixelWidth, ULONG* pixelHeight) = 0;       // 11
    virtual HRESULT finalScanInit() = 0;                                             // 12
    virtual HRESULT scanTerm() = 0;                                                  // 13
    // The size asked for and the size delivered are separate, so use *pActualSize and not
    // requestedSize when reading the buffer. WREN_S_WAITING passes SUCCEEDED, so a caller has to
    // compare for that code itself before it takes the call as having brought data.
    virtual HRESULT scan(SHORT phase, BYTE* pBuf, ULONG requestedSize, ULONG* pActualSize,
                         ULONG bytesPerLine) = 0;                                      // 14
    // Both selectors are plain char flags, so swapping them compiles without a warning. The result
    // is signed here, while secondScanInit reports its sizes as ULONG.
    virtual HRESULT maxExtentX(char useXPA, char useADF, LONG* maxExtent) = 0;         // 15
    virtual HRESULT maxExtentY(char useXPA, char useADF, LONG* maxExtent) = 0;         // 16
    virtual HRESULT xpaReady(char* pbXPAReady) = 0;                                    // 17
    virtual HRESULT adfAvailable(char* pbADFAvailable) = 0;                            // 18
    virtual HRESULT adfReady(char* pbADFReady) = 0;                                    // 19
    // The result pointer comes before the selecting flag, the other way round from maxExtentX and
    // maxPixelDepth.
    virtual HRESULT getLampStatus(char* pbLampOn, char bXPA) = 0;                      // 20
    virtual HRESULT lampOn(char bXPA) = 0;                                             // 21
    virtual HRESULT adfAbortStack() = 0;                                               // 22
    // Reports through a ULONG, while minResolution and maxResolutionX and Y in slots 61 to 63 use
    // LONG, so one variable cannot serve both without a cast.
    virtual HRESULT maxOpticalResolution(ULONG* pMaxResolution) = 0;                   // 23
    virtual HRESULT maxPixelDepth(char useXPA, char useADF, ULONG* pMaxPixDepth) = 0;  // 24
    virtual HRESULT scannerHasColor(char* pbHasColor) = 0;                             // 25
    virtual HRESULT needsGammaTable(char* pbNeedsGammaTable) = 0;                      // 26
    // One bytesPerChannel stands for all three tables, so they have to be of equal length. The
    // entry count, the largest value and the entry size are asked for separately in slots 28 to
    // 30.
    virtual HRESULT setGammaTable(ULONG bytesPerChannel, BYTE* pTonemapRed, BYTE* pTonemapGreen,
                                  BYTE* pTonemapBlue) = 0;                                     // 27
    virtual HRESULT getGammaEntriesPerChannel(ULONG* pdwGammaEntriesPerChannel) = 0;           // 28
    virtual HRESULT getGammaMaxEntryValue(ULONG* pdwGammaGammaMaxEntryValue) = 0;              // 29
    virtual HRESULT getGammaBytesPerEntry(ULONG* pdwGammaBytesPerEntry) = 0;                   // 30
    // The plain _COLOR_COEFFS form. IWren10 adds a counterpart with _COLOR_COEFFS_FIX in slot 104,
    // and the same holds for the next two methods in slots 105 and 106.
    virtual HRESULT getNegCoeffs(_COLOR_COEFFS* pNegColorCoeffs) = 0;                          // 31
    virtual HRESULT getSlideCoeffs(_COLOR_COEFFS* pSlideColorCoeffs) = 0;                      // 32
    virtual HRESULT getKchromeSlideCoeffs(_COLOR_COEFFS* pkchromeSlideColorCoeffs) = 0;        // 33
    // An array parameter is only a pointer in C++, so the 9 is a note to the reader: the compiler
    // does not check the size of the caller's array, here or in the other matrix methods.
    virtual HRESULT getSlideMatrix(double slideMatrix[9]) = 0;                                 // 34
    virtual HRESULT getADFMatrix(double ADFMatrix[9]) = 0;                                     // 35
    virtual HRESULT getPrintMatrix(double printMatrix[9]) = 0;                                 // 36
    virtual HRESULT getNeg3x3Matrix(double negMatrix[9]) = 0;                                  // 37
    // Pass an array of 18 doubles, 144 bytes. One sized after the declaration would be overrun by
    // 72 bytes, and the compiler would say nothing.
    virtual HRESULT getNeg6x3Matrix(double neg6x3Matrix[9]) = 0;                               // 38
    virtual HRESULT getSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS* pSharpSmoothCoeffs) = 0;        // 39
    virtual HRESULT getFlatbedCoeffs(_COLOR_COEFFS* pFlatbedColorCoeffs) = 0;                  // 40
    virtual HRESULT getDarkTuningCoeffs(_DARK_TUNING_COEFFS* pDarkTuningCoeffs) = 0;           // 41
    virtual HRESULT getADFMatrixMaxPix(double ADFMatrix[9]) = 0;                               // 42
    virtual HRESULT getPrintMatrixMaxPix(double printMatrix[9]) = 0;                           // 43
    virtual HRESULT getFlatbedCoeffsMaxPix(_COLOR_COEFFS* pFlatbedColorCoeffs) = 0;            // 44
    virtual HRESULT getSharpSmoothCoeffsMaxPix(_SHARP_SMOOTH_COEFFS* pSharpSmoothCoeffs) = 0;  // 45
    virtual HRESULT getDefaults(_DEFAULTS* pDefaults) = 0;                                     // 46
    // Three methods deal with this type: this one and getCompressionType (slot 53) fill it through
    // a pointer, while setCompressionType takes it by value. The getter sits apart from the setter
    // because slots follow the fixed order of declaration.
    virtual HRESULT getCompressionTypesAvailable(COMPRESSION_TYPE* pCompressionTypes) = 0;     // 47
    virtual HRESULT setCompressionType(COMPRESSION_TYPE compressionType) = 0;                  // 48
    virtual HRESULT getADFType(ADFTYPE* pADFType) = 0;                                         // 49
    virtual HRESULT setLampTimeout(LAMP_STATE m_lampTimeout) = 0;                              // 50
    // A BSTR has the same C++ type as any WCHAR pointer, so the compiler accepts an ordinary
    // string buffer here. Such a buffer lacks the length prefix; pass a string made by a BSTR
    // allocator.
    virtual HRESULT setLCDScanToString(BSTR LCDScanToString) = 0;                              // 51
    // The count and the array come back together, the array through the second pointer. Read only
    // *pNumAreas entries, and free the array as one block.
    virtual HRESULT getExclusionAreas(ULONG* pNumAreas,
                                      _EXCLUSION_AREAS** ppExclusionAreas) = 0;         // 52
    virtual HRESULT getCompressionType(COMPRESSION_TYPE* pCompressionType) = 0;         // 53
    virtual HRESULT getXPARotation(ULONG* pXPARotation) = 0;                            // 54
    virtual HRESULT getADFCanDetectEndOfPage(char* pbCanDetectEOP) = 0;                 // 55
    virtual HRESULT getSpecialMaxPixProcessing(char* pbSpecial48bitProcessing) = 0;     // 56
    // Has no way to say which paper path is meant; getRescanCapable2 in slot 80 adds the useADF
    // flag for that.
    virtual HRESULT getRescanCapable(char* pbRescanCapable) = 0;                        // 57
    virtual HRESULT getScannerPageFedFromADF(char* pbScannerPageFedFromADF) = 0;        // 58
    virtual HRESULT getScannerLocked(char* pbScannerLocked) = 0;                        // 59
    virtual HRESULT unlockScanner() = 0;                                                // 60
    virtual HRESULT minResolution(char useXPA, char useADF, LONG* minResolution) = 0;   // 61
    virtual HRESULT maxResolutionX(char useXPA, char useADF, LONG* maxResolution) = 0;  // 62
    virtual HRESULT maxResolutionY(char useXPA, char useADF, LONG* maxResolution) = 0;  // 63
    // The last of the 62 methods of the first interface. Nothing may be added after it here, since
    // slot 65 already belongs to IWren2.
    virtual HRESULT getScannerType(SCANNER_TYPE* scannerType) = 0;                      // 64
};
// The identifier stands for slots 0 to 64 only. A caller that needs a later method has to ask
// QueryInterface for the interface that declares it and not cast this pointer.
WREN_IID(IWren, "7b6e9449-0720-4990-b425-7c0399d3608d");

// Slot 65.
struct IWren2 : IWren {
    // A larger or changed record gets a new type and a new method, so programs that pass the older
    // record through slot 41 keep working.
    virtual HRESULT getDarkTuningCoeffs2(_DARK_TUNING_COEFFS_2* pDarkTuningCoeffs) = 0;  // 65
};
WREN_IID(IWren2, "40cf33e9-4f2d-4a87-b842-b02f028e17e2");

// Slots 66 .. 80.
struct IWren3 : IWren2 {
    // Completes the coefficient getters: the first interface offers the ADF matrices in slots 35
    // and 42 but no ADF coefficients of this type.
    virtual HRESULT getADFCoeffs(_COLOR_COEFFS* pADFColorCoeffs) = 0;  // 66
    // Setting and asking are one call: the level goes in and the availability flag comes back, so
    // look at the flag as well as at the result code.
    virtual HRESULT initHWSharpening(ULONG sharpeningLevel,
                                     char* pHWsharpeningAvailable) = 0;               // 67
    virtual HRESULT getGrayMatrixCoeffs(_GRAY_MATRIX_COEFFS* pGrayMatrixCoeffs) = 0;  // 68
    virtual HRESULT HWMatrixAvail(char* pHWMatrixAvailable) = 0;                      // 69
    // The matrix is an input here although the parameter looks just like those of the getters; all
    // nine values must be filled in before the call.
    virtual HRESULT initHWMatrix(double HWMatrix[9]) = 0;                             // 70
    virtual HRESULT getSlideDefaultSelection(_SELECTION_AREA* pSelectionArea) = 0;    // 71
    virtual HRESULT getNegDefaultSelection(_SELECTION_AREA* pSelectionArea) = 0;      // 72
    // LPWSTR* is the same type as the WCHAR** of getScannerModelNumber, so the string handed back
    // is treated the same way.
    virtual HRESULT getFirmwareVersion(LPWSTR* ppFWVersion) = 0;                      // 73
    virtual HRESULT getNetworkState(NETWORK_STATES* pNetworkState) = 0;               // 74
    virtual HRESULT putNetworkState(NETWORK_STATES networkState) = 0;                 // 75
    virtual HRESULT getDuplexAvailable(char* pDuplexAvailable) = 0;                   // 76
    virtual HRESULT getDuplexEnabled(char* pDuplexEnabled) = 0;                       // 77
    virtual HRESULT getADFRotation(ULONG* pADFRotation) = 0;                          // 78
    // Differs from initGeom in the last parameter only: a HIGH_RES_FILTER instead of a char flag.
    // Passing the old char pointer does not compile, which guards against writing an enum-sized
    // value into one byte.
    virtual HRESULT initGeom2(_GEOM_CONTROL* pGeomControl, char bScannerDemoire,
                              char* pbDemoireSmoothOn, HIGH_RES_FILTER* pHighResFilter) = 0;  // 79
    // As in getLampStatus, the result pointer comes first and the selecting flag second.
    virtual HRESULT getRescanCapable2(char* pbRescanCapable, char useADF) = 0;                // 80
};
WREN_IID(IWren3, "9ad1a8b8-f6aa-41f8-bbb4-1fe93b297928");

// Slots 81 .. 82.
struct IWren4 : IWren3 {
    // The newer record type for slot 39. IWren6 offers both record types side by side for slides
    // and negatives, in slots 85 to 88.
    virtual HRESULT getSharpSmoothCoeffs2(_SHARP_SMOOTH_COEFFS_2* pSharpSmoothCoeffs) = 0;  // 81
    virtual HRESULT getDeEchoFilter(char useXPA, ULONG* pDeEchoFilter) = 0;                 // 82
};
WREN_IID(IWren4, "7465a88a-6ee3-44aa-a5e2-b6c323110a3f");

// Slots 83 .. 84.
struct IWren5 : IWren4 {
    // Takes _SCAN_PROPS_2 in place of _SCAN_PROPS; slot 10 stays in the table for programs built
    // against the first form.
    virtual HRESULT firstScanInit2(_SCAN_PROPS_2* pScanProps) = 0;                     // 83
    virtual HRESULT getDuplexSWControlAvailable(char* pDuplexSWControlAvailable) = 0;  // 84
};
WREN_IID(IWren5, "3ed974d5-8a23-4572-8dd3-a0f63ce23fec");

// Slots 85 .. 88.
struct IWren6 : IWren5 {
    virtual HRESULT getSlideSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS* pSharpSmoothCoeffs) = 0;  // 85
    virtual HRESULT getSlideSharpSmoothCoeffs2(
        _SHARP_SMOOTH_COEFFS_2* pSharpSmoothCoeffs) = 0;                                       // 86
    virtual HRESULT getNegSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS* pSharpSmoothCoeffs) = 0;     // 87
    virtual HRESULT getNegSharpSmoothCoeffs2(_SHARP_SMOOTH_COEFFS_2* pSharpSmoothCoeffs) = 0;  // 88
};
WREN_IID(IWren6, "787b68cf-a5dd-468e-90be-216c6f3004fa");

// Slots 89 .. 92.
struct IWren7 : IWren6 {
    virtual HRESULT getSoftenCenterCoeffs(_SOFTEN_CENTER_COEFFS* pSoftenCenterCoeffs) = 0;  // 89
    // The same pattern as getExclusionAreas: a count and an array allocated by the callee. Each
    // successful call hands over an array of its own to free, also when the three destreak getters
    // are called in a row.
    virtual HRESULT getFlatbedDestreakCoeffs(ULONG* pNumCoeffs,
                                             _DESTREAK_COEFFS** ppDestreakCoeffs) = 0;  // 90
    virtual HRESULT getSlideDestreakCoeffs(ULONG* pNumCoeffs,
                                           _DESTREAK_COEFFS** ppDestreakCoeffs) = 0;  // 91
    virtual HRESULT getNegDestreakCoeffs(ULONG* pNumCoeffs,
                                         _DESTREAK_COEFFS** ppDestreakCoeffs) = 0;  // 92
};
WREN_IID(IWren7, "e900d27f-dbf3-4a40-b4bf-9630bd0dd585");

// Slots 93 .. 100.
struct IWren8 : IWren7 {
    // XPATemplate is put between the two flags and not at the end, so maxExtentX(1, 0, &v) becomes
    // maxExtentX2(1, t, 0, &v). Integers convert silently, so a wrong order still compiles.
    virtual HRESULT maxExtentX2(char useXPA, USHORT XPATemplate, char useADF,
                                LONG* maxExtent) = 0;  // 93
    virtual HRESULT maxExtentY2(char useXPA, USHORT XPATemplate, char useADF,
                                LONG* maxExtent) = 0;                              // 94
    // Extends slot 54 by the template number; the rotation comes back as ULONG in both.
    virtual HRESULT getXPARotation2(USHORT XPATemplate, ULONG* pXPARotation) = 0;  // 95
    virtual HRESULT getFlatbedDustnscratchCoeffs(
        ULONG* pNumCoeffs, _DUSTNSCRATCH_COEFFS** ppDustnscratchCoeffs) = 0;  // 96
    virtual HRESULT getSlideDustnscratchCoeffs(
        ULONG* pNumCoeffs, _DUSTNSCRATCH_COEFFS** ppDustnscratchCoeffs) = 0;  // 97
    virtual HRESULT getNegDustnscratchCoeffs(
        ULONG* pNumCoeffs, _DUSTNSCRATCH_COEFFS** ppDustnscratchCoeffs) = 0;  // 98
    virtual HRESULT getScannerModelNumber(WCHAR** ppModelNumber) = 0;         // 99
    virtual HRESULT getXPAModelNumber(WCHAR** ppModelNumber) = 0;             // 100
};
WREN_IID(IWren8, "de62cb29-9b79-4f0c-ad31-9884feedd0fd");

// Slot 101.
struct IWren9 : IWren8 {
    // A fourth getter of the kind in slots 96 to 98. It has an interface to itself because adding
    // it to IWren8 would change a table that existing programs already know by its identifier.
    virtual HRESULT getLargeFormatDustnscratchCoeffs(
        ULONG* pNumCoeffs, _DUSTNSCRATCH_COEFFS** ppDustnscratchCoeffs) = 0;  // 101
};
WREN_IID(IWren9, "2ccf0448-56fb-435e-92a3-0064f8c83637");

// Slots 102 .. 109.
struct IWren10 : IWren9 {
    virtual HRESULT firstScanInit3(_SCAN_PROPS_3* pScanProps) = 0;                            // 102
    virtual HRESULT getXPAMirror(USHORT XPATemplate, char* pXPAMirror) = 0;                   // 103
    // From here to slot 109 six getters repeat earlier ones with _COLOR_COEFFS_FIX: slots 104 to
    // 109 answer to 31, 32, 33, 40, 66 and 44. The two record types are distinct, so use the
    // method that fits the record.
    virtual HRESULT getNegCoeffs2(_COLOR_COEFFS_FIX* pNegColorCoeffs) = 0;                    // 104
    virtual HRESULT getSlideCoeffs2(_COLOR_COEFFS_FIX* pSlideColorCoeffs) = 0;                // 105
    virtual HRESULT getKchromeSlideCoeffs2(_COLOR_COEFFS_FIX* pkchromeSlideColorCoeffs) = 0;  // 106
    virtual HRESULT getFlatbedCoeffs2(_COLOR_COEFFS_FIX* pFlatbedColorCoeffs) = 0;            // 107
    virtual HRESULT getADFCoeffs2(_COLOR_COEFFS_FIX* pADFColorCoeffs) = 0;                    // 108
    virtual HRESULT getFlatbedCoeffsMaxPix2(_COLOR_COEFFS_FIX* pFlatbedColorCoeffs) = 0;      // 109
};
WREN_IID(IWren10, "26010966-ac29-4460-af5c-287c050d3ebb");

// Slots 110 .. 112.
struct IWren11 : IWren10 {
    // The three dark value getters share one record type, so a mix-up between them is not caught
    // by the compiler.
    virtual HRESULT getPrintDarkValuesFix(_DARK_VALUES_FIX* pDarkValues) = 0;  // 110
    virtual HRESULT getSlideDarkValuesFix(_DARK_VALUES_FIX* pDarkValues) = 0;  // 111
    virtual HRESULT getNegDarkValuesFix(_DARK_VALUES_FIX* pDarkValues) = 0;    // 112
};
WREN_IID(IWren11, "ce91e8e5-eee4-4486-bcff-ed49181254b8");

// Slots 113 .. 143.
struct IWren12 : IWren11 {
    virtual HRESULT firstScanInit4(_SCAN_PROPS_4* pScanProps) = 0;                       // 113
    // The log matrices hold six doubles and the plain ones nine. The compiler does not check this,
    // so a buffer shared between both kinds should have room for nine.
    virtual HRESULT getSlideLogMatrix(double slideLogMatrix[6]) = 0;                     // 114
    virtual HRESULT get6ColorCapable(char* pbyCanDo) = 0;                                // 115
    virtual HRESULT getHWDSCapable(char* pbyCanDo) = 0;                                  // 116
    virtual HRESULT getEnhancedDefaults(_ENHANCED_DEFAULTS* pDefaults) = 0;              // 117
    // The S3L getters stand beside the plain ones and do not replace them: this one has the same
    // signature as getPrintMatrix in slot 36, so only the name tells the two apart in a call.
    virtual HRESULT getS3LPrintMatrix(double printMatrix[9]) = 0;                        // 118
    virtual HRESULT getPrintLogMatrix(double printLogMatrix[6]) = 0;                     // 119
    virtual HRESULT getS3LPrintLogMatrix(double printLogMatrix[6]) = 0;                  // 120
    virtual HRESULT getKchromeSlideMatrix(double slideMatrix[9]) = 0;                    // 121
    virtual HRESULT getKchromeSlideLogMatrix(double slideLogMatrix[6]) = 0;              // 122
    virtual HRESULT getS3LSlideMatrix(double slideMatrix[9]) = 0;                        // 123
    virtual HRESULT getS3LSlideLogMatrix(double slideLogMatrix[6]) = 0;                  // 124
    virtual HRESULT getS3LKchromeSlideMatrix(double slideMatrix[9]) = 0;                 // 125
    virtual HRESULT getS3LKchromeSlideLogMatrix(double slideLogMatrix[6]) = 0;           // 126
    virtual HRESULT getS3LNeg3x3Matrix(double negMatrix[9]) = 0;                         // 127
    // Like getNeg6x3Matrix this needs room for 18 doubles, while its neighbour getS3LNeg3x3Matrix
    // in slot 127 writes into an array declared with 9.
    virtual HRESULT getS3LNeg3x6Matrix(double neg3x6Matrix[9]) = 0;                      // 128
    virtual HRESULT getS3LFlatbedCoeffs(_COLOR_COEFFS_FIX* pFlatbedColorCoeffs) = 0;     // 129
    virtual HRESULT getS3LSlideCoeffs(_COLOR_COEFFS_FIX* pSlideColorCoeffs) = 0;         // 130
    virtual HRESULT getS3LKchromeSlideCoeffs(_COLOR_COEFFS_FIX* pSlideColorCoeffs) = 0;  // 131
    virtual HRESULT getS3LNegCoeffs(_COLOR_COEFFS_FIX* pNegColorCoeffs) = 0;             // 132
    // The entries are _HW_DUSTNSCRATCH_COEFFS, not the record of slots 96 to 98 and 101, so code
    // that walks one kind of array cannot be reused for the other by a cast.
    virtual HRESULT getHWSlideDustnscratchCoeffs(
        ULONG* pNumCoeffs, _HW_DUSTNSCRATCH_COEFFS** ppDustnscratchCoeffs) = 0;  // 133
    virtual HRESULT getHWLargeFormatDustnscratchCoeffs(
        ULONG* pNumCoeffs, _HW_DUSTNSCRATCH_COEFFS** ppDustnscratchCoeffs) = 0;  // 134
    virtual HRESULT getHWNegDustnscratchCoeffs(
        ULONG* pNumCoeffs, _HW_DUSTNSCRATCH_COEFFS** ppDustnscratchCoeffs) = 0;  // 135
    // Here requestedSize is a pointer, unlike in scan, where it goes by value. Pass a variable
    // that holds the buffer's size and do not rely on its value after the call.
    virtual HRESULT getWCF(BYTE* pBuf, ULONG* requestedSize) = 0;                // 136
    virtual HRESULT getNegOECFCoeffs(double negOECFcoeffs[6]) = 0;               // 137
    virtual HRESULT getS3LNegOECFCoeffs(double negOECFcoeffs[6]) = 0;            // 138
    virtual HRESULT cancelScan() = 0;                                            // 139
    // The same five parameters as scan in the same order, with a timeout added at the end. The
    // advice on *pActualSize and WREN_S_WAITING applies here too.
    virtual HRESULT scan2(SHORT phase, BYTE* pBuf, ULONG requestedSize, ULONG* pActualSize,
                          ULONG bytesPerLine, ULONG dwTimeout) = 0;                    // 140
    virtual HRESULT getNotificationEvents(LONG* pAppEvents, LONG* pDriverEvents) = 0;  // 141
    // The receiver is passed as a bare IUnknown, so its type does not show which notification
    // interface is expected, and the compiler accepts any COM object.
    virtual HRESULT subscribeDriverEvents(LONG events, IUnknown* pEventNotify) = 0;    // 142
    // Takes only the events and no receiver, so a caller cannot name which of several subscribers
    // is meant.
    virtual HRESULT unsubscribeDriverEvents(LONG events) = 0;                          // 143
};
WREN_IID(IWren12, "5de5d5c6-65b6-4805-a4a7-101a5aed5a48");

// Slots 144 .. 145.
struct IWren13 : IWren12 {
    virtual HRESULT getHeronErrorInfo(_HERON_ERROR_INFO* pHeronErrorInfo) = 0;  // 144
    // Bundles what initDriver takes as four separate arguments into a record, which the caller
    // fills before the call. The pointer is not const.
    virtual HRESULT initDriver2(SCAN_DEV_INFO_EX* pSDI) = 0;                    // 145
};
WREN_IID(IWren13, "d85396b8-57c9-4f92-a94b-7f1ad4cf951c");

// Slot 146.
struct IWren14 : IWren13 {
    virtual HRESULT getBWThresholdDefaults(
        _BW_THRESHOLD_DEFAULTS* pBWThresholdDefaults) = 0;  // 146
};
WREN_IID(IWren14, "e1f5cbdb-67ef-482d-b251-f8ffd2b6bc3d");

// Slot 147.
struct IWren15 : IWren14 {
    virtual HRESULT getPreviewResolutions(_PREVIEW_RESOLUTIONS* pPreviewResolutions) = 0;  // 147
};
WREN_IID(IWren15, "32f24386-8347-47ea-a554-c2dcd8cc758a");

// Slot 148.
struct IWren16 : IWren15 {
    // The last slot, 148, so the table has 149 entries. A further method belongs in a new
    // interface derived from this one, starting at slot 149, with an identifier of its own.
    virtual HRESULT getBezelAreas(_BEZEL_AREAS* pBezelAreas) = 0;  // 148
};
WREN_IID(IWren16, "b20ba3df-2d4b-450d-bc01-5b730cdd5ff1");
