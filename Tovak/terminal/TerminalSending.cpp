/*
 * Carries text from the editor, or a generated cd command, into the selected terminal card. The
 * public senders prepare the text, show the terminal pane where needed and end in pasteWhenReady,
 * which puts a PendingPaste on the model's clock. check then reschedules itself until the card is
 * ready or the checks run out, and finishes with either a paste or a clipboard copy plus an error
 * message.
 */
#include "Tovak/terminal/TerminalSending.h"

#include "Tovak/model/TovakModel.h"
#include "Tovak/terminal/ProjectTerminal.h"
#include "Tovak/terminal/SelectedText.h"

#include <QPointer>

namespace tovak {

namespace {

// One paste waiting for its card. It owns the scheduled check, and the check owns it, so it lives
// exactly as long as it still has checks to make.
struct PendingPaste {
    QPointer<TovakModel> model;
    // Held weakly, so a waiting paste does not keep a closed card alive; the next check finds it
    // gone and falls back to the clipboard.
    std::weak_ptr<ProjectTerminal> card;
    std::string text;
    std::string copiedNotice;
    std::function<void()> onSent;
    int checksLeft = TerminalSending::readinessChecks;
    ScheduledCall next;
};

bool ready(const std::shared_ptr<ProjectTerminal>& card) {
    return card && card->session().isRunning() && card->session().emulator().bracketedPaste();
}

void check(const std::shared_ptr<PendingPaste>& paste) {
    TovakModel* model = paste->model;
    if (!model) return;
    std::shared_ptr<ProjectTerminal> card = paste->card.lock();
    // The order matters: a ready card uses up no check, and a vanished card falls through at once.
    // Starting from 30, the first failed check leaves 29 and reschedules; the thirtieth leaves 0
    // and goes on to the final attempt, after 29 pauses of 50 ms.
    if (!ready(card) && --paste->checksLeft > 0 && card) {
        paste->next = model->clock().schedule(std::chrono::milliseconds(TerminalSending::pauseMilliseconds),
                                              [paste] { check(paste); });
        return;
    }
    // Also reached after the last failed check, so the result of pasteBracketed decides between
    // success and the clipboard.
    if (card && card->session().pasteBracketed(paste->text)) {
        if (paste->onSent) paste->onSent();
        model->focusPane(TovakPane::terminal);
    } else {
        model->peers().setClipboardText(paste->text);
        model->project.errorMessage = std::string(TerminalSending::noBracketedPaste) + paste->copiedNotice;
    }
    // The scheduled lambda holds the paste and the paste holds the schedule; clearing it here
    // breaks that cycle once the work is done.
    paste->next = ScheduledCall();
}

std::shared_ptr<ProjectTerminal> selectedCard(const TovakModel& model) {
    return ProjectTerminal::of(model.settings.terminalSession.get());
}

// Shows (and focuses) the terminal pane unless it is already showing a card.
void showTerminalPane(TovakModel& model) {
    if (!model.settings.showTerminal.get() || !model.settings.terminalSession.get()) model.focusPane(TovakPane::terminal);
}

} // namespace

void pasteWhenReady(TovakModel& model, const std::shared_ptr<ProjectTerminal>& card, std::string text,
                    std::string copiedNotice, std::function<void()> onSent) {
    auto paste = std::make_shared<PendingPaste>();
    paste->model = &model;
    paste->card = card;
    paste->text = std::move(text);
    paste->copiedNotice = std::move(copiedNotice);
    paste->onSent = std::move(onSent);
    // The first check runs as its own task, so the caller returns before anything is pasted.
    paste->next = model.clock().schedule(std::chrono::milliseconds(0), [paste] { check(paste); });
}

void sendToTerminal(TovakModel& model, const std::string& text) {
    std::shared_ptr<ProjectTerminal> card = selectedCard(model);
    if (!card) return;
    pasteWhenReady(model, card, text, TerminalSending::contentCopied, {});
}

std::string terminalHereCommand(const std::string& root, const std::string& path, bool isDirectory) {
    std::string folder = path;
    if (!isDirectory) {
        // For a file, "src/a.cpp" gives "src", while "README" has no slash and gives an empty
        // folder, which means the root itself.
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    }
    std::string target = root;
    // Adds a slash only where the root lacks one: "/p" and "src" give "/p/src", and the root "/"
    // gives "/src" rather than "//src".
    if (!folder.empty()) target += (target.empty() || target.back() != '/' ? "/" : "") + folder;
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : target) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "cd " + quoted + "'";
}

void openTerminalHere(TovakModel& model, const std::string& path, bool isDirectory) {
    const auto& root = model.project.repositoryURL.get();
    if (!root) return;
    showTerminalPane(model);
    sendToTerminal(model, terminalHereCommand(*root, path, isDirectory));
}

void sendEditorSelectionToTerminal(TovakModel& model, const std::optional<TextRange>& range) {
    const auto& editor = model.settings.editorWorkspace.get();
    std::optional<EditorDocumentText> document = editor ? editor->selectedDocument() : std::nullopt;
    if (!model.project.snapshot->has_value() || !document) {
        model.peers().beep();
        return;
    }
    TextRange chosen;
    if (range) {
        chosen = *range;
    } else {
        // Without a saved state for this path, chosen keeps its default value.
        const auto states = editor->tabStates();
        if (auto it = states.find(document->path); it != states.end())
            chosen = TextRange{it->second.selectionLocation, it->second.selectionLength};
    }
    // Negative values are raised to 0 before the cast, since -1 as size_t would become a huge
    // offset.
    auto lines = selectedLinesText(document->path, document->text, static_cast<size_t>(std::max<std::int64_t>(chosen.location, 0)),
                                   static_cast<size_t>(std::max<std::int64_t>(chosen.length, 0)));
    if (!lines) {
        editor->showNotice("选中的是空行，没有发送");
        return;
    }
    sendTextToTerminal(model, lines->second, lines->first);
}

void sendTextToTerminal(TovakModel& model, const std::string& text, const std::string& label) {
    std::optional<std::string> cleaned = cleanedSelectionText(text);
    if (!cleaned) {
        if (const auto& editor = model.settings.editorWorkspace.get()) editor->showNotice("选中的是空白，没有发送");
        return;
    }
    showTerminalPane(model);
    // Looked up after the pane is shown, so a card that became selected by then is the one used.
    std::shared_ptr<ProjectTerminal> card = selectedCard(model);
    if (!card) return;
    // The callback is stored in the waiting paste and runs after this function has returned, so it
    // holds the model through a QPointer.
    QPointer<TovakModel> weak(&model);
    pasteWhenReady(model, card, *cleaned, TerminalSending::textCopied, [weak, label] {
        if (weak) weak->appendActivity("发送文字到终端", label, false);
    });
}

} // namespace tovak
