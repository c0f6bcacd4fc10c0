/*
 * Converts between the text of a registry file and a list of keys with their values. Parse decodes
 * the bytes to UTF-8, splits them into lines and hands them to a Parser, which works top to bottom
 * and attaches each value to the key read last. Write goes the other way and picks for each value
 * the short form only if it would read back as the same bytes, falling back to hex otherwise. The
 * two halves must stay in step: quoting, line wrapping and the header written here are what the
 * parser accepts.
 */
#include "tools/wrenreg/reg_file.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/hex_digit.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace wren::regfile {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr size_t kWrapColumn = 76;

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    return TrimLeft(TrimRight(s));
}

// Folds ASCII letters only, so the result does not depend on the locale. "DWORD:1" matches the
// prefix "dword:".
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

// Parses 1..maxDigits hex digits as the whole of `s`.
bool ParseHexNumber(std::string_view s, size_t maxDigits, DWORD* value) {
    // The digit limit is what prevents overflow: callers pass 8, and eight hex digits exactly fill
    // a 32-bit DWORD. An empty string is refused rather than read as 0.
    if (s.empty() || s.size() > maxDigits)
        return false;
    DWORD v = 0;
    for (char c : s) {
        int d = wren::HexDigitValue(c);
        if (d < 0)
            return false;
        // Each digit shifts the earlier ones up four bits: "1f" gives 1, then 0x1f. The caller's
        // variable is written only after the last digit has passed.
        v = (v << 4) | static_cast<DWORD>(d);
    }
    *value = v;
    return true;
}

// The text of the file as UTF-8, whatever encoding it came in.
bool Decode(const std::string& bytes, std::string* text, std::string* error) {
    // FF FE is the little-endian UTF-16 byte order mark. Without a mark the bytes are taken as
    // UTF-8 further down.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0) {
            *error = "the UTF-16 text ends in half a character";
            return false;
        }
        // The two mark bytes are left out of the count, so 6 bytes of input hold 2 code units.
        std::u16string wide((bytes.size() - 2) / 2, u'\0');
        for (size_t i = 0; i < wide.size(); ++i) {
            // Low byte first: 41 00 becomes 0x0041. Going through unsigned char stops bytes of
            // 0x80 and above from being sign-extended into the other half.
            wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                            (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
        }
        *text = Utf16ToUtf8(wide);
        return true;
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        *error = "UTF-16 big-endian text is not supported";
        return false;
    }
    // The UTF-8 mark has to go, because Trim strips only blanks and tabs and the header comparison
    // would otherwise fail.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        *text = bytes.substr(3);
    } else {
        *text = bytes;
    }
    return true;
}

// Accepts \n, \r and \r\n as line ends. Empty lines are kept, because the parser derives line
// numbers from positions in this list. The views point into the caller's text and are valid only
// as long as it is.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // Keeps a last line that has no line end; text that does end in one yields no extra empty
    // line.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Reads a quoted string at the start of `s` (which begins with '"'), undoing \" and \\.
// `*rest` receives what follows the closing quote.
bool ReadQuoted(std::string_view s, std::string* out, std::string_view* rest, std::string* error) {
    out->clear();
    // Starts at 1 to skip the opening quote. The text "C:\\x"=1 in the file yields C:\x in `out`
    // and =1 in `rest`.
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            *rest = s.substr(i + 1);
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= s.size())
                break;
            char next = s[++i];
            // Only the two escapes that Quote produces are known. A single backslash in a path
            // such as "C:\temp" is therefore an error, not a literal character.
            if (next != '\\' && next != '"') {
                *error = std::string("unknown escape \\") + next + " in a quoted string";
                return false;
            }
            out->push_back(next);
        } else {
            out->push_back(c);
        }
    }
    *error = "a quoted string has no closing quote";
    return false;
}

// Reads pairs such as "01, 02,ff" into bytes, with blanks allowed around the commas. Empty input
// is valid and gives empty data, which is how a zero-length value is written.
bool ParseHexBytes(std::string_view s, std::vector<BYTE>* out, std::string* error) {
    out->clear();
    s = Trim(s);
    if (s.empty())
        return true;
    size_t pos = 0;
    while (true) {
        std::string_view rest = TrimLeft(s.substr(pos));
        // `rest` is a suffix of `s`, so the difference in length is its offset; this moves `pos`
        // past the blanks.
        pos = s.size() - rest.size();
        if (rest.size() < 2 || wren::HexDigitValue(rest[0]) < 0 ||
            wren::HexDigitValue(rest[1]) < 0) {
            *error = "hex data must be two-digit bytes separated by commas";
            return false;
        }
        out->push_back(
            static_cast<BYTE>(wren::HexDigitValue(rest[0]) * 16 + wren::HexDigitValue(rest[1])));
        pos += 2;
        rest = TrimLeft(s.substr(pos));
        pos = s.size() - rest.size();
        if (rest.empty())
            return true;
        if (rest[0] != ',') {
            *error = "hex data must be two-digit bytes separated by commas";
            return false;
        }
        ++pos;
        // Stops here after a final comma; another round would find no digits and report an error.
        if (Trim(s.substr(pos)).empty())
            return true;  // a trailing comma
    }
}

std::vector<BYTE> WideData(const std::string& text) {
    std::u16string wide = Utf8ToUtf16(text);
    // One extra unit, already zero, becomes the terminator stored with the string: "Hi" gives 48
    // 00 69 00 00 00, and an empty string gives two zero bytes.
    std::vector<BYTE> data((wide.size() + 1) * 2, 0);
    if (!wide.empty())
        std::memcpy(data.data(), wide.data(), wide.size() * 2);
    return data;
}

// Holds the state of one pass over the lines. Helpers return false after setting error_, and Run
// turns that into a failed result, so keys collected before the error are not returned. Use an
// object for a single Run, since that moves the result out.
class Parser {
  public:
    explicit Parser(std::vector<std::string_view> lines) : lines_(std::move(lines)) {}

    ParseResult Run() {
        size_t i = 0;
        while (i < lines_.size() && Trim(lines_[i]).empty()) ++i;
        if (i >= lines_.size() || (Trim(lines_[i]) != kHeader && Trim(lines_[i]) != kOldHeader)) {
            return Fail(
                static_cast<int>(i < lines_.size() ? i + 1 : 1),
                "not a registry file (the first line must be \"" + std::string(kHeader) + "\")");
        }
        // ParseValueLine gets the address of `i` and advances it over continued hex lines, so the
        // loop resumes after the last line used.
        for (++i; i < lines_.size(); ++i) {
            int lineNo = static_cast<int>(i + 1);
            std::string_view line = Trim(lines_[i]);
            if (line.empty() || line[0] == ';')
                continue;
            if (line[0] == '[') {
                if (!ParseKeyLine(line, lineNo))
                    return Fail(lineNo, error_);
            } else if (line[0] == '"' || line[0] == '@') {
                if (!ParseValueLine(line, lineNo, &i))
                    return Fail(errorLine_, error_);
            } else {
                return Fail(lineNo, "unexpected text (neither a [key] nor a \"value\" line)");
            }
        }
        result_.ok = true;
        return std::move(result_);
    }

  private:
    ParseResult Fail(int line, const std::string& message) {
        ParseResult failed;
        failed.errorLine = line;
        failed.error = message;
        return failed;
    }

    bool ParseKeyLine(std::string_view line, int lineNo) {
        // Also rejects a lone "[", so the line has at least two characters and the subtraction
        // below cannot wrap. Only the last ']' closes the key, which lets a name contain one:
        // "[HKLM\a]b]" names HKLM\a]b.
        if (line.back() != ']') {
            error_ = "a key line must end with ']'";
            return false;
        }
        std::string_view path = line.substr(1, line.size() - 2);
        Key key;
        key.line = lineNo;
        if (!path.empty() && path[0] == '-') {
            key.remove = true;
            path.remove_prefix(1);
        }
        if (path.empty()) {
            error_ = "a key line names no key";
            return false;
        }
        HKEY hive = nullptr;
        std::string sub;
        key.path = std::string(path);
        // Serves as a check that the hive is known; the key keeps its full path as written.
        if (!SplitRegistryPath(key.path, &hive, &sub)) {
            error_ = "unknown hive in key \"" + key.path + "\"";
            return false;
        }
        // A remainder that is empty or made only of backslashes still means the hive itself, so
        // "[-HKLM\]" is refused like "[-HKLM]".
        if (key.remove && sub.find_first_not_of('\\') == std::string::npos) {
            error_ = "a whole hive cannot be deleted";
            return false;
        }
        // A key that appears twice gets two entries in file order; they are not merged.
        result_.keys.push_back(std::move(key));
        return true;
    }

    bool ParseValueLine(std::string_view line, int lineNo, size_t* index) {
        // Set before anything can fail, since Run reports this line for value errors. ParseData
        // moves it on when the data continues.
        errorLine_ = lineNo;
        if (result_.keys.empty()) {
            error_ = "a value before any [key] line";
            return false;
        }
        // This reference stays valid because no key is added while a value is being parsed.
        Key& key = result_.keys.back();
        if (key.remove) {
            error_ = "a value under a key that is being deleted";
            return false;
        }
        Value value;
        value.line = lineNo;
        std::string_view rest;
        // For @ the name stays empty, which marks the default value. A quoted empty name is
        // refused below so that there is one spelling for it.
        if (line[0] == '@') {
            rest = line.substr(1);
        } else if (!ReadQuoted(line, &value.name, &rest, &error_)) {
            return false;
        } else if (value.name.empty()) {
            error_ = "an empty value name (the default value is written @)";
            return false;
        }
        rest = TrimLeft(rest);
        if (rest.empty() || rest[0] != '=') {
            error_ = "'=' expected after the value name";
            return false;
        }
        rest = Trim(rest.substr(1));
        if (!ParseData(rest, &value, index))
            return false;
        key.values.push_back(std::move(value));
        return true;
    }

    bool ParseData(std::string_view data, Value* value, size_t* index) {
        // Only a bare minus sign deletes the value; a quoted "-" is ordinary text.
        if (data == "-") {
            value->remove = true;
            return true;
        }
        if (!data.empty() && data[0] == '"') {
            std::string text;
            std::string_view after;
            if (!ReadQuoted(data, &text, &after, &error_))
                return false;
            if (!Trim(after).empty()) {
                error_ = "text after the closing quote";
                return false;
            }
            value->type = REG_SZ;
            value->data = WideData(text);
            return true;
        }
        if (StartsWithNoCase(data, "dword:")) {
            DWORD v = 0;
            if (!ParseHexNumber(data.substr(6), 8, &v)) {
                error_ = "dword: needs up to 8 hex digits";
                return false;
            }
            value->type = REG_DWORD;
            value->data.resize(4);
            // The data holds the number in the machine's byte order, and Write copies it back the
            // same way.
            std::memcpy(value->data.data(), &v, 4);
            return true;
        }
        if (StartsWithNoCase(data, "hex")) {
            std::string_view rest = data.substr(3);
            // Plain "hex:" means binary; "hex(7):" replaces this with type 7. The number in
            // parentheses is itself hex.
            DWORD type = REG_BINARY;
            if (!rest.empty() && rest[0] == '(') {
                size_t close = rest.find(')');
                if (close == std::string_view::npos ||
                    !ParseHexNumber(rest.substr(1, close - 1), 8, &type)) {
                    error_ = "hex(type): needs a hex type number";
                    return false;
                }
                rest = rest.substr(close + 1);
            }
            if (rest.empty() || rest[0] != ':') {
                error_ = "':' expected after hex";
                return false;
            }
            std::string bytes(rest.substr(1));
            // Continuation lines: a trailing backslash joins the next line.
            while (!TrimRight(bytes).empty() && TrimRight(bytes).back() == '\\') {
                // Blanks after the backslash are dropped first so that pop_back removes the
                // backslash itself. The comma before it stays and separates the joined bytes.
                bytes = std::string(TrimRight(bytes));
                bytes.pop_back();
                if (*index + 1 >= lines_.size()) {
                    error_ = "the file ends inside continued hex data";
                    return false;
                }
                ++*index;
                // Moves the error position to the joined line. Bad digits are noticed only after
                // joining, so they are reported on the last line of the run.
                errorLine_ = static_cast<int>(*index + 1);
                bytes += Trim(lines_[*index]);
            }
            value->type = type;
            return ParseHexBytes(bytes, &value->data, &error_);
        }
        error_ = "unrecognised value data (expected \"text\", dword:, hex: or -)";
        return false;
    }

    std::vector<std::string_view> lines_;
    ParseResult result_;
    std::string error_;
    int errorLine_ = 0;
};

// ---- writing ----------------------------------------------------------------------------------

std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// The parser splits lines before it looks at quotes, and there is no escape for a line break, so
// such text cannot be written in quotes.
bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// REG_SZ data that reads back identically from "text": one terminator at the end, no other
// NUL, valid UTF-16, no line breaks.
bool AsPlainText(const std::vector<BYTE>& data, std::string* text) {
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    std::u16string wide(data.size() / 2, u'\0');
    std::memcpy(wide.data(), data.data(), data.size());
    if (wide.back() != u'\0')
        return false;
    wide.pop_back();
    if (wide.find(u'\0') != std::u16string::npos)
        return false;
    *text = Utf16ToUtf8(wide);
    // Converting back and comparing detects units that UTF-8 cannot carry; the caller then writes
    // the raw bytes as hex.
    if (Utf8ToUtf16(*text) != wide)
        return false;  // lone surrogates
    return !HasLineBreak(*text);
}

// Writes bytes as "01,02,ff", wrapping with a trailing backslash that ParseData joins again. Empty
// data leaves just the prefix.
void AppendHex(const std::string& prefix, const std::vector<BYTE>& data, std::string* out) {
    std::string line = prefix;
    char byte[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(byte, sizeof byte, "%02x", data[i]);
        line += byte;
        if (i + 1 < data.size()) {
            line += ',';
            // Checked after the comma, so lines run slightly over. With the 8-character prefix
            // "a"=hex: the first line takes 23 bytes (8 + 23 * 3 = 77), and further lines,
            // indented by 2, take 25.
            if (line.size() >= kWrapColumn) {
                *out += line + "\\\n";
                line = "  ";
            }
        }
    }
    *out += line + "\n";
}

}  // namespace

ParseResult Parse(const std::string& bytes) {
    std::string text;
    std::string error;
    if (!Decode(bytes, &text, &error)) {
        ParseResult failed;
        failed.error = error;
        return failed;
    }
    // Plain ASCII saved as UTF-16 without its mark has a zero in every character, which shows up
    // here.
    if (text.find('\0') != std::string::npos) {
        ParseResult failed;
        failed.error = "the file contains NUL characters (UTF-16 text needs its byte order mark)";
        return failed;
    }
    // The parser's lines are views into `text`, which therefore has to outlive the Run call.
    Parser parser(SplitLines(text));
    return parser.Run();
}

// Builds the output in a local string, so on failure `text` is left as it was and only `error` is
// set.
bool Write(const std::vector<Key>& keys, std::string* text, std::string* error) {
    std::string out = std::string(kHeader) + "\n\n";
    for (const auto& key : keys) {
        // Key paths are written without quotes or escapes, so a line break would split the line;
        // unlike value data, a name has no hex form to fall back on.
        if (HasLineBreak(key.path)) {
            *error = "the key \"" + key.path + "\" has a line break in its name";
            return false;
        }
        out += (key.remove ? "[-" : "[") + key.path + "]\n";
        for (const auto& value : key.values) {
            if (HasLineBreak(value.name)) {
                *error = "the value \"" + value.name + "\" of \"" + key.path +
                         "\" has a line break in its name";
                return false;
            }
            std::string prefix = (value.name.empty() ? std::string("@") : Quote(value.name)) + "=";
            if (value.remove) {
                out += prefix + "-\n";
                continue;
            }
            std::string plain;
            if (value.type == REG_SZ && AsPlainText(value.data, &plain)) {
                out += prefix + Quote(plain) + "\n";
            } else if (value.type == REG_DWORD && value.data.size() == 4) {
                DWORD v;
                std::memcpy(&v, value.data.data(), 4);
                char hex[16];
                std::snprintf(hex, sizeof hex, "%08x", v);
                out += prefix + "dword:" + hex + "\n";
            } else if (value.type == REG_BINARY) {
                AppendHex(prefix + "hex:", value.data, &out);
            } else {
                // The longest result, "hex(ffffffff):", is 14 characters and fits. REG_SZ data
                // that cannot be quoted also lands here, as hex(1):.
                char type[24];
                std::snprintf(type, sizeof type, "hex(%x):", value.type);
                AppendHex(prefix + type, value.data, &out);
            }
        }
        out += "\n";
    }
    *text = std::move(out);
    return true;
}

}  // namespace wren::regfile
