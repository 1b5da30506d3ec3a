#pragma once
// One entry of the command palette: a command, a changed file, a project file, a Markdown heading
// or task, or a commit. Items are built once (files, headings and tasks in the background) and
// searched on every keystroke, so everything the search needs — the folded UTF-8 bytes of the
// title and of title plus subtitle, and the title's length in characters — is worked out here,
// at construction, and the search compares raw bytes only.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tovak {

enum class PaletteKind { command, change, file, heading, task, commit };

std::string_view paletteKindRawValue(PaletteKind kind);
std::optional<PaletteKind> paletteKindFromRawValue(std::string_view raw);
int paletteKindBonus(PaletteKind kind);
std::string_view paletteKindLabel(PaletteKind kind);
std::string_view paletteKindIcon(PaletteKind kind);

namespace palette_action {
struct OpenFile { std::string path; friend bool operator==(const OpenFile&, const OpenFile&) = default; };
struct OpenLine { std::string path; int line = 0; friend bool operator==(const OpenLine&, const OpenLine&) = default; };  // 0-based
struct ShowChange { std::string path; friend bool operator==(const ShowChange&, const ShowChange&) = default; };
struct ShowCommit { std::string commitID; friend bool operator==(const ShowCommit&, const ShowCommit&) = default; };
struct Command { std::string commandID; friend bool operator==(const Command&, const Command&) = default; };
struct AskAgent { std::string text; friend bool operator==(const AskAgent&, const AskAgent&) = default; };
} // namespace palette_action

using PaletteAction = std::variant<palette_action::OpenFile, palette_action::OpenLine, palette_action::ShowChange,
                                   palette_action::ShowCommit, palette_action::Command, palette_action::AskAgent>;

// Case- and diacritic-insensitive folding, the same for items and queries and never dependent on
// the user's locale; the result is UTF-8.
std::string foldForPaletteSearch(std::string_view text);

class PaletteItem {
public:
    // `extra` is what is matched with the title but not shown: a command's keywords, a commit's
    // short id; empty for everything else.
    PaletteItem(std::string id, PaletteKind kind, std::string title, std::string subtitle, PaletteAction action,
                std::string_view extra = {});

    const std::string& id() const { return id_; }
    PaletteKind kind() const { return kind_; }
    const std::string& title() const { return title_; }
    const std::string& subtitle() const { return subtitle_; }
    const PaletteAction& action() const { return action_; }
    const std::string& titleBytes() const { return titleBytes_; }
    const std::string& allBytes() const { return allBytes_; }
    // Characters (grapheme clusters) of the title: the tie-breaker of equal scores.
    std::size_t titleLength() const { return titleLength_; }

    friend bool operator==(const PaletteItem& a, const PaletteItem& b) { return a.id_ == b.id_; }

private:
    std::string id_;
    PaletteKind kind_;
    std::string title_;
    std::string subtitle_;
    PaletteAction action_;
    std::string titleBytes_;
    std::string allBytes_;
    std::size_t titleLength_ = 0;
};

} // namespace tovak
