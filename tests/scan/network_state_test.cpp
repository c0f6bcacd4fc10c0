// The reservation handshake of a shared device, checked in the toolkit's journal.
#include "tests/scan/pipeline_fixture.h"

namespace {

using wren::scan::test::FlatbedJson;
using wren::scan::test::ScanPipelineTest;

// The two text arguments are pasted in unquoted: `sequence` must be a JSON array and `extra` a
// complete top-level member without its leading comma, which is added here. ReservingDevice(2,
// "[7]") yields "initialUrs": 2, "ursSequence": [7] inside the reserve object, after the defaults
// of FlatbedJson.
std::string ReservingDevice(int initialUrs, const std::string& sequence = "[]",
                            const std::string& extra = "") {
    return FlatbedJson(0, R"("reserve": {"required": true, "initialUrs": )" +
                              std::to_string(initialUrs) + R"(, "ursSequence": )" + sequence + "}" +
                              (extra.empty() ? "" : ", " + extra));
}

class NetworkStateTest : public ScanPipelineTest {};

TEST_F(NetworkStateTest, WithoutReservationTheDeviceIsReadyAndNothingIsCalled) {
    auto d = OpenDriver(FlatbedJson());
    ClearJournal();
    // Starts from a value the test does not expect, so NETWORK_SCAN_READY can only come from the
    // call itself.
    NETWORK_STATES state = NETWORK_ERROR;
    EXPECT_EQ(S_OK, d->getNetworkState(&state));
    EXPECT_EQ(NETWORK_SCAN_READY, state);
    EXPECT_TRUE(Operations().empty());
    EXPECT_EQ(1u, LinesWith("CNVScan::getNetworkState !m_pReserveIntf").size());
    EXPECT_EQ(S_OK, d->putNetworkState(NETWORK_CANCEL));
    EXPECT_EQ(S_OK, d->putNetworkState(NETWORK_SCAN_READY));
    EXPECT_TRUE(Operations().empty());
    EXPECT_EQ(E_POINTER, d->getNetworkState(nullptr));
}

// Walks one reservation through its whole life: waiting is URS 2, the start sends URS 3 and the
// cancel sends URS 1. The steps share one driver, so each depends on the reservation left by the
// step before it.
TEST_F(NetworkStateTest, WaitingDeviceIsReservedThenToldToStart) {
    auto d = OpenDriver(ReservingDevice(2), 5);
    ClearJournal();
    NETWORK_STATES state = NETWORK_ERROR;
    EXPECT_EQ(S_OK, d->getNetworkState(&state));
    EXPECT_EQ(NETWORK_SCAN_WAITING, state);
    // Comparing the whole vector pins the order and also that nothing else was sent. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"Lock", "JobReserveHW", "GetUserReadyToScanState"}),
              Operations());
    EXPECT_EQ(1u, LinesWith("getNetworkState: Called JobReserveHW m_bReserved 1").size());
    EXPECT_EQ(1u, LinesWith("gtNetworkState: (from driver) NETWORK_SCAN_WAITING").size());

    ClearJournal();
    EXPECT_EQ(S_OK, d->putNetworkState(NETWORK_SCAN_READY));
    auto journal = Journal();
    ASSERT_EQ(1u, journal.size());
    EXPECT_EQ("SetUserReadyToScanState", journal[0].operation);
    EXPECT_EQ("3", journal[0].arg("urs"));

    // Reserved: the next question is only the state, the device answers ready now.
    ClearJournal();
    // `state` still holds NETWORK_SCAN_WAITING from the first question, so a call that left it
    // untouched would fail the next check.
    EXPECT_EQ(S_OK, d->getNetworkState(&state));
    EXPECT_EQ(NETWORK_SCAN_READY, state);
    EXPECT_EQ((std::vector<std::string>{"GetUserReadyToScanState"}), Operations());
    EXPECT_EQ(1u, LinesWith("getNetworkState: did not Call JobReserveHW m_bReserved 1").size());

    // Cancel releases: state, release, unlock; a second cancel sends nothing.
    ClearJournal();
    // The device hears of the cancel while it is still reserved, then the reservation and the lock
    // are given back in the reverse order of taking them.
    EXPECT_EQ(S_OK, d->putNetworkState(NETWORK_CANCEL));
    journal = Journal();
    ASSERT_EQ(3u, journal.size());
    EXPECT_EQ("SetUserReadyToScanState", journal[0].operation);
    EXPECT_EQ("1", journal[0].arg("urs"));
    EXPECT_EQ("JobReleaseHW", journal[1].operation);
    EXPECT_EQ("Unlock", journal[2].operation);
    ClearJournal();
    EXPECT_EQ(S_OK, d->putNetworkState(NETWORK_CANCEL));
    EXPECT_TRUE(Operations().empty());
}

// URS 1 is already the first answer, so the question itself gives back what it has just reserved.
// No SetUserReadyToScanState goes out, unlike a cancel that comes through putNetworkState, and a
// later cancel finds nothing left to release.
TEST_F(NetworkStateTest, CancelOnThePanelReleasesAtOnce) {
    auto d = OpenDriver(ReservingDevice(1), 5);
    ClearJournal();
    NETWORK_STATES state = NETWORK_ERROR;
    EXPECT_EQ(S_OK, d->getNetworkState(&state));
    EXPECT_EQ(NETWORK_CANCEL, state);
    EXPECT_EQ((std::vector<std::string>{"Lock", "JobReserveHW", "GetUserReadyToScanState",
                                        "JobReleaseHW", "Unlock"}),
              Operations());
    ClearJournal();
    EXPECT_EQ(S_OK, d->putNetworkState(NETWORK_CANCEL));
    EXPECT_TRUE(Operations().empty());
}

// The sequence's 7 is answered in place of the initial 2. The call still succeeds, because the
// question was answered; only the state says NETWORK_ERROR, in contrast to a failed reservation,
// where the result fails too.
TEST_F(NetworkStateTest, UnknownStateIsAnErrorStateButStaysReserved) {
    auto d = OpenDriver(ReservingDevice(2, "[7]"), 5);
    NETWORK_STATES state = NETWORK_SCAN_READY;
    EXPECT_EQ(S_OK, d->getNetworkState(&state));
    EXPECT_EQ(NETWORK_ERROR, state);
    EXPECT_EQ(1u, LinesWith("gtNetworkState: unknown URS 7, returning NETWORK_ERROR").size());
    ClearJournal();
    EXPECT_EQ(S_OK, d->getNetworkState(&state));  // reserved: no second reservation
    EXPECT_EQ(0, Count("JobReserveHW"));
}

TEST_F(NetworkStateTest, OtherStatesSendNothing) {
    auto d = OpenDriver(ReservingDevice(2), 5);
    NETWORK_STATES state{};
    // Reserves first: without a reservation even a cancel sends nothing, so the silence checked
    // below would prove little.
    ASSERT_EQ(S_OK, d->getNetworkState(&state));
    ClearJournal();
    EXPECT_EQ(S_OK, d->putNetworkState(NETWORK_SCAN_WAITING));
    EXPECT_EQ(S_OK, d->putNetworkState(NETWORK_ERROR));
    EXPECT_TRUE(Operations().empty());
}

// The injected 0x80004005 does not reach the caller, who gets the driver's own in-use code and a
// state overwritten with NETWORK_ERROR. The failed JobReserveHW still shows in the journal; Unlock
// follows it, and the device is never asked for its state.
TEST_F(NetworkStateTest, FailedReservationUndoesItsLock) {
    auto d = OpenDriver(ReservingDevice(2, "[]",
                                        R"("faults": [{"op": "JobReserveHW", "nth": 1,
                                           "count": 1, "hr": "0x80004005", "status": 400}])"),
                        5);
    ClearJournal();
    NETWORK_STATES state = NETWORK_SCAN_READY;
    EXPECT_EQ(WREN_E_NETWORK_SCANNER_IN_USE, d->getNetworkState(&state));
    EXPECT_EQ(NETWORK_ERROR, state);
    EXPECT_EQ((std::vector<std::string>{"Lock", "JobReserveHW", "Unlock"}), Operations());
    EXPECT_EQ(1u, LinesWith("getNetworkState: Called JobReserveHW m_bReserved 0").size());
}

}  // namespace
