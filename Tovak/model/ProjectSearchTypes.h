#pragma once
// What the project-wide text search hands the model and what the model asks it: the hits with
// their context lines, the result of one search, the limits every search runs under, a search
// request made of values only (it runs on a background thread and shares nothing with the
// model), and the entry chosen in the quick-open sheet.
#include "Tovak/model/EditorWorkspace.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct ProjectSearchContextLine {
    std::int64_t line = 0;  // 1-based
    std::string text;
    friend bool operator==(const ProjectSearchContextLine&, const ProjectSearchContextLine&) = default;
};

struct ProjectSearchHit {
    std::string path;  // relative to the project root
    std::int64_t line = 0;
    std::int64_t column = 0;
    TextRange range;  // the match in UTF-16 units; its length is the editor's selection length
    std::vector<ProjectSearchContextLine> context;
    friend bool operator==(const ProjectSearchHit&, const ProjectSearchHit&) = default;
};

struct ProjectSearchResult {
    std::vector<ProjectSearchHit> hits;
    std::int64_t scannedFiles = 0;
    bool isTruncated = false;
    std::optional<std::string> notice;
    friend bool operator==(const ProjectSearchResult&, const ProjectSearchResult&) = default;
};

// Bounds that keep one search of a large project short.
struct ProjectSearchLimits {
    std::int64_t largestFile = 2'097'152;  // bytes of one file or open document
    std::int64_t totalBytes = 67'108'864;
    std::int64_t files = 10'000;
    std::int64_t hits = 1'000;
    std::int64_t hitsPerFile = 200;
    friend bool operator==(const ProjectSearchLimits&, const ProjectSearchLimits&) = default;
};

struct ProjectSearchRequest {
    std::string root;
    std::vector<std::string> paths;  // candidate files, relative
    std::string query;               // literal, as typed
    bool caseSensitive = false;
    ProjectSearchLimits limits;
    std::map<std::string, std::string> openDocuments;  // path → current (possibly unsaved) text
    friend bool operator==(const ProjectSearchRequest&, const ProjectSearchRequest&) = default;
};

struct QuickOpenMatch {
    std::string path;
    double score = 0;
    std::optional<std::int64_t> line;
    std::optional<std::int64_t> column;
    friend bool operator==(const QuickOpenMatch&, const QuickOpenMatch&) = default;
};

} // namespace tovak
