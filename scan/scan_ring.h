// The ring of three buffers that the scan worker fills and the caller drains. Both sides walk it
// in the same order, so with the two hand-over semaphores of the worker each buffer belongs to
// exactly one side at a time: the worker owns the buffer at the write index from acquiring a free
// count until it releases a filled one; the caller owns the buffer at the read index from
// acquiring a filled count until it releases a free one.
#pragma once

#include <memory>

#include "platform/wintypes.h"

namespace wren::scan {

// One buffer: `end` bytes of valid data, of which `readPos` have gone to the caller.
struct ScanBuffer {
    std::unique_ptr<BYTE[]> data;
    DWORD capacity = 0;
    DWORD readPos = 0;
    DWORD end = 0;
};

class ScanRing {
  public:
    static constexpr DWORD kBufferCount = 3;

    // Three buffers of `bytes` each, left uninitialised (the device writes them before anyone
    // reads them). False when memory runs out; nothing is kept then.
    bool Allocate(DWORD bytes);
    void Free();
    // Exchanges the buffers with `other`; both start again at the first buffer.
    void Swap(ScanRing& other);
    bool allocated() const { return buffers_[0].data != nullptr; }
    DWORD capacity() const { return buffers_[0].capacity; }

    // Worker side: the buffer to fill next, emptied, and the step past it.
    ScanBuffer& BeginFill();
    void EndFill() { writeIndex_ = (writeIndex_ + 1) % kBufferCount; }

    // Caller side. `reading()` is the buffer being drained (null between buffers).
    ScanBuffer* reading() const { return reading_; }
    void BeginRead() { reading_ = &buffers_[readIndex_]; }
    // Copies up to `size` bytes of the buffer being drained to `out`; returns the count.
    DWORD CopyOut(BYTE* out, DWORD size);
    bool Drained() const { return reading_ && reading_->readPos == reading_->end; }
    // Gives the drained buffer back for filling and steps to the next one.
    void EndRead();

    DWORD readIndex() const { return readIndex_; }
    DWORD writeIndex() const { return writeIndex_; }

  private:
    ScanBuffer buffers_[kBufferCount];
    ScanBuffer* reading_ = nullptr;
    DWORD readIndex_ = 0;   // caller's
    DWORD writeIndex_ = 0;  // worker's
};

}  // namespace wren::scan
