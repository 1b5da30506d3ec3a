/*
 * Switches one area between the project tree and the change list, following the model. A tab click
 * only writes the side tab to the model; the observer then runs refresh, which compares that tab
 * with shownTab_ and calls showPane when they differ. showPane hands the old pane to fadeOut,
 * builds the new one and starts the entrance animation, whose steps go through placePane. pane_
 * and outgoing_ are guarded pointers, so a deleted pane reads as null in the animation callbacks.
 */
#include "Tovak/changes/views/SideCard.h"

#include "Tovak/changes/views/ChangesCard.h"
#include "Tovak/changes/views/TreePane.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/Motion.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/PaneTabs.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/views/PaneCard.h"
#include "Tovak/window/views/PaneCardFactory.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>

#include <cmath>

namespace tovak {

namespace {
constexpr double entranceOffset = 8;
}

// The two owning pointers must stay declared before operations_ and treeActions_: the reference
// initializers fill them, and a pointer initialized later would be set back to null, leaving the
// new object without an owner.
SideCard::SideCard(TovakModel& model, SideCardState& state, ChangeFileOperations* operations, TreePaneActions* treeActions,
                   QWidget* parent)
    : QWidget(parent), model_(model), state_(state),
      operations_(operations ? *operations : *(ownOperations_ = std::make_unique<ModelChangeOperations>(model))),
      treeActions_(treeActions ? *treeActions : *(ownTreeActions_ = std::make_unique<ModelTreeActions>(model))),
      entrance_(MotionAnimation::noFade(this, Motion::spring(0.16), [this](const QVariant& v) {
          offset_ = v.toDouble();
          placePane();
      })),
      exit_(MotionAnimation::noFade(this, Motion::easeOut(0.1), [this](const QVariant& v) {
          if (!outgoing_) return;
          // Zero ends the fade, whether reached by the animation or by a jump; deleting the pane
          // also empties outgoing_.
          if (v.toDouble() <= 0) {
              delete outgoing_.data();
              return;
          }
          if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(outgoing_->graphicsEffect())) effect->setOpacity(v.toDouble());
      })) {
    setObjectName("side-card");
    // The window keeps the tree's open folders in its side-card state, so they outlive this card.
    if (!state_.treeExpansion) state_.treeExpansion = std::make_shared<ProjectTreeExpansion>();
    // The cast is unchecked, so whatever the window stores in treeExpansion has to be a
    // ProjectTreeExpansion.
    expansion_ = std::static_pointer_cast<ProjectTreeExpansion>(state_.treeExpansion);
    entrance_->jumpTo(0.0);

    tabs_ = new PaneTabGroup;
    PaneTab* files = tabs_->addTab(QString::fromUtf8("文件"));
    files->setObjectName("side.files");
    // The order of adding matters: index 0 is the tree and index 1 the changes, as the click
    // handler and refresh assume.
    PaneTab* changes = tabs_->addTab(changesTabTitle(std::nullopt, false));
    changes->setObjectName("side.changes");
    connect(tabs_, &PaneTabGroup::tabClicked, this, [this](int index) {
        model_.showSideTab(index == 0 ? SideTab::files : SideTab::changes);
    });

    demo_ = new QLabel(QString::fromUtf8("演示"));
    demo_->setObjectName("side.demo");
    demo_->setContentsMargins(6, 2, 6, 2);

    // Taken before the first refresh, which would otherwise take an open project for a new one and
    // wipe the window's filter and open folders.
    repository_ = model_.project.repositoryURL.get();
    new ModelObserver(model, {PropertyId::paneLayout, PropertyId::snapshot, PropertyId::openingBanner, PropertyId::isDemo,
                              PropertyId::repositoryURL, PropertyId::theme},
                      [this] { refresh(); }, this);
    refresh();
}

SideCard::~SideCard() {
    // The tabs and the badge belong to the frame's title bar once placed there; alone, to this card.
    if (tabs_ && !tabs_->parent()) delete tabs_.data();
    if (demo_ && !demo_->parent()) delete demo_.data();
}

// A count of 3 with the dot gives "改动 3 •", a count of 0 still shows as "改动 0", and no count
// leaves the bare word.
QString SideCard::changesTabTitle(std::optional<size_t> count, bool dot) {
    QString title = QString::fromUtf8("改动");
    if (count) title += " " + QString::number(*count);
    if (dot) title += QString::fromUtf8(" •");
    return title;
}

PaneTabGroup* SideCard::tabs() const { return tabs_.data(); }
QLabel* SideCard::demoBadge() const { return demo_.data(); }

ChangesCard* SideCard::changesPane() const { return qobject_cast<ChangesCard*>(pane_.data()); }
TreePane* SideCard::treePane() const { return qobject_cast<TreePane*>(pane_.data()); }

void SideCard::refresh() {
    const PaneLayoutState& layout = model_.settings.paneLayout;
    const SideTab tab = layout.sideTab;
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    const std::optional<size_t> count = snapshot ? std::optional<size_t>(snapshot->files.size()) : std::nullopt;
    const bool dot = tab != SideTab::changes && model_.review.openingBanner->has_value();
    PaneTab* changes = tabs_->tabs()[1];
    const QString title = changesTabTitle(count, dot);
    if (changes->text() != title) {
        changes->setText(title);
        changes->updateGeometry();
    }
    if (tabs_->current() != (tab == SideTab::files ? 0 : 1)) tabs_->setCurrent(tab == SideTab::files ? 0 : 1);

    demo_->setVisible(model_.project.isDemo);
    const ThemeEnvironment& env = themeEnvironment(this);
    demo_->setFont(ThemeFonts::font(env.style(), 9.5, QFont::Medium));
    // HexArgb writes the alpha into the style sheet; the plain colour name would drop it and make
    // the badge opaque.
    demo_->setStyleSheet(QString("QLabel { background: %1; border-radius: 8px; }").arg(env.color(ThemeToken::accent, 0.12).name(QColor::HexArgb)));

    const std::optional<std::string> repository = model_.project.repositoryURL.get();
    // Clearing shownTab_ makes the check at the end build a new tree pane without a transition; an
    // open change list stays as it is.
    if (repository != repository_) {
        // Another project: its tree starts closed and unfiltered; the folder grouping stays.
        repository_ = repository;
        expansion_->reset();
        state_.treeQuery.clear();
        // The other project's tree starts afresh: hover, selection and focus included.
        if (treePane()) shownTab_.reset();
    }
    if (shownTab_ != tab) showPane(tab);
}

void SideCard::showPane(SideTab tab) {
    const bool first = !shownTab_;
    shownTab_ = tab;
    // Also taken after a project change, where the old tree pane is deleted outright instead of
    // fading.
    if (first) delete pane_.data();
    else fadeOut(pane_.data());
    QWidget* pane;
    if (tab == SideTab::changes) {
        auto* card = new ChangesCard(model_, &operations_, this);
        card->setGroupByFolder(groupByFolder_);
        connect(card, &ChangesCard::groupByFolderChanged, this, [this](bool grouped) { groupByFolder_ = grouped; });
        pane = card;
    } else {
        pane = new TreePane(
            model_, treeActions_, [this] { return state_.treeQuery.toStdString(); },
            [this](const std::string& text) { state_.treeQuery = QString::fromStdString(text); }, *expansion_, this);
    }
    // Set before the jumps below, since their steps place whatever pane_ points to.
    pane_ = pane;
    pane->show();
    if (first) {
        entrance_->jumpTo(0.0);
    } else {
        // "改动" comes in from the right, "文件" from the left.
        entrance_->jumpTo(tab == SideTab::changes ? entranceOffset : -entranceOffset);
        entrance_->animateTo(0.0);
    }
    placePane();
}

void SideCard::placePane() {
    if (!pane_) return;
    pane_->setGeometry(rect().translated(int(std::lround(offset_)), 0));
    // At offset 8 or -8 the opacity is 0, at 4 it is 0.5, and at 0 it is 1, where the effect is
    // removed. The clamp covers offsets beyond 8.
    const double opacity = 1 - std::min(1.0, std::abs(offset_) / entranceOffset);
    if (opacity >= 1) {
        pane_->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(pane_->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(pane_);
        pane_->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void SideCard::fadeOut(QWidget* pane) {
    // A switch during the fade ends the earlier one at once.
    exit_->jumpTo(0.0);
    if (!pane) return;
    // Assigned only now, as the jump above deletes whatever outgoing_ holds.
    outgoing_ = pane;
    pane->setAttribute(Qt::WA_TransparentForMouseEvents);
    pane->setFocusPolicy(Qt::NoFocus);
    if (QWidget* focused = QApplication::focusWidget(); focused && (focused == pane || pane->isAncestorOf(focused)))
        focused->clearFocus();
    pane->lower();
    // Its own effect: the entrance's may still sit on it and is not this fade's.
    auto* effect = new QGraphicsOpacityEffect(pane);
    pane->setGraphicsEffect(effect);
    // Pane and effect must be in place by now, as each step reads the effect from outgoing_.
    exit_->jumpTo(1.0);
    exit_->animateTo(0.0);
}

void SideCard::resizeEvent(QResizeEvent*) {
    placePane();
    if (outgoing_) outgoing_->setGeometry(rect());
}

// No operations or tree actions are passed, so the side card makes and owns the model's. Its tabs
// and badge then go to the frame.
PaneCard* makeChangesSideCard(TovakModel& model, PaneFocusTracker& tracker, SideCardState& state) {
    auto* side = new SideCard(model, state);
    PaneCard* card = makeModelPaneCard(model, tracker, int(TovakPane::changes), side);
    card->setTabs(side->tabs());
    card->setAccessory(side->demoBadge());
    return card;
}

} // namespace tovak
