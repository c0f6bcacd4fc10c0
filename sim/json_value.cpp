/*
 * Holds a JSON value as a tree and converts between that tree and text. ReadJson tries JsonReader
 * first and turns to nlohmann::json only when the reader refuses the text; ParseJson stops at the
 * refusal. Objects and arrays with members are built by Container, which sorts an object's members
 * by key, drops repeated keys and records the nesting depth. IndexOf relies on that order for its
 * binary search, and Release on that depth to choose how to take a tree apart. Dump goes the other
 * way, through an nlohmann::json copy.
 */
#include "sim/json_value.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/hex_digit.h"

namespace wren::sim {

// The copy is complete before the old contents go, so other may lie inside this value's own tree,
// and a copy that throws leaves this value as it was.
JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other)
        *this = JsonValue(other);
    return *this;
}

// Here other must not lie inside this value's own tree, because Release may take it apart before
// its fields are read. Afterwards other still has its kind, numbers and depth, so code that goes
// on using it calls Reset first, as Document does.
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this != &other) {
        Release();
        kind_ = other.kind_;
        boolean_ = other.boolean_;
        integer_ = other.integer_;
        unsigned_ = other.unsigned_;
        float_ = other.float_;
        depth_ = other.depth_;
        text_ = std::move(other.text_);
        members_ = std::move(other.members_);
    }
    return *this;
}

JsonValue::~JsonValue() {
    Release();
}

// Takes deeply nested containers apart level by level, so that their destruction does not unwind
// one stack frame per level.
void JsonValue::Release() noexcept {
    // Below the limit the ordinary recursive destruction of members_ is cheap enough in stack, and
    // the extra list is spared.
    if (depth_ < kDeepNesting)
        return;
    std::vector<Member> pending = std::move(members_);
    members_.clear();
    // Each member hands its children to pending before it is destroyed, so its own destructor
    // finds nothing to descend into. For a chain of arrays that each hold just the next one,
    // pending never has more than one entry.
    while (!pending.empty()) {
        Member m = std::move(pending.back());
        pending.pop_back();
        for (Member& child : m.value.members_) pending.push_back(std::move(child));
        m.value.members_.clear();
    }
}

// Release has to run before depth_ becomes 0, since it reads depth_; otherwise members_.clear()
// would destroy a deep tree recursively.
void JsonValue::Reset() {
    Release();
    kind_ = Kind::Null;
    boolean_ = false;
    integer_ = 0;
    unsigned_ = 0;
    float_ = 0;
    depth_ = 0;
    text_.clear();
    members_.clear();
}

JsonValue JsonValue::String(std::string text) {
    JsonValue v;
    v.kind_ = Kind::String;
    v.text_ = std::move(text);
    return v;
}

JsonValue JsonValue::Object(std::vector<Member> members) {
    return Container(Kind::Object, members.data(), members.size());
}

// Moves the members out of first[0 .. count), so the caller may only discard or overwrite that
// range afterwards. Arrays keep their order and skip the sorting.
JsonValue JsonValue::Container(Kind kind, Member* first, size_t count) {
    JsonValue v;
    v.kind_ = kind;
    // The comparison is strict, so two equal neighbouring keys also count as unordered and reach
    // the branch that removes duplicates.
    bool ordered = true;
    if (kind == Kind::Object)
        for (size_t i = 1; i < count && ordered; ++i) ordered = first[i - 1].key < first[i].key;
    if (ordered) {
        v.members_.assign(std::make_move_iterator(first), std::make_move_iterator(first + count));
    } else {
        // As a std::map fills: ordered by key, a later equal key replacing the earlier value.
        std::vector<uint32_t> order(count);
        for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
        const auto less = [&](uint32_t a, uint32_t b) { return first[a].key < first[b].key; };
        // Both sorts are stable, which the loop below needs: among equal keys the one that came
        // last in the input must stay last. The insertion sort keeps this by swapping only on
        // strictly less.
        if (count <= 32) {
            for (size_t i = 1; i < count; ++i)
                for (size_t j = i; j > 0 && less(order[j], order[j - 1]); --j)
                    std::swap(order[j], order[j - 1]);
        } else {
            std::stable_sort(order.begin(), order.end(), less);
        }
        // Only the last of each run of equal keys is kept. For b=1, a=2, b=3 the order is 1, 0, 2:
        // a=2 is taken, b=1 is skipped because the next key is also b, and b=3 is taken. The test
        // looks only forward, so it never reads a key that has been moved out.
        v.members_.reserve(count);
        for (size_t i = 0; i < count; ++i)
            if (i + 1 == count || first[order[i + 1]].key != first[order[i]].key)
                v.members_.push_back(std::move(first[order[i]]));
    }
    // A scalar has depth 0 and an empty container 1, so [[1],2] has depth 2. Reading the
    // children's stored depths avoids walking the tree.
    uint32_t depth = 0;
    for (const Member& m : v.members_) depth = std::max(depth, m.value.depth_);
    v.depth_ = depth + 1;
    return v;
}

// Floats are cut toward zero (2.9 gives 2) and must fit in long long, as the language defines no
// result beyond it. An unsigned value above the signed maximum wraps: 18446744073709551615 gives
// -1.
long long JsonValue::AsInteger() const {
    switch (kind_) {
        case Kind::Unsigned:
            return static_cast<long long>(unsigned_);
        case Kind::Float:
            return static_cast<long long>(float_);
        default:
            return integer_;
    }
}

// A negative integer wraps modulo 2^64, so -1 gives 18446744073709551615. Callers that care should
// look at the kind first.
unsigned long long JsonValue::AsUnsigned() const {
    switch (kind_) {
        case Kind::Integer:
            return static_cast<unsigned long long>(integer_);
        case Kind::Float:
            return static_cast<unsigned long long>(float_);
        default:
            return unsigned_;
    }
}

// Integers beyond 2^53 may be rounded: 9007199254740993 gives 9007199254740992.
double JsonValue::AsDouble() const {
    switch (kind_) {
        case Kind::Integer:
            return static_cast<double>(integer_);
        case Kind::Unsigned:
            return static_cast<double>(unsigned_);
        default:
            return float_;
    }
}

// The index is not checked, so i must be below the number of members. On an object it counts in
// key order, which is also what IndexOf returns.
const JsonValue& JsonValue::operator[](size_t i) const {
    return members_[i].value;
}

size_t JsonValue::IndexOf(std::string_view key) const {
    // Array elements sit in the same list with empty keys, so without this test a search for an
    // empty key would find element 0.
    if (kind_ != Kind::Object)
        return std::string::npos;
    // Few members are scanned in turn, and comparing lengths first skips most byte comparisons.
    if (members_.size() <= 16) {
        for (size_t i = 0; i < members_.size(); ++i)
            if (members_[i].key.size() == key.size() &&
                std::char_traits<char>::compare(members_[i].key.data(), key.data(), key.size()) ==
                    0)
                return i;
        return std::string::npos;
    }
    // The binary search is right only while members_ is sorted by key, as Container leaves it.
    auto it = std::lower_bound(members_.begin(), members_.end(), key,
                               [](const Member& m, std::string_view k) { return m.key < k; });
    if (it == members_.end() || it->key != key)
        return std::string::npos;
    return static_cast<size_t>(it - members_.begin());
}

// The pointer leads into members_, so it holds only until this value is changed or destroyed.
const JsonValue* JsonValue::Find(std::string_view key) const {
    const size_t i = IndexOf(key);
    return i == std::string::npos ? nullptr : &members_[i].value;
}

namespace {

// Signed and unsigned integers stay separate kinds, so that a value above the signed maximum is
// written with its own digits.
nlohmann::json ToNlohmann(const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::Null:
            return nullptr;
        case JsonValue::Kind::Boolean:
            return v.AsBool();
        case JsonValue::Kind::Integer:
            return static_cast<nlohmann::json::number_integer_t>(v.AsInteger());
        case JsonValue::Kind::Unsigned:
            return static_cast<nlohmann::json::number_unsigned_t>(v.AsUnsigned());
        case JsonValue::Kind::Float:
            return v.AsDouble();
        case JsonValue::Kind::String:
            return v.AsString();
        case JsonValue::Kind::Array: {
            nlohmann::json a = nlohmann::json::array();
            for (const JsonValue::Member& m : v.members()) a.push_back(ToNlohmann(m.value));
            return a;
        }
        case JsonValue::Kind::Object: {
            nlohmann::json o = nlohmann::json::object();
            for (const JsonValue::Member& m : v.members()) o[m.key] = ToNlohmann(m.value);
            return o;
        }
    }
    return nullptr;
}

}  // namespace

// Without arguments dump() writes one compact line, and it throws when a string is not valid
// UTF-8. ReadString admits only well-formed text, but String stores what it is given unchecked.
std::string JsonValue::Dump() const {
    return ToNlohmann(*this).dump();
}

// The reader: a loop over an explicit stack of the containers being read, so that nesting costs
// heap, not stack. The members of every open container wait on one list, and a container takes
// its own when it closes.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // Reads exactly one value with optional white space around it. It returns false at the first
    // departure from the grammar and writes *out only on success.
    bool Document(JsonValue* out) {
        // A byte order mark may lead the text.
        if (p_ < end_ && static_cast<unsigned char>(*p_) == 0xEF) {
            if (end_ - p_ < 3 || static_cast<unsigned char>(p_[1]) != 0xBB ||
                static_cast<unsigned char>(p_[2]) != 0xBF)
                return false;
            p_ += 3;
        }
        struct Open {
            bool object;
            size_t first;  // its first member on pending
        };
        // The last entry of pending is always the slot waiting for the next value. For {"a":[1,2]}
        // the object opens with first 0 and slot a, and the array with first 1. Its close takes
        // entries 1 and 2 and cuts pending back to one, which leaves slot a last, ready to receive
        // the array.
        std::vector<Open> open;
        std::vector<JsonValue::Member> pending;
        pending.reserve(64);
        JsonValue value;
        for (;;) {
            // A value.
            SkipSpace();
            if (p_ >= end_)
                return false;
            bool complete = true;
            switch (*p_) {
                case '{':
                    ++p_;
                    SkipSpace();
                    if (p_ < end_ && *p_ == '}') {
                        ++p_;
                        // Setting kind and depth is enough for an empty container, because value
                        // has been reset and has no members.
                        value.kind_ = JsonValue::Kind::Object;
                        value.depth_ = 1;
                        break;
                    }
                    open.push_back({true, pending.size()});
                    pending.emplace_back();
                    if (!Key(&pending.back().key))
                        return false;
                    complete = false;
                    break;
                case '[':
                    ++p_;
                    SkipSpace();
                    if (p_ < end_ && *p_ == ']') {
                        ++p_;
                        value.kind_ = JsonValue::Kind::Array;
                        value.depth_ = 1;
                        break;
                    }
                    open.push_back({false, pending.size()});
                    pending.emplace_back();
                    complete = false;
                    break;
                case '"':
                    value.kind_ = JsonValue::Kind::String;
                    if (!ReadString(&value.text_))
                        return false;
                    break;
                case 't':
                    value.kind_ = JsonValue::Kind::Boolean;
                    value.boolean_ = true;
                    if (!Literal("true"))
                        return false;
                    break;
                case 'f':
                    // boolean_ is already false here: value is either new or has been through
                    // Reset. The null case relies on the same for its kind.
                    value.kind_ = JsonValue::Kind::Boolean;
                    if (!Literal("false"))
                        return false;
                    break;
                case 'n':
                    if (!Literal("null"))
                        return false;
                    break;
                default:
                    if (!Number(&value))
                        return false;
                    break;
            }
            // A container has just opened and its first slot is ready, so the outer loop goes on
            // to read that slot's value.
            if (!complete)
                continue;
            // Where the value goes, and what follows it; closing containers complete values too.
            for (;;) {
                // With nothing open this is the outermost value, and anything but white space
                // after it refuses the whole text.
                if (open.empty()) {
                    SkipSpace();
                    if (p_ != end_)
                        return false;
                    *out = std::move(value);
                    return true;
                }
                pending.back().value = std::move(value);
                // Moving leaves the kind, numbers and depth behind, and the cases above set only
                // the fields they need, so stale ones must go.
                value.Reset();
                SkipSpace();
                if (p_ >= end_)
                    return false;
                const Open top = open.back();
                if (*p_ == ',') {
                    ++p_;
                    pending.emplace_back();
                    // A key has to follow the comma, so {"a":1,} fails here. In an array, [1,]
                    // fails when the outer loop finds the bracket where a value should start.
                    if (top.object && !Key(&pending.back().key))
                        return false;
                    break;
                }
                if (*p_ != (top.object ? '}' : ']'))
                    return false;
                ++p_;
                // The finished container becomes the current value, and the inner loop runs again
                // to store it in its parent or return it. One pass can thus close several levels,
                // as in ]]].
                value = JsonValue::Container(
                    top.object ? JsonValue::Kind::Object : JsonValue::Kind::Array,
                    pending.data() + top.first, pending.size() - top.first);
                // Drops the entries that Container has emptied; this must wait until it returns,
                // since it reads them in place.
                pending.resize(top.first);
                open.pop_back();
            }
        }
    }

    // What nlohmann::json read where this reader refused (which it should not).
    static JsonValue FromNlohmann(const nlohmann::json& j) {
        // Recurses once per level of nesting. Object members pass through Object, so they get the
        // same order and depth as those from Document.
        JsonValue v;
        switch (j.type()) {
            case nlohmann::json::value_t::object: {
                std::vector<JsonValue::Member> members;
                for (auto it = j.begin(); it != j.end(); ++it)
                    members.push_back({it.key(), FromNlohmann(it.value())});
                return JsonValue::Object(std::move(members));
            }
            case nlohmann::json::value_t::array: {
                std::vector<JsonValue::Member> elements;
                for (const nlohmann::json& e : j) elements.push_back({"", FromNlohmann(e)});
                return JsonValue::Container(JsonValue::Kind::Array, elements.data(),
                                            elements.size());
            }
            case nlohmann::json::value_t::string:
                v.kind_ = JsonValue::Kind::String;
                v.text_ = j.get<std::string>();
                break;
            case nlohmann::json::value_t::boolean:
                v.kind_ = JsonValue::Kind::Boolean;
                v.boolean_ = j.get<bool>();
                break;
            case nlohmann::json::value_t::number_integer:
                v.kind_ = JsonValue::Kind::Integer;
                v.integer_ = j.get<long long>();
                break;
            case nlohmann::json::value_t::number_unsigned:
                v.kind_ = JsonValue::Kind::Unsigned;
                v.unsigned_ = j.get<unsigned long long>();
                break;
            case nlohmann::json::value_t::number_float:
                v.kind_ = JsonValue::Kind::Float;
                v.float_ = j.get<double>();
                break;
            // Null adds nothing to v.
            default:
                break;
        }
        return v;
    }

  private:
    void SkipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    // A member's key and its colon.
    bool Key(std::string* key) {
        SkipSpace();
        if (p_ >= end_ || *p_ != '"' || !ReadString(key))
            return false;
        SkipSpace();
        if (p_ >= end_ || *p_ != ':')
            return false;
        ++p_;
        return true;
    }

    bool Literal(std::string_view word) {
        // The length is tested first so that the view cannot reach past end_. A longer word such
        // as truex passes here, but Document then refuses the x.
        if (static_cast<size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    // Four hex digits after "\u".
    bool Code(unsigned* code) {
        if (end_ - p_ < 4)
            return false;
        // p_ moves on only after all four digits are good. For 00e9 the value grows 0, 0, 14, 233.
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = wren::HexDigitValue(p_[i]);
            if (d < 0)
                return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        p_ += 4;
        *code = v;
        return true;
    }
    static void AppendUtf8(unsigned cp, std::string* out) {
        // The lead byte tells the length and each further byte carries six bits: U+00E9 becomes C3
        // A9. Callers keep surrogates out, as nothing here tests for them.
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    // After the backslash.
    bool Escape(std::string* out) {
        if (p_ >= end_)
            return false;
        const char c = *p_++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out->push_back(c);
                return true;
            case 'b':
                out->push_back('\b');
                return true;
            case 'f':
                out->push_back('\f');
                return true;
            case 'n':
                out->push_back('\n');
                return true;
            case 'r':
                out->push_back('\r');
                return true;
            case 't':
                out->push_back('\t');
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        unsigned cp = 0;
        if (!Code(&cp))
            return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return false;  // a low surrogate alone
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                return false;
            p_ += 2;
            if (!Code(&low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            // Each half gives ten bits. For D83D and DE00 that is 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(cp, out);
        return true;
    }
    // One well-formed UTF-8 sequence (no overlong forms, no surrogates, at most U+10FFFF).
    bool Utf8(std::string* out) {
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(p_[i]); };
        const unsigned char c = byte(0);
        // The lead byte narrows only the second byte. After E0 or F0 a lower one would be an
        // overlong form, after ED a higher one would be a surrogate, and after F4 a higher one
        // would pass U+10FFFF. C0 and C1 can only start overlong forms and match no branch.
        unsigned char lo = 0x80, hi = 0xBF;
        size_t length = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        // The whole sequence must lie within the text before its later bytes are read.
        if (static_cast<size_t>(end_ - p_) < length)
            return false;
        if (byte(1) < lo || byte(1) > hi)
            return false;
        for (size_t i = 2; i < length; ++i)
            if (byte(i) < 0x80 || byte(i) > 0xBF)
                return false;
        out->append(p_, length);
        p_ += length;
        return true;
    }
    // At the opening quote.
    bool ReadString(std::string* out) {
        ++p_;
        // Most strings are plain characters to the closing quote.
        const char* run = p_;
        while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
               static_cast<unsigned char>(*p_) < 0x80)
            ++p_;
        out->assign(run, static_cast<size_t>(p_ - run));
        if (p_ < end_ && *p_ == '"') {
            ++p_;
            return true;
        }
        // Carries on from the plain prefix already in out. Each turn appends a plain run and then
        // one escape or one multi-byte sequence, until the closing quote; reaching the end of the
        // text first is a failure.
        for (;;) {
            const char* run = p_;
            while (p_ < end_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
                    break;
                ++p_;
            }
            out->append(run, static_cast<size_t>(p_ - run));
            if (p_ >= end_)
                return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20)
                return false;  // control characters must be escaped
            if (c == '\\') {
                ++p_;
                if (!Escape(out))
                    return false;
            } else if (!Utf8(out)) {
                return false;
            }
        }
    }

    static bool Digit(char c) { return c >= '0' && c <= '9'; }
    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, typed as nlohmann::json types it: an integer
    // is signed when negative, unsigned otherwise, and a float when it does not fit.
    bool Number(JsonValue* out) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative)
            ++p_;
        if (p_ >= end_ || !Digit(*p_))
            return false;
        // A leading zero ends the integer part, so 01 stops before the 1, which Document then
        // refuses.
        if (*p_ == '0')
            ++p_;
        else
            while (p_ < end_ && Digit(*p_)) ++p_;
        // Counts digits without the sign: for -42 it is 3 - 1 = 2.
        const size_t integerDigits = static_cast<size_t>(p_ - start) - (negative ? 1 : 0);
        bool integer = true;
        if (p_ < end_ && *p_ == '.') {
            integer = false;
            ++p_;
            if (p_ >= end_ || !Digit(*p_))
                return false;
            while (p_ < end_ && Digit(*p_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ >= end_ || !Digit(*p_))
                return false;
            while (p_ < end_ && Digit(*p_)) ++p_;
        }
        // Eighteen digits are at most 999999999999999999, below the limits of both 64-bit types,
        // so this loop cannot overflow and needs no check.
        if (integer && integerDigits <= 18) {
            unsigned long long v = 0;
            for (const char* d = start + (negative ? 1 : 0); d < p_; ++d)
                v = v * 10 + static_cast<unsigned>(*d - '0');
            if (negative) {
                out->kind_ = JsonValue::Kind::Integer;
                out->integer_ = -static_cast<long long>(v);
            } else {
                out->kind_ = JsonValue::Kind::Unsigned;
                out->unsigned_ = v;
            }
            return true;
        }
        // The strto functions need a terminating zero, which the viewed text need not have at this
        // place.
        std::string token(start, p_);
        if (integer) {
            char* end = nullptr;
            // strtoll and strtoull set errno on overflow but never clear it. An integer that does
            // not fit falls through to strtod: 18446744073709551616 becomes a float.
            errno = 0;
            if (negative) {
                const long long v = std::strtoll(token.c_str(), &end, 10);
                if (errno == 0) {
                    out->kind_ = JsonValue::Kind::Integer;
                    out->integer_ = v;
                    return true;
                }
            } else {
                const unsigned long long v = std::strtoull(token.c_str(), &end, 10);
                if (errno == 0) {
                    out->kind_ = JsonValue::Kind::Unsigned;
                    out->unsigned_ = v;
                    return true;
                }
            }
        }
        // strtod reads the decimal point of the C locale in force.
        const char point = *std::localeconv()->decimal_point;
        if (point != '.')
            std::replace(token.begin(), token.end(), '.', point);
        char* end = nullptr;
        const double d = std::strtod(token.c_str(), &end);
        // A number too large for a double, such as 1e400, gives infinity and is refused; one too
        // small to represent is accepted as what strtod returns.
        if (!std::isfinite(d))
            return false;
        out->kind_ = JsonValue::Kind::Float;
        out->float_ = d;
        return true;
    }

    const char* p_;
    const char* end_;
};

// Gives only a yes or no. On false *out keeps its earlier contents.
bool ParseJson(std::string_view text, JsonValue* out) {
    return JsonReader(text).Document(out);
}

// For text that both parsers refuse, parse throws and the exception goes to the caller, so a
// returned value always comes from accepted text.
JsonValue ReadJson(std::string_view text) {
    JsonValue v;
    if (ParseJson(text, &v))
        return v;
    // Refused: nlohmann::json says why, in its own words.
    const nlohmann::json j = nlohmann::json::parse(text);
    return JsonReader::FromNlohmann(j);
}

}  // namespace wren::sim
