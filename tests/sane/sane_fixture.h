// What the SANE tests share: a glass image with known blocks and a profile, device descriptions
// built on them, a SANE configuration directory that enables only this backend, and scanimage
// run as a child process in the test's own registry.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace wren::sanetest {

// The glass: 4 x 2 blocks of 30 x 30 pixels at 300 dpi.
struct Block {
    uint8_t r, g, b;
};
extern const Block kBlocks[2][4];

// The test profile: grey matrix 0.5, 0.25, 0.25 and a line-art level of 30000.
extern const char kProfileText[];

struct Outcome {
    int status = -1;  // exit status; 128 + signal when it was ended by one
    std::string out, err;
};

class SaneFixture {
  public:
    SaneFixture();
    ~SaneFixture();

    const test::TempDir& dir() const { return dir_; }
    // A flatbed description with the glass (and the profile), lamp ready at once; `extra` adds
    // keys at the top level; `id` is the device's identity (default: the name). Listed in
    // wren.conf.
    std::string GlassDevice(const std::string& name, const std::string& extra = "",
                            const std::string& id = "");
    // Writes wren.conf: instant-clock and a device line for every description made so far.
    void WriteBackendConfig();
    // The environment of scanimage: only this backend, the test's registry and state.
    std::vector<std::string> ChildEnvironment() const;
    // scanimage's path, empty when it is not installed.
    static std::string Scanimage();
    Outcome RunScanimage(const std::vector<std::string>& args) const;
    // Starts scanimage with standard error to `errPath`, standard output to `outPath`.
    pid_t StartScanimage(const std::vector<std::string>& args, const std::string& outPath,
                         const std::string& errPath) const;
    static int WaitFor(pid_t pid);  // the exit status, as Outcome::status
    std::string configDir() const { return dir_.file("sane.d"); }

  private:
    test::ScopedRegistry registry_;
    test::TempDir dir_;
    std::vector<std::string> devices_;
};

std::string ReadText(const std::string& path);

}  // namespace wren::sanetest
