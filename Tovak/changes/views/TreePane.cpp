/*
 * Holds a dialog that checks a name while it is typed, and the pane that shows the project tree.
 * What the pane displays is derived in refresh from the model and filter_; the model observer, a
 * committed filter text and queryChanged all lead there. Typing reaches filter_ first as live
 * text, which drives the field and the search row, while only the committed text filters the rows.
 * The tree calls back into the pane to open a dialog, and only an accepted dialog creates, renames
 * or trashes a file.
 */
#include "Tovak/changes/views/TreePane.h"

#include "Tovak/changes/views/EntryRows.h"
#include "Tovak/changes/views/ProjectFileTree.h"
#include "Tovak/changes/views/QuietButton.h"
#include "Tovak/layout/ChangeMarks.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/TovakStyle.h"
#include "Tovak/theme/views/WaitingIndicator.h"
#include "Tovak/window/views/PaneControls.h"

#include "TovakCore/base/Text.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string str(const QString& s) { return s.toStdString(); }
} // namespace

NameDialog::NameDialog(QString title, QString placeholder, QString confirm, Check check, std::function<std::string()> message,
                       QWidget* parent)
    : QDialog(parent), check_(std::move(check)), defaultMessage_(std::move(message)) {
    setWindowTitle(title);
    // Closing deletes the dialog, which empties the QPointer the pane holds. Qt defers that
    // deletion, so the accepted handlers can still read the field.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(title);
    heading->setFont(ThemeFonts::font(themeEnvironment(this).style(), 13, QFont::DemiBold));
    column->addWidget(heading);
    message_ = new QLabel;
    message_->setWordWrap(true);
    column->addWidget(message_);
    field_ = new QLineEdit;
    field_->setPlaceholderText(placeholder);
    column->addWidget(field_);
    auto* buttons = new QDialogButtonBox;
    confirm_ = buttons->addButton(confirm, QDialogButtonBox::AcceptRole);
    setProminent(confirm_);
    buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    connect(field_, &QLineEdit::textChanged, this, [this] { recheck(); });
    // Sets the first state: with the field still empty, the confirming button starts disabled.
    recheck();
}

void NameDialog::recheck() {
    const std::string name = str(field_->text());
    const auto refusal = check_(name);
    // The check gets the name as typed, while this test trims it: three spaces disable the button
    // even if the check has no objection.
    confirm_->setEnabled(!trimWhitespaceAndNewlines(name).empty() && !refusal);
    message_->setText(qs(refusal ? *refusal : defaultMessage_()));
}

TreePane::TreePane(TovakModel& model, TreePaneActions& actions, std::function<std::string()> query,
                   std::function<void(const std::string&)> setQuery, ProjectTreeExpansion& expansion, QWidget* parent)
    : QWidget(parent), model_(model), actions_(actions), expansion_(expansion),
      filter_(model.clock(), std::move(query), [this, setQuery = std::move(setQuery)](const std::string& text) {
          // The window's text is written first, so the refresh that follows works from the new
          // filter.
          setQuery(text);
          refresh();
      }) {
    setObjectName("tree-pane");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    header->setContentsMargins(10, 8, 10, 8);
    field_ = new QLineEdit;
    field_->setObjectName("tree.filter");
    field_->setPlaceholderText(QString::fromUtf8("按文件名筛选…"));
    setThemedTextField(field_);
    header->addWidget(field_, 1);
    ensureChangesIcons();
    newFile_ = new PaneIconButton("doc.badge.plus", QString::fromUtf8("在项目根目录新建文件（文件夹上右键可以建在里面）"));
    newFile_->setObjectName("tree.newFile");
    header->addWidget(newFile_);
    column->addLayout(header);

    searchRow_ = new QWidget;
    auto* searchLine = new QHBoxLayout(searchRow_);
    searchLine->setContentsMargins(6, 0, 6, 6);
    searchLine->setSpacing(4);
    search_ = new QuietButton(QString());
    search_->setObjectName("tree.contentSearch");
    searchLine->addWidget(search_);
    searchLine->addStretch(1);
    column->addWidget(searchRow_);

    // The indicator's row is a widget of its own, so its margins go when it is hidden.
    waitingRow_ = new QWidget;
    auto* waitingBox = new QHBoxLayout(waitingRow_);
    waitingBox->setContentsMargins(8, 8, 8, 8);
    waiting_ = new WaitingIndicator(QString::fromUtf8("读取文件树…"));
    setControlSize(waiting_, ControlSize::small);
    waitingBox->addWidget(waiting_);
    waitingBox->addStretch(1);
    column->addWidget(waitingRow_);

    error_ = new QLabel;
    error_->setWordWrap(true);
    error_->setContentsMargins(12, 12, 12, 12);
    error_->setFont(ThemeFonts::font(themeEnvironment(this).style(), 10));
    column->addWidget(error_);

    tree_ = new ProjectFileTree(actions_, expansion_,
                                {[this](const std::string& folder) { openNewFileDialog(folder); },
                                 [this](const std::string& path) { openRenameDialog(path); },
                                 [this](const std::string& path) { openDeleteConfirmation(path); }});
    column->addWidget(tree_, 1);
    footer_ = new QLabel;
    footer_->setObjectName("tree.footer");
    footer_->setContentsMargins(10, 6, 10, 6);
    footer_->setFont(ThemeFonts::font(themeEnvironment(this).style(), 9.5));
    column->addWidget(footer_);
    column->addStretch(0);

    // textEdited fires for typing only, so the setText in refresh does not come back here as an
    // edit. The search row follows the live text right away, while the tree waits for the commit.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        filter_.edit(str(text));
        filterChanged();
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { filter_.submit(); });
    connect(newFile_, &QAbstractButton::clicked, this, [this] { openNewFileDialog(""); });
    // Sends the trimmed live text, so a click need not wait for the commit.
    connect(search_, &QAbstractButton::clicked, this, [this] { actions_.searchContent(treepane::trimmedFilter(filter_.live())); });
    new ModelObserver(model, {PropertyId::busy, PropertyId::treeLoading, PropertyId::treeError, PropertyId::projectTree,
                              PropertyId::snapshot, PropertyId::content, PropertyId::editorChrome, PropertyId::selectedFileID},
                      [this] { refresh(); }, this);
    refresh();
}

TreePane::~TreePane() {
    // The dialogs belong to this pane: a tab switch drops them with it.
    delete newFileDialog_.data();
    delete renameDialog_.data();
    delete deleteDialog_.data();
}

// With an empty trimmed text the search row is hidden and the header keeps a lower margin of 8;
// otherwise the row shows and the margin drops to 4, bringing the two closer together.
void TreePane::filterChanged() {
    const std::string trimmed = treepane::trimmedFilter(filter_.live());
    searchRow_->setVisible(!trimmed.empty());
    search_->setText(qs(treepane::contentSearchLabel(trimmed)));
    search_->updateGeometry();
    // The header has to stay the first item of the column. A plain widget in that place has no
    // item layout, and the margins would silently stay as they were.
    if (auto* header = static_cast<QVBoxLayout*>(layout())->itemAt(0)->layout())
        header->setContentsMargins(10, 8, 10, trimmed.empty() ? 8 : 4);
}

// filter_ has to learn of the outside change before refresh copies its live text into the field.
void TreePane::queryChanged() {
    filter_.queryChanged();
    refresh();
}

void TreePane::refresh() {
    const bool busy = model_.project.busy;
    const ProjectTreePointer& tree = model_.settings.projectTree;
    const QString live = qs(filter_.live());
    // Setting even the same text would move the cursor to the end and drop the undo history while
    // the user types.
    if (field_->text() != live) field_->setText(live);
    filterChanged();
    newFile_->setEnabled(!busy && tree != nullptr);
    waitingRow_->setVisible(model_.settings.treeLoading);
    const OptionalText& error = model_.settings.treeError;
    error_->setVisible(error.has_value());
    if (error) error_->setText(QString::fromUtf8("⚠ ") + qs(*error));
    // An error hides a tree that is already loaded. The waiting row is independent of this, so a
    // reload can show it above the old tree.
    const bool showTree = !error && tree;
    tree_->setVisible(showTree);
    footer_->setVisible(showTree);
    // Leaving here keeps the record of what was last built, so a tree that comes back unchanged is
    // shown without a rebuild.
    if (!showTree) return;
    footer_->setText(qs(treepane::footerText(tree->fileCount, tree->notice)));
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    const ChangeIndicators marks = snapshot ? changeIndicators(snapshot->files) : ChangeIndicators{};
    // Rebuilding the rows is the costly part: only a new tree, filter, marks or busy flag does it.
    const std::string committed = filter_.committed();
    // The tree is compared by address, and builtTree_ is never dereferenced. It starts null, so
    // the first tree always builds its rows.
    if (tree.get() != builtTree_ || committed != builtQuery_ || marks.codes != builtCodes_ || busy != builtBusy_) {
        tree_->setTree(tree->roots, committed, marks.codes, busy);
        builtTree_ = tree.get();
        builtQuery_ = committed;
        builtCodes_ = marks.codes;
        builtBusy_ = busy;
    }
    // While the editor is the content, the path in editorChrome is selected; otherwise it is the
    // selected change. Either may be empty, which is passed on as no path.
    const std::optional<std::string> selected = model_.changes.content.get() == TovakContent::editor
                                                    ? model_.settings.editorChrome.get()
                                                    : model_.changes.selectedFileID.get();
    // Comes after setTree so that it applies to the rows just built, and stands outside the
    // condition because a selection change alone rebuilds nothing.
    tree_->setSelectedPath(selected);
}

// An earlier new-file dialog is dropped unanswered, so there is at most one. The check holds
// copies of the root and folder, so it keeps judging names against the project the dialog was
// opened in.
NameDialog* TreePane::openNewFileDialog(const std::string& folder) {
    delete newFileDialog_.data();
    auto root = model_.project.repositoryURL.get();
    newFileDialog_ = new NameDialog(
        QString::fromUtf8("新建文件"), QString::fromUtf8("文件名，例如 notes.md 或 docs/notes.md"), QString::fromUtf8("新建"),
        [root, folder](const std::string& name) { return treepane::newFileRefusal(root, name, folder); },
        [folder] { return treepane::newFileMessage(folder); }, this);
    // The handler reads the dialog it was connected to, which is the sender and therefore still
    // exists.
    connect(newFileDialog_, &QDialog::accepted, this, [this, folder, dialog = newFileDialog_.data()] {
        actions_.createFile(str(dialog->field()->text()), folder);
    });
    // open() returns at once, so the answer arrives through the accepted signal and not here.
    newFileDialog_->open();
    return newFileDialog_;
}

NameDialog* TreePane::openRenameDialog(const std::string& path) {
    delete renameDialog_.data();
    auto root = model_.project.repositoryURL.get();
    renameDialog_ = new NameDialog(
        QString::fromUtf8("重命名"), QString::fromUtf8("新名字"), QString::fromUtf8("改名"),
        [root, path](const std::string& name) { return treepane::renameRefusal(root, path, name); },
        [path] { return treepane::renameMessage(path); }, this);
    // For "docs/notes.md" the last slash is at index 4 and the field gets "notes.md"; a path
    // without a slash is taken whole. Setting the text also reruns the check through textChanged.
    const size_t slash = path.rfind('/');
    renameDialog_->field()->setText(qs(slash == std::string::npos ? path : path.substr(slash + 1)));
    connect(renameDialog_, &QDialog::accepted, this, [this, path, dialog = renameDialog_.data()] {
        const std::string name = str(dialog->field()->text());
        // The unchanged name only closes the dialog.
        try {
            // A name that renameTarget throws on is dropped like an unchanged one, so neither
            // reaches the actions.
            if (treepane::renameTarget(path, name) == path) return;
        } catch (const std::exception&) {
            return;
        }
        actions_.renameFile(path, name);
    });
    renameDialog_->open();
    return renameDialog_;
}

QDialog* TreePane::openDeleteConfirmation(const std::string& path) {
    delete deleteDialog_.data();
    // Looked up once, so the title and the message agree on whether a file or a folder is meant.
    const bool folder = treepane::isFolderAt(model_.project.repositoryURL.get(), path);
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName("tree.delete");
    dialog->setWindowTitle(qs(treepane::deleteTitle(folder)));
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(qs(treepane::deleteTitle(folder)));
    title->setObjectName("title");
    title->setFont(ThemeFonts::font(themeEnvironment(this).style(), 13, QFont::DemiBold));
    column->addWidget(title);
    auto* message = new QLabel(qs(treepane::deleteMessage(path, folder)));
    message->setObjectName("message");
    message->setWordWrap(true);
    column->addWidget(message);
    auto* buttons = new QDialogButtonBox;
    QPushButton* trash = buttons->addButton(QString::fromUtf8("移到废纸篓"), QDialogButtonBox::DestructiveRole);
    trash->setObjectName("confirm");
    setDestructive(trash);
    buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
    // The button box emits accepted only for accept and yes roles, not for a destructive one, so
    // this click is wired to accept directly.
    connect(trash, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    // Cancel and Escape reject the dialog, so nothing is trashed then.
    connect(dialog, &QDialog::accepted, this, [this, path] { actions_.trashFile(path); });
    deleteDialog_ = dialog;
    dialog->open();
    return dialog;
}

void TreePane::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), themeEnvironment(this).color(ThemeToken::card));
}

} // namespace tovak
