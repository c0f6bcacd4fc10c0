// Files written where other users may put things first: links and other users' files are
// refused before anything is written, created or truncated.
#include "platform/user_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/pathlock.h"
#include "tests/support/test_support.h"

namespace {

using Mode = wren::UserFile::Mode;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class UserFileTest : public ::testing::Test {
  protected:
    std::string Name() const { return dir_.file("heron.log"); }
    std::string Victim() const { return dir_.file("victim.txt"); }

    wren::test::TempDir dir_;
};

TEST_F(UserFileTest, OwnFileIsWrittenAsTheModeSays) {
    struct Case {
        Mode mode;
        std::string expected;  // after "old" was there and "new" is written
    };
    const Case cases[] = {
        {Mode::Append, "oldnew"}, {Mode::Replace, "new"}, {Mode::Lock, "new"},  // at offset 0
    };
    for (const Case& c : cases) {
        WriteFile(Name(), "old");
        wren::UserFile file;
        ASSERT_EQ(file.Open(Name(), c.mode), ERROR_SUCCESS);
        EXPECT_TRUE(file.Write("new"));
        file.Close();
        EXPECT_EQ(ReadFile(Name()), c.expected);
    }
}

TEST_F(UserFileTest, MissingFileIsCreatedWithThePermissionsGiven) {
    const mode_t previous = umask(022);
    wren::UserFile file;
    ASSERT_EQ(file.Open(Name(), Mode::Append, 0640), ERROR_SUCCESS);
    umask(previous);
    EXPECT_TRUE(file.Write("x"));
    struct stat st {};
    ASSERT_EQ(stat(Name().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_uid, geteuid());
}

// Whatever stands in the file's place that is not a plain file of the user's own is refused in
// every mode, and what it leads to stays as it was.
TEST_F(UserFileTest, LinksAndOtherThingsInThePlaceAreRefused) {
    struct Case {
        const char* label;
        void (*plant)(const std::string& name, const std::string& victim);
        bool victimCreated;  // whether the victim exists before (else it must not appear)
    };
    const Case cases[] = {
        {"symbolic link to a file",
         [](const std::string& n, const std::string& v) {
             ASSERT_EQ(symlink(v.c_str(), n.c_str()), 0);
         },
         true},
        {"dangling symbolic link",
         [](const std::string& n, const std::string& v) {
             ASSERT_EQ(symlink(v.c_str(), n.c_str()), 0);
         },
         false},
        {"hard link to a file",
         [](const std::string& n, const std::string& v) {
             ASSERT_EQ(link(v.c_str(), n.c_str()), 0);
         },
         true},
        {"directory",
         [](const std::string& n, const std::string&) { ASSERT_EQ(mkdir(n.c_str(), 0700), 0); },
         true},
        {"named pipe",
         [](const std::string& n, const std::string&) { ASSERT_EQ(mkfifo(n.c_str(), 0600), 0); },
         true},
    };
    for (const Mode mode : {Mode::Append, Mode::Replace, Mode::Lock}) {
        for (const Case& c : cases) {
            std::filesystem::remove_all(Name());
            std::filesystem::remove(Victim());
            if (c.victimCreated)
                WriteFile(Victim(), "precious");
            c.plant(Name(), Victim());
            wren::UserFile file;
            EXPECT_EQ(file.Open(Name(), mode), ERROR_ACCESS_DENIED) << c.label;
            EXPECT_FALSE(file.IsOpen()) << c.label;
            EXPECT_FALSE(file.Write("x")) << c.label;
            if (c.victimCreated)
                EXPECT_EQ(ReadFile(Victim()), "precious") << c.label;
            else
                EXPECT_FALSE(std::filesystem::exists(Victim())) << c.label;
        }
    }
}

TEST_F(UserFileTest, AnotherUsersFileIsRefusedAndKept) {
    if (geteuid() != 0)
        GTEST_SKIP() << "handing a file to another user needs the superuser";
    for (const Mode mode : {Mode::Append, Mode::Replace, Mode::Lock}) {
        WriteFile(Name(), "theirs");
        ASSERT_EQ(chown(Name().c_str(), 12345, 12345), 0);
        ASSERT_EQ(chmod(Name().c_str(), 0666), 0);
        wren::UserFile file;
        EXPECT_EQ(file.Open(Name(), mode), ERROR_ACCESS_DENIED);
        EXPECT_EQ(ReadFile(Name()), "theirs");
    }
}

TEST_F(UserFileTest, MissingDirectory) {
    wren::UserFile file;
    EXPECT_EQ(file.Open(dir_.file("no/such/dir/heron.log"), Mode::Append), ERROR_PATH_NOT_FOUND);
}

TEST_F(UserFileTest, MovedFileKeepsItsDescriptor) {
    wren::UserFile file;
    ASSERT_EQ(file.Open(Name(), Mode::Append), ERROR_SUCCESS);
    wren::UserFile moved = std::move(file);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(moved.Write("kept"));
    moved.Close();
    EXPECT_EQ(ReadFile(Name()), "kept");
}

// The lock file beside a log is such a file too: a link in its place gives no lock and creates
// nothing where it points.
TEST_F(UserFileTest, PathLockRefusesALinkInPlaceOfItsLockFile) {
    ASSERT_EQ(symlink(Victim().c_str(), (Name() + ".lock").c_str()), 0);
    wren::PathLock lock(Name());
    EXPECT_FALSE(lock.Lock(0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(std::filesystem::exists(Victim()));
}

}  // namespace
