// The driver class id the log tests keep their settings under.
#pragma once

#include "platform/wintypes.h"

namespace wren::test {
inline constexpr CLSID kTestLogClass = MakeGuid("5b1e7c2a-93d4-4f0e-8a61-2c7d9e4b3f10");
}
