/*
 * Lays out, paints and drives a row of exclusive segments, and describes them to assistive tools.
 * The options and the selected value are the source state; widths are measured from them, and
 * painting, hit testing, the thumb's target and the accessible rectangles all go through
 * segmentRect, so they agree. Mouse and keyboard input meet in choose, which updates the selection
 * and then reports the choice. The thumb's rectangle is stored, not computed at paint time, so
 * whatever alters the layout has to call moveThumb after changing the state.
 */
#include "Tovak/theme/views/ThemedSegmented.h"

#include "Tovak/theme/Motion.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPointer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <numeric>

namespace tovak {

namespace {

// Assistive tools see one button per segment, named by its title, the selected one marked so.
class SegmentAccessible : public QAccessibleInterface {
public:
    SegmentAccessible(ThemedSegmented* control, int index) : control_(control), index_(index) {}
    // The options can shrink while a tool still holds this interface, so the index is checked
    // again on each call.
    bool isValid() const override { return control_ && index_ < int(control_->options().size()); }
    // Segments are drawn, not child objects, so there is no QObject to give; the parent interface
    // leads to the control.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return control_ ? control_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(control_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? control_->options()[index_].title : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        // Accessible rectangles are in screen coordinates, hence the mapping from the widget's
        // own.
        return QRect(control_->mapToGlobal(control_->segmentRect(index_).topLeft().toPoint()),
                     control_->segmentRect(index_).size().toSize());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.selected = isValid() && control_->selectedIndex() == index_;
        s.disabled = control_ && !control_->isEnabled();
        return s;
    }

private:
    // Becomes null when the control is destroyed, which turns isValid false instead of leaving a
    // dangling pointer.
    QPointer<ThemedSegmented> control_;
    int index_;
};

// The interface of the whole control. It creates its segment interfaces on demand and keeps them,
// so a tool asking twice for one index gets the same object.
class SegmentedAccessible : public QAccessibleWidget {
public:
    explicit SegmentedAccessible(ThemedSegmented* w) : QAccessibleWidget(w, QAccessible::PageTabList) {}
    ~SegmentedAccessible() override {
        // The registry owns the children, so they are released through it by id and not with
        // delete.
        for (QAccessibleInterface* c : children_) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(c));
    }
    int childCount() const override { return int(control()->options().size()); }
    QAccessibleInterface* child(int i) const override {
        if (i < 0 || i >= childCount()) return nullptr;
        // Fills every slot up to i, so that position and index stay equal: asking first for child
        // 2 creates 0, 1 and 2. Entries left over after the options shrink are cut off by the
        // range check above.
        while (int(children_.size()) <= i) {
            auto* iface = new SegmentAccessible(control(), int(children_.size()));
            QAccessible::registerAccessibleInterface(iface); // the registry owns it from here
            children_.push_back(iface);
        }
        return children_[std::size_t(i)];
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        for (std::size_t i = 0; i < children_.size(); ++i)
            if (children_[i] == c) return int(i);
        return -1;
    }

private:
    ThemedSegmented* control() const { return static_cast<ThemedSegmented*>(widget()); }
    mutable std::vector<QAccessibleInterface*> children_;
};

// Qt offers each installed factory the class name and the object; null means that this factory
// does not handle it.
QAccessibleInterface* segmentedFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("tovak::ThemedSegmented"))
        if (auto* w = qobject_cast<ThemedSegmented*>(object)) return new SegmentedAccessible(w);
    return nullptr;
}

// The selected title is heavier and so usually wider, which is why segment widths depend on the
// selection.
QFont segmentFont(const ThemeEnvironment& env, bool compact, bool selected) {
    return ThemeFonts::font(env.style(), compact ? 11.5 : 12.5, selected ? QFont::DemiBold : QFont::Normal);
}
} // namespace

ThemedSegmented::ThemedSegmented(QWidget* parent)
    : QWidget(parent), slide_(MotionAnimation::noFade(this, Motion::content(), [this](const QVariant& v) {
          thumb_ = v.toRectF();
          update();
      })),
      press_(MotionAnimation::fading(this, Motion::press(), [this](const QVariant& v) {
          pressAmount_ = v.toDouble();
          update();
      })) {
    press_->jumpTo(0.0);
    // The static local runs its initialiser once, so the factory is installed with the first
    // control and not again for later ones.
    static const bool factory = (QAccessible::installFactory(segmentedFactory), true);
    (void)factory;
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ThemedSegmented::ThemedSegmented(std::vector<Option> options, QVariant selection, QWidget* parent)
    : ThemedSegmented(parent) {
    options_ = std::move(options);
    // Assigned directly, so construction emits no signal; the thumb is then placed without a
    // slide.
    selection_ = std::move(selection);
    moveThumb(false);
}

void ThemedSegmented::setOptions(std::vector<Option> options) {
    options_ = std::move(options);
    // The key does not cover the titles, so new options of the same count could otherwise reuse
    // old widths. A default key has selected = -2, which selectedIndex never returns, so the next
    // call must measure.
    widthsKey_ = {};
    updateGeometry();
    moveThumb(false);
    update();
}

// Looks the value up afresh, so replacing the options can change the index or lose it (-1). Of
// equal values the first wins.
int ThemedSegmented::selectedIndex() const {
    for (std::size_t i = 0; i < options_.size(); ++i)
        if (options_[i].value == selection_) return int(i);
    return -1;
}

void ThemedSegmented::setSelection(const QVariant& value) {
    if (value == selection_) return;
    selection_ = value;
    // Runs after selection_ is set, because the target is found through selectedIndex and measured
    // with the new bold title.
    moveThumb(true);
    update();
    emit selectionChanged(value);
}

void ThemedSegmented::setFillsWidth(bool fills) {
    fillsWidth_ = fills;
    setSizePolicy(fills ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    moveThumb(false);
}

double ThemedSegmented::segmentHeight() const { return isCompact(this) ? 20 : 24; }
double ThemedSegmented::trackInset() const { return ThemePainter::segmentTrackInset(themeEnvironment(this)); }

std::vector<double> ThemedSegmented::segmentWidths() const {
    const ThemeEnvironment& env = themeEnvironment(this);
    const bool compact = isCompact(this);
    const double pad = compact ? 8 : 10;
    const int sel = selectedIndex();
    // Measured text is the cost of a paint; measure again only when what shapes it changed.
    const WidthsKey key{sel, width(), env.theme().rawValue(), compact, fillsWidth_};
    if (key == widthsKey_ && widths_.size() == options_.size()) return widths_;
    std::vector<double> w;
    for (std::size_t i = 0; i < options_.size(); ++i)
        w.push_back(std::ceil(ThemePainter::labelWidth(options_[i].title, segmentFont(env, compact, int(i) == sel))) + 2 * pad);
    if (fillsWidth_ && !w.empty()) {
        // What is left for the segments after both insets and the one-pixel gaps: 204 wide with an
        // inset of 2 and three segments gives 204 - 4 - 2 = 198. If that does not exceed the
        // natural sum, the measured widths stand.
        const double inner = width() - 2 * trackInset() - double(w.size() - 1);
        const double natural = std::accumulate(w.begin(), w.end(), 0.0);
        if (inner > natural) {
            // Flexible segments share the offered width alike, none below its own need.
            double share = inner / double(w.size());
            double fixedSum = 0;
            std::size_t flexible = w.size();
            for (double x : w)
                if (x > share) fixedSum += x, --flexible;
            if (flexible) share = (inner - fixedSum) / double(flexible);
            for (double& x : w) x = std::max(x, share);
        }
    }
    widthsKey_ = key;
    widths_ = w;
    return w;
}

// Adds up the widths before i, each with its one-pixel gap. With an inset of 2 and widths 40, 50
// and 60, segment 2 starts at 2 + 41 + 51 = 94. An index out of range, such as -1 for no
// selection, gives an empty rectangle.
QRectF ThemedSegmented::segmentRect(int i) const {
    const auto w = segmentWidths();
    if (i < 0 || i >= int(w.size())) return {};
    double x = trackInset();
    for (int k = 0; k < i; ++k) x += w[k] + 1;
    return QRectF(x, trackInset(), w[i], segmentHeight());
}

QSize ThemedSegmented::sizeHint() const {
    const auto w = segmentWidths();
    double total = std::accumulate(w.begin(), w.end(), 0.0) + (w.empty() ? 0 : double(w.size() - 1));
    const double inset = trackInset();
    // A filling control asks for its insets alone and relies on the expanding size policy for its
    // width.
    if (fillsWidth_) total = 0;
    return QSize(int(std::ceil(total + 2 * inset)), int(segmentHeight() + 2 * inset));
}

void ThemedSegmented::moveThumb(bool animated) {
    const QRectF target = segmentRect(selectedIndex());
    // The thumb appears where it is and slides only from one segment to another.
    if (!animated || thumb_.isEmpty() || target.isEmpty()) slide_->jumpTo(target);
    else slide_->animateTo(target);
}

void ThemedSegmented::resizeEvent(QResizeEvent*) { moveThumb(false); }

void ThemedSegmented::changeEvent(QEvent* e) {
    // These events can change fonts, heights or insets, which would leave the stored thumb
    // rectangle out of step with the segments.
    if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange || e->type() == QEvent::EnabledChange) {
        updateGeometry();
        moveThumb(false);
        update();
    }
    QWidget::changeEvent(e);
}

void ThemedSegmented::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    const double inset = trackInset();
    // The track spans the widget when filling; otherwise it keeps the width of the segments, even
    // if the widget is given more.
    const QRectF track(0, 0, inset * 2 + (fillsWidth_ ? width() - 2 * inset : sizeHint().width() - 2 * inset),
                       segmentHeight() + 2 * inset);
    ThemePainter::paintSegmentTrack(p, track, env);
    if (!thumb_.isEmpty() && selectedIndex() >= 0) ThemePainter::paintSegmentThumb(p, thumb_, env);
    const bool compact = isCompact(this);
    const int sel = selectedIndex();
    for (int i = 0; i < int(options_.size()); ++i) {
        const QRectF r = segmentRect(i);
        p.save();
        // The save and restore around each segment keep the press effect from reaching the labels
        // after it.
        if (i == pressShown_) ThemePainter::applyPress(p, r, env, ThemePainter::PressKind::control, pressAmount_);
        ThemePainter::drawLabel(p, r, options_[i].title, segmentFont(env, compact, i == sel),
                                env.color(i == sel ? ThemeToken::foreground : ThemeToken::secondaryText));
        p.restore();
    }
    if (hasFocus() && sel >= 0) {
        // Keyboard focus: a hairline in the accent around the selected segment.
        ThemePainter::strokeInside(p, segmentRect(sel), env.style().controlRadius, env.color(ThemeToken::accent, 0.6), 1);
    }
}

// The insets and gaps belong to no segment and give -1.
int ThemedSegmented::indexAt(QPointF pos) const {
    for (int i = 0; i < int(options_.size()); ++i)
        if (segmentRect(i).contains(pos)) return i;
    return -1;
}

void ThemedSegmented::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !isEnabled()) return QWidget::mousePressEvent(e);
    pressed_ = indexAt(e->position());
    if (pressed_ >= 0) {
        // Kept apart from pressed_, which the release clears, so that the look can fade back on
        // the same segment.
        pressShown_ = pressed_;
        press_->animateTo(1.0);
    }
    update();
}

void ThemedSegmented::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    const int at = indexAt(e->position());
    const int was = pressed_;
    pressed_ = -1;
    press_->animateTo(0.0);
    update();
    // A click counts only if it ends on the segment where it began; testing at first keeps two
    // misses, both -1, from matching. It comes last because choose runs outside handlers.
    if (at >= 0 && at == was) choose(at);
}

void ThemedSegmented::keyPressEvent(QKeyEvent* e) {
    const int n = int(options_.size());
    if (n == 0 || !isEnabled()) return QWidget::keyPressEvent(e);
    const int sel = selectedIndex();
    switch (e->key()) {
    // The arrows stop at the ends without wrapping, and either one picks the first segment when
    // nothing is selected.
    case Qt::Key_Left: choose(sel < 0 ? 0 : std::max(0, sel - 1)); break;
    case Qt::Key_Right: choose(sel < 0 ? 0 : std::min(n - 1, sel + 1)); break;
    case Qt::Key_Home: choose(0); break;
    case Qt::Key_End: choose(n - 1); break;
    default: QWidget::keyPressEvent(e); return;
    }
}

void ThemedSegmented::choose(int index) {
    if (index < 0 || index >= int(options_.size())) return;
    // A copy, because a selectionChanged handler may replace the options before chosen is emitted.
    const QVariant value = options_[index].value;
    setSelection(value);
    emit chosen(value);
}

} // namespace tovak
