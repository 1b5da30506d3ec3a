/*
 * Lays out a centred column of title, buttons and a card of clickable project rows, in one of two
 * forms fixed at construction by panesClosed_: buttons that open panes, or buttons that open a
 * repository or file. The constructor builds the lasting widgets, and refresh() then updates them
 * at once and on each observed model change. Project rows are made anew every time by
 * rebuildList(). Branch names arrive separately: readBranches() hands the reading to the model's
 * runner, and its result triggers a second rebuild. Pointers taken from rows() are therefore good
 * only until the next rebuild.
 */
#include "Tovak/window/views/WelcomeView.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/Surfaces.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/WaitingIndicator.h"
#include "Tovak/window/RailText.h"
#include "Tovak/window/WelcomeProjects.h"
#include "Tovak/window/WindowPeers.h"
#include "Tovak/theme/views/CompanionMark.h"
#include "Tovak/window/views/TokenLabel.h"
#include "Tovak/theme/views/LayoutRows.h"

#include "TovakCore/base/FileIO.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

namespace {

// One project row: name, path (or the demo tag), a space, the branch label; the whole row clicks.
class ProjectRow : public QPushButton {
public:
    // The button has no text of its own; the labels laid out on top of it form the row. A missing
    // branch simply leaves out the last label.
    ProjectRow(const ProjectPreferences& project, const std::optional<std::string>& branch) {
        setObjectName("welcome-project");
        setFlat(true);
        setFixedHeight(34);
        setToolTip(qs(project.rootPath));
        setCursor(Qt::PointingHandCursor);
        setPressable(this, PressKind::row);
        setStyleSheet("QPushButton { border: none; background: transparent; text-align: left; }");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(10);
        auto* name = new TokenLabel(qs(project.name), ThemeToken::foreground, 13, QFont::Medium);
        name->setObjectName("welcome-project-name");
        row->addWidget(name);
        // A demo project shows a tag in place of its path, but the tooltip set above still gives
        // the full path.
        TokenLabel* where = project.isDemo ? new TokenLabel("演示", ThemeToken::secondaryText, 9)
                                           : new TokenLabel(qs(WelcomeProjects::displayPath(project.rootPath, homeDirectory())),
                                                            ThemeToken::secondaryText, 10);
        where->setObjectName("welcome-project-path");
        // Stretch 1 lets this label take the spare width, which pushes the branch to the right
        // edge.
        row->addWidget(where, 1);
        row->addSpacing(8);
        if (branch) {
            auto* label = new TokenLabel(qs(*branch), ThemeToken::secondaryText, 10);
            label->setObjectName("welcome-project-branch");
            label->setFont(ThemeFonts::systemFont(10, QFont::Normal, ThemeStyle::Typeface::monospaced));
            row->addWidget(label);
        }
        // Without this the labels would take the mouse and parts of the row would not click. It
        // has to come last, because findChildren() sees only the labels already added to the
        // layout.
        for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

// The line between two rows, in the theme's border colour.
class RowDivider : public QWidget {
public:
    RowDivider() {
        setObjectName("welcome-row-divider");
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The colour is looked up at each paint, so a theme change needs only a repaint and no new
        // divider.
        p.fillRect(rect(), themeEnvironment(this).color(ThemeToken::border));
    }
};

class CardPanel : public CardFrame {
public:
    CardPanel() { setObjectName("welcome-project-card"); }
};

} // namespace

WelcomeView::WelcomeView(TovakModel& model, WindowPeers& peers, bool panesClosed, QWidget* parent)
    : QWidget(parent), model_(model), peers_(peers), panesClosed_(panesClosed) {
    setObjectName(panesClosed ? "welcome-panes-closed" : "welcome");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);
    auto* mark = new CompanionMark(CompanionState::idle, 64, true);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    title_ = new TokenLabel({}, ThemeToken::foreground, 22, QFont::DemiBold);
    title_->setObjectName("welcome-title");
    column->addWidget(title_, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto* subtitle = new TokenLabel(panesClosed ? "面板都已收起，选一个打开。" : "看清 AI 改了什么，再决定留下哪些。",
                                    ThemeToken::secondaryText, 13);
    subtitle->setObjectName("welcome-subtitle");
    column->addWidget(subtitle, 0, Qt::AlignHCenter);
    column->addSpacing(18);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Captures the constructor's locals by reference, so it may be used only inside the
    // constructor. The action itself is moved into the connection and lives on with the button.
    auto addButton = [&](const QString& text, const char* name, bool prominent, std::function<void()> action) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        setControlSize(b, ControlSize::large);
        if (prominent) setProminent(b);
        connect(b, &QPushButton::clicked, this, std::move(action));
        buttons->addWidget(b);
        return b;
    };
    if (panesClosed) {
        for (TovakPane pane : {TovakPane::changes, TovakPane::editor, TovakPane::terminal}) {
            // The digit comes from paneDigit(), so a pane with digit 1 gets "（Ctrl+1）" after its
            // title. Of the three, only the changes pane is made prominent.
            addButton(qs(paneTitle(pane) + "（Ctrl+" + std::to_string(paneDigit(pane)) + "）"), "welcome-pane",
                      pane == TovakPane::changes, [this, pane] { model_.focusPane(pane); });
        }
    } else {
        // startButtons_ holds the buttons that refresh() disables while the model is busy. The
        // open-file button is left out of it and stays usable.
        startButtons_.push_back(addButton("打开本地仓库", "welcome-open", true, [this] { peers_.openFolderPanel(); }));
        QPushButton* demo = addButton("试用演示仓库", "welcome-demo", false, [this] { model_.createDemoProject(); });
        demo->setToolTip("演示仓库独立创建，可用来试验暂存和提交");
        startButtons_.push_back(demo);
        addButton("打开文件…", "welcome-open-file", false, [this] { peers_.openFilePanel(); });
    }
    column->addLayout(buttons);
    column->setAlignment(buttons, Qt::AlignHCenter);

    list_ = new QWidget;
    list_->setObjectName("welcome-list");
    // Equal minimum and maximum fix the width at 420, so the card does not grow or shrink with the
    // length of names and paths.
    list_->setMaximumWidth(420);
    list_->setMinimumWidth(420);
    auto* listColumn = new QVBoxLayout(list_);
    listColumn->setContentsMargins(0, 24, 0, 0);
    listColumn->setSpacing(6);
    heading_ = new TokenLabel(panesClosed ? "其他项目" : "最近", ThemeToken::secondaryText, 10);
    heading_->setObjectName("welcome-list-heading");
    heading_->setContentsMargins(4, 0, 0, 0);
    listColumn->addWidget(heading_);
    card_ = new CardPanel;
    cardRows_ = new QVBoxLayout(card_);
    cardRows_->setSpacing(0);
    listColumn->addWidget(card_);
    column->addWidget(list_, 0, Qt::AlignHCenter);

    column->addSpacing(14);
    waiting_ = new WaitingIndicator;
    waiting_->setObjectName("welcome-waiting");
    setControlSize(waiting_, ControlSize::small);
    // The indicator is faded rather than hidden: a hidden widget would give up its place in the
    // layout, and the centred column would jump whenever work starts or ends. The widget takes
    // ownership of the effect.
    auto* fade = new QGraphicsOpacityEffect(waiting_);
    waiting_->setGraphicsEffect(fade);
    column->addWidget(waiting_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Not stored, because the view is its parent and deletes it.
    new ModelObserver(model_, {PropertyId::projects, PropertyId::busy, PropertyId::repositoryURL}, [this] { refresh(); },
                      this);
    refresh();
}

std::vector<QPushButton*> WelcomeView::rows() const { return rows_; }

void WelcomeView::refresh() {
    PerfLog::shared().countBody("WelcomeView");
    const bool busy = model_.project.busy;
    title_->setText(panesClosed_ ? qs(model_.projectName()) : QString("Tovak"));
    for (QPushButton* b : startButtons_) b->setEnabled(!busy);
    // The cast relies on the constructor having set an opacity effect on the indicator; another
    // kind of effect there would make it invalid.
    static_cast<QGraphicsOpacityEffect*>(waiting_->graphicsEffect())->setOpacity(busy ? 1 : 0);
    std::vector<std::string> paths;
    for (const ProjectPreferences& p : model_.project.projects.get()) paths.push_back(p.rootPath);
    // Branches are read again only when the list of paths differs, order included: "/a", "/b"
    // becoming "/b", "/a" counts, a change of busy or of a project's name does not. Both lists
    // start empty, so without projects no read begins.
    if (paths != readPaths_) {
        readPaths_ = paths;
        readBranches();
    }
    // Runs even when a read has just begun, so the rows appear at once with the branch names known
    // so far.
    rebuildList();
}

void WelcomeView::readBranches() {
    // Numbers the reads so that only the newest counts. If read 4 is still running when read 5
    // starts, the result of 4 is dropped whichever finishes first.
    const std::uint64_t serial = ++readSerial_;
    model_.runner()
        .run(this, TaskHandle(), [paths = readPaths_](std::stop_token) { return WelcomeProjects::readBranches(paths); })
        .then([this, guard = QPointer<WelcomeView>(this), serial](const Outcome<std::map<std::string, std::string>>& read) {
            // The guard comes first, because readSerial_ may be looked at only while the view
            // still exists. A failed read leaves the earlier branch names in place.
            if (!guard || serial != readSerial_ || !read.ok()) return;
            branches_ = read.get();
            rebuildList();
        });
}

void WelcomeView::rebuildList() {
    // Emptied before the widgets go, so rows_ does not hold pointers to rows that have been
    // removed.
    rows_.clear();
    removeLayoutRows(cardRows_);
    const auto& url = model_.project.repositoryURL.get();
    std::vector<ProjectPreferences> recent = WelcomeProjects::recent(model_.project.projects, url, panesClosed_);
    // Hides the heading along with the card when there is nothing to list.
    list_->setVisible(!recent.empty());
    const bool busy = model_.project.busy;
    // Ends at the list's length or shownLimit, whichever comes first. Dividers go before every row
    // but the first, so three rows get two.
    for (size_t i = 0; i < recent.size() && i < WelcomeProjects::shownLimit; ++i) {
        if (i > 0) {
            cardRows_->addWidget(new RowDivider);
        }
        // A path without an entry, such as one whose branch has not been read yet, gives a row
        // without a branch label.
        auto it = branches_.find(recent[i].rootPath);
        auto* row = new ProjectRow(recent[i], it == branches_.end() ? std::nullopt : std::optional(it->second));
        row->setEnabled(!busy);
        // Copied for the click handler, since `recent` is gone once this method returns.
        const std::string path = recent[i].rootPath;
        connect(row, &QPushButton::clicked, this, [this, path] { model_.openProject(path); });
        cardRows_->addWidget(row);
        rows_.push_back(row);
    }
}

void WelcomeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), themeEnvironment(this).color(ThemeToken::canvas));
}

} // namespace tovak
