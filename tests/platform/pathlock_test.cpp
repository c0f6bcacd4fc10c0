// PathLock: exclusion within a process and across processes, and a holder that dies.
#include "platform/pathlock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace {

SYSTEMTIME Start() {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 1;
    t.wDay = 1;
    return t;
}

class PathLockTest : public ::testing::Test {
  protected:
    // Must stay above log_, whose initializer asks it for a path.
    wren::test::TempDir dir_;
    std::string log_ = dir_.file("heron.log");
};

TEST_F(PathLockTest, TwoLocksOnOnePathExcludeEachOtherInOneProcess) {
    wren::PathLock first(log_);
    wren::PathLock second(log_);
    EXPECT_EQ(first.LockFilePath(), log_ + ".lock");
    ASSERT_TRUE(first.Lock(0));
    EXPECT_TRUE(first.IsHeld());
    EXPECT_TRUE(first.Lock(0));  // already held by this object
    EXPECT_FALSE(second.Lock(0));
    EXPECT_FALSE(second.IsHeld());
    // One Unlock is enough although Lock succeeded twice: holds are not counted.
    first.Unlock();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_TRUE(second.Lock(0));
}

TEST_F(PathLockTest, TimedLockGivesUpOnThePlatformClock) {
    wren::FakeClock clock(Start(), 0);
    wren::ScopedClockOverride use(clock);
    wren::PathLock holder(log_);
    wren::PathLock waiter(log_);
    ASSERT_TRUE(holder.Lock());
    // Measured on the real clock beside the fake one: the 30 second timeout must pass in fake
    // ticks, with less than 5 real seconds spent.
    const auto realStart = std::chrono::steady_clock::now();
    SetLastError(0);
    EXPECT_FALSE(waiter.Lock(30000));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
    EXPECT_GE(clock.TickCount64(), 30000u);
}

TEST_F(PathLockTest, InfiniteLockWaitsForTheHolder) {
    wren::PathLock holder(log_);
    ASSERT_TRUE(holder.Lock());
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        wren::PathLock lock(log_);
        got = lock.Lock(INFINITE);
    });
    // Gives the waiter time to reach Lock. If it starts late, the check below still holds, because
    // the lock cannot be had before Unlock.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got);
    holder.Unlock();
    waiter.join();
    EXPECT_TRUE(got);
}

TEST_F(PathLockTest, DestructorReleases) {
    {
        wren::PathLock scoped(log_);
        ASSERT_TRUE(scoped.Lock());
    }
    wren::PathLock next(log_);
    EXPECT_TRUE(next.Lock(0));
}

TEST_F(PathLockTest, MissingDirectoryFails) {
    wren::PathLock lock(dir_.file("no/such/dir/heron.log"));
    SetLastError(0);
    EXPECT_FALSE(lock.Lock(0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(lock.IsHeld());
}

TEST_F(PathLockTest, AKilledHolderDoesNotBlockTheNextLocker) {
    // Carries one byte from the child once it has tried the lock, so the parent does not try
    // before the child holds it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the lock and async-signal-safe calls here: the parent's other threads are gone.
        close(ready[0]);
        wren::PathLock lock(log_);
        const char ok = lock.Lock(0) ? '1' : '0';
        if (write(ready[1], &ok, 1) != 1)
            _exit(2);
        // Keeps the lock until the kill. The destructor never runs, so the release has to come
        // from the death of the process.
        for (;;) pause();
    }
    // With the parent's write end closed, a child that dies before writing makes the read return 0
    // instead of blocking forever.
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, '1');

    wren::PathLock mine(log_);
    EXPECT_FALSE(mine.Lock(0));  // the child holds it
    kill(child, SIGKILL);
    int status = 0;
    // kill only sends the signal. Once the child is reaped its descriptors are closed, so the
    // Lock(0) below, which does not wait, cannot come too early.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(mine.Lock(0));
}

}  // namespace
