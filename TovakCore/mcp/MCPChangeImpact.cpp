/*
 * Reports what the uncommitted changes of a repository may break, by comparing HEAD with the
 * working tree and looking the differences up in the call graph. changeImpact asks git for the
 * changed source files, gets the graph from projectGraph and then takes the files one at a time.
 * The old text from HEAD shows removed functions and changed parameters, while changedLines turns
 * the file's diff into line numbers that lead to the touched endpoints and functions. Two counters
 * run through the loop and end in the summary. The graph describes the new side, so the old side
 * has to come from git.
 */
#include "TovakCore/mcp/MCPServer.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Regex.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/code/EndpointMap.h"
#include "TovakCore/code/SourceLanguage.h"
#include "TovakCore/git/GitProcess.h"
#include "TovakCore/mcp/MCPCallMapObjects.h"
#include "TovakCore/mcp/MCPSupport.h"

#include <algorithm>
#include <climits>
#include <set>

namespace tovak {

namespace {

// Counts the entries in the answer, deleted files included; paths beyond it go to "notChecked".
constexpr size_t mostFiles = 20;
// The clock starts once the graph is ready and is read between files, so a file once begun is
// finished even past the budget.
constexpr double budgetSeconds = 30;
// Caps the call sites, callers or requests shown for one function or endpoint.
constexpr size_t listCap = 30;
constexpr long long gitOutputLimit = 16 * 1024 * 1024;
// An old version larger than this is treated as absent: the comparison with HEAD is skipped, but
// the file's diff is still examined.
constexpr long long showOutputLimit = 1'000'000;
constexpr double gitTimeout = 60;

// Gives each git call in changeImpact the same time limit; just the output limit differs.
GitRunOptions gitOptions(long long limit) {
    GitRunOptions options;
    options.stdoutLimit = limit;
    options.timeout = gitTimeout;
    return options;
}

// Items past listCap are dropped, so a total has to be taken from the full vector, as removedCalls
// and brokenCalls are.
template <class T, class F>
Json capped(const std::vector<T>& items, F&& make) {
    Json::Array out;
    for (const auto& item : items) {
        if (out.size() == listCap) break;
        out.push_back(make(item));
    }
    return Json(std::move(out));
}

} // namespace

// Collects new-side line numbers from a unified diff. A hunk with new lines fills lines; a pure
// deletion has none, so the line after the hole goes into gaps. "@@ -4,2 +4,3 @@" followed by
// three added lines gives 4, 5 and 6, and "@@ -8,2 +7,0 @@" gives the gap 8.
ChangedLines MCPServer::changedLines(std::string_view diff) {
    // The first + followed by digits is the new side's start. Source text that git may append
    // after the second @@ comes later in the line, so it is not the first match.
    static const Regex header(R"(\+(\d+)(?:,(\d+))?)");
    ChangedLines result;
    std::vector<std::string_view> lines = splitView(diff, "\n");
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // Lines inside a hunk begin with +, - or a space, so a source line that itself starts with
        // @@ is not taken for a header.
        if (!startsWith(line, "@@")) continue;
        std::optional<Regex::Match> match;
        try {
            match = header.search(line);
        } catch (const RegexError&) {
            continue;
        }
        if (!match) continue;
        auto start = mcp::parseDecimal(match->group(1, line));
        // The results are int, so a hunk whose start does not fit is left out whole.
        if (!start || *start < INT_MIN || *start > INT_MAX) continue;
        // A header without a count stands for one line: +12 means the same as +12,1.
        std::int64_t count = 1;
        if (match->has(2)) {
            if (auto c = mcp::parseDecimal(match->group(2, line))) count = *c;
        }
        if (count >= 1) {
            // The header's count is only a claim: what is kept is sized by the new-side lines
            // that follow it, so a forged count costs nothing.
            std::int64_t present = 0;
            for (size_t k = i + 1; k < lines.size() && present < count; ++k) {
                std::string_view body = lines[k];
                // Removed lines and the mark for a missing final newline have no number on the new
                // side.
                if (body.empty() || body.front() == '-' || body.front() == '\\') continue;
                // Anything else, such as the next hunk's header, ends this one even if the claimed
                // count is not reached.
                if (body.front() != '+' && body.front() != ' ') break;
                ++present;
            }
            // With +10,1000000 and two added lines below it, present is 2, and just 10 and 11 are
            // stored.
            count = present;
            // A count past the end of the int range cannot come from a real file.
            if (*start + count - 1 > INT_MAX) continue;
            for (std::int64_t l = *start; l < *start + count; ++l) result.lines.push_back(static_cast<int>(l));
        } else if (*start < INT_MAX) {
            // For a deletion git names the line before the hole, so the next one is start + 1;
            // when the top of the file went away, start is 0 and the gap is 1. The condition above
            // keeps the sum within int.
            result.gaps.push_back(static_cast<int>(*start + 1));
        }
    }
    return result;
}

// A section is added to a file's entry only when it has something to list. A bare entry still
// means that the file was looked at, unlike a path in "notChecked".
std::string MCPServer::changeImpact(const Arguments& arguments) {
    AIEventStore::Location repo = repository(arguments);
    GitProcess git(repo.root, {});
    try {
        // HEAD names no commit in a new repository, and the steps below all compare with it, so
        // this is settled first.
        git.run({"rev-parse", "--verify", "-q", "HEAD"}, gitOptions(gitOutputLimit));
    } catch (...) {
        throw Failure("No commits yet: there is nothing to compare the changes with.");
    }
    // Staged and unstaged edits are taken together; untracked files are not listed. With
    // --no-renames a rename becomes a deletion and an addition, so the old path still gets its
    // check for removed functions. -z keeps unusual file names unquoted.
    GitOutput names = git.run({"diff", "--name-only", "-z", "--no-renames", "HEAD"}, gitOptions(gitOutputLimit));

    // Stays unset when `paths` is absent, is not an array or holds anything but text; then no
    // changed source file is left out. An empty array gives an empty set, which lets no path
    // through.
    std::optional<std::set<std::string>> only;
    if (auto it = arguments.find("paths"); it != arguments.end() && it->second.isArray()) {
        std::set<std::string> wanted;
        bool allText = true;
        for (const Json& element : *it->second.arrayPtr()) {
            if (!element.isString()) {
                allText = false;
                break;
            }
            wanted.insert(*element.stringPtr());
        }
        if (allText) only = std::move(wanted);
    }
    std::vector<std::string> paths;
    for (auto& path : CallGraph::splitListing(names.text())) {
        if (!sourceLanguageOf(path)) continue;
        if (only && !only->count(path)) continue;
        paths.push_back(std::move(path));
    }
    // Returning here spares the graph when no path is left to examine.
    if (paths.empty()) {
        return resultText(Json::Object{{"repository", Json(repo.root)},
                                       {"comparedWith", Json("HEAD")},
                                       {"files", Json(Json::Array{})},
                                       {"summary", Json("No changed JavaScript, TypeScript or Python files.")}});
    }

    std::shared_ptr<const CallGraph> held = projectGraph(repo);
    const CallGraph& graph = *held;
    EndpointMap map = EndpointMap::build({EndpointMap::Source{std::nullopt, &graph}});
    const double started = now();
    // Both counters take certain sites only; uncertain ones are listed with "certain" set to
    // false.
    long long removedCalls = 0;
    long long brokenCalls = 0;
    Json::Array files;
    Json::Array notChecked;

    for (const std::string& path : paths) {
        // The loop goes on after a limit is reached, so that each remaining path is named in
        // "notChecked".
        if (files.size() >= mostFiles || now() - started >= budgetSeconds) {
            notChecked.emplace_back(path);
            continue;
        }
        bool exists = pathExists(joinPath(repo.root, path));
        // A file on disk without an outline has no new side in the graph to compare with. A
        // deleted file passes, because its old text is enough to tell which functions went away.
        if (exists && !graph.outlines.count(path)) {
            notChecked.emplace_back(path);
            continue;
        }
        std::optional<std::string> old;
        try {
            old = git.run({"show", "HEAD:" + path}, gitOptions(showOutputLimit)).stdout_;
        } catch (...) {
            old.reset(); // new file, too large, or git gave up: examined without its old side
        }
        Json entry = Json::object({{"file", path}});
        if (!exists) entry.set("deleted", true);

        if (old) {
            std::vector<RemovedCallImpact> removed;
            // The first argument is the file's path on the new side, which a deleted file does not
            // have.
            for (auto& impact : graph.removedImpacts(exists ? std::optional<std::string>(path) : std::nullopt, path, *old)) {
                // A removed function without remaining call sites leaves nothing to fix.
                if (!impact.sites.empty()) removed.push_back(std::move(impact));
            }
            if (!removed.empty()) {
                Json::Array list;
                for (const auto& impact : removed) {
                    for (const auto& site : impact.sites) {
                        // Counted ahead of the cap: 45 certain sites add 45 here, while 30 are
                        // shown.
                        if (site.certain) ++removedCalls;
                    }
                    Json item = Json::object({{"function", impact.symbol.qualifiedName()},
                                              {"stillCalledFrom", capped(impact.sites, [](const RemovedCallImpact::Site& s) {
                                                   return Json::object({{"file", s.path},
                                                                        {"line", s.line},
                                                                        {"caller", s.caller},
                                                                        {"certain", s.certain}});
                                               })}});
                    if (impact.renamedTo) item.set("renamedTo", *impact.renamedTo);
                    list.push_back(std::move(item));
                }
                entry.set("removedButStillCalled", Json(std::move(list)));
            }
        }
        // Parameters, endpoints and changed functions need a new side; what the deletion breaks is
        // already in the entry.
        if (!exists) {
            files.push_back(std::move(entry));
            continue;
        }
        if (old) {
            std::vector<SignatureImpact> impacts = graph.signatureImpacts(path, *old, std::nullopt);
            Json::Array list;
            for (const auto& impact : impacts) {
                std::vector<SignatureImpact::Site> broken = impact.broken();
                for (const auto& site : broken) {
                    if (site.certain) ++brokenCalls;
                }
                // A function whose calls all fit is not filtered out here; its "callsThatDoNotFit"
                // is empty. With 12 sites and 2 of them broken, "callsThatFit" is 10.
                Json item = Json::object({{"function", impact.symbol.qualifiedName()},
                                          {"before", impact.before},
                                          {"after", impact.after},
                                          {"callsThatDoNotFit", capped(broken, [](const SignatureImpact::Site& s) {
                                               return Json::object({{"file", s.path},
                                                                    {"line", s.line},
                                                                    {"caller", s.caller},
                                                                    {"problem", s.problem.value_or("")},
                                                                    {"certain", s.certain}});
                                           })},
                                          {"callsThatFit", static_cast<long long>(impact.sites.size() - broken.size())}});
                if (impact.unknown > 0) item.set("spreadCallsNotChecked", impact.unknown);
                list.push_back(std::move(item));
            }
            if (!list.empty()) entry.set("parameterChanges", Json(std::move(list)));
        }
        // changedLines counts context lines as new-side lines, so without -U0 unchanged neighbours
        // would pass for changed. A colour code before @@ would hide the header, and an external
        // diff tool may print none. The -- keeps the path from being read as a revision.
        GitOutput diff = git.run({"diff", "-U0", "--no-color", "--no-ext-diff", "HEAD", "--", path},
                                 gitOptions(gitOutputLimit));
        ChangedLines changed = changedLines(diff.text());
        // In a file added since HEAD each line counts as changed, so its endpoints and functions
        // can turn up although there was no old side.
        std::vector<Endpoint> endpoints = map.endpointsChangedIn(path, changed.lines, changed.gaps);
        if (!endpoints.empty()) {
            Json::Array list;
            for (const auto& endpoint : endpoints) {
                list.push_back(Json::object({{"endpoint", endpoint.title()},
                                             {"line", endpoint.line},
                                             {"calledFromFrontEnd", mcp::endpointRequests(map, endpoint, listCap)}}));
            }
            entry.set("changedEndpoints", Json(std::move(list)));
        }
        std::vector<CodeSymbol> symbols = graph.changedSymbols(path, changed.lines, changed.gaps);
        if (!symbols.empty()) {
            Json::Array list;
            for (const auto& symbol : symbols) {
                list.push_back(Json::object({{"function", symbol.qualifiedName()},
                                             {"line", symbol.line},
                                             {"calledFrom", capped(graph.callers(symbol), [](const CallLink& link) {
                                                  return Json::object({{"function", link.title()},
                                                                       {"file", link.sitePath},
                                                                       {"lines", mcp::intList(link.siteLines)},
                                                                       {"certain", link.certain}});
                                              })}}));
            }
            entry.set("changedFunctions", Json(std::move(list)));
        }
        files.push_back(std::move(entry));
    }

    Json::Object answer{{"repository", Json(repo.root)},
                        {"comparedWith", Json("HEAD (staged and not staged together)")},
                        {"files", Json(std::move(files))}};
    // Present only if a path was skipped; the totals in the summary do not cover those paths.
    if (!notChecked.empty()) answer["notChecked"] = Json(std::move(notChecked));
    answer["summary"] = removedCalls + brokenCalls == 0
                            ? std::string("No call is left pointing at a removed function or passing arguments that do not fit.")
                            : std::to_string(removedCalls) + " call(s) still use a removed or renamed name; " +
                                  std::to_string(brokenCalls) +
                                  " call(s) do not fit changed parameters. Fix them, or tell the user why they are fine.";
    return resultText(answer);
}

} // namespace tovak
