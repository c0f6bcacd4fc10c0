// wren.conf: where it is looked for, and what its lines say.
#include <gtest/gtest.h>

#include "sane/backend.h"

namespace {

using wren::sanebackend::ConfigDirectories;
using wren::sanebackend::ParseConfig;

TEST(BackendConfigTest, DirectoriesAsSaneSearchesThem) {
    using List = std::vector<std::string>;
    EXPECT_EQ(ConfigDirectories(nullptr), (List{".", "/etc/sane.d"}));
    EXPECT_EQ(ConfigDirectories(""), (List{".", "/etc/sane.d"}));
    EXPECT_EQ(ConfigDirectories("/a:/b"), (List{"/a", "/b"}));
    // A trailing separator adds the defaults after the given ones.
    EXPECT_EQ(ConfigDirectories("/a:"), (List{"/a", ".", "/etc/sane.d"}));
    EXPECT_EQ(ConfigDirectories("/a::/b"), (List{"/a", "/b"}));
}

TEST(BackendConfigTest, DevicesAndTheInstantClock) {
    const auto config = ParseConfig(
        "# comment\n"
        "  device /srv/scanners/one.json   # trailing comment\n"
        "\n"
        "device\t/with space/two.json\n"
        "instant-clock\n"
        "device\n"             // no path: ignored
        "instant-clock yes\n"  // no value expected: ignored
        "unknown thing\n");
    EXPECT_EQ(config.devices,
              (std::vector<std::string>{"/srv/scanners/one.json", "/with space/two.json"}));
    EXPECT_TRUE(config.instantClock);
    EXPECT_FALSE(ParseConfig("instant-clock yes\n").instantClock);
    EXPECT_TRUE(ParseConfig("").devices.empty());
}

}  // namespace
