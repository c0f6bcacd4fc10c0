// The store as a whole: construction with the loading order, destruction, the checks and dumps
// every loader shares. The loaders and getters of each group of sections live in their own units:
// scan_attrib_colour.cpp, scan_attrib_sharpening.cpp, scan_attrib_tables.cpp.
#include "profile/scan_attrib.h"

#include <cstring>
#include <string>

#include "logging/trace.h"
#include "profile/scan_attrib_support.h"

namespace wren::profile::attrib {

bool ValuesInRange(const double* values, WORD count, double min, double max) {
    for (WORD i = 0; i < count; ++i)
        if (!(min <= values[i] && values[i] <= max))
            return false;
    return true;
}

}  // namespace wren::profile::attrib

using wren::profile::attrib::kLine;

const char* CScanAttrib::CcdTag(const char* ccdType) {
    if (!ccdType)
        return "";
    if (std::strcmp(ccdType, "Sony") == 0)
        return "SN";
    if (std::strcmp(ccdType, "NEC") == 0)
        return "NC";
    if (std::strcmp(ccdType, "Toshiba") == 0)
        return "TS";
    return "";
}

CScanAttrib::CScanAttrib(const char* modelName, const char* ccdType,
                         const SCAN_DEV_INFO_EX* devInfo, const WCHAR* contextName,
                         const char* deviceProfile, DWORD deviceProfileSize) {
    // Until a loader runs, the matrices hold their defaults and every record is not initialized.
    SetInitialColorState();

    m_pLog = std::make_unique<CWrenLog>();
    m_pLog->LogF(wren::log::kDetailTrace, "CScanAttrib::CScanAttrib Constructor entry");
    m_pWCF = std::make_unique<char[]>(kWCFBufferSize + 1);
    m_dwWCFLength = 0;

    const std::string baseName =
        std::string(wren::profile::kBaseNamePrefix) + (modelName ? modelName : "");
    const CScannerProfile* profile = CScannerProfile::GetInstance(
        baseName.c_str(), devInfo, contextName, deviceProfile, deviceProfileSize);
    if (!profile) {
        m_pLog->LogF(kLine, "CScanAttrib: Failed to create CScannerProfile singleton");
        return;
    }

    const char* ccdTag = CcdTag(ccdType);
    m_pLog->LogF(kLine, "CCD tag is \"%s\"", ccdTag);

    // The order matters: the slide and negative sharpening defaults copy the records loaded
    // before them.
    LoadMatrixSections(profile, ccdTag);
    LoadColorSections(profile, ccdTag);
    LoadFlatbedCoeffs(profile, ccdTag);
    LoadSharpSmoothCoeffs(profile, ccdTag);
    LoadSharpSmoothCoeffs2(profile, ccdTag);
    LoadSlideSharpSmoothCoeffs(profile, ccdTag);
    LoadSlideSharpSmoothCoeffs2(profile, ccdTag);
    LoadNegSharpSmoothCoeffs(profile, ccdTag);
    LoadNegSharpSmoothCoeffs2(profile, ccdTag);
    LoadDarkTuningCoeffs(profile, ccdTag);
    LoadDefaults(profile, ccdTag);
    LoadEnhancedDefaults(profile, ccdTag);
    LoadGrayMatrixCoeffs(profile, ccdTag);
    LoadSlideDefaultSelection(profile, ccdTag);
    LoadNegDefaultSelection(profile, ccdTag);
    LoadExclusionAreas(profile, ccdTag);
    LoadJpegQFactorTables(profile, ccdTag);

    LoadMaxPixMatrices(profile, ccdTag);
    LoadFlatbedCoeffsMaxPix(profile, ccdTag);
    LoadSharpSmoothCoeffsMaxPix(profile, ccdTag);
    LoadSoftenCenterCoeffs(profile, ccdTag);

    LoadFlatbedDestreakCoeffs(profile, ccdTag);
    LoadSlideDestreakCoeffs(profile, ccdTag);
    LoadNegDestreakCoeffs(profile, ccdTag);
    LoadFlatbedDustnscratchCoeffs(profile, ccdTag);
    LoadSlideDustnscratchCoeffs(profile, ccdTag);
    LoadNegDustnscratchCoeffs(profile, ccdTag);
    LoadLargeFormatDustnscratchCoeffs(profile, ccdTag);
    LoadHWSlideDustnscratchCoeffs(profile, ccdTag);
    LoadHWNegDustnscratchCoeffs(profile, ccdTag);
    LoadHWLargeFormatDustnscratchCoeffs(profile, ccdTag);

    LoadOECFMatrices(profile, ccdTag);
    LoadDarkValuesFix(profile, ccdTag);
    LoadWCF(profile);
    LoadBWThresholdDefaults(profile, ccdTag);
    LoadPreviewResolutions(profile, ccdTag);
    LoadBezelAreas(profile, ccdTag);
    // The store keeps no reference to the profile.
}

CScanAttrib::~CScanAttrib() {
    m_pLog.reset();
    m_pWCF.reset();
    CScannerProfile::ReleaseInstance();
}

bool CScanAttrib::ValidateRange(const double* values, WORD count, double min, double max) {
    return wren::profile::attrib::ValuesInRange(values, count, min, max);
}

void CScanAttrib::DumpValues(WORD count, WORD perLine, const double* values) {
    // One log entry for all rows: a shared log never gets another line inside a row.
    m_pLog->dumpValues(count, perLine, values, kLine);
}
