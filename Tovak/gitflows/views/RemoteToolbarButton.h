#pragma once
// The toolbar's remote button: how far the branch is behind and ahead of its upstream (or a
// prompt to add a remote), a waiting mark while a check runs, and a menu with the remote check,
// the pull and the remotes sheet. Its help text is the remote check's status line.
#include <QToolButton>

class QAction;

namespace tovak {

class TovakModel;

class RemoteToolbarButton final : public QToolButton {
    Q_OBJECT
public:
    explicit RemoteToolbarButton(TovakModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    TovakModel& model_;
    QAction* check_;
    QAction* pull_;
    QAction* remotes_;
};

} // namespace tovak
