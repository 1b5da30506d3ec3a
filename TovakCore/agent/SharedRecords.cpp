/*
 * Turns the shared review records into JSON objects and back. Each fromJson reads its fields
 * through a Fields, which notes failures in one flag instead of stopping, and then checks that
 * flag once before handing out the record. Records nest: a status reads its files and its latest
 * batch through their own fromJson, so a failure deep inside travels up to the outer record.
 * Decisions and reasons build their join key in one shared function, so equal times and paths give
 * equal keys.
 */
#include "TovakCore/agent/SharedRecords.h"

#include "TovakCore/base/Text.h"

#include <charconv>
#include <cmath>

namespace tovak {

namespace {

// Reads the fields of one record; the first bad required field spoils it.
class Fields {
public:
    // Starting from isObject() refuses an array or a string even for a record whose fields are all
    // optional, where no missing key would clear the flag.
    explicit Fields(const Json& json) : json_(json), ok_(json.isObject()) {}
    bool ok() const { return ok_; }

    // On failure the caller gets an empty string and carries on, so a value read here means
    // nothing until ok() has been checked.
    std::string string(std::string_view key) {
        const Json* v = json_.find(key);
        if (!v || !v->isString()) return fail<std::string>();
        return *v->stringPtr();
    }
    // A missing key and an explicit null both read as absent, but a value of another type still
    // spoils the record: "prompt": null is accepted, "prompt": 5 is not.
    std::optional<std::string> optionalString(std::string_view key) {
        const Json* v = json_.find(key);
        if (!v || v->isNull()) return std::nullopt;
        if (!v->isString()) return fail<std::optional<std::string>>();
        return *v->stringPtr();
    }
    double number(std::string_view key) {
        const Json* v = json_.find(key);
        if (!v || !v->isNumber()) return fail<double>();
        return *v->number();
    }
    std::optional<std::int64_t> optionalInteger(std::string_view key) {
        const Json* v = json_.find(key);
        if (!v || v->isNull()) return std::nullopt;
        auto i = exactInteger(*v);
        if (!i) return fail<std::optional<std::int64_t>>();
        return i;
    }
    std::int64_t integer(std::string_view key) {
        const Json* v = json_.find(key);
        auto i = v ? exactInteger(*v) : std::nullopt;
        if (!i) return fail<std::int64_t>();
        return *i;
    }
    bool boolean(std::string_view key) {
        const Json* v = json_.find(key);
        if (!v || !v->isBool()) return fail<bool>();
        return *v->boolean();
    }
    // One element that is not a string fails the whole list; the strings gathered before it are
    // dropped.
    std::vector<std::string> strings(std::string_view key) {
        const Json* v = json_.find(key);
        if (!v || !v->arrayPtr()) return fail<std::vector<std::string>>();
        std::vector<std::string> out;
        for (const Json& item : *v->arrayPtr()) {
            if (!item.isString()) return fail<std::vector<std::string>>();
            out.push_back(*item.stringPtr());
        }
        return out;
    }
    // Works for any T with a static fromJson returning an optional. A single refused element fails
    // the enclosing record too, so a list never comes back silently shortened.
    template <class T>
    std::vector<T> records(std::string_view key) {
        const Json* v = json_.find(key);
        if (!v || !v->arrayPtr()) return fail<std::vector<T>>();
        std::vector<T> out;
        for (const Json& item : *v->arrayPtr()) {
            auto record = T::fromJson(item);
            if (!record) return fail<std::vector<T>>();
            out.push_back(std::move(*record));
        }
        return out;
    }
    // Absent or null is fine, but a nested record that is present and malformed fails the outer
    // one instead of being treated as absent.
    template <class T>
    std::optional<T> optionalRecord(std::string_view key) {
        const Json* v = json_.find(key);
        if (!v || v->isNull()) return std::nullopt;
        auto record = T::fromJson(*v);
        if (!record) return fail<std::optional<T>>();
        return record;
    }

private:
    // An integer field takes a JSON number with no fraction that fits in 64 bits.
    static std::optional<std::int64_t> exactInteger(const Json& v) {
        if (!v.isNumber()) return std::nullopt;
        auto i = v.integer();
        double d = *v.number();
        // The trunc comparison refuses fractions: 2.5 truncates to 2 and differs, while 3.0 equals
        // its own truncation. The double serves only for this test; the result comes from
        // integer(), so a value above 2^53 is not rounded by passing through the double.
        if (!i || (std::trunc(d) != d)) return std::nullopt;
        return i;
    }
    // T appears only in the return type, so callers have to name it. The returned T{} is a
    // placeholder that lets the remaining fields be read.
    template <class T>
    T fail() {
        ok_ = false;
        return T{};
    }

    // Held by reference, so the Json must outlive this reader; the fromJson functions keep the
    // reader local to the call.
    const Json& json_;
    // Goes from true to false only; a later good field cannot clear an earlier failure.
    bool ok_;
};

Json stringArray(const std::vector<std::string>& items) {
    Json::Array out;
    for (const auto& item : items) out.emplace_back(item);
    return Json(std::move(out));
}

template <class T>
Json recordArray(const std::vector<T>& items) {
    Json::Array out;
    for (const auto& item : items) out.push_back(item.toJson());
    return Json(std::move(out));
}

// Only absence leaves the key out; an optional holding an empty string is still written.
void setOptional(Json& json, const char* key, const std::optional<std::string>& value) {
    if (value) json.set(key, *value);
}

} // namespace

// Without a precision, to_chars picks the shortest text that round-trips, in fixed or scientific
// form: 1700000000.25 with "a.cpp" gives "1700000000.25|a.cpp", but 1700000000 gives
// "1.7e+09|a.cpp". Keys built with another formatter would therefore not match. The shortest form
// of a double fits easily in 64 characters, so the error code is not consulted. The number never
// contains "|", so the first one ends it even when the path has its own.
std::string decisionKey(double t, std::string_view path) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, t);
    std::string key(buffer, result.ptr);
    key.push_back('|');
    key.append(path);
    return key;
}

// The casts settle on one integer type, since int64_t is long on some platforms and long long on
// others.
Json SharedComment::toJson() const {
    return Json::object({{"id", id},
                         {"path", path},
                         {"firstLine", static_cast<long long>(firstLine)},
                         {"lastLine", static_cast<long long>(lastLine)},
                         {"excerpt", stringArray(excerpt)},
                         {"body", body},
                         {"outdated", outdated}});
}

// Only presence and type are checked; the line numbers come back as written, whatever their sign
// or order.
std::optional<SharedComment> SharedComment::fromJson(const Json& json) {
    Fields f(json);
    SharedComment c;
    c.id = f.string("id");
    c.path = f.string("path");
    c.firstLine = f.integer("firstLine");
    c.lastLine = f.integer("lastLine");
    c.excerpt = f.strings("excerpt");
    c.body = f.string("body");
    c.outdated = f.boolean("outdated");
    if (!f.ok()) return std::nullopt;
    return c;
}

Json CommentReply::toJson() const { return Json::object({{"id", id}, {"note", note}, {"t", t}}); }

std::optional<CommentReply> CommentReply::fromJson(const Json& json) {
    Fields f(json);
    CommentReply r;
    r.id = f.string("id");
    r.note = f.string("note");
    r.t = f.number("t");
    if (!f.ok()) return std::nullopt;
    return r;
}

Json SharedReviewStatus::File::toJson() const {
    return Json::object({{"path", path}, {"staged", staged}, {"working", working}, {"untracked", untracked}});
}

// A missing boolean is not taken as false: all four keys must be there.
std::optional<SharedReviewStatus::File> SharedReviewStatus::File::fromJson(const Json& json) {
    Fields f(json);
    File file;
    file.path = f.string("path");
    file.staged = f.boolean("staged");
    file.working = f.boolean("working");
    file.untracked = f.boolean("untracked");
    if (!f.ok()) return std::nullopt;
    return file;
}

Json SharedReviewStatus::Batch::toJson() const {
    Json out = Json::object({{"id", id}, {"paths", stringArray(paths)}, {"finished", finished}});
    setOptional(out, "prompt", prompt);
    return out;
}

std::optional<SharedReviewStatus::Batch> SharedReviewStatus::Batch::fromJson(const Json& json) {
    Fields f(json);
    Batch b;
    b.id = f.string("id");
    b.prompt = f.optionalString("prompt");
    b.paths = f.strings("paths");
    b.finished = f.boolean("finished");
    if (!f.ok()) return std::nullopt;
    return b;
}

Json SharedReviewStatus::toJson() const {
    Json out = Json::object({{"files", recordArray(files)}});
    setOptional(out, "branch", branch);
    // Tests presence, not value, so a remaining count of 0 is written as 0 and stays distinct from
    // an unknown count.
    if (remaining) out.set("remaining", static_cast<long long>(*remaining));
    if (latestBatch) out.set("latestBatch", latestBatch->toJson());
    return out;
}

// One malformed file entry or a malformed latest batch discards the whole status, so a caller
// never sees part of one.
std::optional<SharedReviewStatus> SharedReviewStatus::fromJson(const Json& json) {
    Fields f(json);
    SharedReviewStatus s;
    s.branch = f.optionalString("branch");
    s.files = f.records<File>("files");
    s.remaining = f.optionalInteger("remaining");
    s.latestBatch = f.optionalRecord<Batch>("latestBatch");
    if (!f.ok()) return std::nullopt;
    return s;
}

std::string_view ReviewDecision::actionName(Action action) { return action == Action::accept ? "accept" : "reject"; }

// The match is exact and case-sensitive; "Accept" gives nothing, which makes
// ReviewDecision::fromJson refuse the record.
std::optional<ReviewDecision::Action> ReviewDecision::actionFromName(std::string_view name) {
    if (name == "accept") return Action::accept;
    if (name == "reject") return Action::reject;
    return std::nullopt;
}

std::string_view ReviewDecision::scopeName(Scope scope) {
    switch (scope) {
    case Scope::hunk: return "hunk";
    case Scope::lines: return "lines";
    case Scope::file: return "file";
    }
    // Reached only for a value outside the enumerators. The switch has no default, which lets
    // compilers warn when a new scope lacks a case.
    return "hunk";
}

std::optional<ReviewDecision::Scope> ReviewDecision::scopeFromName(std::string_view name) {
    if (name == "hunk") return Scope::hunk;
    if (name == "lines") return Scope::lines;
    if (name == "file") return Scope::file;
    return std::nullopt;
}

std::string ReviewDecision::key() const { return decisionKey(t, path); }

Json ReviewDecision::toJson() const {
    Json out = Json::object({{"t", t},
                             {"path", path},
                             {"action", std::string(actionName(action))},
                             {"scope", std::string(scopeName(scope))},
                             {"added", static_cast<long long>(added)},
                             {"removed", static_cast<long long>(removed)},
                             {"commentOnly", commentOnly},
                             {"preview", stringArray(preview)}});
    setOptional(out, "batch", batch);
    return out;
}

std::optional<ReviewDecision> ReviewDecision::fromJson(const Json& json) {
    Fields f(json);
    ReviewDecision d;
    d.t = f.number("t");
    d.path = f.string("path");
    // An unknown name is still a valid string and leaves ok() true, so action and scope stay
    // optional here and are tested separately before being unwrapped.
    auto action = actionFromName(f.string("action"));
    auto scope = scopeFromName(f.string("scope"));
    d.added = f.integer("added");
    d.removed = f.integer("removed");
    d.commentOnly = f.boolean("commentOnly");
    d.preview = f.strings("preview");
    d.batch = f.optionalString("batch");
    if (!f.ok() || !action || !scope) return std::nullopt;
    d.action = *action;
    d.scope = *scope;
    return d;
}

Json SharedAppState::toJson() const {
    // Begins as an empty object, so a state with nothing set is written as {} and fromJson reads
    // that back as an equal state.
    Json out = Json(Json::Object{});
    setOptional(out, "bundleID", bundleID);
    setOptional(out, "appPath", appPath);
    setOptional(out, "repository", repository);
    return out;
}

std::optional<SharedAppState> SharedAppState::fromJson(const Json& json) {
    Fields f(json);
    SharedAppState s;
    s.bundleID = f.optionalString("bundleID");
    s.appPath = f.optionalString("appPath");
    s.repository = f.optionalString("repository");
    if (!f.ok()) return std::nullopt;
    return s;
}

// Matches a decision only when t is the same double and the path is identical; a rounded time
// gives another key.
std::string DecisionReason::key() const { return decisionKey(t, path); }

// Neither toJson nor fromJson applies this, so the caller must do so before storing a reason. Runs
// of breaks are not merged: "a\r\nb\n\nc" becomes "a b  c", with one space for the CR LF pair and
// two for the two line feeds.
std::string DecisionReason::oneLine(std::string_view text) {
    std::string trimmed(trimWhitespaceAndNewlines(text));
    std::string out;
    out.reserve(trimmed.size());
    for (size_t i = 0; i < trimmed.size(); ++i) {
        char c = trimmed[i];
        if (c == '\r') {
            // Steps over the line feed of a CR LF pair, which would otherwise add a second space
            // on the next round.
            if (i + 1 < trimmed.size() && trimmed[i + 1] == '\n') ++i;
            out.push_back(' ');
        } else if (c == '\n') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

Json DecisionReason::toJson() const { return Json::object({{"t", t}, {"path", path}, {"reason", reason}}); }

std::optional<DecisionReason> DecisionReason::fromJson(const Json& json) {
    Fields f(json);
    DecisionReason r;
    r.t = f.number("t");
    r.path = f.string("path");
    r.reason = f.string("reason");
    if (!f.ok()) return std::nullopt;
    return r;
}

} // namespace tovak
