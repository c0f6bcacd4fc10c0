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

}  // namespace
