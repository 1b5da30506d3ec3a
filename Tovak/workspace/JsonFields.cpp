/*
 * Reads typed fields out of a JSON object for the preference types and turns string lists and maps
 * back into JSON. Every read goes through member(), which makes an absent key and an explicit null
 * the same thing. On top of it there are three manners of reading: the plain and optional readers
 * accept absence but throw on a wrong type, the required ones throw on absence too, and those
 * ending in Or swallow both and give a fallback. Choosing between them decides whether one bad
 * field fails the whole decode.
 */
#include "Tovak/workspace/JsonFields.h"

#include "TovakCore/base/Uuid.h"

#include <cctype>
#include <cmath>

namespace tovak {

PreferencesDecodeError PreferencesDecodeError::typeMismatch(std::string_view key) {
    return PreferencesDecodeError("“" + std::string(key) + "”的值类型不对");
}

PreferencesDecodeError PreferencesDecodeError::missingKey(std::string_view key) {
    return PreferencesDecodeError("缺少“" + std::string(key) + "”");
}

PreferencesDecodeError PreferencesDecodeError::notAnObject(std::string_view what) {
    return PreferencesDecodeError(std::string(what) + "不是 JSON 对象");
}

namespace {

// An integer field takes a JSON number only when it has no fractional part and fits.
std::optional<std::int64_t> exactInteger(const Json& v) {
    auto n = v.number();
    if (!n || !std::isfinite(*n) || std::trunc(*n) != *n) return std::nullopt;
    return v.integer();
}

} // namespace

std::string canonicalUuid(std::string text) {
    // The cast to unsigned char matters because toupper is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Only a pointer into the value is kept, so the JSON must outlive the reader. Anything but an
// object throws here, which lets the other methods use object_ without a check.
FieldReader::FieldReader(const Json& value, std::string_view what) : object_(value.objectPtr()) {
    if (!object_) throw PreferencesDecodeError::notAnObject(what);
}

// The pointer refers to the entry inside the object; null means “use the fallback” to the callers.
const Json* FieldReader::member(std::string_view key) const {
    auto it = object_->find(key);
    if (it == object_->end() || it->second.isNull()) return nullptr;
    return &it->second;
}

// A wrong type throws and does not use the fallback: {"x": 1} read as a flag is an error, {"x":
// null} gives the fallback.
bool FieldReader::flag(std::string_view key, bool fallback) const {
    const Json* v = member(key);
    if (!v) return fallback;
    auto b = v->boolean();
    if (!b) throw PreferencesDecodeError::typeMismatch(key);
    return *b;
}

double FieldReader::number(std::string_view key, double fallback) const {
    const Json* v = member(key);
    if (!v) return fallback;
    auto n = v->number();
    if (!n) throw PreferencesDecodeError::typeMismatch(key);
    return *n;
}

std::int64_t FieldReader::integer(std::string_view key, std::int64_t fallback) const {
    const Json* v = member(key);
    if (!v) return fallback;
    auto n = exactInteger(*v);
    if (!n) throw PreferencesDecodeError::typeMismatch(key);
    return *n;
}

std::string FieldReader::text(std::string_view key, std::string fallback) const {
    const Json* v = member(key);
    if (!v) return fallback;
    const std::string* s = v->stringPtr();
    if (!s) throw PreferencesDecodeError::typeMismatch(key);
    return *s;
}

std::optional<std::string> FieldReader::optionalText(std::string_view key) const {
    const Json* v = member(key);
    if (!v) return std::nullopt;
    const std::string* s = v->stringPtr();
    if (!s) throw PreferencesDecodeError::typeMismatch(key);
    return *s;
}

// The text is checked first and then put in upper case, so ids that differ only in letter case
// compare equal after reading.
std::optional<std::string> FieldReader::optionalUuid(std::string_view key) const {
    auto s = optionalText(key);
    if (s && !isUuidText(*s)) throw PreferencesDecodeError::typeMismatch(key);
    if (s) return canonicalUuid(*s);
    return std::nullopt;
}

std::map<std::string, std::string> FieldReader::textMap(std::string_view key) const {
    std::map<std::string, std::string> out;
    const Json* v = member(key);
    if (!v) return out;
    const Json::Object* o = v->objectPtr();
    if (!o) throw PreferencesDecodeError::typeMismatch(key);
    for (const auto& [k, item] : *o) {
        const std::string* s = item.stringPtr();
        // One entry that is not a string fails the whole map, and the error names the map's key,
        // not the entry's.
        if (!s) throw PreferencesDecodeError::typeMismatch(key);
        out.emplace(k, *s);
    }
    return out;
}

// Absence, including null, is ruled out first, so the fallback passed on is never used and only a
// type error can follow. The other required readers for single values work the same way.
std::string FieldReader::requiredText(std::string_view key) const {
    if (!member(key)) throw PreferencesDecodeError::missingKey(key);
    return text(key, {});
}

double FieldReader::requiredNumber(std::string_view key) const {
    if (!member(key)) throw PreferencesDecodeError::missingKey(key);
    return number(key, 0);
}

std::int64_t FieldReader::requiredInteger(std::string_view key) const {
    if (!member(key)) throw PreferencesDecodeError::missingKey(key);
    return integer(key, 0);
}

bool FieldReader::requiredFlag(std::string_view key) const {
    if (!member(key)) throw PreferencesDecodeError::missingKey(key);
    return flag(key, false);
}

// Absence and emptiness stay apart: a missing key gives nullopt, while [] gives an empty list.
std::optional<std::vector<std::string>> FieldReader::optionalTextList(std::string_view key) const {
    const Json* v = member(key);
    if (!v) return std::nullopt;
    const Json::Array* items = v->arrayPtr();
    if (!items) throw PreferencesDecodeError::typeMismatch(key);
    std::vector<std::string> out;
    out.reserve(items->size());
    for (const Json& item : *items) {
        const std::string* s = item.stringPtr();
        if (!s) throw PreferencesDecodeError::typeMismatch(key);
        out.push_back(*s);
    }
    return out;
}

// An empty list that is present passes; only a missing or null one throws.
std::vector<std::string> FieldReader::requiredTextList(std::string_view key) const {
    auto list = optionalTextList(key);
    if (!list) throw PreferencesDecodeError::missingKey(key);
    return *list;
}

// Forgiving read: a wrong type gives the fallback just as absence does, so the caller cannot tell
// them apart.
bool FieldReader::flagOr(std::string_view key, bool fallback) const {
    const Json* v = member(key);
    return v ? v->boolean().value_or(fallback) : fallback;
}

double FieldReader::numberOr(std::string_view key, double fallback) const {
    const Json* v = member(key);
    return v ? v->number().value_or(fallback) : fallback;
}

std::string FieldReader::textOr(std::string_view key, std::string fallback) const {
    const Json* v = member(key);
    const std::string* s = v ? v->stringPtr() : nullptr;
    return s ? *s : std::move(fallback);
}

std::optional<std::string> FieldReader::optionalTextOr(std::string_view key) const {
    const Json* v = member(key);
    const std::string* s = v ? v->stringPtr() : nullptr;
    if (s) return *s;
    return std::nullopt;
}

// Reuses the strict reader and turns its error into an empty list. One bad item drops the good
// ones too: ["a", 1] gives {}.
std::vector<std::string> FieldReader::textListOr(std::string_view key) const {
    try {
        return optionalTextList(key).value_or(std::vector<std::string>{});
    } catch (const PreferencesDecodeError&) {
        return {};
    }
}

std::map<std::string, std::int64_t> FieldReader::integerMapOr(std::string_view key) const {
    std::map<std::string, std::int64_t> out;
    const Json* v = member(key);
    const Json::Object* o = v ? v->objectPtr() : nullptr;
    if (!o) return out;
    for (const auto& [k, item] : *o) {
        auto n = exactInteger(item);
        // All or nothing: {"a": 1, "b": 2.5} gives an empty map, not one holding only a.
        if (!n) return {};
        out.emplace(k, *n);
    }
    return out;
}

Json textListJson(const std::vector<std::string>& items) {
    Json::Array out;
    out.reserve(items.size());
    for (const auto& s : items) out.emplace_back(s);
    return Json(std::move(out));
}

// The source map's keys are already unique, so every emplace inserts.
Json textMapJson(const std::map<std::string, std::string>& map) {
    Json::Object out;
    for (const auto& [k, v] : map) out.emplace(k, Json(v));
    return Json(std::move(out));
}

} // namespace tovak
