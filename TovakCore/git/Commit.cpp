/*
 * Makes a commit from the index and reads the text that describes staged changes or the latest
 * commit. The public calls open an Operation first. The reads then check the stop token, run their
 * work through performRead with the runner it hands over, and check the token again. commit takes
 * no stop token: it compares the caller's fingerprint with a new status, runs git, and then uses
 * HEAD to decide what happened.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/Log.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <algorithm>

namespace tovak {

namespace {

const char* const nothingStaged = "没有可提交的暂存内容。";

} // namespace

// Returns the id of the new commit, or nullopt when the commit was made but its id could not be
// read back. A caller must therefore not take nullopt for failure; failure is reported by
// throwing.
std::optional<std::string> GitRepository::commit(const std::string& message, bool amend, const std::string& expectedFingerprint) {
    Operation op(*this);
    State state = currentState();
    if (state.fingerprint != expectedFingerprint) throw TovakError::staleSnapshot();
    if (trimWhitespaceAndNewlines(message).empty()) throw TovakError::unsupported("提交信息不能为空。");
    // A single conflicted file blocks the commit, and this holds for an amend too.
    if (std::any_of(state.files.begin(), state.files.end(), [](const FileChange& f) { return f.isConflict(); })) {
        throw TovakError::unsupported("请先解决所有冲突后再提交。");
    }
    // An amend may change nothing but the message, so it needs an existing HEAD and no staged
    // file. A plain commit needs at least one staged file.
    if (amend) {
        if (!state.head) throw TovakError::unsupported(nothingStaged);
    } else if (std::none_of(state.files.begin(), state.files.end(), [](const FileChange& f) { return f.hasStaged(); })) {
        throw TovakError::unsupported(nothingStaged);
    }

    GitProcess r = runner();
    // The message goes in through standard input, which keeps it off the command line. With
    // verbatim cleanup git keeps blank lines and lines that begin with "#" as they were typed.
    std::vector<std::string> args = {"commit", "--cleanup=verbatim", "--file=-"};
    if (amend) args.push_back("--amend");
    GitRunOptions options;
    options.input = message;
    // Whether git made the commit is told by HEAD, not by the run: a hook after the commit can
    // fail it, time it out or flood it, and the commit still stands.
    try {
        r.run(args, options);
    } catch (const TovakError& e) {
        std::optional<std::string> now;
        try {
            now = resolveRevision("HEAD", runner());
        } catch (const std::exception&) {
            // HEAD unreadable: nothing shows a commit was made, so the run's failure stands.
        }
        // With no readable HEAD, or with HEAD where it was before the run, the original error goes
        // on to the caller. For a first commit state.head is empty, so any id found here counts as
        // a new commit.
        if (!now || now == state.head) throw;
        logFailure("提交已完成，但 git 报告失败", e.description());
        return now;
    }

    // The commit is made from here on: whatever happens to the read-back, it must not be
    // reported as a failed commit.
    try {
        GitOutput head = runner().run({"rev-parse", "HEAD"});
        std::string id(trimWhitespaceAndNewlines(head.text()));
        if (!id.empty()) return id;
        logFailure("提交后读取 HEAD", "git 没有给出提交编号");
    } catch (const std::exception& e) {
        logFailure("提交后读取 HEAD", e.what());
    }
    return std::nullopt;
}

// The limit counts bytes of patch text. Without paths the whole index is compared; an empty list
// adds just "--", which git also reads as no restriction.
std::string GitRepository::readStagedReviewPatch(std::int64_t limit, const std::optional<std::vector<std::string>>& paths,
                                                 const GitProcess& runner) {
    std::vector<std::string> args = {"-c", "core.quotePath=false", "diff", "--cached", "--no-color", "--no-ext-diff",
                                     "--no-textconv", "--unified=2"};
    if (paths) {
        args.push_back("--");
        args.insert(args.end(), paths->begin(), paths->end());
    }
    std::string text = runner.run(args).text();
    // A negative limit becomes 0 before the cast, which would otherwise turn it into a huge size.
    // With 0, a patch that is not empty is reduced to the truncation note.
    const size_t cap = static_cast<size_t>(std::max<std::int64_t>(limit, 0));
    if (text.size() <= cap) return text;
    // The cut can fall inside a multi-byte character, so the piece is decoded leniently. With a
    // limit of 4, "ab" plus a three-byte character leaves two stray bytes to be replaced. The note
    // is added after the cut, so the result can be longer than the limit.
    std::string cut = decodeUtf8Lossy(std::string_view(text).substr(0, cap));
    cut += "\n…（diff 已截断）";
    return cut;
}

GitRepository::StagedPatch GitRepository::readStagedPatch(std::int64_t limit, const GitProcess& runner) {
    StagedPatch result;
    // The limit applies to the patch alone; the stat is returned whole.
    result.stat = runner.run({"diff", "--cached", "--no-color", "--stat=120"}).text();
    result.patch = readStagedReviewPatch(limit, std::nullopt, runner);
    GitRunOptions allow;
    // In a repository without commits git log fails. Allowing that leaves the subjects empty
    // instead of losing the stat and patch already read.
    allow.allowFailure = true;
    result.subjects = splitNonEmpty(runner.run({"log", "-20", "--format=%s"}, allow).text(), '\n');
    return result;
}

std::string GitRepository::stagedReviewPatch(std::int64_t limit, const std::optional<std::vector<std::string>>& paths,
                                             std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    std::string result = performRead([&](const GitProcess& g) { return readStagedReviewPatch(limit, paths, g); }, r);
    // A stop that arrived during the read discards the finished result here.
    throwIfStopped(stop);
    return result;
}

GitRepository::StagedPatch GitRepository::stagedPatch(std::int64_t limit, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    StagedPatch result = performRead([&](const GitProcess& g) { return readStagedPatch(limit, g); }, r);
    throwIfStopped(stop);
    return result;
}

std::string GitRepository::latestCommitMessage(std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    std::string result = performRead([](const GitProcess& g) { return g.run({"show", "-s", "--format=%B", "HEAD"}).text(); }, r);
    throwIfStopped(stop);
    return result;
}

} // namespace tovak
