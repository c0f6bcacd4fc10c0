// Movable global memory: a handle names a block whose address may change while it is unlocked.
// Fixed blocks are named by their address, so GMEM_FIXED callers may use the handle as a pointer.
// Every live handle is kept in one table, so a stale or foreign handle is refused instead of
// being dereferenced.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/com.h"
#include "platform/global_memory_impl.h"

namespace {

constexpr DWORD kErrorNotLocked = 158;

struct Block {
    char* data = nullptr;
    SIZE_T size = 0;
    SIZE_T capacity = 0;
    LONG locks = 0;
    bool movable = false;
};

struct Table {
    std::mutex mutex;
    std::unordered_map<HGLOBAL, Block*> blocks;
};

Table& TheTable() {
    // Never destroyed: blocks may still be freed from static destructors of other libraries.
    static Table* table = new Table;
    return *table;
}

Block* Find(Table& t, HGLOBAL mem) {
    auto it = t.blocks.find(mem);
    return it == t.blocks.end() ? nullptr : it->second;
}

// Storage of at least `bytes` (one byte for an empty block, so a lock never yields null).
char* AllocateStorage(SIZE_T bytes) {
    return static_cast<char*>(std::malloc(bytes ? bytes : 1));
}

// Capacity for a movable block that grows to `bytes`: geometric, so a stream that grows by
// small writes does not copy its whole contents every time.
SIZE_T GrownCapacity(SIZE_T current, SIZE_T bytes) {
    SIZE_T doubled = current > SIZE_MAX / 2 ? SIZE_MAX : current * 2;
    return bytes > doubled ? bytes : doubled;
}

}  // namespace

namespace wren::detail {
bool IsGlobalHandle(HGLOBAL mem) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    return Find(t, mem) != nullptr;
}
}  // namespace wren::detail

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    auto* block = new (std::nothrow) Block;
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    block->data = AllocateStorage(bytes);
    if (!block->data) {
        delete block;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Contents are always zeroed: no caller ever sees stale heap bytes.
    std::memset(block->data, 0, bytes ? bytes : 1);
    block->size = bytes;
    block->capacity = bytes;
    block->movable = (flags & GMEM_MOVEABLE) != 0;
    HGLOBAL handle =
        block->movable ? static_cast<HGLOBAL>(block) : static_cast<HGLOBAL>(block->data);
    Table& t = TheTable();
    try {
        std::lock_guard lock(t.mutex);
        t.blocks.emplace(handle, block);
    } catch (...) {
        std::free(block->data);
        delete block;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return handle;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    Block* block = Find(t, mem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (bytes <= block->capacity) {
        if (bytes > block->size)
            std::memset(block->data + block->size, 0, bytes - block->size);
        block->size = bytes;
        return mem;
    }
    // A locked or fixed block moves only when the caller allows it.
    bool mayMove = (block->movable && block->locks == 0) || (flags & GMEM_MOVEABLE);
    if (!mayMove) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SIZE_T capacity = block->movable ? GrownCapacity(block->capacity, bytes) : bytes;
    char* data = static_cast<char*>(std::realloc(block->data, capacity));
    if (!data && capacity != bytes) {
        capacity = bytes;
        data = static_cast<char*>(std::realloc(block->data, capacity));
    }
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memset(data + block->size, 0, capacity - block->size);
    HGLOBAL handle = mem;
    if (!block->movable) {
        // A fixed block is named by its address, so moving it renames it.
        handle = static_cast<HGLOBAL>(data);
        try {
            t.blocks.emplace(handle, block);
        } catch (...) {
            // Keep the old name valid: the storage moved, so give the block back its size.
            block->data = data;
            block->capacity = capacity;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        t.blocks.erase(mem);
    }
    block->data = data;
    block->capacity = capacity;
    block->size = bytes;
    return handle;
}

void* GlobalLock(HGLOBAL mem) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    Block* block = Find(t, mem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (block->movable)
        ++block->locks;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    Block* block = Find(t, mem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!block->movable || block->locks == 0) {
        SetLastError(kErrorNotLocked);
        return FALSE;
    }
    if (--block->locks == 0) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    Block* block = Find(t, mem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return block->size;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem)
        return nullptr;
    Block* block = nullptr;
    {
        Table& t = TheTable();
        std::lock_guard lock(t.mutex);
        auto it = t.blocks.find(mem);
        if (it == t.blocks.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return mem;
        }
        block = it->second;
        t.blocks.erase(it);
    }
    std::free(block->data);
    delete block;
    return nullptr;
}
