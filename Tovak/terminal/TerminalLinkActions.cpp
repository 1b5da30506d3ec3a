// Opening and previewing links in a card's output: a web address goes to the desktop's opener, a
// project file to the editor at its line (or, without a line, to its change), anything else that
// exists to the file manager, and text naming nothing gets the beep and a notice. The preview
// reads the file's diffs or text off the main thread and shows only while the pointer still rests
// on the same link.
#include "Tovak/model/TovakModel.h"
#include "Tovak/terminal/TerminalLinkPreview.h"
#include "Tovak/terminal/TerminalModel.h"

#include <QPointer>

namespace tovak {

namespace {

const FileChange* changeOf(const OptionalSnapshot& snapshot, const std::string& path) {
    if (!snapshot) return nullptr;
    for (const FileChange& change : snapshot->files)
        if (change.path == path) return &change;
    return nullptr;
}

} // namespace

TerminalLinkTarget TerminalModel::resolveLink(const std::string& text, const TerminalSession* card) const {
    return TerminalLinkTarget::resolve(text, currentProject().value_or(""), card ? card->currentDirectory() : std::nullopt,
                                       model_.settings.browserPaths.get());
}

void TerminalModel::openTerminalLink(const std::string& text, const TerminalSession* card) {
    const EditorWorkspacePointer editor = model_.settings.editorWorkspace.get();
    if (!editor || !currentProject()) return;
    const TerminalLinkTarget target = resolveLink(text, card);
    switch (target.kind) {
    case TerminalLinkTarget::Kind::web:
        if (openURL_) openURL_(target.text);
        return;
    case TerminalLinkTarget::Kind::outside:
        if (revealItem_) revealItem_(target.text);
        return;
    case TerminalLinkTarget::Kind::missing:
        model_.peers().beep();
        editor->showNotice("找不到文件：" + target.text);
        return;
    case TerminalLinkTarget::Kind::file: break;
    }
    if (model_.project.busy) return model_.peers().beep();
    if (!target.line && changeOf(model_.project.snapshot.get(), target.text)) {
        // A changed file named without a position shows its change rather than the whole file.
        model_.selectFile(target.text);
        model_.focusPane(TovakPane::editor);
        return;
    }
    try {
        editor->openFileAt(target.text, target.line, target.column);
    } catch (...) {
        model_.reportFailure("打开文件失败", describe(std::current_exception()));
        return;
    }
    if (model_.changes.content.get() != TovakContent::editor) model_.changes.content = TovakContent::editor;
    model_.selectFile(target.text);
    model_.focusPane(TovakPane::editor);
}

void TerminalModel::hoverTerminalLink(const std::optional<std::string>& text, TerminalSession& card, const QRect& rect) {
    hoverTask_.cancel();
    const std::uint64_t generation = ++hoverGeneration_;
    if (!text) return;
    QPointer<TerminalModel> self(this);
    QPointer<TerminalSession> session(&card);
    hoverTask_ = model_.clock().schedule(std::chrono::milliseconds(hoverPauseMilliseconds), [=] {
        if (!self || !session) return;
        self->terminalLinkPreview(*text, *session, [=](std::optional<TerminalLinkPreview> preview) {
            // A later hover (or the pointer leaving) superseded this one while the file was read.
            if (!self || !session || !preview || generation != self->hoverGeneration_) return;
            if (!session->hoveredLinkProvider || session->hoveredLinkProvider() != text) return;
            if (session->linkPreviewPresenter) session->linkPreviewPresenter(*preview, rect);
        });
    });
}

void TerminalModel::terminalLinkPreview(const std::string& text, const TerminalSession& card,
                                        std::function<void(std::optional<TerminalLinkPreview>)> done) {
    const std::optional<std::string> root = currentProject();
    if (!model_.settings.editorWorkspace.get() || !root) return done(std::nullopt);
    const TerminalLinkTarget target = resolveLink(text, &card);
    if (target.kind != TerminalLinkTarget::Kind::file) return done(std::nullopt);
    const std::string path = target.text;
    const FileChange* change = changeOf(model_.project.snapshot.get(), path);
    std::shared_ptr<GitRepository> repository = model_.project.repository;
    if (!target.line && change && repository && !change->isUntracked()) {
        FileChange file = *change;
        model_.runner()
            .run(this, TaskHandle(),
                 [repository, file](std::stop_token stop) {
                     std::vector<FileDiff> diffs;
                     // An unreadable side is left out; the counts then say only that it changed.
                     auto add = [&](ChangeArea area) {
                         try {
                             diffs.push_back(repository->diff(file, area, stop));
                         } catch (...) {
                         }
                     };
                     if (file.hasWorking()) add(ChangeArea::working);
                     if (file.indexCode != "." && file.indexCode != "?") add(ChangeArea::staged);
                     return diffs;
                 })
            .then([path, done](const Outcome<std::vector<FileDiff>>& diffs) {
                done(TerminalLinkPreview::changes(path, diffs.ok() ? diffs.get() : std::vector<FileDiff>{}));
            });
        return;
    }
    const std::string filePath = *root + "/" + path;
    QPointer<TerminalModel> self(this);
    model_.runner()
        .run(this, TaskHandle(), [filePath](std::stop_token) { return TerminalLinkPreview::previewText(filePath); })
        .then([self, path, line = target.line, done](const Outcome<std::optional<std::string>>& text) {
            if (!self || !text.ok() || !text.get()) return done(std::nullopt);
            // Looked up after the read: the snapshot may have changed meanwhile.
            const FileChange* now = changeOf(self->model_.project.snapshot.get(), path);
            const std::string summary = !now ? "未改动" : now->isUntracked() ? "新文件" : "有改动";
            done(TerminalLinkPreview::file(path, *text.get(), line, summary));
        });
}

} // namespace tovak
