#pragma once
// The changes card's notice for a pushed review whose last merge test found it conflicting with
// the tip of its target branch: which review, which paths (the first three), what to do next;
// while the watched commit is still checked out, the button that rebases and pushes it again as a
// new patch set, and always the one that stops watching it. It follows the snapshot's head and
// the busy flag; the watch itself is fixed, the card builds a notice per conflicted watch.
#include "Tovak/workspace/ReviewRecords.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tovak {

class TovakModel;

class ReviewConflictNotice final : public QWidget {
    Q_OBJECT
public:
    ReviewConflictNotice(TovakModel& model, ReviewWatch watch, QWidget* parent = nullptr);
    const ReviewWatch& watch() const { return watch_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* explanationLabel() const { return explanation_; }
    QPushButton* resendButton() const { return resend_; }
    QPushButton* dismissButton() const { return dismiss_; }
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void restyle();
    TovakModel& model_;
    ReviewWatch watch_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* explanation_;
    QPushButton* resend_;
    QPushButton* dismiss_;
};

} // namespace tovak
