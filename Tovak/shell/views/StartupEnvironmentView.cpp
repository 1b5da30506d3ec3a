/*
 * Builds the start-up screen once and afterwards only fills, shows and hides its parts. The
 * observer calls refresh when the git state or the install message changes; refresh turns the two
 * into a StartupScreenState and applies it to the widgets. Clicks go the other way, out through
 * the callbacks in actions_. The only state the user sets is whether the details are unfolded, and
 * refresh keeps it as long as there are details to show.
 */
#include "Tovak/shell/views/StartupEnvironmentView.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/AppLog.h"
#include "Tovak/shell/StartupScreenState.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/WaitingIndicator.h"
#include "Tovak/window/views/TokenLabel.h"

#include <QHBoxLayout>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovak {

namespace {

// The texts wrap and can be selected with the mouse, so a message can be copied. The label is made
// without a parent and gets one when it is added to a layout.
TokenLabel* selectableLabel(ThemeToken token, double points, QFont::Weight weight, const char* name) {
    auto* label = new TokenLabel({}, token, points, weight);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

StartupEnvironmentView::StartupEnvironmentView(TovakModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    setObjectName("startup-environment");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // This stretch and the one below the column share the spare height, which centres the column
    // and pushes the file button to the bottom.
    outer->addStretch(1);

    column_ = new QWidget;
    column_->setObjectName("startup-column");
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(18);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    if (auto mascot = mascotImageFile()) {
        QPixmap picture(QString::fromStdString(*mascot));
        // A picture that is missing or cannot be loaded leaves no gap: the title then stands alone
        // in its row.
        if (!picture.isNull()) {
            auto* icon = new QLabel;
            icon->setObjectName("startup-mascot");
            icon->setPixmap(picture.scaled(28, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            titleRow->addWidget(icon);
        }
    }
    auto* title = selectableLabel(ThemeToken::foreground, 20, QFont::DemiBold, "startup-title");
    title->setText(QString::fromUtf8(StartupScreenState::title));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    spinner_ = new WaitingIndicator;
    spinner_->setObjectName("startup-spinner");
    column->addWidget(spinner_);
    // Used only while the spinner is hidden, since the spinner carries the status text as its own
    // title.
    status_ = selectableLabel(ThemeToken::foreground, 13, QFont::Normal, "startup-status");
    column->addWidget(status_);
    headline_ = selectableLabel(ThemeToken::foreground, 15, QFont::DemiBold, "startup-headline");
    column->addWidget(headline_);
    explanation_ = selectableLabel(ThemeToken::foreground, 13, QFont::Normal, "startup-explanation");
    column->addWidget(explanation_);

    detailsToggle_ = new QToolButton;
    detailsToggle_->setObjectName("startup-details-toggle");
    detailsToggle_->setText(QStringLiteral("检测详情"));
    detailsToggle_->setCheckable(true);
    detailsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    detailsToggle_->setArrowType(Qt::RightArrow);
    detailsToggle_->setAutoRaise(true);
    column->addWidget(detailsToggle_);
    details_ = new QPlainTextEdit;
    details_->setObjectName("startup-details");
    details_->setReadOnly(true);
    details_->setMaximumHeight(140);
    details_->setFont(ThemeFonts::systemFont(11, QFont::Normal, ThemeStyle::Typeface::monospaced));
    details_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Hidden by hand to match the unchecked toggle, as the toggled signal comes only with a
    // change.
    details_->hide();
    column->addWidget(details_);
    // Runs for clicks and also when refresh unchecks the toggle, so arrow and text box stay in
    // step in both cases.
    connect(detailsToggle_, &QToolButton::toggled, this, [this](bool open) {
        detailsToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        details_->setVisible(open);
    });

    installMessage_ = selectableLabel(ThemeToken::secondaryText, 12, QFont::Normal, "startup-install-message");
    column->addWidget(installMessage_);

    // The two buttons sit in a widget of their own so that refresh can show or hide them together.
    buttons_ = new QWidget;
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* recheck = new QPushButton(QString::fromUtf8(StartupScreenState::recheckTitle));
    recheck->setObjectName("startup-recheck");
    setProminent(recheck);
    connect(recheck, &QPushButton::clicked, this, [this] {
        // The callbacks may be left empty, and calling an empty std::function throws; the other
        // buttons test theirs for the same reason.
        if (actions_.recheck) actions_.recheck();
    });
    row->addWidget(recheck);
    auto* help = new QPushButton(QString::fromUtf8(StartupScreenState::helpTitle));
    help->setObjectName("startup-help");
    connect(help, &QPushButton::clicked, this, [this] {
        if (actions_.openURL) actions_.openURL(StartupScreenState::helpURL);
    });
    row->addWidget(help);
    row->addStretch(1);
    column->addWidget(buttons_);
    aiNote_ = selectableLabel(ThemeToken::secondaryText, 11, QFont::Normal, "startup-ai-note");
    aiNote_->setText(QString::fromUtf8(StartupScreenState::aiNote));
    column->addWidget(aiNote_);

    outer->addWidget(column_, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    // Placed outside the column and untouched by refresh, so a file can be opened whatever the
    // state of the git check.
    auto* openFile = new QPushButton(QString::fromUtf8(StartupScreenState::openFileTitle));
    openFile->setObjectName("startup-open-file");
    connect(openFile, &QPushButton::clicked, this, [this] {
        if (actions_.openFile) actions_.openFile();
    });
    outer->addWidget(openFile, 0, Qt::AlignHCenter);
    outer->addSpacing(24);

    // These are the two values refresh reads. If the screen comes to depend on another one, its
    // property has to be listed here too, or a change to it goes unnoticed.
    observer_ = new ModelObserver(model_, {PropertyId::gitStartupState, PropertyId::gitInstallMessage}, [this] { refresh(); },
                                  this);
    // Shows the state the model has already. It touches nearly all the widgets above, so it has to
    // follow their creation.
    refresh();
}

void StartupEnvironmentView::refresh() {
    const StartupScreenState screen =
        StartupScreenState::of(model_.project.gitStartupState, model_.project.gitInstallMessage);
    // Centred and without a width limit while checking; a column of at most 620 points otherwise.
    column_->setMaximumWidth(screen.centred ? QWIDGETSIZE_MAX : 620);
    // With both limits at 620 the column keeps its width however short the texts are. While
    // checking, the limits are lifted and it shrinks to its content.
    column_->setMinimumWidth(screen.centred ? 0 : 620);
    spinner_->setVisible(screen.spinner);
    spinner_->setTitle(screen.spinner ? QString::fromStdString(screen.statusText) : QString());
    // The status text appears in one place only: in the spinner while it runs, otherwise in this
    // label, and nowhere when it is empty.
    status_->setVisible(!screen.spinner && !screen.statusText.empty());
    status_->setText(QString::fromStdString(screen.statusText));
    // A hidden widget takes no room in its layout, so a part without text leaves no blank line in
    // the column.
    headline_->setVisible(!screen.headline.empty());
    headline_->setText(QString::fromStdString(screen.headline));
    explanation_->setVisible(!screen.explanation.empty());
    explanation_->setText(QString::fromStdString(screen.explanation));
    detailsToggle_->setVisible(screen.details.has_value());
    details_->setPlainText(QString::fromStdString(screen.details.value_or("")));
    // Folds the section when the details go away, so that details arriving later start closed.
    if (!screen.details) detailsToggle_->setChecked(false);
    // Set here as well as in the toggle's handler, because setChecked sends no signal when the
    // toggle already had that value.
    details_->setVisible(screen.details && detailsToggle_->isChecked());
    installMessage_->setVisible(screen.installMessage.has_value());
    installMessage_->setText(QString::fromStdString(screen.installMessage.value_or("")));
    buttons_->setVisible(screen.showsRecheck);
    // The note comes and goes with the buttons, on the same flag.
    aiNote_->setVisible(screen.showsRecheck);
}

} // namespace tovak
