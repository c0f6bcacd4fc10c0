// The methods the driver does not offer yet (scan setup and transfer, geometry, image type,
// compression, gamma, events, network state, feeder jobs and the profile getters). Each is present
// at its slot and goes through the method boundary under its trace name, answering
// WREN_E_NOT_IMPLEMENTED. A method that gets its behaviour moves out of this file.
#include "driver/wren_driver.h"

// clang-format off
HRESULT CWren::setGammaTable(ULONG, BYTE*, BYTE*, BYTE*) { return NotImplemented("CWren::setGammaTable"); }
HRESULT CWren::getCompressionTypesAvailable(COMPRESSION_TYPE*) { return NotImplemented("CWren::getCompressionTypesAvailable"); }
HRESULT CWren::setCompressionType(COMPRESSION_TYPE) { return NotImplemented("CWren::setCompressionType"); }
HRESULT CWren::setLCDScanToString(BSTR) { return NotImplemented("CWren::setLCDScanToString"); }
HRESULT CWren::getCompressionType(COMPRESSION_TYPE*) { return NotImplemented("CWren::getCompressionType"); }
HRESULT CWren::getScannerLocked(char*) { return NotImplemented("CWren::getScannerLocked"); }
HRESULT CWren::unlockScanner() { return NotImplemented("CWren::unlockScanner"); }
HRESULT CWren::getNotificationEvents(LONG*, LONG*) { return NotImplemented("CWren::getNotificationEvents"); }
HRESULT CWren::subscribeDriverEvents(LONG, IUnknown*) { return NotImplemented("CWren::subscribeDriverEvents"); }
HRESULT CWren::unsubscribeDriverEvents(LONG) { return NotImplemented("CWren::unsubscribeDriverEvents"); }
// clang-format on

// ---- Internal operations not offered yet
// ---------------------------------------------------------
HRESULT CWren::getCompressionLevel() {
    return NotImplemented("CWren::getCompressionLevel");
}
