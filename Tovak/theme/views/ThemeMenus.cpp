/*
 * Fills the theme menu and the Markdown reading menu from their settings and writes choices back.
 * Each populate() clears its menu and builds it anew from the current values; attach() and add()
 * run it once at once and again on every aboutToShow, so a change made elsewhere shows up the next
 * time the menu opens. The actions hold the settings object by reference, so it must outlive the
 * menu. Exclusive choices go through choice(), while on/off items connect to toggled directly.
 */
#include "Tovak/theme/views/ThemeMenus.h"

#include "Tovak/layout/PerfLog.h"

#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QActionGroup>
#include <QMenu>

#include <functional>

namespace tovak {

namespace {

// A checkable item in an exclusive group: choosing the checked one keeps it checked, and the
// setter runs only for a different value.
template <typename T>
QAction* choice(QMenu* menu, QActionGroup* group, const QString& label, const T& value, const T& current,
                std::function<void(const T&)> set) {
    QAction* a = menu->addAction(label);
    a->setCheckable(true);
    a->setChecked(value == current);
    group->addAction(a);
    // The value current when the menu was built is captured, so the comparison relies on the menu
    // being rebuilt before each opening. With the menu as context, the connection also ends when
    // the menu goes.
    QObject::connect(a, &QAction::triggered, menu, [value, current, set] {
        if (!(value == current)) set(value);
    });
    return a;
}

// The menu is the group's parent, so callers need not delete it.
QActionGroup* exclusive(QMenu* menu) {
    auto* g = new QActionGroup(menu);
    g->setExclusive(true);
    return g;
}

} // namespace

// Rebuilds the whole menu. The value of dark affects only the wording of the terrazzo material
// line; what is checked comes from the settings.
void ThemeMenuItems::populate(QMenu* menu, ThemeSettings& s, bool dark) {
    PerfLog::shared().countBody("ThemeMenuItems");
    menu->clear();
    menu->setToolTipsVisible(true);

    menu->addSection(QStringLiteral("明暗"));
    auto* appearance = exclusive(menu);
    const TovakAppearance currentAppearance = s.appearance();
    const std::pair<TovakAppearance, const char*> appearances[] = {
        {TovakAppearance::system, "跟随系统"}, {TovakAppearance::light, "浅色"}, {TovakAppearance::dark, "深色"}};
    for (const auto& [value, label] : appearances)
        choice<TovakAppearance>(menu, appearance, QString::fromUtf8(label), value, currentAppearance,
                                [&s](const TovakAppearance& v) { s.setAppearance(v); });

    menu->addSection(QStringLiteral("主题"));
    auto* themes = exclusive(menu);
    const TovakTheme currentTheme = s.theme();
    for (const TovakTheme& t : TovakTheme::allCases()) {
        // Title and tooltip come from the theme's definition, while the object name uses the raw
        // value and so does not depend on the displayed text.
        const ThemeDefinition& d = t.resolvedDefinition();
        QAction* a = choice<TovakTheme>(menu, themes, QString::fromStdString(d.title), t, currentTheme,
                                        [&s](const TovakTheme& v) { s.setTheme(v); });
        a->setToolTip(QString::fromStdString(d.detail));
        a->setObjectName(QStringLiteral("theme-") + QString::fromStdString(t.rawValue()));
    }

    // Present only while the chosen theme has a companion. After a switch of theme the section
    // appears or goes at the next rebuild.
    if (currentTheme.resolvedDefinition().style.companion) {
        menu->addSection(QStringLiteral("陪伴"));
        QAction* a = menu->addAction(QStringLiteral("陪伴动画"));
        a->setObjectName(QStringLiteral("companion-motion"));
        a->setCheckable(true);
        // Checked before toggled is connected. In the other order, filling the menu would itself
        // write the setting. The glass item below follows the same order.
        a->setChecked(s.companionMotion());
        a->setToolTip(QStringLiteral("Tovak 在 AI 标签页和收工页会动；关掉后只换表情。状态栏里的 Tovak 始终不动，文字总会说明发生了什么。"));
        QObject::connect(a, &QAction::toggled, menu, [&s](bool on) { s.setCompanionMotion(on); });
    }

    menu->addSection(QStringLiteral("材质"));
    // Terrazzo is drawn opaque, so in place of the glass switch it gets a line that only names its
    // material.
    if (currentTheme.rawValue() != "terrazzo") {
        QAction* a = menu->addAction(QStringLiteral("玻璃材质"));
        a->setObjectName(QStringLiteral("glass-surfaces"));
        a->setCheckable(true);
        a->setChecked(s.glassSurfaces());
        a->setToolTip(QStringLiteral("整个窗口透出模糊的桌面，各个块浮在上面，浮层带玻璃边缘。关掉后用主题实色；系统「降低透明度」或「增强对比度」打开时总是实色。"));
        QObject::connect(a, &QAction::toggled, menu, [&s](bool on) { s.setGlassSurfaces(on); });
    } else {
        QAction* a = menu->addAction(dark ? QStringLiteral("哑光石墨") : QStringLiteral("柔光石墨"));
        a->setObjectName(QStringLiteral("terrazzo-material"));
        // A disabled, uncheckable line, so the check mark is an icon, tinted with the menu's own
        // text colour.
        a->setIcon(ThemeIcons::icon(QStringLiteral("checkmark"), menu->palette().color(QPalette::Text)));
        a->setEnabled(false);
    }
}

void ThemeMenuItems::attach(QMenu* menu, ThemeSettings& settings) {
    // The appearance is read inside the handler and not captured, so a menu attached in light mode
    // is right after a change to dark.
    QObject::connect(menu, &QMenu::aboutToShow, menu,
                     [menu, &settings] { populate(menu, settings, themeEnvironment(menu).dark()); });
    populate(menu, settings, themeEnvironment(menu).dark());
}

// Works like the theme menu, with three independent groups. Each stored value is compared for
// equality with the listed ones: a size of 17 checks "17 pt", while 16.5 checks nothing.
void MarkdownReadingMenu::populate(QMenu* menu, MarkdownReadingSettings& s) {
    PerfLog::shared().countBody("MarkdownReadingMenu");
    menu->clear();
    menu->addSection(QStringLiteral("字体"));
    auto* families = exclusive(menu);
    const std::string family = s.markdownFontFamily();
    const std::pair<const char*, const char*> fonts[] = {{"", "系统字体"}, {"serif", "系统衬线"}, {"PingFang SC", "苹方"}};
    for (const auto& [value, label] : fonts)
        choice<std::string>(menu, families, QString::fromUtf8(label), value, family,
                            [&s](const std::string& v) { s.setMarkdownFontFamily(v); });

    menu->addSection(QStringLiteral("字号"));
    auto* sizes = exclusive(menu);
    const double size = s.markdownFontSize();
    for (double value : {15.0, 16.0, 17.0, 18.0, 20.0})
        choice<double>(menu, sizes, QStringLiteral("%1 pt").arg(qint64(value)), value, size,
                       [&s](const double& v) { s.setMarkdownFontSize(v); });

    menu->addSection(QStringLiteral("阅读宽度"));
    auto* widths = exclusive(menu);
    const double width = s.markdownReadingWidth();
    const std::pair<double, const char*> choices[] = {{640, "窄（640）"}, {720, "标准（720）"}, {860, "宽（860）"}, {0, "不限"}};
    for (const auto& [value, label] : choices)
        choice<double>(menu, widths, QString::fromUtf8(label), value, width,
                       [&s](const double& v) { s.setMarkdownReadingWidth(v); });
    // An exclusive group always checks something once clicked; a stored value that is in no list
    // shows no check, so no group may pick one on its own.
    for (QActionGroup* g : {families, sizes, widths})
        g->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
}

// Adds the submenu to the parent, which owns it; the returned pointer is for further use, not for
// deleting.
QMenu* MarkdownReadingMenu::add(QMenu* parent, MarkdownReadingSettings& settings) {
    QMenu* menu = parent->addMenu(QStringLiteral("Markdown 正文"));
    menu->setObjectName(QStringLiteral("markdown-reading-menu"));
    menu->menuAction()->setToolTip(QStringLiteral("只影响 Markdown 阅读视图；编辑（源码）和代码块仍用编辑器的代码字体。"));
    // Set once here, as populate() clears the actions but not this property of the menu.
    menu->setToolTipsVisible(true);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, &settings] { populate(menu, settings); });
    populate(menu, settings);
    return menu;
}

} // namespace tovak
