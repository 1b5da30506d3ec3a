/*
 * Shows a terminal emulator's cell grid in a Qt widget and feeds user input back to it. Emulator
 * changes arrive through a callback that starts a frame timer, and the resulting paint reads the
 * lines afresh, so no cell text is cached here. Rows count from the top of the live screen and go
 * negative into history; painting, selection, links and mouse input share the conversion row =
 * visible row - scroll offset. The font must be measured before the grid can follow the widget's
 * size. Ctrl hovering drives a link state that also governs the cursor shape and the preview card.
 */
#include "Tovak/terminal/views/TovakTerminalView.h"

#include "Tovak/terminal/SelectedText.h"
#include "Tovak/terminal/views/TerminalLinkPreviewView.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace tovak {

namespace {

QColor qt(const TerminalRGB& c) { return QColor(c.red, c.green, c.blue); }

// Converts the cell's code points to UTF-16. A code point above U+FFFF becomes a surrogate pair,
// so the string can be longer than the cell's text.
QString cellText(const TerminalCell& cell) {
    return QString::fromUcs4(cell.text.data(), static_cast<qsizetype>(cell.text.size()));
}

// Maps the keys that have no printable character of their own. An empty result tells keyPressEvent
// to try the Ctrl combinations and then the event's text. Backtab shares the tab key, and the
// caller adds Shift to tell them apart.
std::optional<TerminalKey> terminalKey(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return TerminalKey::enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return TerminalKey::tab;
    case Qt::Key_Backspace: return TerminalKey::backspace;
    case Qt::Key_Escape: return TerminalKey::escape;
    case Qt::Key_Up: return TerminalKey::up;
    case Qt::Key_Down: return TerminalKey::down;
    case Qt::Key_Left: return TerminalKey::left;
    case Qt::Key_Right: return TerminalKey::right;
    case Qt::Key_Insert: return TerminalKey::insert;
    case Qt::Key_Delete: return TerminalKey::deleteKey;
    case Qt::Key_Home: return TerminalKey::home;
    case Qt::Key_End: return TerminalKey::end;
    case Qt::Key_PageUp: return TerminalKey::pageUp;
    case Qt::Key_PageDown: return TerminalKey::pageDown;
    default: break;
    }
    // This arithmetic needs f1 to f12 to be consecutive and in order in TerminalKey: F5 is four
    // past Key_F1, so it yields f1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<TerminalKey>(static_cast<int>(TerminalKey::f1) + (key - Qt::Key_F1));
    return std::nullopt;
}

} // namespace

// Hooks the view into the emulator, taking over its single onChanged and onBell callbacks. The
// bell goes through a lambda that looks up the view's own onBell when it rings, so an owner can
// replace or clear that function later.
TovakTerminalView::TovakTerminalView(TerminalEmulator& emulator, QWidget* parent)
    : QWidget(parent), emulator_(emulator) {
    setObjectName("embedded-terminal");
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is held, and neither link
    // hovering nor the move mouse mode would work.
    setMouseTracking(true);
    // Promises Qt that each paint covers the whole widget, so Qt skips erasing it first.
    // paintEvent keeps the promise by filling its full rectangle before it can return.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setCursor(Qt::IBeamCursor);
    setTerminalFont(defaultFont());
    onBell = [] { QApplication::beep(); };
    repaintTimer_.setSingleShot(true);
    connect(&repaintTimer_, &QTimer::timeout, this, [this] { update(); });
    emulator_.onChanged = [this] { scheduleRepaint(); };
    emulator_.onBell = [this] {
        if (onBell) onBell();
    };
}

// The emulator outlives the view and its callbacks capture this, so they must be emptied here or
// the next output would call into a destroyed widget.
TovakTerminalView::~TovakTerminalView() {
    delete preview_;
    emulator_.onChanged = nullptr;
    emulator_.onBell = nullptr;
}

QFont TovakTerminalView::defaultFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(13);
    font.setWeight(QFont::Normal);
    return font;
}

// Derives the bold and italic variants from one base font, so they share its family, size and
// disabled kerning. If no cell size can be measured, the previous one stays. The cell must be
// updated before updateGrid, which divides the widget's size by it.
void TovakTerminalView::setTerminalFont(const QFont& font) {
    font_ = font;
    font_.setKerning(false);
    boldFont_ = font_;
    boldFont_.setBold(true);
    italicFont_ = font_;
    italicFont_.setItalic(true);
    boldItalicFont_ = boldFont_;
    boldItalicFont_.setItalic(true);
    if (std::optional<QSizeF> size = cellSize()) cell_ = *size;
    updateGrid();
    update();
}

void TovakTerminalView::setPalette(const TerminalPalette& palette) {
    if (palette == emulator_.palette()) return;
    emulator_.setPalette(palette);
    update();
}

// Rounds in device pixels and converts back, so columns start on whole device pixels. At scale 2
// an advance of 7.8 becomes round(15.6) = 16 device pixels, or 8 units. Height is rounded up so
// that lines keep their full metrics: 15.3 becomes ceil(30.6) = 31, or 15.5 units.
std::optional<QSizeF> TovakTerminalView::cellSize() const {
    if (emulator_.rows() < 1) return std::nullopt;
    QFontMetricsF metrics(font_);
    const QWindow* handle = window()->windowHandle();
    qreal scale = handle ? handle->devicePixelRatio() : 2.0;
    qreal width = std::round(scale * metrics.horizontalAdvance(QLatin1Char('W'))) / scale;
    qreal height = std::ceil(scale * metrics.height()) / scale;
    if (width > 0 && height > 0) return QSizeF(width, height);
    return std::nullopt;
}

// Reports the grid in cells and in device pixels, held within 16 bits. An 8-unit cell at scale 2
// with 80 columns gives a pixel width of 1280. When no cell size is known the pixel sizes are 0,
// while rows and columns are still at least 1.
TerminalWindowSize TovakTerminalView::windowSize() const {
    QSizeF cell = cellSize().value_or(QSizeF(0, 0));
    qreal scale = 1;
    if (const QWindow* handle = window()->windowHandle()) scale = handle->devicePixelRatio();
    else if (const QScreen* screen = QGuiApplication::primaryScreen()) scale = screen->devicePixelRatio();
    auto clamp16 = [](double v) { return static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0)); };
    TerminalWindowSize size;
    size.rows = static_cast<std::uint16_t>(std::clamp(emulator_.rows(), 1, 65535));
    size.columns = static_cast<std::uint16_t>(std::clamp(emulator_.columns(), 1, 65535));
    size.pixelWidth = clamp16(std::trunc(scale * cell.width() * emulator_.columns()));
    size.pixelHeight = clamp16(std::trunc(scale * cell.height() * emulator_.rows()));
    return size;
}

void TovakTerminalView::updateGrid() {
    // A widget without a size yet must not reach the resize below, because the minimum of one row
    // and one column would shrink the emulator to a single cell.
    if (cell_.isEmpty() || width() <= 0 || height() <= 0) return;
    // Only whole cells count: a height of 24.9 cells gives 24 rows, and the strip left over shows
    // just the background.
    int rows = std::max(1, static_cast<int>(height() / cell_.height()));
    int columns = std::max(1, static_cast<int>(width() / cell_.width()));
    emulator_.resize(rows, columns);
    // Applying the same offset again clamps it to the history left after the resize, which may be
    // shorter than before.
    setScrollOffset(scrollOffset_);
}

void TovakTerminalView::resizeEvent(QResizeEvent*) { updateGrid(); }

// Changes that arrive while the timer runs are absorbed by the paint already due. With the last
// paint 5 ms ago the timer waits 11 ms; after 16 ms or more, or before the first paint, it waits 0
// and fires on the next pass of the event loop.
void TovakTerminalView::scheduleRepaint() {
    constexpr qint64 frame = 16;
    if (repaintTimer_.isActive()) return;
    qint64 since = sincePaint_.isValid() ? sincePaint_.elapsed() : frame;
    repaintTimer_.start(static_cast<int>(since >= frame ? 0 : frame - since));
}

// Out-of-range requests are clamped, so callers can add or subtract a page without checking. A
// request that changes nothing causes no repaint.
void TovakTerminalView::setScrollOffset(int lines) {
    int offset = std::clamp(lines, 0, emulator_.scrollbackCount());
    if (offset == scrollOffset_) return;
    scrollOffset_ = offset;
    update();
}

// Both ends are included, and positions compare by row first, then column. The stored pair is
// anchor then moving end, so an upward drag has them reversed; the swap works on a copy and leaves
// the anchor in place for the rest of the drag.
bool TovakTerminalView::isSelected(int row, int column) const {
    if (!selection_) return false;
    auto [a, b] = *selection_;
    if (b < a) std::swap(a, b);
    Position p{row, column};
    return !(p < a) && !(b < p);
}

void TovakTerminalView::paintEvent(QPaintEvent*) {
    sincePaint_.restart();
    QPainter painter(this);
    const TerminalPalette& palette = emulator_.palette();
    painter.fillRect(rect(), qt(palette.background));
    if (cell_.isEmpty()) return;
    QFontMetricsF metrics(font_);
    const qreal w = cell_.width(), h = cell_.height();
    // The cell is usually a little taller than the font because its height was rounded up, so half
    // of the difference is added to centre the text vertically.
    const qreal ascent = metrics.ascent() + (h - metrics.height()) / 2;
    const TerminalCursor cursor = emulator_.cursor();
    const bool screenReverse = emulator_.reverseVideo();
    const int rows = emulator_.rows();
    for (int visible = 0; visible < rows; ++visible) {
        // With an offset of 5, the third visible line (visible = 2) shows row -3 of the history.
        int row = visible - scrollOffset_;
        std::vector<TerminalCell> cells = emulator_.line(row);
        qreal y = visible * h;
        for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
            const TerminalCell& cell = cells[column];
            // Zero-width cells are skipped because a wide cell's box is scaled by its width: a
            // cell of width 2 already covers the column to its right. Painting here would
            // overwrite half of that character.
            if (cell.width == 0) continue;
            QColor fg = qt(emulator_.resolve(cell.foreground, true));
            QColor bg = qt(emulator_.resolve(cell.background, false));
            // Tracks whether the fill at the start already gives this cell its background. Reverse
            // video, the selection and a block cursor each clear the flag, since their colour must
            // then be painted.
            bool defaultBackground = cell.background.kind == TerminalColor::Kind::defaultColor;
            // The two reverse flags cancel out: a reversed cell on a reversed screen has its
            // normal colours.
            if (cell.reverse != screenReverse) {
                std::swap(fg, bg);
                defaultBackground = false;
            }
            // The cursor belongs to the live screen, so it is hidden as soon as the view is
            // scrolled back.
            bool atCursor = scrollOffset_ == 0 && cursor.visible && row == cursor.row && column == cursor.column;
            if (isSelected(row, column)) {
                bg = qt(palette.selection);
                defaultBackground = false;
            }
            QRectF box(column * w, y, w * cell.width, h);
            // This comes after the selection so that a focused block cursor stays visible inside
            // selected text. It has to be decided before the text is drawn, because the character
            // takes the background colour.
            if (atCursor && hasFocus() && cursor.shape == TerminalCursor::Shape::block) {
                bg = qt(palette.cursor);
                fg = qt(palette.background);
                defaultBackground = false;
            }
            if (!defaultBackground) painter.fillRect(box, bg);
            if (!cell.text.empty() && cell.text != U" ") {
                painter.setFont(cell.bold ? (cell.italic ? boldItalicFont_ : boldFont_)
                                          : (cell.italic ? italicFont_ : font_));
                painter.setPen(fg);
                painter.drawText(QPointF(box.x(), y + ascent), cellText(cell));
            }
            if (cell.underline) {
                painter.setPen(fg);
                qreal underlineY = y + ascent + 1.5;
                painter.drawLine(QPointF(box.left(), underlineY), QPointF(box.right(), underlineY));
                if (cell.underline == 2)
                    painter.drawLine(QPointF(box.left(), underlineY + 2), QPointF(box.right(), underlineY + 2));
            }
            if (cell.strike) {
                painter.setPen(fg);
                painter.drawLine(QPointF(box.left(), y + h / 2), QPointF(box.right(), y + h / 2));
            }
            // The other cursor forms go over the finished cell. Without focus each shape becomes a
            // hollow box, inset by half a unit so that its outline stays within the cell.
            if (atCursor && !(hasFocus() && cursor.shape == TerminalCursor::Shape::block)) {
                QColor cursorColour = qt(palette.cursor);
                if (!hasFocus()) {
                    painter.setPen(cursorColour);
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
                } else if (cursor.shape == TerminalCursor::Shape::underline) {
                    painter.fillRect(QRectF(box.left(), box.bottom() - 2, box.width(), 2), cursorColour);
                } else {
                    painter.fillRect(QRectF(box.left(), box.top(), 2, box.height()), cursorColour);
                }
            }
        }
        // The cursor on an empty stretch past the line's cells (a narrower scroll-back line).
    }
}

// Clamps to the grid, so a drag that leaves the widget, or a click in the strip beyond the last
// column, still lands on the nearest edge cell. linkAt deliberately differs and rejects such
// points.
TovakTerminalView::Position TovakTerminalView::cellAt(const QPointF& point) const {
    int column = cell_.width() > 0 ? static_cast<int>(point.x() / cell_.width()) : 0;
    int visible = cell_.height() > 0 ? static_cast<int>(point.y() / cell_.height()) : 0;
    column = std::clamp(column, 0, emulator_.columns() - 1);
    visible = std::clamp(visible, 0, emulator_.rows() - 1);
    return {visible - scrollOffset_, column};
}

// The first row starts at the selection's first column, the last row ends at its last column, and
// rows between are taken whole. From row -1, column 5 to row 1, column 3 that is row -1 from
// column 5 on, all of row 0, and columns 0 to 3 of row 1.
QString TovakTerminalView::selectedText() const {
    if (!selection_) return {};
    auto [a, b] = *selection_;
    if (b < a) std::swap(a, b);
    QStringList lines;
    for (int row = a.row; row <= b.row; ++row) {
        std::vector<TerminalCell> cells = emulator_.line(row);
        int from = row == a.row ? a.column : 0;
        int to = row == b.row ? b.column : static_cast<int>(cells.size()) - 1;
        QString line;
        for (int c = std::max(from, 0); c <= to && c < static_cast<int>(cells.size()); ++c) {
            // The character was already added with the wide cell before this one; an empty cell of
            // normal width, by contrast, counts as a space so that columns keep their distance.
            if (cells[c].width == 0) continue;
            line += cells[c].text.empty() ? QStringLiteral(" ") : cellText(cells[c]);
        }
        while (line.endsWith(' ')) line.chop(1);
        lines << line;
    }
    return lines.join('\n');
}

void TovakTerminalView::selectAll() {
    selection_ = std::make_pair(Position{-emulator_.scrollbackCount(), 0},
                                Position{emulator_.rows() - 1, emulator_.columns() - 1});
    update();
}

void TovakTerminalView::clearSelection() {
    if (!selection_) return;
    selection_.reset();
    update();
}

// Cleaning comes before the bracketed and plain paths split, so it covers both. The bracket
// markers contain escape characters themselves, so they are sent separately and never pass through
// the cleaning.
void TovakTerminalView::pasteText(const QString& text) {
    std::string cleaned = removingControlCharacters(text.toStdString());
    if (emulator_.bracketedPaste()) {
        emulator_.sendData("\x1b[200~");
        emulator_.sendText(cleaned);
        emulator_.sendData("\x1b[201~");
        return;
    }
    // Without brackets a line feed would run each line; a Return is what the keyboard sends.
    std::replace(cleaned.begin(), cleaned.end(), '\n', '\r');
    emulator_.sendText(cleaned);
}

unsigned TovakTerminalView::modifierBits(Qt::KeyboardModifiers modifiers) {
    unsigned bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= terminalShift;
    if (modifiers & Qt::AltModifier) bits |= terminalAlt;
    if (modifiers & Qt::ControlModifier) bits |= terminalCtrl;
    return bits;
}

bool TovakTerminalView::focusNextPrevChild(bool) { return false; } // Tab belongs to the program

// The order of the checks matters. Modifier presses, copy, paste and paging return early, so they
// leave the selection alone; other keys go back to the live screen and drop the selection before
// being sent. Then named keys are tried, then Ctrl combinations, and finally plain text.
void TovakTerminalView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int key = event->key();
    if (key == Qt::Key_Control) {
        // Ctrl is added by hand because the event for the key itself need not list it among the
        // modifiers yet. This lets a link light up under a resting pointer.
        updateHover(mapFromGlobal(QCursor::pos()), mods | Qt::ControlModifier);
        return;
    }
    if (key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta) return;
    clearHover();
    const bool ctrlShift = (mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier);
    if (ctrlShift && key == Qt::Key_C) {
        // An empty selection leaves the clipboard as it was, and the key combination is still
        // swallowed rather than passed to the program.
        if (hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
        return;
    }
    if (ctrlShift && key == Qt::Key_V) {
        pasteText(QGuiApplication::clipboard()->text());
        return;
    }
    if ((mods & Qt::ShiftModifier) && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        // One line of overlap is kept: 24 rows scroll by 23.
        int page = std::max(1, emulator_.rows() - 1);
        setScrollOffset(scrollOffset_ + (key == Qt::Key_PageUp ? page : -page));
        return;
    }
    setScrollOffset(0);
    clearSelection();
    unsigned bits = modifierBits(mods);
    if (std::optional<TerminalKey> special = terminalKey(key)) {
        if (key == Qt::Key_Backtab) bits |= terminalShift;
        emulator_.sendKey(*special, bits);
        return;
    }
    // Uses the key code, since with Ctrl held the event's text is usually a control character,
    // which the loop at the end drops. Ctrl+D sends 'd' ('a' + 3) with the Ctrl bit. Shift is
    // removed because the letter is always sent in lower case.
    if ((mods & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
        emulator_.sendCharacter(U'a' + (key - Qt::Key_A), bits & ~terminalShift);
        return;
    }
    if ((mods & Qt::ControlModifier) && (key == Qt::Key_Space || key == Qt::Key_At || key == Qt::Key_BracketLeft ||
                                         key == Qt::Key_Backslash || key == Qt::Key_BracketRight ||
                                         key == Qt::Key_AsciiCircum || key == Qt::Key_Underscore)) {
        // Qt's codes for these keys equal their ASCII values, so the cast gives the character
        // itself.
        emulator_.sendCharacter(key == Qt::Key_Space ? U' ' : static_cast<char32_t>(key), bits & ~terminalShift);
        return;
    }
    const QString text = event->text();
    if (text.isEmpty()) return;
    for (char32_t c : text.toUcs4()) {
        if (c < 0x20 || c == 0x7F) continue; // what a key sends as control text came through above
        // Shift has already shaped the character in the event's text, so reporting it again would
        // count it twice; Alt stays in the bits.
        emulator_.sendCharacter(c, bits & ~terminalShift);
    }
}

void TovakTerminalView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) clearHover();
}

bool TovakTerminalView::reportsMouse(Qt::KeyboardModifiers modifiers) const {
    // Shift lets the user select text even while the program takes the mouse.
    return emulator_.mouseMode() != TerminalMouseMode::none && !(modifiers & Qt::ShiftModifier);
}

// Numbers the buttons for the emulator. Zero means the button is not reported, and callers use it
// as a condition.
static int buttonNumber(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0;
    }
}

// Ctrl-click on a link comes first, even when the program has the mouse. Next comes reporting to
// the program, and only then local selection or a middle-button paste.
void TovakTerminalView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    Position at = cellAt(event->position());
    if ((event->modifiers() & Qt::ControlModifier) && event->button() == Qt::LeftButton) {
        if (std::optional<std::string> link = emulator_.linkAt(at.row, at.column)) {
            if (onOpenLink) onOpenLink(*link);
            return;
        }
    }
    // Negative rows are history, which the program's screen does not contain, so a click there
    // falls through to local selection.
    if (reportsMouse(event->modifiers()) && buttonNumber(event->button()) && at.row >= 0) {
        // The button call carries no position, so the pointer must be moved to the cell first.
        emulator_.mouseMove(at.row, at.column, modifierBits(event->modifiers()));
        emulator_.mouseButton(buttonNumber(event->button()), true, modifierBits(event->modifiers()));
        return;
    }
    if (event->button() == Qt::LeftButton) {
        selection_ = std::make_pair(at, at);
        selecting_ = true;
        update();
    } else if (event->button() == Qt::MiddleButton) {
        pasteText(QGuiApplication::clipboard()->text(QClipboard::Selection));
    }
}

void TovakTerminalView::mouseMoveEvent(QMouseEvent* event) {
    lastPointer_ = event->position();
    Position at = cellAt(event->position());
    // A selection drag in progress keeps the mouse even if the program asks for reports meanwhile.
    // Both conditions are needed, because a key press can clear the selection while the button is
    // still down.
    if (selecting_ && selection_) {
        selection_->second = at;
        update();
    } else if (reportsMouse(event->modifiers()) && at.row >= 0) {
        TerminalMouseMode mode = emulator_.mouseMode();
        if (mode == TerminalMouseMode::move || (mode == TerminalMouseMode::drag && event->buttons() != Qt::NoButton))
            emulator_.mouseMove(at.row, at.column, modifierBits(event->modifiers()));
    }
    updateHover(event->position(), event->modifiers());
}

void TovakTerminalView::mouseReleaseEvent(QMouseEvent* event) {
    if (selecting_) {
        selecting_ = false;
        // A press and release on the same cell is a plain click and leaves nothing selected. A
        // real drag fills the selection clipboard, which the middle button pastes from, and leaves
        // the ordinary clipboard alone.
        if (selection_ && selection_->first == selection_->second) clearSelection();
        else if (selection_) QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
        return;
    }
    if (reportsMouse(event->modifiers()) && buttonNumber(event->button()))
        emulator_.mouseButton(buttonNumber(event->button()), false, modifierBits(event->modifiers()));
}

// Selects the run of non-blank cells around the pointer. Qt sends this event in place of the
// second press, so a program that takes the mouse is given it as an ordinary press.
void TovakTerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (reportsMouse(event->modifiers())) return mousePressEvent(event);
    Position at = cellAt(event->position());
    std::vector<TerminalCell> cells = emulator_.line(at.row);
    // A zero-width cell does not count as blank, otherwise a wide character would split the word
    // it stands in.
    auto blank = [&](int c) { return cells[c].width != 0 && (cells[c].text.empty() || cells[c].text == U" "); };
    if (at.column >= static_cast<int>(cells.size()) || blank(at.column)) return;
    int from = at.column, to = at.column;
    while (from > 0 && !blank(from - 1)) --from;
    while (to + 1 < static_cast<int>(cells.size()) && !blank(to + 1)) ++to;
    selection_ = std::make_pair(Position{at.row, from}, Position{at.row, to});
    update();
}

// Qt gives 120 units per wheel notch, positive away from the user. A delta of 240 is two notches:
// two button presses for a program with mouse reporting, six arrow keys on the alternate screen,
// or six lines of history.
void TovakTerminalView::wheelEvent(QWheelEvent* event) {
    clearHover();
    int notches = event->angleDelta().y() / 120;
    if (notches == 0) return;
    Position at = cellAt(event->position());
    if (reportsMouse(event->modifiers()) && at.row >= 0) {
        for (int i = 0; i < std::abs(notches); ++i) {
            emulator_.mouseMove(at.row, at.column, modifierBits(event->modifiers()));
            // Terminals report the wheel as buttons 4 (up) and 5 (down), with presses only.
            emulator_.mouseButton(notches > 0 ? 4 : 5, true, modifierBits(event->modifiers()));
        }
        return;
    }
    if (emulator_.altScreen()) {
        // A full-screen program without mouse reporting scrolls with the arrow keys.
        for (int i = 0; i < 3 * std::abs(notches); ++i) emulator_.sendKey(notches > 0 ? TerminalKey::up : TerminalKey::down, 0);
        return;
    }
    setScrollOffset(scrollOffset_ + 3 * notches);
}

void TovakTerminalView::focusInEvent(QFocusEvent*) {
    emulator_.focus(true);
    update();
}

void TovakTerminalView::focusOutEvent(QFocusEvent*) {
    emulator_.focus(false);
    clearHover();
    update();
}

void TovakTerminalView::hideEvent(QHideEvent*) { clearHover(); }

// Unlike cellAt this does not clamp. With 80 columns of 8 units in a view 645 wide, x = 642 gives
// column 80 and so no link, rather than the link in the last column.
std::optional<std::string> TovakTerminalView::linkAt(const QPoint& point) const {
    if (!rect().contains(point) || cell_.isEmpty()) return std::nullopt;
    int column = static_cast<int>(point.x() / cell_.width());
    int visible = static_cast<int>(point.y() / cell_.height());
    if (column < 0 || column >= emulator_.columns() || visible < 0 || visible >= emulator_.rows()) return std::nullopt;
    return emulator_.linkAt(visible - scrollOffset_, column);
}

// Looks up the link afresh on pointer moves and Ctrl presses. Without Ctrl, outside the view, or
// before the cell is measured, a current hover ends.
void TovakTerminalView::updateHover(const QPointF& point, Qt::KeyboardModifiers modifiers) {
    if (!(modifiers & Qt::ControlModifier) || !isVisible() || !rect().contains(point.toPoint()) || cell_.isEmpty()) {
        clearHover();
        return;
    }
    int column = static_cast<int>(point.x() / cell_.width());
    int visible = static_cast<int>(point.y() / cell_.height());
    // The origin is rounded down and the size up so the rectangle covers a fractional cell: column
    // 3 of width 8.5 starts at 25.5 and becomes x = 25, width 9.
    QRect cellRect(static_cast<int>(column * cell_.width()), static_cast<int>(visible * cell_.height()),
                   static_cast<int>(std::ceil(cell_.width())), static_cast<int>(std::ceil(cell_.height())));
    setHoveredLink(linkAt(point.toPoint()), cellRect);
}

// The comparison makes moves within one link silent. The new value is stored before the callback
// runs, so the callback sees it through hoveredLink(). Going straight from one link to another
// does not close the preview here; only losing the link does.
void TovakTerminalView::setHoveredLink(const std::optional<std::string>& link, const QRect& rect) {
    if (link == hoveredLink_) return;
    hoveredLink_ = link;
    if (!link) closeLinkPreview();
    setCursor(link ? Qt::PointingHandCursor : Qt::IBeamCursor);
    if (onHoverLink) onHoverLink(link, link ? rect : QRect());
}

void TovakTerminalView::showLinkPreview(const TerminalLinkPreview& preview, const QRect& rect) {
    // A separate window (it must not be clipped by the pane) that still follows this view's theme.
    if (!preview_) preview_ = new TerminalLinkPreviewView(this);
    preview_->setPreview(preview);
    const QSize size = preview_->size();
    QPoint at = mapToGlobal(QPoint(rect.left(), rect.top() - size.height() - 4));
    if (const QScreen* shown = screen(); shown && at.y() < shown->availableGeometry().top())
        at = mapToGlobal(QPoint(rect.left(), rect.bottom() + 5));
    if (const QScreen* shown = screen()) {
        const QRect area = shown->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. A card wider than the screen then starts at its left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    }
    preview_->move(at);
    preview_->show();
}

void TovakTerminalView::closeLinkPreview() {
    if (!preview_) return;
    preview_->hide();
    preview_->deleteLater();
    // deleteLater leaves the object alive until the event loop runs, so the pointer is cleared
    // now; otherwise showLinkPreview could reuse a card about to be deleted.
    preview_ = nullptr;
}

void TovakTerminalView::clearHover() {
    if (!hoveredLink_) return;
    setHoveredLink(std::nullopt, QRect());
}

} // namespace tovak
