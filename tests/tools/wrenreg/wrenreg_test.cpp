// The wrenreg program, run as a user runs it, against a fresh store.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/registry.h"
#include "platform/system.h"
#include "tests/support/test_support.h"
#include "tools/wrenreg/wrenreg.h"

namespace {

// What one run of the program left behind. The status stays -1 when the child could not be started
// or waited for, or when a signal ended it, so a crash cannot match the 0, 1 or 2 that the tests
// expect.
struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, the same as an empty file. Callers that care
// about the difference check the exit status first.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream closes on return, so a program started afterwards
// sees the complete content.
void WriteAll(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// Runs the built program with `args`; standard input is /dev/null (no terminal).
ToolResult RunTool(const std::vector<std::string>& args) {
    // The child's output goes to files, not pipes. It can therefore never block on a full pipe,
    // and the parent may simply wait for it to end and read both files afterwards. The directory
    // belongs to this one call, so runs do not mix their output.
    wren::test::TempDir io;
    std::string outPath = io.file("out"), errPath = io.file("err");
    std::string program = wren::test::BuildBinaryDir() + "/wrenreg";
    std::vector<char*> argv;
    argv.push_back(program.data());
    // execv wants writable char pointers, so the arguments are copied first. The pointers in argv
    // refer into program and copies; neither may change or go away between here and the execv.
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Status 127 is used for any failure before the program runs; the tests expect 0, 1 or 2,
        // so a broken setup shows up as a mismatch. _exit skips the exit handlers and stdio
        // buffers that the child inherited from the test process, which would otherwise run or be
        // written twice.
        if (in < 0 || out < 0 || err < 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ToolResult result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    return result;
}

// Held without the final newline. The test that compares the whole error text adds it, so anything
// printed before or after the message makes that test fail.
const char kNotFound[] =
    "ERROR: The system was unable to find the specified registry key or value.";

// Everything in a subtree, for comparing stores: "path|name" -> (type, data).
using Snapshot = std::map<std::string, std::pair<DWORD, std::vector<BYTE>>>;

// Walks the tree recursively and adds to the map. Each key gets a marker entry of its own besides
// its values, so a key without values still counts when two snapshots are compared.
void TakeSnapshot(const wren::RegKey& key, const std::string& path, Snapshot* snap) {
    (*snap)[path + "|<key>"] = {0, {}};
    for (const auto& v : key.Values()) (*snap)[path + "|" + v.name] = {v.type, v.data};
    for (const auto& name : key.SubKeys()) {
        wren::RegKey sub;
        // A failing ASSERT returns from this call only, and needs a function that returns void.
        // The callers carry on with an incomplete map, but the test is already marked as failed.
        ASSERT_EQ(sub.Open(key.get(), name), ERROR_SUCCESS);
        TakeSnapshot(sub, path + "\\" + name, snap);
    }
}

// A key that does not exist gives an empty map, while an existing key without values gives one
// marker entry. The import test relies on this to tell that a store really is fresh.
Snapshot SnapshotOf(HKEY hive, const std::string& sub) {
    Snapshot snap;
    wren::RegKey key;
    if (key.Open(hive, sub) == ERROR_SUCCESS)
        TakeSnapshot(key, sub, &snap);
    return snap;
}

// Writes type and bytes as given, through the registry call and not the typed setters. That makes
// it possible to store data that does not suit its type, such as a two-byte REG_DWORD. Missing
// keys on the path are created.
void SetRaw(HKEY hive, const std::string& path, const std::u16string& name, DWORD type,
            const std::vector<BYTE>& data) {
    wren::RegKey key;
    ASSERT_EQ(key.Create(hive, path), ERROR_SUCCESS);
    // The size is passed in bytes, not characters, and covers the terminator only if the caller
    // put one into data.
    ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, type, data.data(),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

// The string's UTF-16 code units as bytes, in the machine's own byte order, followed by a two-byte
// terminator. For example, u"%PATH%;x" has 8 units and gives (8 + 1) * 2 = 18 bytes.
std::vector<BYTE> Wide(const std::u16string& s) {
    std::vector<BYTE> b((s.size() + 1) * 2, 0);
    std::memcpy(b.data(), s.data(), s.size() * 2);
    return b;
}

// Gives each test a registry store and a directory of its own. RunTool passes nothing about the
// store to the program, so the tests depend on registry_ applying to child processes as well as to
// the RegKey calls made here.
class WrenRegTest : public ::testing::Test {
  protected:
    wren::test::ScopedRegistry registry_;
    wren::test::TempDir dir_;
};

// ---- arguments --------------------------------------------------------------------------------

class WrenRegArgumentErrors : public WrenRegTest,
                              public ::testing::WithParamInterface<std::vector<std::string>> {};

// The key A that the table rows name does not exist beforehand. If it can be opened after the run,
// a command was carried out in part before its arguments were rejected.
TEST_P(WrenRegArgumentErrors, ExitTwoWithUsageAndChangeNothing) {
    ToolResult r = RunTool(GetParam());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    wren::RegKey key;
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "A"), ERROR_FILE_NOT_FOUND);
}

// Covers missing commands, keys and option values, options that exclude each other, options given
// twice, and options that belong to another command. The number rows sit at the limits: 4294967296
// is 2^32, one more than a REG_DWORD can hold, "12abc" has a tail after its digits, and "abc" has
// an odd number of hex digits, so it does not make whole bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, WrenRegArgumentErrors,
    ::testing::Values(
        std::vector<std::string>{}, std::vector<std::string>{"frobnicate"},
        std::vector<std::string>{"query"}, std::vector<std::string>{"query", "HKXX\\A"},
        std::vector<std::string>{"query", "A"}, std::vector<std::string>{"query", "HKLM\\A", "/v"},
        std::vector<std::string>{"query", "HKLM\\A", "/v", "x", "/ve"},
        std::vector<std::string>{"query", "HKLM\\A", "/z"},
        std::vector<std::string>{"query", "HKLM\\A", "/f"},
        std::vector<std::string>{"query", "HKLM\\A", "extra"}, std::vector<std::string>{"add"},
        std::vector<std::string>{"add", "HKLM\\A", "/v", "x", "/t", "REG_WHAT"},
        std::vector<std::string>{"add", "HKLM\\A", "/v", "x", "/t", "REG_DWORD", "/d", "12abc"},
        std::vector<std::string>{"add", "HKLM\\A", "/v", "x", "/t", "REG_DWORD", "/d",
                                 "4294967296"},
        std::vector<std::string>{"add", "HKLM\\A", "/v", "x", "/t", "REG_DWORD", "/d", "-1"},
        std::vector<std::string>{"add", "HKLM\\A", "/v", "x", "/t", "REG_BINARY", "/d", "0g"},
        std::vector<std::string>{"add", "HKLM\\A", "/v", "x", "/t", "REG_BINARY", "/d", "abc"},
        std::vector<std::string>{"add", "HKLM\\A", "/d", "x"},
        std::vector<std::string>{"add", "HKLM\\A", "/f", "/f"},
        std::vector<std::string>{"add", "HKLM\\A", "/v", "x", "/va"},
        std::vector<std::string>{"delete", "HKLM\\A", "/v", "x", "/va"},
        std::vector<std::string>{"delete", "HKLM\\A", "/t", "REG_SZ"},
        std::vector<std::string>{"export", "HKLM\\A"},
        std::vector<std::string>{"export", "HKLM\\A", "f.reg", "/f"},
        std::vector<std::string>{"import"}, std::vector<std::string>{"import", "a.reg", "b.reg"}));

// Help that was asked for is a success on standard output. The same usage text after a mistake
// goes to standard error with status 2, as the argument table checks.
TEST_F(WrenRegTest, HelpGoesToStandardOutput) {
    ToolResult r = RunTool({"/?"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos);
}

// ---- missing keys and values ------------------------------------------------------------------

class WrenRegMissing : public WrenRegTest,
                       public ::testing::WithParamInterface<std::vector<std::string>> {};

// Present is created without values, so the rows that look for a value in it fail because of the
// value and not the key. It also makes HKLM\Software exist for the row that searches the subtree.
TEST_P(WrenRegMissing, ExitOneWithClearMessage) {
    wren::RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Present"), ERROR_SUCCESS);
    ToolResult r = RunTool(GetParam());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(kNotFound) + "\n");
}

// A search with /s that matches nothing counts as not found too. The delete rows carry /f so that
// the result cannot come from an unanswered question, which would also end with status 1.
INSTANTIATE_TEST_SUITE_P(
    Table, WrenRegMissing,
    ::testing::Values(std::vector<std::string>{"query", "HKLM\\Software\\Absent"},
                      std::vector<std::string>{"query", "HKLM\\Software\\Present", "/v", "x"},
                      std::vector<std::string>{"query", "HKLM\\Software\\Present", "/ve"},
                      std::vector<std::string>{"query", "HKLM\\Software", "/v", "x", "/s"},
                      std::vector<std::string>{"delete", "HKLM\\Software\\Absent", "/f"},
                      std::vector<std::string>{"delete", "HKLM\\Software\\Present", "/v", "x",
                                               "/f"},
                      std::vector<std::string>{"delete", "HKLM\\Software\\Absent", "/va", "/f"},
                      std::vector<std::string>{"export", "HKLM\\Software\\Absent", "x.reg"}));

// ---- add, query, delete -----------------------------------------------------------------------

struct AddCase {
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // only letters, digits and underscores, as GoogleTest demands.
    const char* label;
    // Appended to the fixed start of the add command. An empty list means that neither type nor
    // data is given, which stores an empty REG_SZ.
    std::vector<std::string> typeAndData;
    std::string shown;  // the query line after the name
};

class WrenRegAddQuery : public WrenRegTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(WrenRegAddQuery, QueryShowsWhatWasAdded) {
    std::vector<std::string> add{"add", "HKLM\\Software\\T", "/v", "Val"};
    for (const auto& a : GetParam().typeAndData) add.push_back(a);
    ToolResult r = RunTool(add);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "The operation completed successfully.\n");
    // Asks in a different letter case than was used for adding. The expected text below shows the
    // key path as typed here, with the hive name written out, but the value name as it was stored:
    // "Val", not "VAL".
    r = RunTool({"query", "hklm\\software\\t", "/v", "VAL"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nHKEY_LOCAL_MACHINE\\software\\t\n    Val    " + GetParam().shown + "\n\n");
}

// Numbers are shown in lower-case hex whatever their input form, so 42 becomes 0x2a, while binary
// data is shown in upper case. 0x100000000 needs 33 bits and so only fits a REG_QWORD. In the
// multi-string rows "\\0" is a backslash and a zero, the tool's visible separator, not a null
// character; with /s ";" the input a;b;c is split and shown as a\0b\0c.
INSTANTIATE_TEST_SUITE_P(
    Types, WrenRegAddQuery,
    ::testing::Values(
        AddCase{"defaultType", {"/d", "hello world"}, "REG_SZ    hello world"},
        AddCase{"emptySz", {}, "REG_SZ    "},
        AddCase{"expand", {"/t", "REG_EXPAND_SZ", "/d", "%HOME%"}, "REG_EXPAND_SZ    %HOME%"},
        AddCase{"dwordDecimal", {"/t", "REG_DWORD", "/d", "42"}, "REG_DWORD    0x2a"},
        AddCase{"dwordHex", {"/t", "reg_dword", "/d", "0xFFFFFFFF"}, "REG_DWORD    0xffffffff"},
        AddCase{"qword", {"/t", "REG_QWORD", "/d", "0x100000000"}, "REG_QWORD    0x100000000"},
        AddCase{"binary", {"/t", "REG_BINARY", "/d", "00ff10"}, "REG_BINARY    00FF10"},
        AddCase{"multi", {"/t", "REG_MULTI_SZ", "/d", "a\\0b"}, "REG_MULTI_SZ    a\\0b"},
        AddCase{"multiSeparator",
                {"/t", "REG_MULTI_SZ", "/s", ";", "/d", "a;b;c"},
                "REG_MULTI_SZ    a\\0b\\0c"},
        AddCase{"none", {"/t", "REG_NONE", "/d", "01"}, "REG_NONE    01"}),
    [](const auto& info) { return std::string(info.param.label); });

// Reads the values back through RegKey instead of the query command, so a mistake that add and
// query share cannot cancel itself out here.
TEST_F(WrenRegTest, AddStoresTheRegistryTypesTheDriverReads) {
    ASSERT_EQ(
        RunTool({"add", "HKLM\\Software\\X", "/v", "Level", "/t", "REG_DWORD", "/d", "7"}).status,
        0);
    ASSERT_EQ(RunTool({"add", "HKLM\\Software\\X", "/v", "Path", "/d", "/tmp/a b"}).status, 0);
    wren::RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\X"), ERROR_SUCCESS);
    EXPECT_EQ(key.GetDword("Level"), std::optional<DWORD>(7));
    EXPECT_EQ(key.GetString("Path"), std::optional<std::string>("/tmp/a b"));
}

TEST_F(WrenRegTest, QueryListsValuesThenSubkeys) {
    wren::RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Q\\Sub"), ERROR_SUCCESS);
    // The first Create makes both Q and Sub. This one moves the same object to the existing
    // parent, so the values below land in Q and leave Sub empty.
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Q"), ERROR_SUCCESS);
    key.SetString("", "top");
    key.SetDword("N", 1);
    ToolResult r = RunTool({"query", "HKEY_LOCAL_MACHINE\\Software\\Q"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "\nHKEY_LOCAL_MACHINE\\Software\\Q\n"
              "    (Default)    REG_SZ    top\n"
              "    N    REG_DWORD    0x1\n"
              "\n"
              "HKEY_LOCAL_MACHINE\\Software\\Q\\Sub\n");
    // With /s the subkey gets a block of its own instead of a line in its parent's list. Because
    // Sub has no values, both forms come out as the same text here.
    r = RunTool({"query", "HKLM\\Software\\Q", "/s"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "\nHKEY_LOCAL_MACHINE\\Software\\Q\n"
              "    (Default)    REG_SZ    top\n"
              "    N    REG_DWORD    0x1\n"
              "\nHKEY_LOCAL_MACHINE\\Software\\Q\\Sub\n");
}

TEST_F(WrenRegTest, OverwriteAndDeleteNeedConfirmation) {
    // No question is asked for a value that does not exist yet, so this add succeeds without a
    // terminal.
    ASSERT_EQ(RunTool({"add", "HKLM\\Software\\C", "/v", "V", "/d", "one"}).status, 0);
    // No terminal: the answer is No.
    ToolResult r = RunTool({"add", "HKLM\\Software\\C", "/v", "V", "/d", "two"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("overwrite (Yes/No)?"), std::string::npos);
    EXPECT_EQ(RunTool({"delete", "HKLM\\Software\\C", "/v", "V"}).status, 1);
    EXPECT_EQ(RunTool({"delete", "HKLM\\Software\\C"}).status, 1);
    EXPECT_EQ(RunTool({"delete", "HKLM\\Software\\C", "/va"}).status, 1);
    // Opened once and kept while further child processes change the store. The checks below
    // therefore also show that an open key sees what another process has written or deleted.
    wren::RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\C"), ERROR_SUCCESS);
    EXPECT_EQ(key.GetString("V"), std::optional<std::string>("one"));

    EXPECT_EQ(RunTool({"add", "HKLM\\Software\\C", "/v", "V", "/d", "two", "/f"}).status, 0);
    EXPECT_EQ(key.GetString("V"), std::optional<std::string>("two"));
    // The name is given as "v" although it was stored as "V"; value names match without regard to
    // case.
    EXPECT_EQ(RunTool({"delete", "HKLM\\Software\\C", "/v", "v", "/f"}).status, 0);
    EXPECT_EQ(key.GetString("V"), std::nullopt);
}

TEST_F(WrenRegTest, DeleteForms) {
    // The key object stays on Software\D during the first two deletions, so the counts show what
    // each form removed: /ve only the default value, leaving A and B, and /va all the remaining
    // values.
    wren::RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\D\\Sub"), ERROR_SUCCESS);
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\D"), ERROR_SUCCESS);
    key.SetString("", "default");
    key.SetDword("A", 1);
    key.SetDword("B", 2);

    EXPECT_EQ(RunTool({"delete", "HKLM\\Software\\D", "/ve", "/f"}).status, 0);
    EXPECT_EQ(key.GetString(""), std::nullopt);
    EXPECT_EQ(key.Values().size(), 2u);
    EXPECT_EQ(RunTool({"delete", "HKLM\\Software\\D", "/va", "/f"}).status, 0);
    EXPECT_TRUE(key.Values().empty());
    EXPECT_EQ(key.SubKeys().size(), 1u);  // /va leaves subkeys
    // Without a value option the key itself goes, together with the subkey Sub that /va had left
    // in place.
    EXPECT_EQ(RunTool({"delete", "HKLM\\Software\\D", "/f"}).status, 0);
    wren::RegKey gone;
    EXPECT_EQ(gone.Open(HKEY_LOCAL_MACHINE, "Software\\D"), ERROR_FILE_NOT_FOUND);

    // A bare hive is refused even with /f, which answers the question but does not lift this
    // limit.
    ToolResult r = RunTool({"delete", "HKLM", "/f"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("whole hive"), std::string::npos);
}

TEST_F(WrenRegTest, DamagedStoreIsReportedNotCrashedOn) {
    // Replaces the store file itself with 8192 equal bytes. Status 1 together with the message
    // rules out a crash, since RunTool reports a signal as -1.
    WriteAll(registry_.path(), std::string(8192, 'Z'));
    ToolResult r = RunTool({"query", "HKLM\\Software"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
}

// Runs the program on a terminal with `answer` typed in; returns its exit status.
int RunOnTerminal(const std::vector<std::string>& args, const std::string& answer,
                  std::string* screen) {
    std::string program = wren::test::BuildBinaryDir() + "/wrenreg";
    std::vector<std::string> copies(args);
    std::vector<char*> argv{program.data()};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int master = -1;
    // forkpty makes the new terminal the child's standard input, output and error, so the program
    // takes itself to be interactive. For the same reason screen collects both output streams
    // mixed, along with the terminal's echo of the answer.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0)
        return -1;
    // Typed ahead: the terminal keeps it until the program reads.
    if (write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
        return -1;
    char buffer[512];
    // Reads until the child's side of the terminal is closed. Linux reports that as a read error
    // and not as end of file, hence the check for zero or less. The time limit of 10 seconds
    // applies to each wait for output, not to the whole run.
    while (true) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            break;  // only a safety net against a stuck program
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // the program ended
        screen->append(buffer, static_cast<size_t>(n));
    }
    // Must come before the wait. Closing this side hangs up the terminal, which by default ends a
    // program still sitting on it; otherwise waitpid could block forever after a timeout.
    close(master);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs the real program on a terminal three times against one key: a refused overwrite, an
// accepted one, and a deletion of the whole key. Each exit status is checked together with what
// the store holds afterwards.
TEST_F(WrenRegTest, OnATerminalTheAnswerDecides) {
    wren::RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Tty"), ERROR_SUCCESS);
    key.SetString("V", "old");
    std::string screen;
    EXPECT_EQ(
        RunOnTerminal({"add", "HKLM\\Software\\Tty", "/v", "V", "/d", "kept"}, "no\n", &screen), 1);
    // Searches within the screen text instead of comparing all of it, because the echoed answer
    // and the terminal's own line endings are mixed in.
    EXPECT_NE(screen.find("overwrite (Yes/No)?"), std::string::npos) << screen;
    EXPECT_EQ(key.GetString("V"), std::optional<std::string>("old"));
    screen.clear();
    EXPECT_EQ(
        RunOnTerminal({"add", "HKLM\\Software\\Tty", "/v", "V", "/d", "new"}, "yes\n", &screen), 0)
        << screen;
    EXPECT_EQ(key.GetString("V"), std::optional<std::string>("new"));
    screen.clear();
    EXPECT_EQ(RunOnTerminal({"delete", "HKLM\\Software\\Tty"}, "y\n", &screen), 0) << screen;
    wren::RegKey gone;
    EXPECT_EQ(gone.Open(HKEY_LOCAL_MACHINE, "Software\\Tty"), ERROR_FILE_NOT_FOUND);
}

// ---- confirmations on a terminal (the command layer, with scripted answers) -------------------

struct AnswerCase {
    const char* label;
    // Everything the program can read, with a newline after each answer. An empty string means
    // that input ends at the first question.
    const char* answers;
    bool overwritten;
};

class WrenRegAnswers : public WrenRegTest, public ::testing::WithParamInterface<AnswerCase> {};

// Calls the command layer inside this process, with string streams for input and output. The
// interactive flag is passed in, so no terminal is needed and the answers can be scripted. Status
// and stored value are checked together, since a refusal must report 1 and also leave "old" in
// place.
TEST_P(WrenRegAnswers, OnlyYesOverwrites) {
    wren::RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Ask"), ERROR_SUCCESS);
    key.SetString("V", "old");
    std::istringstream in(GetParam().answers);
    std::ostringstream out, err;
    int status = wren::regtool::Run({"add", "HKLM\\Software\\Ask", "/v", "V", "/d", "new"}, in,
                                    /*interactive=*/true, out, err);
    EXPECT_EQ(status, GetParam().overwritten ? 0 : 1);
    EXPECT_EQ(key.GetString("V"),
              std::optional<std::string>(GetParam().overwritten ? "new" : "old"));
}

// Yes and its short form count in any letter case. An answer that is neither yes nor no leads to
// the question again, so "maybe" followed by "YES" overwrites, while input that ends before a
// valid answer counts as No.
INSTANTIATE_TEST_SUITE_P(Table, WrenRegAnswers,
                         ::testing::Values(AnswerCase{"yes", "yes\n", true},
                                           AnswerCase{"shortYes", "Y\n", true},
                                           AnswerCase{"no", "no\n", false},
                                           AnswerCase{"askedAgain", "maybe\nYES\n", true},
                                           AnswerCase{"endOfInput", "", false},
                                           AnswerCase{"garbageThenEnd", "what\n", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- export and import ------------------------------------------------------------------------

void FillSampleTree() {
    // The literal's own terminator supplies the second zero that closes a multi-string list: 5 + 1
    // + 6 + 1 + 1 = 14 code units, or 28 bytes, all covered by sizeof.
    const char16_t multi[] = u"first\0second\0";
    std::vector<BYTE> multiBytes(reinterpret_cast<const BYTE*>(multi),
                                 reinterpret_cast<const BYTE*>(multi) + sizeof multi);
    DWORD dw = 0xDEADBEEF;
    ULONGLONG qw = 0x0123456789ABCDEFULL;
    std::vector<BYTE> longBinary(300);
    // The cast keeps the low byte, so the pattern runs from 0 to 255 and then starts again, ending
    // with 43 at index 299. Every possible byte value occurs at least once.
    for (size_t i = 0; i < longBinary.size(); ++i) longBinary[i] = static_cast<BYTE>(i);
    const std::string root = "Software\\Export";
    SetRaw(HKEY_LOCAL_MACHINE, root, u"", REG_SZ, Wide(u"the default"));
    // Name and data hold quotes and backslashes, which the file format has to escape. The data
    // ends in a backslash, which would swallow the closing quote if it were written as it is.
    SetRaw(HKEY_LOCAL_MACHINE, root, u"Quote\"and\\slash", REG_SZ, Wide(u"say \"hi\" C:\\dir\\"));
    // The data includes a character beyond U+FFFF, which takes two UTF-16 units and must survive
    // the conversion to the text file and back as a pair.
    SetRaw(HKEY_LOCAL_MACHINE, root, u"Unicode \u00E9\u4E2D", REG_SZ, Wide(u"\u00FC\U0001F600"));
    SetRaw(HKEY_LOCAL_MACHINE, root, u"Lines", REG_SZ, Wide(u"one\r\ntwo"));
    SetRaw(HKEY_LOCAL_MACHINE, root, u"Dword", REG_DWORD,
           std::vector<BYTE>(reinterpret_cast<BYTE*>(&dw), reinterpret_cast<BYTE*>(&dw) + 4));
    SetRaw(HKEY_LOCAL_MACHINE, root, u"Qword", REG_QWORD,
           std::vector<BYTE>(reinterpret_cast<BYTE*>(&qw), reinterpret_cast<BYTE*>(&qw) + 8));
    SetRaw(HKEY_LOCAL_MACHINE, root + "\\Sub", u"Multi", REG_MULTI_SZ, multiBytes);
    SetRaw(HKEY_LOCAL_MACHINE, root + "\\Sub", u"Expand", REG_EXPAND_SZ, Wide(u"%PATH%;x"));
    SetRaw(HKEY_LOCAL_MACHINE, root + "\\Sub\\Deeper", u"Long", REG_BINARY, longBinary);
    SetRaw(HKEY_LOCAL_MACHINE, root + "\\Sub\\Deeper", u"Empty", REG_BINARY, {});
    // From here on the data does not suit its type: a REG_DWORD of two bytes, a string without
    // terminator, and a type number without a name. Export has to keep type and bytes exactly, not
    // tidy them up.
    SetRaw(HKEY_LOCAL_MACHINE, root + "\\Sub\\Deeper", u"ShortDword", REG_DWORD, {1, 2});
    SetRaw(HKEY_LOCAL_MACHINE, root + "\\Sub\\Deeper", u"Unterminated", REG_SZ, {'a', 0});
    SetRaw(HKEY_LOCAL_MACHINE, root + "\\Sub\\Deeper", u"Odd", 0x1234, {9});
    wren::RegKey empty;
    // A key without values or subkeys. Only its marker entry in the snapshot shows whether it came
    // through.
    ASSERT_EQ(empty.Create(HKEY_LOCAL_MACHINE, root + "\\EmptyKey"), ERROR_SUCCESS);
}

TEST_F(WrenRegTest, ExportThenImportIntoFreshStoreGivesSameKeysAndValues) {
    FillSampleTree();
    Snapshot before = SnapshotOf(HKEY_LOCAL_MACHINE, "Software\\Export");
    std::string file = dir_.file("backup.reg");
    ToolResult r = RunTool({"export", "HKLM\\Software\\Export", file});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = ReadAll(file);
    // rfind with position 0 can only match at the very start, so this checks the header, the first
    // key and its default value as a prefix of the file.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n\n"
                         "[HKEY_LOCAL_MACHINE\\Software\\Export]\n"
                         "@=\"the default\"\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\"Dword\"=dword:deadbeef\n"), std::string::npos);
    EXPECT_NE(text.find("\"Quote\\\"and\\\\slash\"=\"say \\\"hi\\\" C:\\\\dir\\\\\"\n"),
              std::string::npos);

    // From here on this second store is used in place of the fixture's, both by the RegKey calls
    // and by the program. The empty snapshot on the next line proves the switch; without it the
    // comparison after the import could be reading the original data.
    wren::test::ScopedRegistry fresh;
    EXPECT_TRUE(SnapshotOf(HKEY_LOCAL_MACHINE, "Software\\Export").empty());
    r = RunTool({"import", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SnapshotOf(HKEY_LOCAL_MACHINE, "Software\\Export"), before);
    // And the export of the copy is the same text.
    std::string again = dir_.file("again.reg");
    ASSERT_EQ(RunTool({"export", "HKLM\\Software\\Export", again}).status, 0);
    // Equal text means that the order of keys and values does not depend on how the store was
    // filled.
    EXPECT_EQ(ReadAll(again), text);
}

TEST_F(WrenRegTest, DeepTreesExportAndQueryInOrder) {
    std::string path = "Software\\Deep";
    // Builds a chain from L0 to L299, which makes a path of 1403 characters. One Create call makes
    // all the levels.
    for (int i = 0; i < 300; ++i) path += "\\L" + std::to_string(i);
    wren::RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, path), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Leaf", 1), ERROR_SUCCESS);
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Deep\\M"), ERROR_SUCCESS);
    std::string file = dir_.file("deep.reg");
    ASSERT_EQ(RunTool({"export", "HKLM\\Software\\Deep", file}).status, 0);
    std::string text = ReadAll(file);
    // Parents before children, siblings in name order: all of L0's tree comes before M.
    size_t leaf = text.find("\"Leaf\"=dword:00000001");
    size_t m = text.find("[HKEY_LOCAL_MACHINE\\Software\\Deep\\M]");
    ASSERT_NE(leaf, std::string::npos);
    ASSERT_NE(m, std::string::npos);
    // Leaf lies at the very bottom of L0's tree. An export that listed the keys level by level
    // would put M first and fail here.
    EXPECT_LT(leaf, m);
    ToolResult r = RunTool({"query", "HKLM\\Software\\Deep", "/v", "Leaf", "/s"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("End of search: 1 match(es) found."), std::string::npos);
}

TEST_F(WrenRegTest, ExportAsksBeforeReplacingAFile) {
    wren::RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\E"), ERROR_SUCCESS);
    std::string file = dir_.file("exists.reg");
    WriteAll(file, "keep me");
    EXPECT_EQ(RunTool({"export", "HKLM\\Software\\E", file}).status, 1);
    EXPECT_EQ(ReadAll(file), "keep me");
    // /y takes the place of the answer. The exported key is empty, but the file header alone is
    // enough to change the content.
    EXPECT_EQ(RunTool({"export", "HKLM\\Software\\E", file, "/y"}).status, 0);
    EXPECT_NE(ReadAll(file), "keep me");
}

TEST_F(WrenRegTest, ImportAppliesDeletionsAndReadsUtf16) {
    wren::RegKey key;
    // Old is given a subkey so that the deletion in the file has to remove a whole subtree and not
    // just an empty key.
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Imp\\Old\\Inner"), ERROR_SUCCESS);
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Imp"), ERROR_SUCCESS);
    key.SetDword("Gone", 1);
    key.SetDword("Kept", 2);
    // Mixes the forms a file may hold: a leading minus deletes a key, "=-" deletes a value, a
    // semicolon starts a comment, and a backslash at the line end continues the hex data. Never
    // does not exist, and deleting it must not count as an error.
    std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[-HKEY_LOCAL_MACHINE\\Software\\Imp\\Old]\r\n\r\n"
        u"[HKEY_LOCAL_MACHINE\\Software\\Imp]\r\n"
        u"\"Gone\"=-\r\n"
        u"\"Never\"=-\r\n"
        u"\"Name\"=\"v\u00E4lue\"\r\n"
        u"; a comment\r\n"
        u"\"Bytes\"=hex:01,02,\\\r\n"
        u"  03\r\n";
    // The byte order mark for little-endian UTF-16. The loop below follows it with the low byte
    // first, so U+00E4 becomes E4 00.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    std::string file = dir_.file("utf16.reg");
    WriteAll(file, bytes);
    ToolResult r = RunTool({"import", file});
    ASSERT_EQ(r.status, 0) << r.err;
    wren::RegKey check;
    EXPECT_EQ(check.Open(HKEY_LOCAL_MACHINE, "Software\\Imp\\Old"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(check.Open(HKEY_LOCAL_MACHINE, "Software\\Imp"), ERROR_SUCCESS);
    EXPECT_EQ(check.GetDword("Gone"), std::nullopt);
    // Kept is not mentioned in the file. A section for an existing key changes the values it lists
    // and leaves the rest alone.
    EXPECT_EQ(check.GetDword("Kept"), std::optional<DWORD>(2));
    EXPECT_EQ(check.GetString("Name"), std::optional<std::string>("v\xC3\xA4lue"));
    auto values = check.Values();
    bool found = false;
    // Looks through the list because both type and bytes are to be checked. The third byte shows
    // that the continued line was joined to the first.
    for (const auto& v : values) {
        if (v.name == "Bytes") {
            found = true;
            EXPECT_EQ(v.type, REG_BINARY);
            EXPECT_EQ(v.data, (std::vector<BYTE>{1, 2, 3}));
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(WrenRegTest, BadImportNamesTheLineAndChangesNothing) {
    std::string file = dir_.file("bad.reg");
    WriteAll(file,
             "Windows Registry Editor Version 5.00\n\n"
             "[HKEY_LOCAL_MACHINE\\Software\\Partial]\n"
             "\"Good\"=dword:00000001\n"
             "\"Bad\"=hex:zz\n");
    ToolResult r = RunTool({"import", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 5"), std::string::npos) << r.err;
    wren::RegKey key;
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Partial"), ERROR_FILE_NOT_FOUND);

    r = RunTool({"import", dir_.file("missing.reg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.reg"), std::string::npos) << r.err;
    // A directory exists but cannot be read as a file, which is a different failure from the
    // missing name above.
    r = RunTool({"import", dir_.path()});
    EXPECT_EQ(r.status, 1);
}

}  // namespace
