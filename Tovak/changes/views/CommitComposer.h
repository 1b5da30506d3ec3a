#pragma once
// The commit composer at the foot of the changes card: the staged count and the expand switch;
// expanded, the message editor (bound to the model's draft, with its placeholder), the amend
// switch, the commit button with its push companion, the AI buttons and the one hint that says
// what still stands in the way. Everything it shows is read from the model on each refresh
// (CommitComposerState); the only state of its own is the 1.4-second confirmation of a commit.
#include "Tovak/changes/ChangeFileActions.h"
#include "Tovak/changes/CommitComposerState.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tovak {

class CommitComposer final : public QWidget {
    Q_OBJECT
public:
    static constexpr int confirmationMilliseconds = 1400;

    CommitComposer(TovakModel& model, ChangeFileOperations& operations, QWidget* parent = nullptr);
    void refresh();

    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* commitButton() const { return commit_; }
    QLabel* hintLabel() const { return hint_; }
    QLabel* placeholderLabel() const { return placeholder_; }
    QLabel* headerLabel() const { return header_; }

private:
    void lastCommitChanged();

    TovakModel& model_;
    ChangeFileOperations& operations_;
    QLabel* header_;
    QPushButton* toggle_;
    QPushButton* collapsedPush_;
    QWidget* expanded_;
    QPlainTextEdit* editor_;
    QLabel* placeholder_;
    QCheckBox* amend_;
    QPushButton* commit_;
    QPushButton* secondaryPush_;
    QPushButton* suggest_;
    QPushButton* split_;
    QLabel* hint_;
    std::optional<CommitToast> justCommitted_;
    std::optional<CommitToast> seenCommit_;
    QTimer confirmation_;
};

} // namespace tovak
