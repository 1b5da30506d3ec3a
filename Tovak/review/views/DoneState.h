#pragma once
// The panel that stands where the diff was once the open repository has no changed file left:
// whether the work is committed, pushed and up to date, what waits in review or in stashes, and
// the next step as a button (parked changes, pull, push, undo). It holds no state: every model
// change it observes rebuilds its rows, and the date is read at each rebuild.
#include "Tovak/model/TovakModel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tovak {

class ModelObserver;

class DoneState : public QWidget {
    Q_OBJECT
public:
    explicit DoneState(TovakModel& model, QWidget* parent = nullptr);
    void refresh();
    // The texts of the rows now, top to bottom, and a button by its text.
    QStringList rowTexts() const;
    QPushButton* button(const QString& text) const;

    // The closing phrase of a day (its number of days since the epoch, modulo the table).
    static QString phraseOfDay(std::int64_t dayNumber);

private:
    QLabel* addText(const QString& text, double points, bool strong);
    QPushButton* addButton(const QString& text, std::function<void()> action);

    TovakModel& model_;
    QWidget* rows_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    ModelObserver* observer_;
};

} // namespace tovak
