// The lamp methods: argument checks, then the lamp code of scan/lamp.h on the device session.
#include "driver/method.h"
#include "driver/wren_driver.h"
#include "scan/lamp.h"

using wren::driver::kWithWrenError;
using wren::driver::Method;
using wren::driver::MethodTrace;

HRESULT CWren::getLampStatus(char* pbLampOn, char bXPA) {
    return Method("CWren::getLampStatus", kWithWrenError, [&](MethodTrace& t) {
        RETURN_HR_IF_NULL(E_POINTER, pbLampOn);
        RETURN_HR_IF(WREN_E_PROGRAMMER, !HaveScanner());
        return t.WrenError(wren::scan::GetLampStatus(Session(), m_lamp, pbLampOn, bXPA));
    });
}

HRESULT CWren::lampOn(char bXPA) {
    return Method("CWren::lampOn", kWithWrenError, [&](MethodTrace& t) {
        RETURN_HR_IF(E_INVALIDARG, bXPA && !m_pXPA);
        RETURN_HR_IF(WREN_E_PROGRAMMER, !HaveScanner());
        char on = 0;
        const HRESULT status = getLampStatus(&on, bXPA);
        // Already on (or unknown): nothing is switched, so no warm-up wait follows.
        if (FAILED(status) || on)
            return status;
        return t.WrenError(wren::scan::SwitchLampOn(Session(), m_lamp, bXPA));
    });
}

HRESULT CWren::setLampTimeout(LAMP_STATE m_lampTimeout) {
    return Method("CWren::setLampTimeout", kWithWrenError, [&](MethodTrace& t) {
        if (!m_pLampTimer)
            return S_OK;  // nothing is checked or sent
        const std::optional<DWORD> value = wren::scan::LampTimeoutValue(m_lampTimeout);
        RETURN_HR_IF(E_INVALIDARG, !value);
        return t.WrenError(wren::scan::SetLampTimeout(Session(), *value));
    });
}
