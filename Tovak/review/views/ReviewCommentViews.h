#pragma once
// The two small views of review comments. Neither touches the model: the host passes the data in
// and takes the user's decision through the callbacks.
// - ReviewCommentComposer: a title, a text area that takes the focus as soon as it is shown, a
//   hint and the buttons "取消" (Esc) and "添加评论" (Ctrl+Return), the latter disabled while the
//   text is blank. The text goes to `onAdd` exactly as typed; the host closes the composer.
// - ReviewCommentRow: one stored comment with its lines, badges for an agent's reply and an
//   outdated anchor, its text, the reply, and one button that removes it (delete, or confirm
//   an addressed comment).
#include "Tovak/workspace/ReviewRecords.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tovak {

class ReviewCommentComposer : public QWidget {
    Q_OBJECT
public:
    ReviewCommentComposer(QString title, std::function<void(const QString&)> onAdd, std::function<void()> onCancel,
                          QWidget* parent = nullptr);
    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(QKeyEvent* event);
    void updateAdd();
    void submit();
    std::function<void(const QString&)> onAdd_;
    std::function<void()> onCancel_;
    QPlainTextEdit* editor_;
    QPushButton* add_;
    QPushButton* cancel_;
};

class ReviewCommentRow : public QWidget {
    Q_OBJECT
public:
    ReviewCommentRow(ReviewComment comment, std::function<void()> onDelete, QWidget* parent = nullptr);
    QLabel* header() const { return header_; }
    QLabel* body() const { return body_; }
    QLabel* reply() const { return reply_; }  // null without an agent's reply
    QToolButton* button() const { return button_; }
    // The badges shown, in order ("AI 说已处理", "已过时").
    QStringList badges() const { return badges_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ReviewComment comment_;
    QLabel* header_;
    QLabel* body_;
    QLabel* reply_ = nullptr;
    QToolButton* button_;
    QStringList badges_;
};

} // namespace tovak
