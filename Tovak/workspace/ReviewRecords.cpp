/*
 * Encodes and decodes review comments and watched commits for the project record. Both decoders
 * are strict about their required keys and throw on the first one that cannot be read. The project
 * record reads the two lists through its tolerant reader, so such a failure does not make the
 * whole configuration unreadable.
 */
#include "Tovak/workspace/ReviewRecords.h"

#include "Tovak/workspace/JsonFields.h"

#include "TovakCore/base/Uuid.h"

namespace tovak {

Json ReviewComment::toJson() const {
    Json out = Json::object({{"id", id},
                             {"projectPath", projectPath},
                             {"path", path},
                             {"area", std::string(rawText(area))},
                             {"firstLine", static_cast<long long>(firstLine)},
                             {"lastLine", static_cast<long long>(lastLine)},
                             {"excerpt", textListJson(excerpt)},
                             {"body", body},
                             {"anchor", textListJson(anchor)},
                             {"anchorStart", static_cast<long long>(anchorStart)},
                             {"outdated", outdated},
                             {"created", created}});
    // Added after the fixed keys so that an unset value leaves no key behind.
    setIfPresent(out, "addressed", addressed);
    return out;
}

ReviewComment ReviewComment::fromJson(const Json& value) {
    FieldReader r(value, "评审意见");
    ReviewComment c;
    c.id = r.requiredText("id");
    // The form is checked before canonicalUuid runs. Rewriting to one spelling lets ids that
    // differ only in letter case compare equal as plain strings.
    if (!isUuidText(c.id)) throw PreferencesDecodeError::typeMismatch("id");
    c.id = canonicalUuid(c.id);
    c.projectPath = r.requiredText("projectPath");
    c.path = r.requiredText("path");
    auto area = changeAreaFromRaw(r.requiredText("area"));
    // An unknown area is an error, not a fall back to working: the comment would otherwise be
    // attached to a different set of changes.
    if (!area) throw PreferencesDecodeError::typeMismatch("area");
    c.area = *area;
    c.firstLine = r.requiredInteger("firstLine");
    c.lastLine = r.requiredInteger("lastLine");
    c.excerpt = r.requiredTextList("excerpt");
    c.body = r.requiredText("body");
    c.anchor = r.requiredTextList("anchor");
    c.anchorStart = r.requiredInteger("anchorStart");
    c.outdated = r.requiredFlag("outdated");
    c.created = r.requiredNumber("created");
    c.addressed = r.optionalText("addressed");
    return c;
}

Json ReviewWatch::toJson() const {
    Json out = Json::object(
        {{"commit", commit}, {"subject", subject}, {"remote", remote}, {"branch", branch}, {"pushed", pushed}});
    setIfPresent(out, "changeID", changeID);
    setIfPresent(out, "checkedBase", checkedBase);
    // An empty list is still written, which keeps "no conflicts" distinct from "not set" in the
    // file.
    if (conflicts) out.set("conflicts", textListJson(*conflicts));
    return out;
}

ReviewWatch ReviewWatch::fromJson(const Json& value) {
    FieldReader r(value, "评审跟踪");
    ReviewWatch w;
    w.commit = r.requiredText("commit");
    // When this is absent, id() falls back to the commit, which is why commit is required.
    w.changeID = r.optionalText("changeID");
    w.subject = r.requiredText("subject");
    w.remote = r.requiredText("remote");
    w.branch = r.requiredText("branch");
    w.pushed = r.requiredNumber("pushed");
    w.checkedBase = r.optionalText("checkedBase");
    w.conflicts = r.optionalTextList("conflicts");
    return w;
}

} // namespace tovak
