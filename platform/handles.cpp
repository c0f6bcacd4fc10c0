// The handle table and the shared state behind every waitable object.
#include <unordered_map>

#include "platform/sync_impl.h"

namespace wren::detail {
namespace {

struct HandleTable {
    std::unordered_map<ULONG_PTR, std::shared_ptr<WaitableObject>> objects;
};

// Deliberately never destroyed: detached threads may still use it while the process exits.
HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

}  // namespace

std::mutex& StateMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::condition_variable& StateChanged() {
    static std::condition_variable* cv = new std::condition_variable;
    return *cv;
}

void WakeWaiters() {
    std::lock_guard lock(StateMutex());
    StateChanged().notify_all();
}

ULONG_PTR NextObjectId() {
    // Multiples of 4 from 0x1000: never null, never INVALID_HANDLE_VALUE, never an integer
    // resource.
    static std::atomic<ULONG_PTR> next{0x1000};
    return next.fetch_add(4);
}

HANDLE InsertHandle(std::shared_ptr<WaitableObject> object) {
    const ULONG_PTR id = NextObjectId();
    std::lock_guard lock(StateMutex());
    Table().objects.emplace(id, std::move(object));
    return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<WaitableObject> LookupHandle(HANDLE h) {
    {
        std::lock_guard lock(StateMutex());
        auto it = Table().objects.find(reinterpret_cast<ULONG_PTR>(h));
        if (it != Table().objects.end())
            return it->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool RemoveHandle(HANDLE h) {
    std::shared_ptr<WaitableObject> removed;  // destroyed outside the lock
    std::lock_guard lock(StateMutex());
    auto it = Table().objects.find(reinterpret_cast<ULONG_PTR>(h));
    if (it == Table().objects.end())
        return false;
    removed = std::move(it->second);
    Table().objects.erase(it);
    return true;
}

}  // namespace wren::detail

BOOL CloseHandle(HANDLE h) {
    // A running thread keeps its own reference, so closing its handle only detaches it.
    if (!wren::detail::RemoveHandle(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
