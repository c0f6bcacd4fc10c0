#include "profile/profile_text.h"

#include <locale.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace wren::profile {
namespace {

constexpr const char* kDelimiters = " ,\t\n\r";

bool IsDelimiter(char c) {
    return c != '\0' && std::strchr(kDelimiters, c) != nullptr;
}

// Splits a line buffer in place, as strtok does, but with its own position.
class Tokenizer {
  public:
    explicit Tokenizer(char* line) : pos_(line) {}
    char* Next() {
        if (!pos_)
            return nullptr;
        while (IsDelimiter(*pos_)) ++pos_;
        if (*pos_ == '\0') {
            pos_ = nullptr;
            return nullptr;
        }
        char* start = pos_;
        while (*pos_ != '\0' && !IsDelimiter(*pos_)) ++pos_;
        if (*pos_ != '\0')
            *pos_++ = '\0';
        return start;
    }

  private:
    char* pos_;
};

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (AsciiLower(*a) != AsciiLower(*b))
            return false;
    return *a == *b;
}

bool IsCommentLine(const char* line) {
    return line[0] == '#' || (line[0] == '/' && line[1] == '/');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

locale_t CLocale() {
    static locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

double ParseProfileNumber(const char* token) {
    if (!token)
        return 0.0;
    // Take only the plain decimal form, so that "inf", "nan" and hexadecimal never count.
    const char* p = token;
    if (*p == '+' || *p == '-')
        ++p;
    size_t digits = 0;
    while (IsDigit(*p)) ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) ++p, ++digits;
    }
    if (digits == 0)
        return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (IsDigit(*e)) {
            while (IsDigit(*e)) ++e;
            p = e;
        }
    }
    std::string number(token, p);
    if (locale_t c = CLocale())
        return strtod_l(number.c_str(), nullptr, c);
    return std::strtod(number.c_str(), nullptr);
}

char* CProfileLineReader::ReadProfileLine(char* buffer, int maxLength) {
    if (maxLength == -1) {
        cursor_ = text_;
        return nullptr;
    }
    if (maxLength < 1) {
        buffer[0] = '\0';
        return buffer;
    }
    int count = 0;
    while (count < maxLength) {
        char c = *cursor_;
        if (c == '\0') {
            // The cursor stays on the end so that further calls keep answering "no line".
            buffer[count] = '\0';
            return nullptr;
        }
        buffer[count++] = c;
        ++cursor_;
        if (c == '\n')
            break;
    }
    buffer[count] = '\0';
    return buffer;
}

bool CProfileLineReader::ReadSectionValues(double* values, std::uint16_t count) {
    if (count == 0)
        return false;
    char line[kMaxProfileLine + 1] = {};
    Tokenizer tokens(nullptr);  // the rest of the header line is not used
    bool lineUsedUp = false;
    int n = 0;
    // A token taken, a token looked for on a used-up line and a line read are one attempt each,
    // so every step to the next line costs two.
    for (int attempts = 0; n < count && attempts < kMaxValueAttempts; ++attempts) {
        if (lineUsedUp) {
            if (!ReadProfileLine(line, kMaxProfileLine))
                return false;
            tokens = Tokenizer(line);
            lineUsedUp = false;
        } else if (char* token = tokens.Next()) {
            values[n++] = ParseProfileNumber(token);
        } else {
            lineUsedUp = true;
        }
    }
    return true;
}

bool CProfileLineReader::ReadSection(const char* key, double* values, std::uint16_t count) {
    if (!text_)
        return false;
    char line[kMaxProfileLine + 1];
    ReadProfileLine(line, -1);
    while (ReadProfileLine(line, kMaxProfileLine)) {
        if (IsCommentLine(line))
            continue;
        Tokenizer tokens(line);
        const char* first = tokens.Next();
        if (!first || !EqualsIgnoringAsciiCase(first, key))
            continue;
        return ReadSectionValues(values, count);
    }
    return false;
}

bool ReadSection(const char* text, const char* name, const char* suffix, double* values,
                 std::uint16_t count) {
    if (!name)
        return false;
    std::string key(name);
    if (suffix && *suffix) {
        key += '_';
        key += suffix;
    }
    // A key that long cannot be a section of ours; never cut it into another key.
    if (key.size() > kMaxSectionKey)
        return false;
    if (!text)
        return false;
    CProfileLineReader reader(text);
    return reader.ReadSection(key.c_str(), values, count);
}

double GetVersion(const char* text) {
    if (!text)
        return 0.0;
    double version = 0.0;
    if (!ReadSection(text, "VERSION", "", &version, 1))
        return 0.0;
    return version;
}

bool GetSectionText(const char* text, const char* name, char* out, std::uint32_t outSize,
                    std::uint32_t* outLength) {
    if (!name || !*name || outSize == 0 || !outLength || !out || !text)
        return false;
    const std::string opening = std::string(name) + "\r\n";
    const std::string closing = "/" + std::string(name) + "\r\n";
    const char* openingAt = std::strstr(text, opening.c_str());
    if (!openingAt)
        return false;
    const char* start = openingAt + opening.size();
    const char* closingAt = std::strstr(text, closing.c_str());
    if (!closingAt)
        return false;
    std::uint32_t length = static_cast<std::uint32_t>(
        static_cast<std::uintptr_t>(closingAt - text) - static_cast<std::uintptr_t>(start - text));
    if (length > outSize)
        length = outSize;
    // A closing marker before the opening one gives a huge difference: never copy past the text.
    const size_t available = std::strlen(start);
    if (length > available)
        length = static_cast<std::uint32_t>(available);
    std::memcpy(out, start, length);
    out[length] = '\0';
    *outLength = length;
    return true;
}

}  // namespace wren::profile
