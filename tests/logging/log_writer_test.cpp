/*
 * Checks what a CLog writes to a file, to standard error and to rolled copies of the log. A
 * typical test configures settings, creates a writer, lets SettleBanner use up the first banner,
 * logs lines and compares the whole output. The memory of who wrote last lies outside the writer,
 * in a shared segment, while the count of commits that leads to a size test belongs to each
 * writer; the tests choose their writers by this. Where threads or child processes write at once,
 * the lines are parsed and their sequence numbers collected, as their order is not fixed.
 */
#include "logging/log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "logging/banner.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "tests/logging/log_test_support.h"

extern char** environ;

namespace {

using wren::test::AllLinesTo;
using wren::test::FileExists;
using wren::test::FromCrLf;
using wren::test::LogValues;
using wren::test::ReadFile;
using wren::test::WriteFile;

std::string Hex(DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

// The banner as the writer prints it before a line of another process or thread.
std::string Banner(DWORD threadId, bool threadChanged) {
    std::string exe = wren::ExecutablePath();
    if (exe.empty())
        exe = "<name not available>";
    // With threadChanged the process and thread ids share one starred line; without it the thread
    // id gets a line of its own.
    return "\n**********************************\n**** PID=0x" + Hex(GetCurrentProcessId()) + "(" +
           exe + ")" + (threadChanged ? ", " : " ****\n**** ") + "TID=0x" + Hex(threadId) +
           " ****\n**********************************\n\n";
}

// A tail without CR LF becomes the last entry, as with the closing note of a rolled file: "a\r\nb"
// gives "a" and "b", and "a\r\n" gives just "a".
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
        lines.push_back(text.substr(start, pos - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

bool IsBannerOrBlank(const std::string& line) {
    return line.empty() || line.rfind("****", 0) == 0;
}

// A line written as "<key>=<tag> seq=<seq> <payload> end" with a payload of one repeated
// character; false for anything else (a torn or mixed line).
struct NumberedLine {
    int tag = -1;
    int seq = -1;
    std::string payload;
};
bool ParseNumbered(const std::string& line, const char* key, NumberedLine* out) {
    // %n is not counted in the result of sscanf and stays unwritten when the match stops early, so
    // consumed still being 0 marks a line that does not fit.
    const std::string format = std::string(key) + "=%d seq=%d %n";
    int consumed = 0;
    if (std::sscanf(line.c_str(), format.c_str(), &out->tag, &out->seq, &consumed) != 2 ||
        consumed == 0)
        return false;
    const std::string end = " end";
    const size_t start = static_cast<size_t>(consumed);
    // The size is tested first so that the subtraction cannot wrap below zero. For "thread=1 seq=7
    // bbb end" consumed is 15 and the size 22, which leaves 22 - 15 - 4 = 3 characters, "bbb".
    if (line.size() < start + end.size() ||
        line.compare(line.size() - end.size(), end.size(), end) != 0)
        return false;
    out->payload = line.substr(start, line.size() - start - end.size());
    // The test for empty comes first because payload[0] is used next; text of another thread
    // inside the payload shows as a second character.
    return !out->payload.empty() &&
           out->payload.find_first_not_of(out->payload[0]) == std::string::npos;
}

class LogWriterTest : public wren::test::LogTest {};

// The directory must stay empty, so not even a lock file may appear. BeginLine returns null here,
// which callers have to expect.
TEST_F(LogWriterTest, WithoutKeyNothingIsWrittenAnywhere) {
    settings_ = CLogSettings::Acquire(wren::test::kTestLogClass);
    CLog log;
    testing::internal::CaptureStderr();
    log.Log(0x80000040, "error line");
    log.LogF(0x10000040, "%s", "normal line");
    EXPECT_EQ(log.BeginLine(0x80000040), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// No level is set, so the default mask lets the two error lines through. The banner is not settled
// here, and the raw text shows CR LF inside it as well as after the lines.
TEST_F(LogWriterTest, DefaultFileInTheTemporaryDirectoryWithCrLf) {
    LogValues v;
    v.enabled = 1;
    v.destination = 1;
    Configure(v);
    CLog log;
    EXPECT_EQ(log.LogPath(), dir_.file("heron.log"));
    log.Log(0x80000040, "first");
    log.LogF(0x80000040, "second %d", 2);
    const std::string raw = ReadFile(dir_.file("heron.log"));
    EXPECT_EQ(raw, "\r\n**********************************\r\n**** PID=0x" +
                       Hex(GetCurrentProcessId()) + "(" + wren::ExecutablePath() + "), TID=0x" +
                       Hex(GetCurrentThreadId()) +
                       " ****\r\n**********************************\r\n\r\nfirst\r\nsecond 2\r\n");
}

// The default log and its lock file live in the shared temporary directory: a link planted in
// their place, or another user's file there, is neither followed nor written, and the lines are
// lost rather than appended to a file the user did not mean.
TEST_F(LogWriterTest, DefaultFileRefusesLinksAndOtherUsersFiles) {
    const std::string log = dir_.file("heron.log");
    const std::string victim = dir_.file("victim.txt");
    struct Case {
        const char* label;
        std::string planted;  // the name the link or file stands in for
        bool victimExists;    // else the link dangles and nothing may appear there
        bool otherUser;       // a file of another user instead of a link
    };
    const Case cases[] = {
        {"link to a file", log, true, false},
        {"dangling link", log, false, false},
        {"another user's log", log, true, true},
        {"link in place of the lock file", log + ".lock", false, false},
    };
    LogValues v;
    v.enabled = 1;
    v.destination = 1;
    Configure(v);
    // The order of the cases matters: the check after the loop reads the log left by the last one,
    // where the lock file is a link.
    for (const Case& c : cases) {
        if (c.otherUser && geteuid() != 0)
            continue;  // handing a file to another user needs the superuser
        for (const std::string& name : {log, log + ".lock", victim}) std::filesystem::remove(name);
        if (c.victimExists)
            WriteFile(victim, "precious");
        if (c.otherUser) {
            WriteFile(c.planted, "theirs");
            ASSERT_EQ(chown(c.planted.c_str(), 12345, 12345), 0);
        } else {
            std::filesystem::create_symlink(victim, c.planted);
        }
        {
            CLog writer;
            writer.Log(0x80000040, "line");
        }
        if (c.victimExists) {
            EXPECT_EQ(ReadFile(victim), "precious") << c.label;
        } else {
            // Opening a dangling link with creation allowed would make the victim, so its absence
            // shows that the link was not followed.
            EXPECT_FALSE(FileExists(victim)) << c.label;
        }
        if (c.otherUser) {
            EXPECT_EQ(ReadFile(c.planted), "theirs") << c.label;
        }
    }
    // With the lock file refused the line still goes to the log itself.
    EXPECT_NE(ReadFile(log).find("line"), std::string::npos);
}

TEST_F(LogWriterTest, WriterAttachesWhenTheSettingsAppear) {
    Configure(AllLinesTo(LogPath()));
    ReleaseSettings();
    CLog log;  // no settings object yet
    EXPECT_EQ(log.BeginLine(0x80000040), nullptr);
    Configure(AllLinesTo(LogPath()));
    SettleBanner(log);
    log.Log(0x80000040, "now");
    EXPECT_EQ(FromCrLf(ReadFile(LogPath())), "now\n");
}

// The same writer moves from one settings object to the next. "kept" has no banner because the
// last line written still came from this thread of this process.
TEST_F(LogWriterTest, WriterOutlivesItsSettingsAndFollowsTheNextOnes) {
    Configure(AllLinesTo(LogPath()));
    CLog log;
    SettleBanner(log);
    ReleaseSettings();
    log.Log(0x80000040, "lost");  // no settings: no line, and no use of the old object
    EXPECT_FALSE(FileExists(LogPath()));
    Configure(AllLinesTo(dir_.file("other.log")));
    log.Log(0x80000040, "kept");
    EXPECT_EQ(FromCrLf(ReadFile(dir_.file("other.log"))), "kept\n");
}

struct MaskCase {
    std::optional<DWORD> mask;
    std::string expected;
};

TEST_F(LogWriterTest, LevelMaskSelectsLines) {
    const MaskCase cases[] = {
        {std::nullopt, "error\ntrace error\n"},
        {0x90000042, "general\ntrace\nerror\ntrace error\n"},
        {0x10000010, "dump\n"},
        {0x10000048, "general\ndefault\n"},
    };
    {
        // A separate writer is enough to settle the banner for the loop: each new CLog there
        // writes from the same process and thread.
        Configure(AllLinesTo(LogPath()));
        CLog settle;
        SettleBanner(settle);
    }
    for (const auto& c : cases) {
        LogValues v = AllLinesTo(LogPath());
        v.level = c.mask;
        // AllLinesTo stored a level before the loop and WriteValues leaves unset values alone, so
        // the default mask applies only once the value is deleted.
        if (!c.mask) {
            wren::RegKey key;
            key.Open(HKEY_LOCAL_MACHINE, wren::log::SettingsKeyPath(wren::test::kTestLogClass),
                     KEY_ALL_ACCESS);
            if (key)
                RegDeleteValueA(key.get(), "LogLevel");
        }
        Configure(v);
        CLog log;
        log.Log(0x10000040, "general");
        log.Log(0x10000002, "trace");
        log.Log(0x10000010, "dump");
        // Level 0 completes to 0x10000008, which of these masks only 0x10000048 grants.
        log.Log(0, "default");
        log.Log(0x80000040, "error");
        log.Log(0x80000002, "trace error");
        EXPECT_EQ(FromCrLf(ReadFile(LogPath())), c.expected) << std::hex << c.mask.value_or(0);
        std::filesystem::remove(LogPath());
    }
}

// Log and LogF end the line and indent it by five spaces for each EnterTrace still open; LogRawF
// does neither, so "raw1 raw2" runs on into "after raw".
TEST_F(LogWriterTest, LineOperations) {
    Configure(AllLinesTo(LogPath()));
    CLog log;
    SettleBanner(log);
    log.Log(0x80000040, "text");
    log.Log("default level");
    log.LogF(0x80000040, "%d-%s", 5, "x");
    log.LogDefaultF("%04d", 7);
    log.LogRawF(0x80000040, "raw%d ", 1);
    log.LogRawF(0x80000040, "raw%d", 2);
    log.Log("after raw");
    wren::log::EnterTrace();
    wren::log::EnterTrace();
    log.Log("two deep");
    log.LogF(0x80000040, "%s", "two deep formatted");
    log.LogRawF(0x80000040, "raw deep\n");
    wren::log::LeaveTrace();
    log.Log("one deep");
    wren::log::LeaveTrace();
    EXPECT_EQ(FromCrLf(ReadFile(LogPath())),
              "text\ndefault level\n5-x\n0007\nraw1 raw2after raw\n          two deep\n"
              "          two deep formatted\nraw deep\n     one deep\n");
}

// The cut leaves kFormatBufferSize - 1 characters, and the line end is still added, so the next
// line starts on its own.
TEST_F(LogWriterTest, FormattedTextLongerThanTheBufferIsCut) {
    Configure(AllLinesTo(LogPath()));
    CLog log;
    SettleBanner(log);
    const std::string huge(3 * wren::log::kFormatBufferSize, 'y');
    log.LogF(0x80000040, "%s", huge.c_str());
    log.Log(0x80000040, "next");
    EXPECT_EQ(FromCrLf(ReadFile(LogPath())),
              std::string(wren::log::kFormatBufferSize - 1, 'y') + "\nnext\n");
}

TEST_F(LogWriterTest, PlainTextIsNotCut) {
    Configure(AllLinesTo(LogPath()));
    CLog log;
    SettleBanner(log);
    const std::string huge(2 * wren::log::kFormatBufferSize, 'z');
    log.Log(0x80000040, huge.c_str());
    EXPECT_EQ(FromCrLf(ReadFile(LogPath())), huge + "\n");
}

TEST_F(LogWriterTest, PendingLinesAreCommittedByTheDestructor) {
    Configure(AllLinesTo(LogPath()));
    {
        CLog log;
        SettleBanner(log);
        // A writer can have two lines open at once. The order of the commits decides the order in
        // the file, so "second" comes first and the destructor adds the one left open.
        CLogLine* first = log.BeginLine(0x80000040);
        CLogLine* second = log.BeginLine(0x80000040);
        ASSERT_TRUE(first && second);
        first->Append("first\n");
        second->Append("second\n");
        log.Commit(second);
        EXPECT_EQ(FromCrLf(ReadFile(LogPath())), "second\n");
    }
    EXPECT_EQ(FromCrLf(ReadFile(LogPath())), "second\nfirst\n");
}

// The refused line stays open and intact, and its own writer can still commit it. Settling through
// log covers other too, as both write from this thread.
TEST_F(LogWriterTest, ALineOfAnotherWriterIsNotCommitted) {
    Configure(AllLinesTo(LogPath()));
    CLog log;
    CLog other;
    SettleBanner(log);
    CLogLine* line = other.BeginLine(0x80000040);
    ASSERT_NE(line, nullptr);
    line->Append("from other\n");
    log.Commit(line);  // not its line: ignored
    EXPECT_FALSE(FileExists(LogPath()));
    other.Commit(line);
    EXPECT_EQ(FromCrLf(ReadFile(LogPath())), "from other\n");
}

TEST_F(LogWriterTest, BannerBeforeEveryThreadSwitch) {
    Configure(AllLinesTo(LogPath()));
    CLog log;
    const DWORD mainThread = GetCurrentThreadId();
    DWORD workerThread = 0;
    log.Log(0x80000040, "main 1");
    std::thread worker([&] {
        workerThread = GetCurrentThreadId();
        log.Log(0x80000040, "worker 1");
        log.Log(0x80000040, "worker 2");
    });
    worker.join();
    log.Log(0x80000040, "main 2");
    log.Log(0x80000040, "main 3");
    EXPECT_EQ(FromCrLf(ReadFile(LogPath())),
              Banner(mainThread, true) + "main 1\n" + Banner(workerThread, true) +
                  "worker 1\nworker 2\n" + Banner(mainThread, true) + "main 2\nmain 3\n");
}

TEST_F(LogWriterTest, BannerAfterAnotherProcessOnTheSameThreadId) {
    Configure(AllLinesTo(LogPath()));
    CLog log;
    SettleBanner(log);
    // Another process whose last line came from a thread of our id.
    int fd = shm_open(wren::log::BannerSegmentName().c_str(), O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    void* p = mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(p, MAP_FAILED);
    // Changes just the process id in the first LONG and leaves the thread id, so the writer sees a
    // new process on a known thread and prints the banner with two id lines.
    static_cast<volatile LONG*>(p)[0] = static_cast<LONG>(GetCurrentProcessId() + 1);
    munmap(p, 8);
    log.Log(0x80000040, "line");
    EXPECT_EQ(FromCrLf(ReadFile(LogPath())), Banner(GetCurrentThreadId(), false) + "line\n");
}

TEST_F(LogWriterTest, DebuggerOutputGoesToStandardError) {
    LogValues v = AllLinesTo(LogPath());
    v.destination = 2;
    Configure(v);
    CLog log;
    // The banner goes to standard error here, so it is captured and thrown away together with the
    // first line.
    testing::internal::CaptureStderr();
    log.Log(0x80000040, "settle");
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    log.LogF(0x80000040, "to the debugger %d", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to the debugger 1\n");
    EXPECT_FALSE(FileExists(LogPath()));
}

TEST_F(LogWriterTest, AFileThatCannotBeOpenedLosesTheLineOnly) {
    LogValues v = AllLinesTo(dir_.file("missing-dir/test.log"));
    v.destination = 3;
    Configure(v);
    CLog log;
    testing::internal::CaptureStderr();
    log.Log(0x80000040, "still on stderr");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("still on stderr\n"), std::string::npos);
}

TEST_F(LogWriterTest, ThreadsSharingAWriterNeverMixTheirText) {
    Configure(AllLinesTo(LogPath()));
    CLog log;
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    // Each thread has its own letter and length, such as 200 times 'c' for t = 2, so a mixed or
    // cut payload can be told. t is captured by value because the loop goes on to change it.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            const std::string payload(100 + 50 * t, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                log.LogF(0x80000040, "thread=%d seq=%d %s end", t, i, payload.c_str());
        });
    for (auto& th : threads) th.join();

    // One set for each thread shows both kinds of error: a repeated line fails the insert, and a
    // lost one leaves fewer than 300 numbers.
    std::map<int, std::set<int>> seen;
    for (const std::string& line : SplitCrLf(ReadFile(LogPath()))) {
        if (IsBannerOrBlank(line))
            continue;
        NumberedLine parsed;
        ASSERT_TRUE(ParseNumbered(line, "thread", &parsed)) << line.substr(0, 80);
        const int t = parsed.tag;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 80);
        EXPECT_EQ(parsed.payload, std::string(100 + 50 * t, static_cast<char>('a' + t)));
        EXPECT_TRUE(seen[t].insert(parsed.seq).second);
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t].size(), size_t(kLines)) << t;
}

// ---- Rolling ----------------------------------------------------------------------------------

class LogRollTest : public wren::test::LogTest {
  protected:
    void ConfigureRolling(DWORD sizeKB, DWORD rollCount) {
        LogValues v = AllLinesTo(LogPath());
        v.sizeKB = sizeKB;
        v.rollCount = rollCount;
        Configure(v);
        CLog settle;  // another writer, so the test's writer counts its own commits only
        SettleBanner(settle);
    }
    std::string Rolled(int n) const { return LogPath() + "." + std::to_string(n); }
    // Up to 999 the text has 16 characters, 18 with CR LF, so 101 lines make 1818 bytes, past a
    // limit of 1024.
    static std::string Numbered(int i) {
        char text[32];
        std::snprintf(text, sizeof text, "line %03d padding", i);
        return text;
    }
};

TEST_F(LogRollTest, RollsOnThe102ndLineAndShiftsTheCopies) {
    ConfigureRolling(1, 2);
    WriteFile(Rolled(1), "old one\n");
    WriteFile(Rolled(2), "old two\n");
    CLog log;
    std::string expected;
    for (int i = 1; i <= 101; ++i) {
        log.Log(0x80000040, Numbered(i).c_str());
        expected += Numbered(i) + "\r\n";
    }
    // The file is already over the limit, but a writer tests the size at its 102nd commit, so
    // nothing has moved yet.
    ASSERT_EQ(ReadFile(LogPath()), expected);
    ASSERT_GT(expected.size(), 1024u);
    EXPECT_EQ(ReadFile(Rolled(1)), "old one\n");

    log.Log(0x80000040, "line 102");
    EXPECT_FALSE(FileExists(LogPath()));
    EXPECT_EQ(ReadFile(Rolled(1)), expected +
                                       "line 102\r\n\r\nTime To Roll!! RollSize= 1024 , "
                                       "Current Log Size= " +
                                       std::to_string(expected.size()));
    // With a count of 2, the old .1 moves to .2 and the former .2 is lost.
    EXPECT_EQ(ReadFile(Rolled(2)), "old one\n");
    EXPECT_FALSE(FileExists(Rolled(3)));

    log.Log(0x80000040, "line 103");
    EXPECT_EQ(ReadFile(LogPath()), "line 103\r\n");
}

TEST_F(LogRollTest, SmallFileWaitsForTheNextSizeTest) {
    ConfigureRolling(1, 1);
    CLog log;
    for (int i = 1; i <= 102; ++i) log.Log(0x80000040, "short");  // 102 * 7 bytes < 1024
    EXPECT_FALSE(FileExists(Rolled(1)));
    // At the 102nd commit the file holds at most 714 bytes, so nothing rolls. By the 203rd it has
    // 1421, over the limit, but the next test is due at twice 102 commits, the 204th.
    for (int i = 103; i <= 203; ++i) log.Log(0x80000040, "short");
    EXPECT_FALSE(FileExists(Rolled(1)));
    log.Log(0x80000040, "short");  // the 204th commit tests again
    EXPECT_TRUE(FileExists(Rolled(1)));
    EXPECT_FALSE(FileExists(LogPath()));
}

TEST_F(LogRollTest, SizeZeroNeverRolls) {
    ConfigureRolling(0, 2);
    CLog log;
    for (int i = 1; i <= 250; ++i) log.Log(0x80000040, Numbered(i).c_str());
    EXPECT_FALSE(FileExists(Rolled(1)));
}

struct RollCountCase {
    DWORD registryCount;
    int existingCopies;                 // files .1 .. .n before the roll
    std::vector<std::string> expected;  // contents of .1 .. after the roll ("" = absent)
};

// Counts are limited to 1 through 5, and copies above the count are left as they are. With 2, "old
// 1" moves to .2, "old 2" is lost and .3 keeps "old 3"; with 9 taken as 5, .6 stays.
TEST_F(LogRollTest, RollCountLimits) {
    const RollCountCase cases[] = {
        {0, 2, {"rolled", "old 2"}},
        {1, 2, {"rolled", "old 2"}},
        {2, 3, {"rolled", "old 1", "old 3"}},
        {3, 1, {"rolled", "old 1", ""}},
        {9, 6, {"rolled", "old 1", "old 2", "old 3", "old 4", "old 6"}},
    };
    for (const auto& c : cases) {
        ConfigureRolling(1, c.registryCount);
        for (int n = 1; n <= 7; ++n) std::filesystem::remove(Rolled(n));
        for (int n = 1; n <= c.existingCopies; ++n)
            WriteFile(Rolled(n), "old " + std::to_string(n));
        {
            // A new writer for each row starts its commit count at zero, so 102 lines just reach
            // the size test.
            CLog log;
            for (int i = 1; i <= 102; ++i) log.Log(0x80000040, Numbered(i).c_str());
        }
        for (size_t n = 1; n <= c.expected.size(); ++n) {
            const std::string& want = c.expected[n - 1];
            if (want.empty()) {
                EXPECT_FALSE(FileExists(Rolled(n))) << c.registryCount << " ." << n;
            } else if (want == "rolled") {
                EXPECT_NE(ReadFile(Rolled(n)).find("Time To Roll!!"), std::string::npos)
                    << c.registryCount;
            } else {
                EXPECT_EQ(ReadFile(Rolled(n)), want) << c.registryCount << " ." << n;
            }
        }
        EXPECT_FALSE(FileExists(LogPath()));
    }
}

TEST_F(LogRollTest, SeveralProcessesShareOneRollingLog) {
    ConfigureRolling(1, 5);
    constexpr int kChildren = 4;
    // A second size test would come at commit 204, beyond 150, so four children roll at most four
    // times and five copies are enough to hold them.
    constexpr int kLines = 150;  // one roll per child at most: no copy is ever deleted
    const std::string segment = wren::log::BannerSegmentName();
    wren::test::RunAppendChildren(WREN_LOG_APPEND_CHILD, segment, kChildren, kLines);

    // The first child at its 102nd commit finds at least its own 101 lines of over 150 bytes, so
    // one roll is certain.
    EXPECT_TRUE(FileExists(Rolled(1)));
    std::map<int, std::set<int>> seen;
    std::vector<std::string> files;
    for (int n = 5; n >= 1; --n) files.push_back(Rolled(n));
    files.push_back(LogPath());
    for (const std::string& file : files) {
        // How many rolls happen depends on timing, so some copies may be absent.
        if (!FileExists(file))
            continue;
        const std::string text = ReadFile(file);
        for (const std::string& line : SplitCrLf(text)) {
            if (IsBannerOrBlank(line) || line.rfind("Time To Roll!! ", 0) == 0)
                continue;
            NumberedLine parsed;
            ASSERT_TRUE(ParseNumbered(line, "child", &parsed))
                << file << ": " << line.substr(0, 80);
            EXPECT_EQ(parsed.payload, std::string(150, 'x'));
            EXPECT_TRUE(seen[parsed.tag].insert(parsed.seq).second) << line;
        }
    }
    // With the insert above, this shows that no line was lost or doubled, whichever file it ended
    // in.
    for (int c = 0; c < kChildren; ++c) EXPECT_EQ(seen[c].size(), size_t(kLines)) << c;
}

}  // namespace
