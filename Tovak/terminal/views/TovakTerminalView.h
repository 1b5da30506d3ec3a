#pragma once
// The widget of a terminal card: paints a TerminalEmulator's cell grid (colours, bold, italic,
// underline, wide characters, cursor, selection, scroll-back) and turns keys, the mouse and pastes
// into the emulator's input. The emulator belongs to the card (TerminalSession), which outlives
// this view; the view only reads it and feeds it user input. Holding Ctrl over a link reports it
// through onHoverLink once per link; Ctrl-click opens it through onOpenLink. The preview of a
// hovered link, shown here when asked, closes as the pointer leaves the link.
//
// Colours come from a TerminalPalette set by whoever owns the theme; nothing here hard-codes one.
#include "Tovak/terminal/TerminalEmulator.h"
#include "Tovak/terminal/TerminalPalette.h"
#include "Tovak/terminal/views/TerminalLinkPreviewView.h"

#include <QElapsedTimer>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace tovak {

class TovakTerminalView : public QWidget {
    Q_OBJECT
public:
    using WindowSize = TerminalWindowSize;

    explicit TovakTerminalView(TerminalEmulator& emulator, QWidget* parent = nullptr);
    ~TovakTerminalView() override;

    TerminalEmulator& emulator() const { return emulator_; }

    // One cell in device-independent pixels, its width rounded to device pixels; nothing without rows.
    std::optional<QSizeF> cellSize() const;
    TerminalWindowSize windowSize() const;

    void setPalette(const TerminalPalette& palette);
    const TerminalPalette& terminalPalette() const { return emulator_.palette(); }
    void setTerminalFont(const QFont& font);
    const QFont& terminalFont() const { return font_; }
    // The system's monospaced font at 13 points.
    static QFont defaultFont();

    // Lines scrolled back into the history (0: the live screen).
    int scrollOffset() const { return scrollOffset_; }
    void setScrollOffset(int lines);

    // The selection as text, rows joined with line feeds; empty without a selection.
    QString selectedText() const;
    bool hasSelection() const { return selection_.has_value(); }
    void selectAll();
    void clearSelection();
    // Pastes as the user would: bracketed when the program asked for it, controls removed.
    void pasteText(const QString& text);

    const std::optional<std::string>& hoveredLink() const { return hoveredLink_; }
    // Reports a changed link under the pointer (nothing clears it).
    void setHoveredLink(const std::optional<std::string>& link, const QRect& rect);
    // The link at a point of the view, as the hover lookup sees it.
    std::optional<std::string> linkAt(const QPoint& point) const;
    // Shows the preview over a cell's rectangle (above it, below when the screen has no room),
    // reusing the one preview card; it closes when the pointer leaves the link.
    void showLinkPreview(const TerminalLinkPreview& preview, const QRect& rect);
    // The preview card while shown.
    TerminalLinkPreviewView* linkPreview() const { return preview_; }

    std::function<void(const std::string&)> onOpenLink;
    std::function<void(const std::optional<std::string>&, const QRect&)> onHoverLink;
    // The view's bell; the default beeps.
    std::function<void()> onBell;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Position {
        int row = 0; // negative rows are in the scroll-back
        int column = 0;
        friend auto operator<=>(const Position&, const Position&) = default;
    };
    Position cellAt(const QPointF& point) const;
    bool isSelected(int row, int column) const;
    void updateGrid();
    // Output repaints at most once a frame; the first change after a quiet spell paints at once.
    void scheduleRepaint();
    void updateHover(const QPointF& point, Qt::KeyboardModifiers modifiers);
    void clearHover();
    void closeLinkPreview();
    bool reportsMouse(Qt::KeyboardModifiers modifiers) const;
    static unsigned modifierBits(Qt::KeyboardModifiers modifiers);

    TerminalEmulator& emulator_;
    QFont font_;
    QFont boldFont_, italicFont_, boldItalicFont_;
    QSizeF cell_;
    int scrollOffset_ = 0;
    std::optional<std::pair<Position, Position>> selection_;
    bool selecting_ = false;
    std::optional<std::string> hoveredLink_;
    QPointer<TerminalLinkPreviewView> preview_;
    QPointF lastPointer_;
    QTimer repaintTimer_;
    QElapsedTimer sincePaint_;
};

} // namespace tovak
