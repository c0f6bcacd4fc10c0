// Two processes on one virtual device: device values persist and the lock is shared.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "sim/image_source.h"
#include "tests/sim/sim_fixture.h"

namespace wren::sim::test {
namespace {

// Checks what two processes see when they work on the same virtual device: this test process and a
// `sim_child` program started from the build directory. Most tests send the child one command
// through RunChild and judge it by its exit code, then read the result back through a device
// opened here. The lock test forks its own child, because the two sides must exchange signals over
// pipes while both are alive. CrossProcessTest writes the description whose path both processes
// open, and PngModuleTest adds a second description with an image.
std::string Child() {
    return wren::test::BuildBinaryDir() + "/sim_child";
}

// The child's exit code (-1 when a signal ended it); its standard error goes to `errors` when
// given.
int RunChild(const std::vector<std::string>& args, const std::string& errors = "") {
    // execv wants a null-terminated array of writable char pointers. They point into `exe` and
    // `copy`, so neither string storage may change or go away once its pointers are taken.
    std::vector<char*> argv;
    std::string exe = Child();
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The redirection happens after the fork, so only the child's standard error moves. Mode
        // "w" empties the file, so it holds the messages of the latest run alone.
        if (!errors.empty())
            freopen(errors.c_str(), "w", stderr);
        execv(exe.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers
        // inherited from the test process, and 127 differs from the codes 0, 1 and 3 that the
        // tests expect.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CrossProcessTest : public VirtualScannerTest {
  protected:
    void SetUp() override {
        VirtualScannerTest::SetUp();
        path = WriteDescription(R"({
          "model": "XP-1",
          "flatbed": {"lampWarmup": 0, "glass": {"chart": "gradient", "dpi": 75}},
          "deviceValues": {"scanCounter": true, "bornOnDate": true, "values": {"1": 41}}
        })");
    }
    // Opens the device afresh for each read, so a value cannot come from an object that was opened
    // before the child ran. The 0xDEAD start value keeps an untouched output from passing for a
    // real 0.
    DWORD Value(DWORD id) {
        Device d = Open(path);
        auto values = d.as<IDeviceValues>();
        DWORD v = 0xDEAD;
        EXPECT_EQ(S_OK, values->ReadValue(d.h, id, &v, &d.status));
        return v;
    }
    std::string path;
};

TEST_F(CrossProcessTest, DeviceValuesSurviveTheProcessThatWroteThem) {
    EXPECT_EQ(41u, Value(H_DEVICE_VALUE_SCAN_COUNT)) << "the description's initial value";
    EXPECT_EQ(0u, Value(H_DEVICE_VALUE_BORN_ON_DATE));
    ASSERT_EQ(0, RunChild({path, "write-value", "8", "0x07D40F03"}));
    EXPECT_EQ(0x07D40F03u, Value(H_DEVICE_VALUE_BORN_ON_DATE));
    ASSERT_EQ(0, RunChild({path, "scan"}));
    ASSERT_EQ(0, RunChild({path, "scan"}));
    // The description starts the counter at 41 and two child processes scan once each: 41 + 2 =
    // 43.
    EXPECT_EQ(43u, Value(H_DEVICE_VALUE_SCAN_COUNT)) << "each scan counted";
}

TEST_F(CrossProcessTest, LockIsContendedBetweenProcesses) {
    int toChild[2], fromChild[2];
    ASSERT_EQ(0, pipe(toChild));
    ASSERT_EQ(0, pipe(fromChild));
    std::string exe = Child(), cmd = "hold-lock";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        // The child must drop its own copy of the write end. Otherwise its standard input would
        // never reach end of file when the parent closes the other copy.
        close(toChild[1]);
        close(fromChild[0]);
        char* argv[] = {exe.data(), path.data(), cmd.data(), nullptr};
        execv(exe.c_str(), argv);
        _exit(127);
    }
    close(toChild[0]);
    // With the parent's write end closed, a child that dies before reporting makes the read below
    // return 0 instead of blocking forever.
    close(fromChild[1]);
    char line[16] = {};
    // Blocks until the child reports, so the Lock attempt below cannot run before the child holds
    // the lock.
    ASSERT_GT(read(fromChild[0], line, sizeof line - 1), 0);
    EXPECT_STREQ("locked\n", line);
    {
        SYSTEMTIME day{};
        day.wYear = 2026, day.wMonth = 1, day.wDay = 2;
        // Locals end in reverse order: the device goes first, then the override, then the clock it
        // refers to.
        FakeClock clock(day);
        ScopedClockOverride useClock(clock);
        Device d = Open(path);
        EXPECT_TRUE(FAILED(d.scanner->Lock(d.h, 0, 30000, &d.status)));
        EXPECT_EQ(HERR_SCANNER_LOCK_FAILED, d.status);
        close(toChild[1]);  // the child lets go and ends
        int status = 0;
        // Waiting for the child's exit before the second Lock means that the lock's holder is gone
        // by then, with no race.
        waitpid(pid, &status, 0);
        EXPECT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    }
    close(fromChild[0]);
}

// The server loads the PNG module (libwrensimpng.so) only for a description with a PNG image.
class PngModuleTest : public CrossProcessTest {
  protected:
    void SetUp() override {
        CrossProcessTest::SetUp();
        std::string error;
        // The buffer holds 8 * 8 * 3 = 192 bytes, three per pixel.
        ASSERT_TRUE(WritePng(dir.file("glass.png"), 8, 8, std::vector<uint8_t>(8 * 8 * 3, 200), 300,
                             &error))
            << error;
        withImage = WriteDescription(R"({
          "model": "XP-2",
          "flatbed": {"lampWarmup": 0, "glass": {"image": "glass.png"}}
        })",
                                     "image.json");
    }
    std::string withImage;
    const std::string module = wren::test::BuildLibraryDir() + "/libwrensimpng.so";
};

TEST_F(PngModuleTest, LoadedOnlyForADescriptionWithAnImage) {
    // These are the child's exit codes for its `loaded` command. Each case runs in a new process,
    // so a module loaded for one device cannot show up in the next case.
    constexpr int kLoaded = 0, kNotLoaded = 3;
    const struct {
        std::string device;
        int exit;
    } cases[] = {{"sim:flatbed", kNotLoaded},
                 {"sim:photo", kNotLoaded},
                 {path, kNotLoaded},
                 {withImage, kLoaded}};
    for (const auto& c : cases)
        EXPECT_EQ(c.exit, RunChild({c.device, "loaded", module})) << c.device;
}

TEST_F(PngModuleTest, MissingOrBrokenModuleFailsTheDescriptionByName) {
    // A copy of the server in a directory of its own, so that it looks for the module there.
    const std::filesystem::path lib = dir.file("lib");
    std::filesystem::create_directories(lib);
    std::filesystem::copy_file(wren::test::BuildLibraryDir() + "/libwrensim.so",
                               lib / "libwrensim.so");
    ASSERT_EQ(S_OK, RegisterServerLibrary((lib / "libwrensim.so").string()));
    const std::filesystem::path copy = lib / "libwrensimpng.so";
    const std::string errors = dir.file("errors.txt");
    const struct {
        const char* what;
        void (*make)(const std::filesystem::path& module);
    } cases[] = {
        {"missing", [](const std::filesystem::path&) {}},
        {"not a library", [](const std::filesystem::path& m) { std::ofstream(m) << "not ELF"; }},
        {"without the entry point",
         [](const std::filesystem::path& m) {
             // A genuine shared library, so loading it works and only the lookup of the entry
             // point can fail.
             std::filesystem::create_symlink(wren::test::BuildLibraryDir() + "/libwrenplatform.so",
                                             m);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, since create_symlink throws when the name exists.
        // Removing a symbolic link leaves the library it points to alone.
        std::filesystem::remove(copy);
        c.make(copy);
        // A crash would give -1 and a failed execv 127, so 1 shows that the child itself reported
        // the failure.
        EXPECT_EQ(1, RunChild({withImage, "scan"}, errors)) << "Open fails, nothing crashes";
        std::stringstream text;
        text << std::ifstream(errors).rdbuf();
        EXPECT_NE(std::string::npos, text.str().find(withImage + ": ")) << text.str();
        EXPECT_NE(std::string::npos, text.str().find("cannot read image '" + dir.file("glass.png")))
            << text.str();
        EXPECT_NE(std::string::npos, text.str().find(copy.string())) << text.str();
        EXPECT_EQ(3, RunChild({"sim:flatbed", "loaded", module}))
            << "a built-in device opens without the module";
    }
}

}  // namespace
}  // namespace wren::sim::test
