#pragma once
// The placeholder a page shows when it has nothing to list: an icon, a title and a detail that
// wraps to the width it is given, all in the secondary colour, centred in whatever space the page
// leaves it. Texts are shown as given.
#include <QWidget>

class QLabel;

namespace tovak {

class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(QString symbol, QString title, QString detail, QWidget* parent = nullptr);
    QString title() const;
    QString detail() const;
    QLabel* detailLabel() const { return detail_; }

protected:
    void changeEvent(QEvent*) override;

private:
    void restyle();
    QString symbol_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* detail_;
};

} // namespace tovak
