#pragma once
// The row above the change list that says how many files of which group are selected ("已选工作区
// 2 项", shown with 0 too) and offers what applies to them all: moving them to the other group
// (only while anything is selected, and not while the model is busy) and opening them in the
// editor. It follows the model's selection and busy flag; the moving goes through the card's
// operations, so tests hand it a recording double.
#include "Tovak/changes/ChangeFileActions.h"

#include <QWidget>

namespace tovak {

class QuietButton;

class ChangeSelectionBar final : public QWidget {
    Q_OBJECT
public:
    ChangeSelectionBar(TovakModel& model, ChangeFileOperations& operations, QWidget* parent = nullptr);

    // "已选暂存区 3 项" / "已选工作区 0 项".
    static QString countText(ChangeArea area, size_t count);
    QString text() const { return text_; }
    QuietButton* moveButton() const { return move_; }
    QuietButton* editButton() const { return edit_; }
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TovakModel& model_;
    ChangeFileOperations& operations_;
    QString text_;
    QuietButton* move_;
    QuietButton* edit_;
};

} // namespace tovak
