/*
 * Builds a tabbed settings page over the model and keeps the two in step in both directions. A
 * user's change runs the control's slot, which writes the model at once. A change to an observed
 * property runs refresh(), which puts the model's values back into the controls with their signals
 * blocked, so the loop ends there. The constructor must create the controls before the observer
 * and the first refresh(), which uses them without null checks. The sheet does not hide itself:
 * the done buttons and Esc clear `showSettings` and leave the closing to whoever reads that flag.
 */
#include "Tovak/shell/views/SettingsSheet.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/views/IdeaHotKeyRecorder.h"
#include "Tovak/shell/views/ModelThemeSettings.h"
#include "Tovak/theme/ThemeDefinition.h"
#include "Tovak/theme/views/ThemeMenus.h"
#include "Tovak/theme/views/ThemedSegmented.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovak {

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// Makes a small dimmed note at 0.85 of the label's own size, so 10 points become 8.5. The colour
// is a palette role, not a fixed value, so it follows the palette in use. The label starts without
// a parent and gets one from the layout it is added to.
QLabel* caption(const char* utf8) {
    auto* label = new QLabel(text(utf8));
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Pointers to the controls that refresh() fills again; the widget tree owns the widgets. A control
// that needs no refill, such as the reading menu's button, has no entry.
struct SettingsSheet::Controls {
    ThemedSegmented* appearance = nullptr;
    QToolButton* themeMenu = nullptr;
    QCheckBox* glass = nullptr;
    QLabel* fontSizeLabel = nullptr;
    QSpinBox* fontSize = nullptr;
    QCheckBox* wrap = nullptr;
    QCheckBox* blame = nullptr;
    QCheckBox* keepTerminals = nullptr;
};

SettingsSheet::SettingsSheet(TovakModel& model, QWidget* parent)
    : QWidget(parent), model_(model), themeSettings_(std::make_unique<ModelThemeSettings>(model)),
      controls_(std::make_unique<Controls>()) {
    setObjectName("settings-sheet");
    setFixedWidth(680);
    setMinimumHeight(560);
    setMaximumHeight(760);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName("settings-tabs");
    outer->addWidget(tabs);
    Controls& c = *controls_;
    TovakModel* m = &model_;

    // Adds a tab and returns its form, so the caller only adds rows. The stretch between form and
    // footer keeps the rows at the top and the footer at the bottom whatever the height. Each call
    // makes its own done button, so several widgets share the name `settings-done` and a lookup by
    // name must start from one page.
    auto page = [this, tabs](const char* label, const char* title) {
        auto* widget = new QWidget;
        auto* stack = new QVBoxLayout(widget);
        stack->setContentsMargins(20, 20, 20, 20);
        stack->setSpacing(18);
        auto* heading = new QLabel(text(title));
        QFont font = heading->font();
        font.setPointSizeF(font.pointSizeF() * 1.4);
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        stack->addWidget(heading);
        auto* form = new QFormLayout;
        stack->addLayout(form);
        stack->addStretch(1);
        auto* footer = new QHBoxLayout;
        QLabel* saved = caption("偏好自动保存。AI 设置需点保存。");
        saved->setWordWrap(false);
        footer->addWidget(saved);
        footer->addStretch(1);
        auto* done = new QPushButton(text("完成"));
        done->setObjectName("settings-done");
        connect(done, &QPushButton::clicked, this, [this] { model_.settings.showSettings = false; });
        footer->addWidget(done);
        stack->addLayout(footer);
        tabs->addTab(widget, text(label));
        return form;
    };

    QFormLayout* look = page("外观", "外观");
    // The choices travel as ints inside QVariant: refresh() selects by the same int form and the
    // slot casts it back. A new TovakAppearance value needs an entry here before the user can pick
    // it.
    c.appearance = new ThemedSegmented({{QVariant(int(TovakAppearance::system)), text("跟随系统")},
                                        {QVariant(int(TovakAppearance::light)), text("浅色")},
                                        {QVariant(int(TovakAppearance::dark)), text("深色")}},
                                       QVariant(int(model_.settings.appearance.get())));
    c.appearance->setObjectName("settings-appearance");
    connect(c.appearance, &ThemedSegmented::selectionChanged, this,
            [m](const QVariant& value) { m->settings.appearance = TovakAppearance(value.toInt()); });
    look->addRow(text("明暗"), c.appearance);
    // The button gets no text here, because refresh() writes it together with the current theme's
    // title.
    c.themeMenu = new QToolButton;
    c.themeMenu->setObjectName("settings-theme-menu");
    c.themeMenu->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(c.themeMenu);
    ThemeMenuItems::attach(menu, *themeSettings_);
    c.themeMenu->setMenu(menu);
    look->addRow(c.themeMenu);
    c.glass = new QCheckBox(text("使用玻璃导航表面"));
    connect(c.glass, &QCheckBox::toggled, this, [m](bool on) { m->settings.glassSurfaces = on; });
    look->addRow(c.glass);
    look->addRow(caption("辅助功能的减少透明度和增强对比度设置会优先使用实色表面。"));

    QFormLayout* editor = page("编辑器", "编辑器与阅读");
    c.fontSize = new QSpinBox;
    c.fontSize->setRange(10, 32);
    c.fontSize->setObjectName("settings-font-size");
    c.fontSizeLabel = new QLabel;
    connect(c.fontSize, &QSpinBox::valueChanged, this, [m](int value) { m->settings.editorFontSize = double(value); });
    editor->addRow(c.fontSizeLabel, c.fontSize);
    c.wrap = new QCheckBox(text("编辑器自动换行"));
    connect(c.wrap, &QCheckBox::toggled, this, [m](bool on) {
        // The preference is a plain field: the editors and the save are told by hand.
        m->preferences.editorWrapLines = on;
        m->applyEditorPresentation();
        m->scheduleSave();
    });
    editor->addRow(c.wrap);
    c.blame = new QCheckBox(text("在光标所在行显示最后修改人"));
    connect(c.blame, &QCheckBox::toggled, this, [m](bool on) { m->settings.editorLineBlame = on; });
    editor->addRow(c.blame);
    editor->addRow(caption("光标停下后，在这一行末尾用淡色字写出最后改它的人、时间和提交说明；点它可以看这次提交。"));
    auto* reading = new QToolButton;
    reading->setText(text("Markdown 阅读排版"));
    reading->setPopupMode(QToolButton::InstantPopup);
    auto* readingMenu = new QMenu(reading);
    // Runs at each opening, so the menu is built from the settings of that moment. That is why the
    // Markdown properties need no place in the observer's list below.
    connect(readingMenu, &QMenu::aboutToShow, this, [this, readingMenu] { MarkdownReadingMenu::populate(readingMenu, *themeSettings_); });
    reading->setMenu(readingMenu);
    editor->addRow(reading);
    editor->addRow(caption("Markdown 阅读字体、字号和宽度独立于代码编辑器，可按长文阅读习惯调整。"));
    editor->addRow(text("随手记快捷键"), new IdeaHotKeyRecorder(model_));
    editor->addRow(caption("在任何 App 里按它，弹出一个小编辑框，记下的内容实时存进当前项目的 ideas/ 文件夹；按 Esc 或再按一次收起。"));

    QFormLayout* terminal = page("终端", "终端");
    c.keepTerminals = new QCheckBox(text("退出 Tovak 后终端继续运行"));
    connect(c.keepTerminals, &QCheckBox::toggled, this, [m](bool on) { m->settings.keepTerminalsRunning = on; });
    terminal->addRow(c.keepTerminals);
    terminal->addRow(caption("关掉后，退出 Tovak 会结束所有终端。"));

    // Made without page(), so this tab has no footer and no done button; Esc still closes the
    // sheet from here.
    auto* ai = new QLabel(text("AI 设置"));
    ai->setAlignment(Qt::AlignCenter);
    tabs->addTab(ai, text("AI"));

    // Extend this list together with refresh(): a property shown there but not observed would go
    // stale on screen when something else changes it. The sheet is the observer's parent and
    // deletes it.
    observer_ = new ModelObserver(model_,
                                  {PropertyId::appearance, PropertyId::theme, PropertyId::glassSurfaces,
                                   PropertyId::editorFontSize, PropertyId::editorWorkspace, PropertyId::editorLineBlame,
                                   PropertyId::keepTerminalsRunning},
                                  [this] { refresh(); }, this);
    // Supplies the first values, since the controls other than the appearance choice were created
    // without the model's state.
    refresh();
}

// Defined here and not in the header, because the unique_ptr members need the complete types of
// Controls and ModelThemeSettings to delete them.
SettingsSheet::~SettingsSheet() = default;

void SettingsSheet::refresh() {
    Controls& c = *controls_;
    // Without the blockers, setting a control would run its slot and write the model again from
    // inside a refresh; for line wrapping that would also reapply the editors and schedule a save.
    // They unblock when the function returns.
    const QSignalBlocker blockers[] = {QSignalBlocker(c.appearance), QSignalBlocker(c.glass), QSignalBlocker(c.fontSize),
                                       QSignalBlocker(c.wrap), QSignalBlocker(c.blame), QSignalBlocker(c.keepTerminals)};
    c.appearance->setSelection(QVariant(int(model_.settings.appearance.get())));
    c.themeMenu->setText(text("配色主题 · ") + QString::fromStdString(model_.settings.theme.get().resolvedDefinition().title));
    c.glass->setChecked(model_.settings.glassSurfaces);
    // The spin box holds whole numbers from 10 to 32. A stored 13.5 shows as 13 and a stored 8
    // puts the box at 10, but with signals blocked neither shown number is written back to the
    // model.
    const int size = int(model_.settings.editorFontSize.get());
    c.fontSize->setValue(size);
    c.fontSizeLabel->setText(text("编辑器字号：") + QString::number(size));
    c.wrap->setChecked(model_.wrapLines());
    c.blame->setChecked(model_.settings.editorLineBlame);
    c.keepTerminals->setChecked(model_.settings.keepTerminalsRunning);
}

// Returning without the base call leaves the event accepted, so Esc does not travel on to the
// parent widget. Other keys go to QWidget, which ignores them and so lets the parent have them.
void SettingsSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        model_.settings.showSettings = false;
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tovak
