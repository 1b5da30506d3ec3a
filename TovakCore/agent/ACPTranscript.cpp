/*
 * Folds a stream of session updates into an ordered list of entries and converts that list to and
 * from JSON. apply picks the fold by the update's sessionUpdate name: chunks and plans look only
 * at the last entry, tool calls search the list by id. The folds are lenient and skip or default
 * what is missing, while fromJson is strict and rejects the whole transcript for one bad entry.
 * The entry list is the only state and no lock guards it, so calls that change one transcript must
 * not overlap.
 */
#include "TovakCore/agent/ACPTranscript.h"

#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Uuid.h"

#include <algorithm>
#include <utility>

namespace tovak {

namespace {

// Serves both directions, and the names end up in saved JSON and in entry ids. Changing one makes
// entries saved under the old name unreadable; a new Kind without a row here would be written as
// "notice".
constexpr std::pair<ACPTranscript::Kind, std::string_view> kindNames[] = {
    {ACPTranscript::Kind::user, "user"},     {ACPTranscript::Kind::agent, "agent"},
    {ACPTranscript::Kind::thought, "thought"}, {ACPTranscript::Kind::tool, "tool"},
    {ACPTranscript::Kind::plan, "plan"},     {ACPTranscript::Kind::permission, "permission"},
    {ACPTranscript::Kind::notice, "notice"},
};

// Absent or null gives nothing and leaves ok as it is; a value of another type clears ok. It is
// not set back to true, so one flag can gather the outcome of several calls.
std::optional<std::string> optionalString(const Json& json, std::string_view key, bool& ok) {
    const Json* v = json.find(key);
    if (!v || v->isNull()) return std::nullopt;
    if (!v->isString()) {
        ok = false;
        return std::nullopt;
    }
    return *v->stringPtr();
}

} // namespace

std::string_view ACPTranscript::kindName(Kind kind) {
    for (const auto& [k, name] : kindNames) {
        if (k == kind) return name;
    }
    return "notice";
}

std::optional<ACPTranscript::Kind> ACPTranscript::kindFromName(std::string_view name) {
    for (const auto& [k, n] : kindNames) {
        if (n == name) return k;
    }
    return std::nullopt;
}

// Compares paths by their NFC form, so "é" as one code point and as "e" plus a combining accent
// count as one path. The result is ordered by that form but keeps the spelling that came first in
// the input.
std::vector<std::string> uniqueSortedPaths(std::vector<std::string> paths) {
    std::vector<std::pair<std::string, std::string>> keyed; // NFC key, spelling
    keyed.reserve(paths.size());
    // std::move is only a cast here; the string is moved inside emplace_back, after toNFC has read
    // it.
    for (auto& p : paths) keyed.emplace_back(toNFC(p), std::move(p));
    // The sort must be stable: unique keeps the first of equal keys, which is then the earliest in
    // the input. Callers put the known paths first so that their spelling survives.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                keyed.end());
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& [key, spelling] : keyed) out.push_back(std::move(spelling));
    return out;
}

ACPTranscript::Entry::Entry(std::string i, Kind k, std::string t, std::optional<std::string> s,
                            std::optional<std::string> tk, std::vector<std::string> p, std::vector<Option> o)
    : id(std::move(i)), kind(k), text(std::move(t)), status(std::move(s)), toolKind(std::move(tk)), paths(std::move(p)),
      options(std::move(o)) {}

void ACPTranscript::append(Entry entry) { entries.push_back(std::move(entry)); }

// An update without a known sessionUpdate name changes nothing.
void ACPTranscript::apply(const Json& update) {
    const Json::Object* object = update.objectPtr();
    if (!object || object->empty()) return;
    auto kind = update.stringAt("sessionUpdate");
    if (!kind) return;
    if (*kind == "agent_message_chunk") foldChunk(Kind::agent, update);
    else if (*kind == "agent_thought_chunk") foldChunk(Kind::thought, update);
    else if (*kind == "user_message_chunk") foldChunk(Kind::user, update);
    else if (*kind == "tool_call") foldToolCall(update);
    else if (*kind == "tool_call_update") foldToolCallUpdate(update);
    else if (*kind == "plan") foldPlan(update);
}

// Joins consecutive chunks of one kind: "Hel" and "lo" become one entry "Hello". If another entry,
// such as a tool call, came in between, a new entry begins.
void ACPTranscript::foldChunk(Kind kind, const Json& update) {
    const Json* content = update.find("content");
    if (!content) return;
    std::string text;
    auto type = content->stringAt("type");
    if (type && *type == "text") {
        text = content->stringAt("text").value_or("");
    } else if (type && *type == "resource_link") {
        std::string label;
        if (auto name = content->stringAt("name")) label = *name;
        else if (auto uri = content->stringAt("uri")) label = *uri;
        else label = "链接";
        text = "[" + label + "]";
    }
    // Content of other types leaves the text empty too, so it neither adds an entry nor interrupts
    // the current one.
    if (text.empty()) return;
    if (!entries.empty() && entries.back().kind == kind) {
        entries.back().text += text;
        return;
    }
    // The number is the count of entries before this one, so an agent chunk that opens the third
    // entry gets "agent-2". The folds do not remove entries, so they do not use a number twice.
    entries.emplace_back(std::string(kindName(kind)) + "-" + std::to_string(entries.size()), kind, std::move(text));
}

void ACPTranscript::foldToolCall(const Json& update) {
    auto given = update.stringAt("toolCallId");
    // Without an id the call gets a random one: it stays a separate entry, and the agent has no id
    // by which to update it.
    std::string callId = given ? *given : makeUuid();
    Entry entry("tool-" + callId, Kind::tool, update.stringAt("title").value_or("工具"),
                update.stringAt("status").value_or("pending"), update.stringAt("kind"), paths(update));
    // A call announced again replaces the entry at its old position. Title, status and kind come
    // from the new message, with the defaults where it has none, but the paths of both are kept.
    for (auto& existing : entries) {
        if (existing.id != entry.id) continue;
        std::vector<std::string> merged = existing.paths;
        merged.insert(merged.end(), entry.paths.begin(), entry.paths.end());
        entry.paths = uniqueSortedPaths(std::move(merged));
        existing = std::move(entry);
        return;
    }
    entries.push_back(std::move(entry));
}

// Changes only the fields the update carries, unlike foldToolCall. An update for an unknown id is
// dropped and creates no entry.
void ACPTranscript::foldToolCallUpdate(const Json& update) {
    auto callId = update.stringAt("toolCallId");
    if (!callId) return;
    std::string id = "tool-" + *callId;
    for (auto& entry : entries) {
        if (entry.id != id) continue;
        if (auto status = update.stringAt("status")) entry.status = *status;
        if (auto title = update.stringAt("title")) entry.text = *title;
        if (auto kind = update.stringAt("kind")) entry.toolKind = *kind;
        std::vector<std::string> added = paths(update);
        // No new paths means the list stays as it is; paths are added, not removed, so a file once
        // touched remains listed.
        if (!added.empty()) {
            added.insert(added.begin(), entry.paths.begin(), entry.paths.end());
            entry.paths = uniqueSortedPaths(std::move(added));
        }
        return;
    }
}

// Each update holds the whole plan, so the text is rebuilt and not appended to. Three steps,
// completed, in progress and waiting, give "✓ a\n→ b\n· c". Without an entries array the text is
// empty, and that still counts as the new plan.
void ACPTranscript::foldPlan(const Json& update) {
    std::string text;
    if (const Json::Array* items = update.find("entries") ? update.find("entries")->arrayPtr() : nullptr) {
        bool first = true;
        for (const Json& item : *items) {
            if (!first) text.push_back('\n');
            first = false;
            auto status = item.stringAt("status");
            if (status && *status == "completed") text += "✓";
            else if (status && *status == "in_progress") text += "→";
            else text += "·";
            text.push_back(' ');
            text += item.stringAt("content").value_or("");
        }
    }
    // Only a plan at the very end is replaced. Once something follows it, the old plan stays in
    // place and the next one is added as a new entry.
    if (!entries.empty() && entries.back().kind == Kind::plan) {
        entries.back().text = std::move(text);
        return;
    }
    entries.emplace_back("plan-" + std::to_string(entries.size()), Kind::plan, std::move(text));
}

// Collects paths from locations and from content items of type diff. A file named in both appears
// once.
std::vector<std::string> ACPTranscript::paths(const Json& update) {
    std::vector<std::string> found;
    if (const Json* locations = update.find("locations"); locations && locations->arrayPtr()) {
        for (const Json& item : *locations->arrayPtr()) {
            if (auto path = item.stringAt("path")) found.push_back(*path);
        }
    }
    if (const Json* content = update.find("content"); content && content->arrayPtr()) {
        for (const Json& item : *content->arrayPtr()) {
            auto type = item.stringAt("type");
            if (!type || *type != "diff") continue;
            if (auto path = item.stringAt("path")) found.push_back(*path);
        }
    }
    return uniqueSortedPaths(std::move(found));
}

Json ACPTranscript::Option::toJson() const { return Json::object({{"id", id}, {"name", name}, {"kind", kind}}); }

std::optional<ACPTranscript::Option> ACPTranscript::Option::fromJson(const Json& json) {
    auto i = json.stringAt("id");
    auto n = json.stringAt("name");
    auto k = json.stringAt("kind");
    if (!i || !n || !k) return std::nullopt;
    return Option{*i, *n, *k};
}

Json ACPTranscript::Entry::toJson() const {
    Json out = Json::object({{"id", id}, {"kind", std::string(kindName(kind))}, {"text", text}});
    // An unset status or toolKind is left out and reads back as unset. paths and options are
    // written even when empty, because fromJson refuses an entry without both arrays.
    if (status) out.set("status", *status);
    if (toolKind) out.set("toolKind", *toolKind);
    Json::Array p;
    for (const auto& path : paths) p.emplace_back(path);
    out.set("paths", Json(std::move(p)));
    Json::Array o;
    for (const auto& option : options) o.push_back(option.toJson());
    out.set("options", Json(std::move(o)));
    return out;
}

std::optional<ACPTranscript::Entry> ACPTranscript::Entry::fromJson(const Json& json) {
    auto id = json.stringAt("id");
    auto kindText = json.stringAt("kind");
    auto text = json.stringAt("text");
    if (!id || !kindText || !text) return std::nullopt;
    auto kind = kindFromName(*kindText);
    if (!kind) return std::nullopt;
    // Checked once after both reads: an absent or null status is fine, but a number there rejects
    // the entry.
    bool ok = true;
    auto status = optionalString(json, "status", ok);
    auto toolKind = optionalString(json, "toolKind", ok);
    if (!ok) return std::nullopt;
    const Json* p = json.find("paths");
    const Json* o = json.find("options");
    if (!p || !p->arrayPtr() || !o || !o->arrayPtr()) return std::nullopt;
    std::vector<std::string> paths;
    for (const Json& item : *p->arrayPtr()) {
        if (!item.isString()) return std::nullopt;
        paths.push_back(*item.stringPtr());
    }
    std::vector<Option> options;
    for (const Json& item : *o->arrayPtr()) {
        auto option = Option::fromJson(item);
        if (!option) return std::nullopt;
        options.push_back(std::move(*option));
    }
    return Entry(std::move(*id), *kind, std::move(*text), std::move(status), std::move(toolKind), std::move(paths),
                 std::move(options));
}

Json ACPTranscript::toJson() const {
    Json::Array list;
    for (const auto& entry : entries) list.push_back(entry.toJson());
    return Json::object({{"entries", Json(std::move(list))}});
}

std::optional<ACPTranscript> ACPTranscript::fromJson(const Json& json) {
    const Json* list = json.find("entries");
    if (!list || !list->arrayPtr()) return std::nullopt;
    ACPTranscript transcript;
    for (const Json& item : *list->arrayPtr()) {
        auto entry = Entry::fromJson(item);
        // Gives up on the whole list, for example on an unknown kind, so a caller does not get a
        // transcript with silent gaps.
        if (!entry) return std::nullopt;
        transcript.entries.push_back(std::move(*entry));
    }
    return transcript;
}

} // namespace tovak
