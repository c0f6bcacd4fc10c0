/*
 * Exercises the Windows-style global memory calls and the COM streams built on them: handle life,
 * locking and resizing first, then stream writes, seeks, clones and copies. A stream keeps its
 * bytes in a global block, so several tests fetch or supply that block's handle and check it with
 * GlobalSize. Small helpers wrap offsets and sizes and read a stream back from its start for
 * comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com.h"

namespace {

LARGE_INTEGER Offset(LONGLONG v) {
    LARGE_INTEGER li;
    li.QuadPart = v;
    return li;
}
ULARGE_INTEGER Size(ULONGLONG v) {
    ULARGE_INTEGER u;
    u.QuadPart = v;
    return u;
}

// STATFLAG_NONAME keeps pwcsName null, so there is no string for the caller to free.
ULONGLONG StreamSize(IStream* s) {
    STATSTG st{};
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.type, STGTY_STREAM);
    EXPECT_EQ(st.pwcsName, nullptr);
    return st.cbSize.QuadPart;
}

// Rewinds, sizes the buffer from Stat and reads once, so the result covers the whole stream
// wherever its position was. The position is left at the end, which matters to a test that goes on
// using the stream.
std::string ReadAll(IStream* s) {
    EXPECT_EQ(s->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    // The '?' filler would show up in a comparison if Read reported bytes that it had not stored.
    std::string out(static_cast<size_t>(StreamSize(s)), '?');
    ULONG got = 0;
    EXPECT_EQ(s->Read(out.data(), static_cast<ULONG>(out.size()), &got), S_OK);
    out.resize(got);
    return out;
}

// ---- Global memory --------------------------------------------------------------------------

TEST(GlobalMemory, MovableBlockCountsLocks) {
    HGLOBAL mem = GlobalAlloc(GHND, 16);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(GlobalSize(mem), 16u);
    auto* p = static_cast<char*>(GlobalLock(mem));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);  // zero-initialised
    // A second lock gives the same address and raises the count to two, which is why two unlocks
    // follow.
    EXPECT_EQ(GlobalLock(mem), p);
    EXPECT_TRUE(GlobalUnlock(mem));   // still locked once
    // FALSE has two meanings, told apart by the last error: ERROR_SUCCESS says the count has just
    // reached zero, another code says the block was not locked.
    EXPECT_FALSE(GlobalUnlock(mem));  // now unlocked
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(GlobalUnlock(mem));  // was not locked
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GlobalFree(mem), nullptr);
}

TEST(GlobalMemory, FreeAnswersTheHandleOnFailure) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 4);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(GlobalFree(mem), nullptr);
    // A freed (stale) handle is refused, not dereferenced.
    EXPECT_EQ(GlobalFree(mem), mem);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalLock(mem), nullptr);
    // Zero is the failure answer here; DeleteOnReleaseFreesWithTheLastClone uses it to see that a
    // block is gone.
    EXPECT_EQ(GlobalSize(mem), 0u);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalMemory, ReAllocKeepsContentsAndZeroesGrowth) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 4);
    ASSERT_NE(mem, nullptr);
    std::memcpy(GlobalLock(mem), "abcd", 4);
    GlobalUnlock(mem);
    ASSERT_EQ(GlobalReAlloc(mem, 100000, GMEM_MOVEABLE), mem);  // movable: same handle
    EXPECT_EQ(GlobalSize(mem), 100000u);
    auto* p = static_cast<char*>(GlobalLock(mem));
    EXPECT_EQ(std::string(p, 4), "abcd");
    // Growth covers offsets 4 to 99999, and its first and last bytes are sampled. They must be
    // zero although GMEM_ZEROINIT was not passed.
    EXPECT_EQ(p[4], 0);
    EXPECT_EQ(p[99999], 0);
    GlobalUnlock(mem);
    GlobalFree(mem);
}

TEST(GlobalMemory, LockedBlockMovesOnlyWhenAllowed) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_NE(mem, nullptr);
    void* p = GlobalLock(mem);
    ASSERT_NE(p, nullptr);
    // While the block is locked and GMEM_MOVEABLE is absent it may not move, since p would dangle.
    // Growing from 8 bytes to 1 MiB therefore fails and must leave the old size in place.
    EXPECT_EQ(GlobalReAlloc(mem, 1 << 20, 0), nullptr);
    EXPECT_EQ(GlobalSize(mem), 8u);
    EXPECT_EQ(GlobalReAlloc(mem, 4, 0), mem);  // shrinking happens in place
    EXPECT_EQ(GlobalSize(mem), 4u);
    GlobalUnlock(mem);
    GlobalFree(mem);
}

TEST(GlobalMemory, FixedBlockIsItsAddress) {
    HGLOBAL mem = GlobalAlloc(GMEM_FIXED, 8);
    ASSERT_NE(mem, nullptr);
    // The handle of a fixed block is its address, so the memcpy below can write through mem
    // without a lock.
    EXPECT_EQ(GlobalLock(mem), mem);
    std::memcpy(mem, "fixed", 6);
    EXPECT_EQ(GlobalReAlloc(mem, 1 << 20, 0), nullptr);  // may not move without permission
    // Permission to move may change the address, and with it the handle, so mem must not be used
    // after this; the rest works on moved.
    HGLOBAL moved = GlobalReAlloc(mem, 1 << 20, GMEM_MOVEABLE);
    ASSERT_NE(moved, nullptr);
    EXPECT_STREQ(static_cast<char*>(GlobalLock(moved)), "fixed");
    EXPECT_EQ(GlobalFree(moved), nullptr);
}

// ---- Streams on global memory -----------------------------------------------------------------

TEST(HGlobalStream, WritesGrowTheBlock) {
    wren::ComPtr<IStream> s;
    // A null handle makes the stream allocate its own block, and TRUE has that block freed with
    // the stream.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    EXPECT_EQ(StreamSize(s.get()), 0u);
    std::string big(200000, 'x');
    // Each write continues where the last one ended, so three writes of 200000 bytes give 600000.
    for (int i = 0; i < 3; ++i) {
        ULONG written = 0;
        ASSERT_EQ(s->Write(big.data(), static_cast<ULONG>(big.size()), &written), S_OK);
        EXPECT_EQ(written, big.size());
    }
    EXPECT_EQ(StreamSize(s.get()), 600000u);
    HGLOBAL mem = nullptr;
    // The handle is borrowed: this stream frees the block itself, so the test must not.
    ASSERT_EQ(GetHGlobalFromStream(s.get(), &mem), S_OK);
    EXPECT_EQ(GlobalSize(mem), 600000u);
}

TEST(HGlobalStream, SeekPastEndThenWriteFillsTheGapWithZeros) {
    wren::ComPtr<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    ASSERT_EQ(s->Write("ab", 2, nullptr), S_OK);
    ULARGE_INTEGER pos{};
    // The end at 2 plus 3 gives position 5, three bytes beyond the data.
    ASSERT_EQ(s->Seek(Offset(3), STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 5u);
    EXPECT_EQ(StreamSize(s.get()), 2u);  // seeking alone does not grow
    char buf[4];
    // Starts nonzero so that the 0 checked below must have been written by Read.
    ULONG got = 7;
    EXPECT_EQ(s->Read(buf, 4, &got), S_OK);  // reading past the end gives nothing
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(s->Write("z", 1, nullptr), S_OK);
    // The literal contains zero bytes, so its length is given: 2 old bytes, 3 of gap and 1 new one
    // make 6.
    EXPECT_EQ(ReadAll(s.get()), std::string("ab\0\0\0z", 6));
}

// One row of the seek table. Rows that expect a refusal carry 0 as position, which the test
// ignores in favour of the starting position.
struct SeekCase {
    LONGLONG move;
    DWORD origin;
    HRESULT result;
    ULONGLONG position;  // expected when the seek succeeds (stream of 10 bytes at position 4)
};

class HGlobalStreamSeek : public ::testing::TestWithParam<SeekCase> {};

// Puts a 10-byte stream at position 4, makes the row's seek, then asks for the position with a
// zero move from the current one. A move of 3 from the current position must land on 7, while -5
// would give -1 and so must fail and leave 4.
TEST_P(HGlobalStreamSeek, Table) {
    const SeekCase& c = GetParam();
    wren::ComPtr<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    ASSERT_EQ(s->Write("0123456789", 10, nullptr), S_OK);
    ASSERT_EQ(s->Seek(Offset(4), STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER pos{};
    EXPECT_EQ(s->Seek(Offset(c.move), c.origin, &pos), c.result);
    ULARGE_INTEGER now{};
    ASSERT_EQ(s->Seek(Offset(0), STREAM_SEEK_CUR, &now), S_OK);
    EXPECT_EQ(now.QuadPart, SUCCEEDED(c.result) ? c.position : 4u);  // failure keeps the position
}

// The rows cover the three origins, landing exactly on 0, going past the end (10 + 20 = 30),
// targets below zero, the most negative move and an origin that does not exist.
INSTANTIATE_TEST_SUITE_P(
    Origins, HGlobalStreamSeek,
    ::testing::Values(SeekCase{2, STREAM_SEEK_SET, S_OK, 2}, SeekCase{3, STREAM_SEEK_CUR, S_OK, 7},
                      SeekCase{-4, STREAM_SEEK_CUR, S_OK, 0},
                      SeekCase{-1, STREAM_SEEK_END, S_OK, 9},
                      SeekCase{20, STREAM_SEEK_END, S_OK, 30},
                      SeekCase{-5, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 0},
                      SeekCase{-11, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 0},
                      SeekCase{-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 0},
                      SeekCase{INT64_MIN, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 0},
                      SeekCase{0, 3, STG_E_INVALIDFUNCTION, 0}));

TEST(HGlobalStream, SetSizeTruncatesAndExtends) {
    wren::ComPtr<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    ASSERT_EQ(s->Write("abcdef", 6, nullptr), S_OK);
    ASSERT_EQ(s->SetSize(Size(3)), S_OK);
    EXPECT_EQ(ReadAll(s.get()), "abc");
    // Cutting to 3 dropped "def" for good: growing back to 5 must show zeros and not the old
    // letters.
    ASSERT_EQ(s->SetSize(Size(5)), S_OK);
    EXPECT_EQ(ReadAll(s.get()), std::string("abc\0\0", 5));
}

TEST(HGlobalStream, ExistingBlockGivesTheInitialContents) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 5);
    ASSERT_NE(mem, nullptr);
    std::memcpy(GlobalLock(mem), "hello", 5);
    GlobalUnlock(mem);
    {
        // The inner scope releases the stream before the block is checked again.
        wren::ComPtr<IStream> s;
        ASSERT_EQ(CreateStreamOnHGlobal(mem, FALSE, s.put()), S_OK);
        EXPECT_EQ(ReadAll(s.get()), "hello");
    }
    // Not deleteOnRelease: the block is still the caller's.
    EXPECT_EQ(GlobalSize(mem), 5u);
    EXPECT_EQ(GlobalFree(mem), nullptr);
}

// The original and its clone hold the block jointly: releasing the original leaves it alive,
// releasing the clone as the last holder frees it. The raw handle is kept just to observe this
// from outside.
TEST(HGlobalStream, DeleteOnReleaseFreesWithTheLastClone) {
    wren::ComPtr<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    ASSERT_EQ(s->Write("shared", 6, nullptr), S_OK);
    HGLOBAL mem = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(s.get(), &mem), S_OK);
    wren::ComPtr<IStream> clone;
    ASSERT_EQ(s->Clone(clone.put()), S_OK);
    s.reset();
    EXPECT_EQ(GlobalSize(mem), 6u);  // the clone still uses it
    EXPECT_EQ(ReadAll(clone.get()), "shared");
    clone.reset();
    EXPECT_EQ(GlobalSize(mem), 0u);
    EXPECT_EQ(GlobalFree(mem), mem);  // already gone
}

TEST(HGlobalStream, ClonesShareDataButNotPosition) {
    wren::ComPtr<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    ASSERT_EQ(s->Write("abcdef", 6, nullptr), S_OK);
    ASSERT_EQ(s->Seek(Offset(2), STREAM_SEEK_SET, nullptr), S_OK);
    wren::ComPtr<IStream> clone;
    ASSERT_EQ(s->Clone(clone.put()), S_OK);
    char c = 0;
    ASSERT_EQ(clone->Read(&c, 1, nullptr), S_OK);
    EXPECT_EQ(c, 'c');  // starts where the original was
    // The clone read one byte at 2 and now stands at 3, so "XY" replaces 'd' and 'e'.
    ASSERT_EQ(clone->Write("XY", 2, nullptr), S_OK);
    ASSERT_EQ(s->Read(&c, 1, nullptr), S_OK);
    EXPECT_EQ(c, 'c');  // the original's position did not move
    EXPECT_EQ(ReadAll(s.get()), "abcXYf");
}

TEST(HGlobalStream, CopyToAdvancesAndReportsCounts) {
    wren::ComPtr<IStream> src, dst;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, src.put()), S_OK);
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, dst.put()), S_OK);
    std::string data(150000, 'q');
    data[0] = 'a';
    data.back() = 'z';
    ASSERT_EQ(src->Write(data.data(), static_cast<ULONG>(data.size()), nullptr), S_OK);
    ASSERT_EQ(src->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER read{}, written{};
    // The copy moves the positions of both streams, so the next call carries on at 100000 in
    // source and destination and has 50000 bytes left to copy.
    ASSERT_EQ(src->CopyTo(dst.get(), Size(100000), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 100000u);
    EXPECT_EQ(written.QuadPart, 100000u);
    // Asking for more than is left copies the rest.
    ASSERT_EQ(src->CopyTo(dst.get(), Size(1u << 30), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 50000u);
    EXPECT_EQ(ReadAll(dst.get()), data);
    EXPECT_EQ(src->CopyTo(nullptr, Size(1), nullptr, nullptr), STG_E_INVALIDPOINTER);
}

// Both streams use one block. A copy that kept a non-recursive lock on that shared data while
// writing to the destination would wait for itself, and this test would hang rather than report a
// failure.
TEST(HGlobalStream, CopyToItsOwnCloneDoesNotDeadlock) {
    wren::ComPtr<IStream> s, clone;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    ASSERT_EQ(s->Write("abc", 3, nullptr), S_OK);
    ASSERT_EQ(s->Clone(clone.put()), S_OK);  // positioned at the end
    ASSERT_EQ(s->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    // The source reads from 0 and the clone writes from 3, so the copied ranges do not overlap.
    ASSERT_EQ(s->CopyTo(clone.get(), Size(3), nullptr, nullptr), S_OK);
    EXPECT_EQ(ReadAll(s.get()), "abcabc");
}

TEST(HGlobalStream, BadArguments) {
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
    HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 1);
    GlobalFree(freed);
    // Starting from a junk non-null pointer shows that the failed call clears its output; mem
    // below is set up the same way.
    IStream* out = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(CreateStreamOnHGlobal(freed, TRUE, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);

    wren::ComPtr<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    EXPECT_EQ(s->Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(s->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(s->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
    EXPECT_EQ(s->Clone(nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(s->LockRegion(Size(0), Size(1), 0), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(GetHGlobalFromStream(s.get(), nullptr), E_INVALIDARG);
    HGLOBAL mem = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(GetHGlobalFromStream(nullptr, &mem), E_INVALIDARG);
    EXPECT_EQ(mem, nullptr);
}

TEST(HGlobalStream, AnswersItsInterfaces) {
    wren::ComPtr<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    // IStream derives from ISequentialStream, which derives from IUnknown, so both must be found.
    // IClassFactory stands for an interface that the stream lacks.
    EXPECT_TRUE(s.try_query<ISequentialStream>());
    EXPECT_TRUE(s.try_query<IUnknown>());
    EXPECT_FALSE(s.try_query<IClassFactory>());
}

}  // namespace
