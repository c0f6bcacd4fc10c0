/*
 * Turns wren.conf into a BackendConfig: ReadConfig walks the directories from ConfigDirectories in
 * order, and the first wren.conf that opens goes to ParseConfig as one string. Files are not
 * merged, so one in an earlier directory hides those after it. No state is kept here, so a new
 * call reads the environment and the file afresh.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sane/backend.h"
#include "sane/debug.h"

namespace wren::sanebackend {

std::vector<std::string> ConfigDirectories(const char* saneConfigDir) {
    const std::vector<std::string> defaults = {".", "/etc/sane.d"};
    if (!saneConfigDir || !*saneConfigDir)
        return defaults;
    std::vector<std::string> dirs;
    std::string text = saneConfigDir;
    const bool addDefaults = text.back() == ':';
    std::stringstream list(text);
    std::string dir;
    while (std::getline(list, dir, ':'))
        if (!dir.empty())
            dirs.push_back(dir);
    // "a:" gives "a", ".", "/etc/sane.d"; ":" alone gives just the defaults, as empty pieces were
    // dropped.
    if (addDefaults)
        dirs.insert(dirs.end(), defaults.begin(), defaults.end());
    return dirs;
}

BackendConfig ParseConfig(const std::string& text) {
    BackendConfig config;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        const size_t begin = line.find_first_not_of(" \t\r");
        if (begin == std::string::npos)
            continue;
        const size_t end = line.find_last_not_of(" \t\r");
        line = line.substr(begin, end - begin + 1);
        const size_t space = line.find_first_of(" \t");
        const std::string word = line.substr(0, space);
        std::string value;
        // The trim above leaves a non-blank after this space, so the inner search cannot return
        // npos, which would make substr throw. Blanks inside a value stay: "device /a b" gives "/a
        // b".
        if (space != std::string::npos)
            value = line.substr(line.find_first_not_of(" \t", space));
        if (word == "device" && !value.empty())
            config.devices.push_back(value);
        else if (word == "instant-clock" && value.empty())
            config.instantClock = true;
        else
            Debug(1, "wren.conf: line not understood: %s", line.c_str());
    }
    return config;
}

BackendConfig ReadConfig() {
    for (const std::string& dir : ConfigDirectories(std::getenv("SANE_CONFIG_DIR"))) {
        std::ifstream in(dir + "/wren.conf");
        if (!in)
            continue;
        Debug(2, "configuration: %s/wren.conf", dir.c_str());
        std::ostringstream text;
        text << in.rdbuf();
        return ParseConfig(text.str());
    }
    return {};
}

}  // namespace wren::sanebackend
