#pragma once
// Small value types of the model's state: the main content mode, the start-up git state, the
// activity entry, the commit toast and suggestion, the pull start and the
// change-list input. Each is a few fields; the model's groups hold them.
#include "Tovak/model/ReviewLedger.h"
#include "Tovak/model/UndoEntry.h"

#include "TovakCore/git/GitProcess.h"
#include "TovakCore/git/RepositoryTypes.h"
#include "TovakCore/git/UndoTypes.h"
#include "Tovak/model/ChangeListTree.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// The main content mode. The raw values are also the stored form of `lastContent`.
enum class TovakContent { diff, editor, allChanges, history, tasks, calls };
std::string_view rawText(TovakContent content);
std::optional<TovakContent> tovakContentFromRaw(std::string_view raw);

// What the start-up git check found. Git is usable while unchecked or checked and ready.
struct GitStartupState {
    enum class Kind { unchecked, checking, checked };
    Kind kind = Kind::unchecked;
    std::optional<GitEnvironment> environment;  // for checked

    static GitStartupState unchecked() { return {}; }
    static GitStartupState checking() { return {Kind::checking, std::nullopt}; }
    static GitStartupState checked(GitEnvironment e) { return {Kind::checked, std::move(e)}; }
    bool usable() const {
        return kind == Kind::unchecked || (kind == Kind::checked && environment && environment->isReady());
    }
    friend bool operator==(const GitStartupState&, const GitStartupState&) = default;
};

// One line of the activity log; never changes once made.
struct ActivityEntry {
    std::string id;  // upper-case UUID
    std::chrono::system_clock::time_point date;
    std::string title;
    std::string details;
    bool isError = false;
    std::optional<std::string> projectPath;
    friend bool operator==(const ActivityEntry&, const ActivityEntry&) = default;
};

struct CommitToast {
    std::string id;
    std::string subject;
    std::chrono::system_clock::time_point date;
    friend bool operator==(const CommitToast&, const CommitToast&) = default;
};

struct CommitSuggestion {
    enum class Kind { idle, generating, ready, skipped, failed };
    Kind kind = Kind::idle;
    std::string text;
    std::string source;  // for ready
    friend bool operator==(const CommitSuggestion&, const CommitSuggestion&) = default;
};

// The head, branch and title recorded when a pull or rebase started.
struct PullStart {
    std::string head;
    std::optional<std::string> branch;
    std::string title;
    friend bool operator==(const PullStart&, const PullStart&) = default;
};

// The change list's two areas prepared off the main thread for snapshots with many files, with
// the folder tree of each, so the list never builds a large tree while it paints.
struct ChangeListInput {
    static constexpr size_t threshold = 500;
    std::string root;
    std::string fingerprint;
    std::vector<FileChange> staged;
    std::vector<FileChange> working;
    std::shared_ptr<const ChangeListTree> stagedTree;
    std::shared_ptr<const ChangeListTree> workingTree;

    // Nothing for snapshots of at most `threshold` files: the views build those themselves.
    static std::optional<ChangeListInput> build(const RepositorySnapshot& snapshot);
    // The two areas of a snapshot's files in their order (a file may be in both).
    static std::pair<std::vector<FileChange>, std::vector<FileChange>> split(const std::vector<FileChange>& files);
};

// A request that a pane's view take the keyboard focus; a fresh id makes a repeat a new event.
struct PaneFocusRequest {
    int pane = 0;  // TovakPane
    bool prefersCommitEditor = false;
    std::string id;
    friend bool operator==(const PaneFocusRequest&, const PaneFocusRequest&) = default;
};

} // namespace tovak
