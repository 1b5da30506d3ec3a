#pragma once
// The file tab of the side card: the filter field (typed text reaches the tree 0.15 s after the
// last keystroke, or at once on Return), the new-file button, the hand-off of the filter text to
// the project-wide content search, the waiting mark while the tree is read, the tree itself or
// the model's reading error, and a footer with the file count. Its three dialogs (new file,
// rename, move to the Trash) check names before anything reaches the actions, and are dropped
// with the pane. The committed filter text and the expansion belong to the window.
#include "Tovak/changes/TreePaneActions.h"
#include "Tovak/changes/TreePaneRules.h"
#include "Tovak/model/ProjectTreeExpansion.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tovak {

class PaneIconButton;
class ProjectFileTree;
class QuietButton;
class WaitingIndicator;

// A dialog with one name field, a message line and a confirming button that stays disabled while
// the check gives a refusal (the refusal is the message then).
class NameDialog final : public QDialog {
    Q_OBJECT
public:
    using Check = std::function<std::optional<std::string>(const std::string&)>;
    NameDialog(QString title, QString placeholder, QString confirm, Check check, std::function<std::string()> message,
               QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QPushButton* confirmButton() const { return confirm_; }
    QLabel* messageLabel() const { return message_; }
    void recheck();

private:
    Check check_;
    std::function<std::string()> defaultMessage_;
    QLineEdit* field_;
    QLabel* message_;
    QPushButton* confirm_;
};

class TreePane final : public QWidget {
    Q_OBJECT
public:
    // `query` reads and `setQuery` writes the committed filter text the window owns.
    TreePane(TovakModel& model, TreePaneActions& actions, std::function<std::string()> query,
             std::function<void(const std::string&)> setQuery, ProjectTreeExpansion& expansion, QWidget* parent = nullptr);
    ~TreePane() override;

    void refresh();
    // The committed text changed from outside (the side card cleared it).
    void queryChanged();

    QLineEdit* filterField() const { return field_; }
    PaneIconButton* newFileButton() const { return newFile_; }
    QuietButton* contentSearchButton() const { return search_; }
    WaitingIndicator* waiting() const { return waiting_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* footer() const { return footer_; }
    ProjectFileTree* tree() const { return tree_; }
    TreeFilter& filter() { return filter_; }

    // The dialogs; each is open while its pointer is set.
    NameDialog* openNewFileDialog(const std::string& folder);
    NameDialog* openRenameDialog(const std::string& path);
    QDialog* openDeleteConfirmation(const std::string& path);
    NameDialog* newFileDialog() const { return newFileDialog_; }
    NameDialog* renameDialog() const { return renameDialog_; }
    QDialog* deleteConfirmation() const { return deleteDialog_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void filterChanged();
    TovakModel& model_;
    TreePaneActions& actions_;
    ProjectTreeExpansion& expansion_;
    TreeFilter filter_;
    QLineEdit* field_;
    PaneIconButton* newFile_;
    QWidget* searchRow_;
    QuietButton* search_;
    QWidget* waitingRow_;
    WaitingIndicator* waiting_;
    QLabel* error_;
    ProjectFileTree* tree_;
    QLabel* footer_;
    QPointer<NameDialog> newFileDialog_;
    QPointer<NameDialog> renameDialog_;
    QPointer<QDialog> deleteDialog_;
    const ProjectTreeSnapshot* builtTree_ = nullptr;
    std::string builtQuery_;
    std::map<std::string, std::string> builtCodes_;
    bool builtBusy_ = false;
};

} // namespace tovak
