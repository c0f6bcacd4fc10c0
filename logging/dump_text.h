// Private to the log library: builds the text of one dump in its line buffer, with the value
// forms every dump shares (decimal integers, doubles as a stream prints them, TRUE/FALSE flags,
// lowercase hexadecimal) and the labelled field lines.
#pragma once

#include <concepts>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

#include "logging/log_line.h"
#include "platform/wintypes.h"

namespace wren::log {

// The text printed for one bit of a bit set; the texts carry their own separators.
struct BitText {
    DWORD bit;
    const char* text;
};

// The name printed for one value of an enumeration.
struct NameText {
    DWORD value;
    const char* text;
};

class DumpText {
  public:
    explicit DumpText(CLogLine& line) : line_(line) {}

    DumpText& Put(std::string_view text);
    DumpText& Signed(long long value);
    DumpText& Unsigned(unsigned long long value);
    template <std::integral T>
    DumpText& Number(T value) {
        if constexpr (std::is_signed_v<T>)
            return Signed(value);
        else
            return Unsigned(value);
    }
    // At most six significant digits, no trailing zeros: -5.0 prints -5, 0.25 prints 0.25.
    DumpText& Real(double value);
    DumpText& Flag(long long value);          // TRUE when nonzero
    DumpText& Hex(unsigned long long value);  // lowercase, no leading zeros, no "0x"
    // Text of at most `max` bytes, ending at the first NUL.
    DumpText& Chars(const char* text, size_t max);
    // UTF-16 text of at most `max` units, ending at the first NUL, as UTF-8.
    DumpText& Wide(const WCHAR* text, size_t max);
    // The text of each set bit in table order, then "| unknown 0x.. " for bits no text names.
    DumpText& Bits(DWORD value, std::span<const BitText> table);
    // The value's name; "unknown type: 0x" and the value when the table has none.
    DumpText& Name(DWORD value, std::span<const NameText> table);
    // The entries separated by ", ".
    DumpText& Bytes(const BYTE* bytes, size_t count);
    DumpText& End() {
        line_.EndLine();
        return *this;
    }

    // Field lines: the label (with its own ending, usually " = "), the value, a line end.
    template <std::integral T>
    void Field(std::string_view label, T value) {
        Put(label).Number(value).End();
    }
    void FlagField(std::string_view label, long long value) { Put(label).Flag(value).End(); }
    void RealField(std::string_view label, double value) { Put(label).Real(value).End(); }
    void HexField(std::string_view label, unsigned long long value) {
        Put(label).Put("0x").Hex(value).End();
    }
    void BitsField(std::string_view label, DWORD value, std::span<const BitText> table) {
        Put(label).Bits(value, table).End();
    }
    void NameField(std::string_view label, DWORD value, std::span<const NameText> table) {
        Put(label).Name(value, table).End();
    }
    template <size_t N>
    void BytesField(std::string_view label, const BYTE (&bytes)[N]) {
        Put(label).Bytes(bytes, N).End();
    }
    template <size_t N>
    void CharsField(std::string_view label, const char (&text)[N]) {
        Put(label).Chars(text, N).End();
    }

  private:
    CLogLine& line_;
};

}  // namespace wren::log
