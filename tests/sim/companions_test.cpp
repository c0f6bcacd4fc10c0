// The companion stand-ins, created through the registry: each answers from its own keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include <wren/records.h>
#include "platform/registry.h"
#include "platform/system.h"
#include "sim/companions/companion_keys.h"
#include "tests/support/test_support.h"
#include "toolkit/companions.h"

namespace wren::sim {
namespace {

class CompanionsTest : public ::testing::Test {
  protected:
    // Each test gets a new fixture and so a new scoped registry, which is why the libraries are
    // registered every time. CoCreateInstance in the tests depends on it.
    void SetUp() override {
        for (const char* lib : {"libwrendevinfo.so", "libwrenctxmgr.so", "libwrenlogsink.so"})
            ASSERT_EQ(S_OK, RegisterServerLibrary(wren::test::BuildLibraryDir() + "/" + lib))
                << lib;
    }
    static void SetString(const std::string& key, const std::string& name, const std::string& v) {
        RegKey k;
        // The assertions need a function that returns void, and a failure leaves only this helper,
        // not the test that called it.
        ASSERT_EQ(ERROR_SUCCESS, k.Create(HKEY_LOCAL_MACHINE, key));
        ASSERT_EQ(ERROR_SUCCESS, k.SetString(name, v));
    }
    wren::test::ScopedRegistry registry;
    wren::test::TempDir dir;
};

TEST_F(CompanionsTest, DeviceInformationAnswersContextsAndModelProperties) {
    SetString(kDeviceContextsKey, "sim:adf", "ctx-adf");
    SetString(std::string(kDeviceModelsKey) + "\\mdl12", "InstallRegPath",
              "SOFTWARE\\Northvale\\Install");
    SetString(kDeviceDefaultsKey, "InstallRegPath", "SOFTWARE\\Northvale\\Default");

    ComPtr<IDeviceContextLookup> lookup;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DeviceInfo, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IDeviceContextLookup, lookup.put_void()));
    LPWSTR text = nullptr;
    // The callee allocates the text and the caller frees it with CoTaskMemFree, as after each
    // successful call below.
    ASSERT_EQ(S_OK, lookup->GetContextId(u"sim:adf", &text));
    EXPECT_EQ(u"ctx-adf", std::u16string(text));
    CoTaskMemFree(text);
    // The failing call has to reset `text`, which still holds the pointer freed above.
    EXPECT_TRUE(FAILED(lookup->GetContextId(u"sim:other", &text)));
    EXPECT_EQ(nullptr, text);

    auto props = lookup.try_query<IDeviceProperties>();
    ASSERT_TRUE(props);
    SCAN_DEV_INFO_EX info{};
    const std::u16string model = u"mdl12";
    // Copies the five characters and the terminator, 6 * 2 = 12 bytes; the model's own key then
    // answers ahead of the defaults.
    std::memcpy(info.wszModelNumber, model.c_str(), (model.size() + 1) * 2);
    ASSERT_EQ(S_OK, props->QueryDeviceProperty(&info, "InstallRegPath", &text));
    EXPECT_EQ(u"SOFTWARE\\Northvale\\Install", std::u16string(text));
    CoTaskMemFree(text);
    // A model number that fills all 16 characters without a terminator.
    for (auto& c : info.wszModelNumber) c = u'x';
    // No key exists for sixteen times "x", so the value comes from the defaults. The lookup has to
    // stop at the end of the field, as no terminator marks it.
    ASSERT_EQ(S_OK, props->QueryDeviceProperty(&info, "InstallRegPath", &text));
    EXPECT_EQ(u"SOFTWARE\\Northvale\\Default", std::u16string(text)) << "the defaults answer";
    CoTaskMemFree(text);
    EXPECT_TRUE(FAILED(props->QueryDeviceProperty(&info, "NoSuchProperty", &text)));
}

TEST_F(CompanionsTest, ContextMgrResolvesPathVariablesOfItsContexts) {
    SetString(std::string(kContextsKey) + "\\ctx-adf", "$ProdClassDataDir$", "/opt/wren/profiles");
    ComPtr<IContextMgr> mgr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ContextMgr, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IContextMgr, mgr.put_void()));
    UniqueBstr context(SysAllocString(u"ctx-adf")), variable(SysAllocString(u"$ProdClassDataDir$"));
    UniqueBstr value;
    ASSERT_EQ(S_OK, mgr->ResolvePathVariable(context.get(), variable.get(), value.put()));
    EXPECT_EQ(u"/opt/wren/profiles", std::u16string(value.get()));

    // The context id names a single key below kContextsKey; one that contains a path is refused,
    // not followed.
    UniqueBstr escape(SysAllocString(u"ctx-adf\\..\\other"));
    EXPECT_TRUE(FAILED(mgr->ResolvePathVariable(escape.get(), variable.get(), value.put())));
    UniqueBstr unknown(SysAllocString(u"ctx-none"));
    EXPECT_TRUE(FAILED(mgr->ResolvePathVariable(unknown.get(), variable.get(), value.put())));
    // The variable held the path from the first call, so this also shows that a failed call leaves
    // no old value behind.
    EXPECT_EQ(nullptr, value.get());
}

TEST_F(CompanionsTest, LogSinkPassesEveryLineOn) {
    const std::string file = dir.file("sink.log");
    // The environment belongs to the whole process, so the variable is removed again after the
    // writes to keep it from later tests.
    setenv("WREN_LOGSINK_FILE", file.c_str(), 1);
    ComPtr<ILogSink> sink;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_LogSink, nullptr, CLSCTX_INPROC_SERVER, IID_ILogSink,
                                     sink.put_void()));
    const char text[] = "first line\nsecond line";
    // The count is 24 for 22 characters and their terminator, yet the text ends at the terminator.
    // The newline splits it into two lines, each with the prefix [42].
    EXPECT_EQ(S_OK, sink->Write(42, text, sizeof text + 1));
    // A count shorter than the text: only that much is read.
    EXPECT_EQ(S_OK, sink->Write(43, "abcdef", 3));
    unsetenv("WREN_LOGSINK_FILE");
    // The sink still exists at this point, so the lines must have reached the file by the time
    // Write returns.
    std::ifstream in(file);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("[42] first line\n[42] second line\n[43] abc\n", all);
    EXPECT_EQ(E_POINTER, sink->Write(1, nullptr, 4));
}

}  // namespace
}  // namespace wren::sim
