/*
 * Rates changed files in two stages. pathRisk judges the path and status code without reading a
 * patch; risk() starts from that result, adds the checks on added and removed lines, and caches
 * the outcome. Findings go through raise(), so a later, milder rule adds its reason without
 * lowering the level. pathRisks and riskRanking sort by these levels, and both leave equal files
 * in their given order.
 */
#include "Tovak/review/ReviewRisk.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"

#include <algorithm>
#include <array>

namespace tovak {

namespace {

using Level = ReviewRisk::Level;

// Compared with the whole lowercased last path component, so entries here must be lowercase.
constexpr std::array<std::string_view, 28> dependencyNames = {
    "package.json", "package-lock.json", "pnpm-lock.yaml", "yarn.lock",       "bun.lockb",     "package.swift",
    "package.resolved", "podfile",       "podfile.lock",   "cartfile",        "cartfile.resolved", "requirements.txt",
    "pyproject.toml", "poetry.lock",     "pipfile",        "pipfile.lock",    "uv.lock",       "cargo.toml",
    "cargo.lock",     "go.mod",          "go.sum",         "gemfile",         "gemfile.lock",  "build.gradle",
    "build.gradle.kts", "pom.xml",       "composer.json",  "composer.lock"};
constexpr std::array<std::string_view, 5> buildNames = {"dockerfile", "makefile", "docker-compose.yml", "docker-compose.yaml",
                                                        "justfile"};
// Matched from the start of the whole lowercased path, so a nested "sub/.github/workflows/" does
// not count; ".gitlab-ci" is left open to match ".gitlab-ci.yml".
constexpr std::array<std::string_view, 3> ciPrefixes = {".github/workflows/", ".gitlab-ci", ".circleci/"};
constexpr std::array<std::string_view, 5> testFolders = {"test", "tests", "__tests__", "spec", "specs"};
// Matched with case kept: lowercased, "latest.swift" would end in "test.swift" and pass for a
// test.
constexpr std::array<std::string_view, 6> testSuffixes = {"Tests.swift", "Test.swift", "Test.java",
                                                          "Tests.java",  "Test.kt",    "Tests.kt"};

template <size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view s) {
    return std::find(names.begin(), names.end(), s) != names.end();
}

std::string lastComponent(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

const std::string& areaCode(const FileChange& file, ChangeArea area) {
    return area == ChangeArea::staged ? file.indexCode : file.worktreeCode;
}

} // namespace

void ReviewRisk::raise(Level to, const std::string& reason) {
    if (int(to) > int(level)) level = to;
    if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(reason);
}

bool looksLikeSecretFile(std::string_view path) {
    const std::string name = lowercased(lastComponent(path));
    if (name == ".env") return true;
    if (startsWith(name, ".env.") && !endsWith(name, ".example") && !endsWith(name, ".sample")) return true;
    // Whole names, so the public half "id_rsa.pub" is not flagged.
    if (name == "id_rsa" || name == "id_ed25519" || name == "id_ecdsa") return true;
    return endsWith(name, ".pem") || endsWith(name, ".p12") || endsWith(name, ".key");
}

LineCount changeCounts(const FileDiff& diff) {
    LineCount c;
    for (const DiffHunk& h : diff.hunks()) {
        for (const DiffLine& l : h.lines) {
            if (l.kind == DiffLineKind::addition) ++c.added;
            if (l.kind == DiffLineKind::deletion) ++c.removed;
        }
    }
    return c;
}

ReviewRiskRules& ReviewRiskRules::shared() {
    static ReviewRiskRules rules;
    return rules;
}

bool ReviewRiskRules::isTestPath(std::string_view path) {
    std::vector<std::string> parts = splitNonEmpty(lowercased(path), '/');
    if (parts.size() >= 2) {
        // Stops before the last component, so a plain file named "test" is not taken for a test
        // folder.
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            if (among(testFolders, parts[i])) return true;
        }
    }
    const std::string last = lastComponent(path);
    for (std::string_view suffix : testSuffixes) {
        if (endsWith(last, suffix)) return true;
    }
    const std::string lower = lowercased(last);
    return startsWith(lower, "test_") || contains(lower, "_test.") || contains(lower, ".test.") || contains(lower, ".spec.");
}

// A deletion gives one reason: high for a test, caution for another file. Reasons appear in the
// order of the checks.
ReviewRisk ReviewRiskRules::pathRisk(const FileChange& file, ChangeArea area) {
    const std::string lower = lowercased(file.path);
    const std::string name = lastComponent(lower);
    const bool deleted = areaCode(file, area) == "D";
    const bool test = isTestPath(file.path);
    ReviewRisk risk;
    if (looksLikeSecretFile(file.path)) risk.raise(Level::high, "密钥 / 环境文件");
    if (deleted && test) risk.raise(Level::high, "删了测试");
    if (among(dependencyNames, name)) risk.raise(Level::caution, "依赖变动");
    bool ci = among(buildNames, name);
    for (std::string_view prefix : ciPrefixes) ci = ci || startsWith(lower, prefix);
    if (ci) risk.raise(Level::caution, "构建 / CI 配置");
    for (const std::string& part : splitNonEmpty(lower, '/')) {
        if (part == "migrations" || part == "migrate") {
            risk.raise(Level::caution, "数据库迁移");
            break;
        }
    }
    if (deleted && !test) risk.raise(Level::caution, "删除文件");
    return risk;
}

std::vector<std::pair<FileChange, ChangeArea>> ReviewRiskRules::pathRisks(std::vector<std::pair<FileChange, ChangeArea>> files) {
    std::vector<std::pair<int, size_t>> order;
    // Levels are negated so that an ascending sort puts high first: levels 0, 2, 1, 2 give the
    // index order 1, 3, 2, 0. The files themselves are moved once, after the sort.
    for (size_t i = 0; i < files.size(); ++i) order.emplace_back(-int(pathRisk(files[i].first, files[i].second).level), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<FileChange, ChangeArea>> out;
    out.reserve(files.size());
    for (const auto& [level, i] : order) out.push_back(std::move(files[i]));
    return out;
}

ReviewRisk ReviewRiskRules::risk(const FileDiff& diff) {
    const FileChange& file = diff.file();
    // Fingerprint and patch size are part of the key so that a changed patch under the same path
    // and status does not get the old result.
    CacheKey key{file.path, diff.area(), areaCode(file, diff.area()), diff.fingerprint(), diff.rawPatch().size()};
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;

    ReviewRisk risk = pathRisk(file, diff.area());
    const LineCount counts = changeCounts(diff);
    if (scan_) {
        std::vector<std::string> added;
        for (const DiffHunk& h : diff.hunks()) {
            for (const DiffLine& l : h.lines) {
                if (l.kind == DiffLineKind::addition) added.push_back(l.text);
            }
        }
        // Lines are joined so that the scanner gets the whole addition in one call, including text
        // that runs over several lines.
        std::string text = join(added, "\n");
        if (!text.empty() && scan_(text)) risk.raise(Level::high, "疑似密钥");
    }
    // Ten removed with five added qualifies; with six added it does not, as 10 is less than 12.
    if (isTestPath(file.path) && counts.removed >= 10 && counts.removed >= 2 * counts.added) {
        risk.raise(Level::high, "测试被删减");
    }
    // Strictly more than double: 80 removed needs at most 39 added. A shrunken test file can get
    // this reason too and stays high.
    if (counts.removed >= 80 && counts.removed > 2 * counts.added) {
        risk.raise(Level::caution, "大段删除 " + std::to_string(counts.removed) + " 行");
    }
    // A full cache is dropped whole, and lost entries are computed again when asked for. Results
    // are returned by value, so clearing does not touch what callers hold.
    if (cache_.size() > cacheLimit) cache_.clear();
    cache_.emplace(std::move(key), risk);
    return risk;
}

std::vector<FileDiff> riskRanking(std::vector<FileDiff> diffs, const std::function<bool(const FileDiff&)>& hasUnseenChanges,
                                  ReviewRiskRules& rules) {
    struct Rank {
        bool unseen;
        int level;
        size_t index;
    };
    std::vector<Rank> ranks;
    // Ranks are taken for the whole list before a diff is moved, since the moves below leave the
    // sources unusable. An empty predicate makes `unseen` false throughout, so risk alone decides.
    for (size_t i = 0; i < diffs.size(); ++i) {
        ranks.push_back({hasUnseenChanges && hasUnseenChanges(diffs[i]), int(rules.risk(diffs[i]).level), i});
    }
    std::stable_sort(ranks.begin(), ranks.end(), [](const Rank& a, const Rank& b) {
        // An unseen diff with no risk goes before a seen one at high; level decides within the two
        // groups.
        if (a.unseen != b.unseen) return a.unseen;
        return a.level > b.level;
    });
    std::vector<FileDiff> out;
    out.reserve(diffs.size());
    for (const Rank& r : ranks) out.push_back(std::move(diffs[r.index]));
    return out;
}

} // namespace tovak
