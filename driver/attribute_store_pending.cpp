// Used while the profile subsystem's attribute store is not part of the build: no store can be
// created, so initDriver reports E_OUTOFMEMORY as for a store that cannot be allocated.
#include "driver/attribute_store.h"

namespace wren::driver {

void ScanAttribDeleter::operator()(CScanAttrib*) const {}

ScanAttribPtr MakeScanAttrib(const ScanAttribSource&) {
    return nullptr;
}

void GetScanAttribDefaults(CScanAttrib&, _DEFAULTS* defaults) {
    *defaults = {};
}

}  // namespace wren::driver
