/*
 * Builds the agent pane's widgets once in the constructor and afterwards keeps them current
 * through refresh(), which re-reads the conversations, the model and the current session and
 * rewrites the tabs, toolbar, model row, notice, conversation area and composer. Signals from
 * conversations and sessions reach it through scheduleRefresh(), which folds a burst into one
 * pass. Each pass first compares two remembered keys, one for the background availability check
 * and one for the session list, and starts work only where a key has changed. The check's
 * continuation stores its result and calls refresh() again; the unchanged key is what ends that
 * cycle.
 */
#include "Tovak/agents/views/AgentPane.h"

#include "Tovak/agents/AgentAdapterInstall.h"
#include "Tovak/agents/views/AgentComposer.h"
#include "Tovak/agents/views/AgentSessionListView.h"
#include "Tovak/agents/views/AgentSessionTab.h"
#include "Tovak/agents/views/AgentTranscriptView.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/CompanionMark.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/ThemedSegmented.h"
#include "Tovak/theme/views/WaitingIndicator.h"

#include <QComboBox>
#include <QEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tovak {

namespace {

// From this width up the session list is a side panel, below it a popover. The panel takes a fixed
// 220, so at exactly 520 the main column and the thin divider share the remaining 300.
constexpr int sidePanelMinimumPaneWidth = 520;
QString q(const std::string& text) { return QString::fromStdString(text); }

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

QLabel* caption(const QString& text, double points, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ThemeFonts::systemFont(points));
    return label;
}

} // namespace

// Keeps a reference to the conversations, so they must outlive the pane. The closing refresh()
// touches widgets from each part of the pane, so new widgets have to be created before it.
AgentPane::AgentPane(AgentConversations& conversations, QWidget* parent) : QWidget(parent), conversations_(conversations) {
    setObjectName("agent-pane");
    setAccessibleName("agent-pane");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Tab strip.
    tabs_ = new QWidget(this);
    tabs_->setObjectName("agent-tab-strip");
    auto* strip = new QHBoxLayout(tabs_);
    strip->setContentsMargins(8, 4, 8, 4);
    strip->setSpacing(4);
    auto* tabScroll = new QScrollArea(tabs_);
    tabScroll->setFrameShape(QFrame::NoFrame);
    tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setWidgetResizable(true);
    tabScroll->setFixedHeight(28);
    auto* tabHolder = new QWidget(tabScroll);
    tabRow_ = new QHBoxLayout(tabHolder);
    tabRow_->setContentsMargins(0, 0, 0, 0);
    tabRow_->setSpacing(2);
    // This trailing stretch pushes the tabs to the left. rebuildTabs() relies on it being the last
    // item and the only one it never removes.
    tabRow_->addStretch(1);
    tabScroll->setWidget(tabHolder);
    strip->addWidget(tabScroll, 1);
    newSession_ = new QToolButton(tabs_);
    newSession_->setObjectName("agent-new-session");
    newSession_->setText("+");
    newSession_->setAutoRaise(true);
    newSession_->setToolTip("新建会话，放在当前标签旁边");
    // With a menu attached a press opens it at once; without one the button acts as a plain
    // button. rebuildTabs() switches between the two as the number of startable agents changes.
    newSession_->setPopupMode(QToolButton::InstantPopup);
    strip->addWidget(newSession_);
    column->addWidget(tabs_);
    column->addWidget(divider(this));

    // Toolbar.
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName("agent-toolbar");
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(8);
    sessionsButton_ = new QPushButton("会话", toolbar);
    sessionsButton_->setObjectName("agent-sessions-button");
    bar->addWidget(sessionsButton_);
    picker_ = new ThemedSegmented(toolbar);
    picker_->setObjectName("agent-picker");
    picker_->setFixedWidth(150);
    picker_->setToolTip("可启动 ACP 适配器；发送时确认登录。会话开始后要换 agent，就开一个新标签");
    bar->addWidget(picker_);
    status_ = caption({}, 10, toolbar);
    status_->setObjectName("agent-status");
    bar->addWidget(status_);
    bar->addStretch(1);
    adapterVersion_ = caption({}, 10, toolbar);
    adapterVersion_->setObjectName("agent-adapter-version");
    bar->addWidget(adapterVersion_);
    stop_ = new QPushButton("停止", toolbar);
    stop_->setObjectName("agent-stop");
    bar->addWidget(stop_);
    connect_ = new QPushButton("连接", toolbar);
    connect_->setObjectName("agent-connect");
    connect_->setToolTip("先连接并查看模型，再发送第一条消息");
    bar->addWidget(connect_);
    column->addWidget(toolbar);
    column->addWidget(divider(this));

    // Lower area: side panel, main column.
    auto* lower = new QHBoxLayout();
    lower->setSpacing(0);
    // This view and the one in the popover share sessionList_, so a loaded list serves both and
    // moving between the two layouts needs no new load. Their callback clears the same flag, which
    // closes whichever is open.
    sidePanel_ = new AgentSessionListView(conversations_, sessionList_, [this] { setShowingSessions(false); }, this);
    sidePanel_->setFixedWidth(220);
    lower->addWidget(sidePanel_);
    sideDivider_ = new QFrame(this);
    static_cast<QFrame*>(sideDivider_)->setFrameShape(QFrame::VLine);
    lower->addWidget(sideDivider_);
    auto* main = new QVBoxLayout();
    main->setSpacing(0);

    modelRow_ = new QWidget(this);
    modelRow_->setObjectName("agent-model-row");
    auto* modelLayout = new QHBoxLayout(modelRow_);
    modelLayout->setContentsMargins(10, 5, 10, 5);
    modelLayout->setSpacing(8);
    modelLabel_ = caption({}, 10, modelRow_);
    modelLayout->addWidget(modelLabel_);
    modelPicker_ = new QComboBox(modelRow_);
    modelPicker_->setObjectName("agent-model-picker");
    modelPicker_->setToolTip("只修改当前会话；选项由 agent 返回，可用性由实际请求确认");
    modelLayout->addWidget(modelPicker_);
    modelWaiting_ = new WaitingIndicator({}, modelRow_);
    modelLayout->addWidget(modelWaiting_);
    modelLayout->addStretch(1);
    main->addWidget(modelRow_);

    notice_ = new QWidget(this);
    notice_->setObjectName("agent-availability-notice");
    // Without this the Window colour that refreshNotice() puts in the palette would not be
    // painted.
    notice_->setAutoFillBackground(true);
    auto* noticeColumn = new QVBoxLayout(notice_);
    noticeColumn->setContentsMargins(10, 10, 10, 10);
    noticeColumn->setSpacing(6);
    noticeTitle_ = caption({}, 11, notice_);
    noticeColumn->addWidget(noticeTitle_);
    noticeLines_ = caption({}, 10, notice_);
    noticeLines_->setWordWrap(true);
    noticeColumn->addWidget(noticeLines_);
    installRow_ = new QHBoxLayout();
    auto* settingsButton = new QPushButton("AI 设置", notice_);
    installRow_->addWidget(settingsButton);
    recheck_ = new QPushButton("重新检测", notice_);
    recheck_->setObjectName("agent-recheck");
    installRow_->addWidget(recheck_);
    // One button per agent kind is made up front and kept in installButtons_; refreshNotice() only
    // changes visibility, title and enabled state.
    for (AgentKind kind : allAgentKinds) {
        auto* install = new QPushButton(q(AgentAdapterInstall::actionTitle(kind)), notice_);
        install->setObjectName(q("agent-install-" + agentRawValue(kind)));
        installRow_->addWidget(install);
        installButtons_[kind] = install;
        connect(install, &QPushButton::clicked, this, [this, kind] { conversations_.installAdapter(kind); });
    }
    noticeNote_ = caption({}, 10, notice_);
    installRow_->addWidget(noticeNote_);
    installRow_->addStretch(1);
    noticeColumn->addLayout(installRow_);
    installMessage_ = caption({}, 10, notice_);
    installMessage_->setWordWrap(true);
    noticeColumn->addWidget(installMessage_);
    main->addWidget(notice_);

    transcript_ = new AgentTranscriptView(this);
    main->addWidget(transcript_, 1);
    // The empty conversation of a companion theme: the idle mark and its line, centred.
    placeholder_ = new QWidget(this);
    placeholder_->setObjectName("agent-placeholder");
    auto* placeholderColumn = new QVBoxLayout(placeholder_);
    placeholderColumn->setContentsMargins(0, 0, 0, 0);
    placeholderContent_ = new QWidget(placeholder_);
    auto* centred = new QVBoxLayout(placeholderContent_);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->setSpacing(8);
    centred->addWidget(new CompanionMark(CompanionState::idle, 56, true, placeholderContent_), 0, Qt::AlignHCenter);
    auto* invitation = caption("有事就在这里问我", 12, placeholderContent_);
    invitation->setObjectName("agent-placeholder-text");
    invitation->setForegroundRole(QPalette::PlaceholderText);
    centred->addWidget(invitation, 0, Qt::AlignHCenter);
    placeholderColumn->addStretch(1);
    placeholderColumn->addWidget(placeholderContent_, 0, Qt::AlignHCenter);
    placeholderColumn->addStretch(1);
    main->addWidget(placeholder_, 1);
    placeholder_->hide();
    // The working mark floats over the transcript and fades in and out.
    overlay_ = new CompanionMark(CompanionState::working, 40, true, transcript_);
    overlay_->setObjectName("agent-companion-overlay");
    // The widget owns this effect, and its opacity is what the fades animate.
    // refreshConversationArea() casts graphicsEffect() back to this type without a check, so no
    // other effect may replace it.
    overlay_->setGraphicsEffect(new QGraphicsOpacityEffect(overlay_));
    overlay_->hide();
    transcript_->viewport()->installEventFilter(this);
    main->addWidget(divider(this));
    composer_ = new AgentComposer(conversations_, this);
    main->addWidget(composer_);
    lower->addLayout(main, 1);
    column->addLayout(lower, 1);

    // A popup is a top-level window that closes by itself on a click outside, without going
    // through setShowingSessions(). The event filter installed below brings the flag back in line.
    popover_ = new QWidget(this, Qt::Popup);
    popover_->setFixedSize(280, 380);
    auto* popoverLayout = new QVBoxLayout(popover_);
    popoverLayout->setContentsMargins(0, 0, 0, 0);
    popoverList_ = new AgentSessionListView(conversations_, sessionList_, [this] { setShowingSessions(false); }, popover_);
    popoverLayout->addWidget(popoverList_);
    popover_->installEventFilter(this);

    TovakModel& model = conversations_.model();
    // A path listed in the project's snapshot opens as a diff, any other path in the editor. With
    // no snapshot yet, the editor is used for all of them.
    transcript_->openFile = [&model](const std::string& path) {
        bool changed = false;
        if (const auto& snapshot = model.project.snapshot.get())
            for (const auto& file : snapshot->files)
                if (file.path == path) changed = true;
        if (changed) model.showFileDiff(path);
        else model.editPath(path);
    };
    transcript_->openURL = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
    connect(sessionsButton_, &QPushButton::clicked, this, [this] { setShowingSessions(!showingSessions_); });
    // The value is the agent kind as an integer. The entry that asks for a choice carries -1, so
    // picking it, or getting an invalid value, starts nothing.
    connect(picker_, &ThemedSegmented::chosen, this, [this](const QVariant& value) {
        if (value.isValid() && value.toInt() >= 0) conversations_.newAgentSession(AgentKind(value.toInt()));
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (auto* session = conversations_.current()) session->cancel();
    });
    // The shortcut works even while the stop button is hidden, so it has to test for the running
    // state itself; the button is only visible in that state.
    auto* stopKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period), this);
    connect(stopKey, &QShortcut::activated, this, [this] {
        if (auto* s = conversations_.current(); s && s->state().kind == ACPAgentSession::State::Case::running) s->cancel();
    });
    connect(connect_, &QPushButton::clicked, this, [this] { conversations_.connectAgentSession(); });
    // activated fires only for a choice made by the user. currentIndexChanged would also fire
    // while refreshModelRow() refills the box and would send a model selection on a mere refresh.
    connect(modelPicker_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (auto* session = conversations_.current())
            session->selectModel(modelPicker_->itemData(index).toString().toStdString());
    });
    connect(settingsButton, &QPushButton::clicked, this, [&model] { model.settings.showAISettings = true; });
    connect(recheck_, &QPushButton::clicked, this, [this] { recheck(); });
    connect(&conversations_, &AgentConversations::changed, this, [this] {
        // A change outside an installation raises the revision and so leads to a new availability
        // check; this is how the end of an install gets noticed. While either agent is installing,
        // progress changes only repaint. The kinds are named one by one, so another installable
        // kind would have to be added here.
        if (!conversations_.isInstalling(AgentKind::claude) && !conversations_.isInstalling(AgentKind::codex))
            ++availabilityRevision_;
        scheduleRefresh();
    });
    connect(&sessionList_, &AgentSessionListing::changed, this, [this] { scheduleRefresh(); });
    // Back in the app with the agent tab shown: the current session has been seen.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this, &model](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive || !model.settings.aiTabSelected) return;
            if (auto* session = conversations_.current()) session->setUnseen(false);
        });
    // Both values are taken before the first refresh(), which compares against them. Otherwise
    // values already set in the model could look like a fresh focus request or a settings change.
    composerFocus_ = model.settings.agentComposerFocus;
    settingsShown_ = model.settings.showAISettings;
    // A property that refresh() depends on must be in this list, or its change shows only when
    // something else triggers a pass.
    observer_ = new ModelObserver(model,
                                  {PropertyId::agentSession, PropertyId::agentSessions, PropertyId::aiSettings,
                                   PropertyId::repositoryURL, PropertyId::agentComposerFocus, PropertyId::showAISettings,
                                   PropertyId::aiTabSelected, PropertyId::theme},
                                  [this] { refresh(); }, this);
    refresh();
}

AgentPane::~AgentPane() {
    if (checkTask_) checkTask_->cancel();
}

// Sessions are synced before current() is read, so the session marked as seen and the one
// refresh() shows are taken from the synced state.
void AgentPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    conversations_.syncAgentSessions();
    if (auto* session = conversations_.current()) session->setUnseen(false);
    composer_->focusEditor();
    refresh();
}

// Only observes; the event goes on to the base class either way. For the popover's Hide event the
// two extra conditions single out an outside click: setShowingSessions(false) clears the flag
// before hiding, and a pane that grew to 520 hides the popover for the side panel while the list
// stays shown. The flag is reset from a zero timer, after the hide has finished.
bool AgentPane::eventFilter(QObject* watched, QEvent* event) {
    // The scrolling area's own size, settled after the transcript has laid out its scroll bar.
    if (watched == transcript_->viewport() && event->type() == QEvent::Resize) placeOverlay();
    // A click outside closes the popover; the list is then no longer shown.
    if (watched == popover_ && event->type() == QEvent::Hide && showingSessions_ && width() < sidePanelMinimumPaneWidth)
        QTimer::singleShot(0, this, [this] { setShowingSessions(false); });
    return QWidget::eventFilter(watched, event);
}

// Crossing the width limit while the list is shown moves it between panel and popover.
void AgentPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSessionList();
}

// Several signals in one turn of the event loop lead to one refresh. The timer has the pane as its
// context, so a pending call is dropped if the pane is destroyed first.
void AgentPane::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh() so that a change signalled during the pass queues another one
        // instead of being lost.
        refreshQueued_ = false;
        refresh();
    });
}

// Keeps the order of allAgentKinds, so front() is the preferred fallback. The result is empty both
// before the first check has finished and when no agent can start; only availability_ tells these
// apart.
std::vector<AgentKind> AgentPane::availableAgents() const {
    std::vector<AgentKind> kinds;
    if (!availability_) return kinds;
    for (AgentKind kind : allAgentKinds) {
        auto found = availability_->find(kind);
        if (found != availability_->end() && found->second.executable && !found->second.issue) kinds.push_back(kind);
    }
    return kinds;
}

// A session that is ready or busy stays usable whatever the latest check says, since its agent
// already runs. In the other states the agent must be among the startable ones, and a read-only
// session is refused first.
bool AgentPane::canUseSession() const {
    ACPAgentSession* session = conversations_.current();
    if (!session || session->isReadOnly) return false;
    if (session->state().kind == ACPAgentSession::State::Case::ready || session->isBusy()) return true;
    auto kinds = availableAgents();
    return std::find(kinds.begin(), kinds.end(), session->agent) != kinds.end();
}

// The early returns are ordered by priority: a missing check result hides everything else, and the
// restored and model-switching texts win over the plain state.
std::string AgentPane::statusText() const {
    using C = ACPAgentSession::State::Case;
    if (!availability_) return "正在检测本机 ACP 适配器…";
    ACPAgentSession* session = conversations_.current();
    if (!session) return "";
    std::string name = agentDisplayName(session->agent);
    if (session->restored) return "上次的会话 · 发消息会开新会话";
    // Only the ready state is replaced for a read-only session; while it starts or after it
    // failed, the texts from the switch still apply.
    if (session->isReadOnly && session->state().kind == C::ready) return "只读查看";
    if (session->isSelectingModel()) return "正在切换模型…";
    switch (session->state().kind) {
    case C::idle: return "可先连接选择模型，或直接发送消息";
    case C::starting: {
        // Only a command of the user's own may still fetch its adapter on first use.
        bool own = !agentAdapterCommand(session->agent, conversations_.model().settings.aiSettings,
                                        conversations_.model().settingsFolder())
                        .builtIn;
        // The download hint needs both a command that is not built in and a session that is not
        // read-only.
        return "正在启动 " + name + "…" + (own && !session->isReadOnly ? "（第一次要下载适配器）" : "");
    }
    case C::ready: return name + " 就绪";
    case C::running: return name + " 正在工作…";
    case C::failed: return "出错了，可以再发一次";
    }
    return "";
}

// The old note is dropped at once so it does not stand next to a running check. The raised
// revision makes the key differ, which lets refresh() start the check even though project and
// commands are the same.
void AgentPane::recheck() {
    checkNote_.reset();
    ++availabilityRevision_;
    refresh();
}

// The flag changes before the list is placed, because hiding the popover sends an event whose
// filter reads it.
void AgentPane::setShowingSessions(bool shown) {
    if (showingSessions_ == shown) return;
    showingSessions_ = shown;
    placeSessionList();
    refresh();
}

// At most one of the two forms is visible. With the list shown, a width of 600 gives the side
// panel and 400 the popover; with it closed, both are hidden. The isVisible() tests keep repeated
// refreshes from moving and showing an open popover again.
void AgentPane::placeSessionList() {
    bool side = showingSessions_ && width() >= sidePanelMinimumPaneWidth;
    sidePanel_->setVisible(side);
    sideDivider_->setVisible(side);
    bool pop = showingSessions_ && !side;
    if (pop && !popover_->isVisible()) {
        // A popup is placed in screen coordinates; the button's own height as y puts it directly
        // below the button.
        popover_->move(sessionsButton_->mapToGlobal(QPoint(0, sessionsButton_->height())));
        popover_->show();
    } else if (!pop && popover_->isVisible()) {
        popover_->hide();
    }
}

// Called on each refresh, but does work only when the project root, the agent commands or the
// revision differ from the last check.
void AgentPane::startCheckIfNeeded() {
    TovakModel& model = conversations_.model();
    CheckKey key{model.project.repositoryURL.get(), model.settings.aiSettings->agentCommands, availabilityRevision_};
    if (checkKey_ == key) return;
    // Stored before the check runs, so one that fails is not started again by the refresh that
    // follows; it takes a new key to retry.
    checkKey_ = key;
    if (checkTask_) checkTask_->cancel();
    if (!key.root) {
        // With no project there is nothing to check against. Clearing the result empties
        // availableAgents(), which disables the new-session button and hides the picker.
        availability_.reset();
        return;
    }
    checking_ = true;
    TaskHandle handle;
    checkTask_ = handle;
    // The settings, root and folder are copied here so that the background work does not read the
    // model. The services are passed by pointer and must stay alive until the check ends.
    AISettings settings = model.settings.aiSettings;
    std::string root = *key.root, folder = model.settingsFolder();
    AgentAIServices* services = &conversations_.services();
    model.runner()
        .run(this, handle, [settings, root, folder, services](std::stop_token) {
            return detectAgentAvailability(settings, root, folder, *services);
        })
        .then([this, handle, revision = key.revision](const Outcome<Availability>& outcome) {
            // Tests the handle of this very check, not checkTask_, which may belong to a newer one
            // by now. A cancelled or failed check leaves the previous availability in place.
            if (handle.cancelled() || !outcome.ok()) {
                checking_ = false;
                return refresh();
            }
            const Availability& result = outcome.get();
            // The check at revision 0 leaves no note. Later ones compare with the old result, so
            // this has to come before the assignment below. For example, revision 1 with an equal
            // map reports no change, while a differing map, or no earlier result, gives the
            // shorter text.
            if (revision >= 1) checkNote_ = availability_ == result ? "已重新检测，结果没变" : "已重新检测";
            availability_ = result;
            // A fresh tab of an agent that cannot start becomes one of the first that can.
            if (auto* session = conversations_.current();
                session && session->state().kind == ACPAgentSession::State::Case::idle &&
                session->transcript().entries.empty()) {
                // A missing entry, no executable and a reported issue all count as unable to
                // start, the exact opposite of the test in availableAgents(). That method already
                // sees the new result, because it was stored above.
                auto found = result.find(session->agent);
                if (found == result.end() || !found->second.executable || found->second.issue) {
                    auto kinds = availableAgents();
                    if (!kinds.empty()) conversations_.newAgentSession(kinds.front());
                }
            }
            // Cleared before the refresh, which takes the text and enabled state of the recheck
            // button from it.
            checking_ = false;
            refresh();
        });
}

// The shown flag is part of the key, so each opening of the list loads it again, while closing
// only records the new key. The key holds the agent and not the session, so moving between two
// tabs of the same agent with the list open loads nothing.
void AgentPane::loadSessionListIfNeeded() {
    ACPAgentSession* session = conversations_.current();
    std::optional<AgentKind> agent = session ? std::optional(session->agent) : std::nullopt;
    std::string command = session ? conversations_.agentCommand(session->agent) : "";
    auto key = std::make_tuple(conversations_.model().project.repositoryURL.get(), agent, command, showingSessions_);
    if (listKey_ == key) return;
    listKey_ = key;
    if (showingSessions_ && session) sessionList_.refresh(*session, command);
}

// Drops the old connections before making new ones; a session that stays open would otherwise be
// connected twice. rebuildTabs() calls it whenever it builds the tabs anew.
void AgentPane::watchSessions() {
    for (auto& c : sessionConnections_) disconnect(c);
    sessionConnections_.clear();
    for (auto* session : conversations_.sessions())
        sessionConnections_.push_back(connect(session, &ACPAgentSession::changed, this, [this, session](auto aspect) {
            // Transcript changes of a session in the background are not on screen and are skipped.
            // Its other changes can alter its tab, so they still refresh. The current session is
            // looked up when the signal arrives, not when it was connected.
            if (aspect == ACPAgentSession::Aspect::transcript && session != conversations_.current()) return;
            scheduleRefresh();
        }));
}

// The tabs are built anew only when the sessions, their order, the current one or the label style
// changes; otherwise the existing tabs refresh in place. Agent names appear once more than one
// kind is open: two sessions of one agent give false, one each of two agents gives true.
void AgentPane::rebuildTabs() {
    auto sessions = conversations_.sessions();
    std::set<AgentKind> kinds;
    for (auto* s : sessions) kinds.insert(s->agent);
    bool showsAgent = kinds.size() > 1;
    if (sessions != tabSessions_ || conversations_.current() != tabCurrent_ || showsAgent != tabShowsAgent_) {
        tabSessions_ = sessions;
        tabCurrent_ = conversations_.current();
        tabShowsAgent_ = showsAgent;
        watchSessions();
        // Removes from the front until only the stretch is left. takeAt() hands over the layout
        // item but does not delete its widget, so both are deleted here.
        while (tabRow_->count() > 1) {
            QLayoutItem* item = tabRow_->takeAt(0);
            delete item->widget();
            delete item;
        }
        for (size_t i = 0; i < sessions.size(); ++i) {
            ACPAgentSession* session = sessions[i];
            // A session may be gone before its tab is rebuilt, so the callbacks hold a guarded
            // pointer and do nothing once it is null.
            QPointer<ACPAgentSession> weak(session);
            auto* tab = new AgentSessionTab(
                session, session == tabCurrent_, showsAgent,
                [this, weak] {
                    if (!weak) return;
                    conversations_.selectAgentSession(weak);
                    composer_->focusEditor();
                },
                [this, weak] {
                    if (weak) conversations_.closeAgentSession(weak);
                });
            tabRow_->insertWidget(int(i), tab);
        }
    } else {
        // The trailing stretch has no widget, and the cast turns that null into a skip.
        for (int i = 0; i < tabRow_->count(); ++i)
            if (auto* tab = qobject_cast<AgentSessionTab*>(tabRow_->itemAt(i)->widget())) tab->refresh();
    }
    auto available = availableAgents();
    newSession_->setEnabled(!available.empty());
    // Two or more startable agents need a menu to choose from, one is started by a direct click,
    // and with none the button is disabled.
    if (available.size() >= 2) {
        auto* menu = newSession_->menu();
        if (!menu) {
            menu = new QMenu(newSession_);
            newSession_->setMenu(menu);
        }
        menu->clear();
        for (AgentKind kind : available)
            menu->addAction(q("新建 " + agentDisplayName(kind) + " 会话"), this, [this, kind] {
                conversations_.newAgentSession(kind);
                composer_->focusEditor();
            });
        // Removes the direct click left over from a time with a single agent, which would
        // otherwise stay connected beside the menu.
        disconnect(newSession_, &QToolButton::clicked, nullptr, nullptr);
    } else {
        newSession_->setMenu(nullptr);
        // This runs on each refresh, so the old connection has to go first; otherwise one click
        // would open as many sessions as there had been refreshes.
        disconnect(newSession_, &QToolButton::clicked, nullptr, nullptr);
        if (available.size() == 1) {
            AgentKind kind = available.front();
            connect(newSession_, &QToolButton::clicked, this, [this, kind] {
                conversations_.newAgentSession(kind);
                composer_->focusEditor();
            });
        }
    }
}

void AgentPane::refreshToolbar() {
    ACPAgentSession* session = conversations_.current();
    // The session's own host is asked first, then the last known answer of the list. If neither
    // knows, listing is assumed to work and the button stays enabled.
    std::optional<bool> listing = session ? session->host->supportsList() : std::nullopt;
    if (!listing) listing = sessionList_.supportsList();
    bool lists = listing.value_or(true);
    sessionsButton_->setEnabled(lists);
    sessionsButton_->setToolTip(lists ? "列出这个项目的会话" : "这个 agent 不支持列出会话");

    auto available = availableAgents();
    bool showPicker = !available.empty() && (!session || session->isDisposable());
    picker_->setVisible(showPicker);
    if (showPicker) {
        std::vector<ThemedSegmented::Option> options;
        // If the current agent cannot start, an extra entry with -1 is added and selected, so that
        // none of the startable agents appears to be the one in use.
        bool currentAvailable = session && std::find(available.begin(), available.end(), session->agent) != available.end();
        if (session && !currentAvailable) options.push_back({QVariant(-1), "选择 agent"});
        for (AgentKind kind : available) options.push_back({QVariant(int(kind)), q(agentDisplayName(kind))});
        picker_->setOptions(options);
        picker_->setSelection(currentAvailable ? QVariant(int(session->agent)) : QVariant(-1));
        picker_->setEnabled(!(session && session->isBusy()));
    }
    status_->setText(q(statusText()));

    // The version of the app's own adapter, when the session runs it.
    adapterVersion_->clear();
    if (session) {
        AgentCommand command = agentAdapterCommand(session->agent, conversations_.model().settings.aiSettings,
                                                   conversations_.model().settingsFolder());
        if (command.builtIn)
            if (auto version = AgentAdapterInstall::installedVersion(conversations_.model().settingsFolder(), session->agent))
                adapterVersion_->setText(q("适配器 " + *version));
    }
    adapterVersion_->setVisible(!adapterVersion_->text().isEmpty());

    stop_->setVisible(session && session->state().kind == ACPAgentSession::State::Case::running);
    bool connected = session && session->isConnected();
    connect_->setVisible(!connected);
    // Only a start with an empty transcript is labelled as connecting. A start that follows a sent
    // message already has entries, and the status line reports it instead.
    bool connecting = session && session->state().kind == ACPAgentSession::State::Case::starting &&
                      session->transcript().entries.empty();
    connect_->setText(connecting ? "正在连接…" : "连接");
    // canUseSession() is also true for a busy session, so busy has to be excluded separately here.
    connect_->setEnabled(canUseSession() && session && !session->isBusy());
}

// The row appears once the session knows its current model. Without a list of choices the label
// carries the model's id and the picker is hidden.
void AgentPane::refreshModelRow() {
    ACPAgentSession* session = conversations_.current();
    bool shown = session && session->currentModelID();
    modelRow_->setVisible(shown);
    if (!shown) return;
    const std::string& m = *session->currentModelID();
    const auto& models = session->availableModels();
    modelLabel_->setText(models.empty() ? q("模型：" + m) : "模型");
    modelPicker_->setVisible(!models.empty());
    modelPicker_->clear();
    bool listed = std::any_of(models.begin(), models.end(), [&](const auto& o) { return o.id == m; });
    // A current model that the agent did not list gets its own first row, so the box does not show
    // another model as selected. With a and b offered and c in use, the rows are c, a, b and index
    // 0 is selected.
    if (!listed) modelPicker_->addItem(q(m + "（当前配置）"), q(m));
    for (const auto& option : models) modelPicker_->addItem(q(option.name), q(option.id));
    modelPicker_->setCurrentIndex(std::max(0, modelPicker_->findData(q(m))));
    modelPicker_->setEnabled(session->isConnected() && !session->isBusy() && !session->isReadOnly);
    modelWaiting_->setVisible(session->isSelectingModel());
}

// Texts are set even while the notice is hidden, so it is up to date when it appears. The
// background colour is read again each time, which lets a theme change reach it.
void AgentPane::refreshNotice() {
    std::vector<std::string> lines;
    std::set<AgentKind> installable;
    const AISettings& settings = conversations_.model().settings.aiSettings;
    std::string folder = conversations_.model().settingsFolder();
    if (availability_)
        for (AgentKind kind : allAgentKinds) {
            auto found = availability_->find(kind);
            if (found == availability_->end() || !found->second.issue) continue;
            lines.push_back(agentDisplayName(kind) + "：" + *found->second.issue);
            // Installing helps only if the agent runs the built-in adapter and that installation
            // itself has an issue. A problem with the user's own command is listed without a
            // button.
            if (agentAdapterCommand(kind, settings, folder).builtIn && AgentAdapterInstall::issue(folder, kind))
                installable.insert(kind);
        }
    notice_->setVisible(!lines.empty());
    const ThemeEnvironment& env = themeEnvironment(this);
    QPalette palette = notice_->palette();
    palette.setColor(QPalette::Window, env.color(ThemeToken::modified, 0.08));
    notice_->setPalette(palette);
    noticeTitle_->setText(availableAgents().empty() ? "没有可启动的 agent" : "部分 agent 暂不可启动");
    QStringList text;
    for (const auto& line : lines) text << q(line);
    noticeLines_->setText(text.join("\n"));
    recheck_->setText(checking_ ? "检测中…" : "重新检测");
    recheck_->setEnabled(!checking_);
    noticeNote_->setText(checkNote_ ? q(*checkNote_) : QString());
    // A running installation keeps its button visible even if the last check no longer lists that
    // agent, and disables it so it cannot be started twice.
    for (auto& [kind, button] : installButtons_) {
        bool installing = conversations_.isInstalling(kind);
        button->setVisible(installable.count(kind) || installing);
        button->setText(q(installing ? AgentAdapterInstall::runningTitle(kind) : AgentAdapterInstall::actionTitle(kind)));
        button->setEnabled(!installing);
    }
    installMessage_->setText(conversations_.installMessage() ? q(*conversations_.installMessage()) : QString());
    installMessage_->setVisible(conversations_.installMessage().has_value());
}

// The order matters at the start: closing the settings raises the revision, and
// startCheckIfNeeded() must see that in the same pass. The composer learns whether the session is
// usable before it refreshes.
void AgentPane::refresh() {
    PerfLog::shared().countBody("AgentPane");
    TovakModel& model = conversations_.model();
    // Any difference in the value counts as a new request to focus the editor, so the direction of
    // the change is irrelevant.
    if (model.settings.agentComposerFocus != composerFocus_) {
        composerFocus_ = model.settings.agentComposerFocus;
        composer_->focusEditor();
    }
    if (model.settings.showAISettings != settingsShown_) {
        settingsShown_ = model.settings.showAISettings;
        // Only closing the settings leads to a new check, since the adapters may have been changed
        // while they were open.
        if (!settingsShown_) ++availabilityRevision_;
    }
    startCheckIfNeeded();
    loadSessionListIfNeeded();
    ACPAgentSession* session = conversations_.current();
    transcript_->setSession(session);
    refreshConversationArea();
    rebuildTabs();
    refreshToolbar();
    refreshModelRow();
    refreshNotice();
    composer_->setCanUseSession(canUseSession());
    composer_->refresh();
    sidePanel_->refresh();
    popoverList_->refresh();
    placeSessionList();
}

} // namespace tovak

namespace tovak {

bool AgentPane::themeHasCompanion() const {
    return conversations_.model().settings.theme.get().resolvedDefinition().style.companion;
}

void AgentPane::refreshConversationArea() {
    ACPAgentSession* session = conversations_.current();
    const bool companion = themeHasCompanion();
    // With a session but no companion, the transcript shows even when empty. A companion theme
    // shows the placeholder until the first entry exists. Without a session, the placeholder is
    // used under both kinds of theme.
    const bool showsTranscript = session && (!companion || !session->transcript().entries.empty());
    transcript_->setVisible(showsTranscript);
    // With neither, the placeholder stays as empty room so the composer keeps its place.
    placeholder_->setVisible(!showsTranscript);
    placeholderContent_->setVisible(!showsTranscript && companion);
    const bool working = showsTranscript && companion && session->isBusy();
    // A mark that is fading out is still visible but counts as gone. A turn that starts during the
    // fade-out therefore gets past this test and fades the mark back in, while a refresh in an
    // unchanged state leaves the running fade alone.
    if (working == (overlay_->isVisible() && overlay_->property("leaving").toBool() == false)) return;
    auto* effect = static_cast<QGraphicsOpacityEffect*>(overlay_->graphicsEffect());
    // One fade at a time: a turn that ends while the mark still fades in fades it out from there.
    if (overlayFade_) overlayFade_->stop();
    // overlayFade_ is a guarded pointer because the animation deletes itself when it stops.
    auto* fade = new QPropertyAnimation(effect, "opacity", overlay_);
    overlayFade_ = fade;
    // Reduced motion uses a duration of zero rather than a separate path. Such an animation
    // finishes inside start(), so the property and the finished handler must be in place before
    // that call.
    fade->setDuration(themeEnvironment(this).reduceMotion() ? 0 : 200);
    fade->setStartValue(effect->opacity());
    fade->setEndValue(working ? 1.0 : 0.0);
    overlay_->setProperty("leaving", !working);
    if (working) {
        if (!overlay_->isVisible()) effect->setOpacity(0);
        // Position first, then show, because the mark is otherwise moved only when the viewport is
        // resized. Raising it keeps it above the viewport, which is its sibling inside the
        // transcript.
        placeOverlay();
        overlay_->show();
        overlay_->raise();
    } else {
        // The mark is hidden only after the fade has ended, and only if it is still leaving.
        connect(fade, &QPropertyAnimation::finished, overlay_, [this] {
            if (overlay_->property("leaving").toBool()) overlay_->hide();
        });
    }
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AgentPane::placeOverlay() {
    // Inside the scrolling area, clear of the scroll bar.
    const QRect area = transcript_->viewport()->geometry();
    // QRect's right() and bottom() name the last pixel inside, hence the + 1. With a viewport at x
    // 0, 500 wide, and a mark 40 wide, x is 499 + 1 - 40 - 10 = 450, which leaves a margin of 10.
    // The viewport's geometry is in the transcript's coordinates, the same ones move() uses for
    // the mark.
    const QSize size = overlay_->size();
    overlay_->move(area.right() + 1 - size.width() - 10, area.bottom() + 1 - size.height() - 10);
}

} // namespace tovak
