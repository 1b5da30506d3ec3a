/*
 * Asks the local git whether each watched commit has reached its remote-tracking branch or would
 * conflict with it, and keeps the answers in the project's preferences. The operations that need
 * git copy their inputs from the model first, run as a background task, and look at the model
 * again through a QPointer before they write. A push goes through watchReview, which stores the
 * watch and waits for a recount; refreshReviewWatches checks the whole list again, stores it and
 * starts a recount. The recount in checkReviewWatches sets `inReviewCount` and passes the count on
 * to the board. The Deferred results resolve on failure too, so a waiting caller is not left
 * hanging.
 */
#include "Tovak/review/ReviewWatch.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Time.h"
#include "TovakCore/base/Utf8.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

extern char** environ;

namespace tovak::review {

namespace {

struct GitRun {
    int status = 0;
    std::string output;
};

// The app's environment, the project's over it, then a fixed locale and no prompts.
std::optional<GitRun> reviewGit(const std::vector<std::string>& arguments, const Environment& environment,
                                const std::string& root) {
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        const size_t eq = entry.find('=');
        // Only the first '=' splits, so "A=b=c" gives the name A and the value "b=c". An entry
        // without one is skipped.
        if (eq != std::string_view::npos) env.insert_or_assign(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    for (const auto& [k, v] : environment) env.insert_or_assign(k, v);
    // Set after both merges, so neither the app's nor the project's environment can bring back a
    // prompt or translated output.
    env["LC_ALL"] = "C";
    env["GIT_TERMINAL_PROMPT"] = "0";
    try {
        ProcessExecutionResult r = ProcessExecutor::run("/usr/bin/git", arguments, root, env, std::nullopt, 30, 1 << 20, 65536, false);
        // A non-zero exit is still a result, because for merge-base and merge-tree the status is
        // part of the answer. Only a thrown error becomes nullopt.
        return GitRun{r.status, decodeUtf8Lossy(r.stdout_)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Folds "could not run" and "exited non-zero" into one false. A caller that must tell a negative
// answer from an error reads the status itself, as checkReview does for the trial merge.
bool succeeded(const std::optional<GitRun>& run) { return run && run->status == 0; }

// Git ends its output with a newline, which has to go before an id can be compared or passed on as
// an argument.
std::string trimmed(const std::string& text) { return std::string(trimWhitespaceAndNewlines(text)); }

// The model's wall clock on the scale of `ReviewWatch::pushed`, seconds since 2001-01-01, so the
// two can be subtracted directly.
double wallSeconds(const TovakModel& model) {
    return toReferenceDate(std::chrono::duration<double>(model.clock().wallNow().time_since_epoch()).count());
}

} // namespace

// Cuts the message into lines by hand and then searches from the last line up, so the lowest
// matching footer wins. A CRLF ending yields an extra empty line, which matches nothing.
std::optional<std::string> changeID(const std::string& message) {
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < message.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(message[i]);
        // Line feed, carriage return, and the Unicode line and paragraph separators.
        const bool lineSeparator = message.compare(i, 3, "\xE2\x80\xA8") == 0 || message.compare(i, 3, "\xE2\x80\xA9") == 0;
        const bool nextLine = message.compare(i, 2, "\xC2\x85") == 0;
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || lineSeparator || nextLine) {
            lines.push_back(std::move(current));
            current.clear();
            // The loop's own ++i passes the first byte of the separator; these steps pass the
            // rest, two more for a three-byte sequence and one more for a two-byte one.
            if (lineSeparator) i += 2;
            if (nextLine) i += 1;
            continue;
        }
        current.push_back(char(c));
    }
    lines.push_back(std::move(current));
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        // rfind with position 0 tests the start of the line only, so an indented or quoted footer
        // does not count.
        if (it->rfind("Change-Id: I", 0) != 0) continue;
        // "Change-Id: " is 11 characters long, so the value keeps its leading I: "Change-Id: Iabc
        // " gives "Iabc".
        std::string value = it->substr(11);
        const size_t b = value.find_first_not_of(" \t"), e = value.find_last_not_of(" \t");
        return b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
    }
    return std::nullopt;
}

// Goes from the cheapest proof to the most costly: the commit itself on the branch, then its
// Change-Id there, then a trial merge. An unknown result means nothing new was learned, and the
// caller keeps what the watch already holds.
ReviewCheck checkReview(const ReviewWatch& watch, const std::string& root, const Environment& environment) {
    auto base = reviewGit({"rev-parse", "--verify", "--quiet", "refs/remotes/" + watch.remote + "/" + watch.branch + "^{commit}"},
                          environment, root);
    if (!succeeded(base)) return {};
    ReviewCheck out;
    out.base = trimmed(base->output);
    if (succeeded(reviewGit({"merge-base", "--is-ancestor", watch.commit, out.base}, environment, root))) {
        out.kind = ReviewCheck::Kind::landed;
        return out;
    }
    // A commit rebased or amended on its way in has another hash, so the ancestor test misses it
    // and the Change-Id has to identify it.
    if (watch.changeID) {
        // Git wants Unix time, so the push time is converted back, and one day (86400 seconds) is
        // taken off as a margin. A push at 0 on the 2001 scale is 978307200 in Unix time and
        // searches from 978220800.
        const long long since = static_cast<long long>(std::floor(fromReferenceDate(watch.pushed))) - 86400;
        auto found = reviewGit({"log", "-1", "--format=%H", "--since=" + std::to_string(since), "--fixed-strings",
                                "--grep=Change-Id: " + *watch.changeID, out.base},
                               environment, root);
        if (succeeded(found) && !trimmed(found->output).empty()) {
            out.kind = ReviewCheck::Kind::landed;
            return out;
        }
    }
    // The trial merge depends only on the base and the commit. With an unchanged base its outcome
    // is already in the watch, so this returns unknown instead of merging again.
    if (watch.checkedBase == out.base) return {};
    // The commit may no longer exist in this repository. There is nothing to merge then, and the
    // earlier result stays.
    if (!succeeded(reviewGit({"cat-file", "-e", watch.commit + "^{commit}"}, environment, root))) return {};
    auto merge = reviewGit({"merge-tree", "--write-tree", "--name-only", "--no-messages", out.base, watch.commit}, environment, root);
    // merge-tree exits with 0 for a clean merge and 1 for conflicts; other statuses are errors and
    // must not be read as either.
    if (!merge || (merge->status != 0 && merge->status != 1)) return {};
    out.kind = ReviewCheck::Kind::checked;
    if (merge->status == 1) {
        std::vector<std::string> lines = split(merge->output, '\n');
        std::set<std::string> paths;
        for (size_t i = 1; i < lines.size(); ++i)
            if (!lines[i].empty()) paths.insert(lines[i]);
        out.conflicts = std::vector<std::string>(paths.begin(), paths.end());
    }
    return out;
}

std::vector<ReviewWatch> refreshedWatches(const std::vector<ReviewWatch>& watches, const std::string& root,
                                          const Environment& environment, double now) {
    std::vector<ReviewWatch> kept;
    for (ReviewWatch w : watches) {
        // An expired watch is dropped before any git process is started for it.
        if (now - w.pushed >= reviewWatchLifetime) continue;
        ReviewCheck check = checkReview(w, root, environment);
        if (check.kind == ReviewCheck::Kind::landed) continue;
        // An unknown check falls past this and keeps the old base and conflicts, so a failed git
        // call does not clear a notice. A clean merge is stored too: it clears the conflicts and
        // records the base that lets the next check stop early.
        if (check.kind == ReviewCheck::Kind::checked) {
            w.checkedBase = check.base;
            w.conflicts = check.conflicts;
        }
        kept.push_back(std::move(w));
    }
    return kept;
}

// Counts the union of the watched commits' histories, so stacked reviews are not counted twice.
// With unpushed A, B, C up to HEAD and watches on A and B, the result is 2. A git failure gives 0.
std::int64_t countCommits(const std::vector<ReviewWatch>& watches, const std::string& root, const Environment& environment) {
    auto head = reviewGit({"rev-parse", "--verify", "HEAD"}, environment, root);
    if (!succeeded(head)) return 0;
    std::vector<std::string> args{"rev-list", "--count"};
    const std::string headID = trimmed(head->output);
    for (const ReviewWatch& w : watches)
        if (succeeded(reviewGit({"merge-base", "--is-ancestor", w.commit, headID}, environment, root))) args.push_back(w.commit);
    // Still only the two fixed arguments: no watched commit is reachable from HEAD, and rev-list
    // would have no starting point.
    if (args.size() == 2) return 0;
    // --not turns round the revisions after it, so it has to follow the watched commits. It takes
    // out whatever a remote-tracking branch already contains.
    args.push_back("--not");
    args.push_back("--remotes");
    auto count = reviewGit(args, environment, root);
    if (!succeeded(count)) return 0;
    const std::string text = trimmed(count->output);
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    return end && *end == '\0' && !text.empty() ? n : 0;
}

ReviewWatch makeWatch(const std::string& commit, const std::string& remote, const std::string& branch, const std::string& root,
                      const Environment& environment, double now) {
    // A NUL separates subject and full message because neither can contain one. When the read
    // fails the watch is still made, with an empty subject and no Change-Id.
    auto read = reviewGit({"log", "-1", "--format=%s%x00%B", commit}, environment, root);
    const std::string output = succeeded(read) ? read->output : std::string();
    const std::vector<std::string> pieces = split(output, '\0');
    ReviewWatch w;
    w.commit = commit;
    w.subject = pieces.empty() ? std::string() : pieces[0];
    if (pieces.size() >= 2) w.changeID = changeID(pieces[1]);
    w.remote = remote;
    w.branch = branch;
    w.pushed = now;
    return w;
}

std::vector<ReviewWatch> reviewWatches(const TovakModel& model) {
    const OptionalText& url = model.project.repositoryURL;
    if (!url) return {};
    for (const ProjectPreferences& p : model.project.projects.get())
        if (p.rootPath == *url) return p.reviewWatches;
    return {};
}

// Edits a copy of the whole project list and assigns it back once. For a root that no project has,
// `edit` is not called and nothing is saved.
void updateReviewWatches(TovakModel& model, const std::string& root, const std::function<void(std::vector<ReviewWatch>&)>& edit) {
    ProjectList projects = model.project.projects;
    for (ProjectPreferences& p : projects) {
        if (p.rootPath != root) continue;
        edit(p.reviewWatches);
        model.project.projects = std::move(projects);
        model.scheduleSave();
        // The list the loop walks has just been moved away, so the loop must end here.
        return;
    }
}

Deferred<Done> watchReview(TovakModel& model, const std::string& commit, const std::string& remote, const std::string& branch) {
    const OptionalText url = model.project.repositoryURL;
    if (!url) return Deferred<Done>::resolved({});
    const Environment environment = model.project.commandEnvironment;
    const double now = wallSeconds(model);
    Deferred<Done> done;
    QPointer<TovakModel> self(&model);
    model.runner()
        .run(&model, TaskHandle(),
             [=, root = *url](std::stop_token) { return makeWatch(commit, remote, branch, root, environment, now); })
        .then([self, url, done](const Outcome<ReviewWatch>& outcome) mutable {
            if (!self || !outcome.ok()) return done.resolve({});
            const ReviewWatch watch = outcome.get();
            // Uses the root taken at the start, so the watch lands with the repository it was
            // pushed from even when another one is open by now.
            updateReviewWatches(*self, *url, [&](std::vector<ReviewWatch>& list) {
                // Pushing the same review or commit again replaces its watch instead of adding a
                // second. The newest goes to the front, so with 20 stored the resize drops the one
                // at the end.
                std::erase_if(list, [&](const ReviewWatch& w) { return w.id() == watch.id() || w.commit == watch.commit; });
                list.insert(list.begin(), watch);
                if (list.size() > reviewWatchLimit) list.resize(reviewWatchLimit);
            });
            checkReviewWatches(*self).then([done](const Outcome<Done>&) mutable { done.resolve({}); });
        });
    return done;
}

Deferred<Done> refreshReviewWatches(TovakModel& model) {
    const OptionalText url = model.project.repositoryURL;
    const std::vector<ReviewWatch> watches = reviewWatches(model);
    if (!url || watches.empty()) return Deferred<Done>::resolved({});
    const Environment environment = model.project.commandEnvironment;
    const double now = wallSeconds(model);
    Deferred<Done> done;
    QPointer<TovakModel> self(&model);
    model.runner()
        .run(&model, TaskHandle(),
             [=, root = *url](std::stop_token) { return refreshedWatches(watches, root, environment, now); })
        .then([self, url, done](const Outcome<std::vector<ReviewWatch>>& outcome) mutable {
            // The results belong to the repository they were computed for; when another is open by
            // now they are dropped.
            if (!self || !outcome.ok() || self->project.repositoryURL.get() != url) return done.resolve({});
            updateReviewWatches(*self, *url, [&](std::vector<ReviewWatch>& list) { list = outcome.get(); });
            // Not waited for, unlike in watchReview: `done` here means the list is stored, not
            // that the count is up to date.
            checkReviewWatches(*self);
            done.resolve({});
        });
    return done;
}

Deferred<Done> checkReviewWatches(TovakModel& model) {
    const OptionalSnapshot& snapshot = model.project.snapshot;
    const std::vector<ReviewWatch> watches = reviewWatches(model);
    const OptionalText url = model.project.repositoryURL;
    // With nothing unpushed or nothing watched the count is 0 without asking git.
    if (!model.project.repository || !url || watches.empty() || !snapshot || !snapshot->unpushed || *snapshot->unpushed <= 0) {
        if (model.review.inReviewCount.get() != 0) model.review.inReviewCount = 0;
        return Deferred<Done>::resolved({});
    }
    const Environment environment = model.project.commandEnvironment;
    // Kept to compare with the model when the count arrives.
    const auto head = snapshot->head;
    const auto unpushed = snapshot->unpushed;
    Deferred<Done> done;
    QPointer<TovakModel> self(&model);
    model.runner()
        .run(&model, TaskHandle(), [=, root = *url](std::stop_token) { return countCommits(watches, root, environment); })
        .then([=](const Outcome<std::int64_t>& outcome) mutable {
            if (!self || !outcome.ok()) return done.resolve({});
            TovakModel& m = *self;
            const OptionalSnapshot& now = m.project.snapshot;
            // A count is valid only for the repository, head, unpushed number and watches it was
            // made from. If one of them changed meanwhile it is discarded and the shown count
            // stays.
            const bool moved = m.project.repositoryURL.get() != url || (now ? now->head : std::nullopt) != head ||
                               (now ? now->unpushed : std::nullopt) != unpushed || reviewWatches(m) != watches;
            if (!moved) {
                if (m.review.inReviewCount.get() != outcome.get()) m.review.inReviewCount = outcome.get();
                // The board is updated even when the count is the same, since it is given the
                // snapshot as well.
                if (now) m.peers().updateBoard(m, *url, *now, outcome.get());
            }
            done.resolve({});
        });
    return done;
}

void dismissReviewWatch(TovakModel& model, const ReviewWatch& watch) {
    const OptionalText& url = model.project.repositoryURL;
    if (!url || !model.project.repository) return;
    updateReviewWatches(model, *url, [&](std::vector<ReviewWatch>& list) {
        std::erase_if(list, [&](const ReviewWatch& w) { return w.id() == watch.id(); });
    });
}

std::vector<ReviewWatch> conflictedReviewWatches(const TovakModel& model) {
    std::vector<ReviewWatch> out;
    for (const ReviewWatch& w : reviewWatches(model))
        if (w.conflicts) out.push_back(w);
    return out;
}

// Names at most three paths: a, b, c, d become "a、b、c 等". `isHead` picks the closing advice, to
// rebase and push at once or to switch back to the commit first.
ReviewConflictText reviewConflictText(const ReviewWatch& watch, bool isHead) {
    ReviewConflictText t;
    t.title = "评审和 " + watch.remote + "/" + watch.branch + " 冲突了";
    std::string paths;
    const std::vector<std::string> conflicts = watch.conflicts.value_or(std::vector<std::string>{});
    for (size_t i = 0; i < conflicts.size() && i < 3; ++i) paths += (i ? "、" : "") + conflicts[i];
    if (conflicts.size() > 3) paths += " 等";
    t.explanation = "「" + watch.subject + "」：" + watch.branch + " 上的新提交和它改到了同样的地方（" + paths + "），在 Gerrit 上合不进去。" +
                    (isHead ? "变基后推上去，会成为同一个评审的新补丁集。" : "本地已经不在这个提交上，切回它（或包含它的分支）再变基推送。");
    return t;
}

} // namespace tovak::review
