// The methods the driver does not offer yet (scan setup and transfer, geometry, image type,
// compression, gamma, events, network state, feeder jobs and the profile getters). Each is present
// at its slot and goes through the method boundary under its trace name, answering
// WREN_E_NOT_IMPLEMENTED. A method that gets its behaviour moves out of this file.
#include "driver/wren_driver.h"

// clang-format off
HRESULT CWren::setGammaTable(ULONG, BYTE*, BYTE*, BYTE*) { return NotImplemented("CWren::setGammaTable"); }
HRESULT CWren::getNegCoeffs(_COLOR_COEFFS*) { return NotImplemented("CWren::getNegCoeffs"); }
HRESULT CWren::getSlideCoeffs(_COLOR_COEFFS*) { return NotImplemented("CWren::getSlideCoeffs"); }
HRESULT CWren::getKchromeSlideCoeffs(_COLOR_COEFFS*) { return NotImplemented("CWren::getKchromeSlideCoeffs"); }
HRESULT CWren::getSlideMatrix(double*) { return NotImplemented("CWren::getSlideMatrix"); }
HRESULT CWren::getADFMatrix(double*) { return NotImplemented("CWren::getADFMatrix"); }
HRESULT CWren::getPrintMatrix(double*) { return NotImplemented("CWren::getPrintMatrix"); }
HRESULT CWren::getNeg3x3Matrix(double*) { return NotImplemented("CWren::getNeg3x3Matrix"); }
HRESULT CWren::getNeg6x3Matrix(double*) { return NotImplemented("CWren::getNeg6x3Matrix"); }
HRESULT CWren::getSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS*) { return NotImplemented("CWren::getSharpSmoothCoeffs"); }
HRESULT CWren::getFlatbedCoeffs(_COLOR_COEFFS*) { return NotImplemented("CWren::getFlatbedCoeffs"); }
HRESULT CWren::getDarkTuningCoeffs(_DARK_TUNING_COEFFS*) { return NotImplemented("CWren::getDarkTuningCoeffs"); }
HRESULT CWren::getADFMatrixMaxPix(double*) { return NotImplemented("CWren::getADFMatrixMaxPix"); }
HRESULT CWren::getPrintMatrixMaxPix(double*) { return NotImplemented("CWren::getPrintMatrixMaxPix"); }
HRESULT CWren::getFlatbedCoeffsMaxPix(_COLOR_COEFFS*) { return NotImplemented("CWren::getFlatbedCoeffsMaxPix"); }
HRESULT CWren::getSharpSmoothCoeffsMaxPix(_SHARP_SMOOTH_COEFFS*) { return NotImplemented("CWren::getSharpSmoothCoeffsMaxPix"); }
HRESULT CWren::getDefaults(_DEFAULTS*) { return NotImplemented("CWren::getDefaults"); }
HRESULT CWren::getCompressionTypesAvailable(COMPRESSION_TYPE*) { return NotImplemented("CWren::getCompressionTypesAvailable"); }
HRESULT CWren::setCompressionType(COMPRESSION_TYPE) { return NotImplemented("CWren::setCompressionType"); }
HRESULT CWren::setLCDScanToString(BSTR) { return NotImplemented("CWren::setLCDScanToString"); }
HRESULT CWren::getExclusionAreas(ULONG*, _EXCLUSION_AREAS**) { return NotImplemented("CWren::getExclusionAreas"); }
HRESULT CWren::getCompressionType(COMPRESSION_TYPE*) { return NotImplemented("CWren::getCompressionType"); }
HRESULT CWren::getSpecialMaxPixProcessing(char*) { return NotImplemented("CWren::getSpecialMaxPixProcessing"); }
HRESULT CWren::getScannerLocked(char*) { return NotImplemented("CWren::getScannerLocked"); }
HRESULT CWren::unlockScanner() { return NotImplemented("CWren::unlockScanner"); }
HRESULT CWren::getDarkTuningCoeffs2(_DARK_TUNING_COEFFS_2*) { return NotImplemented("CWren::getDarkTuningCoeffs2"); }
HRESULT CWren::getADFCoeffs(_COLOR_COEFFS*) { return NotImplemented("CWren::getADFCoeffs"); }
HRESULT CWren::getGrayMatrixCoeffs(_GRAY_MATRIX_COEFFS*) { return NotImplemented("CWren::getGrayMatrixCoeffs"); }
HRESULT CWren::getSlideDefaultSelection(_SELECTION_AREA*) { return NotImplemented("CWren::getSlideDefaultSelection"); }
HRESULT CWren::getNegDefaultSelection(_SELECTION_AREA*) { return NotImplemented("CWren::getNegDefaultSelection"); }
HRESULT CWren::getSharpSmoothCoeffs2(_SHARP_SMOOTH_COEFFS_2*) { return NotImplemented("CWren::getSharpSmoothCoeffs2"); }
HRESULT CWren::getSlideSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS*) { return NotImplemented("CWren::getSlideSharpSmoothCoeffs"); }
HRESULT CWren::getSlideSharpSmoothCoeffs2(_SHARP_SMOOTH_COEFFS_2*) { return NotImplemented("CWren::getSlideSharpSmoothCoeffs2"); }
HRESULT CWren::getNegSharpSmoothCoeffs(_SHARP_SMOOTH_COEFFS*) { return NotImplemented("CWren::getNegSharpSmoothCoeffs"); }
HRESULT CWren::getNegSharpSmoothCoeffs2(_SHARP_SMOOTH_COEFFS_2*) { return NotImplemented("CWren::getNegSharpSmoothCoeffs2"); }
HRESULT CWren::getSoftenCenterCoeffs(_SOFTEN_CENTER_COEFFS*) { return NotImplemented("CWren::getSoftenCenterCoeffs"); }
HRESULT CWren::getFlatbedDestreakCoeffs(ULONG*, _DESTREAK_COEFFS**) { return NotImplemented("CWren::getFlatbedDestreakCoeffs"); }
HRESULT CWren::getSlideDestreakCoeffs(ULONG*, _DESTREAK_COEFFS**) { return NotImplemented("CWren::getSlideDestreakCoeffs"); }
HRESULT CWren::getNegDestreakCoeffs(ULONG*, _DESTREAK_COEFFS**) { return NotImplemented("CWren::getNegDestreakCoeffs"); }
HRESULT CWren::getFlatbedDustnscratchCoeffs(ULONG*, _DUSTNSCRATCH_COEFFS**) { return NotImplemented("CWren::getFlatbedDustnscratchCoeffs"); }
HRESULT CWren::getSlideDustnscratchCoeffs(ULONG*, _DUSTNSCRATCH_COEFFS**) { return NotImplemented("CWren::getSlideDustnscratchCoeffs"); }
HRESULT CWren::getNegDustnscratchCoeffs(ULONG*, _DUSTNSCRATCH_COEFFS**) { return NotImplemented("CWren::getNegDustnscratchCoeffs"); }
HRESULT CWren::getLargeFormatDustnscratchCoeffs(ULONG*, _DUSTNSCRATCH_COEFFS**) { return NotImplemented("CWren::getLargeFormatDustnscratchCoeffs"); }
HRESULT CWren::getNegCoeffs2(_COLOR_COEFFS_FIX*) { return NotImplemented("CWren::getNegCoeffs2"); }
HRESULT CWren::getSlideCoeffs2(_COLOR_COEFFS_FIX*) { return NotImplemented("CWren::getSlideCoeffs2"); }
HRESULT CWren::getKchromeSlideCoeffs2(_COLOR_COEFFS_FIX*) { return NotImplemented("CWren::getKchromeSlideCoeffs2"); }
HRESULT CWren::getFlatbedCoeffs2(_COLOR_COEFFS_FIX*) { return NotImplemented("CWren::getFlatbedCoeffs2"); }
HRESULT CWren::getADFCoeffs2(_COLOR_COEFFS_FIX*) { return NotImplemented("CWren::getADFCoeffs2"); }
HRESULT CWren::getFlatbedCoeffsMaxPix2(_COLOR_COEFFS_FIX*) { return NotImplemented("CWren::getFlatbedCoeffsMaxPix2"); }
HRESULT CWren::getPrintDarkValuesFix(_DARK_VALUES_FIX*) { return NotImplemented("CWren::getPrintDarkValuesFix"); }
HRESULT CWren::getSlideDarkValuesFix(_DARK_VALUES_FIX*) { return NotImplemented("CWren::getSlideDarkValuesFix"); }
HRESULT CWren::getNegDarkValuesFix(_DARK_VALUES_FIX*) { return NotImplemented("CWren::getNegDarkValuesFix"); }
HRESULT CWren::getSlideLogMatrix(double*) { return NotImplemented("CWren::getSlideLogMatrix"); }
HRESULT CWren::getEnhancedDefaults(_ENHANCED_DEFAULTS*) { return NotImplemented("CWren::getEnhancedDefaults"); }
HRESULT CWren::getS3LPrintMatrix(double*) { return NotImplemented("CWren::getS3LPrintMatrix"); }
HRESULT CWren::getPrintLogMatrix(double*) { return NotImplemented("CWren::getPrintLogMatrix"); }
HRESULT CWren::getS3LPrintLogMatrix(double*) { return NotImplemented("CWren::getS3LPrintLogMatrix"); }
HRESULT CWren::getKchromeSlideMatrix(double*) { return NotImplemented("CWren::getKchromeSlideMatrix"); }
HRESULT CWren::getKchromeSlideLogMatrix(double*) { return NotImplemented("CWren::getKchromeSlideLogMatrix"); }
HRESULT CWren::getS3LSlideMatrix(double*) { return NotImplemented("CWren::getS3LSlideMatrix"); }
HRESULT CWren::getS3LSlideLogMatrix(double*) { return NotImplemented("CWren::getS3LSlideLogMatrix"); }
HRESULT CWren::getS3LKchromeSlideMatrix(double*) { return NotImplemented("CWren::getS3LKchromeSlideMatrix"); }
HRESULT CWren::getS3LKchromeSlideLogMatrix(double*) { return NotImplemented("CWren::getS3LKchromeSlideLogMatrix"); }
HRESULT CWren::getS3LNeg3x3Matrix(double*) { return NotImplemented("CWren::getS3LNeg3x3Matrix"); }
HRESULT CWren::getS3LNeg3x6Matrix(double*) { return NotImplemented("CWren::getS3LNeg3x6Matrix"); }
HRESULT CWren::getS3LFlatbedCoeffs(_COLOR_COEFFS_FIX*) { return NotImplemented("CWren::getS3LFlatbedCoeffs"); }
HRESULT CWren::getS3LSlideCoeffs(_COLOR_COEFFS_FIX*) { return NotImplemented("CWren::getS3LSlideCoeffs"); }
HRESULT CWren::getS3LKchromeSlideCoeffs(_COLOR_COEFFS_FIX*) { return NotImplemented("CWren::getS3LKchromeSlideCoeffs"); }
HRESULT CWren::getS3LNegCoeffs(_COLOR_COEFFS_FIX*) { return NotImplemented("CWren::getS3LNegCoeffs"); }
HRESULT CWren::getHWSlideDustnscratchCoeffs(ULONG*, _HW_DUSTNSCRATCH_COEFFS**) { return NotImplemented("CWren::getHWSlideDustnscratchCoeffs"); }
HRESULT CWren::getHWLargeFormatDustnscratchCoeffs(ULONG*, _HW_DUSTNSCRATCH_COEFFS**) { return NotImplemented("CWren::getHWLargeFormatDustnscratchCoeffs"); }
HRESULT CWren::getHWNegDustnscratchCoeffs(ULONG*, _HW_DUSTNSCRATCH_COEFFS**) { return NotImplemented("CWren::getHWNegDustnscratchCoeffs"); }
HRESULT CWren::getWCF(BYTE*, ULONG*) { return NotImplemented("CWren::getWCF"); }
HRESULT CWren::getNegOECFCoeffs(double*) { return NotImplemented("CWren::getNegOECFCoeffs"); }
HRESULT CWren::getS3LNegOECFCoeffs(double*) { return NotImplemented("CWren::getS3LNegOECFCoeffs"); }
HRESULT CWren::getNotificationEvents(LONG*, LONG*) { return NotImplemented("CWren::getNotificationEvents"); }
HRESULT CWren::subscribeDriverEvents(LONG, IUnknown*) { return NotImplemented("CWren::subscribeDriverEvents"); }
HRESULT CWren::unsubscribeDriverEvents(LONG) { return NotImplemented("CWren::unsubscribeDriverEvents"); }
HRESULT CWren::getBWThresholdDefaults(_BW_THRESHOLD_DEFAULTS*) { return NotImplemented("CWren::getBWThresholdDefaults"); }
HRESULT CWren::getPreviewResolutions(_PREVIEW_RESOLUTIONS*) { return NotImplemented("CWren::getPreviewResolutions"); }
HRESULT CWren::getBezelAreas(_BEZEL_AREAS*) { return NotImplemented("CWren::getBezelAreas"); }
// clang-format on

// ---- Internal operations not offered yet
// ---------------------------------------------------------
HRESULT CWren::getCompressionLevel() {
    return NotImplemented("CWren::getCompressionLevel");
}
