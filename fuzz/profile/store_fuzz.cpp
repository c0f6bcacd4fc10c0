// The attribute store built from an arbitrary profile text, as the device would report it: every
// loader reads its sections from the input; none may misbehave on what it finds there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/com.h"
#include "profile/scan_attrib.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The search also asks the registry for the common files directory: give it a store of its
    // own, never the user's.
    static std::string registry =
        "/tmp/wren-fuzz-profile-store-" + std::to_string(getpid()) + ".db";
    setenv("WREN_REGISTRY", registry.c_str(), 1);
    std::atexit([] {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            std::remove((registry + suffix).c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* ccd = size && data[0] % 2 ? "Sony" : "";
    CScanAttrib store("Fuzz", ccd, nullptr, nullptr, text.c_str(),
                      static_cast<DWORD>(text.size() + 1));
    double matrix[18];
    store.getNeg6x3Matrix(matrix);
    _COLOR_COEFFS_FIX coeffs;
    store.getNegCoeffs2(&coeffs);
    _DARK_TUNING_COEFFS_2 dark;
    store.getDarkTuningCoeffs2(&dark);
    _BEZEL_AREAS bezel;
    store.getBezelAreas(&bezel);
    ULONG count = 0;
    _HW_DUSTNSCRATCH_COEFFS* hw = nullptr;
    store.getHWSlideDustnscratchCoeffs(&count, &hw);
    CoTaskMemFree(hw);
    _EXCLUSION_AREAS* areas = nullptr;
    store.getExclusionAreas(&count, &areas);
    CoTaskMemFree(areas);
    ULONG wcfLength = 0;
    store.getWCF(nullptr, &wcfLength);
    std::string wcf(wcfLength, '\0');
    store.getWCF(reinterpret_cast<BYTE*>(wcf.data()), &wcfLength);
    return 0;
}
