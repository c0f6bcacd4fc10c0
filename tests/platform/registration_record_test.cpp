// A registration in place is found without loading the library again; anything that differs
// from what the library registered, a changed file, or writes the registrar did not make, mean
// the library is loaded and registers in full.
#include "platform/registration_record.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/com.h"
#include "platform/registry.h"
#include "platform/server.h"
#include "tests/platform/testserver/test_widget.h"
#include "tests/support/test_support.h"

namespace {

// A file that does not exist gives 0, so the load count can be asked for before the library has
// ever been loaded.
int CountLines(const std::string& path) {
    std::ifstream in(path);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

// Runs `sql` on the store file as another program would, one that knows nothing of the registry
// code: in a child process with SQLite alone (a second SQLite in this process would drop the
// registry's locks on the file when it closes it). `altersRows`: the SQL must alter some row.
void RunSqlInOtherProgram(const std::string& sql, bool altersRows = true) {
    // Fetched before the fork, so the child does not have to call into the registry code.
    const std::string path = wren::RegistryPath();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
        // Waits up to 5 seconds for the store if another connection has it locked, instead of
        // failing at once.
        sqlite3_busy_timeout(db, 5000);
        // SQLite reports success for an UPDATE or DELETE that matches no row. Checking the number
        // of altered rows keeps a test from passing when its SQL no longer fits the store's
        // tables.
        ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
             (!altersRows || sqlite3_total_changes(db) > 0);
        sqlite3_close(db);
        // Leaves without running the exit handlers and static destructors copied from the parent,
        // which could touch the store or the test's output.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sql;
}

// A copy of the test server of its own (so this process has not loaded it), with its loads
// counted in a file.
class RegistrationRecordTest : public ::testing::Test {
  public:
    RegistrationRecordTest() {
        std::filesystem::copy_file(WREN_TEST_SERVER_PATH, library_);
        // Set before any test registers the copy, so that its first load is counted too.
        setenv("WREN_TEST_SERVER_LOAD_LOG", loads_.c_str(), 1);
    }
    ~RegistrationRecordTest() override { unsetenv("WREN_TEST_SERVER_LOAD_LOG"); }

    // Public, like the rest of the fixture, because the lambdas in the case table reach it from
    // outside through a reference.
    int Loads() const { return CountLines(loads_); }
    std::string ServerKey() const { return "CLSID\\" + wren::GuidToString(CLSID_TestWidget); }

    wren::test::ScopedRegistry registry_;
    // Must stay above library_ and loads_, whose initializers ask it for paths.
    wren::test::TempDir dir_;
    const std::string library_ = dir_.file("libtestserver.so");
    const std::string loads_ = dir_.file("loads.txt");
};

TEST_F(RegistrationRecordTest, RegistrationInPlaceIsCheckedWithoutLoadingTheLibrary) {
    ASSERT_EQ(wren::RegisterServerLibrary(library_), S_OK);
    EXPECT_EQ(Loads(), 1);
    ASSERT_EQ(wren::RegisterServerLibrary(library_), S_OK);
    // Still 1: the second registration was checked against the record and did not load the
    // library.
    EXPECT_EQ(Loads(), 1);
    wren::RegKey server;
    ASSERT_EQ(server.Open(HKEY_CLASSES_ROOT, ServerKey() + "\\InprocServer32"), ERROR_SUCCESS);
    // The path is stored in canonical form, so the test must resolve its own path in the same way
    // before comparing, in case the temporary directory is reached through a symbolic link.
    EXPECT_EQ(server.GetString(""), std::filesystem::canonical(library_).string());
}

TEST_F(RegistrationRecordTest, WhatDiffersFromTheRecordMakesTheLibraryRegisterAgain) {
    struct Case {
        const char* label;
        // A plain function pointer cannot capture, so the fixture is handed in.
        void (*change)(const RegistrationRecordTest& t);
    };
    const Case cases[] = {
        {"class key removed",
         [](const RegistrationRecordTest& t) {
             RegDeleteTreeA(HKEY_CLASSES_ROOT, t.ServerKey().c_str());
         }},
        {"module path changed by hand",
         [](const RegistrationRecordTest& t) {
             wren::RegKey k;
             k.Open(HKEY_CLASSES_ROOT, t.ServerKey() + "\\InprocServer32", KEY_ALL_ACCESS);
             k.SetString("", "/elsewhere/lib.so");
         }},
        {"category removed",
         [](const RegistrationRecordTest& t) {
             RegDeleteTreeA(HKEY_CLASSES_ROOT,
                            (t.ServerKey() + "\\Implemented Categories").c_str());
         }},
        {"type library removed",
         [](const RegistrationRecordTest&) {
             RegDeleteTreeA(HKEY_CLASSES_ROOT,
                            ("TypeLib\\" + wren::GuidToString(LIBID_TestWidgetLib)).c_str());
         }},
        {"library file rebuilt",
         [](const RegistrationRecordTest& t) {
             // Moves only the file's time and leaves the contents alone: a new time is enough to
             // distrust the record.
             std::filesystem::last_write_time(
                 t.library_, std::filesystem::last_write_time(t.library_) + std::chrono::hours(1));
         }},
        {"unregistered",
         [](const RegistrationRecordTest& t) {
             // A failed ASSERT here leaves the lambda only, not the test, and the loop goes on
             // with the next step.
             ASSERT_EQ(wren::UnregisterServerLibrary(t.library_), S_OK);
         }},
        {"module path changed by another program",
         [](const RegistrationRecordTest&) {
             // The empty name picks the default value of InprocServer32, where the module path is
             // kept. The child fails if no row matches.
             RunSqlInOtherProgram(
                 "UPDATE vals SET data = x'2f00' WHERE folded = '' AND key IN"
                 " (SELECT id FROM keys WHERE folded = 'inprocserver32')");
         }},
        {"class key removed by another program",
         [](const RegistrationRecordTest&) {
             RunSqlInOtherProgram("DELETE FROM keys WHERE folded = 'inprocserver32'");
         }},
        {"changed while the store did not count its changes",
         [](const RegistrationRecordTest&) {
             // Without its trigger the update leaves the change count as it was, so a comparison
             // of counts alone would take the registration for intact. The full check must find
             // the difference after the store is opened again.
             RunSqlInOtherProgram(
                 "DROP TRIGGER count_value_update;"
                 " UPDATE vals SET data = x'2f00' WHERE folded = '' AND key IN"
                 " (SELECT id FROM keys WHERE folded = 'inprocserver32')");
             wren::SetRegistryPath(wren::RegistryPath());  // opened again, as by the next start
         }},
        {"record damaged",
         [](const RegistrationRecordTest&) {
             wren::RegKey servers;
             servers.Open(HKEY_LOCAL_MACHINE, "Software\\Wren\\Registered Servers", KEY_ALL_ACCESS);
             // Goes through all the records instead of working out the name of the one for this
             // library.
             for (const std::string& name : servers.SubKeys()) {
                 wren::RegKey record;
                 record.Open(servers.get(), name, KEY_ALL_ACCESS);
                 // Only the record is spoiled, while the class and type library keys remain
                 // correct. A record that cannot be used must lead to a load, not to an error or a
                 // false match.
                 record.SetString("Call0", "script\n");
             }
         }},
    };
    for (const Case& c : cases) {
        wren::test::ScopedRegistry fresh;
        ASSERT_EQ(wren::RegisterServerLibrary(library_), S_OK) << c.label;
        // The load log is shared by all rows although the registry is fresh for each, so the
        // checks compare with this count and not with a fixed number.
        const int before = Loads();
        c.change(*this);
        ASSERT_EQ(wren::RegisterServerLibrary(library_), S_OK) << c.label;
        EXPECT_GT(Loads(), before) << c.label;
        wren::ComPtr<ITestWidget> widget;
        // Creating the object shows that the repeated registration is complete enough to use,
        // whichever part the row had damaged.
        EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                                   widget.put_void()),
                  S_OK)
            << c.label;
        widget.reset();
        // Runs after the last reference is released, so that the library can be unloaded. If it
        // stayed in the process, the next row's registration would not load it anew and the log
        // would not grow.
        CoFreeUnusedLibraries();
        // And the registration found in place again is left alone.
        const int after = Loads();
        ASSERT_EQ(wren::RegisterServerLibrary(library_), S_OK) << c.label;
        EXPECT_EQ(Loads(), after) << c.label;
    }
}

// Several libraries at once: each gets its own result, one that fails stops none of the others,
// and those in place stay unloaded.
TEST_F(RegistrationRecordTest, SeveralLibrariesAtOnceEachGetTheirOwnResult) {
    const std::vector<std::string> paths = {dir_.file("libmissing.so"), library_,
                                            WREN_TEST_NOEXPORT_PATH};
    // In the order of the paths: a file that does not exist, the working server, and a library
    // that loads but cannot register. The good one sits between the two failures, so an early stop
    // would show.
    const std::vector<HRESULT> expected = {CO_E_DLLNOTFOUND, S_OK, CO_E_ERRORINDLL};
    EXPECT_EQ(wren::RegisterServerLibraries(paths), expected);
    EXPECT_EQ(Loads(), 1);
    // The failures are reported again on the second round, while the load count stays at 1 for the
    // server already in place.
    EXPECT_EQ(wren::RegisterServerLibraries(paths), expected);
    EXPECT_EQ(Loads(), 1);
    EXPECT_TRUE(wren::RegisterServerLibraries({}).empty());
    wren::ComPtr<ITestWidget> widget;
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                               widget.put_void()),
              S_OK);
}

// A store made before it counted its changes (as an older build left it): it opens, gains the
// count, and its registrations are then found in place as on a new store.
TEST_F(RegistrationRecordTest, StoreOfAnOlderBuildIsUpgradedInPlace) {
    ASSERT_EQ(wren::RegisterServerLibrary(library_), S_OK);
    ASSERT_EQ(Loads(), 1);
    // Takes away the six counting triggers and the tables used for the count and the stamps, but
    // not the keys and values. It passes false because dropping things alters no row that SQLite
    // counts.
    RunSqlInOtherProgram(
        "DROP TRIGGER count_key_insert; DROP TRIGGER count_key_update;"
        " DROP TRIGGER count_key_delete; DROP TRIGGER count_value_insert;"
        " DROP TRIGGER count_value_update; DROP TRIGGER count_value_delete;"
        " DROP TABLE registration_stamps; DROP TABLE changes; DROP TABLE schema_checked;",
        false);
    // Setting the same path again closes and reopens the store, and opening it is what brings the
    // missing tables and triggers back.
    wren::SetRegistryPath(wren::RegistryPath());
    EXPECT_TRUE(wren::detail::StoreChangeCount().has_value());
    ASSERT_EQ(wren::RegisterServerLibrary(library_), S_OK);  // checked in full, then stamped
    ASSERT_EQ(wren::RegisterServerLibrary(library_), S_OK);
    // Still the load from the first registration: the records are kept as registry keys and
    // survived the drop, so the full check needed no library.
    EXPECT_EQ(Loads(), 1);
    wren::RegKey server;
    ASSERT_EQ(server.Open(HKEY_CLASSES_ROOT, ServerKey() + "\\InprocServer32"), ERROR_SUCCESS);
    EXPECT_EQ(server.GetString(""), std::filesystem::canonical(library_).string());
}

// What counts as a change of the store: anything that alters a key or a value, and nothing else.
TEST(StoreChangeCount, CountsWhatAltersKeysOrValues) {
    wren::test::ScopedRegistry registry;
    wren::RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Counted"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Text", "a"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Number", 1), ERROR_SUCCESS);
    // A temporary key object is enough, as only the created keys matter. Child is opened and later
    // deleted by rows of the table below.
    ASSERT_EQ(wren::RegKey().Create(key.get(), "Child\\Grandchild"), ERROR_SUCCESS);
    struct Case {
        const char* label;
        LONG (*action)(wren::RegKey& key);
        LONG result;
        bool counts;
    };
    // The rows run in order on one key and build on each other: Added and Other are created before
    // they are deleted, and the row that expects two values, Text and Number, must come before
    // Added exists.
    const Case cases[] = {
        {"existing key created again",
         [](wren::RegKey& k) { return wren::RegKey().Create(k.get(), "Child"); }, ERROR_SUCCESS,
         false},
        {"value set to what it holds", [](wren::RegKey& k) { return k.SetString("Text", "a"); },
         ERROR_SUCCESS, false},
        {"missing value deleted",
         [](wren::RegKey& k) { return RegDeleteValueA(k.get(), "Missing"); }, ERROR_FILE_NOT_FOUND,
         false},
        {"missing key deleted", [](wren::RegKey& k) { return RegDeleteTreeA(k.get(), "Missing"); },
         ERROR_FILE_NOT_FOUND, false},
        {"values read", [](wren::RegKey& k) { return LONG(k.Values().size() == 2 ? 0 : 1); },
         ERROR_SUCCESS, false},
        {"value set to other data", [](wren::RegKey& k) { return k.SetString("Text", "b"); },
         ERROR_SUCCESS, true},
        {"value set to the same bytes of another type",
         [](wren::RegKey& k) {
             // The same four bytes that SetDword stored for 1, so the type is all that changes,
             // from DWORD to binary. A comparison of the data alone would miss it.
             const DWORD one = 1;
             return RegSetValueExA(k.get(), "Number", 0, REG_BINARY,
                                   reinterpret_cast<const BYTE*>(&one), sizeof one);
         },
         ERROR_SUCCESS, true},
        {"value added", [](wren::RegKey& k) { return k.SetDword("Added", 2); }, ERROR_SUCCESS,
         true},
        {"value deleted", [](wren::RegKey& k) { return RegDeleteValueA(k.get(), "Added"); },
         ERROR_SUCCESS, true},
        {"key added", [](wren::RegKey& k) { return wren::RegKey().Create(k.get(), "Other"); },
         ERROR_SUCCESS, true},
        {"key deleted", [](wren::RegKey& k) { return RegDeleteKeyA(k.get(), "Other"); },
         ERROR_SUCCESS, true},
        {"tree deleted", [](wren::RegKey& k) { return RegDeleteTreeA(k.get(), "Child"); },
         ERROR_SUCCESS, true},
    };
    for (const Case& c : cases) {
        // Read anew for every row, so each one is judged by its own effect.
        const std::optional<std::int64_t> before = wren::detail::StoreChangeCount();
        ASSERT_TRUE(before.has_value());
        EXPECT_EQ(c.action(key), c.result) << c.label;
        const std::optional<std::int64_t> after = wren::detail::StoreChangeCount();
        // Checks whether the count grew, not by how much, because one call such as a tree deletion
        // can alter several rows.
        EXPECT_EQ(*after > *before, c.counts) << c.label;
    }
}

// Only a registration made entirely of registrar calls can be checked from its record.
TEST(RegistrationRecording, CompleteOnlyWhenEveryWriteWasTheRegistrars) {
    wren::test::ScopedRegistry registry;
    const char* script = "HKLM { NoRemove Software { Sample = s 'x' } }";
    {
        // The block ends this recording before the next one begins, so the writes of the two
        // halves are kept apart.
        wren::detail::RegistrationRecording recording;
        ASSERT_EQ(wren::RunRegistrationScript(script, true, {}), S_OK);
        ASSERT_EQ(wren::RegisterClassImplCategories(CLSID_TestWidget, {CATID_TestWidgets}), S_OK);
        recording.Stop();
        EXPECT_TRUE(recording.Complete());
        // One entry for the script and one for the categories, whatever number of keys each of
        // them wrote.
        ASSERT_EQ(recording.Calls().size(), 2u);
        for (const auto& call : recording.Calls())
            EXPECT_TRUE(wren::detail::RegistrationCallInPlace(call));
    }
    {
        wren::detail::RegistrationRecording recording;
        // The script is already in place from the first half, so the direct write below is what
        // makes this recording incomplete.
        ASSERT_EQ(wren::RunRegistrationScript(script, true, {}), S_OK);
        wren::RegKey own;
        // Written past the registrar, so no recorded call describes this key. A later check of the
        // calls could not notice its loss, and the recording must not count as complete.
        ASSERT_EQ(own.Create(HKEY_LOCAL_MACHINE, "Software\\Own"), ERROR_SUCCESS);
        recording.Stop();
        EXPECT_FALSE(recording.Complete());
    }
}

}  // namespace
