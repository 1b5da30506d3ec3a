/*
 * Shows the window's projects in a narrow column and turns clicks into model changes or calls on
 * the peers. One observer runs `refresh`, which derives the theme, rows, restore buttons and
 * expansion from the model; rows and restore buttons are replaced only when they differ from what
 * is shown. Expansion has two inputs: the host's flag, read through `expanded`, and the reveal
 * last given to `setReveal`, which `applyExpanded` applies again. Menus and alerts act later
 * through callbacks, so these copy the project data they need.
 */
#include "Tovak/window/views/ProjectRail.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/theme/views/Surfaces.h"
#include "Tovak/theme/views/ThemeMenus.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/RailText.h"
#include "Tovak/window/WindowPeers.h"
#include "Tovak/window/views/RailRows.h"
#include "Tovak/window/views/TokenLabel.h"
#include "Tovak/window/views/WindowAlert.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tovak {

namespace {
QString text(const std::string& s) { return QString::fromStdString(s); }
}

// `model` and `peers` are kept as references and used by later callbacks, so both must outlive the
// rail.
ProjectRail::ProjectRail(TovakModel& model, WindowPeers& peers, QWidget* parent)
    : QWidget(parent), model_(model), peers_(peers) {
    setObjectName("project-rail");
    resize(int(RailMetrics::collapsedWidth), height());
    content_ = new QWidget(this);
    content_->setObjectName("project-rail-content");
    // Laid out at the expanded width even while collapsed, so rows don't reflow as the rail's
    // width moves; the rail clips what doesn't fit.
    content_->setFixedWidth(int(RailMetrics::expandedWidth));
    darkEnv_ = new ThemeEnvironment(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);

    toggle_ = new RailRowButton("sidebar.left", "项目");
    toggle_->setObjectName("rail-names-toggle");
    connect(toggle_, &QAbstractButton::clicked, this, [this] {
        // The new value goes to the host, and `applyExpanded` reads it back from there. With the
        // default callbacks the setter drops it, so a click leaves the rail collapsed.
        setExpanded(!expanded());
        applyExpanded();
    });
    column->addWidget(toggle_);

    scroll_ = new QScrollArea;
    scroll_->setObjectName("rail-entries");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    // The rail draws its own background; the list lies on it.
    scroll_->setStyleSheet("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }");
    auto* holder = new QWidget;
    auto* holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    list_ = new RailEntryList;
    holderColumn->addWidget(list_, 0, Qt::AlignHCenter);
    // Takes up the spare height, so a short list stays at the top.
    holderColumn->addStretch(1);
    scroll_->setWidget(holder);
    connect(list_, &RailEntryList::activated, this, [this](int index) { activate(index); });
    connect(list_, &RailEntryList::contextRequested, this, [this](int index, QPoint at) {
        const RailRow& row = list_->rows().at(size_t(index));
        // `popup` returns at once, so the menu has to outlive this handler; `context_` keeps it
        // until the next one is built.
        contextMenu(row.entry.project, row.worktree())->popup(at);
    });
    column->addWidget(scroll_, 1);

    add_ = new RailRowButton("plus", "添加项目…");
    add_->setObjectName("rail-add-project");
    add_->setAccessibleName("添加项目");
    add_->setToolTip("添加项目（Ctrl+O）");
    connect(add_, &QAbstractButton::clicked, this, [this] { peers_.openFolderPanel(); });
    column->addWidget(add_);

    restoreRows_ = new QVBoxLayout;
    restoreRows_->setSpacing(8);
    column->addLayout(restoreRows_);

    appearance_ = new RailRowButton("circle.lefthalf.filled", "外观");
    appearance_->setObjectName("rail-appearance-menu");
    appearance_->setAccessibleName("外观与阅读排版");
    appearanceMenu_ = new QMenu(this);
    appearanceMenu_->setObjectName("rail-appearance");
    // Filled on each opening, because its items depend on the current font size and on which
    // settings the peers can supply.
    connect(appearanceMenu_, &QMenu::aboutToShow, this, [this] { fillAppearanceMenu(); });
    connect(appearance_, &QAbstractButton::clicked, this, [this] {
        appearanceMenu_->popup(appearance_->mapToGlobal(QPoint(0, 0)));
    });
    column->addWidget(appearance_);

    settingsButton_ = new RailRowButton("gearshape", "设置");
    settingsButton_->setObjectName("rail-settings-menu");
    settingsButton_->setAccessibleName("设置");
    settingsButton_->setToolTip("设置、AI 设置、接入 agent、记住了什么");
    settingsMenu_ = new QMenu(this);
    settingsMenu_->setObjectName("rail-settings");
    QAction* settings = settingsMenu_->addAction("设置…（Ctrl+,）");
    connect(settings, &QAction::triggered, this, [this] { model_.settings.showSettings = true; });
    QAction* ai = settingsMenu_->addAction("AI 设置…");
    connect(ai, &QAction::triggered, this, [this] { model_.settings.showAISettings = true; });
    QAction* hooks = settingsMenu_->addAction("接入 agent…");
    connect(hooks, &QAction::triggered, this, [this] { model_.settings.showHooksSetup = true; });
    QAction* memory = settingsMenu_->addAction("记住了什么…");
    connect(memory, &QAction::triggered, this, [this] { model_.review.showMemory = true; });
    // Worked out as the menu opens, so these two entries needn't be kept in step while it is
    // closed.
    connect(settingsMenu_, &QMenu::aboutToShow, this, [this, hooks, memory] {
        hooks->setEnabled(model_.project.hasSnapshot);
        memory->setEnabled(model_.project.hasSnapshot);
    });
    connect(settingsButton_, &QAbstractButton::clicked, this, [this] {
        settingsMenu_->popup(settingsButton_->mapToGlobal(QPoint(0, 0)));
    });
    column->addWidget(settingsButton_);

    // A model value newly read in `refresh` belongs in this list too; otherwise a change to it
    // shows only when something else triggers a refresh.
    new ModelObserver(model_,
                      {PropertyId::projects, PropertyId::repositoryURL, PropertyId::worktrees, PropertyId::busy,
                       PropertyId::theme, PropertyId::appearance, PropertyId::paneLayout, PropertyId::hasSnapshot},
                      [this] { refresh(); }, this);
    // Must come last, since it reaches the buttons, the list and the restore layout made above.
    // `expanded` still has its default here and returns false, so a host that installs its own
    // callback has to call `applyExpanded` or `refresh` afterwards.
    refresh();
}

void ProjectRail::refresh() {
    PerfLog::shared().countBody("ProjectRail");
    const TovakTheme& theme = model_.settings.theme;
    // Terrazzo is ruled out even if its definition asks for a dark rail, matching `paintEvent`,
    // which tests for terrazzo first and draws the card.
    darkRail_ = theme.rawValue() != "terrazzo" && theme.resolvedDefinition().style.darkRail;
    if (darkRail_) {
        // The dark panel's content reads dark whatever the window's appearance.
        darkEnv_->assign(themeEnvironment(this));
        darkEnv_->setAppearance(TovakAppearance::dark);
        // Bound to the content rather than to the rail, because the rail goes on reading the
        // window's own environment, both for the copy above and in `paintEvent`. While a scope
        // exists, later refreshes only update `darkEnv_`.
        if (!darkScope_) darkScope_ = ThemeScope::bind(content_, *darkEnv_);
    } else if (darkScope_) {
        // `darkScope_` is a QPointer and turns null with this delete, so the next dark theme binds
        // a new scope.
        delete darkScope_.data();
    }
    const bool busy = model_.project.busy;
    add_->setEnabled(!busy);
    const TovakAppearance appearance = model_.settings.appearance;
    appearance_->setSymbol(text(appearanceSymbol(appearance)));
    appearance_->setToolTip(text(appearanceMenuHelp(appearance, theme)));
    rebuildEntries();
    rebuildRestoreButtons();
    // Comes after the rebuilds, so restore buttons made just now also get the expansion and the
    // reveal.
    applyExpanded();
    // The background follows the theme and the appearance only.
    const std::pair<std::string, TovakAppearance> look{theme.rawValue(), appearance};
    if (look != paintedLook_) {
        paintedLook_ = look;
        update();
    }
}

// Derives the entries from the projects, the open repository and the worktrees, then pairs each
// with the attention and text its row displays. The rows go to the list by move, so `activate` and
// the context menu read them back from the list.
void ProjectRail::rebuildEntries() {
    const auto& url = model_.project.repositoryURL.get();
    entries_ = RailEntry::entries(model_.project.projects, url, model_.flows.worktrees);
    const bool terrazzo = model_.settings.theme->rawValue() == "terrazzo";
    std::vector<RailRow> rows;
    rows.reserve(entries_.size());
    for (const RailEntry& entry : entries_) {
        RailRow row;
        row.entry = entry;
        // A notice row keeps its default attention and text; it stands for a message and not for a
        // project to look up.
        if (entry.kind != RailEntry::Kind::worktreeNotice) {
            row.attention = peers_.attention(entry.project.rootPath, entry.kind == RailEntry::Kind::project);
            row.text = ProjectRowText::of(entry, url, row.attention);
        }
        row.terrazzo = terrazzo;
        rows.push_back(std::move(row));
    }
    // A refresh for another reason (a snapshot, the busy flag) leaves equal rows alone.
    if (rows != list_->rows()) list_->setRows(std::move(rows));
    // Set on every refresh, apart from the row comparison, because the busy flag can change while
    // the rows stay equal.
    list_->setEnabled(!model_.project.busy);
}

// `index` counts the list's current rows, and `at` throws if it is out of range. A notice row has
// no project to open, so it raises the worktrees flag instead.
void ProjectRail::activate(int index) {
    const RailRow& row = list_->rows().at(size_t(index));
    if (row.notice()) model_.flows.showWorktrees = true;
    else model_.openProject(row.entry.project.rootPath);
}

void ProjectRail::rebuildRestoreButtons() {
    const std::set<TovakPane>& closed = model_.settings.paneLayout->closed;
    // `restoreFor_` starts without a value, which is different from an empty set: the first call
    // gets past this check even when no pane is closed.
    if (restoreFor_ && *restoreFor_ == closed) return;
    restoreFor_ = closed;
    for (RailRowButton* b : restore_) {
        // A restore button's own click changes the pane layout and can lead back here, so the
        // button isn't deleted on the spot. Hiding takes it out of view until the event loop
        // deletes it.
        b->hide();
        b->deleteLater();
    }
    restore_.clear();
    PaneLayoutState layout = model_.settings.paneLayout;
    // This list fixes the order of the buttons: with the terminal and the editor closed, the
    // editor's button comes first.
    for (TovakPane pane : {TovakPane::changes, TovakPane::editor, TovakPane::terminal}) {
        if (!layout.closed.count(pane)) continue;
        auto* b = new RailRowButton(text(paneSymbol(pane)), text("恢复" + paneTitle(pane)));
        b->setObjectName(QString("rail-restore-") + QString::fromUtf8(rawText(pane).data()));
        b->setToolTip(text(paneRestoreHelp(pane)));
        connect(b, &QAbstractButton::clicked, this, [this, pane] { model_.focusPane(pane); });
        restoreRows_->addWidget(b);
        restore_.push_back(b);
    }
}

// Pushes the host's flag to the buttons and the list. The rail isn't told when the host changes
// the flag by itself, so the host has to call this then.
void ProjectRail::applyExpanded() {
    const bool on = expanded();
    toggle_->setExpanded(on);
    const char* help = on ? "收起项目名称" : "展开项目名称";
    toggle_->setToolTip(help);
    toggle_->setAccessibleName(help);
    for (RailRowButton* b : std::initializer_list<RailRowButton*>{add_, appearance_, settingsButton_}) b->setExpanded(on);
    for (RailRowButton* b : restore_) b->setExpanded(on);
    list_->setExpanded(on);
    // A host that moves the width keeps the reveal where its animation is.
    if (reveal_) setReveal(*reveal_);
}

void ProjectRail::setReveal(double reveal) {
    reveal = std::clamp(reveal, 0.0, 1.0);
    // Stored after clamping, so 1.2 is kept as 1. Nothing clears it again: from the first call on,
    // `applyExpanded` repeats this value after each change of the flag.
    reveal_ = reveal;
    for (RailRowButton* b : std::initializer_list<RailRowButton*>{toggle_, add_, appearance_, settingsButton_}) b->setReveal(reveal);
    for (RailRowButton* b : restore_) b->setReveal(reveal);
    list_->setReveal(reveal);
}

void ProjectRail::fillAppearanceMenu() {
    // Without this, each opening would append the items once more.
    appearanceMenu_->clear();
    // The peers may have no theme settings; the submenu and its separator are then left out
    // together, so no stray line appears. The reading section below works the same way.
    if (ThemeSettings* settings = peers_.themeSettings()) {
        QMenu* themes = appearanceMenu_->addMenu("配色主题");
        ThemeMenuItems::populate(themes, *settings, themeEnvironment(this).dark());
        appearanceMenu_->addSeparator();
    }
    if (MarkdownReadingSettings* reading = peers_.readingSettings()) {
        MarkdownReadingMenu::add(appearanceMenu_, *reading);
        appearanceMenu_->addSeparator();
    }
    QAction* bigger = appearanceMenu_->addAction(text(increaseFontTitle(model_.settings.editorFontSize)));
    connect(bigger, &QAction::triggered, this, [this] { model_.adjustEditorFontSize(1); });
    QAction* smaller = appearanceMenu_->addAction("减小字号");
    connect(smaller, &QAction::triggered, this, [this] { model_.adjustEditorFontSize(-1); });
}

// Builds the menu without showing it. The rail owns the result, which stays valid until the next
// call schedules it for deletion, so callers shouldn't hold on to it.
QMenu* ProjectRail::contextMenu(const ProjectPreferences& project, bool worktree) {
    if (context_) context_->deleteLater();
    context_ = new QMenu(this);
    context_->setObjectName("rail-project-menu");
    // The actions fire after this call has returned, when the list may have replaced the row that
    // `project` refers to. They therefore capture copies of the path or the whole project.
    const std::string path = project.rootPath;
    connect(context_->addAction("在文件管理器中显示"), &QAction::triggered, this, [this, path] { peers_.revealInFileManager(path); });
    if (!worktree) {
        context_->addSeparator();
        connect(context_->addAction("更换项目图标…"), &QAction::triggered, this, [this, path] { peers_.chooseProjectIcon(path); });
        connect(context_->addAction("使用 Emoji…"), &QAction::triggered, this, [this, project] { askEmoji(project); });
        // Just one of the two icon entries is offered: searching again makes sense without a
        // custom icon, restoring the default only with one.
        if (!project.customIcon) {
            connect(context_->addAction("重新查找图标"), &QAction::triggered, this,
                    [this, project] { peers_.reloadProjectIcon(project); });
        } else {
            connect(context_->addAction("恢复默认图标"), &QAction::triggered, this,
                    [this, path] { peers_.setProjectIcon(std::nullopt, path); });
        }
    }
    context_->addSeparator();
    QAction* remove = context_->addAction("从项目列表移除…");
    // Decided while the menu is built; an open menu doesn't follow a later change of the busy
    // flag.
    remove->setEnabled(!model_.project.busy && peers_.canRemoveProject(path));
    connect(remove, &QAction::triggered, this, [this, project] { askRemoval(project); });
    return context_;
}

void ProjectRail::askRemoval(const ProjectPreferences& project) {
    removing_ = project;
    const auto& url = model_.project.repositoryURL.get();
    // With no repository open `url` is empty, and the test stops before dereferencing it. The
    // result picks the wording for removing the open project or another one.
    const bool open = url && *url == project.rootPath;
    const std::string path = project.rootPath;
    removal_ = WindowAlert{text(removalTitle(project.name)), text(removalMessage(open)), nullptr, "移除", true,
                           [this, path] { peers_.requestRemoveProject(path); },
                           [this] {
                               // The project and the dialog pointer are dropped together, so
                               // `removing()` and `removalDialog()` agree on whether the alert is
                               // up.
                               removing_.reset();
                               removal_ = nullptr;
                           }}
                   .present(window());
}

void ProjectRail::askEmoji(const ProjectPreferences& project) {
    // `textChanged` doesn't fire for a field left untouched, so text from an earlier dialog would
    // otherwise be used when the user confirms without typing.
    emoji_.clear();
    emojiProject_ = project;
    emojiField_ = new QLineEdit;
    emojiField_->setObjectName("emoji-field");
    emojiField_->setPlaceholderText("Emoji");
    connect(emojiField_, &QLineEdit::textChanged, this, [this](const QString& t) { emoji_ = t.toStdString(); });
    const std::string path = project.rootPath;
    emojiDialog_ = WindowAlert{"使用 Emoji", "只使用第一个字符。按 Ctrl+. 打开系统表情面板。", emojiField_, "使用", false,
                               [this, path] {
                                   // If no emoji is found in the text, the icon stays as it was.
                                   if (std::optional<std::string> first = firstEmoji(emoji_))
                                       peers_.setProjectIcon(ProjectIcon{ProjectIcon::Kind::emoji, *first}, path);
                               },
                               [this] {
                                   emojiProject_.reset();
                                   emojiDialog_ = nullptr;
                                   // The raw pointer is cleared as the alert closes, so
                                   // `emojiField()` doesn't hand out a field that has gone with
                                   // it.
                                   emojiField_ = nullptr;
                               }}
                       .present(window());
}

// Only the height follows the rail. At 48 wide, the rail shows the left 48 of the content's 168
// points.
void ProjectRail::resizeEvent(QResizeEvent*) { content_->setGeometry(0, 0, int(RailMetrics::expandedWidth), height()); }

void ProjectRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeEnvironment& env = themeEnvironment(this);
    const QRectF r = rect();
    if (model_.settings.theme->rawValue() == "terrazzo") {
        paintCardBack(p, r.adjusted(1, 1, -1, -1), env);
        paintCardFront(p, r.adjusted(1, 1, -1, -1), env, false, 0, 0);
    } else if (darkRail_) {
        const bool dark = env.dark();
        // The panel stops 6 short of the bottom but 2 short of the other edges, leaving room for
        // the shadow, which is shifted down by 6. A rail of 48 by 700 gets a panel from (2, 2) to
        // (46, 694).
        const QPainterPath panel = ThemePainter::roundedRect(r.adjusted(2, 2, -2, -6), 26);
        ThemePainter::paintShadow(p, r.adjusted(2, 2, -2, -6), 26, QColor(0, 0, 0, int(255 * (dark ? 0.4 : 0.18))), 14,
                                  QPointF(0, 6));
        // The fraction is truncated to an 8-bit alpha: 0.92 gives 234 and 0.96 gives 244. `env` is
        // the window's environment, so a dark window gets the denser panel.
        p.fillPath(panel, QColor(28, 30, 34, int(255 * (dark ? 0.96 : 0.92))));
        p.setPen(QPen(QColor(255, 255, 255, int(255 * 0.08)), 1));
        // Half a pixel further in than the fill, so the 1-wide stroke covers the panel's outermost
        // pixels instead of straddling its edge.
        p.drawPath(ThemePainter::roundedRect(r.adjusted(2.5, 2.5, -2.5, -6.5), 26));
    } else {
        paintSurfaceFill(p, r, env, TovakSurfaceRole::rail, 0);
        paintSurfaceEdge(p, r, env, TovakSurfaceRole::rail, 0);
    }
}

} // namespace tovak
