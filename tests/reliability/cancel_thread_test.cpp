// Many pages in a row, each cancelled from another thread at a random point of its transfer (or
// not at all): every page ends with the data or the cancel, scanTerm ends it, and the next page
// starts clean. Under ThreadSanitizer this is the race test of the transfer and the cancel.
//   WREN_CANCEL_PAGES=N pages (default 60), WREN_SWEEP_SEED=S replays one sequence.
#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "tests/reliability/sweep_fixture.h"

namespace {

using wren::reliability::RunCase;
using wren::reliability::RunKind;
using wren::scan::test::PageRequest;

class CancelFromAnotherThread : public wren::reliability::SweepTest {};

TEST_F(CancelFromAnotherThread, EveryPageEndsWithItsDataOrTheCancel) {
    const RunCase flatbed{"Flatbed", "sim:flatbed", 1, RunKind::FlatbedPage};
    WriteDevice(flatbed, {});
    wren::ComPtr<IWren16> d = CreateDriver();
    ASSERT_EQ(Open(d.get(), deviceFile_), S_OK);

    unsigned long long seed = 0;
    if (!wren::reliability::ReplaySeed(&seed))
        seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) +
                 " (replay: WREN_SWEEP_SEED=" + std::to_string(seed) + ")");
    std::mt19937_64 rng(seed);
    const char* pagesEnv = std::getenv("WREN_CANCEL_PAGES");
    const int pages = pagesEnv ? std::atoi(pagesEnv) : 60;
    int cancelled = 0;
    std::vector<BYTE> buffer(1 << 16);
    for (int page = 0; page < pages; ++page) {
        PageRequest r;
        r.res = 150;
        ULONG width = 0, height = 0;
        ASSERT_EQ(Setup(d.get(), r, &width, &height), S_OK) << "page " << page;
        const ULONG bytesPerLine = width * 3;
        const size_t bytes = size_t{bytesPerLine} * height;

        // The canceller waits for a random share of the page's pieces, or for none (no cancel).
        std::atomic<size_t> delivered{0};
        std::atomic<bool> done{false};
        const bool cancel = rng() % 4 != 0;
        const size_t at = cancel ? rng() % (bytes + 1) : bytes + 1;
        std::thread canceller([&] {
            while (!done.load() && delivered.load() < at) std::this_thread::yield();
            if (cancel) {
                EXPECT_EQ(d->cancelScan(), S_OK);
            }
        });
        HRESULT hr = S_OK;
        SHORT phase = 2;
        int waits = 0;
        while (delivered.load() < bytes && waits < 1000) {
            ULONG actual = 0;
            const ULONG want = static_cast<ULONG>(
                std::min<size_t>(bytesPerLine * (1 + rng() % 32), bytes - delivered.load()));
            hr = d->scan2(phase, buffer.data(), want, &actual, bytesPerLine, 2000);
            phase = 0;
            if (hr == WREN_S_WAITING) {
                ++waits;
                continue;
            }
            if (hr != S_OK || actual == 0)
                break;
            delivered += actual;
        }
        done = true;
        canceller.join();
        EXPECT_TRUE(hr == S_OK || hr == WREN_E_CANCEL_PRESSED)
            << "page " << page << ": 0x" << std::hex << hr;
        if (hr == S_OK) {
            EXPECT_EQ(delivered.load(), bytes) << "page " << page;
        }
        cancelled += hr == WREN_E_CANCEL_PRESSED;
        ASSERT_EQ(d->scanTerm(), S_OK) << "page " << page;
    }
    nlohmann::json state;
    ASSERT_EQ(DeviceState(&state), S_OK);
    EXPECT_EQ(state["locked"], 0);
    EXPECT_EQ(d->closeDriver(), S_OK);
    d.reset();
    ExpectNoWorker();
    std::printf("%d pages, %d ended by a cancel\n", pages, cancelled);
}

}  // namespace
