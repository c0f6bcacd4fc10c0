// The method boundary: what a method answers and what its trace writes, for a body that succeeds,
// returns early, fails through the macros, throws, or names a driver error; with logging on, the
// trace lines compared as text.
#include "driver/method.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

#include <wren/errors.h>
#include "platform/clock.h"
#include "tests/logging/log_test_support.h"

namespace {

using wren::driver::kWithWrenError;
using wren::driver::Method;
using wren::driver::MethodTrace;

// The date and time that kEntry spells out. wDayOfWeek stays 0, although 2 January 1980 was a
// Wednesday, as the expected "Wed" says.
SYSTEMTIME Start() {
    SYSTEMTIME t{};
    t.wYear = 1980;
    t.wMonth = 1;
    t.wDay = 2;
    t.wHour = 2;
    t.wMinute = 3;
    t.wSecond = 55;
    return t;
}

class MethodTest : public wren::test::LogTest {
  protected:
    // Members are built in declaration order, so clock_ has to stay declared before override_,
    // which takes it; override_ is then also destroyed first.
    MethodTest() : clock_(Start()), override_(clock_) {
        Configure(wren::test::AllLinesTo(LogPath()));
        CLog settle;
        // The tests compare the whole log text, so lines that do not belong to a method have to be
        // dealt with before the body runs; otherwise the first TakeLog would not begin with
        // kEntry.
        SettleBanner(settle);
    }
    // Reading also removes the file, so each call returns only what was logged since the previous
    // one. Line ends are reduced to a plain newline to let the expected strings use "\n".
    std::string TakeLog() {
        std::string text = wren::test::FromCrLf(wren::test::ReadFile(LogPath()));
        std::filesystem::remove(LogPath());
        return text;
    }

    wren::FakeClock clock_;
    wren::ScopedClockOverride override_;
};

// No test here advances the clock after Start, which is why the entry time is constant and the
// exit lines can demand an elapsed time of exactly 0 MS.
constexpr char kEntry[] = "+++CWren::m : Wed Jan 02 02:03:55 1980\n";

TEST_F(MethodTest, ResultsAndTheirExitLines) {
    int* const nothing = nullptr;
    // run is a plain function pointer, which only a lambda without captures converts to. The null
    // pointer therefore arrives as a parameter, and only the "null pointer" row looks at it.
    struct Case {
        const char* label;
        HRESULT (*run)(int* pointer);
        HRESULT expected;
        const char* exit;  // what follows "---CWren::m :"
    };
    // The exit line says ERROR for anything but S_OK: S_FALSE is a success code, yet it is
    // expected as "ERROR: Returned 0x1". Exceptions must not leave Method: bad_alloc becomes
    // E_OUTOFMEMORY and runtime_error becomes E_FAIL.
    const Case cases[] = {
        {"success", [](int*) { return Method("CWren::m", [] { return S_OK; }); }, S_OK,
         " Returned 0x0: Elapsed Time = 0 MS"},
        {"success code",
         [](int*) { return Method("CWren::m", [](MethodTrace&) { return S_FALSE; }); }, S_FALSE,
         " ERROR: Returned 0x1: Elapsed Time = 0 MS"},
        {"null pointer",
         [](int* p) {
             return Method("CWren::m", [&] {
                 RETURN_HR_IF_NULL(E_POINTER, p);
                 return S_OK;
             });
         },
         E_POINTER, " ERROR: Returned 0x80004003: Elapsed Time = 0 MS"},
        {"allocation failure",
         [](int*) { return Method("CWren::m", []() -> HRESULT { throw std::bad_alloc(); }); },
         E_OUTOFMEMORY, " ERROR: Returned 0x8007000e: Elapsed Time = 0 MS"},
        {"other exception",
         [](int*) {
             return Method("CWren::m", []() -> HRESULT { throw std::runtime_error("x"); });
         },
         E_FAIL, " ERROR: Returned 0x80004005: Elapsed Time = 0 MS"},
        {"driver error",
         [](int*) {
             // With kWithWrenError the exit line gains a WrenError field. Passing a failure
             // through t.WrenError both returns it and fills that field.
             return Method("CWren::m", kWithWrenError, [](MethodTrace& t) {
                 return t.WrenError(WREN_E_SCANNER_COMMUNICATION_FAILED);
             });
         },
         WREN_E_SCANNER_COMMUNICATION_FAILED,
         " ERROR: Returned 0x80040007, WrenError=WREN_E_SCANNER_COMMUNICATION_FAILED (80040007): "
         "Elapsed Time = 0 MS"},
        {"a success is no driver error",
         [](int*) {
             // WrenError hands S_FALSE back unchanged but does not note it as a driver error, so
             // the return value is 0x1 while the field still reads S_OK (0).
             return Method("CWren::m", kWithWrenError,
                           [](MethodTrace& t) { return t.WrenError(S_FALSE); });
         },
         S_FALSE, " ERROR: Returned 0x1, WrenError=S_OK (0): Elapsed Time = 0 MS"},
        {"exception with a driver error",
         [](int*) {
             // The body throws before naming a driver error, so the field appears with its S_OK
             // default beside the E_FAIL made from the exception.
             return Method("CWren::m", kWithWrenError,
                           [](MethodTrace&) -> HRESULT { throw std::runtime_error("x"); });
         },
         E_FAIL, " ERROR: Returned 0x80004005, WrenError=S_OK (0): Elapsed Time = 0 MS"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(nothing), c.expected) << c.label;
        EXPECT_EQ(TakeLog(), std::string(kEntry) + "---CWren::m :" + c.exit + "\n\n") << c.label;
        // Depth must return to 0 after every row, the throwing ones included; a trace left open
        // would carry over into the next row.
        EXPECT_EQ(wren::log::TraceDepth(), 0) << c.label;
    }
}

TEST_F(MethodTest, GeneralMethodsTraceWithTheGeneralTrace) {
    const HRESULT hr = wren::driver::GeneralMethod(
        "CWrenAio::m", []() -> HRESULT { throw std::runtime_error("x"); });
    EXPECT_EQ(hr, E_FAIL);
    const std::string log = TakeLog();
    // rfind with position 0 is a "starts with" test. The log is matched in pieces because the tick
    // numbers after "LogTick(ms):" are not fixed here.
    EXPECT_EQ(log.rfind("+++CWrenAio::m : 1/2/1980 2:3:55.0, LogTick(ms):", 0), 0u) << log;
    EXPECT_NE(log.find("\n---CWrenAio::m : ERROR: Returned 0x80004005: LogTick(ms): "),
              std::string::npos)
        << log;
    EXPECT_EQ(wren::log::TraceDepth(), 0);
}

TEST_F(MethodTest, ReturnIfFailedEvaluatesOnceAndStopsAtTheFirstFailure) {
    int calls = 0;
    auto step = [&](HRESULT hr) {
        ++calls;
        return hr;
    };
    // S_FALSE is not a failure, so the first step passes; WREN_E_BUSY returns from the body and
    // the third step never runs, giving 2 calls. A macro that evaluated its argument twice would
    // push the count higher.
    const HRESULT hr = Method("CWren::m", [&] {
        RETURN_IF_FAILED(step(S_FALSE));
        RETURN_IF_FAILED(step(WREN_E_BUSY));
        RETURN_IF_FAILED(step(S_OK));
        return S_OK;
    });
    EXPECT_EQ(hr, WREN_E_BUSY);
    EXPECT_EQ(calls, 2);
}

TEST_F(MethodTest, RefusedDeviceLockIsTheMethodsDriverError) {
    wren::DeviceSession session;  // no scanner object: the lock cannot be taken
    bool ran = false;
    bool told = false;
    const HRESULT hr = Method("CWren::m", kWithWrenError, [&](MethodTrace& t) {
        // When the lock is refused, the first callback is skipped and the second runs instead. The
        // refusal code becomes both the method's result and its WrenError, as the exit line below
        // shows.
        return t.WithDeviceLock(
            session,
            [&] {
                ran = true;
                return S_OK;
            },
            [&] { told = true; });
    });
    EXPECT_EQ(hr, WREN_E_UNKNOWN);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(told);
    EXPECT_EQ(TakeLog(), std::string(kEntry) +
                             "---CWren::m : ERROR: Returned 0x8004000d, WrenError=WREN_E_UNKNOWN "
                             "(8004000d): Elapsed Time = 0 MS\n\n");
}

}  // namespace
