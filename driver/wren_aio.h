// CWrenAio: the class the component class WrenAio creates, the all-in-one variant of CWren. It
// owns the object's log settings and log writer, answers needsGammaTable for line art only and
// builds the attribute store from the device's profile data.
#pragma once

#include "driver/wren_driver.h"
#include "platform/server.h"

class CWrenAio : public wren::ComObjectRoot, public CWren {
  public:
    CWrenAio();
    ~CWrenAio() override;

    // The object's single interface pointer, for IUnknown and every IWren* identifier.
    void* FindInterface(REFIID riid);

    // Devices without resolution lists derive the resolution from the pixel size.
    HRESULT initGeom(_GEOM_CONTROL* pGeomControl, char bScannerDemoire, char* pbDemoireSmoothOn,
                     char* pbHighResFilterOn) override;
    HRESULT needsGammaTable(char* pbNeedsGammaTable) override;

  protected:
    void loadScanAttrib() override;
};
