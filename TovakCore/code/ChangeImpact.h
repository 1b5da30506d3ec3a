#pragma once
// What a change to one source file touches: the changed definitions, who calls them, and the
// calls that a removed, renamed or re-signed definition leaves broken. The operations themselves
// are members of CallGraph (CallGraph.h); these are their records.
#include <optional>
#include <string>
#include <vector>

#include "TovakCore/code/Outline.h"

namespace tovak {

struct DiffHunk;

// The changed places of a hunk on the file's new side, 1-based.
struct ChangedLines {
    std::vector<int> lines;  // added lines
    std::vector<int> gaps;   // per run of removed lines: the line that follows the run
    bool operator==(const ChangedLines&) const = default;
};

// The hunk's added lines and deletion gaps, counted from the "+N" of its header. Both lists are
// empty when the header has no new-side start or the start does not fit an integer.
ChangedLines changedNewLines(const DiffHunk& hunk);

// The incoming calls of one changed definition.
struct CallImpact {
    CodeSymbol symbol;
    int sites = 0;                     // call-site lines over all incoming links
    std::vector<std::string> callers;  // one title per incoming link
    int uncertainSites = 0;            // call-site lines of links that are not certain

    std::string id() const { return symbol.id(); }
    bool operator==(const CallImpact&) const = default;
};

// One definition that disappeared from a file.
struct RemovedCallImpact {
    struct Site {
        std::string path;
        int line = 0;
        std::string caller;
        bool certain = false;
        std::string id() const { return path + ":" + std::to_string(line); }
        bool operator==(const Site&) const = default;
    };

    CodeSymbol symbol;                     // as it was (path = the old path)
    std::optional<std::string> renamedTo;  // bare name of the definition taken to replace it
    std::vector<Site> sites;               // calls in other files that still reach it

    std::string id() const { return symbol.id(); }
    bool operator==(const RemovedCallImpact&) const = default;
};

// One definition whose parameter list changed.
struct SignatureImpact {
    struct Site {
        std::string path;
        int line = 0;
        std::string caller;
        std::optional<std::string> problem;  // why the arguments no longer fit
        bool certain = false;
        std::string id() const { return path + ":" + std::to_string(line); }
        bool operator==(const Site&) const = default;
    };

    CodeSymbol symbol;  // as it is now
    std::string before;
    std::string after;
    std::vector<Site> sites;
    int unknown = 0;  // call sites with spread arguments, which cannot be checked

    // The sites with a problem, in order.
    std::vector<Site> broken() const;
    std::string id() const { return symbol.id(); }
    bool operator==(const SignatureImpact&) const = default;
};

} // namespace tovak
