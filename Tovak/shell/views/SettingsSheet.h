#pragma once
// The settings sheet: appearance, editor and reading, terminals, and the AI tab. Every control
// reads and writes a model property, so a change made elsewhere (the theme menu) shows here at once
// and each change is saved by the model's debounced save; there is no apply step. "完成" and Esc
// close the sheet by clearing the model's flag.
#include <QWidget>

namespace tovak {

class ModelObserver;
class ModelThemeSettings;
class TovakModel;

class SettingsSheet final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSheet(TovakModel& model, QWidget* parent = nullptr);
    ~SettingsSheet() override;

    void refresh();
    // 680 wide, ideally 640 high.
    QSize sizeHint() const override { return {680, 640}; }

protected:
    void keyPressEvent(class QKeyEvent* event) override;

private:
    TovakModel& model_;
    std::unique_ptr<ModelThemeSettings> themeSettings_;
    ModelObserver* observer_ = nullptr;
    struct Controls;
    std::unique_ptr<Controls> controls_;
};

} // namespace tovak
