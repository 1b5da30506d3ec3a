#pragma once
// Putting text into the open project's selected terminal card. The app never types such text as
// keystrokes: it pastes it with bracketed paste, so a shell or agent that supports it receives the
// whole text as one paste and nothing runs until the user presses Return. When the program in the
// card has not switched bracketed paste on, a multi-line text could run line by line, so the text
// goes to the clipboard instead, with a notice. Everything runs on the main thread; the paste
// routine waits on the model's clock (at most 30 checks, 50 ms after each failed one) so a card
// that is still starting its shell or attaching to its background session can catch up.
#include "Tovak/model/EditorWorkspace.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovak {

class ProjectTerminal;
class TovakModel;

struct TerminalSending {
    static constexpr int readinessChecks = 30;
    static constexpr int pauseMilliseconds = 50;
    static constexpr const char* noBracketedPaste = "终端里当前的程序没有开启括号粘贴，直接发送多行内容可能被逐行执行。";
    static constexpr const char* contentCopied = "内容已复制到剪贴板。";
    static constexpr const char* textCopied = "文字已复制到剪贴板。";
};

// Pastes `text` into `card` once it runs with bracketed paste on; then runs onSent and focuses the
// terminal pane. After the last failed check (or when the card is gone) the clipboard gets the
// text and `errorMessage` the notice followed by `copiedNotice`. Works on the card handed to it
// even when another tab is selected meanwhile; returns before anything is pasted.
void pasteWhenReady(TovakModel& model, const std::shared_ptr<ProjectTerminal>& card, std::string text,
                    std::string copiedNotice, std::function<void()> onSent);

// The text unchanged (the card's paste drops control characters) into the selected card; nothing
// without one.
void sendToTerminal(TovakModel& model, const std::string& text);

// The shell command that changes to a project path's folder (the path itself for a folder, else its
// parent; the root for a file at the top), single-quoted so any name reaches the shell unchanged.
std::string terminalHereCommand(const std::string& root, const std::string& path, bool isDirectory);
// Shows the terminal pane when needed and pastes that command, without a line end.
void openTerminalHere(TovakModel& model, const std::string& path, bool isDirectory);

// The lines of the editor's selected document that the range (else its saved selection, else the
// start) covers, with their "path:first-last" label; a beep without snapshot, editor or document.
void sendEditorSelectionToTerminal(TovakModel& model, const std::optional<TextRange>& range);

// A finished text with the label of where it comes from: cleaned, the terminal pane shown when
// needed, pasted, and logged as "发送文字到终端" once it is in the terminal.
void sendTextToTerminal(TovakModel& model, const std::string& text, const std::string& label);

} // namespace tovak
