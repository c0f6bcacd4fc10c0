// The attribute store of one open driver: built once from the scanner profile, it reads every
// section it knows in its constructor, checks each against a value range and falls back to
// built-in defaults, so that its getters never fail for lack of profile data. Constant after
// construction.
#pragma once

#include <memory>
#include <vector>

#include <wren/records.h>
#include "platform/wintypes.h"

class CWrenLog;
namespace wren::profile {
class CScannerProfile;
}

// One entry of a JPEG Q-factor table.
struct JPEG_QFACTOR_ENTRY {
    DWORD iResolution;   // highest vertical scan resolution the entry applies to
    DWORD bUseJpeg;      // nonzero: iJpegQFactor applies
    DWORD iJpegQFactor;  // the compression level
};
static_assert(sizeof(JPEG_QFACTOR_ENTRY) == 12);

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

    // ---- Getters: copies of the stored data --------------------------------------------------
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
    virtual void getSpecialMaxPixProcessing(char* special) const;
    virtual void getPrintMatrixMaxPix(double matrix[9]) const;
    virtual void getADFMatrixMaxPix(double matrix[9]) const;
    virtual void getFlatbedCoeffsMaxPix(_COLOR_COEFFS* coeffs) const;
    virtual void getFlatbedCoeffsMaxPix2(_COLOR_COEFFS_FIX* coeffs) const;
    virtual void getGrayMatrixCoeffs(_GRAY_MATRIX_COEFFS* coeffs) const;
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
    virtual void LoadDarkTuningCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadDarkValuesFix(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadFlatbedCoeffs(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadFlatbedCoeffsMaxPix(const CScannerProfile* profile, const char* ccdTag);
    virtual void LoadGrayMatrixCoeffs(const CScannerProfile* profile, const char* ccdTag);
    // The plain section name and its _FIX partner; a negative record has a tenth value, the
    // density step size.
    virtual void LoadColorCoeffs(const CScannerProfile* profile, const char* ccdTag,
                                 _COLOR_COEFFS_FIX* destination, const char* name,
                                 const char* fixedName, double min, double max, bool negative);

    // With log mask 0x40: each value as "%0.4f, ", a line end after every perLine values.
    virtual void DumpValues(WORD count, WORD perLine, const double* values);

  private:
    void LoadColorSections(const CScannerProfile* profile, const char* ccdTag);
    void LoadMatrixSections(const CScannerProfile* profile, const char* ccdTag);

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

    // Records marked [[maybe_unused]] wait for the loaders of their sections; until then they
    // keep their initial state.

    // ---- Sharpening and smoothing ----------------------------------------------------------
    [[maybe_unused]] _SHARP_SMOOTH_COEFFS m_sharpSmoothCoeffs{};
    [[maybe_unused]] _SHARP_SMOOTH_COEFFS_2 m_sharpSmoothCoeffs2{};
    [[maybe_unused]] _SHARP_SMOOTH_COEFFS m_slideSharpSmoothCoeffs{};
    [[maybe_unused]] _SHARP_SMOOTH_COEFFS_2 m_slideSharpSmoothCoeffs2{};
    [[maybe_unused]] _SHARP_SMOOTH_COEFFS m_negSharpSmoothCoeffs{};
    [[maybe_unused]] _SHARP_SMOOTH_COEFFS_2 m_negSharpSmoothCoeffs2{};

    _DARK_TUNING_COEFFS_2 m_darkTuningCoeffs{};
    _DEFAULTS m_defaults{};
    [[maybe_unused]] _ENHANCED_DEFAULTS m_enhancedDefaults{};
    std::vector<_EXCLUSION_AREAS> m_exclusionAreas;
    std::vector<JPEG_QFACTOR_ENTRY> m_jpegQFactorTable24;
    std::vector<JPEG_QFACTOR_ENTRY> m_jpegQFactorTable8;
    std::vector<JPEG_QFACTOR_ENTRY> m_jpegQFactorTable1;
    _GRAY_MATRIX_COEFFS m_grayMatrixCoeffs{};
    [[maybe_unused]] _SELECTION_AREA m_slideDefaultSelection{};
    [[maybe_unused]] _SELECTION_AREA m_negDefaultSelection{};
    [[maybe_unused]] _SOFTEN_CENTER_COEFFS m_softenCenterCoeffs{};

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
    [[maybe_unused]] _BW_THRESHOLD_DEFAULTS m_bwThresholdDefaults{};
    [[maybe_unused]] _PREVIEW_RESOLUTIONS m_previewResolutions{};
    [[maybe_unused]] _BEZEL_AREAS m_bezelAreas{};

    // ---- Max-pixel processing --------------------------------------------------------------
    BOOLEAN m_bSpecialMaxPixProcessing = 0;
    double m_printMatrixMaxPix[9];
    double m_adfMatrixMaxPix[9];
    _COLOR_COEFFS_FIX m_flatbedCoeffsMaxPix;
    [[maybe_unused]] _SHARP_SMOOTH_COEFFS m_sharpSmoothCoeffsMaxPix{};

    // ---- The WCF block and the log ---------------------------------------------------------
    static constexpr DWORD kWCFBufferSize = 5000;
    std::unique_ptr<char[]> m_pWCF;  // kWCFBufferSize characters and a NUL
    DWORD m_dwWCFLength = 0;
    std::unique_ptr<CWrenLog> m_pLog;
};
