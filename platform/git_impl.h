// The process-wide global interface table, for activation through its class identifier.
#pragma once

#include "platform/com.h"

namespace wren::detail {
// The one table of the process; reference counting on it is a no-op.
IGlobalInterfaceTable* ProcessInterfaceTable();
}  // namespace wren::detail
