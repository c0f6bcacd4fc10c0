// Events, compression, gamma, panel text and the scanner lock through the driver module against
// virtual devices: what reaches the toolkit (its journal) and what the caller gets.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tests/scan/pipeline_fixture.h"
#include "toolkit/heron.h"

namespace wren::scan::test {
namespace {

// A flatbed up to 2400 dpi, with compression as `compression` says (empty: no ICompression) and
// the JPEG tables of `profile`; with a feeder, whose document mode keeps grey and line art.
std::string CompressionDevice(const std::string& compression, const std::string& profile,
                              bool feeder = false) {
    // The gamma numbers fix the size a table must have: 256 entries of 2 bytes make 512 bytes a
    // channel, which GammaTableSizes relies on. The 2400 dpi step lets a scan go past the 1200 dpi
    // end of the colour table in kTables.
    nlohmann::json d = nlohmann::json::parse(R"({"model": "T-JPEG",
        "flatbed": {"opticalResolution": 2400, "maxXResolution": 2400, "maxYResolution": 2400,
                    "minResolution": 50, "maxWidth": 2550, "maxHeight": 3300,
                    "scanModes": ["COLOR", "GREYSCALE", "BW"], "scanOptions": ["PREVIEW"],
                    "colorBits": [8, 16], "greyBits": [8, 16],
                    "greyChannels": ["RED", "GREEN", "BLUE", "NTSC"],
                    "gammaEntries": 256, "gammaBytesPerEntry": 2, "gammaMaxValue": 65535,
                    "glass": {"chart": "gradient", "dpi": 300}},
        "resolution": {"flatbed": {"discrete": [75, 150, 300, 600, 1200, 2400]}}})");
    // An empty string is not valid JSON and parse would throw on it, so the section is left out
    // altogether, and the device then has no compression to offer.
    if (!compression.empty())
        d["compression"] = nlohmann::json::parse(compression);
    if (feeder) {
        d["adf"] = nlohmann::json::parse(R"({"interfaces": ["IADF2", "IADF3"],
            "sheets": [{"chart": "gradient", "count": 5}]})");
        // The feeder's list ends at 600 dpi, so a test that asks for 1200 or 2400 must scan from
        // the flatbed. The double braces make an object with the one key "discrete", not an array.
        d["resolution"]["adf"] = {{"discrete", {75, 150, 300, 600}}};
    }
    // The version lines are always written, so with an empty `profile` the device still has a
    // profile text, only one without tables.
    d["spf"] = {{"text", "VERSION\n1.0\n" + profile}};
    return d.dump();
}

// After each table name comes the number of entries, then for each entry the highest resolution it
// covers, whether JPEG is used, and the level. A colour scan at 600 dpi passes over the 300 entry
// and takes the 1200 one, giving level 25; an 8-bit scan finds 55 at any resolution up to 2400.
const char* kTables =
    "JPEG_QFACTOR_24\n2 300 1 40 1200 1 25\n"
    "JPEG_QFACTOR_8\n1 2400 1 55\n";

// Adds two filters over the fixture's journal. Both read everything recorded since the journal was
// last cleared, so a test calls ClearJournal just before the step it wants to look at.
class ServicesTest : public ScanPipelineTest {
  protected:
    // The journal entries of one operation.
    std::vector<wren::sim::JournalEntry> Calls(const std::string& operation) const {
        // The entries are copied in journal order, so index 0 is the earliest call. The result
        // does not grow with later calls; a test that makes more of them has to ask again.
        std::vector<wren::sim::JournalEntry> out;
        for (const auto& e : Journal())
            if (e.operation == operation)
                out.push_back(e);
        return out;
    }
    // The compression calls of the latest finalScanInit, as "operation=value".
    std::vector<std::string> CompressionCalls() const {
        // The order of the calls is kept, so comparing the result with a list also checks that the
        // level goes out before the type and the longevity after it. The walk covers the whole
        // journal, and the calls of an earlier set-up show up too unless the journal was cleared
        // in between.
        std::vector<std::string> out;
        for (const auto& e : Journal()) {
            if (e.operation == "SetCompressionType")
                out.push_back("type=" + e.arg("type"));
            else if (e.operation == "SetCompressionOption")
                out.push_back("level=" + e.arg("value"));
            else if (e.operation == "SetCompressionLongevity")
                out.push_back("longevity=" + e.arg("longevity"));
        }
        return out;
    }
};

// ---- Compression level and settings ------------------------------------------------------------

struct LevelCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    std::string compression;  // the device's compression section
    std::string profile;
    COMPRESSION_TYPE type;
    LONG res;
    COLOR_CHANNEL channel;
    ULONG bits;
    bool preview;
    // Compared as a whole: a missing call, an extra one or a different order fails the case.
    std::vector<std::string> calls;  // what finalScanInit sends
    // Stands last and has a default so that the flatbed cases can leave it out of their
    // initialiser.
    bool feeder = false;             // scanned from the feeder
};

// Offers every type used here with levels from 10 to 90, so a level of 1 has to come out as 10.
const std::string kAll = R"({"types": ["NONE", "YCC", "JPEG"], "default": "NONE",
    "longevity": ["WIRE_ONLY"], "jpegMinLevel": 10, "jpegMaxLevel": 90, "options": ["JPEG_LEVEL"]})";
// Without NONE the driver cannot fall back to an uncompressed scan, which forces the other branch
// when the tables give no level: JPEG at the minimum, 10.
const std::string kNoNone = R"({"types": ["YCC", "JPEG"], "default": "JPEG",
    "longevity": ["WIRE_ONLY"], "jpegMinLevel": 10, "jpegMaxLevel": 90, "options": ["JPEG_LEVEL"]})";
// JPEG is in the list of types, so setCompressionType accepts it; the exclusion shows only when a
// colour scan is set up.
const std::string kColourExcluded = R"({"types": ["NONE", "JPEG"], "default": "NONE",
    "longevity": ["WIRE_ONLY"], "jpegMinLevel": 10, "jpegMaxLevel": 90, "options": ["JPEG_LEVEL"],
    "notSupportedColor": ["JPEG"]})";
// The limit is inclusive: 600 dpi is still compressed, 1200 dpi is not. With no JPEG in the list
// it also serves the test of a refused type.
const std::string kYccLimited = R"({"types": ["NONE", "YCC"], "default": "NONE",
    "longevity": ["WIRE_ONLY"], "maxHWResolution": 600})";
// At 600 dpi the 1200 entry is chosen as in kTables, but its middle number is 0, so its level 25
// must not be sent.
const std::string kNoJpegUse = "JPEG_QFACTOR_24\n2 300 1 40 1200 0 25\n";

class CompressionLevelTest : public ServicesTest,
                             public ::testing::WithParamInterface<LevelCase> {};

// Each case builds its own device, chooses the type and sets up one small page. The choice of
// level depends on the resolution, channel, depth and preview flag of the request, not on the
// page's size.
TEST_P(CompressionLevelTest, FinalScanInitSendsTheSettings) {
    const LevelCase& c = GetParam();
    auto d = OpenDriver(CompressionDevice(c.compression, c.profile, c.feeder));
    ASSERT_EQ(d->setCompressionType(c.type), S_OK);
    // Cleared after the type is chosen and before the set-up, so that only calls made by the
    // set-up are compared.
    ClearJournal();
    PageRequest r;
    r.res = c.res;
    r.channel = c.channel;
    r.bits = c.bits;
    r.props.lowResPreview = c.preview;
    // One flag drives both sides: it gives the device a feeder and asks for the page from it.
    r.props.useADF = c.feeder;
    r.extentX = r.extentY = 30;
    ASSERT_EQ(Setup(d.get(), r), S_OK);
    EXPECT_EQ(CompressionCalls(), c.calls);
    EXPECT_EQ(d->scanTerm(), S_OK);
}

// In the expected calls type 1 is uncompressed, 2 is YCC and 4 is JPEG. An uncompressed scan sends
// the type alone, YCC adds the longevity, and only JPEG also sends a level, ahead of the type.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompressionLevelTest,
    ::testing::Values(
        // The first entry that covers 600 dpi.
        LevelCase{"ColourFinal",
                  kAll,
                  kTables,
                  COMPRESS_JPEG,
                  600,
                  RGB,
                  8,
                  false,
                  {"level=25", "type=4", "longevity=1"}},
        // That entry gives no level: uncompressed when the device can, else its minimum.
        LevelCase{
            "EntryWithoutJpeg", kAll, kNoJpegUse, COMPRESS_JPEG, 600, RGB, 8, false, {"type=1"}},
        LevelCase{"EntryWithoutJpegNoNone",
                  kNoNone,
                  kNoJpegUse,
                  COMPRESS_JPEG,
                  600,
                  RGB,
                  8,
                  false,
                  {"level=10", "type=4", "longevity=1"}},
        // A preview takes level 1, raised to the device's minimum.
        LevelCase{"Preview",
                  kAll,
                  kTables,
                  COMPRESS_JPEG,
                  75,
                  RGB,
                  8,
                  true,
                  {"level=10", "type=4", "longevity=1"}},
        // JPEG not offered for colour scans: as without a table.
        LevelCase{"ColourExcluded",
                  kColourExcluded,
                  kTables,
                  COMPRESS_JPEG,
                  600,
                  RGB,
                  8,
                  false,
                  {"type=1"}},
        // Greyscale (feeder document mode) takes the 8-bit table; line art has no table here.
        LevelCase{"Grey",
                  kAll,
                  kTables,
                  COMPRESS_JPEG,
                  600,
                  GREY,
                  8,
                  false,
                  {"level=55", "type=4", "longevity=1"},
                  true},
        LevelCase{"LineArtWithoutTable",
                  kAll,
                  kTables,
                  COMPRESS_JPEG,
                  600,
                  GREY,
                  1,
                  false,
                  {"type=1"},
                  true},
        LevelCase{"ColourFromTheFeeder",
                  kAll,
                  kTables,
                  COMPRESS_JPEG,
                  600,
                  RGB,
                  8,
                  false,
                  {"level=25", "type=4", "longevity=1"},
                  true},
        // No profile tables at all.
        LevelCase{"NoTables", kAll, "", COMPRESS_JPEG, 600, RGB, 8, false, {"type=1"}},
        // Hardware compression up to 600 dpi.
        LevelCase{
            "YccAboveTheLimit", kYccLimited, "", COMPRESS_YCC, 1200, RGB, 8, false, {"type=1"}},
        LevelCase{"YccAtTheLimit",
                  kYccLimited,
                  "",
                  COMPRESS_YCC,
                  600,
                  RGB,
                  8,
                  false,
                  {"type=2", "longevity=1"}},
        LevelCase{"None", kAll, kTables, COMPRESS_NONE, 600, RGB, 8, false, {"type=1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The level outlives scanTerm, so both scans must run on the same driver object. The 600 dpi scan
// finds 25 in the 1200 entry; at 2400 dpi neither 300 nor 1200 is high enough, and the 25 from
// before is sent again.
TEST_F(ServicesTest, ResolutionBeyondTheTableKeepsThePreviousLevel) {
    auto d = OpenDriver(CompressionDevice(kAll, kTables));
    ASSERT_EQ(d->setCompressionType(COMPRESS_JPEG), S_OK);
    PageRequest r;
    r.extentX = r.extentY = 30;
    r.res = 600;
    ASSERT_EQ(Setup(d.get(), r), S_OK);
    ASSERT_EQ(d->scanTerm(), S_OK);
    // Drops the first scan's calls, which are the same three; without this the list would hold
    // six.
    ClearJournal();
    r.res = 2400;  // the colour table ends at 1200
    ASSERT_EQ(Setup(d.get(), r), S_OK);
    EXPECT_EQ(CompressionCalls(), (std::vector<std::string>{"level=25", "type=4", "longevity=1"}));
    EXPECT_EQ(LinesWith("Compression Level: 25").size(), 2u);
    EXPECT_EQ(d->scanTerm(), S_OK);
}

TEST_F(ServicesTest, CompressionTypeChoice) {
    auto d = OpenDriver(CompressionDevice(kYccLimited, ""));
    COMPRESSION_TYPE t{};
    ASSERT_EQ(d->getCompressionTypesAvailable(&t), S_OK);
    EXPECT_EQ(t, COMPRESS_NONE | COMPRESS_YCC);
    // The refusal must not touch the stored choice, which the next two lines read back.
    EXPECT_EQ(d->setCompressionType(COMPRESS_JPEG), E_INVALIDARG);
    ASSERT_EQ(d->getCompressionType(&t), S_OK);
    EXPECT_EQ(t, COMPRESS_NONE);  // the device's default, kept
    // A combination is stored whole when one of its bits is offered.
    ASSERT_EQ(d->setCompressionType(static_cast<COMPRESSION_TYPE>(COMPRESS_YCC | COMPRESS_JPEG)),
              S_OK);
    // The stored value keeps the JPEG bit although this device offers only NONE and YCC, so a
    // caller cannot take getCompressionType as proof that each bit is offered.
    ASSERT_EQ(d->getCompressionType(&t), S_OK);
    EXPECT_EQ(t, COMPRESS_YCC | COMPRESS_JPEG);
    ASSERT_EQ(d->setCompressionType(COMPRESS_YCC), S_OK);
    EXPECT_FALSE(LinesWith("Compression Type = COMPRESS_YCC").empty());
    EXPECT_EQ(d->getCompressionTypesAvailable(nullptr), E_POINTER);
    EXPECT_EQ(d->getCompressionType(nullptr), E_POINTER);
}

// The profile does have JPEG tables here, which shows that tables alone do not switch compression
// on. NONE can still be chosen and is reported as the only type, yet not even "type=1" is sent.
TEST_F(ServicesTest, WithoutCompressionNothingIsSent) {
    auto d = OpenDriver(CompressionDevice("", kTables));
    COMPRESSION_TYPE t{};
    ASSERT_EQ(d->getCompressionTypesAvailable(&t), S_OK);
    EXPECT_EQ(t, COMPRESS_NONE);
    EXPECT_EQ(d->setCompressionType(COMPRESS_NONE), S_OK);
    EXPECT_EQ(d->setCompressionType(COMPRESS_JPEG), E_INVALIDARG);
    ASSERT_EQ(d->getCompressionType(&t), S_OK);
    EXPECT_EQ(t, COMPRESS_NONE);
    ClearJournal();
    PageRequest r;
    r.extentX = r.extentY = 30;
    ASSERT_EQ(Setup(d.get(), r), S_OK);
    EXPECT_TRUE(CompressionCalls().empty());
    EXPECT_EQ(d->scanTerm(), S_OK);
}

// Wire-only compression: the page still reaches the caller as plain pixels.
TEST_F(ServicesTest, WireOnlyCompressionStillDeliversPlainBytes) {
    // This first scan is uncompressed and gives the reference bytes. The second driver gets the
    // same device description and the same request, so compression is the only difference between
    // the two pages.
    auto plain = OpenDriver(CompressionDevice(kAll, kTables));
    PageRequest r;
    r.extentX = r.extentY = 60;
    ULONG w = 0, h = 0;
    ASSERT_EQ(Setup(plain.get(), r, &w, &h), S_OK);
    // A colour pixel takes three bytes, so a row is w * 3. Widening w first makes the product a
    // size_t, which a large page cannot overflow as it could a ULONG.
    const std::vector<BYTE> expected = Pull(plain.get(), size_t(w) * h * 3, w * 3, 4096);
    ASSERT_EQ(plain->scanTerm(), S_OK);
    ASSERT_EQ(plain->closeDriver(), S_OK);

    auto jpeg = OpenDriver(CompressionDevice(kAll, kTables));
    ASSERT_EQ(jpeg->setCompressionType(COMPRESS_JPEG), S_OK);
    ClearJournal();
    ASSERT_EQ(Setup(jpeg.get(), r, &w, &h), S_OK);
    // Proves that this scan was really compressed on the wire; otherwise the comparison below
    // would only set two plain scans against each other.
    ASSERT_EQ(CompressionCalls().back(), "longevity=1");
    EXPECT_EQ(Pull(jpeg.get(), size_t(w) * h * 3, w * 3, 4096), expected);
    EXPECT_EQ(jpeg->scanTerm(), S_OK);
}

// ---- Gamma tables -------------------------------------------------------------------------------

TEST_F(ServicesTest, GammaTableSizes) {
    auto d = OpenDriver(CompressionDevice("", "", true));
    std::vector<BYTE> table(512, 7);
    PageRequest r;
    r.props.useADF = 1;
    r.channel = GREY;
    r.bits = 1;  // this class of driver needs gamma tables for line art only
    ASSERT_EQ(Negotiate(d.get(), r), S_OK);
    ClearJournal();
    // 256 entries of 2 bytes.
    EXPECT_EQ(d->setGammaTable(256, table.data(), table.data(), table.data()), E_INVALIDARG);
    // The size counts bytes, not entries, so 256 is half a table. The driver turns it down itself
    // and the toolkit never sees the call.
    EXPECT_EQ(Count("SetGammaTables"), 0);
    EXPECT_EQ(d->setGammaTable(512, table.data(), table.data(), table.data()), S_OK);
    ASSERT_EQ(Count("SetGammaTables"), 1);
    EXPECT_EQ(Calls("SetGammaTables")[0].arg("bytesPerChannel"), "512");
    EXPECT_EQ(d->setGammaTable(512, nullptr, table.data(), table.data()), E_POINTER);

    // Colour: no table needed.
    r.channel = RGB;
    r.bits = 8;
    ASSERT_EQ(Negotiate(d.get(), r), S_OK);
    // The table is the very one accepted above, so the refusal comes from the newly negotiated
    // colour mode. The count below stays at 1 because nothing is passed on.
    EXPECT_EQ(d->setGammaTable(512, table.data(), table.data(), table.data()), WREN_E_PROGRAMMER);
    EXPECT_EQ(Count("SetGammaTables"), 1);
}

// ---- Panel text ---------------------------------------------------------------------------------

TEST_F(ServicesTest, PanelTextBytes) {
    auto d = OpenDriver(FlatbedJson(0, R"("controlPanel": {"strings": ["LCD_LINE1"],
        "maxStringLength": 16})"));
    ClearJournal();
    BSTR text = SysAllocString(u"Scan 1");
    EXPECT_EQ(d->setLCDScanToString(text), S_OK);
    SysFreeString(text);
    // A copy of the journal's entries, which is why it is fetched again after the next two calls.
    auto calls = Calls("SetPanelString");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg("which"), "1");
    EXPECT_EQ(calls[0].arg("text"), "Scan 1");
    EXPECT_EQ(calls[0].arg("bytes"), "14");  // six characters and the terminator, 2 bytes each

    // Up to the first NUL only; no text at all is the empty text.
    BSTR cut = SysAllocStringLen(u"ab\0cd", 5);
    // The BSTR holds five characters with a NUL in third place. Only "ab" and a terminator go out,
    // three characters of 2 bytes, hence 6; the null text below sends the terminator alone, hence
    // 2.
    EXPECT_EQ(d->setLCDScanToString(cut), S_OK);
    SysFreeString(cut);
    EXPECT_EQ(d->setLCDScanToString(nullptr), S_OK);
    calls = Calls("SetPanelString");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].arg("text"), "ab");
    EXPECT_EQ(calls[1].arg("bytes"), "6");
    EXPECT_EQ(calls[2].arg("bytes"), "2");

    // Longer than the panel takes: the device refuses, mapped.
    BSTR longText = SysAllocString(u"a text longer than sixteen");
    EXPECT_TRUE(FAILED(d->setLCDScanToString(longText)));
    SysFreeString(longText);
}

// Two different answers: no panel at all is "not implemented", a panel without LCD_LINE1 is an
// invalid argument. The null text is accepted by a device that has the line, so it cannot be the
// cause of either.
TEST_F(ServicesTest, PanelTextNeedsThePanelAndItsFirstLine) {
    auto none = OpenDriver(FlatbedJson());
    EXPECT_EQ(none->setLCDScanToString(nullptr), WREN_E_NOT_IMPLEMENTED);
    auto noLine = OpenDriver(FlatbedJson(0, R"("controlPanel": {"strings": []})"));
    EXPECT_EQ(noLine->setLCDScanToString(nullptr), E_INVALIDARG);
}

// ---- Events -------------------------------------------------------------------------------------

class EventSink final : public IHeronEventSink {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IHeronEventSink)) {
            *ppv = static_cast<IHeronEventSink*>(this);
            // By the COM rules the pointer handed out carries a reference that the caller must
            // release.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    // Never deletes, since the tests keep the sink on the stack. The count only serves to show
    // whether references were given back.
    ULONG Release() override { return --refs_; }
    HRESULT OnHeronEvent(DWORD, DWORD dwEvent, DWORD dwParam) override {
        // Guards the list so that it can be read while events arrive on another thread; Events
        // returns a copy for the same reason.
        std::lock_guard lock(mutex_);
        events_.push_back({dwEvent, dwParam});
        return S_OK;
    }
    std::vector<std::pair<DWORD, DWORD>> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int Refs() const { return refs_; }

  private:
    // Starts at 1 for the test's own reference, so 1 at the end means that each AddRef was matched
    // by a Release.
    std::atomic<int> refs_{1};
    std::mutex mutex_;
    std::vector<std::pair<DWORD, DWORD>> events_;
};

std::string EventDevice(int warmupSeconds) {
    nlohmann::json d = nlohmann::json::parse(FlatbedJson(warmupSeconds));
    // Replaces only the driver's list; the other settings under "events" stay as FlatbedJson wrote
    // them.
    d["events"]["driverEvents"] = {"SCAN", "PERCENT_COMPLETE", "LAMP_WARMUP"};
    return d.dump();
}

TEST_F(ServicesTest, NotificationEventsOfTheDevice) {
    auto d = OpenDriver(EventDevice(0));
    // Neither -1 is a possible answer here, so the checks show that both values were written.
    LONG app = -1, drv = -1;
    ASSERT_EQ(d->getNotificationEvents(&app, &drv), S_OK);
    EXPECT_EQ(app, LONG(H_EVENT_SW_CANCEL));
    EXPECT_EQ(drv, LONG(H_EVENT_SCAN | H_EVENT_PERCENT_COMPLETE | H_EVENT_LAMP_WARMUP));
    EXPECT_EQ(d->getNotificationEvents(&app, nullptr), E_POINTER);

    auto none = OpenDriver(CompressionDevice("", ""));
    ASSERT_EQ(none->getNotificationEvents(&app, &drv), S_OK);
    EXPECT_EQ(app, 0);
    EXPECT_EQ(drv, 0);
    EventSink sink;
    EXPECT_EQ(none->subscribeDriverEvents(H_EVENT_SCAN, &sink), WREN_E_NOT_IMPLEMENTED);
    EXPECT_EQ(none->unsubscribeDriverEvents(H_EVENT_SCAN), WREN_E_NOT_IMPLEMENTED);
    EXPECT_EQ(d->subscribeDriverEvents(H_EVENT_SCAN, nullptr), E_POINTER);
}

TEST_F(ServicesTest, EventsReachTheSinkDuringAScan) {
    // The 2 seconds of warm-up come back as the parameter of the lamp event.
    auto d = OpenDriver(EventDevice(2));
    EventSink sink;
    ASSERT_EQ(d->subscribeDriverEvents(
                  H_EVENT_SCAN | H_EVENT_PERCENT_COMPLETE | H_EVENT_LAMP_WARMUP, &sink),
              S_OK);
    // Refused by the toolkit (not offered): its answer, unmapped.
    EXPECT_EQ(d->subscribeDriverEvents(H_EVENT_CALIBRATION, &sink), E_INVALIDARG);

    // Idle long enough for the lamp to switch itself off: the scan switches it on again.
    clock_.Advance(16 * 60 * 1000);
    PageRequest r;
    r.extentX = r.extentY = 150;
    ULONG w = 0, h = 0;
    ASSERT_EQ(Setup(d.get(), r, &w, &h), S_OK);
    // The bytes themselves are not looked at; the page is pulled so that the scan makes progress
    // and reports it.
    Pull(d.get(), size_t(w) * h * 3, w * 3, 1024);
    ASSERT_EQ(d->scanTerm(), S_OK);

    // The lamp switched on (with its warm-up seconds), the scan's start, its progress, its end.
    const auto events = sink.Events();
    // Must stop the test when it fails, because front, back and index 1 below are undefined on a
    // list that is too short.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), std::make_pair(DWORD(H_EVENT_LAMP_WARMUP), DWORD(2)));
    EXPECT_EQ(events[1], std::make_pair(DWORD(H_EVENT_SCAN), DWORD(1)));
    EXPECT_EQ(events.back(), std::make_pair(DWORD(H_EVENT_SCAN), DWORD(0)));
    int percent = 0;
    // Adds 1 for each progress event, the comparison being a bool. The number of such events is
    // left open; there must only be some.
    for (const auto& [event, param] : events) percent += event == H_EVENT_PERCENT_COMPLETE;
    EXPECT_GT(percent, 0);

    ASSERT_EQ(
        d->unsubscribeDriverEvents(H_EVENT_SCAN | H_EVENT_PERCENT_COMPLETE | H_EVENT_LAMP_WARMUP),
        S_OK);
    // The same scan is run again after unsubscribing, so any event still delivered would change
    // this size.
    const size_t before = sink.Events().size();
    ASSERT_EQ(Setup(d.get(), r, &w, &h), S_OK);
    Pull(d.get(), size_t(w) * h * 3, w * 3, 1024);
    ASSERT_EQ(d->scanTerm(), S_OK);
    EXPECT_EQ(sink.Events().size(), before);
    // The driver goes first so that references held during its lifetime are given back before the
    // count is read. Left to the end of the scope, the sink would be destroyed before the driver,
    // as it is declared later.
    d.reset();
    EXPECT_EQ(sink.Refs(), 1);  // nobody keeps the sink
}

// ---- The scanner lock ---------------------------------------------------------------------------

TEST_F(ServicesTest, UnlockGivesBackTheLockOfAnAbandonedScan) {
    auto d = OpenDriver(CompressionDevice("", ""));
    // Neither 0 nor 1, so the check shows that the call wrote its answer.
    char locked = 7;
    ASSERT_EQ(d->getScannerLocked(&locked), S_OK);
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(d->unlockScanner(), S_OK);  // nothing held

    PageRequest r;
    r.extentX = r.extentY = 30;
    ASSERT_EQ(Negotiate(d.get(), r), S_OK);
    ULONG w = 0, h = 0;
    // The scan is left here, without the final initialisation or scanTerm, and the device stays
    // locked. Only unlockScanner gives the lock back.
    ASSERT_EQ(d->secondScanInit(&w, &h), S_OK);
    ASSERT_EQ(d->getScannerLocked(&locked), S_OK);
    EXPECT_EQ(locked, 1);
    ClearJournal();
    EXPECT_EQ(d->unlockScanner(), S_OK);
    EXPECT_EQ(Count("Unlock"), 1);
    ASSERT_EQ(d->getScannerLocked(&locked), S_OK);
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(d->getScannerLocked(nullptr), E_POINTER);
    EXPECT_FALSE(wren::test::HasLine(LogLines(), "CWren::getScannerLocked"));
}

TEST_F(ServicesTest, UnlockDuringAFeederJobEndsTheJob) {
    auto d = OpenDriver(CompressionDevice("", "", true));
    PageRequest r;
    r.props.useADF = 1;
    r.extentX = r.extentY = 30;
    ULONG w = 0, h = 0;
    // On a feeder the set-up also begins a job, which holds a lock besides the page's, so two are
    // held from here on.
    ASSERT_EQ(Setup(d.get(), r, &w, &h), S_OK);
    ASSERT_EQ(Count("BeginADFJob"), 1);
    char locked = 0;
    ASSERT_EQ(d->getScannerLocked(&locked), S_OK);
    EXPECT_EQ(locked, 1);
    ClearJournal();
    EXPECT_EQ(d->unlockScanner(), S_OK);
    // The page's lock, then the job ends and gives back its own.
    EXPECT_EQ(Count("Unlock"), 2);
    EXPECT_EQ(Count("EndADFJob"), 1);
    // The journal was cleared just before unlockScanner, so its first entry is that call's first
    // step: the page's lock is given back before the job is ended.
    EXPECT_EQ(Operations().front(), "Unlock");
    ASSERT_EQ(d->getScannerLocked(&locked), S_OK);
    EXPECT_EQ(locked, 0);
}

}  // namespace
}  // namespace wren::scan::test
