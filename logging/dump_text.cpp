/*
 * Turns values into text and appends it to one borrowed line buffer. All text reaches the line
 * through Put, and the methods return the object so that calls chain, as in
 * Put(label).Hex(value).End(). Nothing is kept between calls except the reference to the line,
 * which must outlive this object.
 */
#include "logging/dump_text.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/system.h"

namespace wren::log {

DumpText& DumpText::Put(std::string_view text) {
    line_.Append(text);
    return *this;
}

DumpText& DumpText::Signed(long long value) {
    // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminator,
    // so the length comes from result.ptr.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return Put(std::string_view(text, static_cast<size_t>(result.ptr - text)));
}

DumpText& DumpText::Unsigned(unsigned long long value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return Put(std::string_view(text, static_cast<size_t>(result.ptr - text)));
}

DumpText& DumpText::Hex(unsigned long long value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value, 16);
    return Put(std::string_view(text, static_cast<size_t>(result.ptr - text)));
}

DumpText& DumpText::Real(double value) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%g", value);
    // %g of a double never needs more than the buffer.
    if (n > 0)
        Put(std::string_view(text, static_cast<size_t>(n)));
    return *this;
}

DumpText& DumpText::Flag(long long value) {
    return Put(value ? "TRUE" : "FALSE");
}

DumpText& DumpText::Chars(const char* text, size_t max) {
    // strnlen stops at `max`, so a fixed-size field filled to its last byte needs no terminator.
    return Put(std::string_view(text, strnlen(text, max)));
}

DumpText& DumpText::Wide(const WCHAR* text, size_t max) {
    size_t length = 0;
    while (length < max && text[length] != 0) ++length;
    return Put(wren::Utf16ToUtf8(std::u16string_view(text, length)));
}

DumpText& DumpText::Bits(DWORD value, std::span<const BitText> table) {
    DWORD named = 0;
    for (const BitText& b : table) {
        // Collects the table's bits whether or not they are set in `value`. With texts for 0x1 and
        // 0x2, the value 0x5 prints the first text and then "| unknown 0x4 ".
        named |= b.bit;
        if (value & b.bit)
            Put(b.text);
    }
    if (const DWORD rest = value & ~named)
        Put("| unknown 0x").Hex(rest).Put(" ");
    return *this;
}

DumpText& DumpText::Name(DWORD value, std::span<const NameText> table) {
    // The first match wins if the table repeats a value.
    for (const NameText& n : table)
        if (n.value == value)
            return Put(n.text);
    return Put("unknown type: 0x").Hex(value);
}

DumpText& DumpText::Bytes(const BYTE* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (i)
            Put(", ");
        Unsigned(bytes[i]);
    }
    return *this;
}

}  // namespace wren::log
