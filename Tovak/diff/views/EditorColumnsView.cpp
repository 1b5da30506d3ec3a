/*
 * Shows the editor area either as one full-width diff or as columns of files and diffs. The page
 * picks between the two, the columns view matches its column widgets to the host's current list,
 * and each column view builds its header and content once and is then updated through apply().
 * Panes and column lists come from the host, everything else is read from the model, and observers
 * on the model trigger the refreshes.
 */
#include "Tovak/diff/views/EditorColumnsView.h"

#include "Tovak/diff/views/PaneColumnsStack.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/ThemePalette.h"
#include "Tovak/theme/views/Surfaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovak {

// Header widgets of one column. A diff column fills only the title, a file column only the tab
// strip and return button, so the others stay null and need a check or a test of isDiff_.
class EditorColumnView::Parts {
public:
    ColumnChrome chrome;
    QLabel* title = nullptr;
    QWidget* tabStrip = nullptr;
    QPushButton* back = nullptr;
};

// The column's kind decides which widgets are built and never changes afterwards; refresh() makes
// a new view when the kind differs. The host may return no tab strip or no content: the strip is
// then skipped and an empty widget takes the content's place.
EditorColumnView::EditorColumnView(TovakModel& model, EditorColumnsHost& host, const PaneColumn& column, QWidget* parent)
    : QWidget(parent), model_(model), host_(host), id_(column.id), isDiff_(column.isDiff), parts_(new Parts) {
    setObjectName(QString::fromStdString(isDiff_ ? "editor-diff-column" : "editor-column"));
    ColumnChrome& chrome = parts_->chrome = ColumnChrome::begin(this, isDiff_ ? 8 : 0);
    QWidget* content = nullptr;
    if (isDiff_) {
        auto* symbol = new QLabel(QStringLiteral("±"), chrome.header);
        symbol->setFont(ThemeFonts::systemFont(11, QFont::Medium));
        chrome.row->addWidget(symbol);
        parts_->title = new QLabel(chrome.header);
        parts_->title->setObjectName(QStringLiteral("editor-diff-column-title"));
        chrome.row->addWidget(parts_->title);
        chrome.row->addStretch(1);
        content = host_.makeDiffPane();
    } else {
        parts_->tabStrip = host_.makeTabStrip(id_);
        if (parts_->tabStrip) chrome.row->addWidget(parts_->tabStrip, 1);
        parts_->back = new QPushButton(QStringLiteral("回到改动"), chrome.header);
        parts_->back->setObjectName(QStringLiteral("editor-return-to-diff"));
        parts_->back->setToolTip(QStringLiteral("回到开始编辑前正在查看的改动"));
        parts_->back->setFont(ThemeFonts::systemFont(11));
        connect(parts_->back, &QPushButton::clicked, this, [this] { host_.returnToDiff(); });
        chrome.row->addWidget(parts_->back);
        content = host_.makeEditorPane(id_);
    }
    chrome.finish(this, content ? content : new QWidget, QStringLiteral("editor-column-close"),
                  isDiff_ ? QStringLiteral("关闭差异栏") : QStringLiteral("关闭这一栏：标签并入旁边一栏，文件不会关闭"),
                  [this] { host_.closeEditorColumn(id_); });
    // Starts as a lone, inactive column, with no close button, until refresh() passes the real
    // state.
    apply(column, false, false);
}

// Brings the header up to date and leaves the content alone. Any model property read here must
// also be in the observer list of EditorColumnsView, or the header keeps its old state until some
// listed property changes.
void EditorColumnView::apply(const PaneColumn& column, bool split, bool active) {
    PerfLog::shared().countBody("EditorColumnView");
    if (isDiff_) {
        const size_t files = model_.changes.fileDiffs->size();
        // Three files give "差异  3 个文件"; with none the count is left out.
        parts_->title->setText(files ? QStringLiteral("差异  ") + QString::number(files) + QStringLiteral(" 个文件")
                                     : QStringLiteral("差异"));
    } else {
        const OptionalDiffEditReturn& back = model_.review.diffEditReturn;
        // Offered only while the editor is showing, a return point is stored, and this column has
        // that very file selected; switching to another tab hides the button.
        parts_->back->setVisible(model_.changes.content.get() == TovakContent::editor && back && column.selected == back->path);
        parts_->back->setEnabled(!model_.project.busy);
    }
    // A lone column cannot be closed from its header.
    parts_->chrome.close->setVisible(split);
    parts_->chrome.mark->setActive(active);
}

bool EditorColumnView::active() const { return parts_->chrome.mark->active(); }
// Null for a diff column, just as titleText() is empty for a file column.
QWidget* EditorColumnView::returnButton() const { return parts_->back; }
QWidget* EditorColumnView::closeButton() const { return parts_->chrome.close; }
QString EditorColumnView::titleText() const { return parts_->title ? parts_->title->text() : QString(); }

EditorColumnsView::EditorColumnsView(TovakModel& model, EditorColumnsHost& host, QWidget* parent)
    : QWidget(parent), model_(model), host_(host),
      stack_(new PaneColumnsStack(TovakPane::editor, model, host, minimumColumnWidth, this)) {
    setObjectName(QStringLiteral("editor-columns"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(stack_);
    observer_ = new ModelObserver(model_,
                                  {PropertyId::editorWorkspace, PropertyId::content, PropertyId::fileDiffs, PropertyId::busy,
                                   PropertyId::diffEditReturn},
                                  [this] { refresh(); }, this);
    refresh();
}

EditorColumnView* EditorColumnsView::column(const std::string& id) const { return views_.find(id); }

// Also called directly by EditorOrDiffPage, so it must stay harmless when run repeatedly with
// nothing changed.
void EditorColumnsView::refresh() {
    PerfLog::shared().countBody("EditorColumnsView");
    const std::optional<PaneColumns> columns = host_.columns();
    const bool contentIsDiff = model_.changes.content.get() == TovakContent::diff;
    const bool split = columns && columns->columns.size() >= 2;
    // The callback captures local variables by reference, so it is valid only during this call and
    // must not be stored.
    views_.present(*stack_, columns, [&](EditorColumnView* view, const PaneColumn& c, size_t) {
        if (!view || view->isDiff() != c.isDiff) view = new EditorColumnView(model_, host_, c, stack_);
        // At most one kind of column is marked, and only when there are two or more. With a diff
        // and files "a" and "b", where "b" is active, diff content marks the diff column and any
        // other content marks "b".
        view->apply(c, split, split && (contentIsDiff ? c.isDiff : !c.isDiff && c.id == columns->activeID));
        return view;
    });
}

EditorOrDiffPage::EditorOrDiffPage(TovakModel& model, EditorColumnsHost& host, QWidget* parent)
    : QWidget(parent), model_(model), host_(host) {
    setObjectName(QStringLiteral("editor-or-diff-page"));
    auto* stack = new QStackedLayout(this);
    // Diff columns ask the host for a pane as well, so makeDiffPane() can be called more than
    // once.
    diff_ = host_.makeDiffPane();
    if (!diff_) diff_ = new QWidget(this);
    columns_ = new EditorColumnsView(model_, host_, this);
    stack->addWidget(diff_);
    stack->addWidget(columns_);
    observer_ = new ModelObserver(model_, {PropertyId::content, PropertyId::editorWorkspace}, [this] { refresh(); }, this);
    refresh();
}

// Editor content always means columns. Other content still uses them if one column holds a diff,
// so that it stays beside the files; without such a column, or without a column list, the
// full-width diff is shown.
bool EditorOrDiffPage::showsColumns() const {
    if (model_.changes.content.get() == TovakContent::editor) return true;
    const auto columns = host_.columns();
    return columns && std::any_of(columns->columns.begin(), columns->columns.end(), [](const PaneColumn& c) { return c.isDiff; });
}

void EditorOrDiffPage::refresh() {
    PerfLog::shared().countBody("EditorOrDiffPage");
    // Updates the columns before the switch, so the page doesn't depend on which observer runs
    // first and never reveals outdated columns.
    columns_->refresh();
    // The cast holds because the constructor installs a QStackedLayout as this widget's layout.
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(showsColumns() ? static_cast<QWidget*>(columns_) : diff_);
}

} // namespace tovak
