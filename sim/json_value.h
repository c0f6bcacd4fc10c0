// A JSON document as the description reader walks it: the values nlohmann::json would read from
// the same text (the same number types, objects ordered by key, the last of duplicate keys), read
// in one pass with one allocation per container instead of a node per member.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wren::sim {

class JsonValue {
  public:
    enum class Kind : uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
    struct Member;

    JsonValue() = default;
    JsonValue(const JsonValue& other) = default;
    JsonValue(JsonValue&& other) noexcept = default;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    static JsonValue String(std::string text);
    // An object of these members: ordered by key, the last of equal keys kept.
    static JsonValue Object(std::vector<Member> members);

    Kind kind() const { return kind_; }
    bool is_object() const { return kind_ == Kind::Object; }
    bool is_array() const { return kind_ == Kind::Array; }
    bool is_string() const { return kind_ == Kind::String; }
    bool is_boolean() const { return kind_ == Kind::Boolean; }
    bool is_number() const {
        return kind_ == Kind::Integer || kind_ == Kind::Unsigned || kind_ == Kind::Float;
    }
    bool is_number_integer() const { return kind_ == Kind::Integer || kind_ == Kind::Unsigned; }
    bool is_number_unsigned() const { return kind_ == Kind::Unsigned; }

    // Numbers converted as nlohmann::json's get<>() converts them.
    long long AsInteger() const;
    unsigned long long AsUnsigned() const;
    double AsDouble() const;
    bool AsBool() const { return boolean_; }
    const std::string& AsString() const { return text_; }

    // Elements of an array, members of an object (empty for anything else).
    const std::vector<Member>& members() const { return members_; }
    size_t size() const;
    const JsonValue& operator[](size_t i) const;
    // The member of an object with this key, or null.
    const JsonValue* Find(std::string_view key) const;
    // The index of that member in members(), or npos.
    size_t IndexOf(std::string_view key) const;

    // As nlohmann::json's dump() writes it (for messages).
    std::string Dump() const;

  private:
    friend class JsonReader;
    // Containers nested this deep or deeper are taken apart without recursion.
    static constexpr uint32_t kDeepNesting = 64;
    // A container of the `count` members from `first` on (moved from there).
    static JsonValue Container(Kind kind, Member* first, size_t count);
    void Release() noexcept;
    void Reset();

    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    long long integer_ = 0;
    unsigned long long unsigned_ = 0;
    double float_ = 0;
    uint32_t depth_ = 0;  // levels of containers: 0 for a scalar, 1 for a flat container
    std::string text_;
    std::vector<Member> members_;  // elements of an array have empty keys
};

struct JsonValue::Member {
    std::string key;
    JsonValue value;
};

inline size_t JsonValue::size() const {
    return members_.size();
}

// Parses a whole document (nothing but white space after it). False for anything that is not
// valid JSON to nlohmann::json::parse; *out is then unspecified.
bool ParseJson(std::string_view text, JsonValue* out);

// The document as nlohmann::json::parse reads it; what that refuses throws its parse_error (so
// that the message is the same).
JsonValue ReadJson(std::string_view text);

}  // namespace wren::sim
