#pragma once
// What the app remembers of one project between runs: its identity and environment, the commit
// draft, delivery profiles, editor and terminal tabs, review state and page choices. Identified by
// `rootPath`. Strict keys make the whole file unreadable when damaged (the store then refuses to
// overwrite it); tolerant keys fall back to their defaults (see fromJson).
#include "Tovak/workspace/DeliveryProfile.h"
#include "Tovak/workspace/PaneColumns.h"
#include "Tovak/workspace/PreferenceValues.h"
#include "Tovak/workspace/ReviewRecords.h"

#include "TovakCore/base/Json.h"
#include "TovakCore/services/LaunchCommand.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct ProjectPreferences {
    std::string rootPath;
    std::string name;
    bool isDemo = false;
    std::map<std::string, std::string> environment;
    std::string draftMessage;
    bool amendLast = false;
    std::vector<DeliveryProfile> deliveryProfiles;
    std::optional<std::string> selectedProfileID;
    std::string lastArea = "working";
    std::vector<EditorTabState> editorTabs;
    std::optional<std::string> selectedEditorPath;
    std::vector<ReviewComment> reviewComments;
    std::vector<std::string> terminalTabs;
    std::vector<std::string> terminalDirectories;
    std::vector<std::string> terminalSessionIDs;
    std::vector<std::string> reviewedLines;
    std::optional<std::string> lastContent;
    std::optional<std::string> selectedChangePath;
    bool largeRepository = false;
    bool largeRepositoryDeclined = false;
    std::optional<DeliveryKind> lastDeliveryKind;
    std::vector<ReviewWatch> reviewWatches;
    std::optional<PaneColumns> editorColumns;
    std::optional<PaneColumns> terminalColumns;
    std::vector<std::string> linkedProjects;
    std::vector<LaunchCommand> launchCommands;
    std::map<std::string, std::int64_t> launchCounts;
    std::optional<ProjectIcon> customIcon;
    std::optional<std::string> historyMode;
    std::vector<std::string> historyRefs;
    bool historyBranchListHidden = false;

    static constexpr size_t maxTerminalTabs = 32;
    static constexpr size_t maxReviewedLines = 8000;

    // A record for a root with every other field at its default (name: the last component).
    static ProjectPreferences forRoot(std::string rootPath);
    const std::string& id() const { return rootPath; }

    Json toJson() const;
    // Throws PreferencesDecodeError for a strict key that cannot be read or a missing rootPath.
    static ProjectPreferences fromJson(const Json& value);
    friend bool operator==(const ProjectPreferences&, const ProjectPreferences&) = default;
};

// Pane columns as the project record stores them: repaired as PaneColumns reads them; a value
// that is not an object throws PreferencesDecodeError, so the record's tolerant key drops it.
PaneColumns storedPaneColumns(const Json& value);

} // namespace tovak
