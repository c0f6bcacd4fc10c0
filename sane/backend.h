// The process-wide side of the backend: the components registered at sane_init, the devices
// listed for sane_get_devices, the settings of wren.conf, the open handles.
//
// wren.conf is looked for as SANE looks for its configuration files: in the directories of
// SANE_CONFIG_DIR (colon-separated; a trailing colon adds the defaults), else in "." and
// /etc/sane.d. Lines (# starts a comment):
//   device PATH     a device description file, listed as wren:PATH besides the built-in devices
//   instant-clock   sleeps take no real time (a virtual lamp's warm-up); timed waits stay real:
//                   for tests and benchmarks
#pragma once

#include <sane/sane.h>

#include <string>
#include <vector>

namespace wren::sanebackend {

struct BackendConfig {
    std::vector<std::string> devices;
    bool instantClock = false;
};

// Reads wren.conf from the directories above; an absent file is an empty configuration.
BackendConfig ReadConfig();
// The directories SANE_CONFIG_DIR names, defaults included as SANE adds them.
std::vector<std::string> ConfigDirectories(const char* saneConfigDir);
// Parses the text of a wren.conf; unknown lines are reported through Debug and skipped.
BackendConfig ParseConfig(const std::string& text);

}  // namespace wren::sanebackend
