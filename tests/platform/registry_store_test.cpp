// The store behind the registry: damaged, unreadable and missing files, and several writers.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "tests/support/test_support.h"

namespace {

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// Every kind of call answers `expected` on a broken store, none crashes.
void ExpectEveryCallFails(LONG expected) {
    // The handle starts as null, so the check after the failed create holds whether the call
    // leaves the output alone or clears it.
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              expected);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), expected);
    DWORD v = 1;
    EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v),
                             sizeof v),
              expected);
    DWORD size = sizeof v;
    EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "V", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&v), &size),
              expected);
    char name[32];
    DWORD len = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name, &len, nullptr, nullptr, nullptr, nullptr),
              expected);
    EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software"), expected);
    // The wrapper has to pass the same error through and stay empty, so that a test of the object
    // itself comes out false after a failed create.
    wren::RegKey rk;
    EXPECT_EQ(rk.Create(HKEY_LOCAL_MACHINE, "Software\\Y"), expected);
    EXPECT_FALSE(rk);
}

// SQLite's own check of the file finds nothing wrong. It runs in a child process: the registry
// has a SQLite of its own inside, and a second copy closing the file in this process would drop
// the POSIX locks the first one holds on it.
void ExpectIntact(const std::string& path) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child cannot report through the test framework, as its failures would be recorded in a
    // copy of the parent's state. It boils the check down to an exit status, which the parent
    // turns into an expectation.
    if (pid == 0) {
        sqlite3* db = nullptr;
        int ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
        sqlite3_stmt* check = nullptr;
        // Each step runs only if the one before it succeeded, so a failed open or prepare never
        // reaches the step call. Finalize and close below run either way; SQLite accepts a null
        // statement and a null connection there.
        ok = ok &&
             sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK;
        // A sound database makes integrity_check answer with a single row holding "ok", while a
        // damaged one gives rows describing the problems. Looking at the first row is therefore
        // enough.
        ok = ok && sqlite3_step(check) == SQLITE_ROW &&
             std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
        sqlite3_finalize(check);
        sqlite3_close(db);
        // _exit leaves out the exit handlers and static destructors copied from the parent, among
        // them the registry's own, which would otherwise run in the child on the parent's open
        // store.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "integrity check of " << path;
}

class RegistryStoreTest : public ::testing::Test {
  protected:
    wren::test::ScopedRegistry registry_;  // restores the store afterwards
    wren::test::TempDir dir_;

    // A store with content, closed again.
    std::string MakeGoodStore(const std::string& name) {
        // Switches the registry to a new file, fills it and switches back to the fixture's store.
        // The caller gets a path that the registry is no longer using, and has to call
        // SetRegistryPath itself to test it.
        std::string path = dir_.file(name);
        wren::SetRegistryPath(path);
        wren::RegKey key;
        EXPECT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Good"), ERROR_SUCCESS);
        // The values spread the store over many pages. Even at one byte a character they come to
        // 200 * 200 = 40,000 bytes, beyond the first 20,480 bytes in which
        // OverwrittenPagesNeverCrash does its damage.
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(key.SetString("Value" + std::to_string(i), std::string(200, 'x')),
                      ERROR_SUCCESS);
        key.Close();
        // The file has to be closed before callers damage it, change its mode or let another
        // SQLite alter it; otherwise they would work against a live connection and its cached
        // pages.
        wren::SetRegistryPath(registry_.path());  // closes the file
        return path;
    }
};

TEST_F(RegistryStoreTest, FileThatIsNotADatabaseIsReportedAsBad) {
    std::string path = dir_.file("garbage.db");
    // A SQLite file begins with a fixed signature text. These 8192 equal bytes lack it, yet are
    // long enough that the file cannot pass for an empty, new database.
    WriteFile(path, std::string(8192, '\x5A'));
    wren::SetRegistryPath(path);
    ExpectEveryCallFails(ERROR_BADDB);
}

TEST_F(RegistryStoreTest, DatabaseWithAnotherSchemaIsReportedAsBad) {
    std::string path = dir_.file("foreign.db");
    // Using the test's own SQLite in this process is possible here because the registry learns of
    // the path only after this connection is closed, so the two never hold the file at once.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The file is a valid database and even has a table called keys, as the store does, but with
    // other columns. Finding a table of that name must not be enough to accept the file.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE keys(x); INSERT INTO keys VALUES(1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    wren::SetRegistryPath(path);
    ExpectEveryCallFails(ERROR_BADDB);
}

TEST_F(RegistryStoreTest, StoreWhoseTablesAnotherProgramChangedIsReportedAsBad) {
    // One change takes a whole table away, the other keeps both tables and renames one column. The
    // first letter of each statement goes into the file name, giving alteredD.db and alteredA.db,
    // so the second round does not meet the first round's file.
    for (const char* change : {"DROP TABLE vals", "ALTER TABLE keys RENAME COLUMN folded TO f"}) {
        const std::string path = MakeGoodStore(std::string("altered") + change[0] + ".db");
        // The change is made in a child for the reason given at ExpectIntact: this process has
        // already used the file through the registry's SQLite.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            sqlite3* db = nullptr;
            const bool ok =
                sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, change, nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(db);
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Without proof that the statement took effect, a failure below could mean merely that the
        // store was still good.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << change;
        wren::SetRegistryPath(path);
        SCOPED_TRACE(change);
        ExpectEveryCallFails(ERROR_BADDB);
    }
}

TEST_F(RegistryStoreTest, OverwrittenPagesNeverCrash) {
    std::string path = MakeGoodStore("damaged.db");
    {
        // Opening for both input and output keeps the present content. With output alone the
        // stream would cut the file to nothing, and the test would see an empty file instead of a
        // damaged one.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // The junk covers bytes 8192 to 20479. With pages of 4096 bytes these are the third to
        // fifth pages, so the file header in the first page stays valid and the damage shows up
        // only when the pages are read.
        f.seekp(4096 * 2);
        std::string junk(4096 * 3, '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    wren::SetRegistryPath(path);
    wren::RegKey key;
    LONG rc = key.Open(HKEY_LOCAL_MACHINE, "Software\\Good");
    if (rc == ERROR_SUCCESS) {
        // The damage may lie in the values only: each read fails cleanly or gives the value.
        for (int i = 0; i < 200; ++i) {
            auto text = key.GetString("Value" + std::to_string(i));
            // A missing value is accepted, since its page may be among those overwritten. Wrong
            // text is not: whatever is returned has to equal what MakeGoodStore wrote.
            if (text) {
                EXPECT_EQ(*text, std::string(200, 'x'));
            }
        }
    } else {
        EXPECT_TRUE(rc == ERROR_BADDB || rc == ERROR_FILE_NOT_FOUND) << rc;
    }
}

TEST_F(RegistryStoreTest, TruncatedFileNeverCrashes) {
    std::string path = MakeGoodStore("truncated.db");
    // Leaves 4196 bytes: with 4096-byte pages, the first page and 100 bytes of the second. The
    // header is still there but speaks of a longer file, so the file is recognised as a database
    // and fails on reading further.
    ASSERT_EQ(truncate(path.c_str(), 4096 + 100), 0);
    wren::SetRegistryPath(path);
    wren::RegKey key;
    LONG rc = key.Open(HKEY_LOCAL_MACHINE, "Software\\Good");
    EXPECT_NE(rc, ERROR_SUCCESS);
    EXPECT_TRUE(rc == ERROR_BADDB || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_CANTREAD) << rc;
}

TEST_F(RegistryStoreTest, StoreThatCannotBeCreatedGivesCantWrite) {
    std::string blocker = dir_.file("plainfile");
    WriteFile(blocker, "x");
    // The path leads through a plain file, so the directory below it cannot be made. Unlike
    // missing permissions, this stops the superuser too, and the test needs no skip.
    wren::SetRegistryPath(blocker + "/sub/registry.db");
    ExpectEveryCallFails(ERROR_CANTWRITE);
}

TEST_F(RegistryStoreTest, DirectoryInPlaceOfTheFileGivesCantRead) {
    wren::SetRegistryPath(dir_.path());
    ExpectEveryCallFails(ERROR_CANTREAD);
}

TEST_F(RegistryStoreTest, UnreadableFileGivesCantRead) {
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    std::string path = MakeGoodStore("locked.db");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    wren::SetRegistryPath(path);
    ExpectEveryCallFails(ERROR_CANTREAD);
    chmod(path.c_str(), 0600);
}

TEST_F(RegistryStoreTest, MissingStoreAndDirectoriesAreCreated) {
    std::string path = dir_.file("a/b/c/registry.db");
    wren::SetRegistryPath(path);
    wren::RegKey key;
    // A store that does not exist yet is not an error of its own: opening a key in it answers as
    // for a missing key, and the same object can then be used to create it.
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software"), ERROR_SUCCESS);
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    struct stat info {};
    // The middle level is examined, not the directory that holds the file, so the mode is checked
    // on a directory that was made along the way.
    ASSERT_EQ(stat(dir_.file("a/b").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);  // a state directory is the user's own
}

TEST_F(RegistryStoreTest, RepairedStoreWorksAgain) {
    std::string path = dir_.file("later.db");
    WriteFile(path, std::string(4096, 'Z'));
    wren::SetRegistryPath(path);
    wren::RegKey key;
    EXPECT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software"), ERROR_BADDB);
    // The file is replaced without another SetRegistryPath. The create that follows can succeed
    // only if the earlier ERROR_BADDB was not remembered for this path and the store is opened
    // anew.
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software"), ERROR_SUCCESS);
}

// ---- several writers --------------------------------------------------------------------------

constexpr int kWriters = 4;
// Must stay at or below 1000, because WriteShare stores writer * 1000 + i and the ranges of two
// writers would otherwise overlap.
constexpr int kValuesPerWriter = 60;

// One writer's share: its own key with values, and values in a key everybody writes to.
bool WriteShare(int writer) {
    // Reports by return value, since it runs in forked children and in threads: the first becomes
    // an exit status, the second an entry in a vector that the main thread checks.
    std::string own = "Software\\Writers\\W" + std::to_string(writer);
    for (int i = 0; i < kValuesPerWriter; ++i) {
        // Both keys are created or opened again in each round, so the writers compete over key
        // creation and lookup as well as over the values.
        wren::RegKey key;
        if (key.Create(HKEY_LOCAL_MACHINE, own) != ERROR_SUCCESS)
            return false;
        // The number identifies writer and round: writer 2 in round 5 stores 2005. A value that
        // landed in another writer's key would be noticed by ExpectEverySharePresent.
        if (key.SetDword("V" + std::to_string(i), static_cast<DWORD>(writer * 1000 + i)) !=
            ERROR_SUCCESS)
            return false;
        wren::RegKey shared;
        if (shared.Create(HKEY_LOCAL_MACHINE, "Software\\Writers\\Shared") != ERROR_SUCCESS)
            return false;
        // Names such as W2_5 differ between writers, so nobody overwrites another's value and a
        // plain count of the shared key shows whether a write was lost.
        if (shared.SetString("W" + std::to_string(writer) + "_" + std::to_string(i), "x") !=
            ERROR_SUCCESS)
            return false;
    }
    return true;
}

void ExpectEverySharePresent() {
    for (int w = 0; w < kWriters; ++w) {
        wren::RegKey key;
        ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Writers\\W" + std::to_string(w)),
                  ERROR_SUCCESS);
        for (int i = 0; i < kValuesPerWriter; ++i)
            EXPECT_EQ(key.GetDword("V" + std::to_string(i)),
                      std::optional<DWORD>(static_cast<DWORD>(w * 1000 + i)));
    }
    wren::RegKey shared;
    ASSERT_EQ(shared.Open(HKEY_LOCAL_MACHINE, "Software\\Writers\\Shared"), ERROR_SUCCESS);
    // With 4 writers of 60 values each the shared key has to hold exactly 240.
    EXPECT_EQ(shared.Values().size(), static_cast<size_t>(kWriters * kValuesPerWriter));
}

TEST_F(RegistryStoreTest, SeveralProcessesWritingAtOnceLoseNothing) {
    // The parent has the store open before forking: the children must not share its connection.
    wren::RegKey warm;
    ASSERT_EQ(warm.Create(HKEY_LOCAL_MACHINE, "Software\\Writers"), ERROR_SUCCESS);
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            _exit(WriteShare(w) ? 0 : 1);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ExpectEverySharePresent();
    // The parent's handle from before the fork still works and sees what the children made: W0 to
    // W3 and Shared, five subkeys.
    EXPECT_EQ(warm.SubKeys().size(), static_cast<size_t>(kWriters + 1));

    ExpectIntact(registry_.path());
}

TEST_F(RegistryStoreTest, WritesOfAnEndedProcessAreInTheFileAlone) {
    // A store of its own, so that this process holds no connection to it.
    const std::string path = dir_.file("exit.db");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The path is set in the child alone. The parent goes on using the fixture's store until
        // it switches to the copy at the end.
        wren::SetRegistryPath(path);
        wren::RegKey key;
        const bool written = key.Create(HKEY_LOCAL_MACHINE, "Software\\AtExit") == ERROR_SUCCESS &&
                             key.SetDword("N", 7) == ERROR_SUCCESS;
        std::exit(written ? 0 : 1);  // not _exit: the exit handlers are what is tested
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A journal or log may stay behind, but empty: everything is in the file itself.
    for (const char* suffix : {"-journal", "-wal"}) {
        // For a missing file file_size sets the error code, which counts as a pass here: gone and
        // empty both mean that nothing was left outside the main file.
        std::error_code ec;
        const auto size = std::filesystem::file_size(path + suffix, ec);
        EXPECT_TRUE(ec || size == 0) << suffix << " " << size;
    }
    ExpectIntact(path);
    // The file alone, without the log beside it, holds the write.
    const std::string alone = dir_.file("alone.db");
    std::filesystem::copy_file(path, alone);
    wren::SetRegistryPath(alone);
    wren::RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\AtExit"), ERROR_SUCCESS);
    EXPECT_EQ(key.GetDword("N"), std::optional<DWORD>(7));
}

TEST_F(RegistryStoreTest, ProcessThatOnlyReadsLeavesTheJournalAlone) {
    const std::string path = MakeGoodStore("reader.db");
    auto runChild = [&](bool write) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            wren::SetRegistryPath(path);
            wren::RegKey key;
            // The reading run asks for full access as well, so it shows that the right to write
            // does not by itself touch the journal; an actual write is needed.
            bool ok =
                key.Open(HKEY_LOCAL_MACHINE, "Software\\Good", KEY_ALL_ACCESS) == ERROR_SUCCESS &&
                key.GetString("Value0") == std::string(200, 'x');
            if (write)
                ok = ok && key.SetDword("Written", 1) == ERROR_SUCCESS;
            // A normal exit, so the registry's closing work at exit is part of what must leave the
            // journal in place.
            std::exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    auto expectNoLog = [&] {
        struct stat ignored {};
        EXPECT_NE(stat((path + "-wal").c_str(), &ignored), 0);
        EXPECT_NE(stat((path + "-shm").c_str(), &ignored), 0);
    };
    runChild(true);
    struct stat journal {};
    ASSERT_EQ(stat((path + "-journal").c_str(), &journal), 0);
    EXPECT_EQ(journal.st_size, 0);  // emptied by the commit, kept for the next one
    expectNoLog();
    // A reader finds the empty journal and keeps it: nothing created or removed.
    runChild(false);
    struct stat journalAfter {};
    ASSERT_EQ(stat((path + "-journal").c_str(), &journalAfter), 0);
    // The same inode number shows that this is still the writer's file, not one deleted and
    // created again under the same name.
    EXPECT_EQ(journalAfter.st_ino, journal.st_ino);
    EXPECT_EQ(journalAfter.st_size, 0);
    expectNoLog();
}

// SQLite's own write-version byte of the file: 2 while it is in WAL mode, 1 with a rollback
// journal.
int WriteVersion(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The buffer is zeroed, so a missing or too short file gives 0, which matches neither of the
    // two modes.
    char header[20] = {};
    in.read(header, sizeof header);
    return header[18];
}

// Puts the store in WAL mode, as earlier builds kept it. With `holdOpen`, the child keeps its
// connection until `release` is closed; its pid is returned and `ready` is closed once it is open.
pid_t PutInWalMode(const std::string& path, bool holdOpen, int* releaseFd) {
    // No byte is ever sent through these pipes. The signal is end-of-file, which a reader gets
    // once every copy of the write end is closed; that is why both sides must close the ends they
    // do not use.
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        // If the child kept its own copy of this write end, its read below would wait for itself
        // and never end.
        close(release[1]);
        sqlite3* db = nullptr;
        // The journal mode is recorded in the database file and outlasts the connection. The
        // SELECT then makes the connection read the database in the new mode, so it is really in
        // use when the parent goes on.
        bool ok =
            sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "SELECT count(*) FROM keys", nullptr, nullptr, nullptr) == SQLITE_OK;
        // Closed after a failure too, so the parent does not hang; it learns of the failure from
        // the exit status.
        close(ready[1]);
        char byte;
        if (holdOpen)
            while (read(release[0], &byte, 1) > 0) {
            }
        sqlite3_close(db);
        _exit(ok ? 0 : 1);
    }
    // The parent's copy has to go before the loop below, which would otherwise wait for an
    // end-of-file that cannot come.
    close(ready[1]);
    close(release[0]);
    char byte;
    while (read(ready[0], &byte, 1) > 0) {
    }
    close(ready[0]);
    *releaseFd = release[1];
    // The caller owns the descriptor in releaseFd and has to close it before waiting for a child
    // that holds the store open.
    return pid;
}

bool ChildSucceeded(pid_t pid) {
    // A child ended by a signal counts as failed, because the exit status is looked at only after
    // a normal exit.
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(RegistryStoreTest, StoreLeftInWalModeIsConvertedWhenNobodyElseHasItOpen) {
    const std::string path = MakeGoodStore("wal.db");
    EXPECT_EQ(WriteVersion(path), 1);
    int release = -1;
    const pid_t pid = PutInWalMode(path, false, &release);
    ASSERT_GT(pid, 0);
    close(release);
    ASSERT_TRUE(ChildSucceeded(pid));
    ASSERT_EQ(WriteVersion(path), 2);

    wren::SetRegistryPath(path);
    wren::RegKey key;
    // Opening the key is what brings the conversion about; nothing is written to the registry
    // between the two checks of the mode.
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Good", KEY_ALL_ACCESS), ERROR_SUCCESS);
    EXPECT_EQ(key.GetString("Value199"), std::string(200, 'x'));
    EXPECT_EQ(WriteVersion(path), 1);
    struct stat ignored {};
    EXPECT_NE(stat((path + "-wal").c_str(), &ignored), 0);  // folded in and removed
    key.Close();
    wren::SetRegistryPath(registry_.path());
    ExpectIntact(path);
}

TEST_F(RegistryStoreTest, StoreInWalModeThatAnotherProcessHasOpenIsUsedAsItIs) {
    const std::string path = MakeGoodStore("shared-wal.db");
    int release = -1;
    const pid_t pid = PutInWalMode(path, true, &release);
    ASSERT_GT(pid, 0);

    wren::SetRegistryPath(path);
    wren::RegKey key;
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Good", KEY_ALL_ACCESS), ERROR_SUCCESS);
    EXPECT_EQ(key.GetString("Value7"), std::string(200, 'x'));
    // The write is made while the other process still has its connection. It is looked for again
    // at the end, after the conversion, when the log it may have gone to no longer exists.
    EXPECT_EQ(key.SetDword("WrittenBeside", 5), ERROR_SUCCESS);
    EXPECT_EQ(WriteVersion(path), 2);  // left in WAL mode while the other process uses it
    key.Close();
    wren::SetRegistryPath(registry_.path());

    // Closing the write end ends the child's read loop, after which it closes its connection and
    // exits. Waiting for the child before that would block forever.
    close(release);
    ASSERT_TRUE(ChildSucceeded(pid));
    ExpectIntact(path);
    wren::SetRegistryPath(path);
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Good"), ERROR_SUCCESS);
    EXPECT_EQ(key.GetDword("WrittenBeside"), std::optional<DWORD>(5));
    EXPECT_EQ(WriteVersion(path), 1);  // converted once nobody else had it open
}

TEST_F(RegistryStoreTest, WriterKilledMidwayLeavesAnIntactStore) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        wren::RegKey key;
        if (key.Create(HKEY_LOCAL_MACHINE, "Software\\Killed") != ERROR_SUCCESS)
            _exit(1);
        // Runs until killed. The subkey is made before the value of the same number, so at
        // whatever point the kill falls there are at least as many subkeys as values, for example
        // 51 and 50.
        for (DWORD i = 0;; ++i) {
            wren::RegKey sub;
            sub.Create(key.get(), "K" + std::to_string(i));
            key.SetDword("N" + std::to_string(i), i);
        }
    }
    // Kill it once it is well under way (or find that it ended on its own, a failure).
    wren::RegKey key;
    int status = 0;
    bool ended = false;
    // The open fails until the child has created the key, and the loop simply tries again. The
    // handle is opened anew in each round while the child goes on writing.
    while (key.Open(HKEY_LOCAL_MACHINE, "Software\\Killed") != ERROR_SUCCESS ||
           key.Values().size() < 50) {
        // With WNOHANG the call returns 0 at once while the child is running, so the loop keeps
        // polling; it returns the pid only if the child has ended.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::yield();
    }
    if (!ended) {
        // SIGKILL cannot be caught, so the child gets no chance to close the store or finish a
        // transaction. The waitpid after it makes sure the child is gone before the file is
        // examined.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_FALSE(ended) << "the writer stopped by itself";
    key.Close();
    wren::SetRegistryPath(registry_.path());  // drop this process's connection too

    ExpectIntact(registry_.path());
    // Every committed write is there, in order: N0..Nk with nothing missing between.
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Killed"), ERROR_SUCCESS);
    size_t count = key.Values().size();
    ASSERT_GE(count, 50u);
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(key.GetDword("N" + std::to_string(i)), std::optional<DWORD>(i)) << i;
    EXPECT_GE(key.SubKeys().size(), count);
}

TEST_F(RegistryStoreTest, SeveralThreadsWritingAtOnceLoseNothing) {
    std::vector<std::thread> threads;
    // A vector of int, not of bool: vector<bool> packs its elements into shared words, and threads
    // writing neighbouring entries would race. Here each thread writes an object of its own.
    std::vector<int> ok(kWriters, 0);
    for (int w = 0; w < kWriters; ++w) threads.emplace_back([w, &ok] { ok[w] = WriteShare(w); });
    for (auto& t : threads) t.join();
    for (int w = 0; w < kWriters; ++w) EXPECT_TRUE(ok[w]) << w;
    ExpectEverySharePresent();
}

TEST_F(RegistryStoreTest, SwitchingStoresWhileOtherThreadsWorkIsSafe) {
    std::string first = dir_.file("first.db"), second = dir_.file("second.db");
    wren::SetRegistryPath(first);
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        // The number is captured by copy because the loop variable changes. The flags and counters
        // are captured by reference, which works because the threads are joined before these go
        // out of scope.
        workers.emplace_back([&, w] {
            while (!stop) {
                wren::RegKey key;
                LONG rc = key.Create(HKEY_LOCAL_MACHINE, "Software\\Switch" + std::to_string(w));
                if (rc == ERROR_SUCCESS)
                    rc = key.SetDword("V", 1);
                // A switch between the two calls invalidates the key: that is the only failure.
                if (rc != ERROR_SUCCESS && rc != ERROR_INVALID_HANDLE)
                    ++unexpected;
                ++done;
            }
        });
    }
    // Each switch waits until the workers have finished five more rounds between them: with done
    // at 12 it goes on at 17. Failed rounds count as well, so invalidated keys cannot stall the
    // loop.
    for (int i = 0; i < 40; ++i) {
        // Let the workers get some calls in between the switches.
        for (int target = done + 5; done < target;) std::this_thread::yield();
        // The test starts on the first store and round 0 goes to the second, so every one of the
        // 40 calls really changes the store.
        wren::SetRegistryPath(i % 2 ? first : second);
    }
    stop = true;
    for (auto& t : workers) t.join();
    EXPECT_EQ(unexpected, 0);
}

}  // namespace
