/*
 * Switches a stacked layout between a waiting indicator, a failure note and a page built in a
 * background task. The constructor and setDiff() lead to render(), which reads both versions of
 * the file and passes the result to showPage(). The key from markdownRenderKey() ties the steps
 * together: it decides whether to render again, whether a finished result may be shown and whether
 * edit() may use it.
 */
#include "Tovak/window/views/MarkdownDiffView.h"

#include "Tovak/diff/DiffEditPoint.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/views/WaitingIndicator.h"
#include "Tovak/window/DiffPaneRoute.h"
#include "Tovak/window/views/TokenLabel.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace tovak {

MarkdownDiffView::MarkdownDiffView(WindowPeers& peers, FileDiff diff, MarkdownDiffParts parts, QWidget* parent)
    : QWidget(parent), peers_(peers), diff_(std::move(diff)), parts_(std::move(parts)) {
    setObjectName("markdown-diff");
    stack_ = new QStackedLayout(this);
    waiting_ = new QWidget;
    auto* centre = new QVBoxLayout(waiting_);
    centre->addWidget(new WaitingIndicator, 0, Qt::AlignCenter);
    waiting_->setObjectName("markdown-diff-waiting");
    auto* note = new TokenLabel(QString::fromUtf8("无法读取这份文件的两个版本，请切到「源码」查看。"), ThemeToken::secondaryText, 12);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    failedNote_ = note;
    failedNote_->setObjectName("markdown-diff-failed");
    stack_->addWidget(waiting_);
    stack_->addWidget(failedNote_);
    render();
}

QString MarkdownDiffView::shows() const {
    QWidget* w = stack_->currentWidget();
    return w == reader_ && reader_ ? "page" : w == failedNote_ ? "failed" : "waiting";
}

bool MarkdownDiffView::editable(const FileDiff& diff) {
    const FileChange& f = diff.file();
    return !diff.isBinary() && !f.isConflict() && !isDeletedFile(f);
}

// The new diff is stored even when the key is unchanged, so edit() searches the latest hunks while
// the page on screen stays.
void MarkdownDiffView::setDiff(FileDiff diff) {
    const bool again = markdownRenderKey(diff) != markdownRenderKey(diff_);
    diff_ = std::move(diff);
    if (again) render();
}

// The earlier task is cancelled before anything else, so its result cannot replace what is shown
// next. A kept result with the right key is shown without reading again: going from A to B and
// back to A before B arrives brings A's page at once. Without a repository, its URL or a renderer,
// the failure note appears and no task starts.
void MarkdownDiffView::render() {
    PerfLog::shared().countBody("MarkdownDiffView");
    task_.cancel();
    task_ = TaskHandle();
    failed_ = false;
    const std::string key = markdownRenderKey(diff_);
    if (rendered_ && rendered_->key == key) return showPage(*rendered_);
    stack_->setCurrentWidget(waiting_);
    TovakModel& model = peers_.model();
    const auto& url = model.project.repositoryURL.get();
    if (!model.project.repository || !url || !parts_.renderer) {
        failed_ = true;
        stack_->setCurrentWidget(failedNote_);
        return;
    }
    GitProcess runner = model.project.repository->runner();
    // The work gets its own copies of the diff, root, runner, renderer and key and does not
    // capture this view, because it runs off the main thread while setDiff() may change the
    // members.
    model.runner()
        .run(this, task_,
             [diff = diff_, root = *url, runner, renderer = parts_.renderer, key](std::stop_token) {
                 const MarkdownVersions v = loadMarkdownVersions(diff, root, runner);
                 return Rendered{key, MarkdownDiffPage::build(diff.file().path, v.old, v.new_, *renderer), v.new_};
             })
        .then([this, handle = task_](const Outcome<Rendered>& outcome) {
            // This is the handle of the run that produced the outcome; by now `task_` may belong
            // to a later render.
            if (handle.cancelled()) return;
            if (!outcome.ok()) {
                failed_ = true;
                stack_->setCurrentWidget(failedNote_);
                return;
            }
            rendered_ = outcome.get();
            if (rendered_->key == markdownRenderKey(diff_)) showPage(*rendered_);
        });
}

void MarkdownDiffView::showPage(const Rendered& rendered) {
    if (reader_) {
        // The old reader leaves the stack now but is deleted only from the event loop, so one
        // whose own signal led here can finish handling it.
        stack_->removeWidget(reader_);
        reader_->deleteLater();
        reader_ = nullptr;
    }
    std::function<void(std::int64_t)> onEdit;
    if (editable(diff_)) onEdit = [this](std::int64_t line) { edit(line); };
    if (parts_.readerView) reader_ = parts_.readerView(rendered.page, std::move(onEdit), this);
    if (!reader_) {
        // Without the reader, the page's text stands in (no marks, no edit buttons).
        auto* plain = new TokenLabel(QString::fromStdString(rendered.text), ThemeToken::foreground, 12);
        plain->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        plain->setWordWrap(true);
        reader_ = plain;
    }
    reader_->setObjectName("markdown-diff-page");
    stack_->addWidget(reader_);
    stack_->setCurrentWidget(reader_);
}

void MarkdownDiffView::edit(std::int64_t line) {
    if (!rendered_ || rendered_->key != markdownRenderKey(diff_)) return;
    std::optional<std::string> hunkID;
    const std::vector<DiffHunk>& hunks = diff_.hunks();
    for (auto it = hunks.rbegin(); it != hunks.rend(); ++it) {
        const std::optional<DiffEditPoint> point = DiffEditPoint::make(*it, {}, std::nullopt);
        if (point && point->line <= line) {
            hunkID = it->id;
            break;
        }
    }
    peers_.editFromDiffAt(diff_, line, hunkID, rendered_->text);
}

} // namespace tovak
