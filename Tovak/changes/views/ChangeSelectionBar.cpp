/*
 * Draws the selection count as painted text and puts two buttons to its right, one moving the
 * selected files to the other group and one opening them for editing. Both act on the model's own
 * selection, so the bar keeps no list of files. The observer and the constructor run refresh(),
 * which rebuilds the cached text and the move button; paintEvent() only draws what refresh() left.
 */
#include "Tovak/changes/views/ChangeSelectionBar.h"

#include "Tovak/changes/views/QuietButton.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tovak {

namespace {
constexpr double captionPoints = 11;
}

ChangeSelectionBar::ChangeSelectionBar(TovakModel& model, ChangeFileOperations& operations, QWidget* parent)
    : QWidget(parent), model_(model), operations_(operations), move_(new QuietButton(QString())),
      edit_(new QuietButton(QString::fromUtf8("编辑所选"))) {
    setObjectName("changes.selection");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 2, 8, 2);
    row->setSpacing(2);
    // The stretch holds the buttons at the right edge and leaves the space before them free for
    // the painted text.
    row->addStretch(1);
    row->addWidget(move_);
    row->addWidget(edit_);
    connect(move_, &QAbstractButton::clicked, this, [this] { changemenus::moveSelectedFiles(model_, operations_); });
    connect(edit_, &QAbstractButton::clicked, this, [this] { model_.editSelectedFiles(); });
    new ModelObserver(model, {PropertyId::selectedFileIDs, PropertyId::area, PropertyId::busy}, [this] { refresh(); }, this);
    refresh();
}

QString ChangeSelectionBar::countText(ChangeArea area, size_t count) {
    return QString::fromUtf8("已选") + QString::fromUtf8(area == ChangeArea::staged ? "暂存区" : "工作区") + " " +
           QString::number(count) + QString::fromUtf8(" 项");
}

void ChangeSelectionBar::refresh() {
    const ChangeArea area = model_.changes.area;
    const size_t count = model_.changes.selectedFileIDs->size();
    text_ = countText(area, count);
    const QString title = QString::fromUtf8(area == ChangeArea::staged ? "取消暂存所选" : "暂存所选");
    // Setting an equal title again would ask for a new layout on every model change.
    if (move_->text() != title) {
        move_->setText(title);
        move_->updateGeometry();
    }
    move_->setVisible(count > 0);
    move_->setEnabled(!model_.project.busy);
    update();
}

void ChangeSelectionBar::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    // The text ends before the first button shown: with that button at x 200 it is 186 wide from
    // 10, stopping at 196.
    const int right = move_->isVisible() ? move_->x() : edit_->x();
    ThemePainter::drawLabel(p, QRectF(10, 0, std::max(0, right - 14), height()), text_,
                            ThemeFonts::font(env.style(), captionPoints), env.color(ThemeToken::secondaryText),
                            Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace tovak
