/*
 * Drives the profile tool's commands on files in a temporary directory and checks exit status,
 * messages and resulting bytes. Most tests start from one small profile text, pack it, and feed
 * the compressed file to unpack, version or resource, so a broken pack shows up in nearly all of
 * them. Calls go in-process through the fixture, which keeps the output of the latest command
 * only; the last test starts the built program instead. Throughout, status 0 means success, 1 a
 * file that could not be processed and 2 wrong arguments.
 */
#include "tools/wrenspf/wrenspf.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "platform/resources.h"
#include "profile/huff.h"
#include "tests/support/test_support.h"

namespace wren::tools {
namespace {

// Binary mode keeps CR LF pairs and NUL bytes as they are. A file that cannot be opened reads as
// an empty string, so check the command's status before comparing contents.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The temporary stream closes at the end of the statement, so the data
// is on disk before the next command runs.
void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

class WrenspfTest : public testing::Test {
  protected:
    // Clears both streams first; a test that needs the output of an earlier command must read it
    // before calling Run again.
    int Run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        return RunWrenspf(args, out_, err_);
    }
    std::string Path(const std::string& name) const { return dir_.file(name); }

    test::TempDir dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

// Uses CR LF line ends and carries its version, 2.5, on the line after VERSION. It starts with no
// compression marker, so it also serves as a file that unpack must refuse.
const std::string kProfile = "VERSION\r\n2.5\r\n# matrix\r\nSLIDE\r\n1 0 0\r\n0 1 0\r\n0 0 1\r\n";

TEST_F(WrenspfTest, BadArgumentsGiveUsageAndStatusTwo) {
    // Covers no command, an unknown one, too few and too many arguments, and an empty resource
    // name. The files named do not exist, so status 2 instead of 1 also shows that arguments are
    // checked before any file is opened.
    const std::vector<std::vector<std::string>> cases = {
        {},          {"frobnicate", "a"},    {"pack", "only-one"},       {"unpack", "a", "b", "c"},
        {"version"}, {"resource", "a", "b"}, {"resource", "a", "b", ""},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(Run(args), 2) << testing::PrintToString(args);
        EXPECT_NE(err_.str().find("usage: wrenspf"), std::string::npos);
    }
}

TEST_F(WrenspfTest, HelpGoesToStandardOutput) {
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out_.str().find("usage: wrenspf"), std::string::npos);
}

TEST_F(WrenspfTest, PackUnpackRoundTrip) {
    WriteAll(Path("in.txt"), kProfile);
    ASSERT_EQ(Run({"pack", Path("in.txt"), Path("p.spf")}), 0) << err_.str();
    // Five marker characters open every compressed file.
    EXPECT_EQ(ReadAll(Path("p.spf")).substr(0, 5), "!@#$%");
    ASSERT_EQ(Run({"unpack", Path("p.spf"), Path("out.txt")}), 0) << err_.str();
    EXPECT_EQ(ReadAll(Path("out.txt")), kProfile);
}

TEST_F(WrenspfTest, PackUnpackRoundTripsRandomTexts) {
    // The fixed seed gives the same 40 texts on each run, so a failing round can be reproduced,
    // provided the rounds before it still draw the same numbers.
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        const size_t length = rng() % 5000;
        // Between 1 and 256 distinct byte values. With 1 the text is all NUL bytes, the case of a
        // code with a single symbol; with 3 it holds only the bytes 0, 1 and 2.
        const unsigned alphabet = 1 + rng() % 256;
        std::string text(length, '\0');
        for (char& c : text) c = static_cast<char>(rng() % alphabet);
        WriteAll(Path("in.txt"), text);
        ASSERT_EQ(Run({"pack", Path("in.txt"), Path("p.spf")}), 0) << err_.str();
        ASSERT_EQ(Run({"unpack", Path("p.spf"), Path("out.txt")}), 0) << err_.str();
        ASSERT_EQ(ReadAll(Path("out.txt")), text) << "round " << round;
    }
}

// An empty text has no symbols to build a code from, yet must still pack to a file that unpack
// accepts.
TEST_F(WrenspfTest, PackUnpackEmptyText) {
    WriteAll(Path("in.txt"), "");
    ASSERT_EQ(Run({"pack", Path("in.txt"), Path("p.spf")}), 0);
    ASSERT_EQ(Run({"unpack", Path("p.spf"), Path("out.txt")}), 0);
    EXPECT_EQ(ReadAll(Path("out.txt")), "");
}

TEST_F(WrenspfTest, VersionOfTextAndOfCompressedFile) {
    WriteAll(Path("in.txt"), kProfile);
    ASSERT_EQ(Run({"version", Path("in.txt")}), 0);
    EXPECT_EQ(out_.str(), "2.5\n");
    ASSERT_EQ(Run({"pack", Path("in.txt"), Path("p.spf")}), 0);
    ASSERT_EQ(Run({"version", Path("p.spf")}), 0);
    EXPECT_EQ(out_.str(), "2.5\n");
    // A text without a VERSION entry is no error: the answer is 0 with status 0.
    WriteAll(Path("none.txt"), "SLIDE\n1\n");
    ASSERT_EQ(Run({"version", Path("none.txt")}), 0);
    EXPECT_EQ(out_.str(), "0\n");
}

TEST_F(WrenspfTest, FilesThatDoNotDecodeFailWithAMessage) {
    WriteAll(Path("in.txt"), kProfile);
    ASSERT_EQ(Run({"pack", Path("in.txt"), Path("p.spf")}), 0);
    const std::string good = ReadAll(Path("p.spf"));
    struct Damage {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The cuts keep more and more of a valid file, so each gets further into decoding: 12 bytes
    // hold the marker but too little after it, 30 end within the code tree, and losing the last 2
    // leaves the data incomplete.
    const Damage cases[] = {
        {"plain", kProfile, "not a compressed profile"},
        {"short", good.substr(0, 12), "not a compressed profile"},
        {"nodes", good.substr(0, 30), "code tree"},
        {"stream", good.substr(0, good.size() - 2), "data ends after"},
    };
    for (const Damage& d : cases) {
        WriteAll(Path("bad.spf"), d.bytes);
        for (const char* command : {"unpack", "resource"}) {
            std::vector<std::string> args = {command, Path("bad.spf"), Path("out")};
            // Both commands take input and output paths; resource also needs a name, without which
            // it would stop with status 2 before reading the file.
            if (std::string(command) == "resource")
                args.push_back("nvX");
            EXPECT_EQ(Run(args), 1) << d.name << " " << command;
            EXPECT_NE(err_.str().find(d.message), std::string::npos) << d.name << err_.str();
            // Nothing half-written is left behind.
            EXPECT_FALSE(std::ifstream(Path("out")).good()) << d.name << " " << command;
        }
        // The plain text is left out because version reads uncompressed profiles as well and would
        // succeed.
        if (std::string(d.name) != "plain") {
            EXPECT_EQ(Run({"version", Path("bad.spf")}), 1) << d.name;
        }
    }
}

TEST_F(WrenspfTest, MissingInputFails) {
    EXPECT_EQ(Run({"unpack", Path("missing.spf"), Path("o")}), 1);
    EXPECT_NE(err_.str().find("cannot open"), std::string::npos);
    WriteAll(Path("in.txt"), kProfile);
    ASSERT_EQ(Run({"pack", Path("in.txt"), Path("p.spf")}), 0);
    // The input is valid here, so the failure can only come from the output path, whose directory
    // does not exist.
    EXPECT_EQ(Run({"unpack", Path("p.spf"), Path("no-such-dir/o")}), 1);
    EXPECT_NE(err_.str().find("cannot write"), std::string::npos);
    EXPECT_EQ(Run({"pack", Path("missing.txt"), Path("o")}), 1);
    EXPECT_EQ(Run({"version", Path("missing.txt")}), 1);
}

TEST_F(WrenspfTest, ResourceLibraryCarriesTheCompressedProfile) {
    WriteAll(Path("in.txt"), kProfile);
    ASSERT_EQ(Run({"pack", Path("in.txt"), Path("p.spf")}), 0);
    ASSERT_EQ(Run({"resource", Path("p.spf"), Path("nvModel.dll"), "nvModel"}), 0) << err_.str();

    // Loaded as data only: the file is searched for resources and no code in it is run.
    HMODULE module = LoadLibraryExA(Path("nvModel.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceA(module, "NVMODEL", RT_RCDATAA);  // names ignore case
    ASSERT_NE(found, nullptr);
    const DWORD size = SizeofResource(module, found);
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(data, nullptr);
    // Decodes the resource straight from the module's memory, so the module stays loaded until the
    // text has been copied out and compared.
    profile::CHuff huff;
    EXPECT_EQ(huff.DecodeMemory(data, size), 0);
    std::string text(huff.GetLength(), '\0');
    huff.CopyOut(text.data(), huff.GetLength());
    EXPECT_EQ(text, kProfile);
    FreeLibrary(module);
}

TEST_F(WrenspfTest, ProgramExitStatus) {
    const std::string program = test::BuildBinaryDir() + "/wrenspf";
    // The value from std::system is a wait status, not the exit code, so it is unpacked first. A
    // program ended by a signal gives -1, which matches no expected status. The command passes
    // through the shell unquoted, so the paths must not contain spaces.
    auto status = [](const std::string& command) {
        int raw = std::system((command + " >/dev/null 2>&1").c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    EXPECT_EQ(status(program), 2);
    WriteAll(Path("bad.spf"), "not compressed");
    EXPECT_EQ(status(program + " unpack " + Path("bad.spf") + " " + Path("o")), 1);
    WriteAll(Path("in.txt"), kProfile);
    EXPECT_EQ(status(program + " pack " + Path("in.txt") + " " + Path("p.spf")), 0);
}

}  // namespace
}  // namespace wren::tools
