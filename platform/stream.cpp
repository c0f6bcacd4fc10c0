// IStream over a global memory block. Clones share the block and its size but keep their own
// seek position; with deleteOnRelease the block is freed when the last stream on it goes.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/com.h"
#include "platform/global_memory_impl.h"

namespace {

// Answered only by our own streams, so GetHGlobalFromStream can tell them from foreign ones.
constexpr IID kIidHGlobalStream = MakeGuid("7d5c2e0a-93b4-4f61-a8d2-5b0e6c1f3a47");
constexpr DWORD kStgmReadWrite = 0x2;
// Upper bound on the heap buffer of CopyTo and on how much it copies during one hold of the
// block's mutex.
constexpr ULONG kCopyChunk = 64 * 1024;

// State that a stream and its clones hold jointly through a shared_ptr. The mutex guards `mem` and
// also the `position_` of each stream on the block. The last owner to go runs the destructor,
// which frees the memory only when `deleteOnRelease` is set.
struct SharedBlock {
    std::mutex mutex;
    HGLOBAL mem = nullptr;
    bool deleteOnRelease = false;
    ~SharedBlock() {
        if (deleteOnRelease)
            GlobalFree(mem);
    }
};

// The methods take the block's mutex and then call the helpers whose names end in Locked, which
// rely on it being held. std::mutex is not recursive, so a helper that locked again would
// deadlock.
class HGlobalStream final : public IStream {
  public:
    HGlobalStream(std::shared_ptr<SharedBlock> block, ULONGLONG position)
        : block_(std::move(block)), position_(position) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) ||
            IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, kIidHGlobalStream)) {
            *ppv = static_cast<IStream*>(this);
            // The caller receives its own reference and has to release it.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count goes into a local because `refs_` no longer exists after `delete this`.
        ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead)
            *pcbRead = 0;
        if (!pv)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(block_->mutex);
        // At or past the end this gives 0 and Read still returns S_OK, so a caller detects the end
        // through the byte count, not through the result.
        ULONG n = ReadLocked(pv, cb);
        if (pcbRead)
            *pcbRead = n;
        return S_OK;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten)
            *pcbWritten = 0;
        if (!pv)
            return STG_E_INVALIDPOINTER;
        if (cb == 0)
            return S_OK;
        std::lock_guard lock(block_->mutex);
        // Tested before the sum is formed: a wrapped `end` would look small, skip the growth and
        // let memcpy write outside the block.
        if (position_ > SIZE_MAX - cb)
            return STG_E_MEDIUMFULL;
        SIZE_T end = static_cast<SIZE_T>(position_) + cb;
        // Grows the block only when the write passes its end. With 100 bytes and position 90,
        // writing 20 gives end 110 and a resize to 110; writing 5 stays inside. If growing fails,
        // position and data are left as they were.
        if (end > GlobalSize(block_->mem) && !ResizeLocked(end))
            return STG_E_MEDIUMFULL;
        char* data = static_cast<char*>(GlobalLock(block_->mem));
        if (!data)
            return STG_E_MEDIUMFULL;
        std::memcpy(data + position_, pv, cb);
        GlobalUnlock(block_->mem);
        position_ = end;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        std::lock_guard lock(block_->mutex);
        ULONGLONG base = 0;
        switch (origin) {
            case STREAM_SEEK_SET:
                break;
            case STREAM_SEEK_CUR:
                base = position_;
                break;
            case STREAM_SEEK_END:
                base = GlobalSize(block_->mem);
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        // Before the start is an error; past the end is allowed (a later write fills the gap).
        ULONGLONG target;
        if (move.QuadPart < 0) {
            // Negating in unsigned arithmetic gives the distance even for the most negative
            // offset, where signed negation would overflow. From base 100, a move of -30 gives
            // back 30 and target 70, while -101 is refused.
            ULONGLONG back = 0ULL - static_cast<ULONGLONG>(move.QuadPart);
            if (back > base)
                return STG_E_INVALIDFUNCTION;
            target = base - back;
        } else {
            ULONGLONG forward = static_cast<ULONGLONG>(move.QuadPart);
            if (base > ~0ULL - forward)
                return STG_E_INVALIDFUNCTION;
            target = base + forward;
        }
        // Reached only after the range checks, so a failed seek keeps the old position.
        position_ = target;
        if (newPosition)
            newPosition->QuadPart = target;
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER newSize) override {
        if (newSize.QuadPart > SIZE_MAX)
            return STG_E_MEDIUMFULL;
        std::lock_guard lock(block_->mutex);
        SIZE_T size = static_cast<SIZE_T>(newSize.QuadPart);
        if (size == GlobalSize(block_->mem))
            return S_OK;
        // Shrinking leaves the seek positions alone; a stream that is now past the end reads 0
        // bytes until it seeks back or the block grows.
        return ResizeLocked(size) ? S_OK : STG_E_MEDIUMFULL;
    }

    HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) override {
        if (pcbRead)
            pcbRead->QuadPart = 0;
        if (pcbWritten)
            pcbWritten->QuadPart = 0;
        if (!target)
            return STG_E_INVALIDPOINTER;
        std::unique_ptr<char[]> chunk(new (std::nothrow) char[kCopyChunk]);
        if (!chunk)
            return E_OUTOFMEMORY;
        ULONGLONG remaining = cb.QuadPart;
        ULONGLONG totalRead = 0, totalWritten = 0;
        HRESULT hr = S_OK;
        // Copies chunk by chunk until the request is met, the source runs out or the target stops
        // taking data. A request for 150000 bytes on a longer stream is moved as 65536, 65536 and
        // 18928. A `cb` beyond the end is fine, since an empty read ends the loop.
        while (remaining > 0) {
            ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(remaining, kCopyChunk));
            ULONG got;
            {
                // Not held across the target's Write: the target may be a clone of this stream.
                std::lock_guard lock(block_->mutex);
                got = ReadLocked(chunk.get(), want);
            }
            if (got == 0)
                break;
            totalRead += got;
            remaining -= got;
            ULONG written = 0;
            hr = target->Write(chunk.get(), got, &written);
            totalWritten += written;
            if (FAILED(hr))
                break;
            // A short write without an error also stops the copy. This stream has already advanced
            // by the whole chunk, so the two totals can differ.
            if (written < got)
                break;
        }
        // The totals are reported on failure too, so the caller learns how far the copy came.
        if (pcbRead)
            pcbRead->QuadPart = totalRead;
        if (pcbWritten)
            pcbWritten->QuadPart = totalWritten;
        return FAILED(hr) ? hr : S_OK;
    }

    // Writes go straight into the block, so there is nothing pending to commit, and Revert undoes
    // nothing.
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }

    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(block_->mutex);
        *stat = STATSTG{};
        // No name is returned whatever the flags ask for, so the caller has no string to free.
        stat->pwcsName = nullptr;
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = GlobalSize(block_->mem);
        stat->grfMode = kStgmReadWrite;
        return S_OK;
    }

    HRESULT Clone(IStream** clone) override {
        if (!clone)
            return STG_E_INVALIDPOINTER;
        *clone = nullptr;
        ULONGLONG position;
        {
            // The lock covers only reading the position, which another thread may be moving. The
            // clone starts there and then moves independently.
            std::lock_guard lock(block_->mutex);
            position = position_;
        }
        auto* copy = new (std::nothrow) HGlobalStream(block_, position);
        if (!copy)
            return E_OUTOFMEMORY;
        copy->AddRef();
        *clone = copy;
        return S_OK;
    }

    // Gives the handle as it is at this moment; a later resize through any stream on the block may
    // replace it.
    HGLOBAL Memory() {
        std::lock_guard lock(block_->mutex);
        return block_->mem;
    }

  private:
    // Private, so that a stream can be destroyed only through Release.
    ~HGlobalStream() = default;

    // Needs the block's mutex held. Copies what is left, up to `cb`, and advances the position:
    // with size 100 and position 95, a request for 10 returns 5 and the next one returns 0. A
    // block that cannot be locked also gives 0.
    ULONG ReadLocked(void* pv, ULONG cb) {
        SIZE_T size = GlobalSize(block_->mem);
        if (position_ >= size || cb == 0)
            return 0;
        ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(cb, size - position_));
        const char* data = static_cast<const char*>(GlobalLock(block_->mem));
        if (!data)
            return 0;
        std::memcpy(pv, data + position_, n);
        GlobalUnlock(block_->mem);
        position_ += n;
        return n;
    }

    // Needs the block's mutex held. On failure `mem` keeps the old handle, so the streams go on
    // using the old block.
    bool ResizeLocked(SIZE_T size) {
        HGLOBAL moved = GlobalReAlloc(block_->mem, size, GMEM_MOVEABLE);
        if (!moved)
            return false;
        block_->mem = moved;  // a fixed block is renamed when it moves
        return true;
    }

    // Starts at zero, so whoever creates a stream must call AddRef before handing it out.
    std::atomic<ULONG> refs_{0};
    std::shared_ptr<SharedBlock> block_;
    ULONGLONG position_ = 0;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, IStream** stream) {
    if (!stream)
        return E_INVALIDARG;
    *stream = nullptr;
    if (mem && !wren::detail::IsGlobalHandle(mem))
        return E_INVALIDARG;
    try {
        auto block = std::make_shared<SharedBlock>();
        // Without a caller's block, an empty one is allocated that grows with the writes.
        if (!mem) {
            mem = GlobalAlloc(GMEM_MOVEABLE, 0);
            if (!mem)
                return E_OUTOFMEMORY;
            block->deleteOnRelease = true;  // ours until the stream exists
        }
        block->mem = mem;
        // Raw pointer kept because `block` is moved into the stream on the next line; the stream
        // then keeps the object alive.
        SharedBlock* shared = block.get();
        auto* s = new HGlobalStream(std::move(block), 0);
        // A caller's block stays the caller's when creation fails.
        shared->deleteOnRelease = deleteOnRelease != FALSE;
        s->AddRef();
        *stream = s;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* mem) {
    if (!mem)
        return E_INVALIDARG;
    *mem = nullptr;
    if (!stream)
        return E_INVALIDARG;
    void* ours = nullptr;
    if (FAILED(stream->QueryInterface(kIidHGlobalStream, &ours)) || !ours)
        return E_INVALIDARG;
    // The cast down is valid because only HGlobalStream answers the private IID, and it does so
    // with its IStream pointer.
    auto* s = static_cast<HGlobalStream*>(static_cast<IStream*>(ours));
    *mem = s->Memory();
    // Drops the reference that QueryInterface added.
    s->Release();
    return S_OK;
}
