// Everything an application needs to drive a scanner through the WrenAio component: the base
// types, the component runtime, the records, the interface chain, the result codes and the
// identifiers. Compiles with include/ as the only include directory.
#pragma once

#include <wren/base.h>
#include <wren/errors.h>
#include <wren/identifiers.h>
#include <wren/interfaces.h>
#include <wren/records.h>
#include <wren/runtime.h>
