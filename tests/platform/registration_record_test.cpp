// A registration in place is found without loading the library again; anything that differs
// from what the library registered, a changed file, or writes the registrar did not make, mean
// the library is loaded and registers in full.
#include "platform/registration_record.h"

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

int CountLines(const std::string& path) {
    std::ifstream in(path);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

// A copy of the test server of its own (so this process has not loaded it), with its loads
// counted in a file.
class RegistrationRecordTest : public ::testing::Test {
  public:
    RegistrationRecordTest() {
        std::filesystem::copy_file(WREN_TEST_SERVER_PATH, library_);
        setenv("WREN_TEST_SERVER_LOAD_LOG", loads_.c_str(), 1);
    }
    ~RegistrationRecordTest() override { unsetenv("WREN_TEST_SERVER_LOAD_LOG"); }

    int Loads() const { return CountLines(loads_); }
    std::string ServerKey() const { return "CLSID\\" + wren::GuidToString(CLSID_TestWidget); }

    wren::test::ScopedRegistry registry_;
    wren::test::TempDir dir_;
    const std::string library_ = dir_.file("libtestserver.so");
    const std::string loads_ = dir_.file("loads.txt");
};

TEST_F(RegistrationRecordTest, RegistrationInPlaceIsCheckedWithoutLoadingTheLibrary) {
    ASSERT_EQ(wren::RegisterServerLibrary(library_), S_OK);
    EXPECT_EQ(Loads(), 1);
    ASSERT_EQ(wren::RegisterServerLibrary(library_), S_OK);
    EXPECT_EQ(Loads(), 1);
    wren::RegKey server;
    ASSERT_EQ(server.Open(HKEY_CLASSES_ROOT, ServerKey() + "\\InprocServer32"), ERROR_SUCCESS);
    EXPECT_EQ(server.GetString(""), std::filesystem::canonical(library_).string());
}

TEST_F(RegistrationRecordTest, WhatDiffersFromTheRecordMakesTheLibraryRegisterAgain) {
    struct Case {
        const char* label;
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
             std::filesystem::last_write_time(
                 t.library_, std::filesystem::last_write_time(t.library_) + std::chrono::hours(1));
         }},
        {"unregistered",
         [](const RegistrationRecordTest& t) {
             ASSERT_EQ(wren::UnregisterServerLibrary(t.library_), S_OK);
         }},
        {"record damaged",
         [](const RegistrationRecordTest&) {
             wren::RegKey servers;
             servers.Open(HKEY_LOCAL_MACHINE, "Software\\Wren\\Registered Servers", KEY_ALL_ACCESS);
             for (const std::string& name : servers.SubKeys()) {
                 wren::RegKey record;
                 record.Open(servers.get(), name, KEY_ALL_ACCESS);
                 record.SetString("Call0", "script\n");
             }
         }},
    };
    for (const Case& c : cases) {
        wren::test::ScopedRegistry fresh;
        ASSERT_EQ(wren::RegisterServerLibrary(library_), S_OK) << c.label;
        const int before = Loads();
        c.change(*this);
        ASSERT_EQ(wren::RegisterServerLibrary(library_), S_OK) << c.label;
        EXPECT_GT(Loads(), before) << c.label;
        wren::ComPtr<ITestWidget> widget;
        EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                                   widget.put_void()),
                  S_OK)
            << c.label;
        widget.reset();
        CoFreeUnusedLibraries();
        // And the registration found in place again is left alone.
        const int after = Loads();
        ASSERT_EQ(wren::RegisterServerLibrary(library_), S_OK) << c.label;
        EXPECT_EQ(Loads(), after) << c.label;
    }
}

// Only a registration made entirely of registrar calls can be checked from its record.
TEST(RegistrationRecording, CompleteOnlyWhenEveryWriteWasTheRegistrars) {
    wren::test::ScopedRegistry registry;
    const char* script = "HKLM { NoRemove Software { Sample = s 'x' } }";
    {
        wren::detail::RegistrationRecording recording;
        ASSERT_EQ(wren::RunRegistrationScript(script, true, {}), S_OK);
        ASSERT_EQ(wren::RegisterClassImplCategories(CLSID_TestWidget, {CATID_TestWidgets}), S_OK);
        recording.Stop();
        EXPECT_TRUE(recording.Complete());
        ASSERT_EQ(recording.Calls().size(), 2u);
        for (const auto& call : recording.Calls())
            EXPECT_TRUE(wren::detail::RegistrationCallInPlace(call));
    }
    {
        wren::detail::RegistrationRecording recording;
        ASSERT_EQ(wren::RunRegistrationScript(script, true, {}), S_OK);
        wren::RegKey own;
        ASSERT_EQ(own.Create(HKEY_LOCAL_MACHINE, "Software\\Own"), ERROR_SUCCESS);
        recording.Stop();
        EXPECT_FALSE(recording.Complete());
    }
}

}  // namespace
