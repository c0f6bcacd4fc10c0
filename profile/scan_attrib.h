// The attribute store of one open driver: built once from the scanner profile, it reads every
// section it knows in its constructor, checks each against a value range and falls back to
// built-in defaults, so that its getters never fail for lack of profile data. Constant after
// construction.
#pragma once

#include <memory>
#include <vector>

#include <wren/records.h>
#include "platform/wintypes.h"
#include "toolkit/jpeg_qfactor_entry.h"

class CWrenLog;
namespace wren::profile {
class CScannerProfile;
}

class CScanAttrib {
  public:
    using CScannerProfile = wren::profile::CScannerProfile;

    // ccdType "Sony", "NEC", "Toshiba" adds the suffix SN, NC, TS to every section key. The
    // other arguments go to CScannerProfile::GetInstance (model name after the prefix "nv").
    CScanAttrib(const char* modelName, const char* ccdType, const SCAN_DEV_INFO_EX* devInfo,
                const WCHAR* contextName, const char* deviceProfile, DWORD deviceProfileSize);
    // Releases the tables and the process-wide profile.
    virtual ~CScanAttrib();
    CScanAttrib(const CScanAttrib&) = delete;
    CScanAttrib& operator=(const CScanAttrib&) = delete;

    // ---- Getters: copies of the stored data, in the order of their slots --------------------
    virtual void getNegCoeffs(_COLOR_COEFFS* coeffs) const;
    virtual void getNegCoeffs2(_COLOR_COEFFS_FIX* coeffs) const;
    virtual void getSlideCoeffs(_COLOR_COEFFS* coeffs) const;
    virtual void getSlideCoeffs2(_COLOR_COEFFS_FIX* coeffs) const;
    virtual void getKchromeSlideCoeffs(_COLOR_COEFFS* coeffs) const;
    virtual void getKchromeSlideCoeffs2(_COLOR_COEFFS_FIX* coeffs) const;
    virtual void getSlideMatrix(double matrix[9]) const;
    virtual void getSlideLogMatrix(double matrix[6]) const;
    virtual void getPrintMatrix(double matrix[9]) const;
    virtual void getADFMatrix(double matrix[9]) const;
    virtual void getNeg3x3Matrix(double matrix[9]) const;
    virtual void getNeg6x3Matrix(double matrix[18]) const;
    virtual void getSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS* coeffs) const;
    virtual void getSharpSmoothCoeffs2(_SHARP_SMOOTH_COEFFS_2* coeffs) const;
    virtual void getSlideSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS* coeffs) const;
    virtual void getSlideSharpSmoothCoeffs2(_SHARP_SMOOTH_COEFFS_2* coeffs) const;
    virtual void getNegSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS* coeffs) const;
    virtual void getNegSharpSmoothCoeffs2(_SHARP_SMOOTH_COEFFS_2* coeffs) const;
    virtual void getDarkTuningCoeffs(_DARK_TUNING_COEFFS* coeffs) const;
    virtual void getDarkTuningCoeffs2(_DARK_TUNING_COEFFS_2* coeffs) const;
    virtual void getPrintDarkValuesFix(_DARK_VALUES_FIX* values) const;
    virtual void getSlideDarkValuesFix(_DARK_VALUES_FIX* values) const;
    virtual void getNegDarkValuesFix(_DARK_VALUES_FIX* values) const;
    virtual void getDefaults(_DEFAULTS* defaults) const;
    virtual void getFlatbedCoeffs(_COLOR_COEFFS* coeffs) const;
    virtual void getFlatbedCoeffs2(_COLOR_COEFFS_FIX* coeffs) const;
    virtual void getADFCoeffs(_COLOR_COEFFS* coeffs) const;
    virtual void getADFCoeffs2(_COLOR_COEFFS_FIX* coeffs) const;
    // A task-memory block of count areas, also for count 0; count 0 when it cannot be allocated.
    virtual void getExclusionAreas(ULONG* count, _EXCLUSION_AREAS** areas) const;
    virtual void getSpecialMaxPixProcessing(char* special) const;
    virtual void getPrintMatrixMaxPix(double matrix[9]) const;
    virtual void getADFMatrixMaxPix(double matrix[9]) const;
    virtual void getFlatbedCoeffsMaxPix(_COLOR_COEFFS* coeffs) const;
    virtual void getFlatbedCoeffsMaxPix2(_COLOR_COEFFS_FIX* coeffs) const;
    virtual void getSharpSmoothCoeffsMaxPix(_SHARP_SMOOTH_COEFFS* coeffs) const;
    // The table getters hand out a task-memory copy, or count 0 and no array for an empty table
    // (and when the copy cannot be allocated). The caller frees the array.
    virtual void getJpegQFactorTable24(ULONG* count, JPEG_QFACTOR_ENTRY** table) const;
    virtual void getJpegQFactorTable8(ULONG* count, JPEG_QFACTOR_ENTRY** table) const;
    virtual void getJpegQFactorTable1(ULONG* count, JPEG_QFACTOR_ENTRY** table) const;
    virtual void getGrayMatrixCoeffs(_GRAY_MATRIX_COEFFS* coeffs) const;
    virtual void getSlideDefaultSelection(_SELECTION_AREA* area) const;
    virtual void getNegDefaultSelection(_SELECTION_AREA* area) const;
    virtual void getSoftenCenterCoeffs(_SOFTEN_CENTER_COEFFS* coeffs) const;
    virtual void getFlatbedDestreakCoeffs(ULONG* count, _DESTREAK_COEFFS** table) const;
    virtual void getSlideDestreakCoeffs(ULONG* count, _DESTREAK_COEFFS** table) const;
    virtual void getNegDestreakCoeffs(ULONG* count, _DESTREAK_COEFFS** table) const;
    virtual void getFlatbedDustnscratchCoeffs(ULONG* count, _DUSTNSCRATCH_COEFFS** table) const;
    virtual void getSlideDustnscratchCoeffs(ULONG* count, _DUSTNSCRATCH_COEFFS** table) const;
    virtual void getNegDustnscratchCoeffs(ULONG* count, _DUSTNSCRATCH_COEFFS** table) const;
    virtual void getLargeFormatDustnscratchCoeffs(ULONG* count, _DUSTNSCRATCH_COEFFS** table) const;
    virtual void getHWSlideDustnscratchCoeffs(ULONG* count, _HW_DUSTNSCRATCH_COEFFS** table) const;
    virtual void getHWNegDustnscratchCoeffs(ULONG* count, _HW_DUSTNSCRATCH_COEFFS** table) const;
    virtual void getHWLargeFormatDustnscratchCoeffs(ULONG* count,
                                                    _HW_DUSTNSCRATCH_COEFFS** table) const;
    // Everything but dwReserved, which keeps what the caller put there.
    virtual void getEnhancedDefaults(_ENHANCED_DEFAULTS* defaults) const;
    virtual void getPrintLogMatrix(double matrix[6]) const;
    virtual void getKchromeSlideMatrix(double matrix[9]) const;
    virtual void getKchromeSlideLogMatrix(double matrix[6]) const;
    virtual void getS3LSlideMatrix(double matrix[9]) const;
    virtual void getS3LSlideLogMatrix(double matrix[6]) const;
    virtual void getS3LKchromeSlideMatrix(double matrix[9]) const;
    virtual void getS3LKchromeSlideLogMatrix(double matrix[6]) const;
    virtual void getS3LPrintMatrix(double matrix[9]) const;
    virtual void getS3LPrintLogMatrix(double matrix[6]) const;
    virtual void getS3LNeg3x3Matrix(double matrix[9]) const;
    virtual void getS3LNeg3x6Matrix(double matrix[18]) const;
    virtual void getS3LSlideCoeffs(_COLOR_COEFFS_FIX* coeffs) const;
    virtual void getS3LKchromeSlideCoeffs(_COLOR_COEFFS_FIX* coeffs) const;
    virtual void getS3LFlatbedCoeffs(_COLOR_COEFFS_FIX* coeffs) const;
    virtual void getS3LNegCoeffs(_COLOR_COEFFS_FIX* coeffs) const;
    virtual void getNegOECFCoeffs(double coeffs[6]) const;
    virtual void getS3LNegOECFCoeffs(double coeffs[6]) const;
    // No size: nothing. No buffer: *size = the text's length. Else min(length, *size) bytes
    // are copied and *size stays.
    virtual void getWCF(BYTE* buffer, ULONG* size) const;
    virtual void getBWThresholdDefaults(_BW_THRESHOLD_DEFAULTS* defaults) const;
    virtual void getPreviewResolutions(_PREVIEW_RESOLUTIONS* resolutions) const;
    virtual void getBezelAreas(_BEZEL_AREAS* areas) const;

    // ---- Section checks and loaders --------------------------------------------------------
    // True when every one of the count values lies in [min, max] (true for count 0).
    static bool ValidateRange(const double* values, WORD count, double min, double max);

    // The section key suffix of a CCD type: "SN", "NC", "TS" or "".
    static const char* CcdTag(const char* ccdType);

    // Reads count values of name into destination, or copies count defaults when the section
    // is missing, short or out of [min, max]; then dumps the values, perLine to a line.
    virtual void LoadMatrix(const CScannerProfile* profile, const char* ccdTag, WORD count,
                            double* destination, const double* defaults, const char* name,
                            WORD perLine, double min, double max);
    virtual void LoadSharpSmoothCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadSharpSmoothCoeffs2(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadSlideSharpSmoothCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadSlideSharpSmoothCoeffs2(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadNegSharpSmoothCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadNegSharpSmoothCoeffs2(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadDarkTuningCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadDarkValuesFix(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadDefaults(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadEnhancedDefaults(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadFlatbedCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadExclusionAreas(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadFlatbedCoeffsMaxPix(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadSharpSmoothCoeffsMaxPix(const CScannerProfile* profile, const char* ccdTag);
    // The tables 24, 8 and 1, in that order.
    virtual void LoadJpegQFactorTables(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadGrayMatrixCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadSlideDefaultSelection(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadNegDefaultSelection(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadSoftenCenterCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadFlatbedDestreakCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadSlideDestreakCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadNegDestreakCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadFlatbedDustnscratchCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadSlideDustnscratchCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadNegDustnscratchCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadLargeFormatDustnscratchCoeffs(const CScannerProfile* profile,
                                                   const char* ccdTag);
    virtual void LoadHWSlideDustnscratchCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadHWNegDustnscratchCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadHWLargeFormatDustnscratchCoeffs(const CScannerProfile* profile,
                                                     const char* ccdTag);
    // The plain section name and its _FIX partner; a negative record has a tenth value, the
    // density step size.
    virtual void LoadColorCoeffs(const CScannerProfile* profile, const char* ccdTag,
                                 _COLOR_COEFFS_FIX* destination, const char* name,
                                 const char* fixedName, double min, double max, bool negative);
    // The raw block "WCF" (no CCD tag).
    virtual void LoadWCF(const CScannerProfile* profile);
    virtual void LoadBWThresholdDefaults(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadPreviewResolutions(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadBezelAreas(const CScannerProfile* profile, const char* ccdTag);

    // With log mask 0x40: each value as "%0.4f, ", a line end after every perLine values.
    virtual void DumpValues(WORD count, WORD perLine, const double* values);

  private:
    // Colour unit: the matrices' defaults and initial coefficient records, then the matrix and
    // colour sections in their order.
    void SetInitialColorState();
    void LoadMatrixSections(const CScannerProfile* profile, const char* ccdTag);
    void LoadColorSections(const CScannerProfile* profile, const char* ccdTag);
    void LoadMaxPixMatrices(const CScannerProfile* profile, const char* ccdTag);
    void LoadOECFMatrices(const CScannerProfile* profile, const char* ccdTag);

    // ---- Colour matrices (row by row) ------------------------------------------------------
    double m_slideMatrix[9];
    double m_slideLogMatrix[6];
    double m_kchromeSlideMatrix[9];
    double m_kchromeSlideLogMatrix[6];
    double m_s3lSlideMatrix[9];
    double m_s3lSlideLogMatrix[6];
    double m_s3lKchromeSlideMatrix[9];
    double m_s3lKchromeSlideLogMatrix[6];
    double m_printMatrix[9];
    double m_printLogMatrix[6];
    double m_s3lPrintMatrix[9];
    double m_s3lPrintLogMatrix[6];
    double m_adfMatrix[9];
    double m_neg3x3Matrix[9];
    double m_neg6x3Matrix[18];
    double m_s3lNeg3x3Matrix[9];
    double m_s3lNeg3x6Matrix[18];
    double m_negOECFCoeffs[6];
    double m_s3lNegOECFCoeffs[6];

    // ---- Colour coefficients ---------------------------------------------------------------
    _COLOR_COEFFS_FIX m_negCoeffs;
    _COLOR_COEFFS_FIX m_slideCoeffs;
    _COLOR_COEFFS_FIX m_kchromeSlideCoeffs;
    _COLOR_COEFFS_FIX m_flatbedCoeffs;
    _COLOR_COEFFS_FIX m_s3lNegCoeffs;
    _COLOR_COEFFS_FIX m_s3lSlideCoeffs;
    _COLOR_COEFFS_FIX m_s3lKchromeSlideCoeffs;
    _COLOR_COEFFS_FIX m_s3lFlatbedCoeffs;
    _COLOR_COEFFS_FIX m_adfCoeffs;

    // ---- Sharpening and smoothing ----------------------------------------------------------
    _SHARP_SMOOTH_COEFFS m_sharpSmoothCoeffs{};
    _SHARP_SMOOTH_COEFFS_2 m_sharpSmoothCoeffs2{};
    _SHARP_SMOOTH_COEFFS m_slideSharpSmoothCoeffs{};
    _SHARP_SMOOTH_COEFFS_2 m_slideSharpSmoothCoeffs2{};
    _SHARP_SMOOTH_COEFFS m_negSharpSmoothCoeffs{};
    _SHARP_SMOOTH_COEFFS_2 m_negSharpSmoothCoeffs2{};

    _DARK_TUNING_COEFFS_2 m_darkTuningCoeffs{};
    _DEFAULTS m_defaults{};
    _ENHANCED_DEFAULTS m_enhancedDefaults{};
    std::vector<_EXCLUSION_AREAS> m_exclusionAreas;
    std::vector<JPEG_QFACTOR_ENTRY> m_jpegQFactorTable24;
    std::vector<JPEG_QFACTOR_ENTRY> m_jpegQFactorTable8;
    std::vector<JPEG_QFACTOR_ENTRY> m_jpegQFactorTable1;
    _GRAY_MATRIX_COEFFS m_grayMatrixCoeffs{};
    _SELECTION_AREA m_slideDefaultSelection{};
    _SELECTION_AREA m_negDefaultSelection{};
    _SOFTEN_CENTER_COEFFS m_softenCenterCoeffs{};

    // ---- Defect removal tables -------------------------------------------------------------
    std::vector<_DESTREAK_COEFFS> m_flatbedDestreakCoeffs;
    std::vector<_DESTREAK_COEFFS> m_slideDestreakCoeffs;
    std::vector<_DESTREAK_COEFFS> m_negDestreakCoeffs;
    std::vector<_DUSTNSCRATCH_COEFFS> m_flatbedDustnscratchCoeffs;
    std::vector<_DUSTNSCRATCH_COEFFS> m_slideDustnscratchCoeffs;
    std::vector<_DUSTNSCRATCH_COEFFS> m_negDustnscratchCoeffs;
    std::vector<_DUSTNSCRATCH_COEFFS> m_largeFormatDustnscratchCoeffs;
    std::vector<_HW_DUSTNSCRATCH_COEFFS> m_hwSlideDustnscratchCoeffs;
    std::vector<_HW_DUSTNSCRATCH_COEFFS> m_hwNegDustnscratchCoeffs;
    std::vector<_HW_DUSTNSCRATCH_COEFFS> m_hwLargeFormatDustnscratchCoeffs;

    // ---- Dark values of the fixed algorithm, defaults and areas ----------------------------
    _DARK_VALUES_FIX m_printDarkValuesFix{};
    _DARK_VALUES_FIX m_slideDarkValuesFix{};
    _DARK_VALUES_FIX m_negDarkValuesFix{};
    _BW_THRESHOLD_DEFAULTS m_bwThresholdDefaults{};
    _PREVIEW_RESOLUTIONS m_previewResolutions{};
    _BEZEL_AREAS m_bezelAreas{};

    // ---- Max-pixel processing --------------------------------------------------------------
    BOOLEAN m_bSpecialMaxPixProcessing = 0;
    double m_printMatrixMaxPix[9];
    double m_adfMatrixMaxPix[9];
    _COLOR_COEFFS_FIX m_flatbedCoeffsMaxPix;
    _SHARP_SMOOTH_COEFFS m_sharpSmoothCoeffsMaxPix{};

    // ---- The WCF block and the log ---------------------------------------------------------
    static constexpr DWORD kWCFBufferSize = 5000;
    std::unique_ptr<char[]> m_pWCF;  // kWCFBufferSize characters and a NUL
    DWORD m_dwWCFLength = 0;
    std::unique_ptr<CWrenLog> m_pLog;
};
