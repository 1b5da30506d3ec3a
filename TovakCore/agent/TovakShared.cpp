/*
 * Names the shared review files and moves JSON in and out of them. Whole documents are compared
 * with what is on disk and replaced only when they differ, while records are handed to the
 * JSON-lines appender.
 */
#include "TovakCore/agent/TovakShared.h"

#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/base/FileIO.h"

namespace tovak {

std::string TovakShared::comments(const std::string& gitDir) {
    return joinPath(AIEventStore::directory(gitDir), "comments.json");
}

std::string TovakShared::replies(const std::string& gitDir) {
    return joinPath(AIEventStore::directory(gitDir), "comment-replies.jsonl");
}

std::string TovakShared::status(const std::string& gitDir) {
    return joinPath(AIEventStore::directory(gitDir), "review-status.json");
}

std::string TovakShared::decisions(const std::string& gitDir) {
    return joinPath(AIEventStore::directory(gitDir), "decisions.jsonl");
}

std::string TovakShared::reasons(const std::string& gitDir) {
    return joinPath(AIEventStore::directory(gitDir), "decision-reasons.jsonl");
}

std::string TovakShared::appState(const std::string& settingsDirectory) {
    return joinPath(settingsDirectory, "app.json");
}

// Bare names without a folder, built once on first use; the returned reference stays valid until
// the program exits.
const std::set<std::string>& TovakShared::appWrittenFiles() {
    static const std::set<std::string> names = {"comments.json",          "review-status.json", "decisions.jsonl",
                                                "decision-reasons.jsonl", "note-log.jsonl",     "learning.json"};
    return names;
}

bool TovakShared::writeDocument(const Json& value, const std::string& path) {
    std::string bytes = value.prettyData();
    // Equal bytes are left alone: no new modification time, nothing for a watcher to report.
    BoundedRead current = readFileBounded(path, bytes.size());
    // A read that is not ok() counts as different, so the document is then written.
    if (current.ok() && current.data == bytes) return false;
    createDirectories(parentPath(path), 0700);
    writeFileAtomically(path, bytes, 0600);
    return true;
}

// The record must be a single line, hence the compact data() and not prettyData(); appendJsonLine
// adds the line feed.
void TovakShared::appendRecord(const Json& value, const std::string& path) { appendJsonLine(path, value.data()); }

// A failed read and bytes that do not parse both give nothing, so callers cannot tell them apart.
std::optional<Json> TovakShared::readDocument(const std::string& path) {
    BoundedRead r = readFileBounded(path, maxDocumentBytes);
    if (!r.ok()) return std::nullopt;
    return Json::parse(r.data);
}

} // namespace tovak
