#pragma once
// What the pre-commit check found in the staged content (suspected secrets, leftovers, staged
// hunks never accepted in review), shown in the commit composer with the one button that
// confirms them for the staged content it was examined under. It keeps no state: each model
// change it observes rebuilds its rows.
#include "Tovak/model/TovakModel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tovak {

class ModelObserver;

class CommitCheckView : public QWidget {
    Q_OBJECT
public:
    explicit CommitCheckView(TovakModel& model, QWidget* parent = nullptr);
    void refresh();
    // The header and rows shown now, top to bottom (empty when nothing is shown).
    QStringList rowTexts() const;
    QPushButton* confirmButton() const { return confirm_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* addRow(const QString& text, bool header);

    TovakModel& model_;
    QVBoxLayout* column_;
    QPushButton* confirm_ = nullptr;
    bool blocking_ = false;
    bool boxed_ = false;
    ModelObserver* observer_;
};

} // namespace tovak
