// UTF-16 <-> UTF-8. The 8-bit "ANSI" code page of this platform is UTF-8, so CP_ACP and CP_UTF8
// behave alike. Malformed input becomes U+FFFD; nothing is read past the given length.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/system.h"
#include "platform/wintypes.h"

namespace {

// Converts text by decoding one code point at a time and encoding it again in the other form, so
// both directions share the same small helpers. The two Windows-style functions run that loop
// through a callback that counts output and copies while it fits, so one pass serves size queries
// and real conversions alike. The string functions at the end run their own loop and append to a
// result that grows. Each decoder call consumes at least one unit, which is what makes the loops
// end.
constexpr char32_t kReplacement = 0xFFFD;

bool IsSupportedCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_UTF8;
}

// Decodes one code point from UTF-16 at `pos`, advancing it. Lone surrogates give U+FFFD.
char32_t DecodeUtf16(const char16_t* text, size_t length, size_t& pos, bool& replaced) {
    // The caller must ensure pos < length; this first read is not checked.
    char32_t unit = text[pos++];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A unit that is not a low surrogate stays unconsumed, so it is decoded by itself on the
        // next call.
        if (pos < length && text[pos] >= 0xDC00 && text[pos] <= 0xDFFF) {
            char32_t low = text[pos++];
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        replaced = true;
        return kReplacement;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        replaced = true;
        return kReplacement;
    }
    return unit;
}

// Decodes one code point from UTF-8 at `pos`, advancing it. An invalid sequence is replaced by
// one U+FFFD per maximal ill-formed subpart, as the Unicode standard recommends.
char32_t DecodeUtf8(const unsigned char* text, size_t length, size_t& pos) {
    unsigned char lead = text[pos++];
    if (lead < 0x80)
        return lead;
    int trailing;
    char32_t cp;
    // Range allowed for the first trailing byte only; some lead bytes below narrow it.
    unsigned char lowBound = 0x80, highBound = 0xBF;
    // C0 and C1 could only start overlong forms. They, stray trailing bytes (80 to BF) and F5
    // upwards reach the last branch and are replaced singly.
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lowBound = 0xA0;  // overlong
        if (lead == 0xED)
            highBound = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lowBound = 0x90;  // overlong
        if (lead == 0xF4)
            highBound = 0x8F;  // above U+10FFFF
    } else {
        return kReplacement;
    }
    for (int i = 0; i < trailing; ++i) {
        if (pos >= length)
            return kReplacement;
        unsigned char next = text[pos];
        unsigned char lo = i == 0 ? lowBound : 0x80;
        unsigned char hi = i == 0 ? highBound : 0xBF;
        // The offending byte is left for the next call, so E2 82 41 yields U+FFFD and then "A"
        // instead of swallowing the letter.
        if (next < lo || next > hi)
            return kReplacement;
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (next & 0x3F);
        ++pos;
    }
    return cp;
}

// Needs room for four bytes and adds no terminator. It does not check cp; the decoders never
// return a surrogate or a value above U+10FFFF.
size_t EncodeUtf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// U+1F600 leaves 0xF600 after the subtraction: 0x3D goes into D83D and 0x200 into DE00.
size_t EncodeUtf16(char32_t cp, char16_t* out) {
    if (cp < 0x10000) {
        out[0] = static_cast<char16_t>(cp);
        return 1;
    }
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

// Converts the whole input; `sink` receives each encoded piece.
template <typename Sink>
bool ConvertToUtf8(const char16_t* text, size_t length, Sink&& sink) {
    bool replaced = false;
    size_t pos = 0;
    char buf[4];
    while (pos < length) {
        char32_t cp = DecodeUtf16(text, length, pos, replaced);
        // The encoder fills buf before the sink's body runs. The sink must copy the piece, as the
        // next one overwrites it.
        sink(buf, EncodeUtf8(cp, buf));
    }
    return replaced;
}

template <typename Sink>
void ConvertToUtf16(const unsigned char* text, size_t length, Sink&& sink) {
    size_t pos = 0;
    char16_t buf[2];
    while (pos < length) {
        char32_t cp = DecodeUtf8(text, length, pos);
        sink(buf, EncodeUtf16(cp, buf));
    }
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, LPCWSTR wide, int wideLen, LPSTR out,
                        int outLen, LPCSTR defaultChar, BOOL* usedDefault) {
    // UTF-8 takes no default character: every code point has a form.
    if (!IsSupportedCodePage(codePage) || !wide || wideLen == 0 || wideLen < -1 || outLen < 0 ||
        (outLen > 0 && !out) ||
        (codePage == CP_UTF8 && (defaultChar != nullptr || usedDefault != nullptr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted and counted too; with an explicit length none is added.
    size_t length = wideLen == -1 ? wren::WideLength(wide) + 1 : static_cast<size_t>(wideLen);
    size_t needed = 0;
    bool overflow = false;
    bool replaced = ConvertToUtf8(wide, length, [&](const char* piece, size_t n) {
        if (outLen > 0) {
            // Pieces are never split: "a" plus U+20AC into 3 bytes stores only "a", since 1 + 3 >
            // 3. Counting continues, so nothing later is written, and the call returns 0.
            if (needed + n > static_cast<size_t>(outLen)) {
                overflow = true;
            } else if (!overflow) {
                std::memcpy(out + needed, piece, n);
            }
        }
        needed += n;
    });
    // Set for size queries and for a short buffer too, but not when the arguments were refused.
    if (usedDefault)
        *usedDefault = replaced ? TRUE : FALSE;
    // The result must fit an int, and one UTF-16 unit can need three bytes. This test comes before
    // the buffer check, so it decides the error when both apply.
    if (needed > static_cast<size_t>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (overflow) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(needed);
}

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, LPCSTR text, int textLen, LPWSTR out,
                        int outLen) {
    if (!IsSupportedCodePage(codePage) || !text || textLen == 0 || textLen < -1 || outLen < 0 ||
        (outLen > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = textLen == -1 ? std::strlen(text) + 1 : static_cast<size_t>(textLen);
    size_t needed = 0;
    bool overflow = false;
    ConvertToUtf16(reinterpret_cast<const unsigned char*>(text), length,
                   [&](const char16_t* piece, size_t n) {
                       if (outLen > 0) {
                           // Counted in UTF-16 units, not bytes. A surrogate pair is one piece, so
                           // it is stored whole or not at all.
                           if (needed + n > static_cast<size_t>(outLen)) {
                               overflow = true;
                           } else if (!overflow) {
                               std::memcpy(out + needed, piece, n * sizeof(char16_t));
                           }
                       }
                       needed += n;
                   });
    if (needed > static_cast<size_t>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (overflow) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(needed);
}

namespace wren {

// Registry names and values are mostly ASCII: those units are copied as they are, without the
// decoder (a registry read converts every value it compares).
std::string Utf16ToUtf8(std::u16string_view text) {
    std::string result;
    // Only a starting size: non-ASCII text can need up to three bytes per unit.
    result.reserve(text.size());
    // The decoder requires this flag; its value is dropped here, so callers cannot tell that
    // something was replaced.
    bool replaced = false;
    char buf[4];
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] < 0x80) {
            result.push_back(static_cast<char>(text[pos++]));
            continue;
        }
        const char32_t cp = DecodeUtf16(text.data(), text.size(), pos, replaced);
        result.append(buf, EncodeUtf8(cp, buf));
    }
    return result;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string result;
    // Enough for any input, because no UTF-8 byte yields more than one UTF-16 unit.
    result.reserve(text.size());
    // Unsigned bytes matter for the ASCII test: as signed char, 0xE2 would be negative and pass as
    // below 0x80.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    char16_t buf[2];
    size_t pos = 0;
    while (pos < text.size()) {
        if (bytes[pos] < 0x80) {
            result.push_back(bytes[pos++]);
            continue;
        }
        const char32_t cp = DecodeUtf8(bytes, text.size(), pos);
        result.append(buf, EncodeUtf16(cp, buf));
    }
    return result;
}

// Counts 16-bit units up to the terminator, which must be present; wcslen would step by wchar_t,
// which is 32 bits wide on Linux.
size_t WideLength(LPCWSTR text) {
    if (!text)
        return 0;
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace wren
