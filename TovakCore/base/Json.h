#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// A JSON document whose shape is not fixed in advance. The one JSON codec of the whole tree.
//
// Numbers are held as doubles, as the protocol peers expect; an integer literal that fits in 64 bits
// additionally keeps its exact value, so ids and sizes above 2^53 survive a round trip.
class Json {
public:
    enum class Type { Bool, Number, String, Array, Object, Null };
    using Array = std::vector<Json>;
    using Object = std::map<std::string, Json, std::less<>>;

    // Nesting deeper than this is refused by the parser instead of exhausting the stack.
    static constexpr int maxDepth = 512;

    struct WriteOptions {
        bool sortKeys = true;       // objects are ordered maps, so keys always come out sorted
        bool pretty = false;        // two-space indent and " : " between key and value
        bool escapeSlashes = false; // "/" is written as itself unless asked
    };

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool value) : type_(Type::Bool), bool_(value) {}
    Json(double value) : type_(Type::Number), number_(value) {}
    Json(int value) : Json(static_cast<long long>(value)) {}
    Json(long value) : Json(static_cast<long long>(value)) {}
    Json(long long value) : type_(Type::Number), number_(static_cast<double>(value)), exact_(true), int_(value) {}
    Json(unsigned value) : Json(static_cast<long long>(value)) {}
    Json(unsigned long value);
    Json(unsigned long long value);
    Json(std::string value) : type_(Type::String), string_(std::move(value)) {}
    Json(std::string_view value) : type_(Type::String), string_(value) {}
    Json(const char* value) : type_(Type::String), string_(value) {}
    Json(Array value) : type_(Type::Array), array_(std::move(value)) {}
    Json(Object value) : type_(Type::Object), object_(std::move(value)) {}

    static Json array(std::initializer_list<Json> items = {}) { return Json(Array(items)); }
    static Json object(std::initializer_list<std::pair<const std::string, Json>> members = {}) {
        return Json(Object(members));
    }

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isBool() const { return type_ == Type::Bool; }
    bool isNumber() const { return type_ == Type::Number; }
    bool isString() const { return type_ == Type::String; }
    bool isArray() const { return type_ == Type::Array; }
    bool isObject() const { return type_ == Type::Object; }

    // Typed reads: nothing when the value is of another case. A number is never a boolean and a
    // string of digits is never a number.
    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    // Truncated toward zero; nothing for non-numbers, non-finite numbers and values outside int64.
    std::optional<std::int64_t> integer() const;
    std::optional<std::string> string() const;
    const std::string* stringPtr() const { return type_ == Type::String ? &string_ : nullptr; }
    const Array* arrayPtr() const { return type_ == Type::Array ? &array_ : nullptr; }
    const Object* objectPtr() const { return type_ == Type::Object ? &object_ : nullptr; }
    Array* arrayPtr() { return type_ == Type::Array ? &array_ : nullptr; }
    Object* objectPtr() { return type_ == Type::Object ? &object_ : nullptr; }

    // The member under `key`; nullptr when this is not an object or has no such member.
    const Json* find(std::string_view key) const;
    // Convenience: the member's string, or nothing.
    std::optional<std::string> stringAt(std::string_view key) const;
    std::optional<std::int64_t> integerAt(std::string_view key) const;
    std::optional<bool> boolAt(std::string_view key) const;

    // Mutation helpers for building messages. set() turns a non-object into an empty object first.
    Json& set(std::string key, Json value);
    Json& push(Json value);

    // Bytes to JSON; nothing when the bytes are not one JSON document (fragments allowed; UTF-8,
    // UTF-16 and UTF-32 detected as the platform reader does).
    static std::optional<Json> parse(std::string_view bytes);

    // Compact bytes: one line, "/" unescaped, line breaks inside strings escaped.
    std::string data() const;
    std::string write(const WriteOptions& options) const;
    // Sorted keys, pretty printed, slashes unescaped: the form of the shared files.
    std::string prettyData() const { return write({true, true, false}); }

    friend bool operator==(const Json& a, const Json& b);
    friend bool operator!=(const Json& a, const Json& b) { return !(a == b); }

private:
    void writeTo(std::string& out, const WriteOptions& options, int indent) const;

    Type type_ = Type::Null;
    bool bool_ = false;
    double number_ = 0;
    bool exact_ = false;
    std::int64_t int_ = 0;
    std::string string_;
    Array array_;
    Object object_;
};

// Writes `text` as a JSON string literal (with quotes) onto `out`.
void appendJsonString(std::string& out, std::string_view text, bool escapeSlashes = false);

} // namespace tovak
