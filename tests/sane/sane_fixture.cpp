/*
 * Sets up everything a scanimage child process needs to find this backend and no other. The
 * constructor paints the glass image and lays out the configuration directory. GlassDevice then
 * adds device descriptions that use that image and rewrites wren.conf from devices_, so a device
 * must be made before the child that uses it starts. RunScanimage starts the child with a
 * purpose-built environment, waits for it, and reads its two output files into an Outcome.
 */
#include "tests/sane/sane_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "imaging/image_writer.h"

extern char** environ;

namespace wren::sanetest {

const Block kBlocks[2][4] = {
    {{200, 40, 20}, {40, 200, 40}, {20, 40, 200}, {240, 240, 240}},
    {{120, 120, 120}, {0, 0, 0}, {255, 255, 255}, {118, 118, 118}},
};

// The doubled backslashes leave a backslash and an n in the text. GlassDevice pastes it into a
// JSON string, where a real line break would not be valid.
const char kProfileText[] =
    "VERSION\\n9.0\\nGRAY\\n0.5 0.25 0.25 0 1 1\\nBW_THRESHOLD_DEFAULTS\\n30000 0.5 0.5 0\\n";

// A file that cannot be opened gives an empty string, so a caller may poll a file that does not
// exist yet.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

SaneFixture::SaneFixture() {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            // Row first, then column: pixel x = 95, y = 40 takes kBlocks[1][3].
            const Block& b = kBlocks[y / 30][x / 30];
            rgb.insert(rgb.end(), {b.r, b.g, b.b});
        }
    std::FILE* glass = std::fopen(dir_.file("glass.png").c_str(), "wb");
    auto writer = imaging::CreateWriter(imaging::FileFormat::Png, glass);
    writer->BeginPage({120, 60, 3, 8, 300, 300});
    writer->WriteLines(rgb.data(), 60);
    writer->EndPage();
    writer->Finish();
    std::fclose(glass);

    // An ofstream creates no directories and would fail silently, so both levels must exist before
    // the files below are written.
    std::filesystem::create_directories(configDir() + "/dll.d");
    std::ofstream(configDir() + "/dll.conf") << "# only what dll.d enables\n";
    std::filesystem::copy_file(std::string(WREN_SANE_DLL_D_DIR) + "/wren",
                               configDir() + "/dll.d/wren");
    WriteBackendConfig();
    // These two serve code running in the test process itself. The child does not inherit them;
    // ChildEnvironment builds its own list.
    setenv("WREN_LIB_DIR", test::BuildLibraryDir().c_str(), 1);
    setenv("SANE_CONFIG_DIR", configDir().c_str(), 1);
}

SaneFixture::~SaneFixture() {
    unsetenv("WREN_LIB_DIR");
    unsetenv("SANE_CONFIG_DIR");
}

// `extra` is pasted straight after the last closing brace, so it must begin with a comma, as in `,
// "stallReads": true`. The returned path, prefixed with "wren:", is the device name for scanimage.
std::string SaneFixture::GlassDevice(const std::string& name, const std::string& extra,
                                     const std::string& id) {
    const std::string path = dir_.file(name + ".json");
    std::ofstream(path) << R"({"model": "SANE-1", "id": ")" << (id.empty() ? name : id) << R"(",
      "flatbed": {"lampWarmup": 0, "maxWidth": 120, "maxHeight": 60,
                  "glass": {"image": "glass.png"}},
      "resolution": {"flatbed": {"discrete": [75, 150, 300, 600]}},
      "spf": {"text": ")"
                        << kProfileText << "\"}" << extra << "}";
    devices_.push_back(path);
    WriteBackendConfig();
    return path;
}

// Opening the stream truncates the file, so it is written anew from devices_ each time.
void SaneFixture::WriteBackendConfig() {
    std::ofstream conf(configDir() + "/wren.conf");
    conf << "# the test's devices\ninstant-clock\n";
    for (const std::string& d : devices_) conf << "device " << d << "\n";
}

// Nothing is inherited except the variables named in `keep`. LC_ALL=C fixes the language of the
// messages the tests search for.
std::vector<std::string> SaneFixture::ChildEnvironment() const {
    std::vector<std::string> env = {
        "SANE_CONFIG_DIR=" + configDir(),
        std::string("LD_LIBRARY_PATH=") + WREN_SANE_BACKEND_DIR,
        "WREN_REGISTRY=" + registry_.path(),
        "WREN_SIM_STATE_DIR=" + dir_.file("state"),
        "LC_ALL=C",
    };
    if (*WREN_SANE_TEST_PRELOAD) {
        env.push_back(std::string("LD_PRELOAD=") + WREN_SANE_TEST_PRELOAD);
        // scanimage's own allocations are not ours to judge.
        env.push_back("ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0");
    }
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The equals sign is part of each prefix, so "PATH=" does not let a longer name such as
        // PATHEXT through.
        for (const char* keep : {"PATH=", "HOME=", "TMPDIR=", "UBSAN_OPTIONS="})
            if (entry.rfind(keep, 0) == 0)
                env.push_back(entry);
    }
    return env;
}

std::string SaneFixture::Scanimage() {
    for (const char* path : {"/usr/bin/scanimage", "/usr/local/bin/scanimage"})
        if (std::filesystem::exists(path))
            return path;
    return {};
}

pid_t SaneFixture::StartScanimage(const std::vector<std::string>& args, const std::string& outPath,
                                  const std::string& errPath) const {
    const std::string program = Scanimage();
    // envp and argv only point into these strings, so env and argStore must stay unchanged until
    // posix_spawn returns.
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore = {program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added: the output paths are opened before the change
    // of directory.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Relative output names land in the test's directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.path().c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// A child ended by SIGINT (2) gives 130. A pid from a failed start, or a failed wait, gives -1.
int SaneFixture::WaitFor(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Waiting comes before reading, so both files are complete. Each run truncates them.
Outcome SaneFixture::RunScanimage(const std::vector<std::string>& args) const {
    const std::string outPath = dir_.file("scanimage.out"), errPath = dir_.file("scanimage.err");
    Outcome o;
    o.status = WaitFor(StartScanimage(args, outPath, errPath));
    o.out = ReadText(outPath);
    o.err = ReadText(errPath);
    return o;
}

}  // namespace wren::sanetest
