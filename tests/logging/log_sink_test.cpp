/*
 * Checks that log lines reach a sink component, and what happens when none is registered. The
 * fixture names an output file in an environment variable, RegisterSink puts the component in the
 * registry, and ConfigureSink acquires settings that send lines there. The tests then read the
 * file back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "logging/log.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "tests/logging/log_test_support.h"

namespace {

using wren::test::LogValues;
using wren::test::ReadFile;

class LogSinkTest : public wren::test::LogTest {
  protected:
    LogSinkTest() : sinkFile_(dir_.file("sink.txt")) {
        setenv("WREN_TEST_LOGSINK_FILE", sinkFile_.c_str(), 1);
    }
    ~LogSinkTest() override { unsetenv("WREN_TEST_LOGSINK_FILE"); }

    void RegisterSink() {
        wren::RegKey key;
        ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT,
                             "CLSID\\" + wren::GuidToString(CLSID_LogSink) + "\\InprocServer32"),
                  ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("", WREN_TEST_LOGSINK_LIBRARY), ERROR_SUCCESS);
    }
    void ConfigureSink() {
        LogValues v;
        v.enabled = 1;
        v.level = 0xFFFFFFFF;
        v.destination = 4;
        Configure(v);
    }
    // The byte count is the text plus 2: the 23 characters of the first line give cb=25.
    std::string Expected(const std::string& text) {
        return "pid=" + std::to_string(GetCurrentProcessId()) +
               " cb=" + std::to_string(text.size() + 2) + " terminated=1 text=" + text + "|";
    }

    std::string sinkFile_;
};

TEST_F(LogSinkTest, LinesReachTheSinkOnItsThreadAndOthers) {
    RegisterSink();
    ConfigureSink();
    ASSERT_TRUE(settings_->HasSink());
    {
        CLog log;
        SettleBanner(log);
        // The banner goes to the sink file too, and SettleBanner removes just the log file, so
        // this one is removed by hand.
        std::remove(sinkFile_.c_str());
        log.Log(0x80000040, "on the creating thread");
    }
    EXPECT_EQ(ReadFile(sinkFile_), Expected("on the creating thread\n"));

    std::remove(sinkFile_.c_str());
    std::thread other([] {
        CLog log;  // attaches here: the sink comes from the global interface table
        log.Log(0x80000040, "elsewhere");
    });
    other.join();
    const std::string text = ReadFile(sinkFile_);
    EXPECT_NE(text.find("text=\n****"), std::string::npos);  // a banner for the new thread
    // The banner's blank line runs straight into the text with no record end between, so both came
    // as one record.
    EXPECT_NE(text.find("\n\nelsewhere\n|"), std::string::npos);
    EXPECT_FALSE(wren::test::FileExists(LogPath()));
}

// RegisterSink is not called; the settings are still acquired and the line is dropped without an
// error.
TEST_F(LogSinkTest, AMissingSinkComponentLeavesTheDestinationSilent) {
    ConfigureSink();
    EXPECT_FALSE(settings_->HasSink());
    CLog log;
    log.Log(0x80000040, "nowhere");
    EXPECT_FALSE(wren::test::FileExists(sinkFile_));
}

}  // namespace
