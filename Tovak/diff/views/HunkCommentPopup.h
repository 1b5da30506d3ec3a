#pragma once
// The comment composer of a hunk bar: a popup standing above the bar's comment button, its
// arrow on the bottom edge pointing at it, with a title (the file and "整块" or the count of
// selected lines), a text field and "取消" / "添加". Adding hands the text on and closes; the
// review comment itself is made by the owner.
#include <QFrame>

#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace tovak {

class HunkCommentPopup : public QFrame {
    Q_OBJECT
public:
    HunkCommentPopup(const QString& title, std::function<void(const QString&)> add, QWidget* parent);
    // Shows the popup above `anchor` (global coordinates), its arrow at the anchor's centre.
    void openAbove(const QRect& anchor);
    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* addButton() const { return add_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::function<void(const QString&)> onAdd_;
    QPlainTextEdit* editor_;
    QPushButton* add_;
    double arrowX_ = 0;
};

} // namespace tovak
