#pragma once
// What the review page needs of the call map: for each changed file, the changed functions with
// their callers, the removed or renamed functions still called by their old name, the functions
// whose parameter list changed, and the endpoints whose handler the change touches. The call map
// answers through this interface (the app joins it); the page asks it to bring the impacts up
// to date whenever the page's diffs change, and builds the one-line impact strip of a file from
// the four lists. Without a source the page shows no impacts.
#include "TovakCore/code/ChangeImpact.h"
#include "TovakCore/code/EndpointMap.h"
#include "TovakCore/git/DiffTypes.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class ReviewCallImpactSource {
public:
    virtual ~ReviewCallImpactSource() = default;
    // Recomputes the removed-call and changed-signature impacts of the diffs the call map reads;
    // `done` runs on the main thread once they are current. A newer request supersedes an
    // unfinished one, whose `done` then never runs.
    virtual void updateCallImpacts(const std::vector<FileDiff>& diffs, std::function<void()> done) = 0;
    // Nothing when the graph has none for the file.
    virtual std::optional<std::vector<CallImpact>> callImpacts(const FileDiff& diff) const = 0;
    virtual std::vector<RemovedCallImpact> removedCallImpacts(const FileDiff& diff) const = 0;
    virtual std::vector<SignatureImpact> signatureImpacts(const FileDiff& diff) const = 0;
    virtual std::vector<Endpoint> changedEndpoints(const FileDiff& diff) const = 0;
    // The front-end requests that call an endpoint; none while the call map has no endpoint map.
    virtual std::int64_t endpointUseCount(const Endpoint& /*endpoint*/) const { return 0; }
};

namespace review {

// One capsule of a file's impact strip: its text, and whether it warns (drawn in the removed
// colour: calls that still use an old name or old arguments).
struct ImpactChip {
    std::string text;
    bool warns = false;
    std::string help;
    friend bool operator==(const ImpactChip&, const ImpactChip&) = default;
};

// The strip of one file, in order: removed functions (most call sites first), changed parameter
// lists (most broken calls first), endpoints, the first four changed functions, and "等 N 个函数"
// past four. Empty when the source knows nothing of the file.
std::vector<ImpactChip> impactChips(const ReviewCallImpactSource& source, const FileDiff& diff);

} // namespace review
} // namespace tovak
