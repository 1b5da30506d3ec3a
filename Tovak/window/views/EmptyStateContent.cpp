/*
 * Appends a symbol, a title and a detail to a column layout that the caller owns. The symbol keeps
 * only its name and size and asks the theme for its colour at every paint, so it holds no pixmap
 * that a theme change could leave stale.
 */
#include "Tovak/window/views/EmptyStateContent.h"

#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/views/TokenLabel.h"
#include "Tovak/window/views/WindowSymbols.h"

#include <QBoxLayout>
#include <QPainter>

namespace tovak {

namespace {

class SymbolView : public QWidget {
public:
    SymbolView(QString name, double size) : name_(std::move(name)), size_(size) {
        setObjectName("empty-state-symbol");
        // The extra 8 leaves a margin of 4 on each side: size 26 gives a 34 by 34 widget with the
        // symbol drawn from 4 to 30.
        setFixedSize(int(size + 8), int(size + 8));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRectF r(QRectF(rect()).center() - QPointF(size_ / 2, size_ / 2), QSizeF(size_, size_));
        WindowSymbols::paint(p, name_, r, themeEnvironment(this).color(ThemeToken::secondaryText));
    }

private:
    QString name_;
    double size_;
};

} // namespace

void addEmptyStateContent(QBoxLayout* column, const QString& symbol, const QString& title, const QString& detail) {
    column->addWidget(new SymbolView(symbol, 26), 0, Qt::AlignHCenter);
    auto* heading = new TokenLabel(title, ThemeToken::secondaryText, 13, QFont::Medium);
    heading->setObjectName("empty-state-title");
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto* more = new TokenLabel(detail, ThemeToken::secondaryText, 10);
    more->setObjectName("empty-state-detail");
    more->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    more->setWordWrap(true);
    more->setMinimumHeight(more->fontMetrics().height());
    // Added without an alignment, unlike the two above, so that the label gets the full column
    // width to wrap in.
    column->addWidget(more);
}

} // namespace tovak
