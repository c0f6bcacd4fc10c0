// The driver's log writer: a CLog that the driver object, the attribute store and the profile
// loader each own. The record and capability dumps join it here.
#pragma once

#include "logging/log.h"

class CWrenLog : public CLog {
  public:
    CWrenLog() = default;
    ~CWrenLog() override;
};
