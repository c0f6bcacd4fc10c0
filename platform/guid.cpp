// GUID text in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <cstring>

#include "platform/com.h"
#include "platform/hex_digit.h"

namespace {

// Converts GUIDs to and from their text form, for wide COM strings as well as narrow ones.
// Formatting goes through FormatGuid, which writes narrow characters without a terminator, and its
// callers widen them or wrap them in a string. Parsing checks the braces and ends in ParseBare,
// which leaves the target untouched unless the whole text is valid. Text returned by
// StringFromCLSID and StringFromIID comes from CoTaskMemAlloc, so the caller frees it with
// CoTaskMemFree.
constexpr int kGuidTextChars = 38;  // without the terminator
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Byte positions of the 16 GUID bytes in the 36-character form without braces, in the order
// Data1 (4 bytes, big-endian in text), Data2, Data3, Data4[0..7].
constexpr int kBytePositions[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

void FormatGuid(REFGUID g, char out[kGuidTextChars]) {
    BYTE bytes[16] = {
        BYTE(g.Data1 >> 24), BYTE(g.Data1 >> 16), BYTE(g.Data1 >> 8), BYTE(g.Data1),
        BYTE(g.Data2 >> 8),  BYTE(g.Data2),       BYTE(g.Data3 >> 8), BYTE(g.Data3),
    };
    std::memcpy(bytes + 8, g.Data4, 8);
    // Filling with dashes first puts the four separators in place, so the loop writes just the hex
    // pairs.
    std::memset(out, '-', kGuidTextChars);
    out[0] = '{';
    out[kGuidTextChars - 1] = '}';
    for (int i = 0; i < 16; ++i) {
        // The offset of 1 skips the brace. Byte 4 has position 9, so it fills out[10] and out[11]
        // and leaves the dash at out[9].
        out[1 + kBytePositions[i]] = kHexDigits[bytes[i] >> 4];
        out[2 + kBytePositions[i]] = kHexDigits[bytes[i] & 0xF];
    }
}

// Parses exactly the 36-character form without braces.
bool ParseBare(std::string_view s, GUID* guid) {
    // Makes the fixed indices below valid; the last one read is 35.
    if (s.size() != 36)
        return false;
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return false;
    BYTE bytes[16];
    for (int i = 0; i < 16; ++i) {
        int hi = wren::HexDigitValue(s[kBytePositions[i]]);
        int lo = wren::HexDigitValue(s[kBytePositions[i] + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = BYTE(hi << 4 | lo);
    }
    GUID g{};
    // The first text byte is the most significant: 12 34 56 78 gives 0x12345678.
    g.Data1 = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
    g.Data2 = WORD(bytes[4] << 8 | bytes[5]);
    g.Data3 = WORD(bytes[6] << 8 | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    *guid = g;
    return true;
}

// GUID text is plain ASCII: anything else cannot be a GUID, so it is rejected here instead of
// being converted.
bool NarrowAscii(LPCOLESTR text, std::string* out) {
    out->clear();
    for (size_t i = 0; text[i] != 0; ++i) {
        // Bounds the copy for overlong text. A 39th character is still copied and then fails the
        // size test in ParseBraced; a 40th stops the loop.
        if (text[i] > 0x7F || i > kGuidTextChars)
            return false;
        out->push_back(static_cast<char>(text[i]));
    }
    return true;
}

HRESULT AllocGuidText(REFGUID guid, LPOLESTR* text) {
    if (!text)
        return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidTextChars + 1) * sizeof(OLECHAR)));
    if (!*text)
        return E_OUTOFMEMORY;
    // The result needs no check, because the buffer has exactly the 39 characters this call asks
    // for.
    StringFromGUID2(guid, *text, kGuidTextChars + 1);
    return S_OK;
}

bool ParseBraced(LPCOLESTR text, GUID* guid) {
    std::string narrow;
    if (!NarrowAscii(text, &narrow))
        return false;
    if (narrow.size() != kGuidTextChars || narrow.front() != '{' || narrow.back() != '}')
        return false;
    return ParseBare(std::string_view(narrow).substr(1, 36), guid);
}

}  // namespace

// Returns 39, the count with the terminator, or 0 without writing when the buffer is null or too
// small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
    if (!buffer || cchMax < kGuidTextChars + 1)
        return 0;
    char text[kGuidTextChars];
    FormatGuid(guid, text);
    for (int i = 0; i < kGuidTextChars; ++i) buffer[i] = static_cast<OLECHAR>(text[i]);
    buffer[kGuidTextChars] = 0;
    return kGuidTextChars + 1;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    return AllocGuidText(clsid, text);
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) {
    return AllocGuidText(iid, text);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!clsid)
        return E_INVALIDARG;
    if (!text) {  // a null string names the null class
        *clsid = GUID_NULL;
        return S_OK;
    }
    return ParseBraced(text, clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    if (!iid)
        return E_INVALIDARG;
    if (!text) {
        *iid = GUID_NULL;
        return S_OK;
    }
    // Malformed text gives E_INVALIDARG here, but CO_E_CLASSSTRING in CLSIDFromString.
    return ParseBraced(text, iid) ? S_OK : E_INVALIDARG;
}

namespace wren {

std::string GuidToString(REFGUID guid) {
    char text[kGuidTextChars];
    FormatGuid(guid, text);
    return std::string(text, kGuidTextChars);
}

bool ParseGuid(std::string_view text, GUID* guid) {
    if (!guid)
        return false;
    // Text of 38 characters must have braces; for other lengths ParseBare accepts 36 and refuses
    // the rest.
    if (text.size() == kGuidTextChars) {
        if (text.front() != '{' || text.back() != '}')
            return false;
        text = text.substr(1, 36);
    }
    return ParseBare(text, guid);
}

}  // namespace wren
