// BSTRs: a 32-bit byte length, then the UTF-16 characters, then a null character. The BSTR
// points at the first character.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com.h"

namespace {

constexpr size_t kPrefixBytes = sizeof(std::uint32_t);
constexpr size_t kTerminatorBytes = sizeof(OLECHAR);
// The length prefix is 32-bit; keep the whole allocation representable as well.
constexpr size_t kMaxByteLength =
    std::numeric_limits<std::uint32_t>::max() - kPrefixBytes - kTerminatorBytes;

std::uint32_t* PrefixOf(BSTR bstr) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(bstr) - kPrefixBytes);
}

// A BSTR of `bytes` bytes, filled from `data` when given, else zeroed.
BSTR AllocateBytes(const void* data, size_t bytes) {
    if (bytes > kMaxByteLength)
        return nullptr;
    char* block = static_cast<char*>(std::malloc(kPrefixBytes + bytes + kTerminatorBytes));
    if (!block)
        return nullptr;
    std::uint32_t length = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &length, kPrefixBytes);
    char* text = block + kPrefixBytes;
    if (data)
        std::memcpy(text, data, bytes);
    else
        std::memset(text, 0, bytes);
    std::memset(text + bytes, 0, kTerminatorBytes);
    return reinterpret_cast<BSTR>(text);
}

size_t Length(const OLECHAR* psz) {
    size_t n = 0;
    while (psz[n]) ++n;
    return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz)
        return nullptr;
    return AllocateBytes(psz, Length(psz) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
    return AllocateBytes(pch, size_t(cch) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* psz, UINT cb) {
    return AllocateBytes(psz, cb);
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr)
        return FALSE;
    // The new string is built before the old one goes, so psz may point into *pbstr.
    BSTR fresh = SysAllocString(psz);
    if (psz && !fresh)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

void SysFreeString(BSTR bstr) {
    if (bstr)
        std::free(PrefixOf(bstr));
}

UINT SysStringLen(BSTR bstr) {
    return bstr ? *PrefixOf(bstr) / sizeof(OLECHAR) : 0;
}

UINT SysStringByteLen(BSTR bstr) {
    return bstr ? *PrefixOf(bstr) : 0;
}
