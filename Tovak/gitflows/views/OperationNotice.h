#pragma once
// The change list's notice while a rebase or merge is stopped in the repository: what to do next,
// and the buttons that continue the rebase or abandon the operation (branch and files go back to
// where it started).
#include "TovakCore/git/RepositoryTypes.h"

#include <QFrame>

class QPushButton;

namespace tovak {

class TovakModel;

class OperationNotice final : public QFrame {
    Q_OBJECT
public:
    OperationNotice(TovakModel& model, RepositoryOperation operation, QWidget* parent = nullptr);
    void refresh();

private:
    TovakModel& model_;
    RepositoryOperation operation_;
    QPushButton* continueButton_ = nullptr;
    QPushButton* abandonButton_ = nullptr;
};

} // namespace tovak
