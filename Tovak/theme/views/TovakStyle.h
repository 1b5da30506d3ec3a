#pragma once
// The app's widget style: Fusion underneath, with the themes' own looks for push buttons (the
// themed default button and, for buttons marked prominent, the primary-action button), line
// edits (the themed text field) and item-view selection (the theme's selected row). Colours come
// from the environment of the widget being drawn (ThemeScope), so one style instance serves every
// theme at once; everything else Fusion draws from the theme's QPalette.
#include "Tovak/theme/TovakTheme.h"
#include "Tovak/theme/views/ButtonFace.h"

#include <QMarginsF>
#include <QProxyStyle>

#include <optional>

namespace tovak {

enum class TextFieldLook { square, terrazzo, glass, system };
TextFieldLook textFieldLook(const TovakTheme& theme);
// The padding the look adds around the field's text (none for the platform field).
QMarginsF textFieldPadding(TextFieldLook look);

// Marks a line edit to take the theme's text-field look (square card, terrazzo card, glass
// capsule); unmarked fields stay the platform's field in the theme's palette.
void setThemedTextField(QWidget* field, bool on = true);
bool isThemedTextField(const QWidget* field);

// Marks a tool button whose whole face opens its menu to draw the menu's arrow after its title,
// centred, with room for it in the size (the base style draws it in the corner, over the title).
void setMenuArrowAfterTitle(QWidget* button, bool on = true);

// The face the style paints for push button `w` now, or nothing when the platform's own button
// (Fusion) draws it.
std::optional<ButtonFace> themedButtonFace(const QWidget* w, const QStyleOption* option);

class TovakStyle : public QProxyStyle {
    Q_OBJECT
public:
    TovakStyle();
    // Installs the style on the application (once).
    static void install();

    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
};

} // namespace tovak
