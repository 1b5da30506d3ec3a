/*
 * Reads commits, histories, file texts and diffs by running git and parsing its mostly
 * NUL-separated output. The functions that take a GitProcess do the work. The repository
 * operations at the end open an Operation, check the stop token, pass one of these bodies to
 * performRead, and check the token again, so a result that arrives after a stop request is thrown
 * away. A commit's diff is built in steps: its id is resolved, its first parent or the empty tree
 * becomes the base, and the two are compared. History alone is parsed while git is still writing.
 */
#include "TovakCore/git/RevisionRead.h"

#include "TovakCore/git/FileStamp.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <algorithm>

namespace tovak {

namespace {

const char* const invalidID = "无效的提交编号。";

using Clock = std::chrono::steady_clock;

// For commands where a non-zero exit is an answer, such as a path the commit does not have: the
// caller checks the status instead of catching an error.
GitRunOptions allowFailure() {
    GitRunOptions options;
    options.allowFailure = true;
    return options;
}

// An unreadable time becomes 0, the start of 1970, so one odd date does not cost the whole commit.
double secondsOrZero(std::string_view text) { return parseDouble(text).value_or(0); }

// A revision that git would read as an option never reaches it.
void requireRevision(const std::string& revision) {
    if (revision.empty() || revision.front() == '-') throw TovakError::unsupported(invalidID);
}

// git prints the commit followed by its parents on one line, so element 0 is the commit itself and
// element 1 its first parent. A root commit gives one element, a merge of two branches three.
std::vector<std::string> parentLine(const std::string& id, const GitProcess& runner) {
    GitOutput out = runner.run({"rev-list", "--parents", "-n", "1", id});
    return splitNonEmpty(trimWhitespaceAndNewlines(out.text()), ' ');
}

std::string emptyTree(const GitProcess& runner) {
    GitRunOptions options;
    // Present but empty: hash-object reads standard input to its end and must find zero bytes
    // there to name the empty tree. Without -w it stores nothing.
    options.input = std::string();
    GitOutput out = runner.run({"hash-object", "-t", "tree", "--stdin"}, options);
    return std::string(trimWhitespaceAndNewlines(out.text()));
}

} // namespace

// Length is not checked, so an abbreviation such as "3fa9" passes and git decides whether it is
// unique. "HEAD", "a..b" and a leading "-" all fail.
bool isCommitIDText(std::string_view id) { return !id.empty() && isAsciiHex(id); }

std::string resolveCommit(const std::string& id, const GitProcess& runner) {
    if (!isCommitIDText(id)) throw TovakError::unsupported(invalidID);
    // The ^{commit} suffix peels an annotated tag to its commit and makes git fail on a tree or
    // blob, so callers can rely on getting a commit.
    GitOutput out = runner.run({"rev-parse", "--verify", "--quiet", id + "^{commit}"});
    return std::string(trimWhitespaceAndNewlines(out.text()));
}

std::string parentOrEmptyTree(const std::string& id, const GitProcess& runner) {
    requireRevision(id);
    std::vector<std::string> segments = parentLine(id, runner);
    // Index 1 is the first parent, so a merge is compared with the branch it was merged into and
    // its other parents play no part.
    if (segments.size() >= 2) return segments[1];
    return emptyTree(runner);
}

std::vector<CommitFileChange> treeChanges(const std::string& from, const std::string& to, const GitProcess& runner) {
    requireRevision(from);
    requireRevision(to);
    // Renames are off so that every status is followed by exactly one path; a rename entry would
    // carry two and shift the pairs read below.
    GitOutput out = runner.run({"diff-tree", "-r", "-z", "--no-renames", "--name-status", from, to});
    // The output "M\0a.txt\0D\0b.txt\0" gives M, a.txt, D, b.txt. The separator needs its explicit
    // length, since a plain "\0" literal would make an empty view.
    std::vector<std::string_view> segments = splitView(out.stdout_, std::string_view("\0", 1));
    std::vector<CommitFileChange> changes;
    for (size_t i = 0; i + 1 < segments.size(); i += 2) {
        if (segments[i].empty()) continue;
        // The lossy decoding keeps a path that is not UTF-8 in the list, though its name then no
        // longer matches the bytes in git.
        changes.push_back(CommitFileChange{decodeUtf8Lossy(segments[i + 1]), decodeUtf8Lossy(segments[i].substr(0, 1))});
    }
    return changes;
}

FileDiff revisionDiff(const std::string& from, const std::string& to, const std::string& path, const std::string& status,
                      const GitProcess& runner, bool bothSides) {
    requireRevision(from);
    requireRevision(to);
    GitOutput out = runner.run({"diff", "--no-ext-diff", "--no-textconv", "--no-color", "--no-renames", "--full-index",
                                "--unified=3", from, to, "--", path});
    // The status goes in as the index letter and "." as an unmodified work tree, which fits the
    // staged area given to the FileDiff: the change lies between two recorded states.
    FileChange file(path, std::nullopt, status, ".", false);
    // Both revisions and the path identify the diff. NUL cannot occur in them, so joining with it
    // keeps "ab" + "c" apart from "a" + "bc".
    std::string fingerprint = from;
    fingerprint.push_back('\0');
    fingerprint += to;
    fingerprint.push_back('\0');
    fingerprint += path;
    // Text that is not UTF-8 still yields a FileDiff, with a notice in place of text, hunks and
    // versions, so the caller has something to show instead of an error.
    if (!isValidUtf8(out.stdout_)) {
        return FileDiff(std::move(file), ChangeArea::staged, std::string(), {}, std::move(fingerprint), false,
                        std::string("差异包含非 UTF-8 文本，无法显示。"), std::nullopt);
    }
    std::string text = std::move(out.stdout_);
    std::vector<DiffHunk> hunks = parseHunks(text);
    std::optional<std::string> notice;
    if (contains(text, "Binary files ") || contains(text, "GIT binary patch")) notice = "二进制文件，无法显示文本差异。";
    else if (hunks.empty()) notice = "没有文本差异（可能只是文件模式变化）。";
    FileVersions versions;
    // A version is an object name such as "3fa9:src/a.c". With status "A" and bothSides false only
    // the new one is set; with bothSides true both are set whatever the status.
    if (bothSides || status != "A") versions.old = FileVersion::object(from + ":" + path);
    if (bothSides || status != "D") versions.new_ = FileVersion::object(to + ":" + path);
    return FileDiff(std::move(file), ChangeArea::staged, std::move(text), std::move(hunks), std::move(fingerprint), false,
                    std::move(notice), std::move(versions));
}

// ---------------------------------------------------------------------------------------------
// Background bodies

std::vector<GitRepository::FileRevision> GitRepository::readFileHistory(const std::string& path, std::int64_t limit,
                                                                        const GitProcess& runner) {
    // In a repository without commits git log would fail on HEAD, so the history is reported as
    // empty instead.
    if (runner.run({"rev-parse", "--verify", "--quiet", "HEAD"}, allowFailure()).status != 0) return {};
    // Byte 1 opens each commit because NUL already separates the fields and file names, and could
    // not show where one commit ends.
    GitOutput out = runner.run({"log", "--follow", "-n", std::to_string(limit), "--name-only", "-z",
                                "--format=%x01%H%x00%h%x00%at%x00%an%x00%s", "--", path});
    // The pieces below are views into this string, so it has to outlive the loop.
    const std::string text = out.text();
    std::vector<FileRevision> revisions;
    for (std::string_view segment : splitView(text, "\x01")) {
        if (segment.empty()) continue;
        std::vector<std::string> parts;
        for (std::string_view part : splitView(segment, std::string_view("\0", 1))) {
            // git puts line breaks between the formatted fields and the file name; trimming them,
            // and dropping what is then empty, leaves the values at fixed positions.
            std::string_view trimmed = trimNewlines(part);
            if (!trimmed.empty()) parts.emplace_back(trimmed);
        }
        if (parts.size() < 6) continue;
        // git printed hash, short hash, time, author, subject and name, while FileRevision takes
        // the subject before the author, hence 4 before 3. The name is the one the file had in
        // that commit, which --follow can make differ from the requested path.
        revisions.push_back(FileRevision{parts[0], parts[1], secondsOrZero(parts[2]), parts[4], parts[3], parts[5]});
    }
    return revisions;
}

std::optional<std::string> GitRepository::readFileText(const std::string& commit, const std::string& path,
                                                       const GitProcess& runner) {
    // Resolving first separates the failures: a bad commit throws here, while a path missing from
    // a good commit gives nullopt below.
    std::string full = resolveCommit(commit, runner);
    GitOutput out = runner.run({"show", full + ":" + path}, allowFailure());
    if (out.status != 0) return std::nullopt;
    return UTF8Text::decode(out.stdout_);
}

std::optional<std::string> GitRepository::readHeadFileText(const std::string& path, const GitProcess& runner) {
    GitOutput out = runner.run({"show", "HEAD:" + path}, allowFailure());
    // This also covers a repository without commits, where HEAD names nothing.
    if (out.status != 0) return std::nullopt;
    return UTF8Text::decode(out.stdout_);
}

std::optional<std::string> GitRepository::readParent(const std::string& commit, const GitProcess& runner) {
    std::string full = resolveCommit(commit, runner);
    std::vector<std::string> segments = parentLine(full, runner);
    // Unlike parentOrEmptyTree, a root commit gives nullopt, so the caller can tell that there is
    // no parent.
    if (segments.size() < 2) return std::nullopt;
    return segments[1];
}

std::vector<CommitNode> GitRepository::readHistory(std::int64_t limit, const std::optional<std::string>& path,
                                                   const HistoryScope& scope, const std::optional<std::string>& search,
                                                   std::int64_t skip, const std::optional<BranchOverview>& overview,
                                                   const std::optional<BranchOverview::Comparison>& comparison,
                                                   std::optional<bool> hasHead, const ReadReport& report,
                                                   const GitProcess& runner, const HistoryFeed& feed,
                                                   std::stop_token stop) {
    // Asks git at most once, and not at all when the caller passed hasHead.
    auto head = [&] {
        if (!hasHead) hasHead = resolveRevision("HEAD", runner).has_value();
        return *hasHead;
    };
    std::optional<BranchOverview> readOverview;
    // The overview is read only when a comparison, the focus scope or a named ref needs it, and
    // then once; one passed by the caller takes precedence.
    auto branches = [&]() -> const BranchOverview& {
        if (overview) return *overview;
        if (!readOverview) readOverview = readBranchOverview(runner);
        return *readOverview;
    };
    // Names from an overview are handed to git as revisions; one that git would take for an
    // option is dropped (no ref's full name begins with "-").
    auto usable = [](const std::string& name) { return !name.empty() && name.front() != '-'; };

    // Limit and skip are clamped, so a limit of 0 asks for one commit and a skip of -5 for none
    // skipped.
    std::vector<std::string> args = {"log", "-z", "--decorate=short", "-n", std::to_string(std::max<std::int64_t>(limit, 1)),
                                     "--skip=" + std::to_string(std::max<std::int64_t>(skip, 0)),
                                     "--format=%H%x00%P%x00%h%x00%an%x00%ae%x00%at%x00%D%x00%s"};
    if (search && !search->empty()) {
        // The text is matched literally and without regard to case, so "a.b" does not find "axb".
        // Joined to --grep= it stays a value even when it begins with "-".
        args.insert(args.end(), {"--fixed-strings", "--regexp-ignore-case", "--grep=" + *search});
    }
    if (path) {
        if (!head()) return {};
        // A file's history starts at HEAD; scope and comparison are ignored on this path.
        args.insert(args.end(), {"--follow", "HEAD", "--", *path});
    } else {
        std::vector<std::string> revisions;
        if (comparison) {
            auto pair = comparison->branches(branches());
            if (!pair) return {};
            const std::string& local = pair->first.commit;
            const std::string& upstream = pair->second.commit;
            // These ids are joined into a range, so both must be plain hexadecimal before they
            // become part of a git argument.
            if (!isCommitIDText(local) || !isCommitIDText(upstream)) return {};
            // "A..B" lists what B has and A lacks: the upstream side shows commits still to be
            // pulled, the other side commits still to be pushed.
            revisions.push_back(comparison->side == BranchOverview::Comparison::Side::upstream ? local + ".." + upstream
                                                                                               : upstream + ".." + local);
        } else {
            switch (scope.kind) {
            case HistoryScope::Kind::allBranches:
                // Naming HEAD before the first commit would make git fail, whereas the three
                // options below may match nothing.
                if (head()) revisions.push_back("HEAD");
                revisions.insert(revisions.end(), {"--branches", "--remotes", "--tags"});
                break;
            case HistoryScope::Kind::currentBranch:
                if (head()) revisions.push_back("HEAD");
                break;
            case HistoryScope::Kind::focus:
                if (head()) revisions.push_back("HEAD");
                for (const std::string& name : branches().focus) {
                    if (usable(name)) revisions.push_back(name);
                }
                break;
            case HistoryScope::Kind::refs:
                for (const std::string& name : scope.refs) {
                    // A name the overview does not know is dropped, because a single unknown
                    // revision would fail the whole log.
                    if (usable(name) && branches().ref(name)) revisions.push_back(name);
                }
                break;
            }
        }
        // Without a revision git log falls back to HEAD and would show history that nobody asked
        // for.
        if (revisions.empty()) return {};
        // Date order never shows a parent before all its children, so rows can be laid out as
        // commits arrive.
        args.push_back("--date-order");
        args.insert(args.end(), revisions.begin(), revisions.end());
        args.push_back("--");
    }

    // The log is read while git writes it: commits are parsed (and laid out) piece by piece, so
    // the first rows are there long before the last is written and no history is too long to
    // read; a stop request ends git at once.
    std::vector<CommitNode> nodes;
    // Lives across all pieces, since a piece of output can end in the middle of a commit.
    CommitLogReader reader;
    Clock::duration parsing{};
    // Passes on the commits from index first: with 40 nodes held and 3 just parsed, the batch is
    // 40 to 42. The span points into nodes, which may move when it grows, so a receiver must not
    // keep it after the call. Layout gets each batch once, in order.
    auto hand = [&](size_t first) {
        if (!feed.deliver && !feed.layout) return;
        std::span<const CommitNode> batch(nodes.data() + first, nodes.size() - first);
        if (batch.empty()) return;
        std::vector<CommitGraphRow> rows;
        if (feed.layout) rows = feed.layout->appendRange(batch);
        if (feed.deliver) feed.deliver(batch, std::move(rows));
    };
    GitRunOptions options;
    options.onOutput = [&](std::string_view piece) {
        throwIfStopped(stop);
        auto start = Clock::now();
        size_t first = nodes.size();
        reader.feed(piece, nodes);
        hand(first);
        parsing += Clock::now() - start;
    };
    // Writing to a pipe, git flushes after every commit unless told otherwise: a write, and a
    // wake-up of this reader, per commit.
    GitProcess buffered = runner;
    buffered.normalEnvironment["GIT_FLUSH"] = "0";
    buffered.monitorEnvironment["GIT_FLUSH"] = "0";
    auto t0 = Clock::now();
    try {
        buffered.run(args, options);
    } catch (...) {
        // A failed or stopped run reports only git's time; the parse stage is left out.
        if (report) report(ReadStage::git, Clock::now() - t0);
        throw;
    }
    auto t1 = Clock::now();
    size_t first = nodes.size();
    // Commits completed only at the end of output go through hand like the others, or the feed
    // would miss rows that the returned list has.
    reader.finish(nodes);
    hand(first);
    parsing += Clock::now() - t1;
    // git's stage is its whole run; the parse stage is the part of it spent reading pieces.
    if (report) report(ReadStage::git, t1 - t0);
    // With a run of 900 ms, 200 of them in the callback, and 5 ms for finish, git reports 900 and
    // parse 205.
    if (report) report(ReadStage::parse, parsing);
    return nodes;
}

CommitDetail GitRepository::readCommitDetail(const std::string& id, const GitProcess& runner) {
    if (!isCommitIDText(id)) throw TovakError::unsupported(invalidID);
    // The message comes last because it is free text of many lines; the four fields before it have
    // a fixed form.
    GitOutput out = runner.run({"show", "-s", "--format=%H%x00%P%x00%cn%x00%ct%x00%B", id + "^{commit}"});
    std::string text = out.text();
    std::vector<std::string_view> segments;
    size_t start = 0;
    // Only the first four NULs split; whatever follows is the message.
    while (segments.size() < 4) {
        size_t nul = text.find('\0', start);
        if (nul == std::string::npos) break;
        segments.push_back(std::string_view(text).substr(start, nul - start));
        start = nul + 1;
    }
    if (segments.size() != 4) throw TovakError::unsupported("无法读取提交信息。");
    segments.push_back(std::string_view(text).substr(start));

    std::string full(segments[0]);
    std::vector<std::string> parents = splitNonEmpty(segments[1], ' ');
    // A root commit is compared with the empty tree, so its files all appear as added.
    std::string base = parents.empty() ? emptyTree(runner) : parents.front();
    CommitDetail detail(full, std::string(trimNewlines(segments[4])), std::string(segments[2]), secondsOrZero(segments[3]),
                        treeChanges(base, full, runner));
    // Kept so that commitDiff can compare against the same base without looking up the parent
    // again. It is moved only now because treeChanges needed it above.
    detail.comparisonBase = std::move(base);
    detail.comparesCommits = false;
    return detail;
}

// ---------------------------------------------------------------------------------------------
// The operations of the repository object

std::vector<GitRepository::FileRevision> GitRepository::fileHistory(const std::string& path, std::int64_t limit,
                                                                    std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    // The body takes its arguments by reference, which works because performRead returns only once
    // it has the result.
    auto result = performRead([&](const GitProcess& g) { return readFileHistory(path, limit, g); }, r);
    throwIfStopped(stop);
    return result;
}

std::optional<std::string> GitRepository::fileText(const std::string& commit, const std::string& path, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    auto result = performRead([&](const GitProcess& g) { return readFileText(commit, path, g); }, r);
    throwIfStopped(stop);
    return result;
}

std::optional<std::string> GitRepository::headFileText(const std::string& path, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    auto result = performRead([&](const GitProcess& g) { return readHeadFileText(path, g); }, r);
    throwIfStopped(stop);
    return result;
}

std::optional<std::string> GitRepository::parent(const std::string& commit, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    auto result = performRead([&](const GitProcess& g) { return readParent(commit, g); }, r);
    throwIfStopped(stop);
    return result;
}

std::vector<CommitNode> GitRepository::history(std::int64_t limit, const std::optional<std::string>& path,
                                               const HistoryScope& scope, const std::optional<std::string>& search,
                                               std::int64_t skip, const std::optional<BranchOverview>& overview,
                                               const std::optional<BranchOverview::Comparison>& comparison,
                                               std::optional<bool> hasHead, const ReadReport& report, std::stop_token stop,
                                               const HistoryFeed& feed) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    auto result = performRead(
        [&](const GitProcess& g) {
            // The stop token goes into this body too, so a long log can end midway. Rows already
            // delivered to the feed are not taken back when that happens.
            return readHistory(limit, path, scope, search, skip, overview, comparison, hasHead, report, g, feed, stop);
        },
        r);
    throwIfStopped(stop);
    return result;
}

CommitDetail GitRepository::commitDetail(const std::string& id, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    CommitDetail result = performRead([&](const GitProcess& g) { return readCommitDetail(id, g); }, r);
    throwIfStopped(stop);
    return result;
}

FileDiff GitRepository::commitDiff(const std::string& id, const CommitFileChange& file, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    FileDiff result = performRead(
        [&](const GitProcess& g) {
            // Three git runs share one read: the id is resolved, its base found, and the file
            // compared. The false leaves out the missing side of an added or deleted file.
            std::string full = resolveCommit(id, g);
            std::string base = parentOrEmptyTree(full, g);
            return revisionDiff(base, full, file.path, file.status, g, false);
        },
        r);
    throwIfStopped(stop);
    return result;
}

FileDiff GitRepository::commitDiff(const CommitDetail& detail, const CommitFileChange& file, std::stop_token stop) {
    // Handed over before an Operation is opened here, as the other overload opens its own.
    if (!detail.comparisonBase) return commitDiff(detail.id, file, stop);
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    FileDiff result = performRead(
        [&](const GitProcess& g) {
            // comparesCommits decides whether both versions are named; readCommitDetail sets it to
            // false, which gives the same result as the overload by id.
            return revisionDiff(*detail.comparisonBase, detail.id, file.path, file.status, g, detail.comparesCommits);
        },
        r);
    throwIfStopped(stop);
    return result;
}

} // namespace tovak
