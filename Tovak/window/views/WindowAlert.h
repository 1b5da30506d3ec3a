#pragma once
// The window's confirmations and small prompts (a project's removal, its emoji, a worktree
// clean-up): an alert overlay with a title, an optional field, the message, "取消" and the
// confirming button. It closes only by its buttons or Escape (which answers as "取消"), never by
// a click outside; closing runs `onClose` once, after `onConfirm` when confirmed.
#include <QString>

#include <functional>

class QWidget;

namespace tovak {

class SheetOverlay;

struct WindowAlert {
    QString title;
    QString message;
    QWidget* body = nullptr;  // shown between the title and the message
    QString confirm;
    bool destructive = false;
    std::function<void()> onConfirm;
    std::function<void()> onClose;

    SheetOverlay* present(QWidget* window) const;
};

} // namespace tovak
