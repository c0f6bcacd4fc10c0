#include "driver/attribute_store.h"

#include <new>

#include "profile/scan_attrib.h"

namespace wren::driver {

void ScanAttribDeleter::operator()(CScanAttrib* store) const {
    delete store;
}

ScanAttribPtr MakeScanAttrib(const ScanAttribSource& source) {
    // The CCD type is already part of the model name, so no section suffix is asked for.
    return ScanAttribPtr(new (std::nothrow)
                             CScanAttrib(source.modelName, "", source.devInfo, source.contextName,
                                         source.deviceProfile, source.deviceProfileSize));
}

void GetScanAttribDefaults(CScanAttrib& store, _DEFAULTS* defaults) {
    store.getDefaults(defaults);
}

}  // namespace wren::driver
