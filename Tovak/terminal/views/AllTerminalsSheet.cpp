/*
 * Lists terminals in groups, filters them by a search text and hands the user's choices on to the
 * terminal model. Data runs one way: reload() replaces list_, visibleGroups() filters it by
 * query_, and rebuild() discards the row widgets and makes new ones, correcting selection_ and the
 * footer buttons as it goes. Typing, moving the selection, the timer and the model observer lead
 * to that same rebuild, so state that must last belongs in the sheet and not in a row. Ending one
 * terminal or the idle ones, and moving one, go through perform(), whose acting_ flag refuses a
 * second action meanwhile.
 */
#include "Tovak/terminal/views/AllTerminalsSheet.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/terminal/TerminalModel.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/WaitingIndicator.h"
#include "Tovak/theme/views/LayoutRows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <chrono>

namespace tovak {

namespace {
QString qt(const std::string& s) { return QString::fromStdString(s); }
QString qt(const char* utf8) { return QString::fromUtf8(utf8); }

// Seconds on the system clock, shifted by 978307200 from the Unix epoch. statusText() subtracts a
// row's createdAt from this value, so both must count from the same origin or the ages shown are
// wrong.
double nowReference() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 978307200;
}

// One row of the list: its own rectangle takes the clicks, and it paints the selection plate.
class RowFrame final : public QFrame {
public:
    // Either callback may be empty; the handlers test them before calling. makeRow() fills them in
    // with values captured by copy.
    std::function<void()> onClick, onDoubleClick;
    bool selected = false;
    QColor plate;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && onClick) onClick();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && onDoubleClick) onDoubleClick();
    }
    // An unselected row paints nothing, so the list's surface shows through. The flag is set once
    // in makeRow(); a changed selection shows because rebuild() makes new frames.
    void paintEvent(QPaintEvent*) override {
        if (!selected) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(plate);
        p.drawRoundedRect(rect(), 5, 5);
    }
};

// Secondary text takes the palette's placeholder role instead of a fixed colour, so it follows the
// palette of the widgets around it. With a null parent the caller must put the label into a
// layout, which then adopts it.
QLabel* label(const QString& text, const QFont& font, bool secondary, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}
} // namespace

// Builds the fixed parts once: header with search field, scrolling list, footer. Only the contents
// of rows_ and the footer buttons' text and enabled state change later. An empty `load` means the
// list comes from the terminal model.
AllTerminalsSheet::AllTerminalsSheet(TovakModel& model, TerminalModel& terminals, Loader load, QWidget* parent)
    : QWidget(parent), model_(model), terminals_(terminals), load_(std::move(load)) {
    setObjectName("all-terminals-sheet");
    setFixedSize(680, 480);
    const ThemeStyle& style = themeEnvironment(this).style();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerStack = new QVBoxLayout(header);
    headerStack->setContentsMargins(14, 14, 14, 14);
    headerStack->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(label(qt("全部终端"), ThemeFonts::font(style, 13, QFont::DemiBold), false, header));
    titleRow->addStretch(1);
    auto* close = new QPushButton(qt("关闭"), header);
    close->setObjectName("all-terminals-close");
    connect(close, &QPushButton::clicked, this, &AllTerminalsSheet::dismiss);
    titleRow->addWidget(close);
    headerStack->addLayout(titleRow);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    auto* glass = new QLabel(header);
    glass->setPixmap(ThemeIcons::pixmap("magnifyingglass", themeEnvironment(this).color(ThemeToken::secondaryText), 13));
    searchRow->addWidget(glass);
    search_ = new QLineEdit(header);
    search_->setObjectName("all-terminals-query");
    search_->setAccessibleName("all-terminals-query");
    search_->setPlaceholderText(qt("搜索项目、程序或目录"));
    search_->setFrame(false);
    search_->setFont(ThemeFonts::font(style, 13));
    // The filter sees keys before the field does, which lets the arrows and Ctrl+Backspace act on
    // the list while the field keeps the focus.
    search_->installEventFilter(this);
    connect(search_, &QLineEdit::textChanged, this, &AllTerminalsSheet::setQuery);
    connect(search_, &QLineEdit::returnPressed, this, &AllTerminalsSheet::jumpToSelection);
    searchRow->addWidget(search_, 1);
    headerStack->addLayout(searchRow);
    outer->addWidget(header);

    auto divider = [this, outer] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setForegroundRole(QPalette::Mid);
        outer->addWidget(line);
    };
    divider();
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("all-terminals-list");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(8, 8, 8, 8);
    rows_->setSpacing(2);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    divider();

    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 12, 12, 12);
    idleButton_ = new QPushButton(footer);
    idleButton_->setObjectName("all-terminals-end-idle");
    connect(idleButton_, &QPushButton::clicked, this, [this] {
        // The ids come from the whole list, not the filtered one, to agree with the number
        // rebuild() writes on the button. They are collected before perform() starts, so the
        // action works on a fixed set even if list_ is replaced while it runs.
        std::set<Uuid> idle;
        for (const auto& row : AllTerminalGroup::allRows(list_.groups))
            if (row.isIdle()) idle.insert(row.id);
        perform([this, idle] { terminals_.endIdleTerminals(idle); });
    });
    footerRow->addWidget(idleButton_);
    footerRow->addStretch(1);
    endAllButton_ = new QPushButton(qt("结束所有后台终端…"), footer);
    endAllButton_->setObjectName("all-terminals-end-all");
    endAllButton_->setFlat(true);
    endAllButton_->setForegroundRole(QPalette::PlaceholderText);
    connect(endAllButton_, &QPushButton::clicked, this, [this] { terminals_.endBackgroundTerminals(false); });
    footerRow->addWidget(endAllButton_);
    outer->addWidget(footer);

    timer_ = new QTimer(this);
    timer_->setInterval(2000);
    connect(timer_, &QTimer::timeout, this, &AllTerminalsSheet::reload);
    timer_->start();
    observer_ = new ModelObserver(model_, {PropertyId::allTerminalsRevision}, [this] { reload(); }, this);
    // The first rebuild runs with loading_ still true and shows the waiting indicator. The real
    // load is queued behind it with a zero timer, so the constructor returns without waiting for
    // the list.
    rebuild();
    search_->setFocus();
    QTimer::singleShot(0, this, &AllTerminalsSheet::reload);
}

AllTerminalsSheet::~AllTerminalsSheet() = default;

// Runs synchronously on the calling thread. The selection is kept by id, so it survives the new
// list as long as its terminal is still visible; rebuild() settles the rest.
void AllTerminalsSheet::reload() {
    list_ = load_ ? load_() : terminals_.loadAllTerminals();
    loading_ = false;
    rebuild();
}

void AllTerminalsSheet::setQuery(const QString& query) {
    query_ = query;
    // setText() emits textChanged, which calls this method again with the same text; the
    // comparison ends that recursion after one level. When the user types, the texts already match
    // and the list is rebuilt just once.
    if (search_->text() != query) search_->setText(query);
    rebuild();
}

std::vector<AllTerminalGroup> AllTerminalsSheet::visibleGroups() const {
    return AllTerminalGroup::filtered(list_.groups, query_.toStdString());
}

// Moves through the visible rows across group borders and stops at the ends instead of wrapping.
// With three rows and the last selected, step 1 gives index 3, which is clamped to 2. An empty
// list returns early, since the clamp would otherwise get an upper bound of -1.
void AllTerminalsSheet::moveSelection(int step) {
    const std::vector<AllTerminalRow> rows = AllTerminalGroup::allRows(visibleGroups());
    if (rows.empty()) return;
    int index = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (selection_ == rows[i].id) {
            index = int(i);
            break;
        }
    index = std::clamp(index + step, 0, int(rows.size()) - 1);
    selection_ = rows[size_t(index)].id;
    rebuild();
}

// The row has to be stored before dismiss(), because onDismiss is where the owner learns that the
// sheet closed and can pick the jump up. A refused jump leaves the sheet open and terminalJump
// untouched.
void AllTerminalsSheet::jump(const AllTerminalRow& row) {
    if (acting_ || !terminals_.canJumpToTerminal(row)) return;
    terminals_.terminalJump = row;
    dismiss();
}

void AllTerminalsSheet::jumpToSelection() {
    for (const auto& row : AllTerminalGroup::allRows(visibleGroups()))
        if (selection_ == row.id) return jump(row);
}

void AllTerminalsSheet::endSelectedTerminal() {
    if (acting_) return;
    for (const auto& row : AllTerminalGroup::allRows(visibleGroups()))
        if (selection_ == row.id) {
            // The id is copied so that the action doesn't depend on the row found in this loop.
            const Uuid id = row.id;
            perform([this, id] { terminals_.endTerminal(id); });
            return;
        }
}

// Runs the action synchronously with acting_ set; a call that arrives before it returns is
// dropped, not queued. The flag is cleared before rebuild() because the buttons take their enabled
// state from it there. The list itself isn't loaded again here: that comes from the revision
// observer or the timer.
void AllTerminalsSheet::perform(const std::function<void()>& action) {
    if (acting_) return;
    acting_ = true;
    action();
    acting_ = false;
    rebuild();
}

// Stops the polling and clears the setting first, so both are settled when the owner's callback
// runs. The callback stays last, with no member used after it.
void AllTerminalsSheet::dismiss() {
    timer_->stop();
    model_.settings.showAllTerminals = false;
    if (onDismiss) onDismiss();
}

// An exit wins over the other states, and its code is added only if known. For a running shell the
// age is in whole minutes: 3599 seconds give 59 分钟, and 7500 seconds give 125 minutes, shown as 2
// 小时 5 分. A creation time ahead of the clock counts as 0 minutes.
QString AllTerminalsSheet::statusText(const AllTerminalRow& row, double now) {
    if (row.hasExited)
        return row.exitCode ? qt("已退出（退出码 ") + QString::number(*row.exitCode) + qt("）") : qt("已退出");
    if (!row.isRunning) return qt("未运行");
    const long long minutes = std::max<long long>(0, (long long)((now - row.createdAt) / 60));
    const QString age = minutes < 60 ? QString::number(minutes) + qt(" 分钟")
                                     : QString::number(minutes / 60) + qt(" 小时 ") + QString::number(minutes % 60) + qt(" 分");
    return (row.runningProgram ? qt("运行中") : qt("空闲")) + qt(" · ") + age;
}

// Returns a frame without a parent; rebuild() adds it to rows_, which gives it one. The callbacks
// copy the id or the whole row, because the vectors they come from are gone once rebuild() ends.
QWidget* AllTerminalsSheet::makeRow(const AllTerminalGroup& group, const AllTerminalRow& row) {
    const ThemeEnvironment& env = themeEnvironment(this);
    const ThemeStyle& style = env.style();
    auto* frame = new RowFrame;
    frame->setObjectName("all-terminals-row");
    frame->setAccessibleName(qt(row.label()));
    frame->selected = selection_ == row.id;
    frame->plate = env.color(ThemeToken::accent, 0.15);
    frame->setToolTip(qt(row.directory));
    frame->onClick = [this, id = row.id] {
        selection_ = id;
        // rebuild() removes the very frame whose mouse handler is calling this, so it waits until
        // the event loop is reached again.
        QTimer::singleShot(0, this, &AllTerminalsSheet::rebuild);
    };
    frame->onDoubleClick = [this, row] { jump(row); };
    auto* line = new QHBoxLayout(frame);
    line->setContentsMargins(8, 5, 8, 5);
    line->setSpacing(8);
    auto* iconCell = new QLabel(frame);
    iconCell->setFixedSize(28, 26);
    iconCell->setAlignment(Qt::AlignCenter);
    const QString symbol = group.isWorktree ? "arrow.triangle.branch" : group.project ? "folder" : "terminal";
    const QColor tint = env.color(ThemeToken::secondaryText);
    // A symbol missing from the icon set falls back to the document icon, so the cell isn't left
    // blank.
    if (ThemeIcons::has(symbol)) iconCell->setPixmap(ThemeIcons::pixmap(symbol, tint, 14));
    else iconCell->setPixmap(ThemeIcons::pixmap("doc", tint, 14));
    line->addWidget(iconCell);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(qt(row.label()), ThemeFonts::font(style, 13), false, frame));
    auto* second = label(qt(row.title + " · " + row.displayDirectory), ThemeFonts::font(style, 11), true, frame);
    second->setTextFormat(Qt::PlainText);
    texts->addWidget(second);
    line->addLayout(texts, 1);
    line->addSpacing(8);
    line->addWidget(label(statusText(row, nowReference()), ThemeFonts::font(style, 11), true, frame));
    auto* end = new QToolButton(frame);
    end->setObjectName("all-terminals-row-end");
    end->setAutoRaise(true);
    end->setFixedSize(20, 24);
    end->setIcon(ThemeIcons::icon("xmark", tint, 10));
    end->setToolTip(qt("结束终端（Ctrl+Backspace）"));
    end->setAccessibleName(qt("结束终端"));
    end->setEnabled(!acting_);
    connect(end, &QToolButton::clicked, this, [this, id = row.id] { perform([this, id] { terminals_.endTerminal(id); }); });
    line->addWidget(end);
    // Only sessions without a project get the menu, as moving into the current project is its sole
    // entry. exec() returns null when the menu is closed without a choice, which never equals
    // `move`, so nothing happens then.
    if (!row.projectPath) {
        frame->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(frame, &QWidget::customContextMenuRequested, this, [this, frame, row](const QPoint& at) {
            QMenu menu;
            QAction* move = menu.addAction(qt("放进当前项目"));
            move->setEnabled(terminals_.canMoveTerminalsToCurrentProject() && !acting_);
            if (menu.exec(frame->mapToGlobal(at)) == move)
                perform([this, row] { terminals_.moveTerminalToCurrentProject(row); });
        });
    }
    return frame;
}

// Makes the list anew from list_, query_ and selection_, then refreshes the footer. It doesn't
// load anything, so it can follow each keystroke.
void AllTerminalsSheet::rebuild() {
    removeLayoutRows(rows_);
    const ThemeStyle& style = themeEnvironment(this).style();
    auto message = [&](const QString& text) {
        auto* l = label(text, ThemeFonts::font(style, 12), true, nullptr);
        l->setObjectName("all-terminals-message");
        l->setAlignment(Qt::AlignCenter);
        l->setContentsMargins(0, 20, 0, 20);
        rows_->addWidget(l);
    };
    const std::vector<AllTerminalGroup> groups = visibleGroups();
    std::vector<AllTerminalRow> visible = AllTerminalGroup::allRows(groups);
    // The selection stays while it is visible, else goes to the first visible row.
    if (!selection_ || std::none_of(visible.begin(), visible.end(), [&](const auto& r) { return r.id == *selection_; }))
        selection_ = visible.empty() ? std::nullopt : std::optional(visible.front().id);
    // An error doesn't hide the groups: rows that came with it are still listed below the message.
    // It does suppress the "nothing here" text, which would mislead when loading failed.
    if (list_.error) message(qt(*list_.error));
    if (loading_) {
        auto* waiting = new WaitingIndicator;
        waiting->setContentsMargins(0, 22, 0, 22);
        rows_->addWidget(waiting);
    } else if (visible.empty() && !list_.error) {
        message(query_.isEmpty() ? qt("没有打开的终端") : qt("没有找到终端"));
    }
    for (const AllTerminalGroup& group : groups) {
        auto* header = label(qt(group.title()), ThemeFonts::font(style, 11, QFont::DemiBold), true, nullptr);
        header->setObjectName("all-terminals-group");
        header->setContentsMargins(8, 8, 8, 0);
        rows_->addWidget(header);
        for (const AllTerminalRow& row : group.rows) rows_->addWidget(makeRow(group, row));
    }
    rows_->addStretch(1);
    size_t idle = 0;
    bool background = false;
    // Counts over the unfiltered list, because the footer's actions ignore the search text.
    // Searching therefore changes neither the number nor which buttons are enabled.
    for (const auto& row : AllTerminalGroup::allRows(list_.groups)) {
        idle += row.isIdle();
        background = background || row.background.has_value();
    }
    idleButton_->setText(qt("结束 ") + QString::number(idle) + qt(" 个空闲终端"));
    idleButton_->setEnabled(!acting_ && idle > 0);
    endAllButton_->setEnabled(!acting_ && background);
}

void AllTerminalsSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return dismiss();
    QWidget::keyPressEvent(event);
}

bool AllTerminalsSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keeps only the real modifiers, so flags such as the keypad one don't break the exact
        // comparison with Ctrl below. Ctrl+Shift+Backspace fails that test and goes on to the
        // field.
        const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            moveSelection(key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
        // Ctrl+Backspace ends the selected terminal instead of deleting a word; holding it ends one.
        if (key->key() == Qt::Key_Backspace && mods == Qt::ControlModifier) {
            // Repeats are swallowed too: if they were passed on, the field would start deleting
            // words from the query.
            if (!key->isAutoRepeat()) endSelectedTerminal();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            dismiss();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tovak
