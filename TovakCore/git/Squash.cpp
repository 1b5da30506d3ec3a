/*
 * Folds the commits from a chosen one up to the branch tip into a single commit. squashPlan checks
 * that the range can be folded and records head, branch, base, author and a suggested message;
 * squash later takes that plan, confirms that head and branch still match it, writes one commit
 * with the tip's tree and moves the branch to it. Since the tree stays the same, neither the index
 * nor the work-tree files need touching.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/BranchSupport.h"
#include "TovakCore/git/RevisionRead.h"

#include "TovakCore/base/Regex.h"

#include <algorithm>

namespace tovak {

using namespace gitops;

namespace {

const Regex& trailerPattern() {
    static const Regex pattern("^[A-Za-z0-9-]+: \\S");
    return pattern;
}

// "Reviewed-by: R" passes; "Reviewed-by:R" fails for want of the space, and so does a key that
// contains one.
bool isTrailer(std::string_view line) {
    std::optional<Regex::Match> m = trailerPattern().search(line);
    return m && m->start() == 0;
}

} // namespace

std::int64_t GitRepository::revisionCount(const std::vector<std::string>& extra, const std::string& range,
                                          const GitProcess& runner) {
    std::vector<std::string> arguments = {"rev-list", "--count"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(range);
    return countOrZero(run(runner, arguments).text());
}

// Trailers are split off only when every non-empty line of the last paragraph is one. A message of
// a single paragraph stays whole, so a subject such as "fix: typo" is not taken for a trailer.
GitRepository::SplitMessage GitRepository::splitTrailers(std::string_view message) {
    std::vector<std::string> paragraphs = split(message, std::string_view("\n\n"));
    SplitMessage whole{std::string(message), {}};
    if (paragraphs.size() < 2) return whole;
    std::vector<std::string> lines = splitNonEmpty(paragraphs.back(), '\n');
    if (lines.empty()) return whole;
    for (const std::string& line : lines) {
        if (!isTrailer(line)) return whole;
    }
    paragraphs.pop_back();
    return SplitMessage{join(paragraphs, "\n\n"), std::move(lines)};
}

// Expects the oldest message first. That one keeps its full body, and each later one adds its
// first line as a bullet. "Add A" and "Fix B", both ending in "Reviewed-by: R", become "Add A", "-
// Fix B" and one "Reviewed-by: R", with blank lines between.
std::string GitRepository::squashMessage(const std::vector<std::string>& messages) {
    if (messages.empty()) return {};
    SplitMessage first = splitTrailers(messages.front());
    std::vector<std::string> trailers = first.trailers;
    std::vector<std::string> bullets;
    for (size_t i = 1; i < messages.size(); ++i) {
        SplitMessage later = splitTrailers(messages[i]);
        std::string line = later.body.substr(0, later.body.find('\n'));
        if (!line.empty()) bullets.push_back("- " + line);
        for (const std::string& trailer : later.trailers) {
            // A Change-Id names one change, so those of later commits are dropped and the first
            // message's own is kept.
            if (startsWith(trailer, "Change-Id:")) continue;
            if (std::find(trailers.begin(), trailers.end(), trailer) == trailers.end()) trailers.push_back(trailer);
        }
    }
    std::vector<std::string> chunks = {first.body};
    if (!bullets.empty()) chunks.push_back(join(bullets, "\n"));
    if (!trailers.empty()) chunks.push_back(join(trailers, "\n"));
    return join(chunks, "\n\n") + "\n";
}

GitRepository::SquashPlan GitRepository::squashPlan(const std::string& oldest) {
    Operation op(*this);
    GitProcess r = runner();
    SquashPlan plan;
    plan.oldest = resolveCommit(oldest, r);
    std::optional<std::string> head = currentHead();
    if (!head) throw TovakError::unsupported("还没有任何提交。");
    plan.head = *head;
    std::optional<std::string> branch = currentBranchRef(r);
    if (!branch) throw TovakError::unsupported("当前不在分支上（游离的 HEAD），无法合并提交。");
    plan.branch = *branch;
    if (currentOperation(r)) throw TovakError::unsupported("还有没完成的变基或合并，先继续或放弃它。");
    if (plan.oldest == plan.head) {
        throw TovakError::unsupported("选中的已经是最新的提交；选更早的一个，从它到最新的提交会合并成一个。");
    }
    // Any non-zero status refuses, whether git answered no or failed to answer.
    if (probe(r, {"merge-base", "--is-ancestor", plan.oldest, plan.head}).status != 0) {
        throw TovakError::unsupported("只能合并当前分支上的提交。");
    }
    // When the oldest commit has no parent, base stays empty and the range is everything reachable
    // from head; otherwise it is base..head, which includes the oldest commit itself.
    std::string range = plan.head;
    GitOutput parent = probe(r, {"rev-parse", "--verify", "--quiet", plan.oldest + "^1"});
    if (parent.status == 0) {
        plan.base = trimmedText(parent);
        range = *plan.base + ".." + plan.head;
    }
    // Without merges the range is one straight line of commits, so a single parent is enough for
    // the result.
    if (revisionCount({"--merges"}, range, r) != 0) throw TovakError::unsupported("这些提交里有合并提交，没法直接合成一个。");
    plan.count = revisionCount({}, range, r);
    // Leaves out commits reachable from a remote-tracking ref. With 5 commits in the range and 3
    // counted here, the refusal reports 2 as pushed.
    const std::int64_t unpushed = countOrZero(run(r, {"rev-list", "--count", range, "--not", "--remotes"}).text());
    if (unpushed != plan.count) {
        throw TovakError::unsupported("其中 " + std::to_string(plan.count - unpushed) +
                                      " 个提交已经推送到远端，合并后会和远端分叉，没有合并。只能合并还没推送的提交。");
    }
    std::vector<std::string> messages;
    const std::string log = run(r, {"log", "--reverse", "--format=%B%x01", range}).text();
    // Bodies contain newlines themselves, hence the \x01 after each; trimming removes the line
    // break git puts between entries. Empty messages drop out, so the oldest non-empty one leads
    // the suggestion.
    for (std::string_view chunk : splitView(log, "\x01")) {
        std::string message = trimmed(chunk);
        if (!message.empty()) messages.push_back(std::move(message));
    }
    GitOutput author = run(r, {"show", "-s", "--date=raw", "--format=%an%x00%ae%x00%ad", plan.oldest});
    const std::string authorText = author.text();
    // The explicit length 1 is needed: built from the bare literal, the view would end at the NUL
    // and be empty.
    std::vector<std::string_view> fields = splitView(trimNewlines(authorText), std::string_view("\0", 1));
    if (fields.size() != 3) throw TovakError::unsupported("无法读取提交的作者。");
    plan.authorName = std::string(fields[0]);
    plan.authorEmail = std::string(fields[1]);
    plan.authorDate = std::string(fields[2]);
    plan.suggestedMessage = squashMessage(messages);
    return plan;
}

UndoStep GitRepository::squash(const SquashPlan& plan, const std::string& message, const std::string& expectedFingerprint) {
    Operation op(*this);
    requireFingerprint(expectedFingerprint);
    const std::string text = trimmed(message);
    if (text.empty()) throw TovakError::unsupported("提交说明不能为空。");
    GitProcess r = runner();
    if (currentHead() != plan.head) throw TovakError::staleSnapshot();
    if (currentBranchRef(r) != plan.branch) throw TovakError::staleSnapshot();
    // The new commit reuses the tip's tree, so the files end up exactly as the last commit of the
    // range left them.
    const std::string tree = trimmedText(run(r, {"rev-parse", "HEAD^{tree}"}));
    std::vector<std::string> arguments = {"commit-tree", tree};
    if (plan.base) arguments.insert(arguments.end(), {"-p", *plan.base});
    // commit-tree does not follow commit.gpgsign by itself, so signing has to be asked for here.
    if (trimmedText(probe(r, {"config", "--bool", "--get", "commit.gpgsign"})) == "true") arguments.push_back("-S");
    arguments.insert(arguments.end(), {"-F", "-"});

    // Only the author is carried over from the oldest commit; these variables leave the committer
    // alone.
    Environment env = r.environment;
    env["GIT_AUTHOR_NAME"] = plan.authorName;
    env["GIT_AUTHOR_EMAIL"] = plan.authorEmail;
    env["GIT_AUTHOR_DATE"] = plan.authorDate;
    GitProcess authored(r.directory, std::move(env));
    const std::string id = trimmedText(run(authored, arguments, text + "\n"));

    // git moves the branch only while it still points at the planned HEAD.
    run(r, {"update-ref", "-m", "Tovak：合并 " + std::to_string(plan.count) + " 个提交", plan.branch, id, plan.head});
    return UndoStep::head(plan.head, id, plan.branch);
}

} // namespace tovak
