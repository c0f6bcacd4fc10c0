/*
 * Implements the wrenreg commands that query, add, delete, export and import registry keys and
 * values. Run picks a command function by the first argument and turns what that function throws
 * into a message on err and an exit code. The commands share one path: ParseArguments separates
 * options from positionals, ParseKey resolves a key, and registry return codes become messages
 * through Check or RegistryMessage. Query with /s and export both visit keys through WalkTree.
 * Add, delete and export validate their arguments first and ask through Confirm before overwriting
 * or deleting, unless /f or /y is given. Import asks nothing, but parses the complete file before
 * its first change.
 */
#include "tools/wrenreg/wrenreg.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/hex_digit.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "tools/wrenreg/reg_file.h"

namespace wren::regtool {

namespace {

const char kUsage[] =
    "Usage:\n"
    "  wrenreg query KEY [/v NAME | /ve] [/s]\n"
    "  wrenreg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "  wrenreg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "  wrenreg export KEY FILE [/y]\n"
    "  wrenreg import FILE\n"
    "\n"
    "KEY is HIVE\\SUBKEY, HIVE one of HKLM, HKCR, HKCU or HKEY_LOCAL_MACHINE,\n"
    "HKEY_CLASSES_ROOT, HKEY_CURRENT_USER.\n"
    "TYPE is REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY, REG_DWORD,\n"
    "REG_QWORD or REG_NONE. REG_DWORD and REG_QWORD data is decimal or 0x hex, REG_BINARY\n"
    "data hex digits, REG_MULTI_SZ strings are separated by \\0 (or the /s SEPARATOR).\n"
    "/f and /y answer Yes to every confirmation. Without a terminal the answer is No.\n"
    "The registry is $WREN_REGISTRY, else $XDG_STATE_HOME/wren/registry.db,\n"
    "else ~/.local/state/wren/registry.db.\n";

const char kNotFound[] =
    "ERROR: The system was unable to find the specified registry key or value.";
const char kDone[] = "The operation completed successfully.";

// Thrown for a bad command line. Run catches it apart from Failure, prints the usage text after
// the message and returns kExitUsage.
struct UsageError {
    std::string message;
};

// Thrown when a well-formed command cannot be carried out. Run prints the message as it stands, so
// the thrower supplies the "ERROR: " prefix itself.
struct Failure {
    std::string message;
};

// The cast to unsigned char is required: std::tolower has undefined behavior for negative values,
// and a plain char holding a UTF-8 byte above 0x7F can be negative.
std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Each branch returns text starting with the seven characters "ERROR: ". Import cuts exactly that
// prefix off to put its own file and line in front, so a new branch must keep it.
std::string RegistryMessage(LONG rc) {
    switch (rc) {
        case ERROR_FILE_NOT_FOUND:
            return kNotFound;
        case ERROR_ACCESS_DENIED:
            return "ERROR: Access is denied.";
        case ERROR_BADDB:
        case ERROR_CANTREAD:
        case ERROR_CANTWRITE:
            return "ERROR: " + RegistryStoreProblem(rc);
        case ERROR_KEY_DELETED:
            return "ERROR: The key was deleted while in use.";
        case ERROR_OUTOFMEMORY:
        case ERROR_NOT_ENOUGH_MEMORY:
            return "ERROR: Not enough memory.";
        default:
            return "ERROR: Registry error " + std::to_string(rc) + ".";
    }
}

// Turns a registry return code into control flow: success returns, anything else leaves the
// command as a Failure that Run reports. Codes a caller tolerates, such as ERROR_FILE_NOT_FOUND,
// must be filtered out before the call.
void Check(LONG rc) {
    if (rc != ERROR_SUCCESS)
        throw Failure{RegistryMessage(rc)};
}

// ---- arguments --------------------------------------------------------------------------------

// Options by name (lower case, without the leading / or -) and whether they take an argument.
const std::map<std::string, bool> kKnownOptions = {
    {"v", true}, {"ve", false}, {"va", false}, {"s", false}, {"t", true},
    {"d", true}, {"f", false},  {"y", false},  {"se", true},
};

// Accepts a slash or dash followed by one to three letters or question marks. So "/ve" and "-F"
// count as options, while "-1", a lone "-" and "/a/b" are treated as positional text.
bool LooksLikeOption(const std::string& arg) {
    if (arg.size() < 2 || arg.size() > 4 || (arg[0] != '/' && arg[0] != '-'))
        return false;
    for (size_t i = 1; i < arg.size(); ++i)
        if (!std::isalpha(static_cast<unsigned char>(arg[i])) && arg[i] != '?')
            return false;
    return true;
}

// The result of ParseArguments. Option names are stored in lower case without their prefix, so
// lookups must use that form.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // present options; value empty for flags
    bool Has(const std::string& name) const { return options.count(name) != 0; }
    // Returns an empty string both for an absent option and for one given with an empty value.
    // Callers that must tell these apart ask Has first, as Add does for the separator.
    std::string Get(const std::string& name) const {
        auto it = options.find(name);
        return it == options.end() ? std::string() : it->second;
    }
};

// Splits the arguments after the command. `allowed` lists the options this command takes; for
// add, /s takes a separator.
Arguments ParseArguments(const std::string& command, const std::vector<std::string>& args,
                         const std::set<std::string>& allowed, size_t positionals) {
    Arguments parsed;
    // Starts at 1 because args[0] is the command name itself.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!LooksLikeOption(arg)) {
            parsed.positional.push_back(arg);
            continue;
        }
        // Lower-casing and dropping the prefix makes "/V" and "-v" the same option, so giving both
        // is caught below as a repeat.
        std::string name = Lower(arg.substr(1));
        auto known = kKnownOptions.find(name);
        if (known == kKnownOptions.end())
            throw UsageError{"unknown option " + arg};
        if (!allowed.count(name))
            throw UsageError{"option " + arg + " is not valid for " + command};
        if (parsed.Has(name))
            throw UsageError{"option " + arg + " given twice"};
        // For add, /s carries a separator; for query it is a plain flag. The table holds the flag
        // meaning and this line overrides it for add.
        bool takesValue = known->second || (command == "add" && name == "s");
        std::string value;
        if (takesValue) {
            if (i + 1 >= args.size())
                throw UsageError{"option " + arg + " needs a value"};
            // The next argument is taken as the value without looking at its form, so "/d /f"
            // stores the data "/f" and does not set the force flag. Advancing i keeps the loop
            // from reading it a second time.
            value = args[++i];
        }
        parsed.options[name] = value;
    }
    if (parsed.positional.size() < positionals)
        throw UsageError{command + " needs " +
                         (positionals == 2      ? std::string("a key and a file")
                          : command == "import" ? std::string("a file")
                                                : std::string("a key"))};
    // The index equals the number of expected positionals, so it names the first surplus argument;
    // the size comparison guarantees that the element exists.
    if (parsed.positional.size() > positionals)
        throw UsageError{"unexpected argument " + parsed.positional[positionals]};
    // Has returns bool, so the sum counts how many of the three were given. Allowing at most one
    // lets ValueNameOption and Delete test them one after another without a precedence rule.
    int valueChoices = parsed.Has("v") + parsed.Has("ve") + parsed.Has("va");
    if (valueChoices > 1)
        throw UsageError{"/v, /ve and /va exclude each other"};
    return parsed;
}

// A key split into the parts the registry calls need (hive and sub) and the full name shown to the
// user. An empty sub means the hive itself, which Delete refuses to remove.
struct KeyPath {
    HKEY hive = nullptr;
    std::string sub;      // without outer backslashes
    std::string display;  // "HKEY_LOCAL_MACHINE\\Software\\X"
};

KeyPath ParseKey(const std::string& text) {
    KeyPath key;
    std::string sub;
    if (!SplitRegistryPath(text, &key.hive, &sub))
        throw UsageError{"invalid key \"" + text + "\" (the hive must be HKLM, HKCR or HKCU)"};
    // Collapse empty components, as the registry does.
    std::string clean;
    size_t start = 0;
    // The comparison is <= so that an empty sub and a trailing backslash both end cleanly. For sub
    // "A\\B\" the pieces are "A", empty, "B" and empty; empty pieces are skipped and clean becomes
    // "A\B". After the last piece start is size + 1, which ends the loop.
    while (start <= sub.size()) {
        size_t end = sub.find('\\', start);
        if (end == std::string::npos)
            end = sub.size();
        if (end > start) {
            if (!clean.empty())
                clean += '\\';
            clean += sub.substr(start, end - start);
        }
        start = end + 1;
    }
    key.sub = clean;
    // The display name is built from the cleaned path, so extra backslashes in the input do not
    // reach the output or an exported file. A bare hive gets no trailing backslash.
    key.display = HiveName(key.hive) + (clean.empty() ? "" : "\\" + clean);
    return key;
}

// ---- values as text ---------------------------------------------------------------------------

const std::map<std::string, DWORD> kTypes = {
    {"REG_NONE", REG_NONE},     {"REG_SZ", REG_SZ},       {"REG_EXPAND_SZ", REG_EXPAND_SZ},
    {"REG_BINARY", REG_BINARY}, {"REG_DWORD", REG_DWORD}, {"REG_MULTI_SZ", REG_MULTI_SZ},
    {"REG_QWORD", REG_QWORD},
};

// Searches kTypes by value, the reverse of the lookup in Add. A type outside the table is shown by
// number, for example 255 as "REG_0xFF".
std::string TypeName(DWORD type) {
    for (const auto& [name, value] : kTypes)
        if (value == type)
            return name;
    char text[32];
    std::snprintf(text, sizeof text, "REG_0x%X", type);
    return text;
}

// Halving the size rounds down, so a trailing odd byte is dropped: 5 bytes give 2 code units.
// Copying with memcpy avoids reading the byte buffer through a char16_t pointer, which could be
// misaligned.
std::u16string WideFromBytes(const std::vector<BYTE>& data) {
    std::u16string wide(data.size() / 2, u'\0');
    if (!wide.empty())
        std::memcpy(wide.data(), data.data(), wide.size() * 2);
    return wide;
}

std::vector<BYTE> BytesFromWide(const std::u16string& wide) {
    std::vector<BYTE> data(wide.size() * 2);
    if (!data.empty())
        std::memcpy(data.data(), wide.data(), data.size());
    return data;
}

std::string HexBytes(const std::vector<BYTE>& data) {
    std::string out;
    // Room for two hex digits and the terminator that snprintf writes.
    char byte[4];
    for (BYTE b : data) {
        std::snprintf(byte, sizeof byte, "%02X", b);
        out += byte;
    }
    return out;
}

// Renders stored data for display. Data whose size does not fit its numeric type falls through to
// the hex dump at the end, so a REG_DWORD holding the three bytes 01 02 03 prints as "010203".
std::string DataText(DWORD type, const std::vector<BYTE>& data) {
    char number[32];
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            std::u16string wide = WideFromBytes(data);
            while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
            return Utf16ToUtf8(wide);
        }
        case REG_MULTI_SZ: {
            // Stripping the trailing nulls removes both the last string's terminator and the one
            // closing the list. The units a,0,b,0,0 shrink to a,0,b, and the loop below then
            // prints a\0b.
            std::u16string wide = WideFromBytes(data);
            while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
            std::string out;
            size_t start = 0;
            while (true) {
                // With no further null, end is npos and the substr below takes the rest. Empty
                // data also goes through here once, adds an empty string and leaves.
                size_t end = wide.find(u'\0', start);
                out += Utf16ToUtf8(
                    wide.substr(start, end == std::u16string::npos ? end : end - start));
                if (end == std::u16string::npos)
                    break;
                // Writes the two characters backslash and zero, not a null. This matches the
                // default separator in Add, so printed text such as a\0b can be passed back as /d.
                out += "\\0";
                start = end + 1;
            }
            return out;
        }
        case REG_DWORD:
            if (data.size() == 4) {
                DWORD v;
                // Copied with memcpy because the byte vector gives no alignment guarantee for a
                // DWORD; the size test above makes sure four bytes are there.
                std::memcpy(&v, data.data(), 4);
                std::snprintf(number, sizeof number, "0x%x", v);
                return number;
            }
            break;
        case REG_QWORD:
            if (data.size() == 8) {
                ULONGLONG v;
                std::memcpy(&v, data.data(), 8);
                std::snprintf(number, sizeof number, "0x%llx", static_cast<unsigned long long>(v));
                return number;
            }
            break;
        default:
            break;
    }
    return HexBytes(data);
}

std::string ValueLine(const RegValue& value) {
    std::string name = value.name.empty() ? "(Default)" : value.name;
    return "    " + name + "    " + TypeName(value.type) + "    " +
           DataText(value.type, value.data);
}

// Accepts decimal or 0x hex text up to max and writes *value only on success. Signs and leading
// blanks are refused up front because strtoull would accept them and wrap a negative number to a
// large one.
bool ParseUnsigned(const std::string& text, ULONGLONG max, ULONGLONG* value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' ||
        std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    // strtoull reports overflow only through errno and does not clear it on success, so it must be
    // zeroed before the call.
    errno = 0;
    char* end = nullptr;
    // The base is chosen here rather than left to strtoull's automatic mode, which would read a
    // leading zero as octal: "010" is ten. A bare "0x" is too short to be hex, parses as decimal
    // up to the x and fails the end check.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // Comparing end with the full length rejects trailing characters, as in "12abc", and also text
    // with an embedded null.
    if (errno != 0 || end != text.c_str() + text.size() || v > max)
        return false;
    *value = v;
    return true;
}

// The stored bytes for /t TYPE /d DATA.
std::vector<BYTE> DataFromArgument(DWORD type, const std::string& text,
                                   const std::string& separator) {
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            // The terminator is part of the stored data, so empty text is stored as two bytes, not
            // zero.
            return BytesFromWide(Utf8ToUtf16(text) + u'\0');
        case REG_MULTI_SZ: {
            std::u16string wide;
            // Empty text means an empty list and skips splitting, leaving just the closing null.
            // Otherwise "a\0b" with the default separator becomes a,0,b,0,0, which is ten bytes.
            if (!text.empty()) {
                size_t start = 0;
                while (true) {
                    size_t end = text.find(separator, start);
                    std::string part =
                        text.substr(start, end == std::string::npos ? end : end - start);
                    // An empty string inside the list would look like its end, since a null right
                    // after a null closes a REG_MULTI_SZ. Doubled, leading and trailing separators
                    // therefore all fail here.
                    if (part.empty())
                        throw UsageError{"REG_MULTI_SZ data has an empty string"};
                    wide += Utf8ToUtf16(part) + u'\0';
                    if (end == std::string::npos)
                        break;
                    // Moves on by the separator's full length. It must not be empty, or the search
                    // would match at the same place again; Add checks that before calling.
                    start = end + separator.size();
                }
            }
            wide += u'\0';
            return BytesFromWide(wide);
        }
        case REG_DWORD: {
            ULONGLONG v = 0;
            // Missing or empty /d data leaves v at 0, so the value is stored as zero instead of
            // being refused. The limit passed here also makes the narrowing cast below lossless.
            if (!text.empty() && !ParseUnsigned(text, 0xFFFFFFFFull, &v))
                throw UsageError{"invalid REG_DWORD data \"" + text + "\""};
            DWORD d = static_cast<DWORD>(v);
            std::vector<BYTE> data(4);
            std::memcpy(data.data(), &d, 4);
            return data;
        }
        case REG_QWORD: {
            ULONGLONG v = 0;
            if (!text.empty() && !ParseUnsigned(text, ~0ull, &v))
                throw UsageError{"invalid REG_QWORD data \"" + text + "\""};
            std::vector<BYTE> data(8);
            std::memcpy(data.data(), &v, 8);
            return data;
        }
        default: {  // REG_BINARY, REG_NONE: hex digits
            // Digits are read in pairs, so the even length is what keeps text[i + 1] inside the
            // string. "0aFF" gives the bytes 0A and FF; empty text gives no bytes.
            if (text.size() % 2 != 0)
                throw UsageError{"binary data needs an even number of hex digits"};
            std::vector<BYTE> data;
            for (size_t i = 0; i < text.size(); i += 2) {
                int hi = wren::HexDigitValue(text[i]), lo = wren::HexDigitValue(text[i + 1]);
                if (hi < 0 || lo < 0)
                    throw UsageError{"invalid binary data \"" + text + "\""};
                data.push_back(static_cast<BYTE>(hi * 16 + lo));
            }
            return data;
        }
    }
}

// ---- the registry -----------------------------------------------------------------------------

RegKey OpenKey(const KeyPath& key, REGSAM sam) {
    RegKey opened;
    // A failed open throws from here, so a RegKey returned to the caller is one whose Open
    // succeeded.
    Check(opened.Open(key.hive, key.sub, sam));
    return opened;
}

// Reads one value, with nullopt for "not there" and a Failure for other errors. An empty name asks
// for the default value. The first query passes no buffer and fetches just the size, the second
// fetches the data.
std::optional<RegValue> FindValue(const RegKey& key, const std::string& name) {
    std::u16string wide = Utf8ToUtf16(name);
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExW(key.get(), wide.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    Check(rc);
    RegValue value{name, type, std::vector<BYTE>(size)};
    rc = RegQueryValueExW(key.get(), wide.c_str(), nullptr, &type, value.data.data(), &size);
    // Checked again because the value can be deleted by another process between the two queries.
    if (rc == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    Check(rc);
    value.type = type;
    // The second query updates size to what was really written, so a value that became shorter in
    // between does not keep trailing filler bytes.
    value.data.resize(size);
    // Show the name with the case it was created with.
    for (const auto& stored : key.Values()) {
        // Both sides are lower-cased because the lookup above ignores case while the comparison of
        // strings does not. If no stored name matches, the name as typed stays in the result.
        if (Lower(stored.name) == Lower(name))
            value.name = stored.name;
    }
    return value;
}

// Lists fail quietly as empty in RegKey; the tool wants to tell a failure from an empty key.
std::vector<RegValue> ValuesOf(const RegKey& key) {
    std::vector<RegValue> values = key.Values();
    if (values.empty()) {
        // An empty list is ambiguous, so entry 0 is probed directly. The one-unit buffer with
        // length 0 is too short for a name, hence ERROR_MORE_DATA just means an entry exists; that
        // code and the end of the list are not failures.
        DWORD len = 0;
        char16_t name[1];
        LONG rc = RegEnumValueW(key.get(), 0, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_NO_MORE_ITEMS && rc != ERROR_MORE_DATA && rc != ERROR_SUCCESS)
            Check(rc);
    }
    return values;
}

// Does for subkeys what ValuesOf does for values: an empty list is probed once, so an unreadable
// key throws instead of passing for one without children.
std::vector<std::string> SubKeysOf(const RegKey& key) {
    std::vector<std::string> names = key.SubKeys();
    if (names.empty()) {
        DWORD len = 0;
        char16_t name[1];
        LONG rc = RegEnumKeyExW(key.get(), 0, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_NO_MORE_ITEMS && rc != ERROR_MORE_DATA && rc != ERROR_SUCCESS)
            Check(rc);
    }
    return names;
}

// Asks until it gets y, yes, n or no in any case; other answers, including a blank line, repeat
// the question. End of input counts as No, and without a terminal the question is printed but in
// is not read.
bool Confirm(const std::string& question, std::istream& in, bool interactive, std::ostream& out) {
    out << question << " (Yes/No)? " << std::flush;
    if (!interactive) {
        out << "\n";
        return false;
    }
    std::string answer;
    while (std::getline(in, answer)) {
        // Trailing whitespace is stripped so that a carriage return left by getline on CRLF input
        // does not spoil the comparison.
        std::string a = Lower(answer);
        while (!a.empty() && std::isspace(static_cast<unsigned char>(a.back()))) a.pop_back();
        if (a == "y" || a == "yes")
            return true;
        if (a == "n" || a == "no")
            return false;
        out << question << " (Yes/No)? " << std::flush;
    }
    out << "\n";
    return false;  // end of input
}

const char kCanceled[] = "ERROR: The operation was canceled (answer No, or no terminal to ask).";

// ---- commands ---------------------------------------------------------------------------------

std::string ValueNameOption(const Arguments& a) {
    // An empty name is how the registry calls address the default value, so /ve maps to it.
    return a.Has("ve") ? std::string() : a.Get("v");
}

// Visits `root` and every key below it, parents before children, siblings in name order.
// Iterative: an imported tree may be deeper than the stack would like.
template <typename Visit>
void WalkTree(RegKey root, const std::string& display, Visit&& visit) {
    std::vector<std::pair<RegKey, std::string>> pending;
    pending.emplace_back(std::move(root), display);
    while (!pending.empty()) {
        // The pair is moved out before pop_back destroys the stack slot. The local key must stay
        // open for the rest of the pass, since the children are opened relative to it.
        auto [key, path] = std::move(pending.back());
        pending.pop_back();
        visit(key, path);
        std::vector<std::pair<RegKey, std::string>> children;
        for (const auto& name : SubKeysOf(key)) {
            RegKey sub;
            LONG rc = sub.Open(key.get(), name, KEY_READ);
            if (rc == ERROR_FILE_NOT_FOUND)
                continue;  // deleted meanwhile
            Check(rc);
            children.emplace_back(std::move(sub), path + "\\" + name);
        }
        // The stack hands back its last element first, so children go on in reverse. With children
        // A and B, B is pushed before A; A and its whole subtree are then visited before B.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(std::move(*it));
    }
}

void QueryTree(RegKey root, const std::string& display, const Arguments& a, std::ostream& out,
               int* matches) {
    // With /v or /ve, keys lacking the value print nothing and just hits are counted. Without them
    // each visited key is printed and matches is left alone, so Query reads the count only for a
    // value search.
    bool oneValue = a.Has("v") || a.Has("ve");
    WalkTree(std::move(root), display, [&](const RegKey& key, const std::string& path) {
        if (oneValue) {
            auto value = FindValue(key, ValueNameOption(a));
            if (value) {
                out << "\n" << path << "\n" << ValueLine(*value) << "\n";
                ++*matches;
            }
        } else {
            out << "\n" << path << "\n";
            for (const auto& value : ValuesOf(key)) out << ValueLine(value) << "\n";
        }
    });
}

int Query(const std::vector<std::string>& args, std::ostream& out) {
    Arguments a = ParseArguments("query", args, {"v", "ve", "s"}, 1);
    KeyPath path = ParseKey(a.positional[0]);
    RegKey key = OpenKey(path, KEY_READ);
    if (a.Has("s")) {
        int matches = 0;
        QueryTree(std::move(key), path.display, a, out, &matches);
        if (a.Has("v") || a.Has("ve")) {
            // A key without the value is no error during the walk; it becomes one when the
            // complete tree yields no hit.
            if (matches == 0)
                throw Failure{kNotFound};
            out << "End of search: " << matches << " match(es) found.\n";
        }
        return kExitSuccess;
    }
    if (a.Has("v") || a.Has("ve")) {
        auto value = FindValue(key, ValueNameOption(a));
        if (!value)
            throw Failure{kNotFound};
        out << "\n" << path.display << "\n" << ValueLine(*value) << "\n\n";
        return kExitSuccess;
    }
    out << "\n" << path.display << "\n";
    for (const auto& value : ValuesOf(key)) out << ValueLine(value) << "\n";
    out << "\n";
    for (const auto& name : SubKeysOf(key)) out << path.display << "\\" << name << "\n";
    return kExitSuccess;
}

int Add(const std::vector<std::string>& args, std::istream& in, bool interactive, std::ostream& out,
        std::ostream& err) {
    Arguments a = ParseArguments("add", args, {"v", "ve", "t", "s", "d", "f"}, 1);
    KeyPath path = ParseKey(a.positional[0]);
    if (a.Has("va"))
        throw UsageError{"/va is not valid for add"};
    bool setsValue = a.Has("v") || a.Has("ve");
    // These options describe a value, so without a named value or /ve they are refused instead of
    // being ignored while a bare key is created.
    if (!setsValue && (a.Has("t") || a.Has("d") || a.Has("s")))
        throw UsageError{"/t, /s and /d need /v NAME or /ve"};
    DWORD type = REG_SZ;
    if (a.Has("t")) {
        auto it = kTypes.find(Upper(a.Get("t")));
        if (it == kTypes.end())
            throw UsageError{"unknown type " + a.Get("t")};
        type = it->second;
    }
    // The default is the two characters backslash and zero, not a null, because a null cannot be
    // passed in a command-line argument.
    std::string separator = a.Has("s") ? a.Get("s") : "\\0";
    if (separator.empty())
        throw UsageError{"the /s separator is empty"};
    if (a.Has("s") && type != REG_MULTI_SZ)
        throw UsageError{"/s is only for REG_MULTI_SZ"};
    // The data is converted before the key is created, so malformed /d text throws without leaving
    // a new empty key behind.
    std::vector<BYTE> data =
        setsValue ? DataFromArgument(type, a.Get("d"), separator) : std::vector<BYTE>{};

    RegKey key;
    Check(key.Create(path.hive, path.sub, KEY_ALL_ACCESS));
    if (setsValue) {
        std::string name = ValueNameOption(a);
        // The question comes up only when the value is found. A new value is written without
        // asking, even when there is no terminal.
        if (!a.Has("f") && FindValue(key, name)) {
            if (!Confirm("Value " + (name.empty() ? std::string("(Default)") : name) +
                             " exists, overwrite",
                         in, interactive, out)) {
                err << kCanceled << "\n";
                return kExitFailure;
            }
        }
        std::u16string wide = Utf8ToUtf16(name);
        Check(RegSetValueExW(key.get(), wide.c_str(), 0, type, data.data(),
                             static_cast<DWORD>(data.size())));
    }
    out << kDone << "\n";
    return kExitSuccess;
}

int Delete(const std::vector<std::string>& args, std::istream& in, bool interactive,
           std::ostream& out, std::ostream& err) {
    Arguments a = ParseArguments("delete", args, {"v", "ve", "va", "f"}, 1);
    KeyPath path = ParseKey(a.positional[0]);
    bool force = a.Has("f");
    // Shared by the three kinds of delete. When it returns false the cancel message is already on
    // err, so callers just return the failure code.
    auto confirmed = [&](const std::string& question) {
        if (force || Confirm(question, in, interactive, out))
            return true;
        err << kCanceled << "\n";
        return false;
    };
    if (a.Has("v") || a.Has("ve")) {
        RegKey key = OpenKey(path, KEY_ALL_ACCESS);
        std::string name = ValueNameOption(a);
        // Existence is checked before asking, so the user is not asked to confirm the deletion of
        // a value that is not there.
        if (!FindValue(key, name))
            throw Failure{kNotFound};
        if (!confirmed("Delete the registry value " + (name.empty() ? "(Default)" : name)))
            return kExitFailure;
        std::u16string wide = Utf8ToUtf16(name);
        Check(RegDeleteValueW(key.get(), wide.c_str()));
    } else if (a.Has("va")) {
        RegKey key = OpenKey(path, KEY_ALL_ACCESS);
        if (!confirmed("Delete all values under the registry key " + path.display))
            return kExitFailure;
        // ValuesOf returns a finished list, so deleting inside the loop does not shift an
        // enumeration in progress and skip entries.
        for (const auto& value : ValuesOf(key)) {
            std::u16string wide = Utf8ToUtf16(value.name);
            LONG rc = RegDeleteValueW(key.get(), wide.c_str());
            // A value that vanished after the list was made already has the wanted state, so its
            // absence is accepted.
            if (rc != ERROR_FILE_NOT_FOUND)
                Check(rc);
        }
    } else {
        // An empty sub would aim the tree deletion at the hive root, so it is refused before the
        // question, and /f does not override that.
        if (path.sub.empty())
            throw Failure{"ERROR: A whole hive cannot be deleted."};
        OpenKey(path, KEY_READ);  // must exist
        if (!confirmed("Permanently delete the registry key " + path.display))
            return kExitFailure;
        Check(RegDeleteTreeA(path.hive, path.sub.c_str()));
    }
    out << kDone << "\n";
    return kExitSuccess;
}

// Copies the tree into the writer's own structures in WalkTree's order, so a parent key comes
// before its children in the exported file.
void CollectTree(RegKey root, const std::string& display, std::vector<regfile::Key>* keys) {
    WalkTree(std::move(root), display, [&](const RegKey& key, const std::string& path) {
        regfile::Key entry;
        entry.path = path;
        for (auto& value : ValuesOf(key)) {
            regfile::Value v;
            v.name = value.name;
            v.type = value.type;
            // The data can be moved because ValuesOf returned a temporary list owned by this loop.
            v.data = std::move(value.data);
            entry.values.push_back(std::move(v));
        }
        keys->push_back(std::move(entry));
    });
}

int Export(const std::vector<std::string>& args, std::istream& in, bool interactive,
           std::ostream& out, std::ostream& err) {
    Arguments a = ParseArguments("export", args, {"y"}, 2);
    KeyPath path = ParseKey(a.positional[0]);
    const std::string& file = a.positional[1];
    RegKey key = OpenKey(path, KEY_READ);
    std::vector<regfile::Key> keys;
    CollectTree(std::move(key), path.display, &keys);
    std::string text, error;
    // The text is finished before the output file is opened. Opening truncates the file, so a name
    // the format cannot carry fails here while an existing file is still intact.
    if (!regfile::Write(keys, &text, &error))
        throw Failure{"ERROR: " + error};

    std::error_code ec;
    // The error_code overload keeps exists from throwing. If the check itself fails it returns
    // false, and a real problem with the path then shows up when the file is opened.
    if (!a.Has("y") && std::filesystem::exists(file, ec)) {
        if (!Confirm("File " + file + " already exists. Overwrite", in, interactive, out)) {
            err << kCanceled << "\n";
            return kExitFailure;
        }
    }
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    if (!stream)
        throw Failure{"ERROR: Cannot write " + file + ": " + std::strerror(errno)};
    stream << text;
    // Closing flushes the buffered text, so a write error such as a full disk may not show until
    // now. The stream must therefore be tested after the close.
    stream.close();
    if (!stream)
        throw Failure{"ERROR: Cannot write " + file};
    out << kDone << "\n";
    return kExitSuccess;
}

int Import(const std::vector<std::string>& args, std::ostream& out) {
    Arguments a = ParseArguments("import", args, {}, 1);
    const std::string& file = a.positional[0];
    std::error_code ec;
    // On Linux a directory can be opened for reading and fails only at the read, so it is tested
    // for by name to give a clear message.
    if (std::filesystem::is_directory(file, ec))
        throw Failure{"ERROR: " + file + " is a directory."};
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw Failure{"ERROR: Cannot read " + file + ": " + std::strerror(errno)};
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    // Tests the input stream, not the buffer: inserting an empty file sets failbit on the buffer
    // alone. An empty file therefore reaches Parse, which decides whether it is valid.
    if (stream.bad())
        throw Failure{"ERROR: Cannot read " + file};
    regfile::ParseResult parsed = regfile::Parse(buffer.str());
    if (!parsed.ok) {
        // errorLine is 0 when the problem belongs to no particular line, and the message then
        // leaves the line out.
        std::string where =
            parsed.errorLine > 0 ? ", line " + std::to_string(parsed.errorLine) : "";
        throw Failure{"ERROR: Error importing " + file + where + ": " + parsed.error};
    }
    // The whole file parsed: only now is anything changed.
    for (const auto& entry : parsed.keys) {
        // Reports the line the failing key or value came from. substr(7) drops "ERROR: " from the
        // registry message so that the prefix does not appear twice. Entries before the failing
        // one have been applied by then.
        auto fail = [&](int line, LONG rc) {
            throw Failure{"ERROR: Error importing " + file + ", line " + std::to_string(line) +
                          ": " + RegistryMessage(rc).substr(7)};
        };
        KeyPath path = ParseKey(entry.path);
        if (entry.remove) {
            LONG rc = RegDeleteTreeA(path.hive, path.sub.c_str());
            // Removing a key that does not exist counts as done, so importing the same file twice
            // does not fail on its removals.
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
                fail(entry.line, rc);
            continue;
        }
        RegKey key;
        // A key entry with no values still creates the key. This is how empty keys written by
        // Export come back.
        LONG rc = key.Create(path.hive, path.sub, KEY_ALL_ACCESS);
        if (rc != ERROR_SUCCESS)
            fail(entry.line, rc);
        for (const auto& value : entry.values) {
            std::u16string wide = Utf8ToUtf16(value.name);
            if (value.remove) {
                rc = RegDeleteValueW(key.get(), wide.c_str());
                // An absent value already matches what the file asks for, so the code is turned
                // into success before the shared check below.
                if (rc == ERROR_FILE_NOT_FOUND)
                    rc = ERROR_SUCCESS;
            } else {
                rc = RegSetValueExW(key.get(), wide.c_str(), 0, value.type, value.data.data(),
                                    static_cast<DWORD>(value.data.size()));
            }
            if (rc != ERROR_SUCCESS)
                fail(value.line, rc);
        }
    }
    out << kDone << "\n";
    return kExitSuccess;
}

}  // namespace

// The entry point for one command; args[0] is the command, without the program name. Results go to
// out and errors to err, and interactive tells Confirm whether it may read answers from in.
int Run(const std::vector<std::string>& args, std::istream& in, bool interactive, std::ostream& out,
        std::ostream& err) {
    try {
        if (args.empty())
            throw UsageError{"no command given"};
        std::string command = Lower(args[0]);
        if (command == "/?" || command == "-h" || command == "--help" || command == "help") {
            out << kUsage;
            return kExitSuccess;
        }
        if (command == "query")
            return Query(args, out);
        if (command == "add")
            return Add(args, in, interactive, out, err);
        if (command == "delete")
            return Delete(args, in, interactive, out, err);
        if (command == "export")
            return Export(args, in, interactive, out, err);
        if (command == "import")
            return Import(args, out);
        throw UsageError{"unknown command " + args[0]};
    } catch (const UsageError& e) {
        // UsageError and Failure do not derive from std::exception, so they need handlers of their
        // own; the std::exception clause would not catch them.
        err << "ERROR: Invalid syntax: " << e.message << "\n\n" << kUsage;
        return kExitUsage;
    } catch (const Failure& e) {
        err << e.message << "\n";
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        // This clause must stand before the one for std::exception, its base class, which would
        // otherwise take the exception first.
        err << "ERROR: Not enough memory.\n";
        return kExitFailure;
    } catch (const std::exception& e) {
        err << "ERROR: " << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace wren::regtool
