#pragma once
// The commit composer at the foot of the changes card: the staged count and the expand switch;
// expanded, the message editor (bound to the model's draft, with its placeholder), the amend
// switch, the commit button with its push companion, the AI buttons and the one hint that says
// what still stands in the way. Everything it shows is read from the model on each refresh
// (CommitComposerState); the only state of its own is the 1.4-second confirmation of a commit.
// It paints with the theme of the subtree it is shown in, read again whenever that changes.
#include "Tovak/changes/ChangeFileActions.h"
#include "Tovak/changes/CommitComposerState.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tovak {

class CommitActionButton;

class CommitComposer final : public QWidget {
    Q_OBJECT
public:
    static constexpr int confirmationMilliseconds = 1400;

    CommitComposer(TovakModel& model, ChangeFileOperations& operations, QWidget* parent = nullptr);
    void refresh();

    QPlainTextEdit* editor() const { return editor_; }
    CommitActionButton* commitButton() const { return commit_; }
    QPushButton* secondaryPushButton() const { return secondaryPush_; }
    QPushButton* suggestButton() const { return suggest_; }
    QPushButton* splitButton() const { return split_; }
    QLabel* hintLabel() const { return hint_; }
    QLabel* placeholderLabel() const { return placeholder_; }
    QLabel* headerLabel() const { return header_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void lastCommitChanged();
    // Colours and fonts from the theme this composer is shown under (read again on every change).
    void restyle();

    TovakModel& model_;
    ChangeFileOperations& operations_;
    QLabel* header_;
    QPushButton* toggle_;
    QPushButton* collapsedPush_;
    QWidget* expanded_;
    QPlainTextEdit* editor_;
    QLabel* placeholder_;
    QCheckBox* amend_;
    CommitActionButton* commit_;
    QPushButton* secondaryPush_;
    QPushButton* suggest_;
    QPushButton* split_;
    QLabel* hint_;
    std::optional<CommitToast> justCommitted_;
    std::optional<CommitToast> seenCommit_;
    ScheduledCall confirmation_;  // on the model's clock
    bool hintBlocking_ = false;
    bool restyling_ = false;
};

} // namespace tovak
