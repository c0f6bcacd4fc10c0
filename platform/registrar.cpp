// The registrar: registration scripts in the .rgs syntax, type library and component category
// registration.
//
// A script is parsed completely before anything is written, so a script with an error leaves
// the registry untouched. Replacements (%MODULE%, ...) are applied to the text of each name and
// string after it has been read, never to the script text: a module path that contains a quote
// or a brace cannot change the script's structure.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/registration_record.h"
#include "platform/registry.h"
#include "platform/server.h"

namespace wren {
namespace {

using Replacements = std::vector<std::pair<std::string, std::string>>;

// The length test comes first, so the loop can index both strings with one counter. The casts to
// unsigned char are required because std::tolower has undefined behaviour for negative char
// values, which bytes above 0x7F can be.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Thrown by the lexer and the parser for a malformed script, without position or reason.
// RunRegistrationScript turns it into E_INVALIDARG and RegistrationCallInPlace into false.
struct ParseError {};

// ---- Script tree ----------------------------------------------------------------------------

struct Value {
    DWORD type = REG_SZ;
    std::string text;  // REG_SZ
    DWORD number = 0;  // REG_DWORD
};

struct NamedValue {
    std::string name;
    Value value;
};

// None and NoRemove act alike while registering and differ when unregistering, where an unflagged
// key goes with its whole subtree and a NoRemove key stays. ForceRemove deletes the old subtree
// before the key is written. Delete removes the key when registering and does nothing when
// unregistering.
enum class KeyFlag { None, NoRemove, ForceRemove, Delete };

struct KeyNode {
    std::string name;
    KeyFlag flag = KeyFlag::None;
    // Separates a key without a default value from one whose default is the empty string.
    bool hasDefault = false;
    Value defaultValue;
    std::vector<NamedValue> values;
    std::vector<KeyNode> children;
};

struct HiveNode {
    HKEY root = nullptr;
    std::vector<KeyNode> keys;
};

// ---- Lexer ----------------------------------------------------------------------------------

struct Token {
    enum Kind { End, Word, Quoted, OpenBrace, CloseBrace, Equals } kind = End;
    std::string text;
};

// Cuts the script into tokens on demand, one per Next call, with pos_ as its only changing state.
// It holds a view, so the script text must outlive it.
class Lexer {
  public:
    explicit Lexer(std::string_view text) : text_(text) {}

    Token Next() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        Token t;
        if (pos_ >= text_.size())
            return t;
        char c = text_[pos_];
        // An opening brace is ambiguous: it starts a block or a GUID key name. The GUID test must
        // come before the brace is consumed, as it looks at the 38 characters from here on.
        if (c == '{' && !LooksLikeGuid()) {
            ++pos_;
            t.kind = Token::OpenBrace;
        } else if (c == '}') {
            ++pos_;
            t.kind = Token::CloseBrace;
        } else if (c == '=') {
            ++pos_;
            t.kind = Token::Equals;
        } else if (c == '\'') {
            // Inside quotes, whitespace, braces and equals signs are ordinary text. A doubled
            // quote stands for one, so 'it''s' yields it's.
            t.kind = Token::Quoted;
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size())
                    throw ParseError{};  // unterminated string
                char q = text_[pos_++];
                if (q == '\'') {
                    if (pos_ < text_.size() && text_[pos_] == '\'') {  // '' is a quote
                        t.text.push_back('\'');
                        ++pos_;
                        continue;
                    }
                    break;
                }
                t.text.push_back(q);
            }
        } else {
            t.kind = Token::Word;
            if (c == '{') {  // a bare GUID key name such as {0123...}
                t.text = std::string(text_.substr(pos_, 38));
                pos_ += 38;
                return t;
            }
            while (pos_ < text_.size()) {
                char w = text_[pos_];
                // A word ends before a delimiter and leaves it for the next call, so Name{ gives a
                // word and then the brace. The branches above took the delimiters that can come
                // first, so at least one character is consumed here.
                if (std::isspace(static_cast<unsigned char>(w)) || w == '{' || w == '}' ||
                    w == '=' || w == '\'')
                    break;
                t.text.push_back(w);
                ++pos_;
            }
        }
        return t;
    }

  private:
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at the current position is a key name, not a
    // block.
    bool LooksLikeGuid() const {
        // Next calls this with pos_ inside the text, so the subtraction cannot wrap.
        if (text_.size() - pos_ < 38)
            return false;
        GUID g;
        return ParseGuid(text_.substr(pos_, 38), &g);
    }

    std::string_view text_;
    size_t pos_ = 0;
};

// ---- Parser -------------------------------------------------------------------------------------

class Parser {
  public:
    // Keeps a view of the text and a reference to the replacements, so both must outlive the
    // parser. Reading the first token can already throw ParseError, for example on an unterminated
    // quote, so construction belongs inside the caller's try block too.
    Parser(std::string_view text, const Replacements& replacements)
        : lexer_(text), replacements_(replacements) {
        Advance();
    }

    // Recursive descent with one token of lookahead: token_ is the next token not yet consumed,
    // and the parsing methods leave it just past what they read. An empty script gives an empty
    // list, which is not an error.
    std::vector<HiveNode> Script() {
        std::vector<HiveNode> hives;
        while (token_.kind != Token::End) {
            if (token_.kind != Token::Word)
                throw ParseError{};
            HiveNode hive;
            hive.root = HiveOf(token_.text);
            Advance();
            Expect(Token::OpenBrace);
            // A missing closing brace cannot loop forever: at End, Key calls Name, which throws.
            while (token_.kind != Token::CloseBrace) {
                if (token_.kind == Token::Word && EqualsNoCase(token_.text, "val"))
                    throw ParseError{};  // values belong to keys, not to a hive
                hive.keys.push_back(Key());
            }
            Advance();
            hives.push_back(std::move(hive));
        }
        return hives;
    }

  private:
    void Advance() { token_ = lexer_.Next(); }

    void Expect(Token::Kind kind) {
        if (token_.kind != kind)
            throw ParseError{};
        Advance();
    }

    static HKEY HiveOf(const std::string& name) {
        if (EqualsNoCase(name, "HKCR") || EqualsNoCase(name, "HKEY_CLASSES_ROOT"))
            return HKEY_CLASSES_ROOT;
        if (EqualsNoCase(name, "HKLM") || EqualsNoCase(name, "HKEY_LOCAL_MACHINE"))
            return HKEY_LOCAL_MACHINE;
        if (EqualsNoCase(name, "HKCU") || EqualsNoCase(name, "HKEY_CURRENT_USER"))
            return HKEY_CURRENT_USER;
        throw ParseError{};
    }

    // A key or value name: a bare word or a quoted string, with replacements applied.
    std::string Name() {
        if (token_.kind != Token::Word && token_.kind != Token::Quoted)
            throw ParseError{};
        std::string name = Substitute(token_.text);
        Advance();
        // Tested after substitution, so a replacement with empty text is caught as well. An empty
        // name would address the key's default value, which scripts set with an equals sign after
        // the key name.
        if (name.empty())
            throw ParseError{};
        return name;
    }

    KeyFlag FlagOf(const Token& t) const {
        if (t.kind != Token::Word)
            return KeyFlag::None;
        if (EqualsNoCase(t.text, "NoRemove"))
            return KeyFlag::NoRemove;
        if (EqualsNoCase(t.text, "ForceRemove"))
            return KeyFlag::ForceRemove;
        if (EqualsNoCase(t.text, "Delete"))
            return KeyFlag::Delete;
        return KeyFlag::None;
    }

    // Reads an optional flag, a name, an optional default value and an optional block, in which
    // val entries and child keys may be mixed. Children recurse, so nesting in the script is
    // recursion depth here. Values and children go to separate lists, and Register writes the
    // values first whatever their order in the script.
    KeyNode Key() {
        KeyNode key;
        key.flag = FlagOf(token_);
        if (key.flag != KeyFlag::None) {
            Advance();
            // One flag per key; a key named like a flag is written quoted.
            if (FlagOf(token_) != KeyFlag::None)
                throw ParseError{};
        }
        key.name = Name();
        if (token_.kind == Token::Equals) {
            Advance();
            key.defaultValue = ParseValue();
            key.hasDefault = true;
        }
        if (token_.kind == Token::OpenBrace) {
            Advance();
            while (token_.kind != Token::CloseBrace) {
                // An unquoted val starts a value; a child key of that name has to be quoted.
                if (token_.kind == Token::Word && EqualsNoCase(token_.text, "val")) {
                    Advance();
                    NamedValue v;
                    v.name = Name();
                    Expect(Token::Equals);
                    v.value = ParseValue();
                    key.values.push_back(std::move(v));
                } else {
                    key.children.push_back(Key());
                }
            }
            Advance();
        }
        return key;
    }

    Value ParseValue() {
        if (token_.kind != Token::Word)
            throw ParseError{};
        std::string type = token_.text;
        Advance();
        Value v;
        if (EqualsNoCase(type, "s")) {
            if (token_.kind != Token::Quoted)
                throw ParseError{};
            v.type = REG_SZ;
            v.text = Substitute(token_.text);
        } else if (EqualsNoCase(type, "d")) {
            if (token_.kind != Token::Quoted && token_.kind != Token::Word)
                throw ParseError{};
            v.type = REG_DWORD;
            v.number = Number(Substitute(token_.text));
        } else {
            throw ParseError{};
        }
        Advance();
        return v;
    }

    // Decimal or 0x hexadecimal, within 32 bits.
    static DWORD Number(const std::string& text) {
        size_t i = 0;
        unsigned base = 10;
        // The prefix counts only when something follows it. A lone 0x is read as decimal and fails
        // at the x.
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            i = 2;
        }
        if (i >= text.size())
            throw ParseError{};
        ULONGLONG value = 0;
        for (; i < text.size(); ++i) {
            char c = text[i];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = unsigned(c - '0');
            else if (base == 16 && c >= 'a' && c <= 'f')
                digit = unsigned(c - 'a' + 10);
            else if (base == 16 && c >= 'A' && c <= 'F')
                digit = unsigned(c - 'A' + 10);
            else
                throw ParseError{};
            // For 0x1F the value goes 0, 1, 1 * 16 + 15 = 31. The limit is tested after each
            // digit, so the value entering a step fits in 32 bits and the 64-bit product cannot
            // overflow, however long the text is.
            value = value * base + digit;
            if (value > 0xFFFFFFFFull)
                throw ParseError{};
        }
        return static_cast<DWORD>(value);
    }

    // Copies the text and swaps %name% for its replacement: with MODULE set to /a/b.so, %MODULE%,1
    // becomes /a/b.so,1. Inserted text is not scanned again, so a percent sign in a replacement is
    // kept as it is. A percent sign without a partner is an error; a literal one is written %%.
    std::string Substitute(const std::string& text) const {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') {
                out.push_back(text[i]);
                continue;
            }
            size_t close = text.find('%', i + 1);
            if (close == std::string::npos)
                throw ParseError{};
            std::string_view name(text.data() + i + 1, close - i - 1);
            if (name.empty()) {
                out.push_back('%');  // "%%"
            } else {
                const std::string* replacement = nullptr;
                // The loop runs to the end, so with duplicate names the last entry wins.
                for (const auto& [key, value] : replacements_)
                    if (EqualsNoCase(key, name))
                        replacement = &value;
                if (!replacement)
                    throw ParseError{};  // unknown replacement
                out += *replacement;
            }
            i = close;
        }
        return out;
    }

    Lexer lexer_;
    const Replacements& replacements_;
    Token token_;
};

// ---- Running the script ---------------------------------------------------------------------

HRESULT FromWin32(LONG err) {
    // Zero maps to S_OK, so a result can be passed on without a test; error 5 becomes 0x80070005.
    return HRESULT_FROM_WIN32(static_cast<DWORD>(err));
}

bool IsMissing(LONG err) {
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

// A tree that is already gone counts as success, so ForceRemove works on a first registration and
// unregistering can be repeated.
LONG DeleteTreeIfPresent(HKEY parent, const std::string& name) {
    LONG err = RegDeleteTreeA(parent, name.c_str());
    return IsMissing(err) ? ERROR_SUCCESS : err;
}

// An empty name addresses the default value of the key.
LONG SetValue(RegKey& key, const std::string& name, const Value& v) {
    return v.type == REG_DWORD ? key.SetDword(name, v.number) : key.SetString(name, v.text);
}

// Applies one key and then its subtree, parent before children because a child is created through
// its parent's open handle. The first failure ends the walk and is returned up through the
// recursion.
HRESULT Register(HKEY parent, const KeyNode& node) {
    // A Delete entry ends here: values and children written under it in the script are ignored.
    if (node.flag == KeyFlag::Delete)
        return FromWin32(DeleteTreeIfPresent(parent, node.name));
    if (node.flag == KeyFlag::ForceRemove) {
        LONG err = DeleteTreeIfPresent(parent, node.name);
        if (err != ERROR_SUCCESS)
            return FromWin32(err);
    }
    RegKey key;
    LONG err = key.Create(parent, node.name, KEY_ALL_ACCESS);
    if (err != ERROR_SUCCESS)
        return FromWin32(err);
    if (node.hasDefault) {
        err = SetValue(key, "", node.defaultValue);
        if (err != ERROR_SUCCESS)
            return FromWin32(err);
    }
    for (const NamedValue& v : node.values) {
        err = SetValue(key, v.name, v.value);
        if (err != ERROR_SUCCESS)
            return FromWin32(err);
    }
    for (const KeyNode& child : node.children) {
        HRESULT hr = Register(key.get(), child);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Whether the value named `name` of `key` already is `v`, type and data.
bool ValueInPlace(const RegKey& key, const std::string& name, const Value& v) {
    // One read of type and data: a value longer than the expected one cannot match.
    const size_t expected = v.type == REG_DWORD ? sizeof(DWORD) : v.text.size() + 1;
    // One byte of slack leaves room for a second terminator; for the text abc the buffer has 5
    // bytes. Data that does not fit makes the query fail, which counts as different.
    std::vector<BYTE> data(expected + 1);
    DWORD type = REG_NONE, size = static_cast<DWORD>(data.size());
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, data.data(), &size) !=
            ERROR_SUCCESS ||
        type != v.type || size > data.size())
        return false;
    if (v.type == REG_DWORD) {
        DWORD number;
        std::memcpy(&number, data.data(), sizeof number);
        return size == sizeof number && number == v.number;
    }
    // A registry string may be stored with or without its terminator, so trailing zeros are
    // dropped before comparing.
    std::string_view text(reinterpret_cast<const char*>(data.data()), size);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return text == v.text;
}

// Whether registering `node` would change nothing: every key of the script is there with the
// values it gives, and every key it deletes is gone. Keys and values the script does not name
// are not looked at.
bool InPlace(HKEY parent, const KeyNode& node) {
    // The key is opened before the flag is tested because a Delete entry is judged by the open
    // error: a missing key is in place, while one that opens, or fails for another reason such as
    // denied access, is not.
    RegKey key;
    LONG err = key.Open(parent, node.name, KEY_READ);
    if (node.flag == KeyFlag::Delete)
        return IsMissing(err);
    if (err != ERROR_SUCCESS)
        return false;
    if (node.hasDefault && !ValueInPlace(key, "", node.defaultValue))
        return false;
    for (const NamedValue& v : node.values)
        if (!ValueInPlace(key, v.name, v.value))
            return false;
    for (const KeyNode& child : node.children)
        if (!InPlace(key.get(), child))
            return false;
    return true;
}

bool InPlace(const std::vector<HiveNode>& hives) {
    for (const HiveNode& hive : hives)
        for (const KeyNode& key : hive.keys)
            if (!InPlace(hive.root, key))
                return false;
    return true;
}

// Takes back one key of the script. An unflagged or ForceRemove key is deleted with its whole
// subtree, including entries the script does not name, so the walk visits children just for
// NoRemove keys.
HRESULT Unregister(HKEY parent, const KeyNode& node) {
    if (node.flag == KeyFlag::Delete)
        return S_OK;  // a registration-time action only
    if (node.flag != KeyFlag::NoRemove)
        return FromWin32(DeleteTreeIfPresent(parent, node.name));
    // A kept key loses only what the script put into it.
    RegKey key;
    LONG err = key.Open(parent, node.name, KEY_ALL_ACCESS);
    // Without this key there are no values or children to remove either.
    if (IsMissing(err))
        return S_OK;
    if (err != ERROR_SUCCESS)
        return FromWin32(err);
    for (const NamedValue& v : node.values) {
        err = RegDeleteValueA(key.get(), v.name.c_str());
        if (err != ERROR_SUCCESS && !IsMissing(err))
            return FromWin32(err);
    }
    for (const KeyNode& child : node.children) {
        HRESULT hr = Unregister(key.get(), child);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Major and minor are written in hexadecimal, so version 1.10 gives the key part 1.a. The longest
// form, ffff.ffff, takes 10 bytes with its terminator and fits the buffer.
std::string TypeLibVersionKey(REFGUID libid, WORD major, WORD minor) {
    char version[16];
    std::snprintf(version, sizeof version, "%x.%x", unsigned(major), unsigned(minor));
    return "TypeLib\\" + GuidToString(libid) + "\\" + version;
}

// Removes `subKey` when nothing is left in it.
LONG DeleteIfEmpty(HKEY parent, const std::string& subKey) {
    RegKey key;
    LONG err = key.Open(parent, subKey, KEY_READ);
    if (IsMissing(err))
        return ERROR_SUCCESS;
    if (err != ERROR_SUCCESS)
        return err;
    bool empty = key.SubKeys().empty() && key.Values().empty();
    // Closed first, so that the deletion does not run while this function's own handle is open on
    // the key.
    key.Close();
    if (!empty)
        return ERROR_SUCCESS;
    err = RegDeleteKeyA(parent, subKey.c_str());
    return IsMissing(err) ? ERROR_SUCCESS : err;
}

std::string CategoriesKey(REFCLSID clsid) {
    return "CLSID\\" + GuidToString(clsid) + "\\Implemented Categories";
}

}  // namespace

HRESULT RunRegistrationScript(std::string_view script, bool registering,
                              const Replacements& replacements) {
    try {
        // Declared outside the block below so that it lives until the function returns, past the
        // parse and the transaction. Unregistering leaves it empty.
        std::optional<detail::RegistrarCall> noted;
        if (registering) {
            detail::RegistrationCall call;
            call.script = std::string(script);
            call.replacements = replacements;
            noted.emplace(std::move(call));
        }
        std::vector<HiveNode> hives;
        try {
            hives = Parser(script, replacements).Script();
        } catch (const ParseError&) {
            return E_INVALIDARG;
        }
        return RunRegistryTransaction([&]() -> HRESULT {
            // A registration already in place is left alone: rewriting it would delete and
            // re-create its ForceRemove keys under other processes that are reading them.
            if (registering && InPlace(hives))
                return S_OK;
            for (const HiveNode& hive : hives) {
                for (const KeyNode& key : hive.keys) {
                    HRESULT hr =
                        registering ? Register(hive.root, key) : Unregister(hive.root, key);
                    if (FAILED(hr))
                        return hr;
                }
            }
            return S_OK;
        });
    } catch (const std::bad_alloc&) {
        // Exceptions end here and become result codes; this handler must stand before the
        // catch-all to be reached.
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// Stores the name as the default value of the version key and the path as that of its 0\linux
// subkey. Registry failures that the steps below detect are reported as TYPE_E_REGISTRYACCESS, not
// as the underlying Win32 code.
HRESULT RegisterTypeLibrary(REFGUID libid, WORD major, WORD minor, const std::string& name,
                            const std::string& path) {
    if (path.empty())
        return E_INVALIDARG;
    try {
        detail::RegistrationCall call;
        call.kind = detail::RegistrationCall::Kind::TypeLibrary;
        call.libid = libid;
        call.major = major;
        call.minor = minor;
        call.name = name;
        call.path = path;
        const detail::RegistrarCall noted(std::move(call));
        const std::string versionKey = TypeLibVersionKey(libid, major, minor);
        return RunRegistryTransaction([&]() -> HRESULT {
            // Written only when different, so a registration in place costs no write.
            auto setDefault = [](RegKey& key, const std::string& text) {
                return key.GetString("") == text ? ERROR_SUCCESS : key.SetString("", text);
            };
            RegKey version;
            // Full access is asked for because the default value may have to be written through
            // this handle.
            if (version.Open(HKEY_CLASSES_ROOT, versionKey, KEY_ALL_ACCESS) != ERROR_SUCCESS &&
                version.Create(HKEY_CLASSES_ROOT, versionKey) != ERROR_SUCCESS)
                return TYPE_E_REGISTRYACCESS;
            if (setDefault(version, name) != ERROR_SUCCESS)
                return TYPE_E_REGISTRYACCESS;
            RegKey platform;
            if (platform.Open(version.get(), "0\\linux", KEY_ALL_ACCESS) != ERROR_SUCCESS &&
                platform.Create(version.get(), "0\\linux") != ERROR_SUCCESS)
                return TYPE_E_REGISTRYACCESS;
            if (setDefault(platform, path) != ERROR_SUCCESS)
                return TYPE_E_REGISTRYACCESS;
            return S_OK;
        });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// Deletes the version key with its subtree first, then the library key if that left it empty. The
// order matters: tested earlier, the library key would still contain this version.
HRESULT UnregisterTypeLibrary(REFGUID libid, WORD major, WORD minor) {
    try {
        return RunRegistryTransaction([&]() -> HRESULT {
            // Unregistering what is not registered succeeds, so unregistration can be repeated.
            if (DeleteTreeIfPresent(HKEY_CLASSES_ROOT, TypeLibVersionKey(libid, major, minor)) !=
                ERROR_SUCCESS)
                return TYPE_E_REGISTRYACCESS;
            // Other versions of the library keep its key.
            if (DeleteIfEmpty(HKEY_CLASSES_ROOT, "TypeLib\\" + GuidToString(libid)) !=
                ERROR_SUCCESS)
                return TYPE_E_REGISTRYACCESS;
            return S_OK;
        });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// A category is registered by the mere existence of a key named after its GUID; no value is
// written. An empty list writes nothing and is no error.
HRESULT RegisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& categories) {
    try {
        detail::RegistrationCall call;
        call.kind = detail::RegistrationCall::Kind::Categories;
        call.clsid = clsid;
        call.categories = categories;
        const detail::RegistrarCall noted(std::move(call));
        const std::string base = CategoriesKey(clsid);
        return RunRegistryTransaction([&]() -> HRESULT {
            for (const CATID& cat : categories) {
                const std::string path = base + "\\" + GuidToString(cat);
                RegKey key;
                if (key.Open(HKEY_CLASSES_ROOT, path) == ERROR_SUCCESS)
                    continue;  // in place: no write
                LONG err = key.Create(HKEY_CLASSES_ROOT, path);
                if (err != ERROR_SUCCESS)
                    return FromWin32(err);
            }
            return S_OK;
        });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// Removes the listed category keys, then the Implemented Categories key if nothing else is left in
// it. With an empty list that last step still runs.
HRESULT UnregisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& categories) {
    try {
        const std::string base = CategoriesKey(clsid);
        return RunRegistryTransaction([&]() -> HRESULT {
            for (const CATID& cat : categories) {
                LONG err = DeleteTreeIfPresent(HKEY_CLASSES_ROOT, base + "\\" + GuidToString(cat));
                if (err != ERROR_SUCCESS)
                    return FromWin32(err);
            }
            LONG err = DeleteIfEmpty(HKEY_CLASSES_ROOT, base);
            return err == ERROR_SUCCESS ? S_OK : FromWin32(err);
        });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

namespace detail {

// Compares a recorded call with the registry by reading alone. A key that cannot be opened counts
// as not in place, whatever the reason, except where a script entry deletes it.
bool RegistrationCallInPlace(const RegistrationCall& call) {
    switch (call.kind) {
        case RegistrationCall::Kind::Script: {
            std::vector<HiveNode> hives;
            try {
                hives = Parser(call.script, call.replacements).Script();
            } catch (const ParseError&) {
                // A script that does not parse cannot be in place, as RunRegistrationScript
                // refuses it before writing.
                return false;
            }
            return InPlace(hives);
        }
        case RegistrationCall::Kind::Categories: {
            const std::string base = CategoriesKey(call.clsid);
            for (const CATID& cat : call.categories) {
                RegKey key;
                if (key.Open(HKEY_CLASSES_ROOT, base + "\\" + GuidToString(cat)) != ERROR_SUCCESS)
                    return false;
            }
            return true;
        }
        case RegistrationCall::Kind::TypeLibrary: {
            RegKey version, platform;
            // The order of the tests matters: platform is opened through the handle of version,
            // which must be open by then.
            return version.Open(HKEY_CLASSES_ROOT,
                                TypeLibVersionKey(call.libid, call.major, call.minor)) ==
                       ERROR_SUCCESS &&
                   version.GetString("") == call.name &&
                   platform.Open(version.get(), "0\\linux") == ERROR_SUCCESS &&
                   platform.GetString("") == call.path;
        }
    }
    return false;
}

}  // namespace detail
}  // namespace wren
