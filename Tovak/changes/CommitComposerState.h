#pragma once
// What the commit composer and its button show, worked out from the model on every repaint: the
// one hint that tells what still stands in the way of a commit, the placeholder's wording, the
// header texts and the button's phase and label. Kept apart from the widgets so the rules (which
// depend on busy, the draft, the staged files, conflicts and waiting commits in a fixed order)
// are tested without drawing anything.
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/ThemeDefinition.h"

#include <optional>
#include <string>

namespace tovak {

struct CommitHint {
    std::string text;
    std::string symbol;     // the icon drawn before the text
    bool blocking = false;  // drawn in the warning colour
    bool field = false;     // not a line: switches the placeholder's wording instead
    friend bool operator==(const CommitHint&, const CommitHint&) = default;
};

struct CommitComposerValues {
    bool busy = false;
    bool hasSnapshot = false;
    bool hasHead = false;
    bool anyConflict = false;
    bool amendLast = false;
    bool hasCommitDraft = false;
    bool canCommit = false;
    std::int64_t stagedFileCount = 0;
    std::int64_t pushableCommitCount = 0;
    std::string draftMessage;

    static CommitComposerValues of(const TovakModel& model);
};

namespace commitcomposer {

std::optional<CommitHint> hint(const CommitComposerValues& v);
// The placeholder over an exactly empty message, or none once anything is typed.
std::optional<std::string> placeholder(const CommitComposerValues& v);
std::string headerText(const CommitComposerValues& v);               // "已暂存 3 个文件"
std::string toggleText(bool expanded);                               // "准备提交" / "收起说明"
// The collapsed composer's push button, when nothing is being prepared and commits wait.
std::optional<std::string> collapsedPushText(const CommitComposerValues& v);
bool amendEnabled(const CommitComposerValues& v);
bool assistEnabled(const CommitComposerValues& v);

enum class ButtonPhase { commit, committed, push };
ButtonPhase phase(const CommitComposerValues& v, bool justCommitted);
std::string buttonLabel(ButtonPhase phase, const CommitComposerValues& v, const std::string& committedID);
bool buttonEnabled(ButtonPhase phase, const CommitComposerValues& v);
std::string buttonTooltip(ButtonPhase phase);
// The small "↑2" button beside the commit button, only while preparing a commit with commits waiting.
std::optional<std::string> secondaryPushText(ButtonPhase phase, const CommitComposerValues& v);

// The text on the confirmation flash: under terrazzo the foreground (light or dark set's) that
// stands out more against the added colour, a tie going to the light one; white elsewhere.
ThemeRGB confirmationTextColor(const std::string& themeID, const ThemeDefinition& definition, bool dark);
// The flash's corner radius for the theme's prominent style; none means a capsule.
std::optional<double> flashRadius(const ThemeStyle& style);
// Whether a new commit plays the completion burst under this theme.
bool playsCompletionBurst(const std::string& themeID);

} // namespace commitcomposer
} // namespace tovak
