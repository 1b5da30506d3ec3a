/*
 * Binds two widgets to shared model settings in both directions. A user's choice is written to the
 * model, and an observer on that one property calls refresh(), which copies the model's value back
 * into the widget. Each constructor ends with refresh() to show the stored value from the start.
 */
#include "Tovak/diff/views/DiffSettingsControls.h"

#include "Tovak/diff/DiffLayout.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemedSegmented.h"

#include <QHBoxLayout>

namespace tovak {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

DiffLayoutPicker::DiffLayoutPicker(TovakModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("diff-layout-picker"));
    setAccessibleName(objectName());
    std::vector<ThemedSegmented::Option> options;
    for (DiffLayout layout : {DiffLayout::automatic, DiffLayout::sideBySide, DiffLayout::unified})
        options.push_back({QVariant(static_cast<int>(layout)), q(title(layout))});
    segments_ = new ThemedSegmented(std::move(options), QVariant(), this);
    segments_->setFillsWidth(false);
    segments_->setToolTip(QStringLiteral("自动：按差异区宽度选择并排或统一"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(segments_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(segments_, &ThemedSegmented::chosen, this,
            [this](const QVariant& value) { model_.settings.diffLayout = static_cast<DiffLayout>(value.toInt()); });
    // Comes after segments_ is built, because refresh() uses it.
    observer_ = new ModelObserver(model_, {PropertyId::diffLayout}, [this] { refresh(); }, this);
    refresh();
}

void DiffLayoutPicker::refresh() { segments_->setSelection(QVariant(static_cast<int>(model_.settings.diffLayout.get()))); }

WhitespaceFoldToggle::WhitespaceFoldToggle(TovakModel& model, QWidget* parent)
    : QCheckBox(QStringLiteral("折叠空白改动"), parent), model_(model) {
    setObjectName(QStringLiteral("diff-fold-whitespace"));
    setAccessibleName(objectName());
    setFont(ThemeFonts::systemFont(10));
    setToolTip(QStringLiteral("只改了缩进、空格或换行的块收成一行；照样能看、能收下"));
    // Connected before the first refresh(), so a stored "on" makes setChecked() emit toggled and
    // writes the same value back, which changes nothing.
    connect(this, &QCheckBox::toggled, this, [this](bool on) { model_.settings.foldWhitespace = on; });
    observer_ = new ModelObserver(model_, {PropertyId::foldWhitespace}, [this] { refresh(); }, this);
    refresh();
}

void WhitespaceFoldToggle::refresh() {
    const bool on = model_.settings.foldWhitespace;
    // Acts only on a real difference, so a refresh caused by the user's own click stops here.
    if (isChecked() != on) setChecked(on);
}

} // namespace tovak
