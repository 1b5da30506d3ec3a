/*
 * Shows the agent sessions as grouped rows under a search field and rebuilds them from scratch on
 * each change. The search text, the listing's changed signal and a timer lead to refresh(), which
 * asks the listing for groups matching the current session and search text. It fills rows_ and
 * shown_ in step, one entry per row with headings as empty entries, so a row number is the key
 * from a click to its session. activate() and menu() depend on that pairing. reload() only starts
 * a new read; its outcome comes back through the signal.
 */
#include "Tovak/agents/views/AgentSessionListView.h"

#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeScope.h"

#include "TovakCore/base/Time.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <ctime>

namespace tovak {

namespace {
QString q(const std::string& text) { return QString::fromStdString(text); }
} // namespace

// A missing date gives an empty text and a future one counts as just now. Seconds are cut off, so
// 119 seconds is 1 minute. The minute form is tried before the calendar, so 23:50 seen at 00:10 is
// 20 minutes ago, not yesterday.
std::string relativeTimeText(std::optional<double> date, double now) {
    if (!date) return "";
    long minutes = *date >= now ? 0 : long((now - *date) / 60);
    if (minutes == 0) return "刚刚";
    if (minutes < 60) return std::to_string(minutes) + " 分钟前";
    time_t then = time_t(*date), current = time_t(now);
    struct tm a {}, b {};
    localtime_r(&then, &a);
    localtime_r(&current, &b);
    time_t dayBefore = current - 86400;
    struct tm y {};
    localtime_r(&dayBefore, &y);
    // The year is compared too, because tm_yday repeats every year. On 1 January the day before is
    // 31 December of the previous year, and this still matches.
    if (a.tm_year == y.tm_year && a.tm_yday == y.tm_yday) return "昨天";
    char text[32];
    std::strftime(text, sizeof text, a.tm_year == b.tm_year ? "%m/%d" : "%Y/%m/%d", &a);
    return text;
}

AgentSessionListView::AgentSessionListView(AgentConversations& conversations, AgentSessionListing& list,
                                           std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent), conversations_(conversations), list_(list), onOpen_(std::move(onOpen)) {
    setObjectName("agent-session-list");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText("搜索会话");
    search_->setAccessibleName("搜索会话");
    column->addWidget(search_);
    auto* header = new QHBoxLayout();
    auto* title = new QLabel("会话", this);
    header->addWidget(title);
    header->addStretch(1);
    reload_ = new QPushButton("刷新", this);
    reload_->setObjectName("agent-session-list-reload");
    header->addWidget(reload_);
    column->addLayout(header);
    body_ = new QLabel(this);
    body_->setWordWrap(true);
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    column->addWidget(body_);
    rows_ = new QListWidget(this);
    rows_->setObjectName("agent-session-rows");
    rows_->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(rows_, 1);
    column->addStretch(0);

    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(reload_, &QPushButton::clicked, this, [this] { reload(); });
    connect(&list_, &AgentSessionListing::changed, this, [this] { refresh(); });
    connect(rows_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { activate(rows_->row(item)); });
    connect(rows_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { activate(rows_->row(item)); });
    connect(rows_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) { menu(at); });
    // The ages in the rows go stale without any signal, so the list is rebuilt once a minute, the
    // smallest step the texts show.
    auto* ages = new QTimer(this);
    ages->start(60000);
    connect(ages, &QTimer::timeout, this, [this] { refresh(); });
    refresh();
}

void AgentSessionListView::reload() {
    if (auto* session = conversations_.current()) list_.refresh(*session, conversations_.agentCommand(session->agent));
}

void AgentSessionListView::refresh() {
    reload_->setText(list_.isLoading() ? "正在读取…" : "刷新");
    reload_->setEnabled(!list_.isLoading());
    // Both are emptied before any early return, so no old row number can reach an old item.
    rows_->clear();
    shown_.clear();
    ACPAgentSession* current = conversations_.current();
    // Either the message or the rows are visible, not both. An empty text brings the rows back,
    // but only while there is a current session.
    auto show = [&](const QString& text) {
        body_->setText(text);
        body_->setVisible(!text.isEmpty());
        rows_->setVisible(text.isEmpty() && current);
    };
    // The order sets which message wins: loading hides an earlier error, and an error is shown
    // even without a current session.
    if (list_.isLoading()) return show("正在读取会话列表，会话多时要几秒。");
    if (list_.error()) return show(q(*list_.error()));
    if (!current) return show("");
    auto groups = list_.groups(current, conversations_.model().settings.agentSessions.get(), search_->text().toStdString());
    if (groups.empty()) return show(search_->text().isEmpty() ? "没有会话" : "没有匹配的会话");
    show("");
    const ThemeEnvironment& env = themeEnvironment(this);
    double now = unixNow();
    for (const auto& group : groups) {
        // Passing rows_ to the constructor appends the item. The heading takes a row of its own,
        // which the empty entry in shown_ accounts for.
        auto* heading = new QListWidgetItem(q(group.title), rows_);
        heading->setFlags(Qt::NoItemFlags);
        heading->setForeground(env.color(ThemeToken::secondaryText));
        shown_.push_back(std::nullopt);
        for (const auto& item : group.sessions) {
            std::string age = relativeTimeText(item.updatedAt, now);
            auto* row = new QListWidgetItem(q(item.title + (age.empty() ? "" : "\n" + age)), rows_);
            bool isCurrent = current->sessionID() == item.id;
            // The loop goes on after a match, so one live session with this id is enough for
            // openLive even if a restored one comes first.
            bool isOpen = false, openLive = false;
            for (auto* s : conversations_.sessions())
                if (s->sessionID() == item.id) {
                    isOpen = true;
                    openLive = openLive || !s->restored;
                }
            if (isCurrent || isOpen) row->setBackground(env.color(ThemeToken::accent, isCurrent ? 0.12 : 0.05));
            if (current->agent == AgentKind::claude) {
                row->setFlags(Qt::NoItemFlags);
                row->setToolTip("只能查看 Codex 的会话记录");
            } else {
                row->setToolTip(openLive ? "已经开着，切到它" : "在新标签里只读查看");
            }
            shown_.push_back(item);
        }
    }
}

void AgentSessionListView::activate(int row) {
    if (row < 0 || size_t(row) >= shown_.size() || !shown_[size_t(row)]) return;
    ACPAgentSession* current = conversations_.current();
    if (!current || current->agent != AgentKind::codex) return;
    // A copy, so the item outlives a refresh() that opening the session may lead to.
    auto item = *shown_[size_t(row)];
    conversations_.openListedSession(item.id, item.title);
    if (onOpen_) onOpen_();
}

void AgentSessionListView::menu(const QPoint& at) {
    int row = rows_->row(rows_->itemAt(at));
    if (row < 0 || size_t(row) >= shown_.size() || !shown_[size_t(row)]) return;
    // The id is copied because exec() runs its own event loop, in which the timer can rebuild
    // shown_ while the menu is open.
    std::string id = shown_[size_t(row)]->id;
    QMenu menu(this);
    menu.addAction("复制会话 id", [id] { QApplication::clipboard()->setText(QString::fromStdString(id)); });
    QAction* resume = menu.addAction("在终端里用 Codex 接着聊", [this, id] { conversations_.resumeCodexInTerminal(id); });
    auto* current = conversations_.current();
    resume->setEnabled(current && current->agent == AgentKind::codex);
    menu.exec(rows_->viewport()->mapToGlobal(at));
}

} // namespace tovak
