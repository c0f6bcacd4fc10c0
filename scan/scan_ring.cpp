/*
 * Passes three buffers round between a filling and a draining side, each with its own index that
 * steps modulo kBufferCount. Nothing here waits or checks whose turn it is, so callers must do
 * that before BeginFill and BeginRead. CopyOut and EndRead dereference reading_ and therefore need
 * a BeginRead first.
 */
#include "scan/scan_ring.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace wren::scan {

bool ScanRing::Allocate(DWORD bytes) {
    Free();
    for (ScanBuffer& b : buffers_) {
        b.data.reset(new (std::nothrow) BYTE[bytes]);
        if (!b.data) {
            Free();
            return false;
        }
        b.capacity = bytes;
        b.readPos = 0;
        b.end = bytes;
    }
    return true;
}

void ScanRing::Free() {
    for (ScanBuffer& b : buffers_) b = ScanBuffer{};
    reading_ = nullptr;
    readIndex_ = 0;
    writeIndex_ = 0;
}

void ScanRing::Swap(ScanRing& other) {
    for (DWORD i = 0; i < kBufferCount; ++i) std::swap(buffers_[i], other.buffers_[i]);
    for (ScanRing* ring : {this, &other}) {
        for (ScanBuffer& b : ring->buffers_) {
            b.readPos = 0;
            b.end = b.capacity;
        }
        // reading_ points into this ring's own array, not at the memory that moved, so after the
        // exchange it would name the wrong data.
        ring->reading_ = nullptr;
        ring->readIndex_ = 0;
        ring->writeIndex_ = 0;
    }
}

ScanBuffer& ScanRing::BeginFill() {
    ScanBuffer& b = buffers_[writeIndex_];
    b.readPos = 0;
    b.end = b.capacity;
    return b;
}

DWORD ScanRing::CopyOut(BYTE* out, DWORD size) {
    ScanBuffer& b = *reading_;
    // With end 100 and readPos 80, a request for 50 bytes copies 20.
    const DWORD n = std::min(size, b.end - b.readPos);
    if (n)
        std::memcpy(out, b.data.get() + b.readPos, n);
    b.readPos += n;
    return n;
}

void ScanRing::EndRead() {
    reading_->end = reading_->capacity;
    reading_->readPos = 0;
    reading_ = nullptr;
    readIndex_ = (readIndex_ + 1) % kBufferCount;
}

}  // namespace wren::scan
