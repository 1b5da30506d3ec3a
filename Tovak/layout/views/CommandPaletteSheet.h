#pragma once
// The command palette's sheet: a search field over 380 points of ranked rows, 680 points wide.
// The root view shows it in its SheetOverlay while the model's `showPalette` is set; each time it
// is shown it starts over from the model's prepared items and a copy of the usage records, so the
// last query or highlight never carries over. Typing, the arrow keys, Return, a click and Escape
// go to CommandPaletteState; a pick dismisses the sheet first and then hands the entry to the
// model's palette (which records it and acts a turn later). Rows are painted, not widgets: the
// list is bounded (61 rows) but rebuilt on every keystroke.
#include "Tovak/layout/CommandPaletteState.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;

namespace tovak {

class TovakModel;
class PaletteRows;

class CommandPaletteSheet final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 680;
    static constexpr int resultHeight = 380;
    static constexpr const char* placeholder =
        "文件、标题、待办、提交、命令……（> 命令 · # 标题 · [ 待办 · @ 提交）";

    // Over the model: its palette's items and pick handler; dismissing clears `showPalette`.
    explicit CommandPaletteSheet(TovakModel& model, QWidget* parent = nullptr);

    // Over given inputs (previews and tests). `items` must outlive the sheet.
    struct Inputs {
        std::function<const std::vector<PaletteItem>&()> items;
        std::function<PaletteUsage()> usage;
        std::function<void(const PaletteItem&)> onPick;
        std::function<void()> dismiss;
        std::function<std::chrono::system_clock::time_point()> now;
    };
    explicit CommandPaletteSheet(Inputs inputs, QWidget* parent = nullptr);
    ~CommandPaletteSheet() override;

    // Starts over: empty query, first row highlighted, the field focused.
    void reset();

    const CommandPaletteState* state() const { return state_.get(); }
    QLineEdit* field() const { return field_; }
    // The row at a point of the result area's viewport, -1 for none.
    int rowAt(const QPoint& viewportPoint) const;
    QWidget* resultViewport() const;
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void queryEdited(const QString& text);
    void updateRows();

    Inputs inputs_;
    std::unique_ptr<CommandPaletteState> state_;
    QLineEdit* field_ = nullptr;
    PaletteRows* rows_ = nullptr;
};

} // namespace tovak
