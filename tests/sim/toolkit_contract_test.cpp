// The virtual scanner straight through the toolkit contract, created through the registry as the
// driver creates it: locks, scans of known images, end of page, cancel, faults and the journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/clock.h"
#include "platform/registry.h"
#include "sim/image_source.h"
#include "sim/render.h"
#include "tests/sim/sim_fixture.h"

namespace wren::sim::test {
namespace {

// A fixed start for the fake clocks. The tests that use it measure differences of GetTickCount64
// and never look at the date, so another day would serve as well.
SYSTEMTIME Day() {
    SYSTEMTIME t{};
    t.wYear = 2026, t.wMonth = 3, t.wDay = 14, t.wHour = 9;
    return t;
}

// A 60 x 40 image at 300 dpi whose every pixel is known.
constexpr int kW = 60, kH = 40;
// The cast wraps at 256: the last pixel, x = 59 and y = 39, gives 275 and is stored as 19. Row 0
// stays below the limit, with 236 at x = 59, and the threshold and 16-bit tests read red from that
// row.
uint8_t Red(int x, int y) {
    return static_cast<uint8_t>(x * 4 + y);
}
// Depends on the row alone and peaks at 39 * 6 = 234, so it does not wrap. Lines delivered in the
// wrong order or repeated show up in this channel at once.
uint8_t Green(int, int y) {
    return static_cast<uint8_t>(y * 6);
}
// Wraps several times across the image; x = 59, y = 39 gives 530 % 256 = 18. The steep slope in x
// makes a shift by one column change the value by 7.
uint8_t Blue(int x, int y) {
    return static_cast<uint8_t>((x * 7 + y * 3) % 256);
}

// Puts the known image on the glass of a described flatbed and leaves the device open, locked and
// lit, so a test body can start with Scan. It runs on the real clock, which is why the description
// sets the lamp warm-up to 0.
class KnownImageTest : public VirtualScannerTest {
  protected:
    void SetUp() override {
        // The base registers the server library. It has to come first because CreateScanner,
        // reached through Open below, finds the class by its CLSID in the registry.
        VirtualScannerTest::SetUp();
        std::vector<uint8_t> rgb;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                rgb.insert(rgb.end(), {Red(x, y), Green(x, y), Blue(x, y)});
        std::string error;
        // The pixels were appended row by row as red, green, blue triples, the order in which a
        // colour scan is later compared with them.
        ASSERT_TRUE(WritePng(dir.file("known.png"), kW, kH, rgb, 300, &error)) << error;
        // The image is named without a directory although it was written into the test's
        // directory, so it is looked up beside the description. The other values carry tests
        // below: the limits of 50 and 1200 dpi decide which resolutions are refused, and the grey
        // channel list must hold the channels that the grey and black-and-white scans ask for.
        path = WriteDescription(R"({
          "model": "KNOWN-1",
          "flatbed": {"lampWarmup": 0, "opticalResolution": 1200, "minResolution": 50,
                      "greyChannels": ["RED", "GREEN", "BLUE", "NTSC"],
                      "glass": {"image": "known.png"}}
        })");
        device = Open(path);
        // The lock comes before the lamp because LampOn fails with HERR_SCANNER_NOT_LOCKED on a
        // connection that does not hold it.
        ASSERT_EQ(S_OK, device.scanner->Lock(device.h, 0, 30000, &device.status));
        ASSERT_EQ(S_OK, device.scanner->LampOn(device.h, &device.status));
    }
    std::string path;
    // A member of the derived fixture is destroyed before the members of its base, so the
    // connection is released while the registry and the temporary directory still exist.
    Device device;
};

// The window is given in 1/300 inch, so at 300 dpi one unit, one image pixel and one scanned pixel
// coincide and no resampling may touch the values.
TEST_F(KnownImageTest, NativeResolutionReturnsThePixelsExactly) {
    BUFFER_INFO info{};
    const auto data = Scan(device, Params(0, 0, kW, kH, 300), nullptr, &info);
    ASSERT_EQ(kW, static_cast<int>(info.PixelWidth));
    ASSERT_EQ(kH, static_cast<int>(info.PixelHeight));
    // 60 pixels of 3 bytes make 180 bytes, with no padding at the end of a line. The index (y * kW
    // + x) * 3 below relies on that.
    ASSERT_EQ(kW * 3u, info.BytesPerLine);
    ASSERT_EQ(size_t(kW) * kH * 3, data.size());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const BYTE* p = &data[(y * kW + x) * 3];
            ASSERT_EQ(Red(x, y), p[0]) << x << "," << y;
            ASSERT_EQ(Green(x, y), p[1]) << x << "," << y;
            ASSERT_EQ(Blue(x, y), p[2]) << x << "," << y;
        }
}

TEST_F(KnownImageTest, WindowOffsetAndBackgroundBeyondTheImage) {
    // 10 pixels right and 4 down; the window runs 5 pixels past the image's right edge.
    const auto data = Scan(device, Params(10, 4, kW - 5, 8, 300));
    // The window covers columns 10 to 64 while the image ends at column 59. Scanned columns 0 to
    // 49 therefore show the image and 50 to 54 show the white background.
    const int w = kW - 5;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < w; ++x) {
            const BYTE* p = &data[(y * w + x) * 3];
            if (x + 10 < kW)
                ASSERT_EQ(Red(x + 10, y + 4), p[0]) << x << "," << y;
            else
                ASSERT_EQ(255, p[0]) << "white lid beyond the image at " << x;
        }
}

// At 150 dpi one output pixel covers a block of 2 x 2 image pixels, so the 60 x 40 window comes
// back as 30 x 20.
TEST_F(KnownImageTest, HalfResolutionAveragesBlocks) {
    const auto data = Scan(device, Params(0, 0, kW, kH, 150));
    const int w = kW / 2, h = kH / 2;
    ASSERT_EQ(size_t(w) * h * 3, data.size());
    // Averages the stored bytes, after any wrap at 256, and rounds to nearest by adding half the
    // divisor. For the first block, red is 0, 4, 1 and 5: the sum is 10 and (10 + 2) / 4 gives 3,
    // where plain truncation would give 2.
    auto avg = [](uint8_t (*f)(int, int), int x, int y) {
        const int sum =
            f(2 * x, 2 * y) + f(2 * x + 1, 2 * y) + f(2 * x, 2 * y + 1) + f(2 * x + 1, 2 * y + 1);
        return (sum + 2) / 4;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(avg(Red, x, y), data[(y * w + x) * 3]) << x << "," << y;
            ASSERT_EQ(avg(Blue, x, y), data[(y * w + x) * 3 + 2]) << x << "," << y;
        }
}

TEST_F(KnownImageTest, DoubleResolutionRepeatsPixels) {
    const auto data = Scan(device, Params(0, 0, 10, 10, 600));
    ASSERT_EQ(20u * 20 * 3, data.size());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(Green(x / 2, y / 2), data[(y * 20 + x) * 3 + 1]);
}

// A grey scan that selects one colour channel must return that channel's bytes unchanged, one byte
// per pixel.
TEST_F(KnownImageTest, GreyChannelsAndDepths) {
    struct Case {
        WORD grey;
        uint8_t (*expected)(int, int);
    } cases[] = {{H_GREY_RED, Red}, {H_GREY_GREEN, Green}, {H_GREY_BLUE, Blue}};
    for (const Case& c : cases) {
        SCANNER_PARAMETERS p = Params(0, 0, kW, 2, 300, H_GREYSCALE);
        p.GreyChannel = c.grey;
        // Two lines are scanned and the second is compared, at data[kW + x], because green is 0
        // along the whole of row 0 and would match an empty buffer.
        const auto data = Scan(device, p);
        ASSERT_EQ(size_t(kW) * 2, data.size());
        for (int x = 0; x < kW; ++x) EXPECT_EQ(c.expected(x, 1), data[kW + x]) << c.grey;
    }
    // 16 bits per channel: little-endian words, the 8-bit value widened.
    const auto deep = Scan(device, Params(0, 0, kW, 1, 300, H_COLOR, 16));
    // Three channels of two bytes make 6 bytes per pixel. Multiplying by 257 copies the byte into
    // both halves of the word, so 255 maps to 65535, and the last red of the row, 236 or 0xEC,
    // becomes 0xECEC.
    ASSERT_EQ(size_t(kW) * 6, deep.size());
    for (int x = 0; x < kW; ++x) EXPECT_EQ(Red(x, 0) * 257, deep[x * 6] | deep[x * 6 + 1] << 8);
}

// A set bit means black, the leftmost pixel sits in the highest bit, and a value equal to the
// threshold counts as white. Red is 4 * x in row 0, so pixel 24 with 96 is the last black one and
// pixel 25 with 100 is white.
TEST_F(KnownImageTest, BlackAndWhitePacksBitsAgainstTheThreshold) {
    SCANNER_PARAMETERS p = Params(0, 0, kW, 1, 300, H_BW, 1);
    p.GreyChannel = H_GREY_RED;
    p.ScanOptions = H_BW_THRESHOLD;
    p.dwBWThreshold = 100;
    BUFFER_INFO info{};
    const auto data = Scan(device, p, nullptr, &info);
    // 60 bits need 7.5 bytes and are rounded up to 8. The four spare bits at the end are not
    // compared.
    ASSERT_EQ(8u, info.BytesPerLine);  // 60 bits
    for (int x = 0; x < kW; ++x) {
        const bool black = (data[x / 8] >> (7 - x % 8)) & 1;
        EXPECT_EQ(Red(x, 0) < 100, black) << x;
    }
}

TEST_F(KnownImageTest, EndOfPageAfterLinesOnTheFlatbed) {
    // The page is made to end after 5 lines although the window asks for 40. Scan offers room for
    // 7 whole lines per read, so the page end falls inside the first read, and the 5 lines before
    // it, 900 bytes, must still be delivered.
    ASSERT_EQ(S_OK, device.control->SetEndPageAfterLines(5));
    DWORD status = 0;
    const auto data = Scan(device, Params(0, 0, kW, kH, 300), &status);
    EXPECT_EQ(HERR_SCANNER_END_OF_PAGE, status);
    EXPECT_EQ(size_t(kW) * 3 * 5, data.size());
}

// GetBufferInfo and SetScanParameters must agree: a set of parameters refused by one is refused by
// the other, so a caller can rely on the size query as a check before it sets up the scan.
TEST_F(KnownImageTest, ParametersTheDeviceCannotScanAreRefused) {
    struct Case {
        const char* what;
        SCANNER_PARAMETERS p;
    } cases[] = {
        {"resolution above the maximum", Params(0, 0, 100, 100, 2400)},
        {"resolution below the minimum", Params(0, 0, 100, 100, 25)},
        {"window past the glass", Params(2500, 0, 100, 100, 300)},
        {"empty window", Params(0, 0, 0, 100, 300)},
        {"bit depth not offered", Params(0, 0, 100, 100, 300, H_COLOR, 12)},
        {"six colour not offered", Params(0, 0, 100, 100, 300, H_COLOR_S3L)},
        {"feeder on a flatbed", Params(0, 0, 100, 100, 300, H_COLOR, 8, H_SCAN_METHOD_ADF)},
        {"unknown scan mode", Params(0, 0, 100, 100, 300, 3)},
    };
    // The resolution cases lie outside the 50 to 1200 dpi that SetUp describes. The window case
    // starts at 2500 and ends at 2600 units, so it is its right edge that leaves the glass and not
    // its origin.
    for (const Case& c : cases) {
        BUFFER_INFO info{};
        EXPECT_TRUE(FAILED(device.scanner->GetBufferInfo(device.h, &c.p, &info, &device.status)))
            << c.what;
        EXPECT_NE(0u, device.status) << c.what;
        EXPECT_TRUE(FAILED(device.scanner->SetScanParameters(device.h, &c.p, &device.status)))
            << c.what;
    }
}

// ---- Creation and interfaces ------------------------------------------------------------------

TEST_F(VirtualScannerTest, ObjectOffersTheInterfacesOfItsModel) {
    // The objects here are created for a model but not opened, so the set of interfaces they
    // answer comes from the name given to the factory alone.
    ComPtr<IScanner> flatbed = CreateScanner("sim:flatbed");
    ASSERT_TRUE(flatbed);
    EXPECT_TRUE(flatbed.try_query<IResolution>());
    EXPECT_TRUE(flatbed.try_query<IDeviceValues>());
    EXPECT_FALSE(flatbed.try_query<IADF2>());
    EXPECT_FALSE(flatbed.try_query<IXPA>());
    EXPECT_FALSE(flatbed.try_query<IReserve>());
    EXPECT_FALSE(flatbed.try_query<IResCCD>());
    EXPECT_TRUE(flatbed.try_query<IVirtualScannerControl>());

    ComPtr<IScanner> photo = CreateScanner("PH-4800");  // by the built-in's model number
    ASSERT_TRUE(photo);
    EXPECT_TRUE(photo.try_query<IXPA3>());
    EXPECT_TRUE(photo.try_query<IXPATemplate>());
    EXPECT_TRUE(photo.try_query<ISensor>());

    // The legacy and nores devices differ in how a caller can learn the resolutions: the first
    // answers IResCCD in place of IResolution, the second answers neither.
    ComPtr<IScanner> legacy = CreateScanner("sim:legacy");
    EXPECT_TRUE(legacy.try_query<IResCCD>());
    EXPECT_FALSE(legacy.try_query<IResolution>());
    ComPtr<IScanner> none = CreateScanner("sim:nores");
    EXPECT_FALSE(none.try_query<IResCCD>());
    EXPECT_FALSE(none.try_query<IResolution>());
}

TEST_F(VirtualScannerTest, PlainCreationWorksAndOpenBindsTheDevice) {
    // CoCreateInstance carries no model name, so the object does not know its device until Open
    // names one. From then on QueryInterface follows that device, which is why IADF2 is refused at
    // the end.
    ComPtr<IScanner> scanner;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VirtualScanner, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IScanner, scanner.put_void()));
    DWORD h = 0, status = 0;
    ASSERT_EQ(S_OK, scanner->Open(u"sim:flatbed", H_IO_USB, &h, &status));
    SCANNER_CAPABILITIES caps{};
    ASSERT_EQ(S_OK, scanner->GetScannerCapabilities(h, &caps, &status));
    EXPECT_STREQ("FB-2400", caps.szModelNumber);
    EXPECT_FALSE(scanner.try_query<IADF2>()) << "bound to the flatbed by its first open";
}

// Two kinds of failure are kept apart: a name that leads to nothing gives HERR_SCANNER_NOT_FOUND,
// while a file that exists but cannot be used gives HERR_INVALID_TOOLKIT. The latter covers bad
// JSON, a templateCount of 2 with one template listed, and an image that is not there.
TEST_F(VirtualScannerTest, OpenFailsForAMissingOrBrokenDescription) {
    struct Case {
        std::string name;
        DWORD status;
        std::string message;
    } cases[] = {
        {dir.file("missing.json"), HERR_SCANNER_NOT_FOUND, "missing.json"},
        {"sim:nothing", HERR_SCANNER_NOT_FOUND, "sim:nothing"},
        {WriteDescription("{ not json", "broken.json"), HERR_INVALID_TOOLKIT, "not valid JSON"},
        {WriteDescription(
             R"({"model": "X", "xpa": {"templateCount": 2, "templates": [{"type": 1}]}})",
             "count.json"),
         HERR_INVALID_TOOLKIT, "templateCount"},
        {WriteDescription(R"({"model": "X", "flatbed": {"glass": {"image": "nope.png"}}})",
                          "image.json"),
         HERR_INVALID_TOOLKIT, "nope.png"},
    };
    for (const Case& c : cases) {
        ComPtr<IScanner> scanner;
        // A new object for each case, created without a model, so the description is read inside
        // Open, where the error output is being captured.
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VirtualScanner, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IScanner, scanner.put_void()));
        DWORD h = 0, status = 0;
        ::testing::internal::CaptureStderr();
        const HRESULT hr = scanner->Open(W(c.name).c_str(), H_IO_USB, &h, &status);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(FAILED(hr)) << c.name;
        EXPECT_EQ(c.status, status) << c.name;
        EXPECT_NE(std::string::npos, err.find(c.message)) << err;
        // The message must also name the file without its directory. For sim:nothing there is no
        // slash: rfind returns npos, adding 1 wraps to 0, and substr then yields the whole name.
        EXPECT_NE(std::string::npos, err.find(c.name.substr(c.name.rfind('/') + 1))) << err;
    }
}

TEST_F(VirtualScannerTest, OperationsOnAClosedOrUnknownConnectionFail) {
    Device d = Open("sim:flatbed");
    SCANNER_CAPABILITIES caps{};
    // A handle that was not handed out and a handle that has been closed are answered alike, with
    // HERR_INVALID_SESSION. On the closed one Lock reports the session and not a failed lock, so
    // the handle is checked before the lock.
    EXPECT_TRUE(FAILED(d.scanner->GetScannerCapabilities(d.h + 1000, &caps, &d.status)));
    EXPECT_EQ(HERR_INVALID_SESSION, d.status);
    EXPECT_EQ(S_OK, d.scanner->Close(d.h, &d.status));
    EXPECT_TRUE(FAILED(d.scanner->Lock(d.h, 0, 10, &d.status)));
    EXPECT_EQ(HERR_INVALID_SESSION, d.status);
}

// ---- The device lock --------------------------------------------------------------------------

TEST_F(VirtualScannerTest, LockIsReentrantForOneConnection) {
    // The lock counts: two calls to Lock on one connection need two calls to Unlock. After the
    // first the connection can still change the device, after the second it cannot, and a third
    // Unlock fails because nothing is held.
    Device d = Open("sim:flatbed");
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    EXPECT_EQ(S_OK, d.scanner->Unlock(d.h, &d.status));
    EXPECT_EQ(S_OK, d.scanner->LampOn(d.h, &d.status)) << "still locked after one unlock";
    EXPECT_EQ(S_OK, d.scanner->Unlock(d.h, &d.status));
    EXPECT_TRUE(FAILED(d.scanner->Unlock(d.h, &d.status)));
    EXPECT_EQ(HERR_SCANNER_NOT_LOCKED, d.status);
    EXPECT_TRUE(FAILED(d.scanner->LampOn(d.h, &d.status)));
    EXPECT_EQ(HERR_SCANNER_NOT_LOCKED, d.status);
}

// Two connections opened under the same name share one device and so compete for one lock.
TEST_F(VirtualScannerTest, LockIsContendedBetweenConnections) {
    FakeClock clock(Day());
    // Declared after the clock and before the devices. Destruction runs in reverse, so the
    // connections are released while the fake clock is still in force, and the override ends
    // before the clock it refers to is gone.
    ScopedClockOverride useClock(clock);
    Device a = Open("sim:flatbed");
    Device b = Open("sim:flatbed");
    ASSERT_EQ(S_OK, a.scanner->Lock(a.h, 0, 30000, &a.status));
    // The tick count follows the fake clock, so the 30000 ms that the second connection waits can
    // be measured without the test itself taking that long.
    const ULONGLONG before = GetTickCount64();
    EXPECT_TRUE(FAILED(b.scanner->Lock(b.h, 0, 30000, &b.status)));
    EXPECT_EQ(HERR_SCANNER_LOCK_FAILED, b.status);
    EXPECT_GE(GetTickCount64() - before, 30000u) << "waited the whole time-out";
    ASSERT_EQ(S_OK, a.scanner->Unlock(a.h, &a.status));
    EXPECT_EQ(S_OK, b.scanner->Lock(b.h, 0, 30000, &b.status));
    // Closing releases a held lock.
    EXPECT_EQ(S_OK, b.scanner->Close(b.h, &b.status));
    // A time-out of 0 leaves no time to wait, so this succeeds just because the close above has
    // already freed the lock that b still held.
    EXPECT_EQ(S_OK, a.scanner->Lock(a.h, 0, 0, &a.status));
}

// ---- Lamps --------------------------------------------------------------------------------------

TEST_F(VirtualScannerTest, LampWarmsUpAndSwitchesItselfOff) {
    FakeClock clock(Day());
    ScopedClockOverride useClock(clock);
    Device d = Open("sim:flatbed");  // 2 s warm-up, 15 min time-out
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    // Starts at 1 so that the 0 checked below must have been written by the call.
    BYTE on = 1;
    ASSERT_EQ(S_OK, d.scanner->GetLampStatus(d.h, &on, &d.status));
    EXPECT_EQ(0, on);
    const SCANNER_PARAMETERS p = Params(0, 0, 300, 30, 300);
    // Setting the parameters is allowed with the lamp off; it is StartScan that checks the lamp.
    ASSERT_EQ(S_OK, d.scanner->SetScanParameters(d.h, &p, &d.status));
    EXPECT_TRUE(FAILED(d.scanner->StartScan(d.h, &d.status)));
    EXPECT_EQ(HERR_SCANNER_LAMP_OFF, d.status);

    ASSERT_EQ(S_OK, d.scanner->LampOn(d.h, &d.status));
    // 500 ms of the 2000 ms warm-up pass here, so StartScan has 1500 ms left to wait. The same
    // number is expected on the clock and in the journal entry.
    clock.Advance(500);
    const ULONGLONG before = GetTickCount64();
    ASSERT_EQ(S_OK, d.scanner->StartScan(d.h, &d.status));
    EXPECT_EQ(1500u, GetTickCount64() - before) << "the scan waited for the rest of the warm-up";
    const auto journal = ReadJournal(d.control.get());
    ASSERT_FALSE(journal.empty());
    // The journal is read after StartScan has returned, and the wait is its last entry, so code
    // that looks for a StartScan at the end of the journal must allow for this one.
    EXPECT_EQ("WarmupWait", journal.back().operation);
    EXPECT_EQ("1500", journal.back().arg("ms"));
    ASSERT_EQ(S_OK, d.scanner->EndScan(d.h, &d.status));

    // 16 minutes with no scan running exceed the 15-minute time-out. The scan has been ended
    // first, so the lamp is idle for the whole of this step.
    clock.Advance(16 * 60 * 1000);
    ASSERT_EQ(S_OK, d.scanner->GetLampStatus(d.h, &on, &d.status));
    EXPECT_EQ(0, on) << "idle longer than the lamp time-out";
}

// ---- Feeder ------------------------------------------------------------------------------------

TEST_F(VirtualScannerTest, FeederFeedsSheetsWithTheirLengthsAndEndsShortPages) {
    FakeClock clock(Day());  // the all-in-one warms up for 1 s
    ScopedClockOverride useClock(clock);
    Device d = Open("sim:adf");  // sheets of 3300, 3300 and 2000 (1/300 inch)
    auto adf = d.as<IADF3>();
    ASSERT_TRUE(adf);
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, d.scanner->LampOn(d.h, &d.status));
    // PaperFeed reports the length in tenths of an inch, rounded down: 3300 / 300 is 11 inches or
    // 110 tenths, and 2000 / 300 is 6.67 inches or 66 tenths.
    const DWORD expected[] = {110, 110, 66};
    for (DWORD length : expected) {
        BYTE ready = 0;
        ASSERT_EQ(S_OK, adf->GetADFReady(d.h, &ready, &d.status));
        EXPECT_EQ(1, ready);
        DWORD tenths = 0;
        ASSERT_EQ(S_OK, adf->PaperFeed(d.h, &tenths, &d.status));
        EXPECT_EQ(length, tenths);
        DWORD status = 0;
        const auto data =
            Scan(d, Params(0, 0, 300, 3300, 75, H_COLOR, 8, H_SCAN_METHOD_ADF), &status);
        // The window of 3300 units is 825 lines at 75 dpi. A full sheet fills it and ends with
        // status 0; the short one runs out after 2000 * 75 / 300 = 500 lines and says so in the
        // status. A line is 75 pixels, since the width of 300 units is one inch.
        if (length == 66) {
            EXPECT_EQ(HERR_ADF_END_OF_PAGE, status) << "the last sheet is shorter than the window";
            EXPECT_EQ(size_t(75) * 3 * 500, data.size());  // 2000/300 inch at 75 dpi
        } else {
            EXPECT_EQ(0u, status);
            EXPECT_EQ(size_t(75) * 3 * 825, data.size());
        }
    }
    // The three sheets are used up by now. Starting at 1 proves that the call wrote the 0, and a
    // further feed fails with HERR_ADF_EMPTY and does not report a length.
    BYTE ready = 1;
    ASSERT_EQ(S_OK, adf->GetADFReady(d.h, &ready, &d.status));
    EXPECT_EQ(0, ready);
    DWORD tenths = 0;
    EXPECT_TRUE(FAILED(adf->PaperFeed(d.h, &tenths, &d.status)));
    EXPECT_EQ(HERR_ADF_EMPTY, d.status);
}

TEST_F(VirtualScannerTest, ScrollFedScannerScansOnlyFromItsFeeder) {
    FakeClock clock(Day());
    ScopedClockOverride useClock(clock);
    Device d = Open("sim:scroll");
    EXPECT_FALSE(d.as<IADF3>());
    BUFFER_INFO info{};
    // Params leaves the scan method at 0, which asks for the glass. This device has none, so even
    // the size query is refused before any lock is taken.
    const SCANNER_PARAMETERS glass = Params(0, 0, 300, 300, 150);
    EXPECT_TRUE(FAILED(d.scanner->GetBufferInfo(d.h, &glass, &info, &d.status)));
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, d.scanner->LampOn(d.h, &d.status));
    DWORD tenths = 0;
    ASSERT_EQ(S_OK, d.as<IADF2>()->PaperFeed(d.h, &tenths, &d.status));
    DWORD status = 0;
    const auto data =
        Scan(d, Params(0, 0, 300, 3600, 150, H_COLOR, 8, H_SCAN_METHOD_ADF), &status, &info);
    EXPECT_EQ(HERR_ADF_END_OF_PAGE, status) << "a letter sheet under a longer window";
    // The window of 3600 units would be 1800 lines at 150 dpi, but a letter sheet of 3300 units
    // ends after 1650. The line size comes from the info that Scan filled in, since the query
    // above failed.
    EXPECT_EQ(size_t(info.BytesPerLine) * 1650, data.size());
}

// In duplex mode a sheet takes two calls to PaperFeed, one for the front and one for the back. The
// sheet count drops from 3 to 2 on the first call and stays there on the second, while the feeder
// goes on reporting that it is ready.
TEST_F(VirtualScannerTest, DuplexDeliversTheBackAfterTheFront) {
    FakeClock clock(Day());
    ScopedClockOverride useClock(clock);
    Device d = Open("sim:adf");
    auto adf = d.as<IADF2>();
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, d.scanner->LampOn(d.h, &d.status));
    ASSERT_EQ(S_OK, adf->SetADFOptions(d.h, H_ADF_OPT_DUPLEX | H_ADF_OPT_FLIP_DUPLEX_PAGE_DATA,
                                       &d.status));
    DWORD tenths = 0;
    ASSERT_EQ(S_OK, adf->PaperFeed(d.h, &tenths, &d.status));
    const auto params = Params(0, 0, 300, 300, 75, H_COLOR, 8, H_SCAN_METHOD_ADF);
    const auto front = Scan(d, params);
    DWORD sheets = 0;
    ASSERT_EQ(S_OK, adf->GetSheetCount(d.h, &sheets, &d.status));
    EXPECT_EQ(2u, sheets);
    BYTE ready = 0;
    ASSERT_EQ(S_OK, adf->GetADFReady(d.h, &ready, &d.status));
    EXPECT_EQ(1, ready);
    ASSERT_EQ(S_OK, adf->PaperFeed(d.h, &tenths, &d.status));
    EXPECT_EQ(110u, tenths);
    const auto back = Scan(d, params);
    ASSERT_EQ(S_OK, adf->GetSheetCount(d.h, &sheets, &d.status));
    EXPECT_EQ(2u, sheets) << "the back came from the same sheet";
    EXPECT_NE(front, back) << "grid on the front, checker on the back";
}

// The sheet feeds normally and jams during the transfer, so the fault has to surface in
// ReadScanData and not in PaperFeed.
TEST_F(VirtualScannerTest, SheetJamsPartWayThroughTheScan) {
    const std::string path = WriteDescription(R"({
      "model": "JAM-2",
      "adf": {"interfaces": ["IADF2", "IADF3", "IADF4"],
              "sheets": [{"length": 3300, "jamAfterLines": 40, "jamLocation": 132}]}
    })");
    Device d = Open(path);
    auto adf = d.as<IADF4>();
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, d.scanner->LampOn(d.h, &d.status));
    DWORD tenths = 0, where = 0;
    ASSERT_EQ(S_OK, adf->PaperFeed(d.h, &tenths, &d.status));
    const SCANNER_PARAMETERS p = Params(0, 0, 300, 3300, 100, H_COLOR, 8, H_SCAN_METHOD_ADF);
    ASSERT_EQ(S_OK, d.scanner->SetScanParameters(d.h, &p, &d.status));
    ASSERT_EQ(S_OK, d.scanner->StartScan(d.h, &d.status));
    std::vector<BYTE> buf(300 * 30);
    DWORD got = 0;
    ASSERT_EQ(S_OK, d.scanner->ReadScanData(d.h, buf.data(), 300 * 30, &got, &d.status));
    EXPECT_TRUE(FAILED(d.scanner->ReadScanData(d.h, buf.data(), 300 * 30, &got, &d.status)));
    EXPECT_EQ(HERR_ADF_JAMMED, d.status);
    EXPECT_EQ(0u, got);
    // The 132 in the description comes back as HERR_JAM_CLEANOUT. The scan must still be ended
    // after the jam, and EndScan succeeds.
    ASSERT_EQ(S_OK, adf->GetJamLocation(d.h, &where));
    EXPECT_EQ(HERR_JAM_CLEANOUT, where);
    EXPECT_EQ(S_OK, d.scanner->EndScan(d.h, &d.status));
}

// Here the jam strikes while feeding: the sheet's feedStatus makes PaperFeed fail with
// HERR_ADF_JAMMED. The jammed sheet is used up by that attempt, so the next call takes the second
// sheet.
TEST_F(VirtualScannerTest, JammedSheetReportsItsLocation) {
    const std::string path = WriteDescription(R"({
      "model": "JAM-1",
      "adf": {"interfaces": ["IADF2", "IADF3", "IADF4"],
              "sheets": [{"length": 3300, "feedStatus": 100, "jamLocation": 131}, {"length": 3300}]}
    })");
    Device d = Open(path);
    auto adf = d.as<IADF4>();
    ASSERT_TRUE(adf);
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    DWORD tenths = 0, where = 0;
    EXPECT_TRUE(FAILED(adf->PaperFeed(d.h, &tenths, &d.status)));
    EXPECT_EQ(HERR_ADF_JAMMED, d.status);
    ASSERT_EQ(S_OK, adf->GetJamLocation(d.h, &where));
    EXPECT_EQ(HERR_JAM_OUTPUT_TRAY, where);
    EXPECT_EQ(S_OK, adf->PaperFeed(d.h, &tenths, &d.status)) << "the next sheet feeds";
}

// ---- Cancel, stalls and delays ------------------------------------------------------------------

TEST_F(VirtualScannerTest, SoftwareCancelEndsTheTransfer) {
    FakeClock clock(Day());
    ScopedClockOverride useClock(clock);
    Device d = Open("sim:flatbed");
    auto events = d.as<IEvents>();
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, d.scanner->LampOn(d.h, &d.status));
    const SCANNER_PARAMETERS p = Params(0, 0, 300, 300, 100);
    ASSERT_EQ(S_OK, d.scanner->SetScanParameters(d.h, &p, &d.status));
    ASSERT_EQ(S_OK, d.scanner->StartScan(d.h, &d.status));
    std::vector<BYTE> buf(300 * 10);
    DWORD got = 0;
    ASSERT_EQ(S_OK, d.scanner->ReadScanData(d.h, buf.data(), 300 * 3, &got, &d.status));
    EXPECT_EQ(900u, got);
    ASSERT_EQ(S_OK, events->SendApplicationEvent(d.h, H_EVENT_SW_CANCEL, &d.status));
    EXPECT_TRUE(FAILED(d.scanner->ReadScanData(d.h, buf.data(), 300 * 3, &got, &d.status)));
    EXPECT_EQ(HERR_CANCEL_PRESSED, d.status);
    EXPECT_EQ(0u, got);
    EXPECT_EQ(S_OK, d.scanner->EndScan(d.h, &d.status));
}

TEST_F(VirtualScannerTest, StalledReadWaitsForReleaseOrCancel) {
    FakeClock clock(Day());
    ScopedClockOverride useClock(clock);
    Device d = Open("sim:flatbed");
    auto events = d.as<IEvents>();
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, d.scanner->LampOn(d.h, &d.status));
    const SCANNER_PARAMETERS p = Params(0, 0, 300, 300, 100);
    ASSERT_EQ(S_OK, d.scanner->SetScanParameters(d.h, &p, &d.status));
    ASSERT_EQ(S_OK, d.scanner->StartScan(d.h, &d.status));
    ASSERT_EQ(S_OK, d.control->SetStallReads(TRUE));

    // The release comes first and the cancel second, because a cancel ends the transfer and no
    // further read could be tried. Stalling was switched on once, before the loop: releasing lets
    // the waiting read go but leaves the stall active for the next round.
    for (bool cancel : {false, true}) {
        // Atomic because both threads use it while the read is running. The result, the status,
        // the byte count and the buffer belong to the reader until join and are looked at after
        // it.
        std::atomic<bool> done{false};
        HRESULT hr = E_FAIL;
        DWORD status = 0, got = 0;
        std::vector<BYTE> buf(300 * 3);
        std::thread reader([&] {
            hr = d.scanner->ReadScanData(d.h, buf.data(), 300 * 3, &got, &status);
            done = true;
        });
        // This is real time, not the fake clock's. It gives the reader thread a chance to enter
        // the read, so that the check below can catch one that returns without waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done) << "the read is stalled";
        // A status of its own, because the reader thread may be writing the other one at the same
        // moment.
        DWORD st = 0;
        if (cancel)
            ASSERT_EQ(S_OK, events->SendApplicationEvent(d.h, H_EVENT_SW_CANCEL, &st));
        else
            ASSERT_EQ(S_OK, d.control->ReleaseStalledReads());
        reader.join();
        if (cancel) {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(HERR_CANCEL_PRESSED, status);
        } else {
            EXPECT_EQ(S_OK, hr);
            EXPECT_EQ(900u, got);
        }
    }
    EXPECT_EQ(S_OK, d.scanner->EndScan(d.h, &d.status));
}

// The delay is spent on the platform clock, so the fake clock must move by exactly 700 ms in one
// read.
TEST_F(VirtualScannerTest, ReadDelayPassesOnThePlatformClock) {
    FakeClock clock(Day());
    ScopedClockOverride useClock(clock);
    Device d = Open("sim:flatbed");
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, d.scanner->LampOn(d.h, &d.status));
    // Lets the warm-up of 2 s run out beforehand, so that StartScan has nothing to wait for and
    // the read delay is the one wait left to measure.
    clock.Advance(5000);
    ASSERT_EQ(S_OK, d.control->SetReadDelay(700));
    const SCANNER_PARAMETERS p = Params(0, 0, 300, 30, 100);
    ASSERT_EQ(S_OK, d.scanner->SetScanParameters(d.h, &p, &d.status));
    ASSERT_EQ(S_OK, d.scanner->StartScan(d.h, &d.status));
    std::vector<BYTE> buf(300 * 10);
    DWORD got = 0;
    const ULONGLONG before = GetTickCount64();
    ASSERT_EQ(S_OK, d.scanner->ReadScanData(d.h, buf.data(), 300 * 10, &got, &d.status));
    EXPECT_EQ(700u, GetTickCount64() - before);
}

// ---- Faults and the journal
// ----------------------------------------------------------------------

TEST_F(VirtualScannerTest, InjectedFaultFailsTheNthCallOnly) {
    Device d = Open("sim:flatbed");
    // The numbers after the operation are the first call to fail and how many fail from there: the
    // second call, once. The call before and the call after succeed, and the latter sets the
    // status back to 0.
    ASSERT_EQ(S_OK, d.control->InjectFault(u"GetScannerCapabilities", 2, 1,
                                           static_cast<HRESULT>(0x80040046),
                                           HERR_SCANNER_COMMUNICATION_FAILED));
    SCANNER_CAPABILITIES caps{};
    EXPECT_EQ(S_OK, d.scanner->GetScannerCapabilities(d.h, &caps, &d.status));
    EXPECT_EQ(static_cast<HRESULT>(0x80040046),
              d.scanner->GetScannerCapabilities(d.h, &caps, &d.status));
    EXPECT_EQ(HERR_SCANNER_COMMUNICATION_FAILED, d.status);
    EXPECT_EQ(S_OK, d.scanner->GetScannerCapabilities(d.h, &caps, &d.status));
    EXPECT_EQ(0u, d.status);

    // Every call from the n-th on, any operation.
    ASSERT_EQ(S_OK, d.control->InjectFault(u"*", 1, 0, E_FAIL, HERR_SCANNER_NOT_FOUND));
    // A count of 0 sets no limit, so the fault goes on failing different operations until
    // ClearFaults removes it.
    EXPECT_EQ(E_FAIL, d.scanner->Lock(d.h, 0, 0, &d.status));
    EXPECT_EQ(E_FAIL, d.scanner->GetScannerCapabilities(d.h, &caps, &d.status));
    EXPECT_EQ(HERR_SCANNER_NOT_FOUND, d.status);
    ASSERT_EQ(S_OK, d.control->ClearFaults());
    EXPECT_EQ(S_OK, d.scanner->Lock(d.h, 0, 0, &d.status));
}

TEST_F(VirtualScannerTest, FaultsFromTheDescription) {
    const std::string path = WriteDescription(R"({
      "model": "FAULTY",
      "faults": [{"op": "Lock", "nth": 1, "hr": "0x80004005", "status": 5}]
    })");
    // The fault is already in place when the connection opens, without a call to the control
    // interface. No count is given and just the first Lock fails, so the default is a single
    // failure; the status 5 in the file is HERR_SCANNER_LOCK_FAILED.
    Device d = Open(path);
    EXPECT_EQ(E_FAIL, d.scanner->Lock(d.h, 0, 30000, &d.status));
    EXPECT_EQ(HERR_SCANNER_LOCK_FAILED, d.status);
    EXPECT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
}

TEST_F(VirtualScannerTest, JournalRecordsEveryCallInOrderWithItsArguments) {
    const std::string journalFile = dir.file("journal.txt");
    const std::string path = WriteDescription(R"({"model": "J-1", "journalFile": "journal.txt"})");
    // The journal starts with the Open itself, because the description that names the journal file
    // is read by then.
    Device d = Open(path);
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    SCANNER_CAPABILITIES caps{};
    ASSERT_EQ(S_OK, d.scanner->GetScannerCapabilities(d.h, &caps, &d.status));
    // A call with a wrong handle must be journalled as well, with its failure. It becomes entry 3,
    // between the capabilities query and the Unlock that succeeds.
    EXPECT_TRUE(FAILED(d.scanner->Unlock(d.h + 7, &d.status)));
    ASSERT_EQ(S_OK, d.scanner->Unlock(d.h, &d.status));

    // Fetching the journal adds no entry of its own: the five names expected are the five scanner
    // calls made above.
    const auto journal = ReadJournal(d.control.get());
    ASSERT_EQ(
        (std::vector<std::string>{"Open", "Lock", "GetScannerCapabilities", "Unlock", "Unlock"}),
        OperationNames(journal));
    EXPECT_EQ(path, journal[0].arg("device"));
    EXPECT_EQ("1", journal[0].arg("ioType"));
    EXPECT_EQ(std::to_string(d.h), journal[0].arg("handle")) << "answers are journalled too";
    EXPECT_EQ(std::to_string(d.h), journal[1].arg("h"));
    EXPECT_EQ("30000", journal[1].arg("timeout"));
    EXPECT_EQ(HERR_INVALID_SESSION, journal[3].status);
    EXPECT_TRUE(FAILED(journal[3].hr));
    EXPECT_EQ(S_OK, journal[4].hr);

    // The file is read while the connection is still open, so entries have to reach it as they are
    // made and not at close. The bare name in the description leads to the description's own
    // directory.
    std::ifstream in(journalFile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(5u, ParseJournal(text).size()) << "the same entries in the file";
    ASSERT_EQ(S_OK, d.control->ClearJournal());
    EXPECT_TRUE(ReadJournal(d.control.get()).empty());
}

// ---- Services
// ------------------------------------------------------------------------------------

TEST_F(VirtualScannerTest, HardwarePropertiesAndTheCurrentLamp) {
    Device d = Open("sim:photo");
    auto props = d.as<IHWProperty>();
    ASSERT_TRUE(props);
    LPWSTR text = nullptr;
    // The property text is allocated by the callee and passes to the caller, who frees it with
    // CoTaskMemFree. The failing query further down is not followed by a free.
    ASSERT_EQ(S_OK, props->GetHWPropString(d.h, u"Firmware Version", &text, &d.status));
    EXPECT_EQ(u"3.1.0", std::u16string(text));
    CoTaskMemFree(text);
    ASSERT_EQ(S_OK, props->GetHWPropString(d.h, u"CCD Type", &text, &d.status));
    EXPECT_EQ(u"p", std::u16string(text));
    CoTaskMemFree(text);
    EXPECT_TRUE(FAILED(props->GetHWPropString(d.h, u"No Such", &text, &d.status)));
    EXPECT_EQ(HERR_INVALID_PROPERTY, d.status);

    // 9 is none of the lamp values expected below, so a call that left the variable alone would be
    // noticed.
    DWORD lamp = 9;
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, props->GetHWPropDword(d.h, u"CurrentLampOn", &lamp, &d.status));
    EXPECT_EQ(H_LAMP_NONE, lamp);
    // Switching on the adapter's lamp and then the flatbed's shows that the second replaces the
    // first: the property holds one value, not a set of flags.
    ASSERT_EQ(S_OK, d.as<IXPA>()->XPALampOn(d.h, &d.status));
    ASSERT_EQ(S_OK, props->GetHWPropDword(d.h, u"CurrentLampOn", &lamp, &d.status));
    EXPECT_EQ(H_LAMP_XPA, lamp);
    ASSERT_EQ(S_OK, d.scanner->LampOn(d.h, &d.status));
    ASSERT_EQ(S_OK, props->GetHWPropDword(d.h, u"CurrentLampOn", &lamp, &d.status));
    EXPECT_EQ(H_LAMP_FLATBED, lamp) << "one lamp at a time";
}

TEST_F(VirtualScannerTest, TemplatesAndProfileText) {
    Device d = Open("sim:photo");
    auto xpa = d.as<IXPATemplate>();
    XPA3_CAPABILITIES caps{};
    ASSERT_EQ(S_OK, xpa->GetXPA3Capabilities(d.h, &caps, &d.status));
    ASSERT_EQ(3, caps.wNumTemplates);
    TEMPLATE_CAPABILITIES t{};
    ASSERT_EQ(S_OK, xpa->GetTemplateCapabilities(d.h, 1, &t, &d.status));
    EXPECT_EQ(2, t.wTemplateType);
    EXPECT_EQ(1, t.bMirror);
    // Templates are numbered from 0, so with three of them index 3 is the first one out of range.
    EXPECT_TRUE(FAILED(xpa->GetTemplateCapabilities(d.h, 3, &t, &d.status)));

    auto spf = d.as<ISPF>();
    SPF_CAPABILITIES sc{};
    ASSERT_EQ(S_OK, spf->GetSPFCapabilities(d.h, &sc, &d.status));
    // One byte more than the text needs, filled with zeros, so that the buffer can be read as a C
    // string whether or not the text brings its own terminator. A buffer one byte too small is
    // refused and not filled in part.
    std::vector<BYTE> buf(sc.dwSize + 1, 0);
    ASSERT_EQ(S_OK, spf->ReadSPF(d.h, sc.dwSize + 1, buf.data(), &d.status));
    EXPECT_EQ("[VERSION]\n2.0\n", std::string(reinterpret_cast<char*>(buf.data())));
    EXPECT_TRUE(FAILED(spf->ReadSPF(d.h, sc.dwSize - 1, buf.data(), &d.status)));
}

// The lock and the reservation are separate: the lock covers a run of calls and is given back
// between them, while the reservation stays with its connection across Unlock and keeps others
// from scanning.
TEST_F(VirtualScannerTest, ReservationAndUserReadyState) {
    Device a = Open("sim:network", H_IO_IP);
    Device b = Open("sim:network", H_IO_IP);
    auto ra = a.as<IReserve>();
    auto rb = b.as<IReserve>();
    ASSERT_TRUE(ra && rb);
    ASSERT_EQ(S_OK, a.scanner->Lock(a.h, 0, 30000, &a.status));
    DWORD urs = 0;
    EXPECT_TRUE(FAILED(ra->GetUserReadyToScanState(a.h, &urs, &a.status)));
    EXPECT_EQ(HERR_RESERVE_FAILED, a.status) << "no state before a reservation";
    ASSERT_EQ(S_OK, ra->JobReserveHW(a.h, 0, &a.status));
    ASSERT_EQ(S_OK, ra->GetUserReadyToScanState(a.h, &urs, &a.status));
    EXPECT_EQ(H_URS_WAITING, urs);
    ASSERT_EQ(S_OK, ra->SetUserReadyToScanState(a.h, H_URS_START, &a.status));
    ASSERT_EQ(S_OK, ra->GetUserReadyToScanState(a.h, &urs, &a.status));
    EXPECT_EQ(H_URS_START, urs);
    // Only the lock is given up here. The second connection can therefore lock the device, light
    // the lamp and set parameters, and is still told that the reservation is busy.
    ASSERT_EQ(S_OK, a.scanner->Unlock(a.h, &a.status));

    ASSERT_EQ(S_OK, b.scanner->Lock(b.h, 0, 30000, &b.status));
    EXPECT_TRUE(FAILED(rb->JobReserveHW(b.h, 0, &b.status)));
    EXPECT_EQ(HERR_RESERVE_BUSY, b.status);
    // A scan needs the reservation on this device.
    ASSERT_EQ(S_OK, b.scanner->LampOn(b.h, &b.status));
    const SCANNER_PARAMETERS p = Params(0, 0, 300, 30, 100);
    ASSERT_EQ(S_OK, b.scanner->SetScanParameters(b.h, &p, &b.status));
    // The missing reservation is noticed at StartScan and not in the set-up calls before it.
    EXPECT_TRUE(FAILED(b.scanner->StartScan(b.h, &b.status)));
    EXPECT_EQ(HERR_RESERVE_FAILED, b.status);
    ASSERT_EQ(S_OK, b.scanner->Unlock(b.h, &b.status));

    // The holder takes the lock again to give the reservation back. A second release fails because
    // nothing is reserved any more, and after it the other connection can reserve.
    ASSERT_EQ(S_OK, a.scanner->Lock(a.h, 0, 30000, &a.status));
    ASSERT_EQ(S_OK, ra->JobReleaseHW(a.h, &a.status));
    EXPECT_TRUE(FAILED(ra->JobReleaseHW(a.h, &a.status))) << "released once";
    ASSERT_EQ(S_OK, a.scanner->Unlock(a.h, &a.status));
    ASSERT_EQ(S_OK, b.scanner->Lock(b.h, 0, 30000, &b.status));
    EXPECT_EQ(S_OK, rb->JobReserveHW(b.h, 0, &b.status));
}

TEST_F(VirtualScannerTest, PanelStringCompressionAndStateAreRecorded) {
    Device d = Open("sim:adf");
    auto panel = d.as<IControlPanel>();
    auto comp = d.as<ICompression>();
    ASSERT_TRUE(panel && comp);
    const std::u16string text = u"Scan to PC";
    // The count is in bytes and includes the terminator: 10 characters of 2 bytes plus 2 make 22.
    // Four fewer, 18, would cut off the last character and the terminator, so that call is
    // refused.
    const DWORD bytes = static_cast<DWORD>(text.size() * 2 + 2);
    EXPECT_EQ(S_OK, panel->SetPanelString(d.h, H_PANEL_LCD_LINE1, text.c_str(), bytes, &d.status))
        << "the panel string needs no lock";
    EXPECT_TRUE(
        FAILED(panel->SetPanelString(d.h, H_PANEL_LCD_LINE1, text.c_str(), bytes - 4, &d.status)))
        << "a count that cuts the text";
    EXPECT_TRUE(FAILED(panel->SetPanelString(d.h, 2, text.c_str(), bytes, &d.status)));
    // 21 characters are too many for the panel line even though the byte count matches the text,
    // so the length of the text is checked apart from the count.
    const std::u16string tooLong(21, u'x');
    EXPECT_TRUE(
        FAILED(panel->SetPanelString(d.h, H_PANEL_LCD_LINE1, tooLong.c_str(),
                                     static_cast<DWORD>(tooLong.size() * 2 + 2), &d.status)));

    // The compression settings change the device and need the lock, unlike the panel string above.
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, comp->SetCompressionType(d.h, H_COMPRESS_JPEG, &d.status));
    ASSERT_EQ(S_OK, comp->SetCompressionLongevity(d.h, H_COMPRESS_WIRE_ONLY, &d.status));
    ASSERT_EQ(S_OK, comp->SetCompressionOption(d.h, H_COMPRESS_OPT_JPEG_LEVEL, 40, &d.status));
    EXPECT_TRUE(FAILED(comp->SetCompressionOption(d.h, H_COMPRESS_OPT_JPEG_LEVEL, 95, &d.status)));
    EXPECT_TRUE(FAILED(comp->SetCompressionType(d.h, H_COMPRESS_JPEG | H_COMPRESS_YCC, &d.status)));

    LPWSTR state = nullptr;
    // Read after the refused calls, so it also shows that they changed nothing: the level is still
    // 40 and not 95, and the type is still the plain JPEG value, 4. The text belongs to the caller
    // and is freed below.
    ASSERT_EQ(S_OK, d.control->GetDeviceState(&state));
    const std::string json = Utf16ToUtf8(state);
    CoTaskMemFree(state);
    EXPECT_NE(std::string::npos, json.find("\"panelString\":\"Scan to PC\"")) << json;
    EXPECT_NE(std::string::npos, json.find("\"jpegLevel\":40")) << json;
    EXPECT_NE(std::string::npos, json.find("\"type\":4")) << json;
}

// An event sink that lives on the stack of the test. Its reference count starts at 1 for the test
// itself and Release does not delete the object, so the count can be read to see whether the
// toolkit holds it.
struct RecordingSink : IHeronEventSink {
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IHeronEventSink)) {
            *ppv = static_cast<IHeronEventSink*>(this);
            // QueryInterface hands out a counted pointer, so the caller owes one Release for it.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // Keeps the event and its parameter in order of arrival and drops the connection handle, since
    // one connection subscribes.
    HRESULT OnHeronEvent(DWORD, DWORD event, DWORD param) override {
        events.emplace_back(event, param);
        return S_OK;
    }
    std::atomic<ULONG> refs{1};
    std::vector<std::pair<DWORD, DWORD>> events;
};

TEST_F(VirtualScannerTest, SubscribedSinkHearsScanEvents) {
    FakeClock clock(Day());
    ScopedClockOverride useClock(clock);
    Device d = Open("sim:flatbed");
    auto events = d.as<IEvents>();
    RecordingSink sink;
    // An event the device cannot report makes Subscribe fail, and no reference may remain from the
    // attempt: after the successful call below the count is 2, not 3. Two events in one mask cost
    // one reference.
    EXPECT_TRUE(FAILED(events->Subscribe(d.h, &sink, H_EVENT_S3L_SCAN, &d.status)))
        << "an event the device does not report";
    ASSERT_EQ(S_OK,
              events->Subscribe(d.h, &sink, H_EVENT_SCAN | H_EVENT_PERCENT_COMPLETE, &d.status));
    EXPECT_EQ(2u, sink.refs) << "the toolkit holds the sink";
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, d.scanner->LampOn(d.h, &d.status));
    Scan(d, Params(0, 0, 300, 300, 100));
    // The order matters: H_EVENT_SCAN with 1 opens the scan, the progress ends at 100 per cent,
    // and H_EVENT_SCAN with 0 closes it as the last event of all.
    ASSERT_GE(sink.events.size(), 3u);
    EXPECT_EQ(std::make_pair(H_EVENT_SCAN, DWORD(1)), sink.events.front());
    EXPECT_EQ(std::make_pair(H_EVENT_SCAN, DWORD(0)), sink.events.back());
    EXPECT_EQ(std::make_pair(H_EVENT_PERCENT_COMPLETE, DWORD(100)),
              sink.events[sink.events.size() - 2]);
    // The sink is declared after the device and so is destroyed before it. The subscription has to
    // end here, and the count back at 1 shows that the toolkit has let go.
    ASSERT_EQ(S_OK, events->Unsubscribe(d.h, H_EVENT_SCAN | H_EVENT_PERCENT_COMPLETE, &d.status));
    EXPECT_EQ(1u, sink.refs);
}

}  // namespace
}  // namespace wren::sim::test

namespace wren::sim::test {
namespace {

TEST_F(VirtualScannerTest, TransparencyScanThroughATemplateWithInfraredAndSixColours) {
    FakeClock clock(Day());
    ScopedClockOverride useClock(clock);
    Device d = Open("sim:photo");
    auto xpa = d.as<IXPATemplate>();
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, xpa->XPALampOn(d.h, &d.status));
    // From here on windows are measured against the template: 900 units wide fits exactly, and the
    // 1000 tried further down is refused although nothing else about it is unusual.
    ASSERT_EQ(S_OK, xpa->SelectTemplate(d.h, 1, &d.status));  // slides: 900 x 900
    SCANNER_PARAMETERS p = Params(0, 0, 900, 900, 150, H_COLOR, 16, H_SCAN_METHOD_XPA_POSITIVE);
    p.ScanOptions = H_OPT_IR;
    BUFFER_INFO info{};
    const auto data = Scan(d, p, nullptr, &info);
    EXPECT_EQ(4u, info.dwChannels);
    EXPECT_EQ(16u, info.dwBitsPerSample);
    // 900 units at 150 dpi are 450 pixels each way. Red, green, blue and infrared of 2 bytes each
    // make 8 bytes per pixel.
    ASSERT_EQ(size_t(450) * 450 * 8, data.size());
    DWORD lowestIr = 0xFFFF;
    // Infrared is the fourth word of a pixel, at byte offset 6, low byte first; stepping by 8
    // stays in that channel.
    for (size_t i = 6; i < data.size(); i += 8)
        lowestIr = std::min<DWORD>(lowestIr, data[i] | data[i + 1] << 8);
    EXPECT_LT(lowestIr, 0x8000u) << "dust on the film shows in the infrared channel";

    const SCANNER_PARAMETERS wide =
        Params(0, 0, 1000, 100, 150, H_COLOR, 16, H_SCAN_METHOD_XPA_POSITIVE);
    EXPECT_TRUE(FAILED(d.scanner->SetScanParameters(d.h, &wide, &d.status)))
        << "wider than the selected template";

    const auto six = Scan(
        d, Params(0, 0, 300, 30, 150, H_COLOR_S3L, 16, H_SCAN_METHOD_XPA_POSITIVE), nullptr, &info);
    // Six 16-bit channels take 12 bytes per pixel. The second three repeat the first three, so
    // bytes 0 to 5 of the first pixel equal bytes 6 to 11.
    EXPECT_EQ(6u, info.dwChannels);
    ASSERT_FALSE(six.empty());
    EXPECT_EQ(0, std::memcmp(&six[0], &six[6], 6)) << "the colours twice";

    // The flatbed lamp is off while the adapter's is on.
    const SCANNER_PARAMETERS flat = Params(0, 0, 300, 30, 150);
    ASSERT_EQ(S_OK, d.scanner->SetScanParameters(d.h, &flat, &d.status));
    EXPECT_TRUE(FAILED(d.scanner->StartScan(d.h, &d.status)));
    EXPECT_EQ(HERR_SCANNER_LAMP_OFF, d.status);
}

}  // namespace
}  // namespace wren::sim::test

namespace wren::sim::test {
namespace {

// A feeder without page-end detection cannot stop at the edge of the sheet. It fills the rest of
// the window with its background and reports a normal end with status 0.
TEST_F(VirtualScannerTest, FeederThatCannotSeeThePageEndDeliversTheWholeWindow) {
    const std::string path = WriteDescription(R"({
      "model": "BLIND-1",
      "adf": {"canDetectEndOfPage": false, "canMeasurePageLength": false,
              "background": [0, 0, 0],
              "sheets": [{"chart": "solid", "colour": [200, 200, 200], "length": 300, "width": 300}]}
    })");
    Device d = Open(path);
    auto adf = d.as<IADF2>();
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, d.scanner->LampOn(d.h, &d.status));
    // Starts at a value other than 0, as the status below does, because 0 is the answer expected
    // from both calls.
    DWORD tenths = 99;
    ASSERT_EQ(S_OK, adf->PaperFeed(d.h, &tenths, &d.status));
    EXPECT_EQ(0u, tenths) << "the feeder cannot measure";
    DWORD status = 7;
    const auto data =
        Scan(d, Params(0, 0, 300, 600, 100, H_GREYSCALE, 8, H_SCAN_METHOD_ADF), &status);
    EXPECT_EQ(0u, status);
    ASSERT_EQ(size_t(100) * 200, data.size());
    EXPECT_EQ(200, data[0]) << "on the sheet";
    EXPECT_EQ(0, data[100 * 150]) << "past the sheet: the feeder's background";
}

TEST_F(VirtualScannerTest, DuplexToggleAndReloadedFeeder) {
    Device d = Open("sim:adf");
    auto adf = d.as<IADF3>();
    BYTE on = 1;
    ASSERT_EQ(S_OK, adf->GetDuplexEnabled(d.h, &on, &d.status));
    EXPECT_EQ(0, on);
    // The control interface stands for the person at the device, so this needs no lock. The same
    // change made through the toolkit does.
    ASSERT_EQ(S_OK, d.control->SetDuplexToggle(TRUE));  // the user flips it
    ASSERT_EQ(S_OK, adf->GetDuplexEnabled(d.h, &on, &d.status));
    EXPECT_EQ(1, on);
    EXPECT_TRUE(FAILED(adf->SetDuplexEnabled(d.h, 0, &d.status))) << "needs the lock";
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, adf->SetDuplexEnabled(d.h, 0, &d.status));
    ASSERT_EQ(S_OK, adf->GetDuplexEnabled(d.h, &on, &d.status));
    EXPECT_EQ(0, on);

    ASSERT_EQ(S_OK,
              d.control->LoadFeeder(u"[{\"chart\": \"grid\", \"length\": 1500, \"count\": 5}]"));
    DWORD sheets = 0, tenths = 0;
    ASSERT_EQ(S_OK, adf->GetSheetCount(d.h, &sheets, &d.status));
    // Loading replaces what was in the feeder: 5 sheets, not the 3 of the built-in device plus 5.
    // The count in the JSON repeats one sheet, and its 1500 units are 5 inches, reported as 50
    // tenths.
    EXPECT_EQ(5u, sheets);
    ASSERT_EQ(S_OK, adf->PaperFeed(d.h, &tenths, &d.status));
    EXPECT_EQ(50u, tenths);
    ::testing::internal::CaptureStderr();
    // A chart name that is not known rejects the load with E_INVALIDARG, and the error output
    // names the chart so that the mistake can be found.
    EXPECT_EQ(E_INVALIDARG, d.control->LoadFeeder(u"[{\"chart\": \"plaid\"}]"));
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("plaid"));
}

}  // namespace
}  // namespace wren::sim::test

namespace wren::sim::test {
namespace {

TEST_F(VirtualScannerTest, RegisteredModelNumberNamesADescriptionFile) {
    const std::string path = WriteDescription(R"({
      "model": "CUSTOM-7",
      "adf": {"sheets": [{"length": 3300}]},
      "reserve": {"required": false}
    })");
    // While no description is known for the model, the object answers all interfaces, even one
    // that the file written above does not offer.
    EXPECT_TRUE(CreateScanner("CUSTOM-7").try_query<IXPA>()) << "unknown model: every interface";
    RegKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              key.Create(HKEY_CURRENT_USER, "Software\\Wren\\VirtualScanner\\Models"));
    // The value is named after the model number and holds the path of the description. It is
    // looked up when an object is created, so the object made next is already limited to what the
    // file describes.
    ASSERT_EQ(ERROR_SUCCESS, key.SetString("CUSTOM-7", path));
    ComPtr<IScanner> scanner = CreateScanner("CUSTOM-7");
    EXPECT_TRUE(scanner.try_query<IADF2>());
    EXPECT_TRUE(scanner.try_query<IReserve>());
    EXPECT_FALSE(scanner.try_query<IXPA>());
    DWORD h = 0, status = 0;
    EXPECT_EQ(S_OK, scanner->Open(W(path).c_str(), H_IO_USB, &h, &status));
    ::testing::internal::CaptureStderr();
    DWORD h2 = 0;
    // The interfaces were fixed when the object was created. A device with a different set would
    // leave a caller holding pointers that do not fit it, so Open refuses and names the model the
    // object was made for.
    EXPECT_TRUE(FAILED(scanner->Open(u"sim:flatbed", H_IO_USB, &h2, &status)))
        << "a device with other interfaces than the object was made for";
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("CUSTOM-7"));
}

}  // namespace
}  // namespace wren::sim::test

namespace wren::sim::test {
namespace {

// The control object has no device of its own. It passes its calls to the scanner opened most
// recently among those still alive, and answers E_UNEXPECTED when there is none.
TEST_F(VirtualScannerTest, ControlObjectReachesTheScannerOpenedLast) {
    ComPtr<IVirtualScannerControl> proxy;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VirtualScannerControl, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IVirtualScannerControl, proxy.put_void()));
    EXPECT_EQ(E_UNEXPECTED, proxy->ClearJournal()) << "nothing opened yet";
    Device first = Open("sim:flatbed");
    Device second = Open("sim:legacy");
    // Goes to the second scanner because it was opened last. The first one's Lock succeeds, which
    // shows that the fault belongs to one device and not to the library.
    ASSERT_EQ(S_OK, proxy->InjectFault(u"Lock", 1, 1, E_FAIL, HERR_SCANNER_LOCK_FAILED));
    EXPECT_EQ(S_OK, first.scanner->Lock(first.h, 0, 0, &first.status));
    EXPECT_EQ(E_FAIL, second.scanner->Lock(second.h, 0, 0, &second.status));
    // Assigning an empty Device drops both interface pointers and with them the object. The
    // journal cleared next is therefore the first scanner's, which held at least its Open and
    // Lock.
    second = Device{};  // released: the first is the latest alive again
    ASSERT_EQ(S_OK, proxy->ClearJournal());
    EXPECT_TRUE(ReadJournal(first.control.get()).empty());
}

}  // namespace
}  // namespace wren::sim::test

namespace wren::sim::test {
namespace {

// The interfaces listed in the description decide what the object answers. IXPA3 is there although
// the template count is 0, IXPATemplate is missing because it is not listed, and a caller must
// cope with wNumTemplates being 0.
TEST_F(VirtualScannerTest, AdapterInterfacesAsListedEvenWithoutTemplates) {
    const std::string path = WriteDescription(R"({"model": "T-NOTPL", "flatbed": {},
      "xpa": {"interfaces": ["IXPA", "IXPA2", "IXPA3"], "templateCount": 0, "rotation": 90}})");
    ComPtr<IScanner> scanner = CreateScanner(path);
    auto xpa3 = scanner.try_query<IXPA3>();
    ASSERT_TRUE(xpa3);
    EXPECT_FALSE(scanner.try_query<IXPATemplate>());
    DWORD h = 0, status = 0;
    ASSERT_EQ(S_OK, scanner->Open(W(path).c_str(), H_IO_USB, &h, &status));
    XPA3_CAPABILITIES caps{};
    ASSERT_EQ(S_OK, xpa3->GetXPA3Capabilities(h, &caps, &status));
    EXPECT_EQ(0, caps.wNumTemplates);
    XPA_CAPABILITIES x{};
    ASSERT_EQ(S_OK, xpa3->GetXPACapabilities(h, &x, &status));
    EXPECT_EQ(1, x.bHasXPA);
    EXPECT_EQ(90, x.wRotation);
}

}  // namespace
}  // namespace wren::sim::test

namespace wren::sim::test {
namespace {

// An object made for a description file has read it (and its images): its Open of that file
// takes what it read, while other names are loaded as they are found.
TEST_F(VirtualScannerTest, ObjectMadeForADescriptionFileOpensWhatItRead) {
    const std::string path = WriteDescription(R"({"model": "READ-1", "flatbed": {}})");
    ComPtr<IScanner> scanner = CreateScanner(path);
    // The temporary stream closes at the end of the statement, so the new content is on disk
    // before Open runs. An object that read the file again would fail here.
    std::ofstream(path) << "no longer a description";
    DWORD h = 0, status = 0;
    ASSERT_EQ(S_OK, scanner->Open(W(path).c_str(), H_IO_USB, &h, &status));
    SCANNER_CAPABILITIES caps{};
    ASSERT_EQ(S_OK, scanner->GetScannerCapabilities(h, &caps, &status));
    EXPECT_STREQ("READ-1", caps.szModelNumber);

    // Creating the object succeeds although the file is no longer a description. The failure is
    // reported by Open, so callers must check there.
    ComPtr<IScanner> later = CreateScanner(path);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(E_FAIL, later->Open(W(path).c_str(), H_IO_USB, &h, &status));
    EXPECT_EQ(DWORD(HERR_INVALID_TOOLKIT), status) << "a new object reads the file as it is now";
    ::testing::internal::GetCapturedStderr();
}

TEST_F(VirtualScannerTest, SameFileNameInAnotherDirectoryIsAnotherDevice) {
    wren::test::TempDir other;
    std::ofstream(dir.file("dev.json")) << R"({"model": "ONE"})";
    std::ofstream(other.file("dev.json")) << R"({"model": "TWO", "xpa": {}})";
    // The current directory belongs to the whole process. It is put back before the first ASSERT,
    // which leaves the function on failure and would otherwise let the change reach later tests.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // Both devices are opened as dev.json and differ only in the directory they are resolved
    // against. Sharing an open device by the bare name would give the second connection the first
    // one's description.
    Device one = Open("dev.json");  // kept open while the other is opened
    std::filesystem::current_path(other.path());
    Device two = Open("dev.json");
    std::filesystem::current_path(previous);
    SCANNER_CAPABILITIES caps{};
    ASSERT_EQ(S_OK, two.scanner->GetScannerCapabilities(two.h, &caps, &two.status));
    EXPECT_STREQ("TWO", caps.szModelNumber);
    XPA_CAPABILITIES xpa{};
    EXPECT_EQ(S_OK, two.as<IXPA>()->GetXPACapabilities(two.h, &xpa, &two.status));
}

}  // namespace
}  // namespace wren::sim::test

namespace wren::sim::test {
namespace {

// Operations that change the device need the connection's lock; with "requireLock": false they
// do not.
TEST_F(VirtualScannerTest, DeviceChangingOperationsNeedTheLock) {
    for (bool require : {true, false}) {
        SCOPED_TRACE(require ? "lock required" : "lock not required");
        // The two rounds use different file names, so the second description is a device of its
        // own and not a rewritten copy of the first.
        const std::string path = WriteDescription(
            std::string(R"({"model": "LOCKS", "requireLock": )") + (require ? "true" : "false") +
                R"(, "adf": {"interfaces": ["IADF2", "IADF3"], "sheets": [{"length": 3300}]},
                "deviceValues": {}, "lampTimer": true, "compression": {"types": ["NONE", "JPEG"]},
                "reserve": {"required": false}, "events": {}})",
            require ? "locks1.json" : "locks2.json");
        Device d = Open(path);
        auto adf = d.as<IADF3>();
        auto values = d.as<IDeviceValues>();
        auto timer = d.as<ILampTimer>();
        auto comp = d.as<ICompression>();
        auto reserve = d.as<IReserve>();
        auto events = d.as<IEvents>();
        DWORD dw = 0;
        const SCANNER_PARAMETERS p = Params(0, 0, 300, 300, 100);
        // Wrapping the calls behind one signature lets the same loop check them for both settings.
        // Their order counts in the second round, where they really run one after another on one
        // connection and the single sheet is fed.
        const struct {
            const char* what;
            std::function<HRESULT(DWORD*)> call;
        } cases[] = {
            {"LampOn", [&](DWORD* st) { return d.scanner->LampOn(d.h, st); }},
            {"PrepareScan", [&](DWORD* st) { return d.scanner->PrepareScan(d.h, st); }},
            {"SetScanParameters",
             [&](DWORD* st) { return d.scanner->SetScanParameters(d.h, &p, st); }},
            {"PaperFeed", [&](DWORD* st) { return adf->PaperFeed(d.h, &dw, st); }},
            {"SetADFOptions",
             [&](DWORD* st) { return adf->SetADFOptions(d.h, H_ADF_OPT_SINGLEPAGE_FLOW, st); }},
            {"BeginADFJob", [&](DWORD* st) { return adf->BeginADFJob(d.h, st); }},
            {"WriteValue", [&](DWORD* st) { return values->WriteValue(d.h, 8, 1, st); }},
            {"SetLampTimeout", [&](DWORD* st) { return timer->SetLampTimeout(d.h, 13, st); }},
            {"SetCompressionType",
             [&](DWORD* st) { return comp->SetCompressionType(d.h, H_COMPRESS_JPEG, st); }},
            {"JobReserveHW", [&](DWORD* st) { return reserve->JobReserveHW(d.h, 0, st); }},
        };
        for (const auto& c : cases) {
            // Fresh for each call, so HERR_SCANNER_NOT_LOCKED must come from the call under test
            // and not from the one before it.
            DWORD status = 0;
            const HRESULT hr = c.call(&status);
            if (require) {
                EXPECT_TRUE(FAILED(hr)) << c.what;
                EXPECT_EQ(HERR_SCANNER_NOT_LOCKED, status) << c.what;
            } else {
                EXPECT_EQ(S_OK, hr) << c.what << " status " << status;
            }
        }
        // Queries and the software cancel never need it.
        BYTE b = 0;
        // These succeed in both rounds on a connection that has not locked the device. The cancel
        // has to be among them, since it must be able to get through whatever state the caller is
        // in.
        EXPECT_EQ(S_OK, d.scanner->GetLampStatus(d.h, &b, &d.status));
        EXPECT_EQ(S_OK, adf->GetADFReady(d.h, &b, &d.status));
        EXPECT_EQ(S_OK, values->ReadValue(d.h, 1, &dw, &d.status));
        EXPECT_EQ(S_OK, events->SendApplicationEvent(d.h, H_EVENT_SW_CANCEL, &d.status));
    }
}

TEST_F(VirtualScannerTest, UnboundObjectAnswersEveryInterfaceButOnlyTheDevicesWork) {
    ComPtr<IScanner> scanner;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VirtualScanner, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IScanner, scanner.put_void()));
    // This pointer is obtained before the object has a device and stays usable after Open has
    // bound it to a flatbed. A call on it then answers E_NOTIMPL with HERR_NOT_IMPLEMENTED,
    // whereas a new query for IADF2 would be refused.
    auto adf = scanner.try_query<IADF2>();
    ASSERT_TRUE(adf) << "before the first open every interface is answered";
    DWORD h = 0, status = 0;
    ASSERT_EQ(S_OK, scanner->Open(u"sim:flatbed", H_IO_USB, &h, &status));
    ADF2_CAPABILITIES caps{};
    EXPECT_EQ(E_NOTIMPL, adf->GetADF2Capabilities(h, &caps, &status));
    EXPECT_EQ(HERR_NOT_IMPLEMENTED, status);
}

TEST_F(VirtualScannerTest, UserReadyStateFollowsItsScript) {
    const std::string path = WriteDescription(
        R"({"model": "URS", "reserve": {"initialUrs": 2, "ursSequence": [2, 2, 3]}})");
    Device d = Open(path, H_IO_IP);
    auto reserve = d.as<IReserve>();
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 30000, &d.status));
    ASSERT_EQ(S_OK, reserve->JobReserveHW(d.h, 0, &d.status));
    std::vector<DWORD> seen;
    for (int i = 0; i < 5; ++i) {
        DWORD urs = 0;
        ASSERT_EQ(S_OK, reserve->GetUserReadyToScanState(d.h, &urs, &d.status));
        seen.push_back(urs);
    }
    // Each query takes one step of the script 2, 2, 3, and once it is used up the last value
    // stays. Polling code therefore sees a stable end state however often it asks.
    EXPECT_EQ((std::vector<DWORD>{2, 2, 3, 3, 3}), seen);
    // A choice made on the panel takes precedence over the finished script, and the next query
    // reports it. Through the toolkit the value 4 is refused as a state.
    ASSERT_EQ(S_OK, d.control->SetUserReadyState(H_URS_CANCEL));  // the user cancels on the panel
    DWORD urs = 0;
    ASSERT_EQ(S_OK, reserve->GetUserReadyToScanState(d.h, &urs, &d.status));
    EXPECT_EQ(H_URS_CANCEL, urs);
    EXPECT_TRUE(FAILED(reserve->SetUserReadyToScanState(d.h, 4, &d.status)));
}

// The memory-speed device serves the first band of a scan for every band: each line is the line
// one band above it, and the first band is what the same glass renders on an ordinary device. A
// scan in another format or window renders its own band.
TEST_F(VirtualScannerTest, MemorySpeedDeviceRepeatsTheFirstBandOfEachScan) {
    Device fast = Open("sim:fast");
    // Describes a device with the same glass and the formats the cases use, but without the band
    // shortcut, so its output serves as the reference for the fast one.
    const std::string ordinaryPath = WriteDescription(R"({"model": "ORDINARY",
      "flatbed": {"lampWarmup": 0, "opticalResolution": 2400, "maxHeight": 10800,
                  "greyChannels": ["NTSC"], "colorBits": [8, 16], "greyBits": [8, 16],
                  "glass": {"chart": "gradient", "dpi": 300}}})");
    Device ordinary = Open(ordinaryPath);
    for (Device* d : {&fast, &ordinary}) {
        ASSERT_EQ(S_OK, d->scanner->Lock(d->h, 0, 30000, &d->status));
        ASSERT_EQ(S_OK, d->scanner->LampOn(d->h, &d->status));
    }
    struct Case {
        const char* what;
        SCANNER_PARAMETERS params;
    } cases[] = {
        {"colour", Params(30, 20, 600, 400, 300)},
        {"grey 16, another window", Params(0, 0, 300, 500, 600, H_GREYSCALE, 16)},
        {"colour again", Params(30, 20, 600, 400, 300)},
    };
    for (const Case& c : cases) {
        BUFFER_INFO info{};
        const std::vector<BYTE> got = Scan(fast, c.params, nullptr, &info);
        const std::vector<BYTE> rendered = Scan(ordinary, c.params);
        const size_t bpl = info.BytesPerLine;
        ASSERT_EQ(bpl * info.PixelHeight, got.size()) << c.what;
        ASSERT_EQ(got.size(), rendered.size()) << c.what;
        // The number of whole lines that fit into a band, at least one. The colour cases have 600
        // pixels of 3 bytes, so kBandBytes is divided by 1800; the grey one has 600 pixels of 2
        // bytes, so by 1200.
        const size_t band = std::max<size_t>(1, BandedPage::kBandBytes / bpl);
        // If the window fitted into one band no line would be repeated, and the comparison below
        // would hold for an ordinary device too.
        ASSERT_LT(band, info.PixelHeight) << c.what << ": the window spans more than a band";
        for (size_t y = 0; y < info.PixelHeight; ++y)
            ASSERT_EQ(0, std::memcmp(&got[y * bpl], &rendered[(y % band) * bpl], bpl))
                << c.what << ", line " << y;
    }
}

}  // namespace
}  // namespace wren::sim::test
