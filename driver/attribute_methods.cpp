// The coefficient getters: each forwards to the attribute store's getter of the same name, once
// the driver is open. A null out-pointer is refused with E_POINTER instead of being written
// through (getWCF's two pointers are the store's to check: both may be null by design).
#include "driver/method.h"
#include "driver/wren_driver.h"
#include "profile/scan_attrib.h"

using wren::driver::Method;

// The gate that every getter below passes through. It gives null while the driver is not open,
// even if a store object exists, and also when the open flag is set but there is no store, so
// callers have one test to make for both. The macros call it while building the arguments of
// FromStore, which means the open flag is read before Method is entered.
const CScanAttrib* CWren::OpenStore() const {
    // The pointer is borrowed: m_pScanAttrib keeps ownership, so the result is for use within the
    // call and must not be stored or deleted.
    return m_bDriverOpen ? m_pScanAttrib.get() : nullptr;
}

namespace {

// The shared body of the getters. A macro line supplies the name once and uses it three times:
// getNegCoeffs becomes the method CWren::getNegCoeffs, the text "CWren::getNegCoeffs" and the call
// store.getNegCoeffs(out). A new getter therefore needs the same name in both classes and a const
// method in the store, since get receives a const reference. The lambda passed as get captures the
// getter's parameters by reference, so it has to be called before the getter returns and must not
// be kept.
template <class Get>
HRESULT FromStore(const char* name, const CScanAttrib* store, bool pointersPresent, Get get) {
    // The checks sit inside the lambda, so an early return from RETURN_HR_IF ends the lambda and
    // hands its code to Method, rather than leaving FromStore directly.
    return Method(name, [&] {
        // Tested before the pointers: a call with a null pointer on a driver that is not open
        // gives WREN_E_PROGRAMMER, not E_POINTER. The dereference of store below also depends on
        // this line.
        RETURN_HR_IF(WREN_E_PROGRAMMER, !store);
        // For a table one missing pointer is enough: getExclusionAreas(&count, nullptr) is refused
        // before the store is called, so count is left as it was. The buffer macro passes true and
        // never stops here.
        RETURN_HR_IF(E_POINTER, !pointersPresent);
        get(*store);
        // Whatever a store getter might return is dropped by the macro's lambda, so S_OK says that
        // the call was made and came back, not that the store had data for the record.
        return S_OK;
    });
}

}  // namespace

// One record, matrix or flag.
#define WREN_FORWARD_RECORD(name, Out)                                        \
    HRESULT CWren::name(Out out) {                                            \
        return FromStore("CWren::" #name, OpenStore(), out != nullptr,        \
                         [&](const CScanAttrib& store) { store.name(out); }); \
    }
// A table: its count and a task-memory copy of its entries.
#define WREN_FORWARD_TABLE(name, Entry)                                                  \
    HRESULT CWren::name(ULONG* count, Entry** entries) {                                 \
        return FromStore("CWren::" #name, OpenStore(), count && entries,                 \
                         [&](const CScanAttrib& store) { store.name(count, entries); }); \
    }
// A buffer and its size, either of which may be absent.
#define WREN_FORWARD_BUFFER(name, Buffer, Size)                                        \
    HRESULT CWren::name(Buffer buffer, Size size) {                                    \
        return FromStore("CWren::" #name, OpenStore(), true,                           \
                         [&](const CScanAttrib& store) { store.name(buffer, size); }); \
    }

// clang-format off
WREN_FORWARD_RECORD(getNegCoeffs, _COLOR_COEFFS*)
WREN_FORWARD_RECORD(getSlideCoeffs, _COLOR_COEFFS*)
WREN_FORWARD_RECORD(getKchromeSlideCoeffs, _COLOR_COEFFS*)
WREN_FORWARD_RECORD(getSlideMatrix, double*)
WREN_FORWARD_RECORD(getADFMatrix, double*)
WREN_FORWARD_RECORD(getPrintMatrix, double*)
WREN_FORWARD_RECORD(getNeg3x3Matrix, double*)
WREN_FORWARD_RECORD(getNeg6x3Matrix, double*)
WREN_FORWARD_RECORD(getSharpSmoothCoeffs, _SHARP_SMOOTH_COEFFS*)
WREN_FORWARD_RECORD(getFlatbedCoeffs, _COLOR_COEFFS*)
WREN_FORWARD_RECORD(getDarkTuningCoeffs, _DARK_TUNING_COEFFS*)
WREN_FORWARD_RECORD(getADFMatrixMaxPix, double*)
WREN_FORWARD_RECORD(getPrintMatrixMaxPix, double*)
WREN_FORWARD_RECORD(getFlatbedCoeffsMaxPix, _COLOR_COEFFS*)
WREN_FORWARD_RECORD(getSharpSmoothCoeffsMaxPix, _SHARP_SMOOTH_COEFFS*)
WREN_FORWARD_RECORD(getDefaults, _DEFAULTS*)
WREN_FORWARD_TABLE(getExclusionAreas, _EXCLUSION_AREAS)
WREN_FORWARD_RECORD(getSpecialMaxPixProcessing, char*)
WREN_FORWARD_RECORD(getDarkTuningCoeffs2, _DARK_TUNING_COEFFS_2*)
WREN_FORWARD_RECORD(getADFCoeffs, _COLOR_COEFFS*)
WREN_FORWARD_RECORD(getGrayMatrixCoeffs, _GRAY_MATRIX_COEFFS*)
WREN_FORWARD_RECORD(getSlideDefaultSelection, _SELECTION_AREA*)
WREN_FORWARD_RECORD(getNegDefaultSelection, _SELECTION_AREA*)
WREN_FORWARD_RECORD(getSharpSmoothCoeffs2, _SHARP_SMOOTH_COEFFS_2*)
WREN_FORWARD_RECORD(getSlideSharpSmoothCoeffs, _SHARP_SMOOTH_COEFFS*)
WREN_FORWARD_RECORD(getSlideSharpSmoothCoeffs2, _SHARP_SMOOTH_COEFFS_2*)
WREN_FORWARD_RECORD(getNegSharpSmoothCoeffs, _SHARP_SMOOTH_COEFFS*)
WREN_FORWARD_RECORD(getNegSharpSmoothCoeffs2, _SHARP_SMOOTH_COEFFS_2*)
WREN_FORWARD_RECORD(getSoftenCenterCoeffs, _SOFTEN_CENTER_COEFFS*)
WREN_FORWARD_TABLE(getFlatbedDestreakCoeffs, _DESTREAK_COEFFS)
WREN_FORWARD_TABLE(getSlideDestreakCoeffs, _DESTREAK_COEFFS)
WREN_FORWARD_TABLE(getNegDestreakCoeffs, _DESTREAK_COEFFS)
WREN_FORWARD_TABLE(getFlatbedDustnscratchCoeffs, _DUSTNSCRATCH_COEFFS)
WREN_FORWARD_TABLE(getSlideDustnscratchCoeffs, _DUSTNSCRATCH_COEFFS)
WREN_FORWARD_TABLE(getNegDustnscratchCoeffs, _DUSTNSCRATCH_COEFFS)
WREN_FORWARD_TABLE(getLargeFormatDustnscratchCoeffs, _DUSTNSCRATCH_COEFFS)
WREN_FORWARD_RECORD(getNegCoeffs2, _COLOR_COEFFS_FIX*)
WREN_FORWARD_RECORD(getSlideCoeffs2, _COLOR_COEFFS_FIX*)
WREN_FORWARD_RECORD(getKchromeSlideCoeffs2, _COLOR_COEFFS_FIX*)
WREN_FORWARD_RECORD(getFlatbedCoeffs2, _COLOR_COEFFS_FIX*)
WREN_FORWARD_RECORD(getADFCoeffs2, _COLOR_COEFFS_FIX*)
WREN_FORWARD_RECORD(getFlatbedCoeffsMaxPix2, _COLOR_COEFFS_FIX*)
WREN_FORWARD_RECORD(getPrintDarkValuesFix, _DARK_VALUES_FIX*)
WREN_FORWARD_RECORD(getSlideDarkValuesFix, _DARK_VALUES_FIX*)
WREN_FORWARD_RECORD(getNegDarkValuesFix, _DARK_VALUES_FIX*)
WREN_FORWARD_RECORD(getSlideLogMatrix, double*)
WREN_FORWARD_RECORD(getEnhancedDefaults, _ENHANCED_DEFAULTS*)
WREN_FORWARD_RECORD(getS3LPrintMatrix, double*)
WREN_FORWARD_RECORD(getPrintLogMatrix, double*)
WREN_FORWARD_RECORD(getS3LPrintLogMatrix, double*)
WREN_FORWARD_RECORD(getKchromeSlideMatrix, double*)
WREN_FORWARD_RECORD(getKchromeSlideLogMatrix, double*)
WREN_FORWARD_RECORD(getS3LSlideMatrix, double*)
WREN_FORWARD_RECORD(getS3LSlideLogMatrix, double*)
WREN_FORWARD_RECORD(getS3LKchromeSlideMatrix, double*)
WREN_FORWARD_RECORD(getS3LKchromeSlideLogMatrix, double*)
WREN_FORWARD_RECORD(getS3LNeg3x3Matrix, double*)
WREN_FORWARD_RECORD(getS3LNeg3x6Matrix, double*)
WREN_FORWARD_RECORD(getS3LFlatbedCoeffs, _COLOR_COEFFS_FIX*)
WREN_FORWARD_RECORD(getS3LSlideCoeffs, _COLOR_COEFFS_FIX*)
WREN_FORWARD_RECORD(getS3LKchromeSlideCoeffs, _COLOR_COEFFS_FIX*)
WREN_FORWARD_RECORD(getS3LNegCoeffs, _COLOR_COEFFS_FIX*)
WREN_FORWARD_TABLE(getHWSlideDustnscratchCoeffs, _HW_DUSTNSCRATCH_COEFFS)
WREN_FORWARD_TABLE(getHWLargeFormatDustnscratchCoeffs, _HW_DUSTNSCRATCH_COEFFS)
WREN_FORWARD_TABLE(getHWNegDustnscratchCoeffs, _HW_DUSTNSCRATCH_COEFFS)
WREN_FORWARD_BUFFER(getWCF, BYTE*, ULONG*)
WREN_FORWARD_RECORD(getNegOECFCoeffs, double*)
WREN_FORWARD_RECORD(getS3LNegOECFCoeffs, double*)
WREN_FORWARD_RECORD(getBWThresholdDefaults, _BW_THRESHOLD_DEFAULTS*)
WREN_FORWARD_RECORD(getPreviewResolutions, _PREVIEW_RESOLUTIONS*)
WREN_FORWARD_RECORD(getBezelAreas, _BEZEL_AREAS*)
// clang-format on
