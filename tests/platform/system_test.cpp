// Temporary directory, module paths and debugger output.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/system.h"
#include "tests/support/test_support.h"

namespace {

// Sets or clears an environment variable for the scope.
class ScopedEnv {
  public:
    // An empty optional removes the variable, while an empty string sets it to nothing; the
    // temporary directory test needs both states.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a string, because the pointer from getenv may become
        // invalid once the variable is changed.
        if (const char* old = std::getenv(name))
            previous_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Puts the old value back, or removes the variable if there was none, so later tests in the
    // process see the environment as it was.
    ~ScopedEnv() {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // The pointer is kept, not the text, so the name must outlive the object; a string literal
    // does.
    const char* name_;
    std::optional<std::string> previous_;
};

// Unset and empty both fall back to "/tmp/", and a slash is added just where one is missing. The
// helper and the narrow and wide calls must agree, and the returned lengths leave out the
// terminator.
TEST(TempPathTest, FollowsTmpdirWithATrailingSlash) {
    struct Case {
        std::optional<std::string> tmpdir;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "/tmp/"},
        {"", "/tmp/"},
        {"/var/scratch", "/var/scratch/"},
        {"/var/scratch/", "/var/scratch/"},
    };
    for (const Case& c : cases) {
        // Created inside the loop so that TMPDIR is restored before the next case sets it.
        ScopedEnv env("TMPDIR", c.tmpdir);
        EXPECT_EQ(wren::TempDirectory(), c.expected);
        char buffer[MAX_PATH] = {};
        EXPECT_EQ(GetTempPathA(MAX_PATH, buffer), c.expected.size());
        EXPECT_EQ(std::string(buffer), c.expected);
        WCHAR wide[MAX_PATH] = {};
        EXPECT_EQ(GetTempPathW(MAX_PATH, wide), c.expected.size());
        EXPECT_EQ(wren::Utf16ToUtf8(wide), c.expected);
    }
}

TEST(TempPathTest, SmallBufferGetsTheSizeNeeded) {
    ScopedEnv env("TMPDIR", "/var/scratch");  // "/var/scratch/" is 13 characters
    char buffer[13] = {'x'};
    // The return value counts differently by outcome: on failure it is the size needed with the
    // terminator, 13 + 1 = 14, and on success the 13 characters alone. A buffer of 13 is thus one
    // short.
    EXPECT_EQ(GetTempPathA(sizeof(buffer), buffer), 14u);
    EXPECT_EQ(buffer[0], 'x');  // untouched
    EXPECT_EQ(GetTempPathA(0, nullptr), 14u);
    char exact[14];
    EXPECT_EQ(GetTempPathA(sizeof(exact), exact), 13u);
    EXPECT_STREQ(exact, "/var/scratch/");
}

TEST(ModuleFileNameTest, NullIsTheExecutable) {
    char buffer[4096] = {};
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(buffer, n), wren::ExecutablePath());
    char self[4096] = {};
    // readlink does not terminate its result, hence the explicit length below.
    const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    EXPECT_EQ(wren::ExecutablePath(), std::string(self, static_cast<size_t>(len)));
}

TEST(ModuleFileNameTest, ShortBufferIsTruncatedAndTerminated) {
    char buffer[5] = {};
    SetLastError(0);
    // On truncation the return value is the buffer size, 5, although the buffer holds four
    // characters and the terminator.
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof(buffer)), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(buffer), wren::ExecutablePath().substr(0, 4));
}

TEST(ModuleFileNameTest, LibraryHandleGivesItsPathAndStrayHandlesFail) {
    // The platform library itself is loaded; dlopen gives its handle without loading it again.
    const std::string platformPath =
        wren::ModulePathOf(reinterpret_cast<const void*>(&GetTempPathA));
    ASSERT_FALSE(platformPath.empty());
    EXPECT_NE(platformPath.find("wrenplatform"), std::string::npos) << platformPath;
    // RTLD_NOLOAD gives a handle if the library is already loaded and null otherwise. The handle
    // counts as a reference, which dlclose gives back.
    void* handle = dlopen(platformPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    WCHAR wide[4096] = {};
    const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(handle), wide, 4096);
    EXPECT_EQ(wren::Utf16ToUtf8(std::u16string_view(wide, n)), platformPath);
    dlclose(handle);
    Dl_info info{};
    ASSERT_TRUE(dladdr(reinterpret_cast<const void*>(&GetTempPathA), &info));
    char narrow[4096] = {};
    EXPECT_GT(GetModuleFileNameA(static_cast<HMODULE>(info.dli_fbase), narrow, sizeof(narrow)), 0u);
    EXPECT_EQ(std::string(narrow), platformPath);  // a base address names its module too

    // The address of a local lies on the stack, outside the loaded modules, so it serves as a
    // stray handle.
    int local = 0;
    char buffer[64];
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&local), buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(ModulePathOfTest, AddressInTheProgramGivesTheExecutable) {
    // Static storage puts the variable in the program's own image; a local would have a stack
    // address, which belongs to no module.
    static int inProgram = 0;
    EXPECT_EQ(wren::ModulePathOf(&inProgram), wren::ExecutablePath());
    EXPECT_EQ(wren::ModulePathOf(nullptr), "");
}

TEST(DebugOutputTest, GoesToStandardError) {
    testing::internal::CaptureStderr();
    OutputDebugStringA("narrow line\n");
    // U+00E9 must come out as the two UTF-8 bytes C3 A9.
    OutputDebugStringW(u"wide \u00e9 line\n");
    // Null strings are accepted and print nothing, which the exact comparison below confirms.
    OutputDebugStringA(nullptr);
    OutputDebugStringW(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "narrow line\nwide \xC3\xA9 line\n");
}

TEST(DirectoriesTest, MissingOnesAreMadePrivateAndExistingOnesAreFine) {
    wren::test::TempDir dir;
    const std::string nested = dir.file("a/b/c");
    EXPECT_TRUE(wren::CreateDirectories(nested));
    struct stat st {};
    ASSERT_EQ(0, ::stat(nested.c_str(), &st));
    // st_mode also carries the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(0700u, st.st_mode & 0777u);
    EXPECT_TRUE(wren::CreateDirectories(nested)) << "already there";
    EXPECT_TRUE(wren::CreateDirectories(nested + "/"));
    // A plain file must block the path both as its last component and as a parent of it.
    std::FILE* file = std::fopen(dir.file("plain").c_str(), "w");
    ASSERT_TRUE(file);
    std::fclose(file);
    EXPECT_FALSE(wren::CreateDirectories(dir.file("plain"))) << "a file is in the way";
    EXPECT_FALSE(wren::CreateDirectories(dir.file("plain/below")));
    EXPECT_FALSE(wren::CreateDirectories(""));
}

TEST(KeepLibraryLoadedTest, LoadsForGoodOrFails) {
    const std::string library = WREN_TEST_NOEXPORT_PATH;
    EXPECT_TRUE(wren::KeepLibraryLoaded(library));
    // RTLD_NOLOAD loads nothing itself, so a handle here proves that the library stayed in the
    // process after KeepLibraryLoaded returned.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << "still loaded";
    if (handle)
        dlclose(handle);
    EXPECT_FALSE(wren::KeepLibraryLoaded(library + ".missing"));
}

}  // namespace
