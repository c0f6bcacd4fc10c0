// Reading the scanner profile text: lines, sections of numbers, the version and raw block
// sections. The text is NUL-terminated 8-bit text and is never changed.
//
// Syntax in brief: lines end with a line feed (a last line without one is never seen); tokens are
// separated by any run of " ,\t\n\r"; a section is a header line whose first token equals the key
// (ASCII case-insensitive), followed by its values across as many lines as needed. Comment lines
// ("#" or "//" in the first column) are skipped only while a header is searched for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wren::profile {

// Longest line a section reader handles at once; longer lines arrive in pieces.
constexpr int kMaxProfileLine = 512;
// Longest section key (name, "_" and suffix).
constexpr size_t kMaxSectionKey = 255;
// Bound on the token and line attempts of one ReadSectionValues.
constexpr int kMaxValueAttempts = 10000;

// One cursor into a profile text. A section read rewinds it, searches the header and then
// continues from the line after it.
class CProfileLineReader {
  public:
    explicit CProfileLineReader(const char* text) : text_(text), cursor_(text) {}

    // Copies the next line (with its line feed) into buffer, which holds maxLength + 1 bytes.
    // maxLength -1 rewinds and returns null; below 1 returns buffer holding "". A line longer
    // than maxLength comes in pieces. Returns null at the end of the text: characters after the
    // last line feed are not delivered.
    char* ReadProfileLine(char* buffer, int maxLength);

    // Reads count values from the lines after the cursor into values (see ReadSection).
    bool ReadSectionValues(double* values, std::uint16_t count);

    // Searches the header of key from the start and reads count values after it.
    bool ReadSection(const char* key, double* values, std::uint16_t count);

  private:
    const char* text_;
    const char* cursor_;
};

// Finds the section named name (name + "_" + suffix when suffix is not empty) and stores count
// numbers of it into values. False without text, for a missing section, for count 0 and when the
// text ends first (values stored until then stay). The first matching header wins.
bool ReadSection(const char* text, const char* name, const char* suffix, double* values,
                 std::uint16_t count);

// The single value of section "VERSION", 0.0 without text, section or value.
double GetVersion(const char* text);

// Copies the raw text between the marker lines name "\r\n" and "/" name "\r\n" (case-sensitive)
// into out: at most outSize characters and a NUL, so out holds outSize + 1 bytes. *outLength gets
// the number copied.
bool GetSectionText(const char* text, const char* name, char* out, std::uint32_t outSize,
                    std::uint32_t* outLength);

// The number at the start of token in the "C" conventions (sign, digits, fraction, exponent);
// 0.0 when it has no numeric beginning.
double ParseProfileNumber(const char* token);

}  // namespace wren::profile
