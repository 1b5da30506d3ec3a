/*
 * Builds a fixed page of control samples, two to a grid row, and turns it into an image on
 * request. The constructor does the process-wide setup first, then fills the page's environment,
 * derives a glass and a reduced-motion variant from it, binds the page and only then calls
 * build(). Samples take the page's environment unless their container is bound to a variant.
 * States that normally need a pointer, a click or passing time are forced by hand, so a grab shows
 * them without any input. paintEvent() lays the backdrop under everything, and render() sizes the
 * page before grabbing it.
 */
#include "Tovak/theme/views/ThemeGallery.h"

#include "Tovak/theme/views/BusyButton.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/PaneTabs.h"
#include "Tovak/theme/views/SignatureViews.h"
#include "Tovak/theme/views/Surfaces.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeProgressBar.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/ThemedFields.h"
#include "Tovak/theme/views/ThemedLink.h"
#include "Tovak/theme/views/ThemedSegmented.h"
#include "Tovak/theme/views/TovakStyle.h"
#include "Tovak/theme/views/WaitingIndicator.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

namespace {

// A section caption in the secondary text colour, following theme changes.
class Caption : public QLabel {
public:
    explicit Caption(const QString& text) : QLabel(text) {
        QFont f = font();
        f.setPointSizeF(8);
        setFont(f);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The colour is looked up at every paint and not stored in the palette, so a repaint is
        // enough to pick up a new theme.
        ThemePainter::drawLabel(p, QRectF(rect()), text(), font(), themeEnvironment(this).color(ThemeToken::secondaryText),
                                Qt::AlignLeft | Qt::AlignVCenter);
    }
};

QLabel* caption(const QString& text) { return new Caption(text); }

// Puts the widgets side by side at their own widths; the stretch at the end takes the spare room
// and keeps them to the left. The layout makes the new container their parent, and the caller must
// place that container in a layout of its own.
QWidget* row(std::initializer_list<QWidget*> widgets) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    for (QWidget* c : widgets) l->addWidget(c, 0, Qt::AlignVCenter);
    l->addStretch(1);
    return w;
}

// The states button() can freeze a sample in.
enum class Fixed { rest, hover, press, disabled };

// Makes a button that holds one state without a pointer over it. The look flags are set before
// ensurePolished(), so they are already in place when the style polishes the button, and the
// motion is attached after that. When attach() returns null, the hover and press states are
// skipped and the button stays at rest.
QPushButton* button(const QString& text, Fixed state, bool prominent = false, bool compact = false,
                    bool destructive = false) {
    auto* b = new QPushButton(text);
    if (prominent) setProminent(b);
    if (compact) setControlSize(b, ControlSize::small);
    if (destructive) setDestructive(b);
    b->ensurePolished();
    if (state == Fixed::disabled) b->setEnabled(false);
    if (auto* m = ControlMotion::attach(b)) {
        if (state == Fixed::hover) m->setForcedHover(true);
        if (state == Fixed::press) {
            // setDown() emits no pressed() signal, so the motion object is told to sync by hand.
            b->setDown(true);
            m->sync();
        }
    }
    return b;
}

// One row of samples for one look, prominent or plain. The last two differ by flags alone: the
// delete button passes compact as false and destructive as true, the small one passes compact as
// true.
QWidget* buttons(bool prominent) {
    return row({button(prominent ? QStringLiteral("提交") : QStringLiteral("取消"), Fixed::rest, prominent),
                button(QStringLiteral("悬停"), Fixed::hover, prominent), button(QStringLiteral("按下"), Fixed::press, prominent),
                button(QStringLiteral("停用"), Fixed::disabled, prominent),
                button(QStringLiteral("删除"), Fixed::rest, prominent, false, true),
                button(QStringLiteral("小号"), Fixed::rest, prominent, true)});
}

// The gallery shows fixed states: its busy buttons keep their click, on a clock that stands still.
class StillClock final : public Clock {
public:
    // Every reading is the same instant, so the time elapsed between two calls is zero.
    std::chrono::steady_clock::time_point now() const override { return {}; }
    std::chrono::system_clock::time_point wallNow() const override { return {}; }
    // The callback is dropped without being run or kept, so nothing scheduled on this clock ever
    // happens.
    ScheduledCall schedule(Duration, std::function<void()>) override { return {}; }
};

// A single clock serves both busy buttons. It is static because they are handed a bare pointer,
// which must stay valid long after build() has returned.
StillClock& stillClock() {
    static StillClock clock;
    return clock;
}

} // namespace

ThemeGalleryPage::ThemeGalleryPage(const TovakTheme& theme, bool dark, QWidget* parent) : QWidget(parent) {
    // The theme's raw value and the appearance make the name, as in "theme-gallery-terrazzo-dark",
    // so pages of different themes or appearances can be told apart.
    setObjectName(QStringLiteral("theme-gallery-") + QString::fromStdString(theme.rawValue()) + (dark ? "-dark" : "-light"));
    TovakStyle::install();
    // Must come before build(), which sets hover, press and focus states that would otherwise
    // start to animate.
    ControlMotion::setInstant(true);
    env_.setTheme(theme);
    env_.setAppearance(dark ? TovakAppearance::dark : TovakAppearance::light);
    env_.setGlass(false);
    // Two variants shown beside the page's own: glass in use, and reduced motion.
    auto derive = [this] {
        // The copy comes first and the override second. In the other order assign() would bring
        // back the page's own glass setting, which is off, and the same holds for reduced motion
        // below.
        glassEnv_.assign(env_);
        glassEnv_.setGlass(true);
        stillEnv_.assign(env_);
        stillEnv_.setReduceMotion(true);
    };
    derive();
    // The variants are copies, so a change to env_ reaches them only by deriving them again. The
    // connection is made after the first derive(), once the initial settings are in.
    connect(&env_, &ThemeEnvironment::changed, this, derive);
    ThemeScope::bind(this, env_);
    build();
}

// Fills the grid from top to bottom, with r as the row being filled. The title spans both columns
// of row 0, and after that each pair of add() calls makes one row.
void ThemeGalleryPage::build() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 16, 20, 20);
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(6);
    int r = 0;
    const ThemeDefinition& d = env_.definition();
    auto* title = new QLabel(QString::fromStdString(d.title + "  " + d.id) + (env_.dark() ? "  深色" : "  浅色"));
    QFont tf = title->font();
    tf.setPointSizeF(13);
    tf.setBold(true);
    title->setFont(tf);
    grid->addWidget(title, r++, 0, 1, 2);

    // Puts a captioned sample in the current row, and only a call for column 1 moves on to the
    // next. The calls must therefore come in pairs, column 0 first: the two button rows both land
    // in row 1, and r then becomes 2. Two calls in a row for column 0 would share one cell.
    auto add = [&](const QString& name, QWidget* w, int col = 0) {
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 4, 0, 4);
        v->setSpacing(4);
        v->addWidget(caption(name));
        v->addWidget(w);
        grid->addWidget(box, r, col);
        if (col == 1) ++r;
    };

    add(QStringLiteral("主要按钮：静止 悬停 按下 停用 删除 小号"), buttons(true), 0);
    add(QStringLiteral("普通按钮"), buttons(false), 1);

    auto* seg = new ThemedSegmented({{0, QStringLiteral("渲染")}, {1, QStringLiteral("源码")}, {2, QStringLiteral("差异")}}, 1);
    auto* segSmall = new ThemedSegmented({{0, QStringLiteral("全部")}, {1, QStringLiteral("未审")}}, 0);
    setControlSize(segSmall, ControlSize::small);
    auto* segOff = new ThemedSegmented({{true, QStringLiteral("开")}, {false, QStringLiteral("关")}}, true);
    segOff->setEnabled(false);
    add(QStringLiteral("分段选择：常规 小号 停用"), row({seg, segSmall, segOff}), 0);
    auto* segWide = new ThemedSegmented({{0, QStringLiteral("提交")}, {1, QStringLiteral("分支")}, {2, QStringLiteral("标签")}}, 2);
    segWide->setFillsWidth(true);
    segWide->setMinimumWidth(300);
    add(QStringLiteral("分段选择：撑满宽度"), segWide, 1);

    auto* themed = new QLineEdit;
    themed->setPlaceholderText(QStringLiteral("搜索文件"));
    setThemedTextField(themed);
    auto* filled = new QLineEdit(QStringLiteral("已输入的文字"));
    setThemedTextField(filled);
    // Left without setThemedTextField(), so the platform's field can be compared with the two
    // themed ones beside it.
    auto* platform = new QLineEdit(QStringLiteral("平台输入框"));
    add(QStringLiteral("文本框：主题 主题 平台"), row({themed, filled, platform}), 0);
    auto* form = new FormTextField(QStringLiteral("令牌"), QStringLiteral("粘贴访问令牌"), true);
    form->setMinimumWidth(280);
    add(QStringLiteral("表单输入框（密码）"), form, 1);

    auto* editor = new ThemedEditorFrame;
    auto* text = new QPlainTextEdit(QStringLiteral("提交说明\n第二行"));
    // The editor gives up its own frame, so the border around it is the one from
    // ThemedEditorFrame.
    text->setFrameShape(QFrame::NoFrame);
    text->setFixedHeight(48);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setContent(text);
    editor->setMinimumWidth(260);
    add(QStringLiteral("编辑框边框"), editor, 0);
    add(QStringLiteral("胶囊标记"),
        row({new ThemedCapsuleLabel(QStringLiteral("待验收"), ThemeToken::selectedFill),
             new ThemedCapsuleLabel(QStringLiteral("已修改"), ThemeToken::hover, 1, true),
             new ThemedCapsuleLabel(QStringLiteral("新增"), ThemeToken::added, 0.2)}),
        1);

    auto* p0 = new ThemeProgressBar(90);
    auto* p1 = new ThemeProgressBar(90);
    p1->setFraction(0.5);
    auto* p2 = new ThemeProgressBar(90);
    p2->setFraction(1);
    auto* p3 = new ThemeProgressBar(36);
    p3->setFraction(0.7);
    add(QStringLiteral("进度：0 50% 100%  窄条 70%"), row({p0, p1, p2, p3}), 0);

    auto* busy = new BusyButton(QStringLiteral("推送"), {}, nullptr, &stillClock());
    busy->setBusy(true);
    // The click comes after setBusy(), so it reaches a button that is already busy. The second
    // button gets no click and shows the other busy look.
    busy->click();
    auto* idle = new BusyButton(QStringLiteral("拉取"), {}, nullptr, &stillClock());
    idle->setBusy(true);
    auto* waitLabel = new WaitingLabel(QStringLiteral("正在载入"));
    waitLabel->setWaiting(true);
    add(QStringLiteral("等待：指示 带标题 标签 忙碌按钮（点过的 / 没点的）"),
        row({new WaitingIndicator, new WaitingIndicator(QStringLiteral("正在读取")), waitLabel, busy, idle}), 1);

    auto* tabs = new PaneTabGroup;
    tabs->addTab(QStringLiteral("差异"));
    tabs->addTab(QStringLiteral("编辑"));
    // Hover is set by hand, since no pointer is over the page when it is grabbed.
    tabs->addTab(QStringLiteral("历史"))->setHovering(true);
    tabs->setCurrent(0);
    add(QStringLiteral("标签页：选中 普通 悬停"), tabs, 0);

    auto* list = new QListWidget;
    for (const char* name : {"Sources/App.swift", "README.md", "Package.swift"}) list->addItem(QString::fromUtf8(name));
    list->setCurrentRow(1);
    // A dynamic property carries the flag, so a plain QListWidget can have it without a subclass.
    list->setProperty("tovakRowInset", true);
    list->setFixedSize(260, 70);
    list->setFrameShape(QFrame::NoFrame);
    auto* counts = new QWidget;
    auto* cl = new QVBoxLayout(counts);
    cl->setContentsMargins(0, 0, 0, 0);
    // The three pairs cover both counts present, both zero, and only the second present.
    cl->addWidget(new LineCountText({5, 2}));
    cl->addWidget(new LineCountText({0, 0}));
    cl->addWidget(new LineCountText({0, 3}));
    add(QStringLiteral("选中行 · 增删行数"), row({list, counts}), 1);

    auto* link = new ThemedLinkButton(QStringLiteral("在浏览器中打开"));
    auto* linkHover = new ThemedLinkButton(QStringLiteral("悬停的链接"));
    linkHover->setHovering(true);
    auto* closed = new DisclosureChevron(12);
    auto* open = new DisclosureChevron(12);
    open->setExpanded(true);
    auto* icons = new QWidget;
    auto* il = new QHBoxLayout(icons);
    il->setContentsMargins(0, 0, 0, 0);
    // The names come from the icon set itself, so an icon added to the resources shows up here
    // with no change to this loop.
    for (const QString& name : ThemeIcons::names()) {
        auto* l = new QLabel;
        // 16 logical pixels at a ratio of 2 give a pixmap 32 pixels wide, whatever the screen's
        // own ratio. The tint is fixed at this moment.
        l->setPixmap(ThemeIcons::pixmap(name, env_.color(ThemeToken::foreground), 16, 2));
        l->setToolTip(name);
        il->addWidget(l);
    }
    add(QStringLiteral("链接 · 展开箭头"), row({link, linkHover, closed, open}), 0);
    add(QStringLiteral("图标"), icons, 1);

    // Builds the same row of surfaces for either form. With a null scope the row stays in the
    // page's environment, which has glass off; otherwise the row's container is bound to the given
    // one, which must live as long as the row. Four of the five roles are shown, navigation being
    // left out.
    auto surfaceRow = [](ThemeEnvironment* scope) {
        auto* surfaces = new QWidget;
        if (scope) ThemeScope::bind(surfaces, *scope);
        auto* sl = new QHBoxLayout(surfaces);
        sl->setContentsMargins(0, 0, 0, 0);
        sl->setSpacing(10);
        const std::pair<TovakSurfaceRole, const char*> roles[] = {{TovakSurfaceRole::rail, "侧栏"},
                                                                  {TovakSurfaceRole::header, "标题栏"},
                                                                  {TovakSurfaceRole::status, "状态栏"},
                                                                  {TovakSurfaceRole::popover, "浮层"}};
        for (const auto& [role, name] : roles) {
            // The popover sample alone asks for rounded corners, and it is wider than the others.
            auto* f = new SurfaceFrame(role, role == TovakSurfaceRole::popover ? 8 : 0);
            f->setFixedSize(role == TovakSurfaceRole::popover ? 110 : 90, 56);
            auto* fl = new QVBoxLayout(f);
            fl->addWidget(new QLabel(QString::fromUtf8(name)), 0, Qt::AlignCenter);
            sl->addWidget(f);
        }
        sl->addStretch(1);
        return surfaces;
    };
    add(QStringLiteral("表面（实色）：侧栏 标题栏 状态栏 浮层"), surfaceRow(nullptr), 0);

    auto* cards = new QWidget;
    auto* cardRow = new QHBoxLayout(cards);
    cardRow->setContentsMargins(0, 0, 0, 0);
    for (bool focused : {false, true}) {
        auto* card = new CardFrame;
        card->setFixedSize(150, 76);
        auto* cl2 = new QVBoxLayout(card);
        cl2->setContentsMargins(14, 12, 14, 12);
        cl2->addWidget(new QLabel(focused ? QStringLiteral("聚焦的卡片") : QStringLiteral("卡片")));
        // CardFrame animates its focus mark; the instant motion set in the constructor is what
        // lets a grab show it complete.
        card->setFocused(focused);
        cardRow->addWidget(card);
    }
    cardRow->addStretch(1);
    add(QStringLiteral("卡片：普通 聚焦"), cards, 1);

    add(QStringLiteral("表面（玻璃）"), surfaceRow(&glassEnv_), 0);
    auto* still = new QWidget;
    // Binding the container is enough to put the waiting marks inside it under reduced motion,
    // while the same marks further up keep the page's setting.
    ThemeScope::bind(still, stillEnv_);
    auto* stillRow = new QHBoxLayout(still);
    stillRow->setContentsMargins(0, 0, 0, 0);
    auto* stillLabel = new WaitingLabel(QStringLiteral("正在载入"));
    stillLabel->setWaiting(true);
    stillRow->addWidget(new WaitingIndicator);
    stillRow->addWidget(new WaitingIndicator(QStringLiteral("正在读取")));
    stillRow->addWidget(stillLabel);
    stillRow->addStretch(1);
    add(QStringLiteral("减少动态：沙漏"), still, 1);
    // The last add() filled column 1, so r is already the first free row. The empty row after it
    // takes any extra height, and the samples stay packed at the top.
    grid->setRowStretch(r + 1, 1);
}

void ThemeGalleryPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    WindowBackdrop::paint(p, QRectF(rect()), env_);
}

// The page takes its size hint but is at least 1100 wide: a hint of 940 by 1500 becomes 1100 by
// 1500, and a wider hint is kept. The page need not have been shown, so polishing and layout,
// which normally come with showing it, are done here after the resize and before the grab.
QImage ThemeGalleryPage::render() {
    resize(sizeHint().expandedTo(QSize(1100, 0)));
    ensurePolished();
    if (layout()) layout()->activate();
    return grab().toImage();
}

} // namespace tovak
