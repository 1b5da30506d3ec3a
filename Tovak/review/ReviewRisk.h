#pragma once
// How closely a changed file deserves to be looked at: a level and the short reasons that raised
// it, from the file's path, its status code in the area and its patch alone. The review page puts
// riskier files first and badges them; before diffs are read the path rules alone order the
// changed files, so that a cut-off read keeps the riskiest ones.
#include "TovakCore/git/DiffTypes.h"
#include "TovakCore/git/RepositoryTypes.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tovak {

struct ReviewRisk {
    enum class Level { none = 0, caution = 1, high = 2 };
    Level level = Level::none;
    std::vector<std::string> reasons;  // in the order the rules found them, each once

    // Raises the level to at least `to` (never lowers it) and adds the reason once.
    void raise(Level to, const std::string& reason);
    friend bool operator==(const ReviewRisk&, const ReviewRisk&) = default;
};

// Whether the last path component names a credential or environment file (".env", ".env.local",
// "id_rsa", "*.pem" …; ".env.example" and ".env.sample" do not count).
bool looksLikeSecretFile(std::string_view path);

// The numbers of added and of removed lines over all hunks.
LineCount changeCounts(const FileDiff& diff);

// The rules, with the cache of full risks the page asks again and again. Main thread only.
class ReviewRiskRules {
public:
    // Whether added text holds something that looks like a credential; the AI assist's scanner
    // (one finding is enough). Without one, content is never flagged as a secret.
    using SecretScan = std::function<bool(std::string_view addedText)>;
    static constexpr size_t cacheLimit = 500;

    explicit ReviewRiskRules(SecretScan scan = {}) : scan_(std::move(scan)) {}
    // The app's one instance.
    static ReviewRiskRules& shared();
    void setSecretScan(SecretScan scan) { scan_ = std::move(scan); }

    static ReviewRisk pathRisk(const FileChange& file, ChangeArea area);
    static bool isTestPath(std::string_view path);
    // Riskiest first (high, caution, none); equal levels keep their order.
    static std::vector<std::pair<FileChange, ChangeArea>> pathRisks(std::vector<std::pair<FileChange, ChangeArea>> files);

    // Path and content rules, through the cache.
    ReviewRisk risk(const FileDiff& diff);
    size_t cacheSize() const { return cache_.size(); }

private:
    using CacheKey = std::tuple<std::string, ChangeArea, std::string, std::string, size_t>;
    SecretScan scan_;
    std::map<CacheKey, ReviewRisk> cache_;
};

// The order of the review page: staged diffs with unseen content first, then higher risk, else
// as given.
std::vector<FileDiff> riskRanking(std::vector<FileDiff> diffs, const std::function<bool(const FileDiff&)>& hasUnseenChanges,
                                  ReviewRiskRules& rules);

} // namespace tovak
