/*
 * Shows a search field above hand-painted result rows and passes typing, arrow keys, Return,
 * Escape and clicks on to a CommandPaletteState. That state answers with results and a selection,
 * which the sheet hands to the row list; the list keeps only a pointer to the results and works
 * out its own geometry. Picks and dismissal travel back through the callbacks in inputs_, so the
 * same sheet runs over a TovakModel or over inputs supplied by the caller. Building and showing
 * the sheet each make a new state, whose results must reach the row list before it next paints.
 */
#include "Tovak/layout/views/CommandPaletteSheet.h"

#include "Tovak/layout/ModelPalette.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <map>

namespace tovak {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())); }

constexpr int listPadding = 6;

// The kind's symbol: its own icon where the theme has one, a close one, or a glyph.
void paintKindSymbol(QPainter& p, PaletteKind kind, const QRectF& rect, const QColor& color, const QFont& font) {
    const QString name = text(paletteKindIcon(kind));
    static const std::map<QString, QString> nearest = {
        {"doc.text", "doc"}, {"clock.arrow.circlepath", "arrow.clockwise"}, {"checklist.unchecked", "checkmark.circle"}};
    // The order decides the symbol: own icon, then substitute, then glyph, then bullet. If the
    // theme lacks both "clock.arrow.circlepath" and its substitute "arrow.clockwise", the glyph
    // table has no entry either and "•" is drawn.
    if (ThemeIcons::has(name)) return ThemeIcons::paint(p, name, rect, color);
    if (auto it = nearest.find(name); it != nearest.end() && ThemeIcons::has(it->second))
        return ThemeIcons::paint(p, it->second, rect, color);
    static const std::map<QString, QString> glyphs = {{"command", ">"}, {"plusminus", "±"}, {"number", "#"}};
    auto glyph = glyphs.find(name);
    ThemePainter::drawLabel(p, rect, glyph == glyphs.end() ? QString("•") : glyph->second, font, color, Qt::AlignCenter);
}
constexpr int rowSpacing = 1;

} // namespace

// One line in the theme's border colour between the field and the rows.
class PaletteDivider final : public QWidget {
public:
    explicit PaletteDivider(QWidget* parent) : QWidget(parent) {
        setObjectName("palette-divider");
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), themeEnvironment(this).color(ThemeToken::border));
    }
};

// The painted result rows: heights kept as prefix sums, only the visible ones drawn.
class PaletteRows final : public QAbstractScrollArea {
public:
    explicit PaletteRows(QWidget* parent) : QAbstractScrollArea(parent) {
        setObjectName("palette-results");
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A click on a row must not take the focus from the query field, or the arrow keys would
        // stop reaching the sheet's event filter.
        setFocusPolicy(Qt::NoFocus);
        viewport()->setMouseTracking(false);
    }

    std::function<void(int)> onClick;

    // Borrows `rows`: the vector must stay alive and unchanged until the next call, because
    // painting and hit tests read it together with the tops computed here. A null pointer counts
    // as an empty list.
    void setRows(const std::vector<PaletteItem>* rows, int selected, QString empty) {
        rows_ = rows;
        selected_ = selected;
        empty_ = std::move(empty);
        tops_.clear();
        int y = listPadding;
        if (rows_) {
            for (const PaletteItem& item : *rows_) {
                tops_.push_back(y);
                // With a 47-pixel row followed by a 31-pixel one, the tops are 6 and 54, y ends at
                // 86 and total_ becomes 92.
                y += rowHeight(item) + rowSpacing;
            }
        }
        total_ = y + listPadding;
        verticalScrollBar()->setRange(0, std::max(0, total_ - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        // Comes after the new range is set, since the scroll bar clamps any value to its current
        // range.
        reveal(selected);
        viewport()->update();
    }

    // Scrolls the least distance that shows the row whole.
    void reveal(int index) {
        // An index without a row, such as -1 or any index into an empty list, leaves the scroll
        // position alone.
        if (!rows_ || index < 0 || index >= int(tops_.size())) return;
        const int top = tops_[index];
        const int bottom = top + rowHeight((*rows_)[index]);
        QScrollBar* bar = verticalScrollBar();
        // In a viewport 100 high at offset 0, a row from 54 to 101 moves the offset to 1; a row
        // already whole on screen moves nothing.
        if (top < bar->value()) bar->setValue(top);
        else if (bottom > bar->value() + viewport()->height()) bar->setValue(bottom - viewport()->height());
    }

    // Takes a point in viewport coordinates and returns the row under it, or -1 for the padding
    // above the first row, the gap between rows and the space below the last. Only the height
    // counts, not the horizontal position.
    int rowAt(const QPoint& point) const {
        if (!rows_) return -1;
        const int y = point.y() + verticalScrollBar()->value();
        // Finds the first top beyond y, so the row before it is the only candidate. With tops 6
        // and 54 and a first row 47 high, y = 52 gives row 0, while y = 53 falls in the gap and
        // gives -1.
        auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
        if (it == tops_.begin()) return -1;
        const int index = int(it - tops_.begin()) - 1;
        return y < tops_[index] + rowHeight((*rows_)[index]) ? index : -1;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        // The range depends on the viewport's height as well as the content's; max keeps it at
        // zero when all rows fit.
        verticalScrollBar()->setRange(0, std::max(0, total_ - viewport()->height()));
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
        const int index = rowAt(event->position().toPoint());
        if (index >= 0 && onClick) onClick(index);
    }

    void paintEvent(QPaintEvent*) override {
        // Counts every repaint, including those caused by scrolling, and not only new results.
        PerfLog::shared().countBody("CommandPaletteSheet");
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeEnvironment& env = themeEnvironment(this);
        const QColor secondary = env.color(ThemeToken::secondaryText);
        const QColor foreground = env.color(ThemeToken::foreground);
        const int offset = verticalScrollBar()->value();
        const int width = viewport()->width() - 2 * listPadding;
        if (!rows_ || rows_->empty()) {
            const QRectF box(listPadding, listPadding - offset, width, 12 + 2 * 28 + 8);
            ThemePainter::drawLabel(p, box, empty_, ThemeFonts::font(env.style(), 12), secondary, Qt::AlignCenter);
            return;
        }
        const QFont titleFont = ThemeFonts::font(env.style(), 13, QFont::Medium);
        const QFont subtitleFont = ThemeFonts::font(env.style(), 11);
        const QFont labelFont = ThemeFonts::font(env.style(), 10);
        auto first = std::upper_bound(tops_.begin(), tops_.end(), offset);
        // Starts at the last row whose top is at or above the offset, so a row cut by the upper
        // edge is still drawn; the padding above the first row maps to row 0. tops_ must be
        // sorted, which setRows ensures by adding positive heights.
        int index = first == tops_.begin() ? 0 : int(first - tops_.begin()) - 1;
        for (; index < int(rows_->size()); ++index) {
            const PaletteItem& item = (*rows_)[index];
            const int top = tops_[index] - offset;
            if (top > viewport()->height()) break;
            const QRectF row(listPadding, top, width, rowHeight(item));
            const bool highlighted = index == selected_;
            ThemePainter::paintThemedBackground(p, row, env, env.color(ThemeToken::selectedFill, highlighted ? 1 : 0),
                                                ThemeCorner::row);
            double x = row.left() + 10;
            const QRectF iconRect(x, row.center().y() - 8, 16, 16);
            paintKindSymbol(p, item.kind(), iconRect.adjusted(1, 0, 1, 0), secondary, titleFont);
            // The symbol has a column of 18 with 10 on either side, so the text starts 38 from the
            // row's left edge.
            x += 18 + 10;
            // The kind's label on its capsule, right-aligned.
            const QString label = text(paletteKindLabel(item.kind()));
            const double labelWidth = ThemePainter::labelWidth(label, labelFont) + 12;
            const QRectF capsule(row.right() - 10 - labelWidth, row.center().y() - 8, labelWidth, 16);
            ThemePainter::paintThemedCapsule(p, capsule, env, env.color(ThemeToken::foreground, 0.06), false);
            ThemePainter::drawLabel(p, capsule, label, labelFont, secondary, Qt::AlignCenter);
            // The capsule is placed first and the text gets what is left. In a row from 6 to 406
            // with a label 30 wide, the capsule is 42 wide and starts at 354, the text starts at
            // 44, and 304 remain.
            const double textWidth = capsule.left() - 6 - x;
            const bool hasSubtitle = !item.subtitle().empty();
            const double titleTop = row.top() + 7;
            ThemePainter::drawLabel(p, QRectF(x, titleTop, textWidth, 17), QString::fromStdString(item.title()),
                                    titleFont, foreground, Qt::AlignLeft | Qt::AlignVCenter);
            if (hasSubtitle) {
                // Paths lose their middle, not their file name.
                const QFontMetrics metrics(subtitleFont);
                // Measured with the same font that draws it, otherwise the shortened text could
                // miss its box.
                const QString subtitle = metrics.elidedText(QString::fromStdString(item.subtitle()), Qt::ElideMiddle,
                                                            int(textWidth));
                p.setFont(subtitleFont);
                p.setPen(secondary);
                p.drawText(QRectF(x, titleTop + 17 + 2, textWidth, 14), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
            }
        }
    }

private:
    // The sum mirrors the offsets in paintEvent: 7 above, 17 for the title, 2 and 14 for a
    // subtitle, 7 below, giving 31 or 47. Change both together, or the text, the hit areas and the
    // scroll range drift apart.
    static int rowHeight(const PaletteItem& item) { return 7 + 17 + (item.subtitle().empty() ? 0 : 2 + 14) + 7; }

    const std::vector<PaletteItem>* rows_ = nullptr;
    std::vector<int> tops_;
    int total_ = 0;
    int selected_ = 0;
    QString empty_;
};

// Fills inputs_ from the model before calling build(), which already asks for items and the time.
CommandPaletteSheet::CommandPaletteSheet(TovakModel& model, QWidget* parent) : QWidget(parent) {
    QPointer<TovakModel> m(&model);
    ModelPalette* palette = &ModelPalette::of(model);
    // The spelled-out return type makes the lambda return the cache by reference; a deduced one
    // would copy the vector.
    inputs_.items = [palette]() -> const std::vector<PaletteItem>& { return palette->itemsCache(); };
    inputs_.usage = [m] { return m ? m->settings.paletteUsage : PaletteUsage(); };
    inputs_.onPick = [palette](const PaletteItem& item) { palette->recordPaletteUse(item); };
    inputs_.dismiss = [m] {
        // Dismissing only clears the model's flag; the sheet does not hide itself here.
        if (m) m->settings.showPalette = false;
    };
    inputs_.now = [palette] { return palette->now(); };
    build();
}

// `items` must be set, because reset() calls it unchecked. A missing clock is replaced by the
// system's, and the other callbacks may be left empty.
CommandPaletteSheet::CommandPaletteSheet(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
    if (!inputs_.now) inputs_.now = [] { return std::chrono::system_clock::now(); };
    build();
}

CommandPaletteSheet::~CommandPaletteSheet() = default;

void CommandPaletteSheet::build() {
    setObjectName("command-palette");
    setAccessibleName(QString::fromUtf8("万能搜索"));
    setFixedWidth(sheetWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* search = new QHBoxLayout;
    search->setContentsMargins(16, 13, 16, 13);
    search->setSpacing(10);
    auto* glass = new QLabel;
    glass->setObjectName("palette-search-icon");
    glass->setFixedSize(16, 16);
    glass->setPixmap(ThemeIcons::pixmap("magnifyingglass", themeEnvironment(this).color(ThemeToken::secondaryText), 16,
                                        devicePixelRatioF()));
    search->addWidget(glass);
    field_ = new QLineEdit;
    field_->setObjectName("palette-query");
    field_->setAccessibleName("palette-query");
    field_->setFrame(false);
    field_->setPlaceholderText(QString::fromUtf8(placeholder));
    field_->setFont(ThemeFonts::font(themeEnvironment(this).style(), 16));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Lets the sheet see the field's key presses before the field handles them.
    field_->installEventFilter(this);
    search->addWidget(field_, 1);
    stack->addLayout(search);

    stack->addWidget(new PaletteDivider(this));

    rows_ = new PaletteRows(this);
    rows_->setFixedHeight(resultHeight);
    rows_->onClick = [this](int index) {
        if (state_) state_->pick(index);
    };
    stack->addWidget(rows_);

    // textEdited reports the user's edits, not text set by the program.
    connect(field_, &QLineEdit::textEdited, this, &CommandPaletteSheet::queryEdited);
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (state_) state_->submit();
    });
    // Must come last, as it uses both field_ and rows_.
    reset();
}

// Starts over with current items, usage and time and an empty query. Replacing state_ destroys the
// results the row list still points to, so updateRows() has to follow before control returns to
// the event loop.
void CommandPaletteSheet::reset() {
    QPointer<CommandPaletteSheet> self(this);
    auto dismiss = [self] {
        if (self && self->inputs_.dismiss) self->inputs_.dismiss();
    };
    auto pick = [self](const PaletteItem& item) {
        if (self && self->inputs_.onPick) self->inputs_.onPick(item);
    };
    state_ = std::make_unique<CommandPaletteState>(inputs_.items(), inputs_.usage ? inputs_.usage() : PaletteUsage(),
                                                   pick, dismiss, inputs_.now());
    // Blocked signals keep the clearing from being reported as a query change; updateRows() below
    // shows the new state instead.
    field_->blockSignals(true);
    field_->clear();
    field_->blockSignals(false);
    updateRows();
    field_->setFocus(Qt::PopupFocusReason);
}

void CommandPaletteSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reset();
}

// The new query changes the results and possibly the selection, so the row list is given both
// again.
void CommandPaletteSheet::queryEdited(const QString& query) {
    if (!state_) return;
    state_->setQuery(query.toStdString());
    updateRows();
}

void CommandPaletteSheet::updateRows() {
    if (!state_) return;
    rows_->setRows(&state_->results(), state_->selected(), QString::fromStdString(state_->emptyText()));
}

// Returning true keeps Up, Down and Escape from the line edit. Other keys go on to it, so Return
// arrives through returnPressed.
bool CommandPaletteSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress && state_) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        // The refresh repaints the highlight and scrolls the newly selected row into view.
        case Qt::Key_Down: state_->moveDown(); updateRows(); return true;
        case Qt::Key_Up: state_->moveUp(); updateRows(); return true;
        case Qt::Key_Escape: state_->escape(); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QSize CommandPaletteSheet::sizeHint() const {
    // The layout would ask for the placeholder's whole width; the sheet has a fixed one.
    return QSize(sheetWidth, QWidget::sizeHint().height());
}

int CommandPaletteSheet::rowAt(const QPoint& viewportPoint) const { return rows_->rowAt(viewportPoint); }

QWidget* CommandPaletteSheet::resultViewport() const { return rows_->viewport(); }

} // namespace tovak
