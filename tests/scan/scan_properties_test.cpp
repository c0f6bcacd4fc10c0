// The scan properties: widening of the older records and the checks against the device.
#include "scan/scan_properties.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

#include "tests/support/captured_log.h"
#include "toolkit/heron.h"

namespace {

using wren::scan::CheckScanProps;
using wren::scan::ScanPropsDevice;
using wren::scan::Widen;
using wren::test::CapturedLog;

// The older records are filled by position, so the order of their fields matters to these values.
// The ones are set apart by zeros in the second record, so that a field copied from its neighbour
// shows up.
TEST(WidenScanProps, CopiesWhatTheRecordHasAndZeroesTheRest) {
    const _SCAN_PROPS one{1, 1, 1, 1, 1};
    _SCAN_PROPS_4 w = Widen(one);
    // With five fields of 1, the sum reaches 5 when every one of them has been carried over.
    EXPECT_EQ(w.lowResPreview + w.useXPA + w.useADF + w.photoNegative + w.deepPixel, 5);
    EXPECT_EQ(w.duplex, 0);
    EXPECT_EQ(w.XPATemplate, 0);

    const _SCAN_PROPS_2 two{0, 1, 0, 1, 0, 1};
    w = Widen(two);
    EXPECT_EQ(w.useXPA, 1);
    EXPECT_EQ(w.photoNegative, 1);
    EXPECT_EQ(w.duplex, 1);
    EXPECT_EQ(w.XPATemplate, 0);

    const _SCAN_PROPS_3 three{0, 1, 0, 0, 1, 0, 7};
    w = Widen(three);
    EXPECT_EQ(w.deepPixel, 1);
    EXPECT_EQ(w.XPATemplate, 7);
    EXPECT_EQ(w.XPATemplateType, 0);
    EXPECT_EQ(w.useHW_DS + w.use6Color + w.useGreySensor, 0);
}

// One row for RunInOrder. `duplexSWControl` is the answer the device gives when queried, and
// `xpaTemplateAfter` is checked also on refusal, because CheckScanProps may rewrite the template
// in the caller's record.
struct Case {
    const char* name;
    _SCAN_PROPS_4 props;
    ScanPropsDevice device;
    bool duplexSWControl;
    HRESULT expected;
    USHORT xpaTemplateAfter;
    bool scrollLine;
};

// Has an adapter but no templates, so a template number passes unchecked once XPA is chosen. The
// software-control query is left unset in these helpers; the test body supplies it.
ScanPropsDevice Plain() {
    ScanPropsDevice d;
    d.hasXPA = true;
    return d;
}
// The count is an exclusive limit: with 3, template 2 passes and 3 is refused, while 0 is replaced
// by 1.
ScanPropsDevice Templated(WORD count) {
    ScanPropsDevice d = Plain();
    d.xpaHasTemplates = true;
    d.templateCount = count;
    return d;
}
ScanPropsDevice NoXPA() {
    return ScanPropsDevice{};
}
ScanPropsDevice ScrollFed() {
    ScanPropsDevice d;
    d.paperPath = H_PATH_SCROLL;
    return d;
}

_SCAN_PROPS_4 Props(char useXPA, char useADF, char duplex = 0, USHORT xpaTemplate = 0) {
    _SCAN_PROPS_4 p{};
    p.useXPA = useXPA;
    p.useADF = useADF;
    p.duplex = duplex;
    p.XPATemplate = xpaTemplate;
    return p;
}

// The refusals share one code, E_INVALIDARG, so the result alone cannot tell which check fired;
// the template afterwards, the number of queries and the log line narrow it down. A new row must
// keep the positional order of Case.
const Case kCases[] = {
    {"FlatbedPasses", Props(0, 0), Plain(), false, S_OK, 0, false},
    {"XPAWithoutAnAdapter", Props(1, 0), NoXPA(), false, E_INVALIDARG, 0, false},
    {"XPAAndADF", Props(1, 1), Plain(), true, E_INVALIDARG, 0, false},
    {"DuplexWithoutTheFeeder", Props(0, 0, 1), Plain(), true, E_INVALIDARG, 0, false},
    {"DuplexWithoutSoftwareControl", Props(0, 1, 1), Plain(), false, E_INVALIDARG, 0, false},
    {"DuplexWithSoftwareControl", Props(0, 1, 1), Plain(), true, S_OK, 0, false},
    {"TemplateWithoutXPA", Props(0, 0, 0, 2), Plain(), false, E_INVALIDARG, 2, false},
    {"TemplateZeroBecomesOne", Props(1, 0, 0, 0), Templated(3), false, S_OK, 1, false},
    {"TemplateAtTheCount", Props(1, 0, 0, 3), Templated(3), false, E_INVALIDARG, 3, false},
    {"TemplateBelowTheCount", Props(1, 0, 0, 2), Templated(3), false, S_OK, 2, false},
    {"TemplateIgnoredWithoutTemplates", Props(1, 0, 0, 9), Plain(), false, S_OK, 9, false},
    {"ScrollFedNeedsTheFeeder", Props(0, 0), ScrollFed(), false, E_INVALIDARG, 0, true},
    {"ScrollFedWithTheFeeder", Props(0, 1), ScrollFed(), false, S_OK, 0, false},
    // The first failing check decides: both sources on a device without an adapter.
    {"FirstCheckFirst", Props(1, 1, 1, 5), NoXPA(), false, E_INVALIDARG, 5, false},
};

// Cases print as their names.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ScanPropsChecks : public ::testing::TestWithParam<Case> {};

TEST_P(ScanPropsChecks, RunInOrder) {
    const Case& c = GetParam();
    // Counts how often the device is asked. A row that also sets useXPA expects 0 even with duplex
    // and the feeder, since it is refused before the query is reached.
    int queries = 0;
    // A copy, because the table is const and the callback captures this run's counter by
    // reference; the callback must not outlive the test body.
    ScanPropsDevice device = c.device;
    device.duplexSWControlAvailable = [&] {
        ++queries;
        return c.duplexSWControl;
    };
    _SCAN_PROPS_4 p = c.props;
    CapturedLog log;
    EXPECT_EQ(CheckScanProps(p, device, log), c.expected);
    EXPECT_EQ(p.XPATemplate, c.xpaTemplateAfter);
    // The software-control query is made only for a duplex scan from the feeder.
    EXPECT_EQ(queries, (c.props.duplex && c.props.useADF && !(c.props.useXPA)) ? 1 : 0);
    if (c.scrollLine) {
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].text,
                  "CNVScan::firstScanInit wPaperPath == H_PATH_SCROLL && !pScanProps->useADF -- "
                  "this shouldn't matter...");
        EXPECT_EQ(log.lines[0].level, 0x40u);
    } else {
        EXPECT_TRUE(log.lines.empty());
    }
}

// The row names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, ScanPropsChecks, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
