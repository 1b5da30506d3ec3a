#pragma once
// The stash sheet: a field for the note and the button that parks every change; then the list of
// parked changes, newest first, each with what restoring it would do (files, predicted
// conflicts, or why it cannot be restored now) and the buttons to restore, show and drop it.
// "查看" shows the stash's files as a patch below the list. "完成" and Esc close the sheet.
#include <QWidget>

#include <memory>
#include <string>

namespace tovak {

class TovakModel;

class StashSheet final : public QWidget {
    Q_OBJECT
public:
    explicit StashSheet(TovakModel& model, QWidget* parent = nullptr);
    ~StashSheet() override;
    void refresh();
    // Shows the patch of one stash below the list.
    void show(const std::string& id);
    QSize sizeHint() const override { return {620, 560}; }

protected:
    void keyPressEvent(class QKeyEvent* event) override;

private:
    TovakModel& model_;
    struct Controls;
    std::unique_ptr<Controls> controls_;
};

} // namespace tovak
