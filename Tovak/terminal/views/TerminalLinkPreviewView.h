#pragma once
// The small card over a hovered link to a project file: the path and its summary on top, up to
// ten lines (changed lines marked and tinted, or the file's text around the named line), and
// what a Ctrl-click does. It floats in its own frameless tool window so the terminal pane's edges
// never clip it, and it never takes the keyboard from the terminal.
#include "Tovak/terminal/TerminalLinkPreview.h"

#include <QWidget>

namespace tovak {

class TerminalLinkPreviewView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 440;

    explicit TerminalLinkPreviewView(QWidget* parent = nullptr);

    const TerminalLinkPreview& preview() const { return preview_; }
    void setPreview(const TerminalLinkPreview& preview);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int lineHeight() const;
    TerminalLinkPreview preview_;
};

} // namespace tovak
