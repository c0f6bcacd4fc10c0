/*
 * Checks that the global interface table parks a COM pointer under a cookie, hands it out again on
 * request, even on another thread, and lets go of it when the cookie is revoked. Reference
 * counting is the thread through these tests: registering takes one reference, each successful get
 * gives the caller another, and revoking drops the table's own. One test uses a real stream to
 * prove that the pointer still works on a second thread, while the others use a stack object whose
 * count can be read directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/com.h"

namespace {

// A stream is a convenient real object with a second interface to ask for.
wren::ComPtr<IStream> NewStream() {
    wren::ComPtr<IStream> s;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    return s;
}

// Counts its references so the test sees what the table holds.
struct Counted final : IUnknown {
    // Starts at one for the test's own hold on the object, so a count back at one means that the
    // table and its callers have let go.
    std::atomic<ULONG> refs{1};
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!IsEqualIID(riid, IID_IUnknown)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, because these objects live on the test's stack.
    ULONG Release() override { return --refs; }
};

// The gtest ASSERT macros need a void function, so a failure here is only recorded and the caller
// may receive an empty pointer.
wren::ComPtr<IGlobalInterfaceTable> Table() {
    wren::ComPtr<IGlobalInterfaceTable> git;
    EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, git.put_void()),
              S_OK);
    return git;
}

TEST(GlobalInterfaceTable, GetFromAnotherThreadHandsOutAReference) {
    auto git = Table();
    ASSERT_TRUE(git);
    auto stream = NewStream();
    ASSERT_EQ(stream->Write("from main", 9, nullptr), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(git->RegisterInterfaceInGlobal(stream.get(), IID_IStream, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);

    HRESULT seen = E_FAIL;
    ULONGLONG size = 0;
    // The lambda writes seen and size by reference; they are read only after join, which orders
    // those writes before the checks.
    std::thread worker([&] {
        wren::ComPtr<IStream> got;
        seen = git->GetInterfaceFromGlobal(cookie, IID_IStream, got.put_void());
        if (got) {
            // STATFLAG_NONAME keeps Stat from allocating a name that the caller would have to
            // free.
            STATSTG st{};
            got->Stat(&st, STATFLAG_NONAME);
            size = st.cbSize.QuadPart;
        }
    });
    worker.join();
    EXPECT_EQ(seen, S_OK);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), S_OK);
}

// The count goes 1, 2 on registering, 3 while got is held, 2 when the inner scope ends and 1 after
// the revoke.
TEST(GlobalInterfaceTable, HoldsAReferenceUntilRevoked) {
    auto git = Table();
    Counted obj;
    DWORD cookie = 0;
    ASSERT_EQ(git->RegisterInterfaceInGlobal(&obj, IID_IUnknown, &cookie), S_OK);
    EXPECT_EQ(obj.refs, 2u);
    {
        wren::ComPtr<IUnknown> got;
        ASSERT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IUnknown, got.put_void()), S_OK);
        EXPECT_EQ(got.get(), &obj);
        EXPECT_EQ(obj.refs, 3u);
    }
    EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), S_OK);
    EXPECT_EQ(obj.refs, 1u);
    // Revoked cookies are gone.
    wren::ComPtr<IUnknown> got;
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IUnknown, got.put_void()), E_INVALIDARG);
    EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
}

TEST(GlobalInterfaceTable, BadArguments) {
    auto git = Table();
    Counted obj;
    // Starts nonzero so that the later check for 0 shows a failed registration clearing the
    // cookie.
    DWORD cookie = 7;
    EXPECT_EQ(git->RegisterInterfaceInGlobal(nullptr, IID_IUnknown, &cookie), E_INVALIDARG);
    EXPECT_EQ(git->RegisterInterfaceInGlobal(&obj, IID_IUnknown, nullptr), E_INVALIDARG);
    // An interface the object does not offer is not parked.
    EXPECT_EQ(git->RegisterInterfaceInGlobal(&obj, IID_IStream, &cookie), E_NOINTERFACE);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(obj.refs, 1u);
    EXPECT_EQ(git->GetInterfaceFromGlobal(0, IID_IUnknown, nullptr), E_INVALIDARG);
    // Preset to a non-null value, so the null found afterwards must have been written by the
    // failed call.
    void* out = &obj;
    EXPECT_EQ(git->GetInterfaceFromGlobal(0xDEAD, IID_IUnknown, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
}

TEST(GlobalInterfaceTable, CookiesAreDistinct) {
    auto git = Table();
    Counted a, b;
    DWORD ca = 0, cb = 0;
    ASSERT_EQ(git->RegisterInterfaceInGlobal(&a, IID_IUnknown, &ca), S_OK);
    ASSERT_EQ(git->RegisterInterfaceInGlobal(&b, IID_IUnknown, &cb), S_OK);
    EXPECT_NE(ca, cb);
    EXPECT_EQ(git->RevokeInterfaceFromGlobal(ca), S_OK);
    EXPECT_EQ(git->RevokeInterfaceFromGlobal(cb), S_OK);
}

TEST(GlobalInterfaceTable, ConcurrentRegisterAndRevoke) {
    auto git = Table();
    Counted obj;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                DWORD c = 0;
                // A failed registration leaves no reference behind, so skipping the round keeps
                // the count balanced.
                if (FAILED(git->RegisterInterfaceInGlobal(&obj, IID_IUnknown, &c)))
                    continue;
                wren::ComPtr<IUnknown> got;
                git->GetInterfaceFromGlobal(c, IID_IUnknown, got.put_void());
                got.reset();
                git->RevokeInterfaceFromGlobal(c);
            }
        });
    }
    for (auto& t : threads) t.join();
    // Up to 2000 rounds each add two references and drop two; one leaked or released twice would
    // move the count away from 1.
    EXPECT_EQ(obj.refs, 1u);
}

}  // namespace
