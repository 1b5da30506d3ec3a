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
//
// A value is 16 bytes: its case and one word, which holds a boolean or a number itself and owns a
// string, array or object through a pointer (none for an empty one). A parsed document therefore
// costs memory proportional to its text with a small constant, even when it is a long run of tiny
// values.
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
    Json(long long value) : type_(Type::Number), exact_(true), int_(value) {}
    Json(unsigned value) : Json(static_cast<long long>(value)) {}
    Json(unsigned long value);
    Json(unsigned long long value);
    Json(std::string value);
    Json(std::string_view value) : Json(std::string(value)) {}
    Json(const char* value) : Json(std::string(value)) {}
    Json(Array value);
    Json(Object value);

    Json(const Json& other);
    Json(Json&& other) noexcept : type_(other.type_), exact_(other.exact_), int_(other.int_) {
        other.type_ = Type::Null;
        other.int_ = 0;
    }
    Json& operator=(const Json& other);
    Json& operator=(Json&& other) noexcept;
    ~Json() { release(); }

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
    const std::string* stringPtr() const;
    const Array* arrayPtr() const;
    const Object* objectPtr() const;
    // The mutable forms: the string can be moved out, the containers changed in place. Like any
    // change they are for one thread at a time: an empty value gets its storage here.
    std::string* stringPtr();
    Array* arrayPtr();
    Object* objectPtr();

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
    void release() noexcept;
    double numberValue() const { return exact_ ? static_cast<double>(int_) : number_; }

    Type type_ = Type::Null;
    bool exact_ = false; // a number whose exact integer is `int_`
    union {
        bool bool_;
        double number_;
        std::int64_t int_ = 0;
        std::string* string_; // owned; null for the empty string
        Array* array_;        // owned; null for the empty array
        Object* object_;      // owned; null for the empty object
    };
};

// Writes `text` as a JSON string literal (with quotes) onto `out`.
void appendJsonString(std::string& out, std::string_view text, bool escapeSlashes = false);

} // namespace tovak
