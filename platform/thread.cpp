// Threads: detached pthreads whose handle object is signalled when the thread function returns.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <new>

#include "platform/sync_impl.h"

using wren::detail::ObjectKind;
using wren::detail::ThreadObject;

namespace {

struct StartBlock {
    std::shared_ptr<ThreadObject> thread;  // the running thread's own reference
};

void* ThreadTrampoline(void* arg) {
    std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(arg));
    std::shared_ptr<ThreadObject> self = std::move(block->thread);
    block.reset();

    // The queue exists before CreateThread returns, so the creator can post to it at once.
    wren::detail::EnsureCurrentQueue();
    {
        std::lock_guard lock(wren::detail::StateMutex());
        self->tid = wren::detail::KernelThreadId();
        wren::detail::StateChanged().notify_all();
    }

    // Signals the handle however the thread leaves: by returning or by a forced unwind.
    struct Finisher {
        ThreadObject& thread;
        DWORD exitCode = 0;
        ~Finisher() {
            std::lock_guard lock(wren::detail::StateMutex());
            wren::detail::RemoveThreadQueueLocked(thread.tid);
            thread.exitCode = exitCode;
            thread.finished = true;
            wren::detail::StateChanged().notify_all();
        }
    } finisher{*self};

    // Only standard exceptions are caught: thread exit and cancellation unwind through here with
    // a foreign one that must run on.
    try {
        finisher.exitCode = self->start(self->parameter);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wren: thread %u ended by an exception: %s\n", self->tid, e.what());
        finisher.exitCode = static_cast<DWORD>(E_FAIL);
    }
    return nullptr;
}

}  // namespace

namespace wren::detail {
DWORD KernelThreadId() {
    return static_cast<DWORD>(::syscall(SYS_gettid));
}
}  // namespace wren::detail

HANDLE CreateThread(void*, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (flags & CREATE_SUSPENDED) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::shared_ptr<ThreadObject> thread;
    HANDLE handle = nullptr;
    StartBlock* block = nullptr;
    try {
        thread = std::make_shared<ThreadObject>();
        thread->start = start;
        thread->parameter = parameter;
        block = new StartBlock{thread};
        handle = wren::detail::InsertHandle(thread);
    } catch (const std::bad_alloc&) {
        delete block;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize) {
        const SIZE_T minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
        SIZE_T size = stackSize < minimum ? minimum : stackSize;
        const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
        size = (size + page - 1) / page * page;
        pthread_attr_setstacksize(&attr, size);
    }
    pthread_t pt;
    const int rc = pthread_create(&pt, &attr, ThreadTrampoline, block);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete block;
        wren::detail::RemoveHandle(handle);
        SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return nullptr;
    }

    // Wait until the thread knows its kernel id (and has its message queue).
    std::unique_lock lock(wren::detail::StateMutex());
    wren::detail::StateChanged().wait(lock, [&] { return thread->tid != 0; });
    if (threadId)
        *threadId = thread->tid;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = wren::detail::LookupAs<ThreadObject>(thread, ObjectKind::Thread);
    if (!object)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(wren::detail::StateMutex());
    *exitCode = object->finished ? object->exitCode : STILL_ACTIVE;
    return TRUE;
}

DWORD GetCurrentThreadId() {
    // A thread that hands out its id may be posted to next: give it its queue now.
    wren::detail::EnsureCurrentQueue();
    return wren::detail::KernelThreadId();
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}
