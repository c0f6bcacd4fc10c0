// Faults the sweep found, each with the case that shows it.
#include "tests/reliability/sweep_fixture.h"

namespace {

using wren::reliability::RunCase;
using wren::reliability::RunKind;

class FoundFaults : public wren::reliability::SweepTest {};

// A scroll-fed scanner checks, after the feed, that the sheet is there: the sheet in the path
// counts as paper ready until it is scanned, also the last one of the stack.
TEST_F(FoundFaults, ScrollFedScannerScansTheLastSheetOfItsStack) {
    const RunCase c{"Scroll", "sim:scroll", 1, RunKind::FeederSimplex, 2, true};
    WriteDevice(c, {});
    wren::ComPtr<IWren16> d = CreateDriver();
    const wren::reliability::RunOutcome out = Run(d.get(), c);
    EXPECT_EQ(out.hr, S_OK) << out.method;
    EXPECT_EQ(out.pages, 2);
}

// The feeder job ends with the last page's scanTerm; when ending it fails (the hatch is opened
// as the last sheet goes out), scanTerm says so, although the job end's own unlock succeeded.
TEST_F(FoundFaults, FailedEndOfTheFeederJobIsTheLastScanTermsResult) {
    const RunCase c{"Feeder", "sim:adf", 1, RunKind::FeederSimplex, 3};
    for (const char* operation : {"EndADFJob", "ADFEndOfJob"}) {
        SCOPED_TRACE(operation);
        WriteDevice(c, {{operation, 1, 1, E_FAIL, HERR_ADF_HATCH_OPEN}});
        wren::ComPtr<IWren16> d = CreateDriver();
        const wren::reliability::RunOutcome out = Run(d.get(), c);
        EXPECT_EQ(out.method, "scanTerm");
        EXPECT_EQ(out.hr, WREN_E_ADF_HATCH_OPEN);
        EXPECT_EQ(out.pages, 3);
        EXPECT_EQ(out.lockDepthAfterTerm, 0);
    }
}
}  // namespace
