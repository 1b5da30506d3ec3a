#pragma once
// Reading the records of the personal configuration: every key is either strict (a value of the
// wrong type makes the whole document unreadable, so the store refuses to overwrite it) or
// tolerant (a wrong value falls back to the field's default). A null value counts as missing.
// FieldReader keeps that rule in one place; the records only say which kind each key is.
#include "TovakCore/base/Error.h"
#include "TovakCore/base/Json.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// A document (or a nested record) that cannot be read; the store wraps it into its own message.
class PreferencesDecodeError : public LocalizedError {
public:
    using LocalizedError::LocalizedError;
    static PreferencesDecodeError typeMismatch(std::string_view key);
    static PreferencesDecodeError missingKey(std::string_view key);
    static PreferencesDecodeError notAnObject(std::string_view what);
};

class FieldReader {
public:
    // Throws notAnObject unless `value` is a JSON object.
    FieldReader(const Json& value, std::string_view what);

    // The member under `key`, or nullptr when it is missing or null.
    const Json* member(std::string_view key) const;

    // Strict readers: missing/null gives the default, a wrong type throws.
    bool flag(std::string_view key, bool fallback) const;
    double number(std::string_view key, double fallback) const;
    std::int64_t integer(std::string_view key, std::int64_t fallback) const;
    std::string text(std::string_view key, std::string fallback) const;
    std::optional<std::string> optionalText(std::string_view key) const;
    // A UUID in either case, kept in the canonical upper-case form.
    std::optional<std::string> optionalUuid(std::string_view key) const;
    std::map<std::string, std::string> textMap(std::string_view key) const;
    std::string requiredText(std::string_view key) const;
    double requiredNumber(std::string_view key) const;
    std::int64_t requiredInteger(std::string_view key) const;
    bool requiredFlag(std::string_view key) const;
    std::vector<std::string> requiredTextList(std::string_view key) const;
    std::optional<std::vector<std::string>> optionalTextList(std::string_view key) const;

    // Tolerant readers: anything unreadable gives the default.
    bool flagOr(std::string_view key, bool fallback) const;
    double numberOr(std::string_view key, double fallback) const;
    std::string textOr(std::string_view key, std::string fallback) const;
    std::optional<std::string> optionalTextOr(std::string_view key) const;
    std::vector<std::string> textListOr(std::string_view key) const;
    std::map<std::string, std::int64_t> integerMapOr(std::string_view key) const;

    // A strict array of records: one unreadable element makes the document unreadable.
    template <class T>
    std::vector<T> records(std::string_view key, const std::function<T(const Json&)>& decode) const {
        std::vector<T> out;
        const Json* v = member(key);
        if (!v) return out;
        const Json::Array* items = v->arrayPtr();
        if (!items) throw PreferencesDecodeError::typeMismatch(key);
        out.reserve(items->size());
        for (const Json& item : *items) out.push_back(decode(item));
        return out;
    }
    // A tolerant array of records: one unreadable element empties the whole field.
    template <class T>
    std::vector<T> recordsOr(std::string_view key, const std::function<T(const Json&)>& decode) const {
        try {
            return records<T>(key, decode);
        } catch (const PreferencesDecodeError&) {
            return {};
        }
    }
    // A tolerant optional record.
    template <class T>
    std::optional<T> recordOr(std::string_view key, const std::function<T(const Json&)>& decode) const {
        const Json* v = member(key);
        if (!v) return std::nullopt;
        try {
            return decode(*v);
        } catch (const PreferencesDecodeError&) {
            return std::nullopt;
        }
    }

private:
    const Json::Object* object_;
};

// Writing: integers stay integers; an optional value is left out when it holds nothing.
Json textListJson(const std::vector<std::string>& items);
Json textMapJson(const std::map<std::string, std::string>& map);
inline void setIfPresent(Json& object, std::string key, const std::optional<std::string>& value) {
    if (value) object.set(std::move(key), *value);
}

// A UUID text in the canonical upper-case form.
std::string canonicalUuid(std::string text);

// Seconds since 2001-01-01, the form the dates inside the records are stored in.
using ReferenceSeconds = double;

} // namespace tovak
