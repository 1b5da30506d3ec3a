#pragma once
// The pull sheet: while the remote is fetched and the pull planned, a waiting line; then how far
// the branch is behind and ahead of its upstream, the choice of fast-forward, rebase or merge,
// the exact git command that will run, and why the chosen way cannot run now. "拉取" runs the
// plan (refused by its fingerprint when the repository moved meanwhile); "取消" and Esc close.
#include <QWidget>

#include <memory>

namespace tovak {

class TovakModel;

class PullSheet final : public QWidget {
    Q_OBJECT
public:
    explicit PullSheet(TovakModel& model, QWidget* parent = nullptr);
    ~PullSheet() override;
    void refresh();
    QSize sizeHint() const override { return {520, 320}; }

protected:
    void keyPressEvent(class QKeyEvent* event) override;

private:
    TovakModel& model_;
    struct Controls;
    std::unique_ptr<Controls> controls_;
};

} // namespace tovak
