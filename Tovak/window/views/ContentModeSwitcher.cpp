/*
 * Shows the content modes as a row of segments with a sliding thumb behind the current one. A
 * click only asks the model for a mode; the selection moves when the model's content changes and
 * the observer runs refresh. The switcher sets each segment's label, geometry and current flag,
 * and takes the thumb's target from the current segment's geometry, so layout has to come before
 * the thumb. As the row gets narrower, labels are dropped in steps.
 */
#include "Tovak/window/views/ContentModeSwitcher.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/views/WindowWidgets.h"

#include <QPainter>

namespace tovak {

namespace {

constexpr double kIcon = 11;
constexpr double kGap = 4;
constexpr double kPad = 7;
constexpr double kHeight = 24;
constexpr double kBetween = 1;

struct Item {
    TovakContent mode;
    const char* symbol;
    const char* help;
};
// The order here is the order of the segments from left to right.
const Item kItems[] = {
    {TovakContent::editor, "doc.text", "编辑（打开的文件）"},
    {TovakContent::diff, "plus.forwardslash.minus", "差异（左侧选中的改动）"},
    {TovakContent::allChanges, "checklist", "全部改动（逐处验收）"},
    {TovakContent::history, "clock", "历史（提交记录）"},
    {TovakContent::tasks, "checkmark.square", "待办（随手记里的待办，Ctrl+Shift+T）"},
};

// Passes the length along, so the raw text need not end in a null character.
QString modeTitle(TovakContent mode) { return QString::fromUtf8(rawText(mode).data(), int(rawText(mode).size())); }

} // namespace

ModeSegment::ModeSegment(TovakContent mode, QString symbol, QWidget* parent)
    : QAbstractButton(parent), mode_(mode), symbol_(std::move(symbol)) {
    setObjectName("mode-" + QString::fromUtf8(rawText(mode).data(), int(rawText(mode).size())));
    setAccessibleName(modeTitle(mode));
    setPressable(this, PressKind::control);
    setCursor(Qt::PointingHandCursor);
}

void ModeSegment::setLabelled(bool labelled) {
    labelled_ = labelled;
    updateGeometry();
    update();
}

// Only marks the segment; the thumb behind it belongs to the switcher, which calls this from
// refresh.
void ModeSegment::setCurrent(bool current) {
    current_ = current;
    setAccessibleDescription(current ? QStringLiteral("selected") : QString());
    update();
}

// Gives the width for either form without changing the segment, so the switcher can try out
// renderings first. Without a label it is 7 * 2 + 11 = 25; a title 24 wide adds 4 + 24 and makes
// 53. Rounding up keeps the title from being cut when the width becomes an int.
double ModeSegment::widthFor(bool labelled) const {
    double w = kPad * 2 + kIcon;
    if (labelled) w += kGap + QFontMetricsF(windowFont(this, 12, QFont::Medium)).horizontalAdvance(modeTitle(mode_));
    return std::ceil(w);
}

QSize ModeSegment::sizeHint() const { return QSize(int(widthFor(labelled_)), int(kHeight)); }

void ModeSegment::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPressable(p, this, rect());
    const ThemeEnvironment& env = themeEnvironment(this);
    const QColor color = env.color(current_ ? ThemeToken::foreground : ThemeToken::secondaryText);
    double x = kPad;
    ThemeIcons::paint(p, symbol_, QRectF(x, (height() - kIcon) / 2, kIcon, kIcon), color);
    if (!labelled_) return;
    x += kIcon + kGap;
    p.setFont(windowFont(this, 12, QFont::Medium));
    p.setPen(color);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, modeTitle(mode_));
}

ContentModeSwitcher::ContentModeSwitcher(TovakModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("content-mode-switcher");
    ensureWindowIcons();
    for (const Item& item : kItems) {
        auto* s = new ModeSegment(item.mode, QString::fromLatin1(item.symbol), this);
        s->setToolTip(QString::fromUtf8(item.help));
        const TovakContent mode = item.mode;
        // The model refuses while busy; the thumb then stays where it was.
        connect(s, &QAbstractButton::clicked, this, [this, mode] {
            // Sent before the model is asked, so listeners hear of the click even when the mode
            // does not change.
            emit picked(mode);
            model_.showContent(mode);
        });
        segments_.push_back(s);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Has to exist before the refresh at the end of the constructor, which moves the thumb through
    // it. Each animation step stores the thumb's rectangle and repaints.
    slide_ = MotionAnimation::noFade(this, Motion::content(), [this](const QVariant& v) {
        thumb_ = v.toRectF();
        update();
    });
    observer_ = new ModelObserver(model, {PropertyId::content, PropertyId::theme}, [this] { refresh(); }, this);
    refresh();
}

ModeSegment* ContentModeSwitcher::segment(TovakContent mode) const {
    for (ModeSegment* s : segments_)
        if (s->mode() == mode) return s;
    return nullptr;
}

// Rendering 0 labels every segment, 1 all but the tasks segment, and 2 none. With an inset of 2,
// rendering 2 needs 2 * 2 for the track, 4 gaps of 1 and 5 segments of 25, which is 133. The label
// rule has to match the one in relayout, or the width tested would not be the width laid out.
double ContentModeSwitcher::renderingWidth(int rendering) const {
    double w = 2 * ThemePainter::segmentTrackInset(themeEnvironment(this)) + kBetween * (segments_.size() - 1);
    for (ModeSegment* s : segments_) {
        const bool labelled = rendering == 0 || (rendering == 1 && s->mode() != TovakContent::tasks);
        w += s->widthFor(labelled);
    }
    return std::ceil(w);
}

// Asks for room for every label, while minimumSizeHint accepts none, so a layout may shrink the
// switcher through all its renderings.
QSize ContentModeSwitcher::sizeHint() const {
    const double inset = ThemePainter::segmentTrackInset(themeEnvironment(this));
    return QSize(int(renderingWidth(0)), int(kHeight + 2 * inset));
}

QSize ContentModeSwitcher::minimumSizeHint() const {
    const double inset = ThemePainter::segmentTrackInset(themeEnvironment(this));
    return QSize(int(renderingWidth(2)), int(kHeight + 2 * inset));
}

void ContentModeSwitcher::refresh() {
    PerfLog::shared().countBody("ContentModeSwitcher");
    // The flags come first because moveThumb looks for the current segment, then relayout because
    // it reads that segment's geometry.
    for (ModeSegment* s : segments_) s->setCurrent(s->mode() == model_.changes.content.get());
    relayout();
    moveThumb(true);
    update();
}

void ContentModeSwitcher::moveThumb(bool animated) {
    // Stays empty when no segment is current, and an empty thumb is not painted.
    QRectF target;
    for (ModeSegment* s : segments_)
        if (s->current()) target = QRectF(s->geometry());
    // From no thumb (the call map) or to none, the thumb appears or goes at once.
    if (!animated || target.isEmpty() || thumb_.isEmpty()) slide_->jumpTo(target);
    else slide_->update(static_cast<int>(model_.changes.content.get()), target);
    // Read back so that thumb_ holds the slide's present value for the next paint and for the
    // emptiness test of the next move.
    thumb_ = slide_->value().toRectF();
}

void ContentModeSwitcher::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    relayout();
    // The segments have just jumped to new places, and an animated thumb would trail behind its
    // segment.
    moveThumb(false);
}

void ContentModeSwitcher::relayout() {
    // The first rendering whose width fits, along the horizontal axis only.
    rendering_ = 2;
    // Tries the wider renderings first. If they need 300 and 260, a width of 280 gets rendering 1;
    // below 260 the preset 2 stays, whether or not it fits.
    for (int r = 0; r < 2; ++r)
        if (renderingWidth(r) <= width()) {
            rendering_ = r;
            break;
        }
    const double inset = ThemePainter::segmentTrackInset(themeEnvironment(this));
    double x = inset;
    for (ModeSegment* s : segments_) {
        s->setLabelled(rendering_ == 0 || (rendering_ == 1 && s->mode() != TovakContent::tasks));
        // Measured after setLabelled, so it matches the form just chosen. With an inset of 2 and
        // no labels the segments start at 2, 28, 54, 80 and 106.
        const double w = s->widthFor(s->labelled());
        s->setGeometry(QRect(int(x), int(inset), int(w), int(kHeight)));
        x += w + kBetween;
    }
}

void ContentModeSwitcher::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeEnvironment& env = themeEnvironment(this);
    const double inset = ThemePainter::segmentTrackInset(env);
    // QRect::right() is left + width - 1, hence the 1. A last segment at 106 and 25 wide gives 130
    // + 1 + 2 = 133, the width from renderingWidth, so the track ends with the segments even if
    // the widget is wider. Relies on there being at least one segment.
    const double right = segments_.back()->geometry().right() + 1 + inset;
    ThemePainter::paintSegmentTrack(p, QRectF(0, 0, right, height()), env);
    // Painted over the track but under the segments' icons and titles, since Qt paints child
    // widgets after their parent.
    if (!thumb_.isEmpty()) ThemePainter::paintSegmentThumb(p, thumb_, env);
}

} // namespace tovak
