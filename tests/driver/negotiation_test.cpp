// Negotiating a scan through the module, as an application does: the scan properties, the scan
// window and its limits, the resolution, the image type, and the all-in-one rules for devices
// without resolution lists, against virtual devices that offer each case.
#include <string>
#include <vector>

#include "tests/driver/virtual_device_fixture.h"
#include "toolkit/heron.h"

namespace {

using wren::test::HasLine;
using wren::test::TopLevelTraces;
using wren::test::VirtualDeviceTest;

// A flatbed of letter width and A4 height with a discrete list, and a feeder.
constexpr const char kFlatbed[] = R"({
  "model": "GEO-1",
  "flatbed": {"opticalResolution": 1200, "minResolution": 50, "maxWidth": 2550, "maxHeight": 3508,
              "scanOptions": ["PREVIEW", "BW_DITHER"], "colorBits": [8, 16], "greyBits": [8, 16]},
  "adf": {"interfaces": ["IADF2"], "opticalResolution": 600, "maxYResolution": 1200,
          "minResolution": 75, "maxWidth": 2500, "maxHeight": 4200, "maxWidthDuplex": 2400,
          "maxHeightDuplex": 4000, "options": ["DUPLEX", "SINGLEPAGE_FLOW"],
          "scanModes": ["COLOR", "GREYSCALE", "BW"], "colorBits": [8], "greyBits": [8]},
  "resolution": {
    "flatbed": {"discrete": [75, 150, 300, 600, 1200]},
    "adf": {"discrete": [75, 150, 300, {"x": 600, "ccd": 2}]}
  }
})";

// Fields not passed stay zero, so a caller adds just what its case needs, such as useHW_DS or
// XPATemplate, before firstScanInit4.
_SCAN_PROPS_4 Props(char useADF = 0, char useXPA = 0) {
    _SCAN_PROPS_4 p{};
    p.useADF = useADF;
    p.useXPA = useXPA;
    return p;
}

// Each test creates its own driver and walks it through the same order: open, firstScanInit,
// getGeomControl, initGeom, initImtyp. Calls are checked by status, by the rewritten record and by
// the log, which keeps growing through a test; a check on one call's traces therefore takes
// TraceCount first and compares TracesSince afterwards.
class NegotiationTest : public VirtualDeviceTest {
  protected:
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. After a failed open the caller still receives the driver, and its
    // next ASSERT ends the test.
    wren::ComPtr<IWren16> OpenDevice(const std::string& json) {
        wren::ComPtr<IWren16> d = CreateDriver();
        EXPECT_EQ(Open(d.get(), Device(json)), S_OK);
        return d;
    }
    // The proposal of getGeomControl for the source of the last firstScanInit.
    static _GEOM_CONTROL Proposal(IWren16* d) {
        // Zeroed first because getGeomControl leaves some fields, such as width and mirrorX, as
        // the caller had them; without this they would be indeterminate in every request built
        // from the proposal.
        _GEOM_CONTROL g{};
        EXPECT_EQ(d->getGeomControl(&g), S_OK);
        return g;
    }
    // `before` must be a count taken earlier in the same test. The log is read afresh and the
    // first `before` traces are skipped; a value above the current number of traces would move the
    // iterator past the end.
    std::vector<std::string> TracesSince(size_t before) const {
        const std::vector<std::string> all = TopLevelTraces(LogLines());
        return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
    }
    size_t TraceCount() const { return TopLevelTraces(LogLines()).size(); }
};

// ---- getGeomControl and the limits
// ---------------------------------------------------------------

TEST_F(NegotiationTest, GeomControlProposesTheWholeAreaOfTheSource) {
    // Not OpenDevice, since the first check needs a driver that exists but has no device yet.
    auto d = CreateDriver();
    _GEOM_CONTROL g{};
    EXPECT_EQ(d->getGeomControl(&g), WREN_E_PROGRAMMER);  // not open
    ASSERT_EQ(Open(d.get(), Device(kFlatbed)), S_OK);
    EXPECT_EQ(d->getGeomControl(&g), WREN_E_PROGRAMMER);  // no scan properties yet
    _SCAN_PROPS props{};
    ASSERT_EQ(d->firstScanInit(&props), S_OK);

    // Values the device would not propose, to tell the fields the call writes from those it
    // leaves: the origins must go from 99 to 0, while width 1234 and mirrorX 1 must survive.
    g.width = g.height = 1234;
    g.originX = g.originY = 99;
    g.mirrorX = 1;
    ASSERT_EQ(d->getGeomControl(&g), S_OK);
    EXPECT_EQ(g.originX, 0);
    EXPECT_EQ(g.originY, 0);
    EXPECT_EQ(g.extentX, 2550);
    EXPECT_EQ(g.extentY, 3508);
    EXPECT_EQ(g.maxExtentX, 2550);
    EXPECT_EQ(g.maxExtentY, 3508);
    // 72 is not in the discrete list, so the proposed resolution is a starting value and not one
    // the device supports; initGeom does the matching later.
    EXPECT_EQ(g.resX, 72);
    EXPECT_EQ(g.resY, 72);
    EXPECT_EQ(g.minResX, 50);
    EXPECT_EQ(g.minResY, 50);
    EXPECT_EQ(g.maxResX, 1200);
    EXPECT_EQ(g.maxResY, 1200);
    EXPECT_EQ(g.width, 1234);  // the caller's
    EXPECT_EQ(g.mirrorX, 1);
    // ASSERT, so that the loop does not compare entries the call never filled.
    ASSERT_EQ(g.listXResSize, 5);
    const LONG expected[] = {75, 150, 300, 600, 1200};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g.listXRes[i], expected[i]);
        EXPECT_EQ(g.listYRes[i], expected[i]);
    }
    const auto lines = LogLines();
    for (const char* line :
         {"useXPA 0 useADF 0", "Max X Extent: 2550", "Max Y Extent: 3508", "Min Resolution: 50",
          "Max Resolution X: 1200", "Max Resolution Y: 1200"})
        EXPECT_TRUE(HasLine(lines, line)) << line;
}

TEST_F(NegotiationTest, GeomControlOfTheFeederFollowsItsDuplexState) {
    auto d = OpenDevice(kFlatbed);
    // By position, the second field is useXPA, the third useADF and the sixth duplex. This record
    // selects the feeder for one-sided scanning.
    _SCAN_PROPS_2 simplex{0, 0, 1, 0, 0, 0};
    ASSERT_EQ(d->firstScanInit2(&simplex), S_OK);
    _GEOM_CONTROL g = Proposal(d.get());
    EXPECT_EQ(g.maxExtentX, 2500);
    EXPECT_EQ(g.maxExtentY, 4200);
    EXPECT_EQ(g.minResX, 75);
    // X and Y differ here: X stops at the feeder's opticalResolution of 600, Y at its
    // maxYResolution of 1200. The flatbed gives no separate Y value and answers 1200 for both.
    EXPECT_EQ(g.maxResX, 600);
    EXPECT_EQ(g.maxResY, 1200);
    // The entry written as an object with x 600 and ccd 2 counts like a plain number, which makes
    // four.
    EXPECT_EQ(g.listXResSize, 4);
    // The new properties replace the simplex ones without reopening the device, and the next
    // proposal switches from 2500 x 4200 to the duplex limits of 2400 x 4000.
    _SCAN_PROPS_2 duplex{0, 0, 1, 0, 0, 1};
    ASSERT_EQ(d->firstScanInit2(&duplex), S_OK);
    g = Proposal(d.get());
    EXPECT_EQ(g.maxExtentX, 2400);
    EXPECT_EQ(g.maxExtentY, 4000);
}

TEST_F(NegotiationTest, SingleLimitsCheckTheirArgumentsAndForward) {
    auto d = OpenDevice(kFlatbed);
    LONG v = -1;
    const size_t before = TraceCount();
    // The first argument selects the adapter and the second the feeder; both zero means the
    // flatbed. The source comes from the arguments, so no firstScanInit is needed before these
    // calls.
    EXPECT_EQ(d->maxExtentX(0, 0, &v), S_OK);
    EXPECT_EQ(v, 2550);
    EXPECT_EQ(d->maxExtentY(0, 1, &v), S_OK);
    EXPECT_EQ(v, 4200);
    EXPECT_EQ(TracesSince(before),
              (std::vector<std::string>{"CWren::maxExtentX2", "CWren::maxExtentY2"}));
    // Two faults at once, both sources and a null pointer: the conflicting sources decide the
    // result. With a valid source, the null pointer gives E_POINTER.
    EXPECT_EQ(d->maxExtentX(1, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(d->maxExtentY2(0, 0, 0, nullptr), E_POINTER);
    EXPECT_EQ(d->minResolution(1, 1, &v), E_INVALIDARG);
    EXPECT_EQ(d->maxResolutionX(0, 0, nullptr), E_POINTER);
    EXPECT_EQ(d->minResolution(0, 1, &v), S_OK);
    EXPECT_EQ(v, 75);
    EXPECT_EQ(d->maxResolutionX(0, 1, &v), S_OK);
    EXPECT_EQ(v, 600);
    EXPECT_EQ(d->maxResolutionY(0, 1, &v), S_OK);
    EXPECT_EQ(v, 1200);
    EXPECT_EQ(d->maxResolutionY(0, 0, &v), S_OK);
    EXPECT_EQ(v, 1200);
}

TEST_F(NegotiationTest, TemplateExtentsOfTheAdapter) {
    auto photo = CreateDriver();
    ASSERT_EQ(Open(photo.get(), "sim:photo"), S_OK);
    LONG v = 0;
    // The third argument is the template number's neighbour, the duplex flag is not used here; the
    // second argument picks the template, and each template has its own extent. Number 3 is
    // refused for this device.
    EXPECT_EQ(photo->maxExtentX2(1, 1, 0, &v), S_OK);
    EXPECT_EQ(v, 900);
    EXPECT_EQ(photo->maxExtentY2(1, 2, 0, &v), S_OK);
    EXPECT_EQ(v, 1800);
    EXPECT_EQ(photo->maxExtentX2(1, 3, 0, &v), E_INVALIDARG);
    EXPECT_EQ(photo->maxExtentX2(0, 3, 0, &v), S_OK);  // not asked of the adapter
    EXPECT_EQ(v, 2550);

    auto plain = OpenDevice(R"({"model": "GEO-2", "flatbed": {},
        "xpa": {"interfaces": ["IXPA", "IXPA2"], "maxWidth": 1500, "maxHeight": 2000}})");
    EXPECT_EQ(plain->maxExtentX2(1, 7, 0, &v), S_OK);  // no templates: the number is ignored
    EXPECT_EQ(v, 1500);
    EXPECT_EQ(plain->maxExtentY(1, 0, &v), S_OK);
    EXPECT_EQ(v, 2000);
}

// ---- firstScanInit
// --------------------------------------------------------------------------------

TEST_F(NegotiationTest, ScanPropertiesAreCheckedBeforeTheyAreStored) {
    auto d = OpenDevice(kFlatbed);
    char fed = 0;
    // The feeder is stored first as a witness. The refused records below all have useADF 0, so if
    // one of them were stored, getScannerPageFedFromADF would answer 0 instead of 1.
    _SCAN_PROPS adf{0, 0, 1, 0, 0};
    ASSERT_EQ(d->firstScanInit(&adf), S_OK);
    ASSERT_EQ(d->getScannerPageFedFromADF(&fed), S_OK);
    EXPECT_EQ(fed, 1);

    _SCAN_PROPS xpa{0, 1, 0, 0, 0};  // the device has no adapter
    EXPECT_EQ(d->firstScanInit(&xpa), E_INVALIDARG);
    // The seventh field is the template number, set here while useXPA is 0.
    _SCAN_PROPS_3 templateWithoutXPA{0, 0, 0, 0, 0, 0, 2};
    EXPECT_EQ(d->firstScanInit3(&templateWithoutXPA), E_INVALIDARG);
    _SCAN_PROPS_2 duplexFlatbed{0, 0, 0, 0, 0, 1};
    EXPECT_EQ(d->firstScanInit2(&duplexFlatbed), E_INVALIDARG);
    EXPECT_EQ(d->firstScanInit4(nullptr), E_POINTER);
    ASSERT_EQ(d->getScannerPageFedFromADF(&fed), S_OK);
    EXPECT_EQ(fed, 1) << "the refused calls left the stored properties alone";
}

TEST_F(NegotiationTest, EveryScanPropsVersionRunsTheFourth) {
    auto d = OpenDevice(kFlatbed);
    const size_t before = TraceCount();
    _SCAN_PROPS one{};
    _SCAN_PROPS_2 two{};
    _SCAN_PROPS_3 three{};
    _SCAN_PROPS_4 four{};
    EXPECT_EQ(d->firstScanInit(&one), S_OK);
    EXPECT_EQ(d->firstScanInit2(&two), S_OK);
    EXPECT_EQ(d->firstScanInit3(&three), S_OK);
    EXPECT_EQ(d->firstScanInit4(&four), S_OK);
    // Four equal entries prove two things: each older version ends in the fourth, and none adds a
    // top-level trace of its own.
    EXPECT_EQ(TracesSince(before), std::vector<std::string>(4, "CWren::firstScanInit4"));
}

TEST_F(NegotiationTest, TemplateNumbersOfTheAdapter) {
    auto d = CreateDriver();
    ASSERT_EQ(Open(d.get(), "sim:photo"), S_OK);
    _SCAN_PROPS_4 p = Props(0, 1);
    EXPECT_EQ(d->firstScanInit4(&p), S_OK);
    EXPECT_EQ(p.XPATemplate, 1) << "template 0 becomes 1";
    // Only the template changes from the record just accepted, so the number alone causes the
    // refusal.
    p.XPATemplate = 3;
    EXPECT_EQ(d->firstScanInit4(&p), E_INVALIDARG);
    _SCAN_PROPS_3 three{0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(d->firstScanInit3(&three), S_OK);
    EXPECT_EQ(three.XPATemplate, 0) << "the widened copy was rewritten, not the caller's record";
}

TEST_F(NegotiationTest, ScrollFedScannersNeedTheFeeder) {
    auto d = CreateDriver();
    ASSERT_EQ(Open(d.get(), "sim:scroll"), S_OK);
    _SCAN_PROPS flatbed{};
    EXPECT_EQ(d->firstScanInit(&flatbed), E_INVALIDARG);
    EXPECT_TRUE(HasLine(LogLines(),
                        "CNVScan::firstScanInit wPaperPath == H_PATH_SCROLL && "
                        "!pScanProps->useADF -- this shouldn't matter..."));
    _SCAN_PROPS feeder{0, 0, 1, 0, 0};
    EXPECT_EQ(d->firstScanInit(&feeder), S_OK);
}

TEST_F(NegotiationTest, DuplexNeedsSoftwareControl) {
    // A hardware toggle whose state the software cannot change.
    auto d = OpenDevice(R"({"model": "GEO-3", "flatbed": {},
        "adf": {"interfaces": ["IADF2", "IADF3"], "options": ["DUPLEX", "SINGLEPAGE_FLOW"],
                "hwDuplexToggle": true, "duplexToggleType": ["SW_CONTROL"]}})");
    _SCAN_PROPS_2 duplex{0, 0, 1, 0, 0, 1};
    EXPECT_EQ(d->firstScanInit2(&duplex), E_INVALIDARG);
    // The same record with just the duplex flag cleared is accepted, which pins the refusal on
    // duplex and not on the feeder.
    duplex.duplex = 0;
    EXPECT_EQ(d->firstScanInit2(&duplex), S_OK);
}

// ---- initGeom and initGeom2 ---------------------------------------------------------------------

_GEOM_CONTROL Request(const _GEOM_CONTROL& proposal, LONG res, LONG extentX = 2550,
                      LONG extentY = 3300) {
    // Starting from the proposal carries over the limits and resolution lists; only the area,
    // resolution and pixel size are replaced.
    _GEOM_CONTROL g = proposal;
    g.extentX = extentX;
    g.extentY = extentY;
    g.resX = g.resY = res;
    // Extents count in 1/300 inch, so pixels are extent * res / 300. A width of 2550 at 200 dpi
    // gives 1700 pixels, and 3300 gives 2200. The integer division drops any fraction.
    g.width = extentX * res / 300;
    g.height = extentY * res / 300;
    return g;
}

TEST_F(NegotiationTest, InitGeomSnapsToASupportedResolution) {
    auto d = CreateDriver();
    _GEOM_CONTROL g{};
    // 7 is neither on nor off, so the zeros expected later show that initGeom wrote both flags.
    char smooth = 7, filter = 7;
    EXPECT_EQ(d->initGeom(&g, 0, &smooth, &filter), WREN_E_PROGRAMMER);  // not open
    ASSERT_EQ(Open(d.get(), Device(kFlatbed)), S_OK);
    _SCAN_PROPS props{};
    ASSERT_EQ(d->firstScanInit(&props), S_OK);
    // Kept const because initGeom rewrites the record it gets; each case below builds a fresh
    // request from this one.
    const _GEOM_CONTROL proposal = Proposal(d.get());

    // 200 lies between the listed 150 and 300 and is raised to 300. The pixel size follows: 1700 x
    // 2200 becomes 2550 x 3300.
    g = Request(proposal, 200);
    const size_t before = TraceCount();
    ASSERT_EQ(d->initGeom(&g, 0, &smooth, &filter), S_OK);
    EXPECT_EQ(TracesSince(before), std::vector<std::string>{"CWren::initGeom"});
    EXPECT_EQ(g.resX, 300);
    EXPECT_EQ(g.resY, 300);
    EXPECT_EQ(g.width, 2550);
    EXPECT_EQ(g.height, 3300);
    EXPECT_EQ(smooth, 0);
    EXPECT_EQ(filter, 0);
    const auto lines = LogLines();
    for (const char* line :
         {"GEOM_CONTROL at initGeom entry:", "Looking for best match for resX=200 and resY=200",
          "*** Walking IResolution lists ***", "Match found: resX=300 and resY=300",
          "GEOM_CONTROL at initGeom exit:"})
        EXPECT_TRUE(HasLine(lines, line)) << line;

    // The second argument of 1 asks for demoiré: 300 * 1.4 = 420, and the next listed resolution
    // is 600.
    g = Request(proposal, 300);
    ASSERT_EQ(d->initGeom(&g, 1, &smooth, &filter), S_OK);
    EXPECT_EQ(g.resX, 600) << "300 oversampled to 420 for demoiré";
    EXPECT_EQ(smooth, 1);

    // The area would end at 2000 + 1000 = 3000, beyond the limit of 2550, so the extent is cut to
    // 550. At 300 dpi that is also 550 pixels, although the request still carried a width of 2550.
    g = Request(proposal, 300);
    g.originX = 2000;
    g.extentX = 1000;
    ASSERT_EQ(d->initGeom(&g, 0, &smooth, &filter), S_OK);
    EXPECT_EQ(g.extentX, 550);
    EXPECT_EQ(g.width, 550);
}

TEST_F(NegotiationTest, InitGeomWithoutAMatchStillStoresAndFails) {
    auto d = OpenDevice(R"({"model": "GEO-4", "flatbed": {"opticalResolution": 600},
        "resolution": {"flatbed": {"continuous": [{"min": 100, "max": 200}]}}})");
    _SCAN_PROPS props{};
    ASSERT_EQ(d->firstScanInit(&props), S_OK);
    // 400 is below the optical limit of 600, so clamping leaves it alone, but the single range
    // ends at 200 and nothing matches.
    _GEOM_CONTROL g = Request(Proposal(d.get()), 400);
    char smooth = 0, filter = 0;
    EXPECT_EQ(d->initGeom(&g, 0, &smooth, &filter), WREN_E_PROGRAMMER);
    EXPECT_EQ(g.resX, 400) << "the clamped request stays";
    const auto lines = LogLines();
    EXPECT_TRUE(HasLine(lines, "No resolution match for 400, 400"));
    EXPECT_TRUE(HasLine(lines, "GEOM_CONTROL at initGeom exit:"));
    // Starts at a value other than FILTER_OFF, so that a failing initGeom2 that reset the filter
    // would be noticed.
    HIGH_RES_FILTER hrf = FILTER_4CCD;
    EXPECT_EQ(d->initGeom2(&g, 0, &smooth, &hrf), WREN_E_PROGRAMMER);
    EXPECT_EQ(hrf, FILTER_4CCD) << "left alone after a failure";
}

TEST_F(NegotiationTest, InitGeom2NamesTheFilterOfTheCCDRows) {
    auto d = OpenDevice(R"({"model": "GEO-5", "flatbed": {"opticalResolution": 2400},
        "resolution": {"flatbed": {"discrete": [300, {"x": 1200, "ccd": 2},
                                                {"x": 2400, "ccd": 4}]}}})");
    _SCAN_PROPS props{};
    ASSERT_EQ(d->firstScanInit(&props), S_OK);
    const _GEOM_CONTROL proposal = Proposal(d.get());
    // 300 matches the plain row and needs no filter; 1000 is raised to the 1200 row with ccd 2;
    // 2400 matches its own row with ccd 4.
    const struct {
        LONG res;
        HIGH_RES_FILTER filter;
    } cases[] = {{300, FILTER_OFF}, {1000, FILTER_2CCD}, {2400, FILTER_4CCD}};
    for (const auto& c : cases) {
        _GEOM_CONTROL g = Request(proposal, c.res, 300, 300);
        char smooth = 0;
        // None of the three expected values, so each pass proves that the call set the filter.
        HIGH_RES_FILTER filter = static_cast<HIGH_RES_FILTER>(9);
        EXPECT_EQ(d->initGeom2(&g, 0, &smooth, &filter), S_OK) << c.res;
        EXPECT_EQ(filter, c.filter) << c.res;
    }
}

// ---- The all-in-one rules
// -------------------------------------------------------------------------

TEST_F(NegotiationTest, WithoutResolutionListsThePixelSizeDecides) {
    auto d = CreateDriver();
    ASSERT_EQ(Open(d.get(), "sim:nores"), S_OK);  // mdl05: short ladder, colour 8 and 16 bits
    _SCAN_PROPS props{};
    ASSERT_EQ(d->firstScanInit(&props), S_OK);
    const _GEOM_CONTROL proposal = Proposal(d.get());
    _GEOM_CONTROL g = proposal;
    // Without lists the resolution is worked out from pixels and extent: 2550 * 300 / 2550 = 300
    // dpi. The 1200 in resX must have no effect.
    g.extentX = g.extentY = 2550;
    g.width = g.height = 2550;
    g.resX = g.resY = 1200;  // not used
    char smooth = 7, filter = 7;
    const size_t before = TraceCount();
    ASSERT_EQ(d->initGeom(&g, 0, &smooth, &filter), S_OK);
    // The trace names CWrenAio, where a device with lists shows CWren::initGeom; the missing entry
    // dump checked below marks the same difference.
    EXPECT_EQ(TracesSince(before), std::vector<std::string>{"CWrenAio::initGeom"});
    EXPECT_EQ(g.resX, 300);
    EXPECT_EQ(smooth, 0);
    EXPECT_EQ(filter, 0);
    EXPECT_FALSE(HasLine(LogLines(), "GEOM_CONTROL at initGeom entry:"));
    ASSERT_EQ(d->initGeom(&g, 1, &smooth, &filter), S_OK);
    EXPECT_EQ(g.resX, 450);
    EXPECT_EQ(smooth, 1);

    _SCAN_PROPS deep{0, 0, 0, 0, 1};
    ASSERT_EQ(d->firstScanInit(&deep), S_OK);
    // Back to the proposal, since the two calls before rewrote g. 1300 * 300 / 1275 is about 306
    // dpi, which is raised to 600.
    g = proposal;
    g.extentX = g.extentY = 1275;
    g.width = g.height = 1300;  // 306 dpi
    ASSERT_EQ(d->initGeom(&g, 0, &smooth, &filter), S_OK);
    EXPECT_EQ(g.resX, 600) << "snapped to the short ladder";
}

TEST_F(NegotiationTest, LongLadderAndHighResolutionFilterModels) {
    auto other = OpenDevice(R"({"model": "X-9", "flatbed": {"opticalResolution": 4800,
        "colorBits": [8, 16]}})");
    _SCAN_PROPS deep{0, 0, 0, 0, 1};
    ASSERT_EQ(other->firstScanInit(&deep), S_OK);
    _GEOM_CONTROL g = Proposal(other.get());
    // 7500 * 300 / 1500 = 1500 dpi, raised to 2400. The filter stays off for this model even at
    // that resolution.
    g.extentX = g.extentY = 1500;
    g.width = g.height = 7500;
    char smooth = 0, filter = 0;
    ASSERT_EQ(other->initGeom(&g, 0, &smooth, &filter), S_OK);
    EXPECT_EQ(g.resX, 2400);
    EXPECT_EQ(filter, 0);

    auto filtered = OpenDevice(R"({"model": "mdl12", "flatbed": {"opticalResolution": 2400}})");
    _SCAN_PROPS plain{};
    ASSERT_EQ(filtered->firstScanInit(&plain), S_OK);
    g = Proposal(filtered.get());
    // One inch square, so the pixel size is the resolution: 1200 dpi turns the filter on, and 900
    // below turns it off again. Each expected value differs from what hrf held before the call.
    g.extentX = g.extentY = 300;
    g.width = g.height = 1200;
    HIGH_RES_FILTER hrf = FILTER_OFF;
    ASSERT_EQ(filtered->initGeom2(&g, 0, &smooth, &hrf), S_OK);
    EXPECT_EQ(g.resX, 1200);
    EXPECT_EQ(hrf, FILTER_2CCD) << "no list to match: the model's flag decides";
    g.width = g.height = 900;
    ASSERT_EQ(filtered->initGeom2(&g, 0, &smooth, &hrf), S_OK);
    EXPECT_EQ(hrf, FILTER_OFF);
}

// ---- initImtyp ----------------------------------------------------------------------------------

TEST_F(NegotiationTest, FlatbedScansColour) {
    auto d = OpenDevice(kFlatbed);
    _SCAN_PROPS props{};
    ASSERT_EQ(d->firstScanInit(&props), S_OK);
    _GEOM_CONTROL g = Request(Proposal(d.get()), 300);
    char smooth = 0, filter = 0;
    ASSERT_EQ(d->initGeom(&g, 0, &smooth, &filter), S_OK);
    // The record is both request and answer. Grey with a threshold of 100 comes back as RGB with
    // threshold 0, because a flatbed scan is made in colour whatever was asked.
    _IMAGE_TYPE type{GREY, 8, 100};
    ASSERT_EQ(d->initImtyp(&type), S_OK);
    EXPECT_EQ(type.colorChannel, RGB);
    EXPECT_EQ(type.bitsPerChannel, 8u);
    EXPECT_EQ(type.ditherThreshold, 0u);
    // The depth of 16 in the log is the largest of the flatbed's colorBits. The setupScanParam
    // line shows that initImtyp also sets up the scan parameters.
    const auto lines = LogLines();
    for (const char* line : {"IMAGE_TYPE initial request from Skiff",
                             "initImtype: ScanMethod = Flatbed, maxPixDepth=16",
                             "IMAGE_TYPE supported by HW:", "+++CWren::setupScanParam"})
        EXPECT_TRUE(HasLine(lines, line)) << line;
}

TEST_F(NegotiationTest, DocumentModeKeepsGreyAndTheNextMatchValidates) {
    auto d = OpenDevice(kFlatbed);
    _SCAN_PROPS props{0, 0, 1, 0, 0};
    ASSERT_EQ(d->firstScanInit(&props), S_OK);
    // The default extent of 2550 is wider than the feeder's 2500; the test relies on initGeom
    // accepting such a request and checks only its status.
    _GEOM_CONTROL g = Request(Proposal(d.get()), 300);
    char smooth = 0, filter = 0;
    ASSERT_EQ(d->initGeom(&g, 0, &smooth, &filter), S_OK);
    // Unlike on the flatbed, the feeder keeps grey, the depth of 1 bit and the threshold.
    _IMAGE_TYPE type{GREY, 1, 128};
    ASSERT_EQ(d->initImtyp(&type), S_OK);
    EXPECT_EQ(type.colorChannel, GREY);
    EXPECT_EQ(type.bitsPerChannel, 1u);
    EXPECT_EQ(type.ditherThreshold, 128u);
    EXPECT_TRUE(HasLine(LogLines(),
                        "initImtyp: Document mode, greyscale requested, allowing "
                        "greyscale HW processing"));
    // The scan parameters are set up now, so matching checks the mode and depth.
    ASSERT_EQ(d->initGeom(&g, 0, &smooth, &filter), S_OK);
    EXPECT_TRUE(
        HasLine(LogLines(), "IResolution: validating res 300,300 for mode H_BW at 1 bitdepth"));
}

TEST_F(NegotiationTest, AdapterScansSixteenBitsWithInfrared) {
    auto d = CreateDriver();
    ASSERT_EQ(Open(d.get(), "sim:photo"), S_OK);
    _SCAN_PROPS_4 p = Props(0, 1);
    // Asks for the infrared channel: a grey 8-bit request comes back as RGBi with 16 bits.
    p.useHW_DS = 1;
    ASSERT_EQ(d->firstScanInit4(&p), S_OK);
    _IMAGE_TYPE type{GREY, 8, 0};
    ASSERT_EQ(d->initImtyp(&type), S_OK);
    EXPECT_EQ(type.colorChannel, RGBi);
    EXPECT_EQ(type.bitsPerChannel, 16u);

    auto shallow = OpenDevice(R"({"model": "GEO-6", "flatbed": {},
        "xpa": {"interfaces": ["IXPA", "IXPA2"], "colorBits": [8]}})");
    _SCAN_PROPS xpa{0, 1, 0, 0, 0};
    // The 8-bit adapter passes this step; its depth is refused only by initImtyp, which needs 16
    // bits for adapter scans.
    ASSERT_EQ(shallow->firstScanInit(&xpa), S_OK);
    type = {RGB, 8, 0};
    EXPECT_EQ(shallow->initImtyp(&type), WREN_E_PROGRAMMER);
    EXPECT_TRUE(HasLine(LogLines(), "Unsupported bitdepth for TMA scans, must be 16 bit"));
    EXPECT_EQ(shallow->initImtyp(nullptr), E_POINTER);
}

}  // namespace

namespace {

// The index of the first line from `from` on that holds `text`, or -1.
long Find(const std::vector<std::string>& lines, const std::string& text, long from = 0) {
    // A start equal to the number of lines gives -1. A negative start would index before the first
    // line, so callers must check a result before searching on from it.
    for (long i = from; i < static_cast<long>(lines.size()); ++i)
        if (lines[i].find(text) != std::string::npos)
            return i;
    return -1;
}

TEST_F(NegotiationTest, EachStepDumpsTheRecordItSettled) {
    auto d = OpenDevice(kFlatbed);
    _SCAN_PROPS props{};
    ASSERT_EQ(d->firstScanInit(&props), S_OK);
    _GEOM_CONTROL g = Request(Proposal(d.get()), 200);
    char smooth = 0, filter = 0;
    ASSERT_EQ(d->initGeom(&g, 0, &smooth, &filter), S_OK);
    _IMAGE_TYPE type{RGB, 8, 0};
    ASSERT_EQ(d->initImtyp(&type), S_OK);

    const std::vector<std::string> lines = LogLines();
    // The position only moves forward, so the texts must appear in this order. That is how the
    // three GEOM_CONTROL dumps, of the proposal, the entry and the exit, are told apart.
    long at = 0;
    for (const char* text :
         {"+++CWren::firstScanInit4", "<<< SCAN_PROPS_4 >>>", "+++CWren::getGeomControl",
          "<<< GEOM_CONTROL >>>", "GEOM_CONTROL at initGeom entry:", "<<< GEOM_CONTROL >>>",
          "resX = 200", "GEOM_CONTROL at initGeom exit:", "<<< GEOM_CONTROL >>>", "resX = 300",
          "IMAGE_TYPE initial request from Skiff", "IMAGE_INFO", "IMAGE_TYPE supported by HW:",
          "IMAGE_INFO", "+++CWren::setupScanParam", "<< SCANNER PARAMETERS >>>"}) {
        at = Find(lines, text, at);
        // ASSERT, not EXPECT: after a miss, -1 + 1 would restart the search at the first line and
        // hide a wrong order.
        ASSERT_GE(at, 0) << text;
        // Steps past the line just found, so that a repeated text needs a further line of its own.
        ++at;
    }
}

}  // namespace
