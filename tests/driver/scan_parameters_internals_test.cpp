// The scan parameter record that the negotiation leaves for secondScanInit, seen from inside the
// driver object after firstScanInit, initGeom and initImtyp on virtual devices.
#include <cstring>
#include <string>

#include "driver/wren_aio.h"
#include "tests/driver/virtual_device_fixture.h"

namespace {

using wren::test::VirtualDeviceTest;

// Deriving from the driver lets the tests read the m_scan and m_scanJob members. ScanParams and
// StoredGeometry return references into the live object, so a value read through them changes with
// later driver calls. Copy it to compare before and after.
class NegotiatedDriver : public CWrenAio {
  public:
    const SCANNER_PARAMETERS& ScanParams() const { return m_scan.m_scanParams; }
    const _GEOM_CONTROL& StoredGeometry() const { return m_scan.m_geomControl; }
    bool GeometryValid() const { return m_scan.m_bGeomValid != 0; }
    void SetAdfPageLength(DWORD length) { m_scanJob.m_adfPageLength = length; }
};

class ScanParametersTest : public VirtualDeviceTest {
  protected:
    // The raw pointer returned is borrowed: held_ keeps the object, so it must not be released by
    // the test. Creation is checked with EXPECT because ASSERT needs a function returning void.
    NegotiatedDriver* Create() {
        IWren16* p = nullptr;
        EXPECT_EQ(wren::CreateComInstance<NegotiatedDriver>(module_, nullptr, IID_IWren16,
                                                            reinterpret_cast<void**>(&p)),
                  S_OK);
        held_.attach(p);
        return static_cast<NegotiatedDriver*>(static_cast<CWren*>(p));
    }

    // firstScanInit4, the whole area of the source at `res`, and the image type.
    void Negotiate(NegotiatedDriver* d, _SCAN_PROPS_4 props, LONG res, _IMAGE_TYPE type) {
        // An ASSERT that fails in here leaves only this helper; the calling test goes on to its
        // own expectations.
        ASSERT_EQ(d->firstScanInit4(&props), S_OK);
        _GEOM_CONTROL g{};
        // The driver fills in its own window first and only the resolution is changed, so the
        // tests get the source's full area without knowing its size.
        ASSERT_EQ(d->getGeomControl(&g), S_OK);
        g.resX = g.resY = res;
        char smooth = 0, filter = 0;
        ASSERT_EQ(d->initGeom(&g, 0, &smooth, &filter), S_OK);
        ASSERT_EQ(d->initImtyp(&type), S_OK);
    }

    // Members are destroyed in reverse order, so held_ goes before the module its object was
    // created with. Keep this order.
    wren::ServerModule module_;
    wren::ComPtr<IWren16> held_;
};

TEST_F(ScanParametersTest, FlatbedRecord) {
    NegotiatedDriver* d = Create();
    ASSERT_EQ(Open(d, "sim:flatbed"), S_OK);
    Negotiate(d, _SCAN_PROPS_4{}, 300, {RGB, 8, 0});
    const SCANNER_PARAMETERS& p = d->ScanParams();
    EXPECT_EQ(p.PixelLeft, 0u);
    EXPECT_EQ(p.PixelTop, 0u);
    // At 300 dpi, 2550 by 3508 pixels is 8.5 by about 11.69 inches.
    EXPECT_EQ(p.PixelWidth, 2550u);
    EXPECT_EQ(p.PixelLength, 3508u);
    EXPECT_EQ(p.ScanMode, H_COLOR);
    EXPECT_EQ(p.BitsPerChannel, 8);
    EXPECT_EQ(p.XResolution, 300);
    EXPECT_EQ(p.YResolution, 300);
    EXPECT_EQ(p.ScanMethod, H_SCAN_METHOD_FLATBED);
    EXPECT_EQ(p.ScanOptions, 0u);
}

TEST_F(ScanParametersTest, FeederPreviewInGrey) {
    NegotiatedDriver* d = Create();
    ASSERT_EQ(Open(d, "sim:adf"), S_OK);  // grey channels GREEN, NTSC and a 300 dpi Grey CCD
    _SCAN_PROPS_4 props{};
    props.useADF = 1;
    props.lowResPreview = 1;
    Negotiate(d, props, 150, {GREY, 8, 0});
    const SCANNER_PARAMETERS& p = d->ScanParams();
    EXPECT_EQ(p.ScanMethod, H_SCAN_METHOD_ADF);
    EXPECT_EQ(p.ScanMode, H_GREYSCALE);
    EXPECT_EQ(p.GreyChannel, H_GREY_CCD);
    EXPECT_EQ(p.XResolution, 150);
    // Equality rather than a bit test: the preview flag must be the only option set.
    EXPECT_EQ(p.ScanOptions, H_OPT_PREVIEW);
}

TEST_F(ScanParametersTest, AdapterNegativeWithInfrared) {
    NegotiatedDriver* d = Create();
    ASSERT_EQ(Open(d, "sim:photo"), S_OK);
    _SCAN_PROPS_4 props{};
    props.useXPA = 1;
    props.photoNegative = 1;
    props.useHW_DS = 1;
    Negotiate(d, props, 1200, {RGB, 8, 0});
    const SCANNER_PARAMETERS& p = d->ScanParams();
    EXPECT_EQ(p.ScanMethod, H_SCAN_METHOD_XPA_NEGATIVE);
    EXPECT_EQ(p.ScanMode, H_COLOR);
    // The request was for 8 bits per channel, but the record carries 16 here; the flatbed case
    // with the same image type stays at 8.
    EXPECT_EQ(p.BitsPerChannel, 16);
    EXPECT_EQ(p.ScanOptions, H_OPT_IR);
    EXPECT_EQ(p.XResolution, 1200);
    EXPECT_EQ(p.PixelWidth, 450u) << "the first template's width";
}

TEST_F(ScanParametersTest, NothingIsBuiltBeforeAGeometry) {
    NegotiatedDriver* d = Create();
    ASSERT_EQ(Open(d, "sim:flatbed"), S_OK);
    _SCAN_PROPS props{};
    ASSERT_EQ(d->firstScanInit(&props), S_OK);
    _IMAGE_TYPE type{RGB, 8, 0};
    EXPECT_EQ(d->initImtyp(&type), S_OK) << "the setup's failure is not initImtyp's";
    // Calling the setup directly exposes the error that initImtyp does not pass on.
    EXPECT_EQ(d->setupScanParam(), WREN_E_PROGRAMMER);
    const SCANNER_PARAMETERS zero{};
    // Comparing the whole record catches a setup that fails after writing some field.
    EXPECT_EQ(std::memcmp(&d->ScanParams(), &zero, sizeof zero), 0);
    EXPECT_FALSE(d->GeometryValid());
}

TEST_F(ScanParametersTest, ARefusedScanPropsCallStillClearsTheRecord) {
    NegotiatedDriver* d = Create();
    ASSERT_EQ(Open(d, "sim:flatbed"), S_OK);
    Negotiate(d, _SCAN_PROPS_4{}, 300, {RGB, 8, 0});
    // Without a filled record here, the check for zero below would prove nothing.
    ASSERT_NE(d->ScanParams().XResolution, 0);
    _SCAN_PROPS_4 xpa{};
    xpa.useXPA = 1;  // the flatbed has no adapter
    EXPECT_EQ(d->firstScanInit4(&xpa), E_INVALIDARG);
    EXPECT_EQ(d->ScanParams().XResolution, 0);
    // No new negotiation takes place: the record is rebuilt from what the driver kept, and 300 dpi
    // comes back.
    EXPECT_EQ(d->setupScanParam(), S_OK) << "the earlier properties and geometry stand";
    EXPECT_EQ(d->ScanParams().XResolution, 300);
}

TEST_F(ScanParametersTest, AKnownPageLengthLimitsTheFeederWindow) {
    NegotiatedDriver* d = Create();
    ASSERT_EQ(Open(d, "sim:adf"), S_OK);
    _SCAN_PROPS_4 props{};
    props.useADF = 1;
    ASSERT_EQ(d->firstScanInit4(&props), S_OK);
    // Set after the scan properties but before maxExtentY and initGeom, the two calls whose
    // results must reflect it.
    d->SetAdfPageLength(3000);
    LONG extent = 0;
    ASSERT_EQ(d->maxExtentY(0, 1, &extent), S_OK);
    EXPECT_EQ(extent, 3000);
    _GEOM_CONTROL g{};
    ASSERT_EQ(d->getGeomControl(&g), S_OK);
    g.maxExtentY = 4200;
    g.extentY = 4200;
    g.originY = 100;
    g.resX = g.resY = 300;
    char smooth = 0, filter = 0;
    ASSERT_EQ(d->initGeom(&g, 0, &smooth, &filter), S_OK);
    // The page ends at 3000 and the window starts at 100, so the 4200 asked for is cut to 2900.
    // Both the caller's structure and the stored copy must show it.
    EXPECT_EQ(g.extentY, 2900);
    EXPECT_EQ(d->StoredGeometry().extentY, 2900);
}

}  // namespace
