/*
 * Shows the model's capsule as a single row that is thrown away and rebuilt on each refresh. The
 * constructor subscribes to the capsule and the batch list, and refresh picks one of three layouts
 * by the kind of capsule it finds. The buttons act on the agent turns and the model and leave the
 * row to the next refresh. Painting only adds the background behind the row's widgets.
 */
#include "Tovak/agents/views/ActivityCapsuleView.h"

#include "Tovak/agents/AgentTurnsModel.h"
#include "Tovak/agents/views/IntegrationViewText.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/LayoutRows.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace tovak {

using namespace integration_views;

ActivityCapsuleView::ActivityCapsuleView(TovakModel& model, AgentTurnsModel& turns, QWidget* parent)
    : QWidget(parent), model_(model), turns_(turns) {
    setObjectName("activity-capsule");
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(12, 6, 12, 6);
    row_->setSpacing(8);
    // The batches are watched beside the capsule because the agent's name and the undo button are
    // worked out from them, and they can change while the capsule stays the same. The direct
    // refresh afterwards draws the first state without relying on a notification.
    observer_ = new ModelObserver(model_, {PropertyId::capsule, PropertyId::aiBatches}, [this] { refresh(); }, this);
    refresh();
}

void ActivityCapsuleView::clearRow() {
    removeLayoutRows(row_);
}

void ActivityCapsuleView::refresh() {
    // Clearing comes before the check for a capsule, so a hidden view holds no leftover widgets or
    // live buttons.
    clearRow();
    const std::optional<AIActivityCapsule>& capsule = model_.review.capsule.get();
    setVisible(capsule.has_value());
    if (!capsule) return;
    const ThemeEnvironment& env = themeEnvironment(this);
    const std::vector<AIBatch>& batches = model_.review.aiBatches.get();
    const double now = std::chrono::duration<double>(model_.clock().wallNow().time_since_epoch()).count();
    const std::string agent = capsuleAgentName(batches, capsule, now);

    // The fixed width keeps the text starting at the same place whether the symbol is drawn at
    // size 7 or 11. A symbol the icon set lacks is replaced by the plain check circle, in the
    // requested colour and size.
    auto addIcon = [&](const char* symbol, ThemeToken token, double size) {
        auto* icon = new QLabel(this);
        icon->setFixedWidth(12);
        const QString name = ThemeIcons::has(symbol) ? QString(symbol) : QString("checkmark.circle");
        icon->setPixmap(ThemeIcons::pixmap(name, env.color(token), size));
        row_->addWidget(icon);
    };
    auto addText = [&](const QString& content, bool secondary, QFont::Weight weight, int maxWidth, const char* name) {
        QLabel* label = text(content, 10, secondary, weight, this);
        label->setWordWrap(false);
        label->setObjectName(name);
        // A maxWidth of 0 means no limit, used for the status line. Prompts can be long, so they
        // are shortened with an ellipsis, measured with the label's own font; this must follow the
        // creation of the label, which sets that font.
        if (maxWidth > 0) {
            label->setMaximumWidth(maxWidth);
            label->setText(label->fontMetrics().elidedText(content, Qt::ElideRight, maxWidth));
        }
        row_->addWidget(label);
    };
    auto addButton = [&](const QString& title, const char* name, const QString& help, bool bold, std::function<void()> act) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setText(title);
        button->setAutoRaise(true);
        button->setToolTip(help);
        QFont font = button->font();
        font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
        button->setFont(font);
        connect(button, &QToolButton::clicked, this, std::move(act));
        row_->addWidget(button);
    };
    // Shared by the finished and the external capsule: both lead to the full list of changes,
    // without setting a turn filter.
    auto review = [this] {
        turns_.dismissCapsule();
        model_.showContent(TovakContent::allChanges);
    };
    auto addClose = [&](const QString& help) {
        auto* close = new QToolButton(this);
        close->setObjectName("activity-capsule-close");
        close->setAutoRaise(true);
        close->setIcon(ThemeIcons::icon("xmark", env.color(ThemeToken::secondaryText), 9));
        close->setAccessibleName(qt("收起提示"));
        close->setToolTip(help);
        connect(close, &QToolButton::clicked, this, [this] { turns_.dismissCapsule(); });
        row_->addWidget(close);
    };

    // A turn in progress gets text only. Buttons, closing included, appear just for the other two
    // kinds.
    if (auto working = std::get_if<AIActivityCapsule::Working>(&capsule->value)) {
        addIcon("circle.fill", ThemeToken::modified, 7);
        QString line = qt(agent + " 正在修改");
        // With 3 files the line reads "正在修改 3 个文件…"; with none counted yet the number is left out
        // and it reads "正在修改…".
        if (working->files >= 1) line += " " + QString::number(working->files) + qt(" 个文件");
        addText(line + qt("…"), false, QFont::Medium, 0, "activity-capsule-text");
        if (working->prompt) addText(qt(*working->prompt), true, QFont::Normal, 220, "activity-capsule-prompt");
    } else if (auto finished = std::get_if<AIActivityCapsule::Finished>(&capsule->value)) {
        addIcon("checkmark.circle.fill", ThemeToken::added, 11);
        addText(qt(agent + " 改完了 · " + std::to_string(finished->files) + " 个文件待验收"), false, QFont::Medium, 0,
                "activity-capsule-text");
        if (finished->prompt) addText(qt(*finished->prompt), true, QFont::Normal, 200, "activity-capsule-prompt");
        addButton(qt("查看改动"), "activity-capsule-review", {}, true, review);
        // Copied because the handlers run later, when the capsule that finished points into may
        // have been replaced.
        const std::string batch = finished->batch;
        addButton(qt("只看这一轮"), "activity-capsule-filter", qt("在全部改动里只看这一轮改过的文件，收下、丢弃照常"), false,
                  [this, batch] {
                      turns_.dismissCapsule();
                      // The filter is set before the content is shown, so the list of all changes
                      // opens already narrowed to this turn.
                      model_.review.turnFilter = batch;
                      model_.showContent(TovakContent::allChanges);
                  });
        const AIBatch* turn = findBatch(batches, batch);
        // The capsule can name a turn that has left the list or can no longer be undone; the other
        // buttons stay, and only undo is left out.
        if (turn && turn->canUndo())
            addButton(qt("撤回"), "activity-capsule-undo", qt("把这一批改动前的文件内容放回去（Ctrl+Alt+Z 可以再恢复）"),
                      false, [this, batch] { turns_.undoBatch(batch); });
        addClose({});
    } else if (auto external = std::get_if<AIActivityCapsule::External>(&capsule->value)) {
        addIcon("arrow.triangle.2.circlepath", ThemeToken::accent, 11);
        addText(qt("有 " + std::to_string(external->files) + " 个文件刚被改动"), false, QFont::Medium, 0,
                "activity-capsule-text");
        addButton(qt("查看改动"), "activity-capsule-review", {}, true, review);
        addClose(qt("接入 Claude Code 后，这里会显示 Claude 正在改什么，并能整批撤回"));
    }
    // Widgets created under a parent that is already visible start out hidden, and a layout
    // ignores hidden widgets when it computes its size. Showing them here lets updateGeometry
    // announce the size of the full row.
    for (int i = 0; i < row_->count(); ++i)
        if (QWidget* w = row_->itemAt(i)->widget()) w->show();
    updateGeometry();
    update();
}

void ActivityCapsuleView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeEnvironment& env = themeEnvironment(this);
    // The inset is one pixel on the left, top and right and three at the bottom, so a 200 by 40
    // widget paints a capsule of 198 by 36.
    ThemePainter::paintThemedCapsule(p, QRectF(rect()).adjusted(1, 1, -1, -3), env, env.color(ThemeToken::card), true);
}

} // namespace tovak
