// --trace FILE: turns the driver's log on for one run through its registry settings (enabled,
// every level, the file as the one destination), and puts back what was there afterwards, so a
// user's own log settings survive the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace wren::scantool {

class ScopedTrace {
  public:
    // Throws std::runtime_error when the settings cannot be written.
    explicit ScopedTrace(const std::string& logFile);
    ~ScopedTrace();
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;

  private:
    struct Saved {
        std::string name;
        std::optional<RegValue> value;  // none: the value was absent
    };
    std::string key_;
    bool keyExisted_ = false;
    std::vector<Saved> saved_;
};

// The key of the driver's log settings below HKEY_LOCAL_MACHINE.
std::string LogSettingsKey();

}  // namespace wren::scantool
