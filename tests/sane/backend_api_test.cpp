// The SANE C API of the built backend, called in-process as a front end calls it: the device
// list, pages read in pieces of any size, cancel from another thread and from a signal handler,
// non-blocking reads, the end of a feeder job and driver failures as SANE statuses.
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/com.h"
#include "sane/entry_points.h"
#include "sim/sim.h"
#include "tests/sane/sane_fixture.h"

namespace {

// Calls the SANE entry points in-process, in a front end's order: open a virtual device, set
// options by name, start a page, read until the status is no longer GOOD, close. Each test runs
// between its own sane_wren_init and sane_wren_exit. The device in glass_ gives pages of 120 by 60
// pixels, 21600 bytes in 8-bit colour, so whole pages can be compared by size or byte. Control()
// is the side channel to the virtual scanner: through it the tests stall reads, inject faults and
// load sheets while the SANE handle stays open.
class SaneApiTest : public ::testing::Test, public wren::sanetest::SaneFixture {
  protected:
    // The device is made before the backend is initialised, and DevicesListedAndOpened expects to
    // find its name in the list.
    void SetUp() override {
        // A device that hears the software cancel, so that a cancelled stalled read ends.
        glass_ = GlassDevice("api", R"(, "events": {"appEvents": ["SW_CANCEL"]})");
        SANE_Int version = 0;
        ASSERT_EQ(sane_wren_init(&version, nullptr), SANE_STATUS_GOOD);
        EXPECT_EQ(SANE_VERSION_MAJOR(version), SANE_CURRENT_MAJOR);
    }
    void TearDown() override { sane_wren_exit(); }

    SANE_Handle Open(const std::string& device) {
        SANE_Handle h = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value; after a failure the test goes on with the handle as it stands.
        EXPECT_EQ(sane_wren_open(device.c_str(), &h), SANE_STATUS_GOOD) << device;
        return h;
    }
    static SANE_Int Find(SANE_Handle h, const char* name) {
        // Starts at 1, since option 0 is the option count. The loop has no other bound than the
        // null descriptor that the backend must return past its last option; a name that is not
        // found gives -1.
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor* d = sane_wren_get_option_descriptor(h, i);
            if (!d)
                return -1;
            if (d->name && std::strcmp(d->name, name) == 0)
                return i;
        }
    }
    static void SetString(SANE_Handle h, const char* name, const char* value) {
        char text[64] = {};
        // The option call takes a writable buffer, so the literal is copied. Copying at most 63
        // bytes into the zeroed array keeps the terminator.
        std::strncpy(text, value, sizeof text - 1);
        ASSERT_EQ(sane_wren_control_option(h, Find(h, name), SANE_ACTION_SET_VALUE, text, nullptr),
                  SANE_STATUS_GOOD)
            << name << " " << value;
    }
    // The value is a local copy that the backend may overwrite with what it really set. No info
    // pointer is passed, so a value moved to fit a constraint would still count as GOOD here. A
    // failed ASSERT leaves only this helper; the calling test continues.
    static void SetWord(SANE_Handle h, const char* name, SANE_Word value) {
        ASSERT_EQ(
            sane_wren_control_option(h, Find(h, name), SANE_ACTION_SET_VALUE, &value, nullptr),
            SANE_STATUS_GOOD)
            << name << " " << value;
    }
    // Reads until EOF in pieces of `piece` bytes; the status that ended it in *end.
    static std::vector<uint8_t> ReadPage(SANE_Handle h, SANE_Int piece, SANE_Status* end) {
        std::vector<uint8_t> page, buffer(piece);
        for (;;) {
            // Reset to -1 before each call, so the checks below also prove that the backend wrote
            // the length: 0 with any status but GOOD, and 0 to `piece` with GOOD.
            SANE_Int n = -1;
            const SANE_Status s = sane_wren_read(h, buffer.data(), piece, &n);
            if (s != SANE_STATUS_GOOD) {
                EXPECT_EQ(n, 0);
                *end = s;
                return page;
            }
            EXPECT_GE(n, 0);
            EXPECT_LE(n, piece);
            // Only the first n bytes belong to this read; the rest of the buffer may hold bytes of
            // an earlier one.
            page.insert(page.end(), buffer.begin(), buffer.begin() + n);
        }
    }
    // The static pointer owns the control object, and the next call releases it, so use the result
    // at once and don't keep it. Every call makes a new object, yet a stall set through one is
    // cleared through another: the state lives behind them.
    static IVirtualScannerControl* Control() {
        static wren::ComPtr<IVirtualScannerControl> control;
        control.reset();
        EXPECT_EQ(CoCreateInstance(CLSID_VirtualScannerControl, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IVirtualScannerControl, control.put_void()),
                  S_OK);
        return control.get();
    }

    std::string glass_;
};

TEST_F(SaneApiTest, DevicesListedAndOpened) {
    const SANE_Device** list = nullptr;
    ASSERT_EQ(sane_wren_get_devices(&list, SANE_TRUE), SANE_STATUS_GOOD);
    std::vector<std::string> names;
    // The list ends with a null entry and belongs to the backend, so it is not freed here.
    for (size_t i = 0; list[i]; ++i) {
        names.push_back(list[i]->name);
        EXPECT_STREQ(list[i]->vendor, "Wren");
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "sim:flatbed"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "sim:adf"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), glass_), names.end());
    SANE_Handle h = nullptr;
    EXPECT_EQ(sane_wren_open("sim:nosuchdevice", &h), SANE_STATUS_INVAL);
    ASSERT_EQ(sane_wren_open("", &h), SANE_STATUS_GOOD);  // the first device
    SANE_Parameters p{};
    ASSERT_EQ(sane_wren_get_parameters(h, &p), SANE_STATUS_GOOD);
    // 8.5 inches at 300 dpi: 8.5 x 300 = 2550. The 120 pixel device of this test would give
    // another number.
    EXPECT_EQ(p.pixels_per_line, 2550);
    sane_wren_close(h);
}

TEST_F(SaneApiTest, PagesReadInPiecesOfAnySizeGiveTheSameBytes) {
    // Line sizes for 120 pixels: 120 x 3 = 360 bytes, twice that with 16 bits, 120 for grey, and
    // 120 / 8 = 15 for line art. The depth of the line art row is not used, as its pages have
    // depth 1.
    const struct {
        const char* mode;
        SANE_Word depth;
        SANE_Frame format;
        SANE_Int bytesPerLine;
    } modes[] = {
        {"Color", 8, SANE_FRAME_RGB, 360},
        {"Color", 16, SANE_FRAME_RGB, 720},
        {"Gray", 8, SANE_FRAME_GRAY, 120},
        {"Lineart", 8, SANE_FRAME_GRAY, 15},
    };
    SANE_Handle h = Open(glass_);
    for (const auto& m : modes) {
        SetString(h, "mode", m.mode);
        // Depth is inactive in line art and setting it would be refused.
        if (std::strcmp(m.mode, "Lineart") != 0)
            SetWord(h, "depth", m.depth);
        SANE_Parameters before{}, during{};
        ASSERT_EQ(sane_wren_get_parameters(h, &before), SANE_STATUS_GOOD);
        // One reference per mode: the first piece size fills it and the others are compared with
        // it.
        std::vector<uint8_t> reference;
        // 1 << 20 is more than the largest page (720 x 60 = 43200 bytes). Pieces of 1 split 16-bit
        // samples, 7 divides none of the line sizes, so the cuts wander through the lines, and the
        // last two end just before and just after a line's end.
        for (SANE_Int piece : {1 << 20, 1, 7, m.bytesPerLine - 1, m.bytesPerLine + 3}) {
            ASSERT_EQ(sane_wren_start(h), SANE_STATUS_GOOD) << m.mode;
            ASSERT_EQ(sane_wren_get_parameters(h, &during), SANE_STATUS_GOOD);
            EXPECT_EQ(during.format, m.format) << m.mode;
            EXPECT_EQ(during.bytes_per_line, m.bytesPerLine) << m.mode;
            EXPECT_EQ(during.pixels_per_line, 120) << m.mode;
            EXPECT_EQ(during.lines, 60) << m.mode;
            EXPECT_EQ(during.depth, std::strcmp(m.mode, "Lineart") == 0 ? 1 : m.depth);
            // The estimate before the start is what the scan gives.
            EXPECT_EQ(before.format, during.format) << m.mode;
            EXPECT_EQ(before.last_frame, during.last_frame) << m.mode;
            EXPECT_EQ(before.bytes_per_line, during.bytes_per_line)
                << m.mode << m.depth << " " << piece;
            EXPECT_EQ(before.pixels_per_line, during.pixels_per_line) << m.mode;
            EXPECT_EQ(before.lines, during.lines) << m.mode;
            EXPECT_EQ(before.depth, during.depth) << m.mode;
            SANE_Status end = SANE_STATUS_GOOD;
            const std::vector<uint8_t> page = ReadPage(h, piece, &end);
            EXPECT_EQ(end, SANE_STATUS_EOF) << m.mode << " " << piece;
            ASSERT_EQ(page.size(), static_cast<size_t>(m.bytesPerLine) * 60)
                << m.mode << " " << piece;
            if (reference.empty())
                reference = page;
            EXPECT_TRUE(page == reference) << m.mode << ": pieces of " << piece;
            SANE_Int n = 0;
            uint8_t byte = 0;
            // EOF must repeat when the page is already used up.
            EXPECT_EQ(sane_wren_read(h, &byte, 1, &n), SANE_STATUS_EOF);
            sane_wren_cancel(h);
        }
        if (std::strcmp(m.mode, "Color") == 0 && m.depth == 8) {
            const auto& b = wren::sanetest::kBlocks[1][0];  // at (15, 45)
            // 45 full lines of 360 bytes, then 15 pixels of 3 bytes: 16200 + 45 = 16245. This
            // holds for one byte per sample only, hence the depth in the condition.
            const size_t at = 45 * 360 + 15 * 3;
            EXPECT_EQ(reference[at], b.r);
            EXPECT_EQ(reference[at + 1], b.g);
            EXPECT_EQ(reference[at + 2], b.b);
        }
        if (std::strcmp(m.mode, "Lineart") == 0) {
            // The black block (0, 0, 0) at x 30..59 of line 45 is black; the white one white.
            EXPECT_EQ(reference[45 * 15 + 4], 0xFF);
            EXPECT_EQ(reference[45 * 15 + 8], 0x00);
        }
    }
    sane_wren_close(h);
}

TEST_F(SaneApiTest, OptionsCannotChangeDuringAPage) {
    SANE_Handle h = Open(glass_);
    ASSERT_EQ(sane_wren_start(h), SANE_STATUS_GOOD);
    SANE_Word dpi = 150;
    EXPECT_EQ(
        sane_wren_control_option(h, Find(h, "resolution"), SANE_ACTION_SET_VALUE, &dpi, nullptr),
        SANE_STATUS_DEVICE_BUSY);
    EXPECT_EQ(
        sane_wren_control_option(h, Find(h, "resolution"), SANE_ACTION_GET_VALUE, &dpi, nullptr),
        SANE_STATUS_GOOD);
    // The read-back replaced the 150 in dpi, so 300 shows that the refused change left the option
    // alone.
    EXPECT_EQ(dpi, 300);
    sane_wren_cancel(h);
    uint8_t buffer[16];
    SANE_Int n = 0;
    // After a cancel the page ends as CANCELLED, not as EOF, and the options can be set again.
    EXPECT_EQ(sane_wren_read(h, buffer, sizeof buffer, &n), SANE_STATUS_CANCELLED);
    SetWord(h, "resolution", 150);
    sane_wren_close(h);
}

TEST_F(SaneApiTest, CancelFromAnotherThreadEndsAStalledPageAndTheDeviceScansAgain) {
    SANE_Handle h = Open(glass_);
    // Stalled before the start, so that the reader finds no data and has to wait for the cancel.
    ASSERT_EQ(Control()->SetStallReads(TRUE), S_OK);
    ASSERT_EQ(sane_wren_start(h), SANE_STATUS_GOOD);
    // Set just before the read, so the cancel comes either shortly before the reader blocks or
    // while it does; both must end in CANCELLED. The plain `status` may be read only after join,
    // which orders the two threads.
    std::atomic<bool> reading{false};
    SANE_Status status = SANE_STATUS_GOOD;
    std::thread reader([&] {
        uint8_t buffer[4096];
        SANE_Int n = 0;
        reading = true;
        status = sane_wren_read(h, buffer, sizeof buffer, &n);
    });
    while (!reading) std::this_thread::yield();
    sane_wren_cancel(h);
    reader.join();
    EXPECT_EQ(status, SANE_STATUS_CANCELLED);

    // The stall outlasts the cancelled page and must be lifted, or the next page would wait as
    // well.
    ASSERT_EQ(Control()->SetStallReads(FALSE), S_OK);
    ASSERT_EQ(sane_wren_start(h), SANE_STATUS_GOOD);
    SANE_Status end = SANE_STATUS_GOOD;
    EXPECT_EQ(ReadPage(h, 1 << 16, &end).size(), 360u * 60);
    EXPECT_EQ(end, SANE_STATUS_EOF);
    sane_wren_close(h);
}

// A signal handler receives only the signal number, so the handle has to reach it through a
// global.
SANE_Handle g_signalled = nullptr;
extern "C" void CancelOnSignal(int) {
    sane_wren_cancel(g_signalled);
}

TEST_F(SaneApiTest, CancelFromASignalHandlerEndsThePageAtTheNextRead) {
    SANE_Handle h = Open(glass_);
    g_signalled = h;
    struct sigaction action {};
    action.sa_handler = CancelOnSignal;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    ASSERT_EQ(sane_wren_start(h), SANE_STATUS_GOOD);
    uint8_t buffer[360];
    SANE_Int n = 0;
    // One read succeeds first, so the signal arrives in the middle of a page.
    ASSERT_EQ(sane_wren_read(h, buffer, sizeof buffer, &n), SANE_STATUS_GOOD);
    // raise returns only after the handler has run in this thread, so the cancel is certain to
    // precede the next read.
    raise(SIGUSR1);
    EXPECT_EQ(sane_wren_read(h, buffer, sizeof buffer, &n), SANE_STATUS_CANCELLED);
    EXPECT_EQ(n, 0);
    // Restored because g_signalled keeps its value after the handle is closed; a later signal must
    // not cancel through it.
    sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_EQ(sane_wren_start(h), SANE_STATUS_GOOD);
    SANE_Status end = SANE_STATUS_GOOD;
    EXPECT_EQ(ReadPage(h, 1000, &end).size(), 360u * 60);
    EXPECT_EQ(end, SANE_STATUS_EOF);
    sane_wren_close(h);
}

TEST_F(SaneApiTest, NonBlockingReadsAnswerAtOnceAndThereIsNoSelectDescriptor) {
    SANE_Handle h = Open(glass_);
    SANE_Int fd = -1;
    EXPECT_EQ(sane_wren_get_select_fd(h, &fd), SANE_STATUS_UNSUPPORTED);
    EXPECT_EQ(sane_wren_set_io_mode(h, SANE_TRUE), SANE_STATUS_INVAL);  // no page yet
    ASSERT_EQ(Control()->SetStallReads(TRUE), S_OK);
    ASSERT_EQ(sane_wren_start(h), SANE_STATUS_GOOD);
    ASSERT_EQ(sane_wren_set_io_mode(h, SANE_TRUE), SANE_STATUS_GOOD);
    uint8_t buffer[4096];
    SANE_Int n = -1;
    // GOOD with 0 bytes means no data yet, whereas a blocking read would wait here.
    EXPECT_EQ(sane_wren_read(h, buffer, sizeof buffer, &n), SANE_STATUS_GOOD);
    EXPECT_EQ(n, 0);
    // Stalling is switched off before the waiting reads are released, so that the reads after them
    // are not held again.
    ASSERT_EQ(Control()->SetStallReads(FALSE), S_OK);
    ASSERT_EQ(Control()->ReleaseStalledReads(), S_OK);
    size_t total = 0;
    SANE_Status s = SANE_STATUS_GOOD;
    // The bound keeps a page that never ends from hanging the test; the status would then still be
    // GOOD and fail the check below.
    for (int i = 0; i < 1000000 && s == SANE_STATUS_GOOD; ++i) {
        s = sane_wren_read(h, buffer, sizeof buffer, &n);
        total += s == SANE_STATUS_GOOD ? n : 0;
        if (n == 0)
            std::this_thread::yield();
    }
    EXPECT_EQ(s, SANE_STATUS_EOF);
    EXPECT_EQ(total, 360u * 60);
    sane_wren_close(h);
}

TEST_F(SaneApiTest, AFeederJobEndsWithNoDocumentsAndStartsAgainWithNewSheets) {
    SANE_Handle h = Open("sim:adf");
    SetString(h, "source", "ADF");
    SetWord(h, "resolution", 75);
    // The device starts with three sheets. There is no cancel between pages, so each start takes
    // the next sheet of the same job.
    for (int page = 1; page <= 3; ++page) {
        ASSERT_EQ(sane_wren_start(h), SANE_STATUS_GOOD) << page;
        SANE_Parameters p{};
        ASSERT_EQ(sane_wren_get_parameters(h, &p), SANE_STATUS_GOOD);
        SANE_Status end = SANE_STATUS_GOOD;
        // Sheets shorter than the window end early; the page is completed in white.
        EXPECT_EQ(ReadPage(h, 65536, &end).size(), static_cast<size_t>(p.bytes_per_line) * p.lines);
        EXPECT_EQ(end, SANE_STATUS_EOF);
    }
    EXPECT_EQ(sane_wren_start(h), SANE_STATUS_NO_DOCS);
    // Asked twice, as an empty feeder must keep giving the same answer.
    EXPECT_EQ(sane_wren_start(h), SANE_STATUS_NO_DOCS);
    ASSERT_EQ(Control()->LoadFeeder(u"[{\"chart\": \"grid\", \"dpi\": 300, \"length\": 600}]"),
              S_OK);
    ASSERT_EQ(sane_wren_start(h), SANE_STATUS_GOOD);
    SANE_Status end = SANE_STATUS_GOOD;
    ReadPage(h, 65536, &end);
    EXPECT_EQ(end, SANE_STATUS_EOF);
    EXPECT_EQ(sane_wren_start(h), SANE_STATUS_NO_DOCS);
    sane_wren_close(h);
}

TEST_F(SaneApiTest, DriverFailuresArriveAsTheSaneStatusThatMeansTheSame) {
    const struct {
        const char* op;
        unsigned status;
        SANE_Status expected;
    } cases[] = {
        {"ReadScanData", 100, SANE_STATUS_JAMMED},      // HERR_ADF_JAMMED
        {"ReadScanData", 103, SANE_STATUS_COVER_OPEN},  // HERR_ADF_HATCH_OPEN
        {"ReadScanData", 12, SANE_STATUS_IO_ERROR},     // HERR_SCANNER_COMMUNICATION_FAILED
        {"StartScan", 323, SANE_STATUS_DEVICE_BUSY},    // HERR_BUSY
    };
    SANE_Handle h = Open(glass_);
    for (const auto& c : cases) {
        // The operation names are ASCII, so widening each char gives valid UTF-16, which is what
        // the cast to LPCWSTR relies on.
        const std::u16string op(c.op, c.op + std::strlen(c.op));
        // Fails the first matching call, once. The HRESULT is the general E_FAIL in every case, so
        // only the status code can tell the cases apart.
        ASSERT_EQ(Control()->InjectFault(reinterpret_cast<LPCWSTR>(op.c_str()), 1, 1,
                                         static_cast<HRESULT>(0x80004005), c.status),
                  S_OK);
        SANE_Status status = sane_wren_start(h);
        // A fault may show at the start or only while reading. ReadPage runs only for a page that
        // started, and its final status replaces GOOD.
        if (status == SANE_STATUS_GOOD)
            ReadPage(h, 4096, &status);
        EXPECT_EQ(status, c.expected) << c.op << " " << c.status;
        // The device scans again.
        ASSERT_EQ(sane_wren_start(h), SANE_STATUS_GOOD) << c.op;
        SANE_Status end = SANE_STATUS_GOOD;
        EXPECT_EQ(ReadPage(h, 4096, &end).size(), 360u * 60) << c.op;
        EXPECT_EQ(end, SANE_STATUS_EOF);
    }
    sane_wren_close(h);
}

}  // namespace
