#pragma once
// Everything the app remembers between runs: the app-wide settings and the project list. The
// whole of `workspace.json` is this one record (version is one of its keys, no envelope).
// Decoding the empty object gives the defaults; see fromJson for the strict and tolerant keys
// and the normalisation of read values. Writing normalises nothing.
#include "Tovak/workspace/PaneLayout.h"
#include "Tovak/workspace/PreferenceValues.h"
#include "Tovak/workspace/ProjectPreferences.h"

#include "TovakCore/base/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct WorkspacePreferences {
    std::int64_t version = 1;
    std::vector<ProjectPreferences> projects;
    std::optional<std::string> selectedProjectPath;
    bool showTerminal = false;
    bool keepTerminalsRunning = true;
    bool terminalQuitNoticeSuppressed = false;
    double editorFontSize = 13;
    TovakAppearance appearance = TovakAppearance::system;
    std::string editorFontFamily = "JetBrains Mono";
    double editorLineHeight = 22;
    std::int64_t editorTabSize = 2;
    bool editorWrapLines = true;
    bool editorLineBlame = true;
    bool markdownOutline = true;
    bool markdownReading = true;
    PaneLayoutState paneLayout = PaneLayoutState::initial();
    std::string theme = std::string(defaultThemeID);
    bool glassSurfaces = true;
    bool markdownDiffRendered = true;
    bool unifiedDiff = false;
    std::optional<DiffLayout> diffLayout;
    bool foldWhitespace = false;
    bool companionMotion = true;
    std::string markdownFontFamily;
    double markdownFontSize = 16;
    double markdownReadingWidth = 720;
    double markdownOutlineWidth = 220;
    IdeaHotKey ideaHotKey;

    Json toJson() const;
    // Throws PreferencesDecodeError when a strict key anywhere cannot be read.
    static WorkspacePreferences fromJson(const Json& value);
    friend bool operator==(const WorkspacePreferences&, const WorkspacePreferences&) = default;
};

} // namespace tovak
