#pragma once
// The remotes sheet: every remote with its (masked) address, a field to change an address, the
// removal (undoable: the removal keeps everything it takes), and the form that adds a remote with
// the hint for what was typed. "完成" and Esc close it by clearing the model's flag.
#include <QWidget>

#include <memory>

namespace tovak {

class TovakModel;

class RemotesSheet final : public QWidget {
    Q_OBJECT
public:
    explicit RemotesSheet(TovakModel& model, QWidget* parent = nullptr);
    ~RemotesSheet() override;
    void refresh();
    QSize sizeHint() const override { return {560, 420}; }

protected:
    void keyPressEvent(class QKeyEvent* event) override;

private:
    void updateHint();
    TovakModel& model_;
    struct Controls;
    std::unique_ptr<Controls> controls_;
};

} // namespace tovak
