/*
 * Compares the files an agent turn touched with their kept pre-turn copies and reports calls that
 * no longer fit. run() lists the project's files through git and passes them to problems(), which
 * builds one call graph of the present project and asks it, file by file, about removed
 * definitions and changed parameters. message() turns the findings into the text for the agent.
 * Limits on files, time and output bound the work, and an exception caught in run() gives no
 * message.
 */
#include "TovakCore/code/TurnCallCheck.h"

#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/base/Executor.h"
#include "TovakCore/base/Time.h"
#include "TovakCore/code/CallGraph.h"
#include "TovakCore/code/CallGraphFiles.h"
#include "TovakCore/code/SourceLanguage.h"
#include "TovakCore/git/GitProcess.h"

#include <algorithm>

namespace tovak {

namespace {

constexpr long long listingOutputLimit = 64LL * 1024 * 1024;
constexpr double listingTimeout = 10;
constexpr size_t maxCopyBytes = 1'000'000;

// Gives for example src/a.py:12（load）.
std::string siteText(const std::string& path, int line, const std::string& caller) {
    return path + ":" + std::to_string(line) + "（" + caller + "）";
}

} // namespace

double TurnCallCheck::monotonicSeconds() { return static_cast<double>(monotonicNanoseconds()) / 1e9; }

std::optional<std::string> TurnCallCheck::run(const std::string& root, const std::string& gitDir, const std::string& batch) {
    try {
        const std::string pre = AIEventStore::batch(batch, gitDir) + "/pre";
        // A turn that touched no source file ends here, before a git process is started.
        bool anySource = false;
        for (const std::string& p : AIEventStore::keptPaths(pre)) {
            if (sourceLanguageOf(p)) {
                anySource = true;
                break;
            }
        }
        if (!anySource) return std::nullopt;

        GitProcess runner(root, {});
        GitRunOptions options;
        options.allowFailure = false;
        options.literalPathspecs = true;
        options.stdoutLimit = listingOutputLimit;
        options.timeout = listingTimeout;
        // Lists tracked and untracked files but not ignored ones. With -z the names are separated
        // by NUL bytes and not quoted, so spaces and non-ASCII names come through as they are.
        GitOutput output = runner.run({"ls-files", "-co", "--exclude-standard", "-z"}, options);
        const std::vector<std::string> files = CallGraph::splitListing(output.text());
        return message(problems(root, files, pre, &TurnCallCheck::monotonicSeconds));
    } catch (...) {
        // The hook lets the agent stop normally whenever the check cannot be made.
        return std::nullopt;
    }
}

std::vector<TurnCallCheck::Problem> TurnCallCheck::problems(const std::string& root, const std::vector<std::string>& files,
                                                            const std::string& pre, const Clock& now) {
    // Paths reported as absent are left out, since the comparison needs an earlier text.
    std::vector<std::string> candidates;
    for (const std::string& p : AIEventStore::keptPaths(pre))
        if (sourceLanguageOf(p) && !AIEventStore::isAbsent(p, pre)) candidates.push_back(p);
    // Sorting makes the result, and the choice of files when there are more than maxTouchedFiles,
    // independent of the order in which the copies are listed.
    std::sort(candidates.begin(), candidates.end());
    if (candidates.empty()) return {};

    // Exactly 5000 source files still pass; the 5001st gives up before any file is read for the
    // graph.
    int sourceFiles = 0;
    for (const std::string& f : files)
        if (sourceLanguageOf(f) && ++sourceFiles > maxSourceFiles) return {};

    const double start = now();
    // Holds `now` by reference, so it must not outlive this call. The same start time serves the
    // build and the loop over the files.
    const std::function<bool()> outOfTime = [&now, start] { return now() - start >= timeBudget; };

    CallGraph::BuildOptions options;
    options.cancelled = outOfTime;
    CallGraph graph;
    try {
        graph = CallGraph::build(root, files, CallGraphCache(), options).first;
    } catch (const CancelledError&) {
        return {};
    }

    std::vector<Problem> out;
    const size_t examined = std::min<size_t>(candidates.size(), maxTouchedFiles);
    for (size_t c = 0; c < examined; ++c) {
        // Running out of time here keeps the problems found so far, unlike during the build, where
        // nothing is returned.
        if (outOfTime()) break;
        const std::string& path = candidates[c];
        graphfiles::Read copy = graphfiles::readRegular(graphfiles::join(pre, path), maxCopyBytes);
        if (copy.status != graphfiles::Read::Status::ok || !isOutlinable(copy.data)) continue;
        const bool exists = graphfiles::exists(graphfiles::join(root, path));
        // The file is there but the graph has no outline of it, so there is no present state to
        // compare with and its definitions must not pass for removed.
        if (exists && !graph.outlines.count(path)) continue;

        std::vector<RemovedCallImpact> removed;
        try {
            // A deleted file is passed as no present path, together with its old path and text.
            removed = graph.removedImpacts(exists ? std::optional<std::string>(path) : std::nullopt, path, copy.data,
                                           outOfTime);
        } catch (const CancelledError&) {
            break;
        }
        for (const RemovedCallImpact& impact : removed) {
            // Only sites marked certain are told to the agent; an impact with none of them is
            // dropped.
            std::vector<std::string> sites;
            for (const RemovedCallImpact::Site& s : impact.sites)
                if (s.certain) sites.push_back(siteText(s.path, s.line, s.caller));
            if (sites.empty()) continue;
            const std::string name = impact.symbol.qualifiedName();
            // Counts all certain sites, although message() may list fewer.
            const std::string count = std::to_string(sites.size());
            std::string summary = impact.renamedTo
                                      ? name + " 改名为 " + *impact.renamedTo + "（" + path + "），旧名字还有 " + count + " 处在调用"
                                      : "删了 " + name + "（" + path + "），旧名字还有 " + count + " 处在调用";
            out.push_back(Problem{std::move(summary), std::move(sites)});
        }
        // The parameter comparison needs a present version of the file.
        if (!exists) continue;
        for (const SignatureImpact& impact : graph.signatureImpacts(path, copy.data)) {
            std::vector<std::string> sites;
            // Relies on broken() returning sites whose problem text is set, as it is dereferenced
            // without a test.
            for (const SignatureImpact::Site& s : impact.broken())
                if (s.certain) sites.push_back(siteText(s.path, s.line, s.caller) + "：" + *s.problem);
            if (sites.empty()) continue;
            std::string summary = impact.symbol.qualifiedName() + "（" + path + "）的参数 " + impact.before + " → " +
                                  impact.after + "，" + std::to_string(sites.size()) + " 处调用没跟着改";
            out.push_back(Problem{std::move(summary), std::move(sites)});
        }
    }
    return out;
}

// Both lists are capped and the remainder is given as a number: with 12 sites, 8 are listed and
// the closing line says 4 more.
std::optional<std::string> TurnCallCheck::message(const std::vector<Problem>& problems) {
    if (problems.empty()) return std::nullopt;
    std::vector<std::string> lines;
    lines.emplace_back("Tovak 在这一轮结束时检查了调用关系：这一轮的改动让下面这些调用对不上了。");
    const size_t shown = std::min<size_t>(problems.size(), maxProblems);
    for (size_t p = 0; p < shown; ++p) {
        const Problem& problem = problems[p];
        lines.push_back("- " + problem.summary);
        const size_t sites = std::min<size_t>(problem.sites.size(), maxSites);
        for (size_t s = 0; s < sites; ++s) lines.push_back("  - " + problem.sites[s]);
        if (problem.sites.size() > static_cast<size_t>(maxSites))
            lines.push_back("  - 还有 " + std::to_string(problem.sites.size() - maxSites) + " 处");
    }
    if (problems.size() > static_cast<size_t>(maxProblems))
        lines.push_back("- 还有 " + std::to_string(problems.size() - maxProblems) + " 项没列出");
    lines.emplace_back("");
    lines.emplace_back("请把这些调用改好再结束。如果是有意的（比如这些调用方也要删），或者认错了（这是按代码静态分析的），不用改，在回复里说一句原因就行。");
    std::string text;
    // Puts a line feed between lines but none after the last.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

} // namespace tovak
