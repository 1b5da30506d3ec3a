#include "Tovak/changes/views/ChangesCard.h"

#include "Tovak/changes/views/ChangeListView.h"
#include "Tovak/changes/views/CommitComposer.h"
#include "Tovak/changes/views/EntryRows.h"
#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

namespace {
ChangeFileOperations& chosen(TovakModel& model, ChangeFileOperations* given, std::unique_ptr<ModelChangeOperations>& own) {
    if (given) return *given;
    own = std::make_unique<ModelChangeOperations>(model);
    return *own;
}
} // namespace

ChangesCard::ChangesCard(TovakModel& model, ChangeFileOperations* operations, QWidget* parent)
    : QWidget(parent), model_(model), operations_(chosen(model, operations, own_)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 8, 10, 6);
    bar->setSpacing(6);
    filter_ = new QLineEdit;
    filter_->setPlaceholderText(QString::fromUtf8("筛选文件"));
    filter_->setClearButtonEnabled(true);
    bar->addWidget(filter_, 1);
    layout_ = new QPushButton;
    layout_->setObjectName("changes.layout");
    layout_->setAccessibleName("changes.layout");
    layout_->setCheckable(true);
    bar->addWidget(layout_);
    v->addLayout(bar);
    auto* reviewBox = new QVBoxLayout;
    reviewBox->setContentsMargins(10, 0, 10, 6);
    review_ = new ReviewEntryRow(model);
    reviewBox->addWidget(review_);
    v->addLayout(reviewBox);
    list_ = new ChangeListView(model, operations_);
    v->addWidget(list_, 1);
    auto* stashBox = new QVBoxLayout;
    stashBox->setContentsMargins(10, 4, 10, 6);
    stash_ = new StashEntryRow(model);
    connect(stash_, &QAbstractButton::clicked, this, [this] {
        if (GitFlows* flows = GitFlows::of(model_)) flows->openStashes();
    });
    stashBox->addWidget(stash_);
    v->addLayout(stashBox);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    v->addWidget(divider);
    composer_ = new CommitComposer(model, operations_);
    v->addWidget(composer_);

    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) { list_->setFilter(text.toStdString()); });
    connect(layout_, &QPushButton::toggled, this, [this](bool grouped) {
        list_->setGrouped(grouped);
        refresh();
        emit groupByFolderChanged(grouped);
    });
    new ModelObserver(model, {PropertyId::snapshot, PropertyId::busy}, [this] { refresh(); }, this);
    refresh();
}

ChangesCard::~ChangesCard() = default;

void ChangesCard::refresh() {
    layout_->setText(list_->grouped() ? QString::fromUtf8("按文件夹") : QString::fromUtf8("平铺"));
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    const std::int64_t stashes = snapshot ? snapshot->stashCount.value_or(0) : 0;
    stash_->setVisible(stashes > 0);
    if (stashes > 0) stash_->setCount(stashes);
    review_->setVisible(snapshot && !snapshot->files.empty());
    list_->refresh();
}

void ChangesCard::setGroupByFolder(bool grouped) { layout_->setChecked(grouped); }

bool ChangesCard::groupByFolder() const { return layout_->isChecked(); }

// The card colour of the theme this card is shown under, read when painting so a theme change or
// a subtree with its own theme (the dark rail themes) shows at once.
void ChangesCard::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), themeEnvironment(this).color(ThemeToken::card));
}

} // namespace tovak
