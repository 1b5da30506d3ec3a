/*
 * Wraps the Fusion style and takes over the push buttons that are not flat, marked line edits,
 * item-view row backgrounds and marked menu buttons, leaving the rest to the base. For buttons and
 * fields the widget's theme environment picks a look, and the look supplies both the measurements
 * and the painting; a system look falls through to Fusion. Fields and menu buttons opt in through
 * dynamic properties set by the helpers here. Size, contents rectangle and drawing are asked for
 * in separate calls, so a change to one usually needs the same change in the others.
 */
#include "Tovak/theme/views/TovakStyle.h"

#include "Tovak/theme/views/ButtonFace.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

#include <cmath>

namespace tovak {

TextFieldLook textFieldLook(const TovakTheme& theme) {
    const ThemeStyle& s = theme.resolvedDefinition().style;
    // The order decides: a theme with a card radius of 0 is square even if it also has glass
    // controls.
    if (s.cardRadius == 0) return TextFieldLook::square;
    if (theme.rawValue() == "terrazzo") return TextFieldLook::terrazzo;
    if (s.glassControls) return TextFieldLook::glass;
    return TextFieldLook::system;
}

// Margins run left, top, right, bottom. Both the size and the contents rectangle of a field use
// them, so the text keeps the room it was given.
QMarginsF textFieldPadding(TextFieldLook look) {
    switch (look) {
    case TextFieldLook::square: return {6, 4, 6, 4};
    case TextFieldLook::terrazzo: return {7, 4, 7, 4};
    case TextFieldLook::glass: return {11, 5, 11, 5};
    case TextFieldLook::system: break;
    }
    return {};
}

void setThemedTextField(QWidget* field, bool on) {
    field->setProperty("tovakThemedField", on);
    // Setting a property does not make the field ask its style again, so a style change is sent by
    // hand. sendEvent delivers it before returning, which is why the event can live on the stack.
    QEvent styleChange(QEvent::StyleChange);
    QApplication::sendEvent(field, &styleChange);
    field->updateGeometry();
    field->update();
}

// A null field, or one never marked, counts as not themed: an unset property converts to false.
bool isThemedTextField(const QWidget* field) { return field && field->property("tovakThemedField").toBool(); }

TovakStyle::TovakStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void TovakStyle::install() {
    // A second call finds the style in place and does nothing; QApplication takes ownership of the
    // new one.
    if (!qobject_cast<TovakStyle*>(QApplication::style())) QApplication::setStyle(new TovakStyle);
}

namespace {

// Null for anything but a push button that is not flat, so flat buttons keep the base drawing and
// size.
const QPushButton* themedButton(const QWidget* w) {
    auto* b = qobject_cast<const QPushButton*>(w);
    return b && !b->isFlat() ? b : nullptr;
}

ButtonLook lookFor(const QWidget* w, const ThemeEnvironment& env) {
    return isProminent(w) ? prominentButtonLook(env.theme()) : defaultButtonLook(env.theme());
}

ButtonState stateFor(const QWidget* w, const QStyleOption* opt, const ThemeEnvironment& env) {
    ButtonState st;
    st.enabled = opt->state & QStyle::State_Enabled;
    st.compact = isCompact(w);
    st.destructive = isDestructive(w);
    st.reduceMotion = env.reduceMotion();
    // With a motion attached, hover and press are its running amounts, so a face can be drawn part
    // way; without one the option's flags give a plain 0 or 1.
    if (const ControlMotion* m = ControlMotion::of(w)) {
        st.hovered = m->hover();
        st.pressed = m->press();
    } else {
        st.hovered = (opt->state & QStyle::State_MouseOver) ? 1 : 0;
        st.pressed = (opt->state & QStyle::State_Sunken) ? 1 : 0;
    }
    return st;
}

bool themedField(const QWidget* w) { return qobject_cast<const QLineEdit*>(w) && isThemedTextField(w); }

constexpr int menuArrowSize = 8;
constexpr int menuArrowGap = 4;
const char* const menuArrowProperty = "tovakMenuArrowAfterTitle";

// A marked tool button that opens its menu from its whole face.
const QStyleOptionToolButton* arrowAfterTitle(const QStyleOption* opt, const QWidget* w) {
    const auto* tb = qstyleoption_cast<const QStyleOptionToolButton*>(opt);
    if (!tb || !w || !w->property(menuArrowProperty).toBool()) return nullptr;
    // A button with MenuButtonPopup has a separate arrow section, so it is left to the base.
    const bool instant = (tb->features & QStyleOptionToolButton::HasMenu) &&
                         !(tb->features & QStyleOptionToolButton::MenuButtonPopup);
    return instant ? tb : nullptr;
}

} // namespace

void setMenuArrowAfterTitle(QWidget* button, bool on) {
    button->setProperty(menuArrowProperty, on);
    // The mark alters the size hint by 8 + 4 = 12 pixels of width, so the layout has to ask again.
    button->updateGeometry();
    button->update();
}

// Empty both for a widget that is not a themed button and for a system look; either way the caller
// falls back to the base.
std::optional<ButtonFace> themedButtonFace(const QWidget* w, const QStyleOption* opt) {
    if (!themedButton(w)) return std::nullopt;
    const ThemeEnvironment& env = themeEnvironment(w);
    const ButtonLook look = lookFor(w, env);
    if (look == ButtonLook::system) return std::nullopt;
    return animatedFace(look, env.definition(), env.dark(), stateFor(w, opt, env));
}

void TovakStyle::polish(QWidget* w) {
    QProxyStyle::polish(w);
    if (themedButton(w)) {
        // Makes Qt repaint the button as the pointer enters and leaves. The motion attached below
        // is the one stateFor later looks up.
        w->setAttribute(Qt::WA_Hover);
        if (w->isEnabled()) w->setCursor(Qt::PointingHandCursor);
        ControlMotion::attach(w);
    }
}

void TovakStyle::unpolish(QWidget* w) {
    if (themedButton(w)) w->unsetCursor();
    QProxyStyle::unpolish(w);
}

void TovakStyle::drawControl(ControlElement element, const QStyleOption* opt, QPainter* p, const QWidget* w) const {
    if (element == CE_PushButton && themedButton(w)) {
        if (const auto face = themedButtonFace(w, opt)) {
            const auto* bo = qstyleoption_cast<const QStyleOptionButton*>(opt);
            paintButton(*p, QRectF(opt->rect), *face, bo ? bo->text : QString());
            return;
        }
        // The platform's button: let it show a hover the motion knows of (a forced one, too).
        const ControlMotion* m = ControlMotion::of(w);
        if (m && m->hoverTarget() && !(opt->state & State_MouseOver)) {
            if (const auto* bo = qstyleoption_cast<const QStyleOptionButton*>(opt)) {
                // The option is const, so the hover flag goes on a copy.
                QStyleOptionButton hovered = *bo;
                hovered.state |= State_MouseOver;
                QProxyStyle::drawControl(element, &hovered, p, w);
                return;
            }
        }
    }
    QProxyStyle::drawControl(element, opt, p, w);
}

void TovakStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* opt, QPainter* p, const QWidget* w) const {
    if ((element == PE_PanelLineEdit || element == PE_FrameLineEdit) && themedField(w)) {
        const ThemeEnvironment& env = themeEnvironment(w);
        const TextFieldLook look = textFieldLook(env.theme());
        const QRectF r(opt->rect);
        if (look != TextFieldLook::system) {
            if (element == PE_FrameLineEdit) return; // the panel draws the frame too
            // The painter is shared with later drawing, so the antialiasing hint must not outlast
            // the field.
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            switch (look) {
            case TextFieldLook::square:
                p->fillRect(r, env.color(ThemeToken::card));
                ThemePainter::strokeInside(*p, r, 0, env.color(ThemeToken::border), 1.5);
                break;
            case TextFieldLook::terrazzo:
                p->fillPath(ThemePainter::roundedRect(r, env.style().controlRadius), env.color(ThemeToken::card));
                ThemePainter::paintEditorFrame(*p, r, env);
                break;
            case TextFieldLook::glass:
                p->fillPath(ThemePainter::capsule(r), env.color(ThemeToken::foreground, 0.035));
                // Half the height as radius follows the capsule's round ends: 14 for a field 28
                // high.
                ThemePainter::strokeInside(*p, r, r.height() / 2, env.color(ThemeToken::border), 1);
                break;
            case TextFieldLook::system: break;
            }
            p->restore();
            return;
        }
    }
    if (element == PE_PanelItemViewItem) {
        if (const auto* vo = qstyleoption_cast<const QStyleOptionViewItem*>(opt)) {
            const QWidget* view = w;
            const ThemeEnvironment& env = themeEnvironment(w);
            const bool focused = view && view->hasFocus();
            const bool inset = view && view->property("tovakRowInset").toBool();
            // Returning after this keeps the base from painting its own selection over the
            // theme's.
            ThemePainter::paintSelectedRowBackground(*p, QRectF(vo->rect), env, vo->state & State_Selected, focused, inset);
            return;
        }
    }
    QProxyStyle::drawPrimitive(element, opt, p, w);
}

void TovakStyle::drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p, const QWidget* w) const {
    if (const QStyleOptionToolButton* tb = cc == CC_ToolButton ? arrowAfterTitle(opt, w) : nullptr) {
        // The face over the whole button, then the title in what the arrow leaves, then the arrow.
        QStyleOptionToolButton face(*tb);
        // Without the menu flag the base draws no arrow of its own, and without text and icon it
        // draws the bare face.
        face.features &= ~QStyleOptionToolButton::HasMenu;
        face.text.clear();
        face.icon = QIcon();
        QProxyStyle::drawComplexControl(cc, &face, p, w);
        const int frame = pixelMetric(PM_DefaultFrameWidth, tb, w);
        const int room = menuArrowSize + menuArrowGap;
        QStyleOptionToolButton label(*tb);
        label.features &= ~QStyleOptionToolButton::HasMenu;
        // For a button 100 by 24 at the origin with a frame of 1, the label runs from x = 1 to 86
        // and the arrow from 88 to 95.
        label.rect = tb->rect.adjusted(frame, frame, -frame - room, -frame);
        drawControl(CE_ToolButtonLabel, &label, p, w);
        QStyleOption arrow(*tb);
        // The centre of an even height rounds down, which the added 1 makes up for: with a height
        // of 24 the centre is 11, and the arrow covers rows 8 to 15.
        arrow.rect = QRect(label.rect.right() + menuArrowGap / 2, tb->rect.center().y() - menuArrowSize / 2 + 1,
                           menuArrowSize, menuArrowSize);
        drawPrimitive(PE_IndicatorArrowDown, &arrow, p, w);
        return;
    }
    QProxyStyle::drawComplexControl(cc, opt, p, w);
}

QSize TovakStyle::sizeFromContents(ContentsType type, const QStyleOption* opt, const QSize& size, const QWidget* w) const {
    if (type == CT_ToolButton && arrowAfterTitle(opt, w)) {
        const QSize base = QProxyStyle::sizeFromContents(type, opt, size, w);
        return {base.width() + menuArrowSize + menuArrowGap, base.height()};
    }
    if (type == CT_PushButton && themedButton(w)) {
        const ThemeEnvironment& env = themeEnvironment(w);
        const ButtonLook look = lookFor(w, env);
        if (look != ButtonLook::system) {
            const auto* bo = qstyleoption_cast<const QStyleOptionButton*>(opt);
            ButtonState st = stateFor(w, opt, env);
            // Measured at rest, so the size hint does not change while a hover or press is
            // running.
            st.hovered = st.pressed = 0;
            const QSizeF s = buttonSize(buttonFace(look, env.definition(), env.dark(), st), bo ? bo->text : QString());
            return s.toSize();
        }
    }
    if (type == CT_LineEdit && themedField(w)) {
        const TextFieldLook look = textFieldLook(themeEnvironment(w).theme());
        if (look != TextFieldLook::system) {
            const QMarginsF pad = textFieldPadding(look);
            const QFontMetrics fm(w->font());
            // Width is the content plus padding, but height comes from the font alone: under
            // glass, content 120 wide with a font 16 high gives 142 by 26.
            return QSize(size.width() + int(pad.left() + pad.right()), fm.height() + int(pad.top() + pad.bottom()));
        }
    }
    return QProxyStyle::sizeFromContents(type, opt, size, w);
}

QRect TovakStyle::subElementRect(SubElement element, const QStyleOption* opt, const QWidget* w) const {
    if (element == SE_LineEditContents && themedField(w)) {
        const TextFieldLook look = textFieldLook(themeEnvironment(w).theme());
        if (look != TextFieldLook::system) {
            const QMarginsF pad = textFieldPadding(look);
            // Takes off the padding that sizeFromContents added: under glass, 142 by 26 leaves 120
            // by 16 for the text.
            return opt->rect.marginsRemoved(QMargins(int(pad.left()), int(pad.top()), int(pad.right()), int(pad.bottom())));
        }
    }
    return QProxyStyle::subElementRect(element, opt, w);
}

} // namespace tovak
