/*
 * Answers the tools that report review state shared with the app, record a reply to a comment, and
 * open a file in the app. Each method first resolves the repository from its arguments, and the
 * review data is then read from files located through that repository's gitDir. Answers are JSON
 * text, or a plain sentence when there is nothing to list; unusable arguments throw Failure, which
 * MCPServer::handle turns into an error result. Comments and replies are stored apart:
 * markCommentAddressed appends a reply, and listReviewComments joins the two by id when it reads
 * them.
 */
#include "TovakCore/mcp/MCPServer.h"

#include "TovakCore/agent/TovakShared.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Time.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/mcp/MCPSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace tovak {

namespace {

// Counted in graphemes, not bytes, by markCommentAddressed.
constexpr size_t longestNote = 500;
constexpr std::int64_t defaultDecisions = 20;
constexpr std::int64_t mostDecisions = 200;
// Much larger than mostDecisions because reasons are read separately and matched by key. A
// decision whose reason falls outside this limit is listed without one.
constexpr size_t reasonsLookedAt = 2000;

std::string joinLines(const std::vector<std::string>& lines) { return join(lines, "\n"); }

} // namespace

std::string MCPServer::listReviewComments(const Arguments& arguments) {
    AIEventStore::Location repo = repository(arguments);
    // A read that yields nothing counts as an empty list, so a repository without stored comments
    // is not an error.
    std::vector<SharedComment> comments =
        TovakShared::read<std::vector<SharedComment>>(TovakShared::comments(repo.gitDir)).value_or(std::vector<SharedComment>{});
    std::map<std::string, std::string> replies;
    for (auto& reply : TovakShared::lines<CommentReply>(TovakShared::replies(repo.gitDir))) {
        replies[reply.id] = std::move(reply.note); // the latest line wins
    }
    bool includeOutdated = mcp::boolArgument(arguments, "include_outdated").value_or(false);

    Json::Array kept;
    for (const SharedComment& comment : comments) {
        if (comment.outdated && !includeOutdated) continue;
        // A comment on one line shows as "7", one on several as "7-9".
        Json entry = Json::object({
            {"id", comment.id},
            {"file", comment.path},
            {"lines", comment.firstLine == comment.lastLine
                          ? std::to_string(comment.firstLine)
                          : std::to_string(comment.firstLine) + "-" + std::to_string(comment.lastLine)},
            {"diff", joinLines(comment.excerpt)},
            {"comment", comment.body},
        });
        // Both fields are present only when they apply. "addressed" carries the text of the reply,
        // not a flag.
        if (comment.outdated) entry.set("outdated", true);
        if (auto it = replies.find(comment.id); it != replies.end()) entry.set("addressed", it->second);
        kept.push_back(std::move(entry));
    }
    if (kept.empty()) {
        // Reaching this point with comments in hand means each of them was skipped as outdated, so
        // the total is also the number of outdated ones.
        if (!comments.empty()) {
            return "No current review comments (" + std::to_string(comments.size()) + " outdated).";
        }
        return "No review comments.";
    }
    return resultText(Json::Object{{"repository", Json(repo.root)}, {"comments", Json(std::move(kept))}});
}

// Only a reply is written; the comment stays as it was and is still listed, now with "addressed".
// Calling this again for the same id appends another reply, and the later note is the one shown.
std::string MCPServer::markCommentAddressed(const Arguments& arguments) {
    AIEventStore::Location repo = repository(arguments);
    auto id = mcp::stringArgument(arguments, "id");
    if (!id || id->empty()) throw Failure("`id` is required.");
    // Trimming comes before the check, so a note made only of whitespace is refused like a missing
    // one.
    std::string note(trimWhitespaceAndNewlines(mcp::stringArgument(arguments, "note").value_or("")));
    if (note.empty()) throw Failure("`note` is required: say in one sentence what you changed.");
    auto comments = TovakShared::read<std::vector<SharedComment>>(TovakShared::comments(repo.gitDir))
                        .value_or(std::vector<SharedComment>{});
    // Outdated comments count as known too, so one can be answered even though the default listing
    // hides it.
    bool known = std::any_of(comments.begin(), comments.end(), [&](const SharedComment& c) { return c.id == *id; });
    if (!known) throw Failure("No review comment with id " + *id + ".");
    CommentReply reply;
    reply.id = *id;
    // Cutting by graphemes keeps an accented letter or a joined emoji whole at the end of a long
    // note.
    reply.note = graphemePrefix(note, longestNote);
    reply.t = now();
    TovakShared::append(reply, TovakShared::replies(repo.gitDir));
    return "Recorded. The user will confirm it in Tovak.";
}

std::string MCPServer::reviewStatus(const Arguments& arguments) {
    AIEventStore::Location repo = repository(arguments);
    std::string path = TovakShared::status(repo.gitDir);
    auto status = TovakShared::read<SharedReviewStatus>(path);
    if (!status) return "Tovak has not opened this repository yet, so there is no review status.";
    Json::Array files;
    for (const auto& file : status->files) {
        files.push_back(Json::object({{"path", file.path},
                                      {"staged", file.staged},
                                      {"notStaged", file.working},
                                      {"untracked", file.untracked}}));
    }
    Json::Object answer{{"repository", Json(repo.root)}, {"files", Json(std::move(files))}};
    // Optional parts are left out of the answer rather than sent as null.
    if (status->branch) answer["branch"] = *status->branch;
    if (status->remaining) answer["hunksNotReviewed"] = static_cast<long long>(*status->remaining);
    if (status->latestBatch) {
        Json::Array paths;
        for (const auto& p : status->latestBatch->paths) paths.emplace_back(p);
        Json turn = Json::object({{"paths", Json(std::move(paths))}, {"finished", status->latestBatch->finished}});
        if (status->latestBatch->prompt) turn.set("prompt", *status->latestBatch->prompt);
        answer["latestAITurn"] = std::move(turn);
    }
    // The file's modification time tells the reader how old the status is. If stat fails, the
    // answer simply lacks "updated". The nanoseconds become a fraction: 100 s and 500000000 ns
    // give 100.5.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        double modified = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
        answer["updated"] = iso8601(modified);
    }
    return resultText(answer);
}

std::string MCPServer::recentDecisions(const Arguments& arguments) {
    AIEventStore::Location repo = repository(arguments);
    // A missing limit gives 20, 0 or a negative one gives 1, and 1000 gives 200. The result is at
    // least 1, so the cast to size_t below cannot wrap.
    std::int64_t count = std::clamp<std::int64_t>(mcp::integerArgument(arguments, "limit").value_or(defaultDecisions), 1,
                                                  mostDecisions);
    auto decisions = TovakShared::lines<ReviewDecision>(TovakShared::decisions(repo.gitDir), static_cast<size_t>(count));
    if (decisions.empty()) return "No review decisions recorded yet.";
    std::map<std::string, std::string> reasons;
    for (auto& reason : TovakShared::lines<DecisionReason>(TovakShared::reasons(repo.gitDir), reasonsLookedAt)) {
        // A later reason with the same key replaces an earlier one. The text is moved only by the
        // assignment itself, after key() has been computed from the intact object.
        reasons[reason.key()] = std::move(reason.reason);
    }
    Json::Array out;
    for (const ReviewDecision& decision : decisions) {
        Json entry = Json::object({
            {"time", iso8601(decision.t)},
            {"file", decision.path},
            {"action", decision.action == ReviewDecision::Action::accept ? "accepted" : "rejected"},
            {"scope", std::string(ReviewDecision::scopeName(decision.scope))},
            {"added", static_cast<long long>(decision.added)},
            {"removed", static_cast<long long>(decision.removed)},
            {"preview", joinLines(decision.preview)},
        });
        if (decision.commentOnly) entry.set("commentOnly", true);
        if (auto it = reasons.find(decision.key()); it != reasons.end()) entry.set("reason", it->second);
        out.push_back(std::move(entry));
    }
    return resultText(Json::Object{{"decisions", Json(std::move(out))}});
}

// Opens the link without asking for the editor view, unlike a terminal link that has a line.
std::string MCPServer::showInTovak(const Arguments& arguments) {
    AIEventStore::Location repo = repository(arguments);
    auto path = mcp::stringArgument(arguments, "path");
    if (!path || path->empty()) throw Failure("`path` is required.");
    auto line = mcp::integerArgument(arguments, "line");
    auto url = link(repo.root, *path, line, std::nullopt, false);
    if (!url) throw Failure("Bad path: " + *path);
    std::optional<SharedAppState> app;
    // The app state is optional: without a settings directory, or when nothing can be read, the
    // opener is called with an empty one.
    if (settingsDirectory) app = TovakShared::read<SharedAppState>(TovakShared::appState(*settingsDirectory));
    // A returned value is the error message; an empty result means the link was opened.
    if (auto message = openLink(*url, app)) throw Failure(*message);
    return "Opened " + *path + (line ? ":" + std::to_string(*line) : "") + " in Tovak.";
}

} // namespace tovak
