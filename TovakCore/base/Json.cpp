/*
 * Holds a JSON value and converts between it and text. Reading goes from toUtf8, which settles the
 * encoding, to a recursive-descent Parser that builds values bottom up; writing walks the value
 * recursively and appends to one string. A value is a type tag, the exact_ flag and one word that
 * holds a bool, a number or an owning pointer, so copying clones the content and moving hands over
 * the word. Empty strings, arrays and objects may hold a null pointer, which the stringPtr,
 * arrayPtr and objectPtr accessors hide. Parsing fails as a whole, while writing has no failure
 * result.
 */
#include "TovakCore/base/Json.h"

#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tovak {

namespace {

// Stand in for content whose pointer is null, so the const accessors return something to read
// without allocating.
const std::string emptyString;
const Json::Array emptyArray;
const Json::Object emptyObject;

} // namespace

Json::Json(unsigned long value) : Json(static_cast<unsigned long long>(value)) {}

// Values up to 2^63 - 1 stay exact in int_; larger ones become the nearest double, so 2^64 - 1 is
// kept as 2^64.
Json::Json(unsigned long long value) : type_(Type::Number) {
    if (value <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
        exact_ = true;
        int_ = static_cast<std::int64_t>(value);
    } else {
        number_ = static_cast<double>(value);
    }
}

Json::Json(std::string value) : type_(Type::String), string_(value.empty() ? nullptr : new std::string(std::move(value))) {}

Json::Json(Array value) : type_(Type::Array), array_(value.empty() ? nullptr : new Array(std::move(value))) {}

Json::Json(Object value) : type_(Type::Object), object_(value.empty() ? nullptr : new Object(std::move(value))) {}

// int_ copies the whole word, whatever it holds. For content types the switch then replaces the
// copied pointer with a clone or null; otherwise two values would delete the same object.
Json::Json(const Json& other) : type_(other.type_), exact_(other.exact_), int_(other.int_) {
    switch (type_) {
    case Type::String: string_ = other.string_ ? new std::string(*other.string_) : nullptr; break;
    case Type::Array: array_ = other.array_ ? new Array(*other.array_) : nullptr; break;
    case Type::Object: object_ = other.object_ ? new Object(*other.object_) : nullptr; break;
    default: break;
    }
}

Json& Json::operator=(const Json& other) {
    // Copies first and then moves, so a copy that throws leaves this value as it was.
    if (this != &other) *this = Json(other);
    return *this;
}

Json& Json::operator=(Json&& other) noexcept {
    if (this != &other) {
        // The other value may live inside this one (an element of its array): take it first.
        Type type = other.type_;
        bool exact = other.exact_;
        std::int64_t word = other.int_;
        // other must give up the word before release(): if it lies inside this value it is
        // destroyed there, and would delete what is being taken.
        other.type_ = Type::Null;
        other.int_ = 0;
        release();
        type_ = type;
        exact_ = exact;
        int_ = word;
    }
    return *this;
}

// Frees the content and leaves Null, so a second call does nothing. Deleting a null pointer, the
// empty form, has no effect.
void Json::release() noexcept {
    switch (type_) {
    case Type::String: delete string_; break;
    case Type::Array: delete array_; break;
    case Type::Object: delete object_; break;
    default: break;
    }
    type_ = Type::Null;
    exact_ = false;
    int_ = 0;
}

// Null means another type; an empty string still gives a pointer, to the shared empty one.
const std::string* Json::stringPtr() const {
    if (type_ != Type::String) return nullptr;
    return string_ ? string_ : &emptyString;
}

const Json::Array* Json::arrayPtr() const {
    if (type_ != Type::Array) return nullptr;
    return array_ ? array_ : &emptyArray;
}

const Json::Object* Json::objectPtr() const {
    if (type_ != Type::Object) return nullptr;
    return object_ ? object_ : &emptyObject;
}

// The caller may write through this pointer, so an empty string gets its own object here instead
// of the shared constant. The array and object forms below do the same.
std::string* Json::stringPtr() {
    if (type_ != Type::String) return nullptr;
    if (!string_) string_ = new std::string;
    return string_;
}

Json::Array* Json::arrayPtr() {
    if (type_ != Type::Array) return nullptr;
    if (!array_) array_ = new Array;
    return array_;
}

Json::Object* Json::objectPtr() {
    if (type_ != Type::Object) return nullptr;
    if (!object_) object_ = new Object;
    return object_;
}

std::optional<bool> Json::boolean() const {
    if (type_ != Type::Bool) return std::nullopt;
    return bool_;
}

std::optional<double> Json::number() const {
    if (type_ != Type::Number) return std::nullopt;
    return numberValue();
}

// Truncates toward zero: 3.9 gives 3 and -3.9 gives -3. The accepted range is lopsided, since
// -2^63 fits and 2^63 does not.
std::optional<std::int64_t> Json::integer() const {
    if (type_ != Type::Number) return std::nullopt;
    if (exact_) return int_;
    // NaN would pass both range comparisons below, and casting it is undefined.
    if (!std::isfinite(number_)) return std::nullopt;
    double t = std::trunc(number_);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::optional<std::string> Json::string() const {
    if (type_ != Type::String) return std::nullopt;
    return *stringPtr();
}

// A null pointer means no such key or no object; a key holding JSON null gives a pointer to a Null
// value. The pointer leads into this object and lasts no longer than the entry does.
const Json* Json::find(std::string_view key) const {
    if (type_ != Type::Object || !object_) return nullptr;
    auto it = object_->find(key);
    return it == object_->end() ? nullptr : &it->second;
}

std::optional<std::string> Json::stringAt(std::string_view key) const {
    const Json* v = find(key);
    return v ? v->string() : std::nullopt;
}

std::optional<std::int64_t> Json::integerAt(std::string_view key) const {
    const Json* v = find(key);
    return v ? v->integer() : std::nullopt;
}

std::optional<bool> Json::boolAt(std::string_view key) const {
    const Json* v = find(key);
    return v ? v->boolean() : std::nullopt;
}

Json& Json::set(std::string key, Json value) {
    // Another type, Null included, is replaced by an empty object, so its former content is lost.
    // push() does the same with an array.
    if (type_ != Type::Object) *this = Json(Object{});
    objectPtr()->insert_or_assign(std::move(key), std::move(value));
    return *this;
}

Json& Json::push(Json value) {
    if (type_ != Type::Array) *this = Json(Array{});
    arrayPtr()->push_back(std::move(value));
    return *this;
}

bool operator==(const Json& a, const Json& b) {
    if (a.type_ != b.type_) return false;
    switch (a.type_) {
    case Json::Type::Bool: return a.bool_ == b.bool_;
    case Json::Type::Number:
        // As doubles, 2^53 and 2^53 + 1 would compare equal, so two exact integers are compared as
        // such. An exact 1 and a double 1.0 meet as doubles and are equal.
        if (a.exact_ && b.exact_) return a.int_ == b.int_;
        return a.numberValue() == b.numberValue();
    case Json::Type::String:
        return *a.stringPtr() == *b.stringPtr() || canonicallyEquivalent(*a.stringPtr(), *b.stringPtr());
    case Json::Type::Array: return *a.arrayPtr() == *b.arrayPtr();
    case Json::Type::Object: return *a.objectPtr() == *b.objectPtr();
    case Json::Type::Null: return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

// The document as UTF-8 text: UTF-16/UTF-32 input is converted into `storage` when its first
// bytes show that encoding (the detection rule of RFC 4627: the pattern of zero bytes among the
// first four); UTF-8 input is used where it lies, without a copy. False for undecodable input.
bool toUtf8(std::string_view bytes, std::string_view& text, std::string& storage) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
        text = bytes.substr(3);
        return true;
    }
    enum { U8, U16LE, U16BE, U32LE, U32BE } enc = U8;
    size_t skip = 0;
    // UTF-32 is tested before UTF-16: the little-endian mark FF FE 00 00 starts with the UTF-16
    // mark FF FE, and a "{" without a mark is 7B 00 00 00 in one and 7B 00 in the other.
    if (bytes.size() >= 4 && b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) { enc = U32BE; skip = 4; }
    else if (bytes.size() >= 4 && b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) { enc = U32LE; skip = 4; }
    else if (bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF) { enc = U16BE; skip = 2; }
    else if (bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) { enc = U16LE; skip = 2; }
    else if (bytes.size() >= 4 && b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) != 0) enc = U32BE;
    else if (bytes.size() >= 4 && b(0) != 0 && b(1) == 0 && b(2) == 0 && b(3) == 0) enc = U32LE;
    else if (bytes.size() >= 2 && b(0) == 0 && b(1) != 0) enc = U16BE;
    else if (bytes.size() >= 2 && b(0) != 0 && b(1) == 0) enc = U16LE;
    if (enc == U8) {
        // Not validated here: the parser checks multi-byte sequences inside strings and refuses
        // such bytes elsewhere.
        text = bytes;
        return true;
    }
    // text will point into storage, so storage must outlive it and start empty.
    std::string& out = storage;
    size_t i = skip;
    if (enc == U32LE || enc == U32BE) {
        if ((bytes.size() - skip) % 4) return false;
        for (; i < bytes.size(); i += 4) {
            char32_t c = enc == U32BE ? (char32_t(b(i)) << 24 | char32_t(b(i + 1)) << 16 | char32_t(b(i + 2)) << 8 | b(i + 3))
                                      : (char32_t(b(i + 3)) << 24 | char32_t(b(i + 2)) << 16 | char32_t(b(i + 1)) << 8 | b(i));
            // Surrogates are not characters by themselves and have no UTF-8 form, so they are
            // refused like values past the last code point.
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
            appendUtf8(out, c);
        }
        text = out;
        return true;
    }
    if ((bytes.size() - skip) % 2) return false;
    auto unit = [&](size_t at) -> char16_t {
        return enc == U16BE ? char16_t(b(at) << 8 | b(at + 1)) : char16_t(b(at + 1) << 8 | b(at));
    };
    for (; i < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return false;
            char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // For D83D DE00, 3D << 10 is F400, DE00 - DC00 is 200, and with 10000 the sum is
            // 1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        appendUtf8(out, c);
    }
    text = out;
    return true;
}

// Documents at least this long have their arrays counted before they are parsed, so each array
// is allocated once at its final size: growing by doubling would hold up to three times the
// elements at the moment of a move, which for a long run of tiny values is most of the cost.
constexpr size_t countedDocumentBytes = size_t(1) << 20;

// The methods for values start with pos_ on the first character of their item and leave it just
// behind on success. After a failure pos_ and the output mean nothing, so one false ends the whole
// parse.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {
        if (text.size() >= countedDocumentBytes) countArrays();
    }

    bool parseDocument(Json& out) {
        skipSpace();
        if (!parseValue(out, 0)) return false;
        skipSpace();
        return pos_ == s_.size();
    }

private:
    // The element count of every array, in the order the arrays open. Only a size to reserve:
    // malformed text gives wrong counts, which the parse then refuses anyway, and the counts are
    // bounded by the commas, so a reservation never passes the text's own size times a constant.
    void countArrays() {
        // "[1,[2,3],[]]" gives 3, 2, 0: an array counts its commas and, at its closing bracket,
        // one more if an element has begun, which tells "[]" from "[1]".
        struct Frame {
            bool array;
            bool any; // an element has begun
            std::uint32_t index;
        };
        std::vector<Frame> open;
        auto element = [&] {
            if (!open.empty() && open.back().array) open.back().any = true;
        };
        for (size_t i = 0; i < s_.size(); ++i) {
            char c = s_[i];
            switch (c) {
            case '"':
                element();
                // Strings are skipped whole, since brackets and commas inside them are text; the
                // character after a backslash is passed over so \" does not end the string.
                for (++i; i < s_.size() && s_[i] != '"'; ++i) {
                    if (s_[i] == '\\') ++i;
                }
                break;
            case '[':
            case '{':
                element();
                if (open.size() == static_cast<size_t>(Json::maxDepth) ||
                    counts_.size() == std::numeric_limits<std::uint32_t>::max()) {
                    return; // the parse refuses it; the rest is left to grow as it goes
                }
                open.push_back({c == '[', false, static_cast<std::uint32_t>(counts_.size())});
                if (c == '[') counts_.push_back(0);
                break;
            case ']':
            case '}':
                if (open.empty()) return;
                if (open.back().array && open.back().any) ++counts_[open.back().index];
                open.pop_back();
                break;
            case ',':
                if (!open.empty() && open.back().array) ++counts_[open.back().index];
                break;
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                break;
            default:
                element();
                break;
            }
        }
    }

    void skipSpace() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') ++pos_;
            else break;
        }
    }

    // What follows the word is not looked at: for "truex" the caller then meets x and fails.
    bool literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // depth counts the containers already open around this value, so the outermost one gets 1; the
    // check against maxDepth bounds the recursion and with it the stack.
    bool parseValue(Json& out, int depth) {
        if (pos_ >= s_.size()) return false;
        char c = s_[pos_];
        switch (c) {
        case '{': return parseObject(out, depth + 1);
        case '[': return parseArray(out, depth + 1);
        case '"': {
            std::string text;
            if (!parseString(text)) return false;
            out = Json(std::move(text));
            return true;
        }
        case 't': if (!literal("true")) return false; out = Json(true); return true;
        case 'f': if (!literal("false")) return false; out = Json(false); return true;
        case 'n': if (!literal("null")) return false; out = Json(); return true;
        default: return parseNumber(out);
        }
    }

    bool parseObject(Json& out, int depth) {
        if (depth > Json::maxDepth) return false;
        ++pos_;
        Json::Object object;
        skipSpace();
        // The empty object is settled before the loop. After a comma the loop insists on a key, so
        // {"a":1,} fails.
        if (pos_ < s_.size() && s_[pos_] == '}') { ++pos_; out = Json(std::move(object)); return true; }
        for (;;) {
            skipSpace();
            if (pos_ >= s_.size() || s_[pos_] != '"') return false;
            std::string key;
            if (!parseString(key)) return false;
            skipSpace();
            if (pos_ >= s_.size() || s_[pos_] != ':') return false;
            ++pos_;
            skipSpace();
            Json value;
            if (!parseValue(value, depth)) return false;
            // A repeated key keeps its last value: {"a":1,"a":2} gives 2.
            object.insert_or_assign(std::move(key), std::move(value));
            skipSpace();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == ',') { ++pos_; continue; }
            if (s_[pos_] == '}') { ++pos_; break; }
            return false;
        }
        out = Json(std::move(object));
        return true;
    }

    bool parseArray(Json& out, int depth) {
        if (depth > Json::maxDepth) return false;
        ++pos_;
        Json::Array array;
        // Taken before nested arrays are parsed, so nextArray_ follows the order of opening
        // brackets that countArrays used. The index moves on even without a count, which keeps the
        // two in step.
        if (nextArray_ < counts_.size()) array.reserve(counts_[nextArray_]);
        ++nextArray_;
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == ']') { ++pos_; out = Json(std::move(array)); return true; }
        for (;;) {
            skipSpace();
            Json value;
            if (!parseValue(value, depth)) return false;
            array.push_back(std::move(value));
            skipSpace();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == ',') { ++pos_; continue; }
            if (s_[pos_] == ']') { ++pos_; break; }
            return false;
        }
        out = Json(std::move(array));
        return true;
    }

    // Builds the value four bits at a time: "00e9" gives 0, 0, E, E9. pos_ moves even when a digit
    // is bad, which does not matter because that ends the parse.
    bool hex4(char32_t& value) {
        if (pos_ + 4 > s_.size()) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= char32_t(c - '0');
            else if (c >= 'a' && c <= 'f') value |= char32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= char32_t(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    bool parseString(std::string& out) {
        ++pos_; // opening quote
        // Plain bytes are appended in runs; runStart marks the first byte not yet copied and moves
        // behind each escape.
        size_t runStart = pos_;
        for (;;) {
            if (pos_ >= s_.size()) return false;
            unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                out.append(s_.substr(runStart, pos_ - runStart));
                ++pos_;
                break;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                out.append(s_.substr(runStart, pos_ - runStart));
                ++pos_;
                if (pos_ >= s_.size()) return false;
                char e = s_[pos_++];
                switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    char32_t cp;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        char32_t low = 0;
                        size_t save = pos_;
                        if (pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
                            pos_ += 2;
                            if (!hex4(low)) return false;
                        }
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            pos_ = save; // a lone high surrogate: keep what follows, mark the gap
                            cp = 0xFFFD;
                        }
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        cp = 0xFFFD;
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default: return false;
                }
                runStart = pos_;
                continue;
            }
            if (c < 0x80) { ++pos_; continue; }
            size_t len = validUtf8SequenceLength(s_.substr(pos_));
            if (len == 0) return false;
            pos_ += len;
        }
        return true;
    }

    // Checks the JSON grammar by hand before from_chars, which accepts more, such as a leading
    // zero or "1.". The text "01" stops behind the 0, and the caller then fails on the 1.
    bool parseNumber(Json& out) {
        size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        if (pos_ >= s_.size()) return false;
        if (s_[pos_] == '0') {
            ++pos_;
        } else if (s_[pos_] >= '1' && s_[pos_] <= '9') {
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        } else {
            return false;
        }
        bool integral = true;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            integral = false;
            ++pos_;
            size_t digits = pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
            if (pos_ == digits) return false;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            integral = false;
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            size_t digits = pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
            if (pos_ == digits) return false;
        }
        std::string_view text = s_.substr(start, pos_ - start);
        if (integral) {
            std::int64_t value = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // An integer too large for 64 bits falls through to the double conversion:
            // 9223372036854775808 is kept as 2^63.
            if (ec == std::errc() && end == text.data() + text.size()) {
                // "-0" is the double -0.0, which prints as 0 anyway.
                out = Json(static_cast<long long>(value));
                return true;
            }
        }
        double d = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        if (end != text.data() + text.size()) return false;
        if (ec == std::errc::result_out_of_range) {
            // Underflow reads as zero; overflow has no JSON value.
            bool tiny = false;
            // 1e-400 has "e-" and becomes 0.0, while 1e400 has not and fails.
            for (char c : text) if (c == 'e' || c == 'E') { tiny = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos; break; }
            if (!tiny) return false;
            d = text.front() == '-' ? -0.0 : 0.0;
        } else if (ec != std::errc()) {
            return false;
        }
        if (!std::isfinite(d)) return false;
        out = Json(d);
        return true;
    }

    std::string_view s_;
    size_t pos_ = 0;
    // Filled by countArrays for long documents; empty otherwise, and then arrays grow as they are
    // read.
    std::vector<std::uint32_t> counts_;
    size_t nextArray_ = 0;
};

void appendNumber(std::string& out, double value, bool exact, std::int64_t exactValue) {
    char buffer[64];
    if (exact) {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, exactValue);
        out.append(buffer, r.ptr);
        return;
    }
    // JSON has no NaN or infinity, so the reader gets null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Whole doubles print without point or exponent, so 3.0 gives "3" and -0.0 gives "0". Below
    // 1e15 the cast to 64 bits is exact.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
        out.append(buffer, r.ptr);
        return;
    }
    // Without a precision to_chars writes the shortest digits that read back as the same double,
    // 0.1 as "0.1", whatever the locale.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

void newline(std::string& out, int indent) {
    out.push_back('\n');
    out.append(static_cast<size_t>(indent) * 2, ' ');
}

} // namespace

std::optional<Json> Json::parse(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    std::string_view text;
    // Must outlive the parser, which reads views into it after a conversion.
    std::string converted;
    if (!toUtf8(bytes, text, converted)) return std::nullopt;
    Parser parser(text);
    Json out;
    // A half-built value never gets out; nothing is returned instead, which differs from a
    // document holding null.
    if (!parser.parseDocument(out)) return std::nullopt;
    return out;
}

// Bytes that need no escape are copied in runs, starting at run. Bytes from 0x80 up pass
// unchanged, so text must already be valid UTF-8; writeTo sees to that.
void appendJsonString(std::string& out, std::string_view text, bool escapeSlashes) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        const char* esc = nullptr;
        char buf[7];
        switch (c) {
        case '"': esc = "\\\""; break;
        case '\\': esc = "\\\\"; break;
        case '\n': esc = "\\n"; break;
        case '\r': esc = "\\r"; break;
        case '\t': esc = "\\t"; break;
        case '\b': esc = "\\b"; break;
        case '\f': esc = "\\f"; break;
        case '/': if (escapeSlashes) esc = "\\/"; break;
        default:
            if (c < 0x20) {
                buf[0] = '\\'; buf[1] = 'u'; buf[2] = '0'; buf[3] = '0';
                buf[4] = hex[c >> 4]; buf[5] = hex[c & 15]; buf[6] = 0;
                esc = buf;
            }
        }
        if (esc) {
            out.append(text.substr(run, i - run));
            out.append(esc);
            run = i + 1;
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

// indent is the depth of this value: its children stand one level deeper and its closing bracket
// back on its own, so a pretty [1] is "[", then two spaces and 1, then "]", on three lines.
void Json::writeTo(std::string& out, const WriteOptions& options, int indent) const {
    switch (type_) {
    case Type::Null: out += "null"; break;
    case Type::Bool: out += bool_ ? "true" : "false"; break;
    // int_ shares its word with the double, so it is passed only when exact_ says it holds an
    // integer.
    case Type::Number: appendNumber(out, numberValue(), exact_, exact_ ? int_ : 0); break;
    case Type::String: {
        const std::string& text = *stringPtr();
        // Invalid UTF-8 never leaves as is: a peer's strict reader would refuse the whole message.
        if (isValidUtf8(text)) appendJsonString(out, text, options.escapeSlashes);
        else appendJsonString(out, decodeUtf8Lossy(text), options.escapeSlashes);
        break;
    }
    case Type::Array: {
        const Array& array = *arrayPtr();
        if (array.empty()) { out += "[]"; break; }
        out.push_back('[');
        for (size_t i = 0; i < array.size(); ++i) {
            if (i) out.push_back(',');
            if (options.pretty) newline(out, indent + 1);
            array[i].writeTo(out, options, indent + 1);
        }
        if (options.pretty) newline(out, indent);
        out.push_back(']');
        break;
    }
    case Type::Object: {
        const Object& object = *objectPtr();
        if (object.empty()) { out += "{}"; break; }
        out.push_back('{');
        bool first = true;
        for (const auto& [key, value] : object) {
            if (!first) out.push_back(',');
            first = false;
            if (options.pretty) newline(out, indent + 1);
            if (isValidUtf8(key)) appendJsonString(out, key, options.escapeSlashes);
            else appendJsonString(out, decodeUtf8Lossy(key), options.escapeSlashes);
            out += options.pretty ? " : " : ":";
            value.writeTo(out, options, indent + 1);
        }
        if (options.pretty) newline(out, indent);
        out.push_back('}');
        break;
    }
    }
}

std::string Json::write(const WriteOptions& options) const {
    std::string out;
    writeTo(out, options, 0);
    return out;
}

std::string Json::data() const { return write({true, false, false}); }

} // namespace tovak
