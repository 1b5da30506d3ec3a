/*
 * Turns the main content mode into its stored text and back, restores the tour's state from JSON
 * and divides a snapshot's files into staged and working lists. Reading is strict: an unknown mode
 * text gives nothing, and one malformed part of the tour gives a fresh tour. For large snapshots
 * the two lists are joined with folder trees built from them.
 */
#include "Tovak/model/ModelValues.h"

#include "Tovak/model/ModelTypes.h"

namespace tovak {

std::string_view rawText(TovakContent content) {
    switch (content) {
    case TovakContent::diff: return "差异";
    case TovakContent::editor: return "编辑";
    case TovakContent::allChanges: return "全部改动";
    case TovakContent::history: return "历史";
    case TovakContent::tasks: return "待办";
    case TovakContent::calls: return "调用关系";
    }
    return "差异";
}

std::optional<TovakContent> tovakContentFromRaw(std::string_view raw) {
    // Compares against rawText, so each text is written once; a mode missing from this list would
    // be stored but never read back.
    for (TovakContent c : {TovakContent::diff, TovakContent::editor, TovakContent::allChanges, TovakContent::history,
                           TovakContent::tasks, TovakContent::calls})
        if (rawText(c) == raw) return c;
    return std::nullopt;
}

TourState TourState::fromJson(const Json& value) {
    TourState tour;
    const Json* done = value.find("done");
    const Json* dismissed = value.find("dismissed");
    if (!done || !done->isArray() || !dismissed || !dismissed->isBool()) return {};
    for (const Json& step : *done->arrayPtr()) {
        const std::string* s = step.stringPtr();
        // One unknown step discards the steps already inserted too, because a new empty state is
        // returned.
        if (!s || (*s != "review" && *s != "accept" && *s != "undo" && *s != "shortcuts")) return {};
        tour.done.insert(*s);
    }
    tour.dismissed = *dismissed->boolean();
    return tour;
}

std::pair<std::vector<FileChange>, std::vector<FileChange>> ChangeListInput::split(const std::vector<FileChange>& files) {
    std::pair<std::vector<FileChange>, std::vector<FileChange>> out;
    for (const auto& f : files) {
        if (f.hasStaged()) out.first.push_back(f);
        if (f.hasWorking()) out.second.push_back(f);
    }
    return out;
}

std::optional<ChangeListInput> ChangeListInput::build(const RepositorySnapshot& snapshot) {
    if (snapshot.files.size() <= threshold) return std::nullopt;
    auto [staged, working] = split(snapshot.files);
    auto stagedTree = std::make_shared<const ChangeListTree>(staged);
    auto workingTree = std::make_shared<const ChangeListTree>(working);
    // The trees are built from the lists before this line moves the lists away.
    return ChangeListInput{snapshot.root, snapshot.fingerprint, std::move(staged), std::move(working), std::move(stagedTree),
                           std::move(workingTree)};
}

} // namespace tovak
