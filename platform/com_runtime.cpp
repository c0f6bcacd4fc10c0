// Runtime lifetime calls. Apartments are not modelled: the calls only count, per thread, so that
// callers written against them keep working and balanced pairs are visible.
#include "platform/com.h"

namespace {
thread_local int t_initCount = 0;
}

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void* /*reserved*/, DWORD /*coInit*/) {
    // S_FALSE for a nested call on the same thread: callers count their own initialisations.
    return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_initCount > 0)
        --t_initCount;
}
