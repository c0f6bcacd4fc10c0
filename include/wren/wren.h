// Everything an application needs to drive a scanner through the WrenAio component: the records,
// the interface chain, the result codes and the identifiers.
#pragma once

#include "errors.h"
#include "identifiers.h"
#include "interfaces.h"
#include "records.h"
