// The device session on its own: the translation of toolkit failures as it records and logs them,
// and the device lock refused when there is no scanner object.
#include "session/device_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <wren/errors.h>
#include "logging/log_settings.h"
#include "platform/registry.h"
#include "tests/support/test_support.h"

namespace {

constexpr CLSID kClass = MakeGuid("0d6a4b11-7c3e-4e52-9f0a-5b8e2d1c6a77");

constexpr HRESULT kHr(DWORD v) {
    return static_cast<HRESULT>(v);
}

// A session whose log writes every general and error line to a file of the test's own.
class DeviceSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wren::RegKey key;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, wren::log::SettingsKeyPath(kClass)),
                  ERROR_SUCCESS);
        key.SetDword("LogEnabled", 1);
        key.SetDword("LogDestination", 1);
        key.SetDword("LogLevel", 0x90000040);
        key.SetString("LogFile", path_);
        settings_ = CLogSettings::Acquire(kClass);
        ASSERT_NE(settings_, nullptr);
        session_.m_pLog = std::make_unique<CWrenLog>();
    }
    void TearDown() override {
        session_.m_pLog.reset();
        if (settings_)
            settings_->Release();
    }
    std::string LogText() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    wren::test::ScopedRegistry registry_;
    wren::test::TempDir dir_;
    std::string path_ = dir_.file("session.log");
    CLogSettings* settings_ = nullptr;
    wren::DeviceSession session_;
};

TEST_F(DeviceSessionTest, MapHeronErrorRecordsThePairAndLogsTheTranslation) {
    EXPECT_EQ(session_.MapHeronError(kHr(0x80040021), HERR_SCANNER_COMMUNICATION_FAILED),
              WREN_E_SCANNER_IN_USE);
    EXPECT_EQ(session_.m_errorInfo.bInitialized, 1);
    EXPECT_EQ(session_.m_errorInfo.hr, kHr(0x80040021));
    EXPECT_EQ(session_.m_errorInfo.dwErrorCode, 12u);
    EXPECT_NE(
        LogText().find("\r\n\r\nCWren::mapHeronError heronError 12  wrenError 0x80040006 \r\n"),
        std::string::npos)
        << LogText();

    // The scanner record decides between an empty feeder and a scroll-fed scanner without paper.
    session_.m_caps.m_scannerCaps.wPaperPath = H_PATH_SCROLL;
    EXPECT_EQ(session_.MapHeronError(E_FAIL, HERR_ADF_EMPTY), WREN_E_NEEDS_PAPER);

    // Without a writer the translation still records.
    session_.m_pLog.reset();
    EXPECT_EQ(session_.MapHeronError(S_OK, 0), S_OK);
    EXPECT_EQ(session_.m_errorInfo.bInitialized, 1);
    EXPECT_EQ(session_.m_errorInfo.hr, S_OK);
    EXPECT_EQ(session_.m_errorInfo.dwErrorCode, 0u);
}

TEST_F(DeviceSessionTest, MapIfFailedPassesSuccessesThrough) {
    EXPECT_EQ(session_.MapIfFailed(S_FALSE), S_FALSE);
    EXPECT_EQ(session_.m_errorInfo.bInitialized, 0);
    session_.m_dwErrorCode = HERR_SCANNER_LOCK_FAILED;
    EXPECT_EQ(session_.MapIfFailed(E_FAIL), WREN_E_SCANNER_IN_USE);
    EXPECT_EQ(session_.m_errorInfo.dwErrorCode, HERR_SCANNER_LOCK_FAILED);
}

TEST_F(DeviceSessionTest, WithoutAScannerTheLockIsRefusedAndMapped) {
    bool ran = false;
    bool mappedBeforeRefusal = true;
    const HRESULT hr = session_.WithDeviceLock(
        [&] {
            ran = true;
            return S_OK;
        },
        [&] { mappedBeforeRefusal = LogText().find("CWren::mapHeronError") != std::string::npos; });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(mappedBeforeRefusal);  // the refusal is told before the translation is logged
    EXPECT_EQ(hr, WREN_E_UNKNOWN);      // E_POINTER without a status code
    EXPECT_EQ(session_.m_errorInfo.hr, E_POINTER);
    EXPECT_NE(LogText().find("CWren::mapHeronError heronError 0  wrenError 0x8004000d "),
              std::string::npos);
}

}  // namespace
