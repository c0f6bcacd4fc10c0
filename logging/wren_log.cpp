/*
 * Defines the driver log writer's virtual destructor out of line.
 */
#include "logging/wren_log.h"

CWrenLog::~CWrenLog() = default;
