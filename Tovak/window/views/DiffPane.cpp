/*
 * Builds the diff page from the model and sends its clicks back to the model or the window's
 * peers. refresh() is the centre: the observer calls it on model changes, and it picks one page of
 * the stack, builds a new toolbar, keeps or replaces the conflict or Markdown view, and fills the
 * list only when its content differs. The toolbar never updates itself, since it is a picture of
 * the model at the moment it was built. The loading badge runs beside this on a timer and floats
 * over whichever page is current.
 */
#include "Tovak/window/views/DiffPane.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/review/DiscardPrompt.h"
#include "Tovak/review/views/DoneState.h"
#include "TovakCore/base/Uuid.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/ThemedSegmented.h"
#include "Tovak/theme/views/WaitingIndicator.h"
#include "Tovak/window/DiffPaneRoute.h"
#include "Tovak/diff/views/DiffSettingsControls.h"
#include "Tovak/window/views/DiffListBridge.h"
#include "Tovak/window/views/EmptyStateView.h"
#include "Tovak/window/views/FadePresence.h"
#include "Tovak/window/views/WindowWidgets.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tovak {

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// "正在读取差异…" with its spinner on a stroked capsule; never takes clicks.
class LoadingBadge final : public QWidget {
public:
    explicit LoadingBadge(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(9, 5, 9, 5);
        label_ = new WaitingLabel(text("正在读取差异…"));
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        label_->setFont(windowFont(this, 10, QFont::Medium));
        label_->setWaiting(true);
        row->addWidget(label_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeEnvironment& env = themeEnvironment(this);
        // The half-pixel inset puts the outline on pixel centres, so a one-pixel stroke stays
        // sharp and is not cut off at the widget's edge.
        ThemePainter::paintThemedCapsule(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), env,
                                         env.color(ThemeToken::card, 0.94), true);
    }

private:
    WaitingLabel* label_;
};

QPushButton* smallButton(const QString& title, const char* name) {
    auto* b = new QPushButton(title);
    b->setObjectName(name);
    setControlSize(b, ControlSize::small);
    return b;
}

} // namespace

// Reads the model once, while building; a later change of busy state, area or selection shows only
// because the pane replaces the whole toolbar. The click handlers keep a pointer to the peers,
// which must outlive it.
DiffToolbar::DiffToolbar(WindowPeers& peers, const FileDiff* diff, QWidget* parent) : QWidget(parent) {
    setObjectName("diff-toolbar");
    PerfLog::shared().countBody("DiffToolbar");
    setFixedHeight(34);
    TovakModel& model = peers.model();
    const bool busy = model.project.busy;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    const auto& diffs = model.changes.fileDiffs.get();
    if (!diff) {
        auto* count = new QLabel(QString::number(diffs.size()) + text(" 个文件"));
        count->setObjectName("diff-toolbar-title");
        count->setFont(windowFont(this, 12, QFont::Medium));
        row->addWidget(count);
    } else {
        auto* path = new QLabel;
        path->setObjectName("diff-toolbar-title");
        path->setFont(windowFont(this, 12, QFont::Medium));
        // Eliding in the middle keeps both the first folders and the file name readable within 520
        // pixels; the tooltip holds the full path.
        path->setText(path->fontMetrics().elidedText(qs(diff->file().path), Qt::ElideMiddle, 520));
        path->setToolTip(qs(diff->file().path));
        row->addWidget(path);
        auto* area = new QLabel(text(diff->area() == ChangeArea::staged ? "已暂存" : "工作区"));
        area->setObjectName("diff-toolbar-area");
        area->setFont(windowFont(this, 10));
        // The colour is copied into the palette here and does not follow the theme afterwards,
        // which is why the pane builds a new toolbar on a palette change.
        QPalette pal = area->palette();
        pal.setColor(QPalette::WindowText, themeEnvironment(this).color(ThemeToken::secondaryText));
        area->setPalette(pal);
        row->addWidget(area);
    }
    row->addSpacing(8);
    row->addStretch(1);
    WindowPeers* p = &peers;
    // The batch button needs at least two files. The model's area picks its verb: three files in
    // the staged area give "取消暂存这 3 个文件", in the working area "暂存这 3 个文件".
    if (!diff && diffs.size() >= 2) {
        const bool staged = model.changes.area == ChangeArea::staged;
        auto* apply = smallButton((staged ? text("取消暂存这 %1 个文件") : text("暂存这 %1 个文件")).arg(diffs.size()),
                                  "diff-apply-files");
        apply->setEnabled(!busy);
        connect(apply, &QPushButton::clicked, this, [p] { p->applySelectedFiles(); });
        row->addWidget(apply);
    }
    if (!diff) {
        // Several files: the layout choices only.
    } else {
        // The handlers below capture copies of the file or diff, never the `diff` pointer, because
        // the model may have replaced its diffs by the time a button is clicked.
        const FileChange file = diff->file();
        const bool markdown = isMarkdownPath(file.path);
        const bool rendered = markdown && showsRenderedMarkdownDiff(model, *diff);
        // Only working-tree changes can be discarded, so a staged diff gets no discard button.
        if (diff->area() == ChangeArea::working) {
            const std::vector<FileChange> files{file};
            auto* discard = smallButton(qs(discardVerb(files)), "diff-discard");
            setDestructive(discard);
            // A blocker is the reason why these files cannot be discarded now. It disables the
            // button and becomes its tooltip, so the reader can see why.
            const auto blocker = peers.discardBlocker(files);
            discard->setEnabled(!busy && !blocker);
            if (blocker) discard->setToolTip(qs(*blocker));
            // The click discards nothing yet: it puts a prompt in the model, and the files go only
            // when the prompt's stored action runs. Each click makes a prompt with a new id, even
            // for the same file.
            connect(discard, &QPushButton::clicked, this, [p, files] {
                const DiscardPromptText t = discardFilesPrompt(files);
                p->model().review.discardPrompt = DiscardPrompt{makeUuid(), t.title, t.message, t.action, [p, files] { p->discardFiles(files); }};
            });
            row->addWidget(discard);
        }
        // A deleted file has nothing to open in an editor.
        if (!isDeletedFile(file)) {
            auto* beside = smallButton(text("在旁边编辑"), "diff-edit-beside");
            setThemedIcon(beside, "rectangle.split.2x1");
            beside->setToolTip(text("在差异旁边打开文件，跳到选中的改动；未选行时跳到第一处改动"));
            beside->setEnabled(!busy);
            const FileDiff copy = *diff;
            // The hunk and the selected lines are looked up at the click, not when the toolbar is
            // built, so the editor opens at the latest selection.
            connect(beside, &QPushButton::clicked, this, [p, copy] {
                p->editBeside(copy, editBesideHunk(p->model(), copy), selectedLinesOf(p->model(), copy));
            });
            row->addWidget(beside);
        }
        // A rendered view hides the diff list, whose actions include staging and editing a file,
        // so the toolbar offers them instead.
        if (rendered) {
            const bool staged = diff->area() == ChangeArea::staged;
            auto* stage = smallButton(text(staged ? "取消暂存" : "暂存文件"), "diff-stage-file");
            stage->setEnabled(!busy);
            connect(stage, &QPushButton::clicked, this, [p, file, staged] {
                if (staged) p->unstageFile(file);
                else p->stageFile(file);
            });
            auto* edit = smallButton(text("编辑"), "diff-edit");
            connect(edit, &QPushButton::clicked, this, [p, path = file.path] { p->model().editPath(path); });
            row->addWidget(stage);
            row->addWidget(edit);
        }
        // Markdown files have this switch in both modes; without it in the rendered mode there
        // would be no way back to the source here.
        if (markdown) {
            auto* mode = new ThemedSegmented({{true, text("渲染")}, {false, text("源码")}}, rendered);
            mode->setObjectName("diff-markdown-mode");
            mode->setToolTip(text("Markdown 改动按排版后的样子看，或看源码行"));
            connect(mode, &ThemedSegmented::chosen, this, [p](const QVariant& v) { setRenderedMarkdown(p->model(), v.toBool()); });
            row->addWidget(mode);
        }
        // The whitespace and layout choices below concern the source diff, so a rendered one ends
        // here. Several files and unrendered single files do get them.
        if (rendered) return;
    }
    row->addWidget(new WhitespaceFoldToggle(model));
    row->addWidget(new DiffLayoutPicker(model));
}

// Builds the four stack pages and the badge first and the observer last, because refresh() touches
// all of them. The closing refresh() call sets the first state.
DiffPane::DiffPane(WindowPeers& peers, DiffPaneParts parts, QWidget* parent)
    : QWidget(parent), peers_(peers), parts_(std::move(parts)) {
    setObjectName("diff-pane");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget;
    outer->addWidget(stack_);

    diffs_ = new QWidget;
    diffColumn_ = new QVBoxLayout(diffs_);
    diffColumn_->setContentsMargins(0, 0, 0, 0);
    diffColumn_->setSpacing(0);
    diffColumn_->addWidget(themedDivider());
    // Until the change-selection area hands in its actions: line toggles in the model's selection,
    // file actions to the peers.
    DiffListCalls calls;
    WindowPeers* p = &peers_;
    // Lines toggle only while the project is idle and the diff supports partial staging. erase()
    // returns 0 for an id that is not there, and only then is it inserted: with {4, 7}, clicking 7
    // leaves {4}, and clicking it again restores {4, 7}.
    calls.toggleLine = [p](std::int64_t id, const FileDiff& diff) {
        TovakModel& m = p->model();
        if (m.project.busy || !diff.isPartialSupported()) return;
        m.changes.selectedLines.modify([&](LineSelection& s) {
            auto& ids = s[diff.file().path];
            if (!ids.erase(id)) ids.insert(id);
        });
    };
    calls.stageFile = [p](const FileChange& f) { p->stageFile(f); };
    calls.unstageFile = [p](const FileChange& f) { p->unstageFile(f); };
    calls.editFile = [p](const std::string& path) { p->model().editPath(path); };
    calls.deleteComment = [p](const std::string& id) { p->deleteReviewComment(id); };
    listWidget_ = parts_.diffList ? parts_.diffList(diffs_) : nullptr;
    if (listWidget_) {
        // findChild() looks only at descendants, so the scroll area has to sit inside the owner's
        // widget; otherwise list_ is null, hence the check before naming it.
        list_ = listWidget_->findChild<QAbstractScrollArea*>();
    } else {
        // When the owner gave actions, makeDiffList() uses those and drops the calls set up above.
        list_ = makeDiffList(parts_.actions, std::move(calls), nullptr);
        listWidget_ = list_;
    }
    if (list_) list_->setObjectName("diff-list");
    diffColumn_->addWidget(listWidget_, 1);
    loading_ = new QWidget;
    // The owner's factory may be missing or return nothing; both lead to the default panel.
    done_ = parts_.doneState ? parts_.doneState(this) : nullptr;
    if (!done_) done_ = new DoneState(peers.model());
    done_->setObjectName("review-done");
    placeholder_ = new EmptyStateView("rectangle.split.2x1", text("没有待比较的改动"),
                                      text("选择左侧改动文件查看左右 diff；支持多选。"));
    placeholder_->setObjectName("diff-placeholder");
    for (QWidget* w : {diffs_, loading_, done_, placeholder_}) stack_->addWidget(w);

    // The badge is a child of the pane and not of the stack, so it can lie over any page.
    badge_ = new LoadingBadge(this);
    badge_->setObjectName("diff-loading-badge");
    badge_->hide();
    badgeFade_ = FadePresence::fading(badge_, Motion::disclose());

    // refresh() runs only for the properties listed here and for theme changes. If it starts to
    // read another property, add that one too, or the page goes stale when it changes.
    observer_ = new ModelObserver(peers.model(),
                                  {PropertyId::fileDiffs, PropertyId::diffLoading, PropertyId::snapshot, PropertyId::busy,
                                   PropertyId::selectedLines, PropertyId::area, PropertyId::markdownDiffRendered,
                                   PropertyId::reviewCommentReveal, PropertyId::diffLayout, PropertyId::foldWhitespace,
                                   PropertyId::theme},
                                  [this] { refresh(); }, this);
    refresh();
}

DiffPane::~DiffPane() = default;

QString DiffPane::shows() const {
    const QWidget* w = stack_->currentWidget();
    return w == diffs_ ? "diffs" : w == loading_ ? "loading" : w == done_ ? "done" : "placeholder";
}

// Needs both the elapsed delay and a read still running, so the badge goes as soon as the read
// ends.
bool DiffPane::showsLoadingBadge() const { return showsLoading_ && peers_.model().changes.diffLoading; }

// Runs for every observed change, including ones that leave the diffs alone, so each costly step
// below first checks whether its own input changed.
void DiffPane::refresh() {
    PerfLog::shared().countBody("DiffPane");
    TovakModel& model = peers_.model();
    // Only a flip of the loading flag may reach loadingChanged(). Calling it on every refresh
    // would restart the 150 ms delay each time, and the badge might never appear.
    if (lastLoading_ != model.changes.diffLoading) loadingChanged();

    switch (diffPaneShows(model)) {
    case DiffPaneShows::loading:
        stack_->setCurrentWidget(loading_);
        // Forgetting what the list shows makes the next diffs lay it out afresh, even if they
        // equal the ones before the load.
        shownDiffs_.clear();
        break;
    case DiffPaneShows::done: stack_->setCurrentWidget(done_); break;
    case DiffPaneShows::placeholder: stack_->setCurrentWidget(placeholder_); break;
    case DiffPaneShows::diffs: {
        stack_->setCurrentWidget(diffs_);
        const FileDiff* single = singleDiff(model);
        // deleteLater() and not delete: this refresh may have been started by a click on one of
        // the old toolbar's own buttons, whose handler is still on the call stack.
        if (toolbar_) toolbar_->deleteLater();
        toolbar_ = new DiffToolbar(peers_, single);
        diffColumn_->insertWidget(0, toolbar_);
        const DiffViewKind kind = diffViewKind(model);
        // The pane's own Markdown view stays for the same file and renders again only for a new
        // version of it; every other special view is built anew.
        auto* markdown = qobject_cast<MarkdownDiffView*>(special_);
        // The file's path is kept as a property on the view, because its type alone does not tell
        // which file it shows. `single` is read unchecked here and below, so diffViewKind() must
        // give the conflict and Markdown kinds only when there is a single diff.
        const bool keepMarkdown = markdown && kind == DiffViewKind::renderedMarkdown && !parts_.markdownView &&
                                  markdown->property("path").toString() == QString::fromStdString(single->file().path);
        if (keepMarkdown) {
            markdown->setDiff(*single);
        } else {
            // Clearing the pointer matters as much as deleting the view: if nothing below makes a
            // new one, a null special_ is what brings the list back.
            if (special_) {
                special_->deleteLater();
                special_ = nullptr;
            }
            if (kind == DiffViewKind::conflict && parts_.conflictView) special_ = parts_.conflictView(*single, diffs_);
            if (kind == DiffViewKind::renderedMarkdown) {
                if (parts_.markdownView) {
                    special_ = parts_.markdownView(*single, diffs_);
                } else if (parts_.markdown.renderer) {
                    special_ = new MarkdownDiffView(peers_, *single, parts_.markdown, diffs_);
                    special_->setProperty("path", QString::fromStdString(single->file().path));
                }
            }
            if (special_) diffColumn_->addWidget(special_, 1);
        }
        // A conflict without a conflict view, or Markdown without a view or renderer, falls back
        // to the plain list this way. An owner's list follows the model itself, so it is not
        // filled below.
        listWidget_->setVisible(!special_);
        if (!special_ && !parts_.diffList) {
            // Only new diffs (or a new layout) lay the list out again, which also scrolls it back
            // to the top; a busy flag or a selection change leaves it where the reader is.
            std::string shown = std::to_string(int(model.settings.diffLayout.get()));
            // The key joins the layout with each diff's area, path, fingerprint and patch size.
            // With layout 1 and area 0, a file a.cpp with fingerprint f1 and a patch of 120 bytes
            // gives "1|0a.cpp:f1:120". Anything else that should lay the list out again has to be
            // added to it.
            for (const FileDiff& d : model.changes.fileDiffs.get())
                shown += "|" + std::to_string(int(d.area())) + d.file().path + ":" + d.fingerprint() + ":" +
                         std::to_string(d.rawPatch().size());
            if (shown != shownDiffs_) {
                shownDiffs_ = shown;
                showDiffs(list_, model.changes.fileDiffs, model.settings.diffLayout);
            }
            // Stays outside the check above, because toggling a line changes the selection but not
            // the key.
            showSelection(list_, model.changes.fileDiffs, model.changes.selectedLines);
        }
        // Earlier diffs can stay on screen during a new read; disabling the whole page keeps
        // clicks from acting on them, toolbar included.
        diffs_->setEnabled(!model.changes.diffLoading);
        break;
    }
    }
    badgeFade_->setShown(showsLoadingBadge());
    placeBadge();
}

// Starts the delay anew at each flip of the flag. A read of 100 ms ends before the call is due and
// cancels it, so no badge shows; a read of 400 ms shows it from 150 ms until its end.
void DiffPane::loadingChanged() {
    // Reads that end within 150 ms never show the badge.
    lastLoading_ = peers_.model().changes.diffLoading;
    // Without this reset a second read would inherit the elapsed delay of the first and show the
    // badge at once.
    showsLoading_ = false;
    loadingDelay_.cancel();
    if (!lastLoading_) return;
    // The call arrives outside refresh(), so it has to update the fade and the badge's place
    // itself.
    loadingDelay_ = peers_.model().clock().schedule(std::chrono::milliseconds(150), [this] {
        showsLoading_ = peers_.model().changes.diffLoading;
        badgeFade_->setShown(showsLoadingBadge());
        placeBadge();
    });
}

void DiffPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), themeEnvironment(this).color(ThemeToken::card));
}

void DiffPane::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // The toolbar's colours come from the theme: build it again when the theme changes.
    if (e->type() == QEvent::PaletteChange && diffPaneShows(peers_.model()) == DiffPaneShows::diffs && !refreshing_) {
        // Only the diffs page has a toolbar to recolour. The flag stops a palette change caused by
        // refresh() itself from starting another refresh.
        refreshing_ = true;
        refresh();
        refreshing_ = false;
    }
}

void DiffPane::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeBadge();
}

// Keeps the badge 6 pixels from the top and right edges: in a pane 800 wide, a badge 120 wide
// starts at 674. It is raised each time so that it stays above the stack.
void DiffPane::placeBadge() {
    const QSize s = badge_->sizeHint();
    badge_->setGeometry(width() - s.width() - 6, 6, s.width(), s.height());
    badge_->raise();
}

} // namespace tovak
