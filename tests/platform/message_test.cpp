// Message queues, window handlers and waits that dispatch messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/sync.h"

namespace {

// Above the message numbers the tests post for themselves (WM_USER up to WM_USER + 5), so only a
// deliberate post of it can signal the event. WM_USER + 50 to + 60 must also stay unposted,
// because the filter test expects that range to be empty.
constexpr UINT kFinish = WM_USER + 99;

// What RecordingHandler saw: messages[i] was handled on threads[i]. There is no lock, so it relies
// on the handler running on one thread while the test reads the lists after the dispatching is
// done.
struct Recorder {
    std::vector<UINT> messages;
    std::vector<DWORD> threads;
    HANDLE finished = nullptr;  // set when kFinish is handled
    bool destroyed = false;
};

// Returns message + 1 so that a test can tell the handler's own result from a default 0: WM_USER +
// 1 comes back as WM_USER + 2. WM_DESTROY only sets the flag and stays out of the lists, which
// keeps them to what the test posted.
LRESULT RecordingHandler(HWND hwnd, UINT message, WPARAM, LPARAM) {
    // Dereferenced without a check, so a window with this handler must be created with a Recorder
    // as its user data, and the Recorder must outlive the window.
    auto* recorder = static_cast<Recorder*>(GetWindowUserData(hwnd));
    if (message == WM_DESTROY) {
        recorder->destroyed = true;
        return 0;
    }
    recorder->messages.push_back(message);
    recorder->threads.push_back(GetCurrentThreadId());
    // Signalled after the push above, so whoever wakes on the event finds kFinish already in the
    // list. Tests that do not wait leave the handle null.
    if (message == kFinish && recorder->finished)
        SetEvent(recorder->finished);
    return static_cast<LRESULT>(message) + 1;
}

// A window of the test thread; the queue is left empty for the next test.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Runs before the window exists, so that messages or a WM_QUIT left on this thread by an
        // earlier test cannot reach the checks of this one.
        Drain();
        hwnd_ = CreateMessageWindow(RecordingHandler, &recorder_);
        ASSERT_NE(hwnd_, nullptr);
    }
    void TearDown() override {
        // Some tests destroy the window themselves, and a second DestroyWindow would fail.
        if (IsWindow(hwnd_))
            DestroyWindow(hwnd_);
        Drain();
    }
    // Removes without dispatching, so no handler runs on leftovers. The null window and the 0, 0
    // range match everything, thread messages and WM_QUIT included.
    static void Drain() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    Recorder recorder_;
    HWND hwnd_ = nullptr;
};

// The loop the scan code runs: wait for a handle, dispatching messages meanwhile; a WM_QUIT is
// put back and ends the wait.
DWORD WaitDispatching(HANDLE handle, DWORD timeout) {
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, timeout, QS_ALLINPUT);
        // With one handle, WAIT_OBJECT_0 is the handle and WAIT_OBJECT_0 + 1 says that input is
        // waiting. Everything but input, such as the signalled handle, a timeout or a failure,
        // goes straight to the caller.
        if (r != WAIT_OBJECT_0 + 1)
            return r;
        MSG msg;
        // Empties the queue before waiting again, so one wake-up may dispatch many messages. The
        // handle is looked at again only after that, even if a handler signalled it early in the
        // batch.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // PM_REMOVE has taken the quit out of the queue, so without this an outer message
                // loop would never see it. wParam carries the exit code along.
                PostQuitMessage(static_cast<int>(msg.wParam));
                // The input code doubles as the sign for quit: plain input never leaves this
                // function, so a caller that gets it knows that the handle was not signalled.
                return WAIT_OBJECT_0 + 1;
            }
            DispatchMessageW(&msg);
        }
    }
}

TEST_F(WindowTest, HandlerPostedToFromAnotherThreadRunsOnTheWaitingThread) {
    // Manual reset, so the event stays set once the handler has signalled it, whichever wait looks
    // at it.
    wren::UniqueHandle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    recorder_.finished = finished.get();
    std::thread poster([&] {
        EXPECT_TRUE(PostMessageW(hwnd_, WM_USER + 1, 0, 0));
        EXPECT_TRUE(PostMessageW(hwnd_, WM_USER + 2, 0, 0));
        EXPECT_TRUE(PostMessageW(hwnd_, kFinish, 0, 0));
    });
    // Returns only after kFinish was handled. The three posts come from one thread and keep their
    // order, so the two earlier messages are in the list by then.
    EXPECT_EQ(WaitDispatching(finished.get(), INFINITE), WAIT_OBJECT_0);
    poster.join();
    EXPECT_EQ(recorder_.messages, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, kFinish}));
    for (DWORD tid : recorder_.threads) EXPECT_EQ(tid, GetCurrentThreadId());
}

TEST_F(WindowTest, QuitDuringADispatchingWaitIsPutBackAndSeenAgain) {
    wren::UniqueHandle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    PostMessageW(hwnd_, WM_USER + 1, 0, 0);
    // Posted after the WM_USER + 1 message. The handle is never signalled, so the quit is the only
    // thing that can end the infinite wait.
    PostQuitMessage(7);
    EXPECT_EQ(WaitDispatching(never.get(), INFINITE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(recorder_.messages, std::vector<UINT>{WM_USER + 1});  // quit came after the rest
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    // The quit was put back once, not once per peek or per wait.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, QuitIsDeliveredOnceAndCanBePostedAgain) {
    // Posted before WM_USER on purpose: the quit must still come out last, since it is handed over
    // only when no posted message is left.
    PostQuitMessage(1);
    PostMessageW(hwnd_, WM_USER, 0, 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);  // other messages first
    // Looking without removing must leave the quit pending, so the next peek finds it again and
    // only the one after that finds nothing.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

    PostQuitMessage(2);
    // GetMessageW returns FALSE for WM_QUIT yet still fills msg, which is why the exit code can be
    // read below.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 2u);
}

TEST_F(WindowTest, PeekFiltersByWindowAndRange) {
    HWND other = CreateMessageWindow(RecordingHandler, &recorder_);
    PostMessageW(hwnd_, WM_USER + 1, 0, 0);
    PostMessageW(other, WM_USER + 2, 0, 0);
    PostMessageW(nullptr, WM_USER + 3, 0, 0);  // thread message
    PostMessageW(hwnd_, WM_APP, 0, 0);
    // The window value -1 selects messages posted to the thread itself, while nullptr selects
    // those of the thread and of its windows.
    const HWND threadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
    struct Case {
        const char* what;
        HWND hwnd;
        UINT min, max;
        UINT expected;  // 0: nothing
    };
    // Each expected value is the oldest message that passes both filters. WM_APP in the fifth row
    // exists, but it was posted to hwnd_, so filtering by the other window finds nothing.
    const Case cases[] = {
        {"any, no range", nullptr, 0, 0, WM_USER + 1},
        {"the other window", other, 0, 0, WM_USER + 2},
        {"thread messages", threadOnly, 0, 0, WM_USER + 3},
        {"range", nullptr, WM_APP, WM_APP + 10, WM_APP},
        {"range and window", other, WM_APP, WM_APP, 0},
        {"empty range", nullptr, WM_USER + 50, WM_USER + 60, 0},
    };
    for (const Case& c : cases) {
        MSG msg{};
        // PM_NOREMOVE keeps the same four messages queued for every row, so the rows do not depend
        // on their order.
        const BOOL found = PeekMessageW(&msg, c.hwnd, c.min, c.max, PM_NOREMOVE);
        EXPECT_EQ(found != FALSE, c.expected != 0) << c.what;
        if (found) {
            EXPECT_EQ(msg.message, c.expected) << c.what;
        }
    }
    MSG msg{};
    // Takes the message posted last from behind the others. The unfiltered peek that follows must
    // still give the oldest one left, WM_USER + 1.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));  // out of order
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_EQ(DispatchMessageW(&msg), static_cast<LRESULT>(WM_USER + 2));  // handler's result
    // TearDown knows only hwnd_, so the second window has to go here, while the recorder it points
    // to is still alive.
    DestroyWindow(other);
}

TEST_F(WindowTest, MessagesForADestroyedWindowAreDropped) {
    PostMessageW(hwnd_, WM_USER + 5, 0, 0);
    ASSERT_TRUE(DestroyWindow(hwnd_));
    EXPECT_TRUE(recorder_.destroyed);
    EXPECT_FALSE(IsWindow(hwnd_));
    // Cleared so that the code read below must have been set by the failed post.
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(hwnd_, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(DestroyWindow(hwnd_));
    MSG msg{};
    // Destroying the window does not take its message out of the queue. The message is dropped at
    // dispatch: the result is 0, where the handler would have returned WM_USER + 6.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageW(&msg), 0);
    EXPECT_TRUE(recorder_.messages.empty());
}

TEST(WindowDestroyTest, HandlerMayDestroyItsWindowDuringWmDestroy) {
    // Static because a handler is a plain function pointer, so the lambda cannot capture a local.
    // It is reset below for the case that the test runs more than once in a process.
    static int destroys;
    destroys = 0;
    auto handler = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_DESTROY) {
            ++destroys;
            EXPECT_TRUE(DestroyWindow(hwnd));  // no second WM_DESTROY, no recursion
        }
        return 0;
    };
    HWND hwnd = CreateMessageWindow(handler, nullptr);
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(destroys, 1);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, OnlyTheOwningThreadDestroysAWindow) {
    // Starts as TRUE so that the FALSE checked below must come from the call. The join finishes
    // the write before it is read.
    BOOL destroyed = TRUE;
    std::thread([&] { destroyed = DestroyWindow(hwnd_); }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(IsWindow(hwnd_));
}

TEST_F(WindowTest, WaitObjectsWinOverWaitingInput) {
    wren::UniqueHandle ready(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    PostMessageW(hwnd_, WM_USER, 0, 0);
    HANDLE h = ready.get();
    // Both the event and the message are ready, and the event wins. Once it is reset, the same
    // call reports the input at index 1, one past the only handle. The timeout of 0 makes each
    // call a poll.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &h, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    ResetEvent(ready.get());
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &h, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    // A message left in the queue keeps waking the wait: it never sleeps on unhandled input.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
    // A mask without posted messages does not wake for them.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &h, FALSE, 0, QS_SENDMESSAGE), WAIT_TIMEOUT);
}

TEST_F(WindowTest, DispatchingWaitTimesOutOnTheFakeClock) {
    SYSTEMTIME start{};
    start.wYear = 2024;
    start.wMonth = 1;
    start.wDay = 1;
    wren::FakeClock clock(start, 100);
    // Declared after the clock, so it is undone before the clock is destroyed. The wait must run
    // inside this scope, or it would take two real seconds.
    wren::ScopedClockOverride use(clock);
    wren::UniqueHandle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(WaitDispatching(never.get(), 2000), WAIT_TIMEOUT);
    // The clock started at 100 ticks and the wait moved it by its whole timeout: 100 + 2000 =
    // 2100.
    EXPECT_EQ(GetTickCount64(), 2100u);
}

TEST(ThreadMessageTest, PostThreadMessageReachesAPlatformThread) {
    struct Shared {
        UINT received = 0;
        WPARAM wParam = 0;
    } shared;
    auto worker = [](LPVOID arg) -> DWORD {
        auto* s = static_cast<Shared*>(arg);
        MSG msg{};
        // Ends on WM_QUIT, for which GetMessageW returns 0, and on an error, for which it returns
        // -1. The body does not run for the quit, so s keeps 33 from the earlier message while
        // msg.wParam becomes 9, the exit code.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            s->received = msg.message;
            s->wParam = msg.wParam;
        }
        return static_cast<DWORD>(msg.wParam);
    };
    DWORD tid = 0;
    wren::UniqueHandle thread(CreateThread(nullptr, 0, worker, &shared, 0, &tid));
    ASSERT_TRUE(thread);
    // The queue exists as soon as CreateThread returns.
    EXPECT_TRUE(PostThreadMessageW(tid, WM_APP + 1, 33, 0));
    EXPECT_TRUE(PostThreadMessageW(tid, WM_QUIT, 9, 0));
    // Also what makes reading shared and the exit code valid below: the worker writes shared
    // without a lock, and it has ended once this returns.
    EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread.get(), &code);
    EXPECT_EQ(code, 9u);
    EXPECT_EQ(shared.received, WM_APP + 1);
    EXPECT_EQ(shared.wParam, 33u);
    // The thread is gone, and its queue with it.
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(tid, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST(ThreadMessageTest, AThreadThatGaveOutItsIdCanBePostedTo) {
    std::atomic<DWORD> tid{0};
    std::atomic<bool> posted{false};
    std::thread other([&] {
        // The id is all the thread gives out before the post. It has called no message function
        // yet, and posting to it must work all the same.
        tid = GetCurrentThreadId();
        while (!posted) std::this_thread::yield();
        MSG msg{};
        // A peek does not wait, so the thread spins on the flag above until the message is known
        // to be queued.
        EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_APP + 7);
    });
    while (!tid) std::this_thread::yield();
    EXPECT_TRUE(PostThreadMessageW(tid, WM_APP + 7, 0, 0));
    posted = true;
    other.join();
    EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0, WM_APP, 0, 0));
}

TEST(ThreadMessageTest, WindowsOfAnEndedThreadAreGone) {
    HWND hwnd = nullptr;
    Recorder recorder;
    // The window belongs to the thread that creates it, and the join makes sure that thread has
    // ended before the handle is tried.
    std::thread([&] { hwnd = CreateMessageWindow(RecordingHandler, &recorder); }).join();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
}

}  // namespace
