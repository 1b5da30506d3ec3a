#pragma once
// What the capsule at the top of the window shows, derived from the open repository's turns and,
// while the app is in the background, from files that changed without an agent turn. Keeps the
// dismissed capsule so that a dismissed finished turn or external change stays hidden.
#include "Tovak/model/AIBatch.h"
#include "TovakCore/git/RepositoryTypes.h"

#include <optional>
#include <string>
#include <vector>

namespace tovak {

class ActivityCapsule {
public:
    const std::optional<AIActivityCapsule>& capsule() const { return capsule_; }
    const std::optional<std::string>& dismissed() const { return dismissed_; }

    // Recomputes the capsule; true when it changed (the model then notifies).
    bool update(const std::vector<AIBatch>& batches, double now);
    void dismiss();
    // Counts files whose status appeared or changed between two snapshots of one repository,
    // only while the app is inactive and no turn runs. True when the capsule changed.
    bool noteExternalChanges(const RepositorySnapshot& previous, const RepositorySnapshot& next, bool appActive,
                             const std::vector<AIBatch>& batches, double now);

private:
    std::optional<AIActivityCapsule> capsule_;
    std::optional<std::string> dismissed_;
};

} // namespace tovak
