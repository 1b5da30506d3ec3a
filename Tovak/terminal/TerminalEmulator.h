#pragma once
// The terminal emulator of a card: libvterm's parser and state machine under a screen of our own,
// behind a plain C++ surface with no Qt, so the screen can be tested and replayed without widgets.
// The grid is ours rather than the engine's so that a line leaving the top is handed to the
// scroll-back as it is stored (a row changes owner; nothing is converted or copied cell by cell),
// and a scroll moves rows, not cells. It keeps the scroll-back (2,000 lines), the hyperlinks
// programs mark with OSC 8, the bracketed-paste mode, and string sequences split across chunks.
// What it reports goes to a few callbacks, each set by one owner: the card takes the bytes for the
// program, the title and the size; the view takes "something changed" and the bell.
//
// Rows are counted from the top of the visible screen; the scroll-back lines are rows -1 (newest)
// to -scrollbackCount().
#include "Tovak/terminal/TerminalPalette.h"
#include "Tovak/terminal/TerminalStreamScanner.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermState;

namespace tovak {

struct TerminalColor {
    enum class Kind : std::uint8_t { defaultColor, indexed, rgb };
    Kind kind = Kind::defaultColor;
    std::uint8_t index = 0; // for indexed
    TerminalRGB rgb;        // for rgb

    static TerminalColor indexedColor(std::uint8_t i) { return {Kind::indexed, i, {}}; }
    static TerminalColor trueColor(TerminalRGB c) { return {Kind::rgb, 0, c}; }
    friend bool operator==(const TerminalColor&, const TerminalColor&) = default;
};

struct TerminalCell {
    std::u32string text;    // empty for a blank cell
    std::uint8_t width = 1; // 2 for the first half of a wide character, 0 for its second half
    bool bold = false, italic = false, reverse = false, strike = false, blink = false;
    std::uint8_t underline = 0; // 0 none, 1 single, 2 double, 3 curly
    TerminalColor foreground, background;
    std::uint32_t link = 0; // 0 none, else an id of linkTarget()

    friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

struct TerminalCursor {
    int row = 0, column = 0;
    bool visible = true;
    enum class Shape : std::uint8_t { block, underline, bar } shape = Shape::block;
    bool blink = true;
};

// The pseudo-terminal size record the shell sees.
struct TerminalWindowSize {
    std::uint16_t rows = 0, columns = 0, pixelWidth = 0, pixelHeight = 0;
    friend bool operator==(const TerminalWindowSize&, const TerminalWindowSize&) = default;
};

enum class TerminalKey {
    enter, tab, backspace, escape, up, down, left, right, insert, deleteKey, home, end, pageUp, pageDown,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};

// Modifier bits of keys and mouse events.
enum TerminalModifier : unsigned { terminalShift = 1, terminalAlt = 2, terminalCtrl = 4 };

enum class TerminalMouseMode { none, click, drag, move };

class TerminalEmulator {
public:
    static constexpr size_t scrollbackLimit = 2000;

    TerminalEmulator(int rows, int columns, const TerminalPalette& palette = {});
    ~TerminalEmulator();
    TerminalEmulator(const TerminalEmulator&) = delete;
    TerminalEmulator& operator=(const TerminalEmulator&) = delete;

    // Output of the program.
    void feed(std::string_view bytes);
    // Back to the initial state: screen, scroll-back, modes, title and links cleared.
    void reset();
    void resize(int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int scrollbackCount() const { return static_cast<int>(scrollback_.size()); }
    TerminalCell cell(int row, int column) const;
    // The cells of one row, trailing blanks included.
    std::vector<TerminalCell> line(int row) const;
    // The text of a row, trailing blanks dropped, a wide character once.
    std::string lineText(int row) const;
    // Every visible row (the comparison of two screens).
    std::vector<std::vector<TerminalCell>> screen() const;
    TerminalCursor cursor() const { return cursor_; }
    bool altScreen() const { return altScreen_; }
    bool bracketedPaste() const { return scanner_.bracketedPaste(); }
    bool reverseVideo() const { return reverseVideo_; }
    TerminalMouseMode mouseMode() const { return mouseMode_; }
    const std::string& title() const { return title_; }

    // The link at a cell: the target a program marked with OSC 8, else a URL or path-like word
    // found in the text under it. Nothing over blank or plain text.
    std::optional<std::string> linkAt(int row, int column) const;
    // The text of an explicit link id.
    const std::string& linkTarget(std::uint32_t id) const;

    const TerminalPalette& palette() const { return palette_; }
    void setPalette(const TerminalPalette& palette);
    // A colour as painted: default colours from the palette, 0–15 from its ANSI colours, 16–255
    // from the xterm cube and grey ramp.
    TerminalRGB resolve(const TerminalColor& color, bool foreground) const;

    // Input from the user; the bytes reach onInput.
    void sendText(std::string_view utf8);
    void sendKey(TerminalKey key, unsigned modifiers);
    void sendCharacter(char32_t c, unsigned modifiers);
    // Raw bytes for the program (the paste brackets, for example).
    void sendData(std::string_view bytes);
    // Mouse reporting, in cells; only when the program asked for it (mouseMode() != none).
    void mouseMove(int row, int column, unsigned modifiers);
    void mouseButton(int button, bool pressed, unsigned modifiers);
    void focus(bool in);

    // Bytes for the program: typing, pastes, the engine's own replies.
    std::function<void(std::string_view)> onInput;
    std::function<void(const std::string&)> onTitle;
    // The grid changed size.
    std::function<void(int rows, int columns)> onResize;
    // Cells, the cursor or a mode changed: repaint.
    std::function<void()> onChanged;
    std::function<void()> onBell;
    // The program asked to set (data) or read (nothing) the clipboard; the answer to a read is
    // always empty, and nothing is ever copied.
    std::function<void(const std::optional<std::string>& data)> onClipboardRequest;

private:
    struct Callbacks;
    friend struct Callbacks;
    struct Grid;

    TerminalCell convert(const void* vtermCell) const;
    void convertInto(const void* vtermCell, TerminalCell& cell) const;
    void handleOsc(std::string_view command);
    void markLinks(int startRow, int endRow, int startColumn, int endColumn);
    void changed();

    // A row of the screen is columns × the engine's cell record, with the width of each cell
    // settled only once the row leaves the screen for the history.
    void pushLine(int row);
    void blankCells(int row, int startColumn, int endColumn, bool selective);

    VTerm* vt_ = nullptr;
    VTermState* state_ = nullptr;
    std::unique_ptr<Grid> grid_;
    int rows_, columns_;
    TerminalPalette palette_;
    TerminalStreamScanner scanner_;
    std::string held_;
    // A line of the history, packed to half the engine's cell record (first character, colours,
    // attributes, width): every line that leaves the screen is written into the oldest line's
    // storage, long out of the cache, so its size is what a scroll costs. Converted only when read.
    struct HistoryLine {
        std::string cells;                // columns × the packed cell
        std::string combining;            // the rare cells with combining characters: column, then the rest
        std::vector<std::uint32_t> links; // one link id per column, or none on a line without links
    };
    void unpack(const HistoryLine& line, size_t column, void* vtermCell) const;
    std::deque<HistoryLine> scrollback_; // front is the newest line
    std::vector<std::uint32_t> links_;                 // rows_ × columns_ link ids of the visible screen
    std::vector<std::string> linkTargets_;             // id - 1 → target
    std::uint32_t activeLink_ = 0;
    // Whether any cell of the screen may carry a link id; until then scrolls and drawing skip them.
    bool screenLinked_ = false;
    TerminalCursor cursor_;
    bool altScreen_ = false;
    bool reverseVideo_ = false;
    TerminalMouseMode mouseMode_ = TerminalMouseMode::none;
    std::string title_;
    bool feeding_ = false;
    bool changedWhileFeeding_ = false;
};

} // namespace tovak
