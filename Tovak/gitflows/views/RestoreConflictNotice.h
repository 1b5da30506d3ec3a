#pragma once
// The change list's notice for conflicts in the work tree: how to resolve them, and — when they
// come from restoring a stash — the button that takes that restore back (tracked files to HEAD,
// the files it added removed; the stash stays listed).
#include <QFrame>

class QLabel;
class QPushButton;

namespace tovak {

class TovakModel;

class RestoreConflictNotice final : public QFrame {
    Q_OBJECT
public:
    explicit RestoreConflictNotice(TovakModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    TovakModel& model_;
    QLabel* text_ = nullptr;
    QPushButton* takeBack_ = nullptr;
};

} // namespace tovak
