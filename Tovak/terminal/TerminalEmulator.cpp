#include "Tovak/terminal/TerminalEmulator.h"

#include "TovakCore/base/Utf8.h"

#include <vterm.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace tovak {

namespace {

VTermColor toVTerm(const TerminalRGB& c) {
    VTermColor v;
    vterm_color_rgb(&v, c.red, c.green, c.blue);
    return v;
}

TerminalColor fromVTerm(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return TerminalColor::indexedColor(c.indexed.idx);
    return TerminalColor::trueColor({c.rgb.red, c.rgb.green, c.rgb.blue});
}

bool isSpace(char32_t c) { return c == U' ' || c == U'\t' || c == 0 || c == 0x3000; }

// A word that a click or hover would open: an address, or something shaped like a path.
bool looksLikeLink(const std::u32string& word) {
    if (word.find(U"://") != std::u32string::npos) return true;
    if (word.front() == U'~' || word.find(U'/') != std::u32string::npos) return word.size() > 1;
    size_t dot = word.find(U'.');
    while (dot != std::u32string::npos) {
        if (dot > 0 && dot + 1 < word.size() && ((word[dot + 1] >= U'a' && word[dot + 1] <= U'z') ||
                                                  (word[dot + 1] >= U'A' && word[dot + 1] <= U'Z')))
            return true;
        dot = word.find(U'.', dot + 1);
    }
    return false;
}

// One history cell. The engine's record keeps room for six characters per cell; a history cell
// keeps the first, and the line keeps the rest for the few cells that have them.
struct PackedCell {
    std::uint32_t first;
    VTermColor fg, bg;
    VTermScreenCellAttrs attrs;
    std::uint8_t width;
};
static_assert(sizeof(PackedCell) * 2 <= sizeof(VTermScreenCell));
static_assert(std::is_trivially_copyable_v<PackedCell>);

struct CombiningCell {
    std::uint32_t column;
    std::uint32_t rest[VTERM_MAX_CHARS_PER_CELL - 1];
};

} // namespace

// The screen: one buffer of rows for the normal screen and one for the alternate screen. A cell's
// width byte holds only whether it is protected from a selective erase; its real width (a wide
// character is followed by a cell whose first character is -1) is settled when it is read.
struct TerminalEmulator::Grid {
    std::vector<std::string> buffers[2];
    int active = 0;
    VTermScreenCell pen{};
    // A row of the last blank record used: clearing copies from it, far quicker than storing the
    // record cell by cell, and the pen is mostly the same from one line feed to the next.
    std::vector<VTermScreenCell> blankRow;
    VTermScreenCell blankRowCell{};

    const VTermScreenCell* blanks(const VTermScreenCell& blank, int columns) {
        if (static_cast<int>(blankRow.size()) < columns || std::memcmp(&blank, &blankRowCell, sizeof blank) != 0) {
            blankRowCell = blank;
            blankRow.assign(static_cast<size_t>(columns), blank);
        }
        return blankRow.data();
    }

    std::vector<std::string>& rows() { return buffers[active]; }
    static VTermScreenCell* cells(std::string& row) { return reinterpret_cast<VTermScreenCell*>(row.data()); }
    static constexpr std::uint32_t continuation = static_cast<std::uint32_t>(-1);
    static constexpr char protectedCell = 1;

    void blank(VTermScreenCell& cell) const {
        cell.chars[0] = 0;
        cell.width = 0;
        cell.attrs = pen.attrs;
        cell.fg = pen.fg;
        cell.bg = pen.bg;
    }
    // Every row of both buffers at the new size; what fits stays at the top left.
    void reshape(int rows, int columns) {
        for (auto& buffer : buffers) {
            buffer.resize(static_cast<size_t>(rows));
            for (std::string& row : buffer) {
                size_t had = row.size() / sizeof(VTermScreenCell);
                row.resize(static_cast<size_t>(columns) * sizeof(VTermScreenCell));
                for (size_t c = had; c < static_cast<size_t>(columns); ++c) blank(cells(row)[c]);
            }
        }
    }
};

struct TerminalEmulator::Callbacks {
    static TerminalEmulator& self(void* user) { return *static_cast<TerminalEmulator*>(user); }

    static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        TerminalEmulator& e = self(user);
        if (pos.row < 0 || pos.row >= e.rows_ || pos.col < 0 || pos.col >= e.columns_) return 0;
        Grid& g = *e.grid_;
        VTermScreenCell* row = Grid::cells(g.rows()[pos.row]);
        VTermScreenCell& cell = row[pos.col];
        int i = 0;
        for (; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i]; ++i) cell.chars[i] = info->chars[i];
        if (i < VTERM_MAX_CHARS_PER_CELL) cell.chars[i] = 0;
        cell.attrs = g.pen.attrs;
        cell.attrs.dwl = info->dwl;
        cell.attrs.dhl = info->dhl;
        cell.fg = g.pen.fg;
        cell.bg = g.pen.bg;
        cell.width = info->protected_cell ? Grid::protectedCell : 0;
        for (int c = 1; c < info->width && pos.col + c < e.columns_; ++c) row[pos.col + c].chars[0] = Grid::continuation;
        e.markLinks(pos.row, pos.row + 1, pos.col, pos.col + info->width);
        e.changed();
        return 1;
    }
    static int erase(VTermRect rect, int selective, void* user) {
        TerminalEmulator& e = self(user);
        for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, e.rows_); ++r)
            e.blankCells(r, rect.start_col, rect.end_col, selective);
        e.markLinks(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
        e.changed();
        return 1;
    }
    // Cells of a rectangle moved within rows (insert and delete of characters, partial scrolls).
    static int moverect(VTermRect dest, VTermRect src, void* user) {
        TerminalEmulator& e = self(user);
        int height = std::min(dest.end_row - dest.start_row, e.rows_ - std::max(dest.start_row, src.start_row));
        int width = std::min(dest.end_col - dest.start_col, e.columns_ - std::max(dest.start_col, src.start_col));
        if (height <= 0 || width <= 0) return 1;
        std::vector<std::string>& rows = e.grid_->rows();
        // Rows are walked away from the overlap so that nothing is overwritten before it is moved.
        bool down = dest.start_row > src.start_row;
        for (int i = 0; i < height; ++i) {
            int r = down ? height - 1 - i : i;
            std::memmove(Grid::cells(rows[dest.start_row + r]) + dest.start_col,
                         Grid::cells(rows[src.start_row + r]) + src.start_col,
                         static_cast<size_t>(width) * sizeof(VTermScreenCell));
            if (e.screenLinked_)
                std::memmove(&e.links_[(dest.start_row + r) * e.columns_ + dest.start_col],
                             &e.links_[(src.start_row + r) * e.columns_ + src.start_col],
                             static_cast<size_t>(width) * sizeof(std::uint32_t));
        }
        e.changed();
        return 1;
    }
    static int scrollrect(VTermRect rect, int downward, int rightward, void* user) {
        TerminalEmulator& e = self(user);
        rect.start_row = std::max(rect.start_row, 0);
        rect.end_row = std::min(rect.end_row, e.rows_);
        rect.start_col = std::max(rect.start_col, 0);
        rect.end_col = std::min(rect.end_col, e.columns_);
        int height = rect.end_row - rect.start_row;
        if (height <= 0 || rect.end_col <= rect.start_col) return 1;
        if (rightward != 0 || rect.start_col != 0 || rect.end_col != e.columns_ || std::abs(downward) >= height) {
            vterm_scroll_rect(rect, downward, rightward, moverect, erase, user);
            return 1;
        }
        // Whole rows: they change places; only the rows left free are cleared.
        std::vector<std::string>& rows = e.grid_->rows();
        auto first = rows.begin() + rect.start_row, last = rows.begin() + rect.end_row;
        VTermRect freed = rect;
        if (downward > 0) {
            if (rect.start_row == 0 && e.grid_->active == 0)
                for (int r = 0; r < downward; ++r) e.pushLine(r);
            std::rotate(first, first + downward, last);
            freed.start_row = rect.end_row - downward;
        } else {
            std::rotate(first, last + downward, last);
            freed.end_row = rect.start_row - downward;
        }
        if (e.screenLinked_) {
            int kept = height - std::abs(downward);
            int from = downward > 0 ? rect.start_row + downward : rect.start_row;
            int to = downward > 0 ? rect.start_row : rect.start_row - downward;
            std::memmove(&e.links_[to * e.columns_], &e.links_[from * e.columns_],
                         static_cast<size_t>(kept) * e.columns_ * sizeof(std::uint32_t));
        }
        return erase(freed, 0, user);
    }
    static int movecursor(VTermPos pos, VTermPos, int visible, void* user) {
        TerminalEmulator& e = self(user);
        e.cursor_.row = pos.row;
        e.cursor_.column = pos.col;
        e.cursor_.visible = visible;
        e.changed();
        return 1;
    }
    static int setpenattr(VTermAttr attr, VTermValue* value, void* user) {
        VTermScreenCell& pen = self(user).grid_->pen;
        switch (attr) {
        case VTERM_ATTR_BOLD: pen.attrs.bold = value->boolean; break;
        case VTERM_ATTR_UNDERLINE: pen.attrs.underline = static_cast<unsigned>(value->number); break;
        case VTERM_ATTR_ITALIC: pen.attrs.italic = value->boolean; break;
        case VTERM_ATTR_BLINK: pen.attrs.blink = value->boolean; break;
        case VTERM_ATTR_REVERSE: pen.attrs.reverse = value->boolean; break;
        case VTERM_ATTR_STRIKE: pen.attrs.strike = value->boolean; break;
        case VTERM_ATTR_FONT: pen.attrs.font = static_cast<unsigned>(value->number); break;
        case VTERM_ATTR_FOREGROUND: pen.fg = value->color; break;
        case VTERM_ATTR_BACKGROUND: pen.bg = value->color; break;
        default: return 0;
        }
        return 1;
    }
    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        TerminalEmulator& e = self(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: e.cursor_.visible = value->boolean; break;
        case VTERM_PROP_CURSORBLINK: e.cursor_.blink = value->boolean; break;
        case VTERM_PROP_ALTSCREEN:
            e.altScreen_ = value->boolean;
            e.grid_->active = value->boolean ? 1 : 0;
            break;
        case VTERM_PROP_REVERSE: e.reverseVideo_ = value->boolean; break;
        case VTERM_PROP_CURSORSHAPE:
            e.cursor_.shape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? TerminalCursor::Shape::underline
                              : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? TerminalCursor::Shape::bar
                                                                                  : TerminalCursor::Shape::block;
            break;
        case VTERM_PROP_MOUSE:
            e.mouseMode_ = value->number == VTERM_PROP_MOUSE_CLICK  ? TerminalMouseMode::click
                           : value->number == VTERM_PROP_MOUSE_DRAG ? TerminalMouseMode::drag
                           : value->number == VTERM_PROP_MOUSE_MOVE ? TerminalMouseMode::move
                                                                    : TerminalMouseMode::none;
            break;
        case VTERM_PROP_TITLE:
            e.title_ = decodeUtf8Lossy(value->string ? value->string : "");
            if (e.onTitle) e.onTitle(e.title_);
            break;
        default: return 0;
        }
        e.changed();
        return 1;
    }
    static int bell(void* user) {
        TerminalEmulator& e = self(user);
        if (e.onBell) e.onBell();
        return 1;
    }
    static int resize(int rows, int columns, VTermPos* delta, void* user) {
        TerminalEmulator& e = self(user);
        Grid& g = *e.grid_;
        bool normal = g.active == 0;
        int oldRows = e.rows_;
        if (normal && rows < oldRows) {
            // Fewer rows: the lines above the cursor that no longer fit go to the scroll-back;
            // blank rows below the cursor are simply dropped.
            VTermPos cursor;
            vterm_state_get_cursorpos(e.state_, &cursor);
            int row = oldRows - 1;
            for (; row >= rows; --row) {
                if (cursor.row == row) break;
                const VTermScreenCell* cells = Grid::cells(g.rows()[row]);
                if (std::any_of(cells, cells + e.columns_, [](const VTermScreenCell& c) { return c.chars[0] != 0; }))
                    break;
            }
            int scrolled = row + 1 - rows;
            if (scrolled > 0) {
                scrollrect(VTermRect{0, oldRows, 0, e.columns_}, scrolled, 0, user);
                delta->row -= scrolled;
            }
        }
        g.reshape(rows, columns);
        e.rows_ = rows;
        e.columns_ = columns;
        e.links_.assign(static_cast<size_t>(rows) * columns, 0);
        e.screenLinked_ = false;
        if (normal && rows > oldRows) {
            // More rows: the newest lines of the scroll-back come back above the screen.
            VTermColor fg, bg;
            vterm_state_get_default_colors(e.state_, &fg, &bg);
            for (int room = rows - oldRows; room > 0 && !e.scrollback_.empty(); --room) {
                std::rotate(g.rows().begin(), g.rows().end() - 1, g.rows().end());
                VTermScreenCell* cells = Grid::cells(g.rows()[0]);
                const HistoryLine& line = e.scrollback_.front();
                size_t kept = line.cells.size() / sizeof(PackedCell);
                for (int c = 0; c < columns; ++c) {
                    if (static_cast<size_t>(c) < kept) {
                        e.unpack(line, static_cast<size_t>(c), &cells[c]);
                        cells[c].width = 0;
                        continue;
                    }
                    std::memset(&cells[c], 0, sizeof(VTermScreenCell));
                    cells[c].fg = fg;
                    cells[c].bg = bg;
                }
                e.scrollback_.pop_front();
                delta->row++;
            }
        }
        e.changed();
        return 1;
    }
    static int setlineinfo(int row, const VTermLineInfo* now, const VTermLineInfo* before, void* user) {
        TerminalEmulator& e = self(user);
        if (row < 0 || row >= e.rows_ ||
            (now->doublewidth == before->doublewidth && now->doubleheight == before->doubleheight))
            return 1;
        VTermScreenCell* cells = Grid::cells(e.grid_->rows()[row]);
        for (int c = 0; c < e.columns_; ++c) {
            cells[c].attrs.dwl = now->doublewidth;
            cells[c].attrs.dhl = now->doubleheight;
        }
        // A double-width line shows only its left half.
        if (now->doublewidth) e.blankCells(row, e.columns_ / 2, e.columns_, false);
        e.changed();
        return 1;
    }
    static int osc(const char* command, size_t length, void* user) {
        self(user).handleOsc(std::string_view(command, length));
        return 1;
    }
};

void TerminalEmulator::blankCells(int row, int startColumn, int endColumn, bool selective) {
    const VTermLineInfo* info = vterm_state_get_lineinfo(state_, row);
    // Every line feed at the bottom clears a row. The record is zeroed whole, padding included,
    // so that the same pen always gives the same bytes.
    VTermScreenCell blank;
    std::memset(&blank, 0, sizeof blank);
    grid_->blank(blank);
    blank.attrs.dwl = info->doublewidth;
    blank.attrs.dhl = info->doubleheight;
    VTermScreenCell* cells = Grid::cells(grid_->rows()[row]);
    int start = std::max(startColumn, 0), end = std::min(endColumn, columns_);
    if (start >= end) return;
    if (!selective) {
        std::memcpy(cells + start, grid_->blanks(blank, columns_), static_cast<size_t>(end - start) * sizeof blank);
        return;
    }
    for (int c = start; c < end; ++c)
        if (!(cells[c].width & Grid::protectedCell)) cells[c] = blank;
}

void TerminalEmulator::pushLine(int row) {
    // A full history hands its oldest line's storage to the line that arrives; the screen row keeps
    // its own, still in the cache, for the blank line that takes its place.
    HistoryLine line;
    if (scrollback_.size() >= scrollbackLimit) {
        line = std::move(scrollback_.back());
        scrollback_.pop_back();
    }
    const VTermScreenCell* cells = Grid::cells(grid_->rows()[row]);
    line.cells.resize(static_cast<size_t>(columns_) * sizeof(PackedCell));
    line.combining.clear();
    auto* packed = reinterpret_cast<PackedCell*>(line.cells.data());
    for (int c = 0; c < columns_; ++c) {
        const VTermScreenCell& in = cells[c];
        PackedCell& out = packed[c];
        out.first = in.chars[0];
        out.fg = in.fg;
        out.bg = in.bg;
        out.attrs = in.attrs;
        out.width = c + 1 < columns_ && cells[c + 1].chars[0] == Grid::continuation ? 2 : 1;
        if (in.chars[0] != 0 && in.chars[0] != Grid::continuation && in.chars[1] != 0) {
            CombiningCell extra{static_cast<std::uint32_t>(c), {}};
            std::memcpy(extra.rest, in.chars + 1, sizeof extra.rest);
            line.combining.append(reinterpret_cast<const char*>(&extra), sizeof extra);
        }
    }
    // Lines of plain output keep no link ids at all.
    if (screenLinked_) line.links.assign(&links_[row * columns_], &links_[row * columns_] + columns_);
    else line.links.clear();
    scrollback_.push_front(std::move(line));
}

void TerminalEmulator::unpack(const HistoryLine& line, size_t column, void* vtermCell) const {
    auto& out = *static_cast<VTermScreenCell*>(vtermCell);
    PackedCell in;
    std::memcpy(&in, line.cells.data() + column * sizeof(PackedCell), sizeof in);
    out = VTermScreenCell{};
    out.chars[0] = in.first;
    out.fg = in.fg;
    out.bg = in.bg;
    out.attrs = in.attrs;
    out.width = static_cast<char>(in.width);
    for (size_t at = 0; at + sizeof(CombiningCell) <= line.combining.size(); at += sizeof(CombiningCell)) {
        CombiningCell extra;
        std::memcpy(&extra, line.combining.data() + at, sizeof extra);
        if (extra.column != column) continue;
        std::memcpy(out.chars + 1, extra.rest, sizeof extra.rest);
        break;
    }
}

TerminalEmulator::TerminalEmulator(int rows, int columns, const TerminalPalette& palette)
    : grid_(std::make_unique<Grid>()), rows_(std::max(rows, 1)), columns_(std::max(columns, 1)), palette_(palette) {
    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(
        vt_,
        [](const char* s, size_t len, void* user) {
            auto& e = *static_cast<TerminalEmulator*>(user);
            if (e.onInput) e.onInput(std::string_view(s, len));
        },
        this);
    state_ = vterm_obtain_state(vt_);
    static const VTermStateCallbacks stateCallbacks = {
        Callbacks::putglyph,   Callbacks::movecursor, Callbacks::scrollrect, Callbacks::moverect,
        Callbacks::erase,      nullptr,               Callbacks::setpenattr, Callbacks::settermprop,
        Callbacks::bell,       Callbacks::resize,     Callbacks::setlineinfo,
    };
    static const VTermParserCallbacks fallbacks = {nullptr, nullptr, nullptr, nullptr, Callbacks::osc, nullptr, nullptr};
    vterm_state_set_callbacks(state_, &stateCallbacks, this);
    vterm_state_set_unrecognised_fallbacks(state_, &fallbacks, this);
    grid_->reshape(rows_, columns_);
    links_.assign(static_cast<size_t>(rows_) * columns_, 0);
    vterm_state_reset(state_, 1);
    setPalette(palette_);
}

TerminalEmulator::~TerminalEmulator() { vterm_free(vt_); }

void TerminalEmulator::setPalette(const TerminalPalette& palette) {
    palette_ = palette;
    VTermColor fg = toVTerm(palette.foreground), bg = toVTerm(palette.background);
    vterm_state_set_default_colors(state_, &fg, &bg);
    for (int i = 0; i < 16; ++i) {
        VTermColor c = toVTerm(palette.ansi[i]);
        vterm_state_set_palette_color(state_, i, &c);
    }
    changed();
}

TerminalRGB TerminalEmulator::resolve(const TerminalColor& color, bool foreground) const {
    switch (color.kind) {
    case TerminalColor::Kind::defaultColor: return foreground ? palette_.foreground : palette_.background;
    case TerminalColor::Kind::rgb: return color.rgb;
    case TerminalColor::Kind::indexed: break;
    }
    int i = color.index;
    if (i < 16) return palette_.ansi[i];
    if (i < 232) {
        static constexpr std::uint8_t levels[] = {0, 95, 135, 175, 215, 255};
        i -= 16;
        return {levels[i / 36], levels[(i / 6) % 6], levels[i % 6]};
    }
    auto grey = static_cast<std::uint8_t>(8 + 10 * (i - 232));
    return {grey, grey, grey};
}

void TerminalEmulator::changed() {
    if (feeding_) {
        changedWhileFeeding_ = true;
        return;
    }
    if (onChanged) onChanged();
}

void TerminalEmulator::feed(std::string_view bytes) {
    std::string joined;
    std::string_view data = bytes;
    if (!held_.empty()) {
        joined = std::move(held_);
        held_.clear();
        joined.append(bytes);
        data = joined;
    }
    size_t ready = scanner_.scan(data);
    feeding_ = true;
    changedWhileFeeding_ = false;
    if (ready) vterm_input_write(vt_, data.data(), ready);
    feeding_ = false;
    held_.assign(data.substr(ready));
    if (changedWhileFeeding_ && onChanged) onChanged();
}

void TerminalEmulator::reset() {
    feeding_ = true;
    // The reset clears the screen in front; the alternate one is cleared again when next entered.
    grid_->active = 0;
    vterm_state_reset(state_, 1);
    feeding_ = false;
    scrollback_.clear();
    std::fill(links_.begin(), links_.end(), 0);
    screenLinked_ = false;
    linkTargets_.clear();
    activeLink_ = 0;
    scanner_.reset();
    held_.clear();
    title_.clear();
    altScreen_ = false;
    reverseVideo_ = false;
    mouseMode_ = TerminalMouseMode::none;
    cursor_ = {};
    setPalette(palette_);
}

void TerminalEmulator::resize(int rows, int columns) {
    rows = std::clamp(rows, 1, 65535);
    columns = std::clamp(columns, 1, 65535);
    if (rows == rows_ && columns == columns_) return;
    feeding_ = true;
    vterm_set_size(vt_, rows, columns);
    feeding_ = false;
    if (onResize) onResize(rows_, columns_);
    if (onChanged) onChanged();
}

void TerminalEmulator::convertInto(const void* raw, TerminalCell& cell) const {
    const auto& in = *static_cast<const VTermScreenCell*>(raw);
    cell.text.clear();
    if (in.chars[0] == static_cast<uint32_t>(-1)) {
        cell.width = 0;
    } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && in.chars[i]; ++i) cell.text += static_cast<char32_t>(in.chars[i]);
        cell.width = in.width >= 2 ? 2 : 1;
    }
    cell.bold = in.attrs.bold;
    cell.italic = in.attrs.italic;
    cell.underline = static_cast<std::uint8_t>(in.attrs.underline);
    cell.reverse = in.attrs.reverse;
    cell.strike = in.attrs.strike;
    cell.blink = in.attrs.blink;
    cell.foreground = fromVTerm(in.fg, true);
    cell.background = fromVTerm(in.bg, false);
    cell.link = 0;
}

TerminalCell TerminalEmulator::convert(const void* raw) const {
    TerminalCell cell;
    convertInto(raw, cell);
    return cell;
}

TerminalCell TerminalEmulator::cell(int row, int column) const {
    if (row < 0) {
        size_t index = static_cast<size_t>(-row - 1);
        if (index >= scrollback_.size() || column < 0) return {};
        const HistoryLine& line = scrollback_[index];
        if (static_cast<size_t>(column) >= line.cells.size() / sizeof(PackedCell)) return {};
        VTermScreenCell raw;
        unpack(line, static_cast<size_t>(column), &raw);
        TerminalCell cell = convert(&raw);
        cell.link = static_cast<size_t>(column) < line.links.size() ? line.links[column] : 0;
        return cell;
    }
    if (row >= rows_ || column < 0 || column >= columns_) return {};
    const VTermScreenCell* cells = Grid::cells(grid_->rows()[row]);
    VTermScreenCell raw = cells[column];
    raw.width = column + 1 < columns_ && cells[column + 1].chars[0] == Grid::continuation ? 2 : 1;
    TerminalCell cell = convert(&raw);
    cell.link = links_[row * columns_ + column];
    return cell;
}

std::vector<TerminalCell> TerminalEmulator::line(int row) const {
    std::vector<TerminalCell> cells;
    int width = row < 0 && static_cast<size_t>(-row - 1) < scrollback_.size()
                    ? static_cast<int>(scrollback_[-row - 1].cells.size() / sizeof(PackedCell))
                    : columns_;
    cells.reserve(width);
    for (int c = 0; c < width; ++c) cells.push_back(cell(row, c));
    return cells;
}

std::string TerminalEmulator::lineText(int row) const {
    std::string text;
    size_t keep = 0;
    for (const TerminalCell& c : line(row)) {
        if (c.width == 0) continue;
        if (c.text.empty()) {
            text += ' ';
            continue;
        }
        for (char32_t ch : c.text) appendUtf8(text, ch);
        keep = text.size();
    }
    text.resize(keep);
    return text;
}

std::vector<std::vector<TerminalCell>> TerminalEmulator::screen() const {
    std::vector<std::vector<TerminalCell>> rows;
    for (int r = 0; r < rows_; ++r) rows.push_back(line(r));
    return rows;
}

void TerminalEmulator::markLinks(int startRow, int endRow, int startColumn, int endColumn) {
    if (activeLink_ == 0 && !screenLinked_) return; // plain output over a screen without links
    if (activeLink_ != 0) screenLinked_ = true;
    for (int r = std::max(startRow, 0); r < std::min(endRow, rows_); ++r)
        for (int c = std::max(startColumn, 0); c < std::min(endColumn, columns_); ++c)
            links_[r * columns_ + c] = activeLink_;
}

const std::string& TerminalEmulator::linkTarget(std::uint32_t id) const {
    static const std::string none;
    return id >= 1 && id <= linkTargets_.size() ? linkTargets_[id - 1] : none;
}

void TerminalEmulator::handleOsc(std::string_view command) {
    size_t semicolon = command.find(';');
    std::string_view number = command.substr(0, semicolon);
    std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : command.substr(semicolon + 1);
    if (number == "8") {
        // OSC 8 ; params ; URI — an empty URI ends the link.
        size_t split = rest.find(';');
        std::string_view uri = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
        if (uri.empty()) {
            activeLink_ = 0;
        } else if (!linkTargets_.empty() && linkTargets_.back() == uri) {
            activeLink_ = static_cast<std::uint32_t>(linkTargets_.size());
        } else {
            // Ids are never reused within a screen's life; the list is cleared with the screen.
            if (linkTargets_.size() >= 65536) linkTargets_.erase(linkTargets_.begin());
            linkTargets_.push_back(decodeUtf8Lossy(uri));
            activeLink_ = static_cast<std::uint32_t>(linkTargets_.size());
        }
    } else if (number == "52") {
        size_t split = rest.find(';');
        std::string_view data = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
        if (data == "?") {
            if (onClipboardRequest) onClipboardRequest(std::nullopt);
            // A read gets an answer with no data: the program learns nothing of the clipboard.
            if (onInput) onInput("\x1b]52;c;\x1b\\");
        } else if (onClipboardRequest) {
            onClipboardRequest(std::string(data));
        }
    }
    // OSC 7 (the current folder) and everything else: nothing; the folder comes from the process table.
}

std::optional<std::string> TerminalEmulator::linkAt(int row, int column) const {
    TerminalCell here = cell(row, column);
    if (here.link && row >= 0) return linkTarget(here.link);
    if (here.link) return std::nullopt; // links in the scroll-back lost their ids with the screen
    std::vector<TerminalCell> cells = line(row);
    if (column < 0 || column >= static_cast<int>(cells.size())) return std::nullopt;
    auto textAt = [&](int c) -> char32_t {
        if (cells[c].width == 0) return U'\x01';
        return cells[c].text.empty() ? U' ' : cells[c].text.front();
    };
    if (isSpace(textAt(column))) return std::nullopt;
    int start = column, end = column;
    while (start > 0 && !isSpace(textAt(start - 1))) --start;
    while (end + 1 < static_cast<int>(cells.size()) && !isSpace(textAt(end + 1))) ++end;
    std::u32string word;
    for (int c = start; c <= end; ++c)
        if (cells[c].width != 0) word += cells[c].text;
    while (!word.empty() && std::u32string_view(U"([<{\"'`").find(word.front()) != std::u32string_view::npos)
        word.erase(0, 1);
    size_t scheme = word.find(U"://");
    if (scheme != std::u32string::npos) {
        size_t begin = scheme;
        while (begin > 0 && ((word[begin - 1] >= U'a' && word[begin - 1] <= U'z') ||
                             (word[begin - 1] >= U'A' && word[begin - 1] <= U'Z')))
            --begin;
        word.erase(0, begin);
    }
    if (word.empty() || !looksLikeLink(word)) return std::nullopt;
    std::string text;
    for (char32_t c : word) appendUtf8(text, c);
    return text;
}

void TerminalEmulator::sendText(std::string_view utf8) {
    if (onInput && !utf8.empty()) onInput(utf8);
}

void TerminalEmulator::sendData(std::string_view bytes) {
    if (onInput && !bytes.empty()) onInput(bytes);
}

void TerminalEmulator::sendKey(TerminalKey key, unsigned modifiers) {
    static constexpr VTermKey keys[] = {
        VTERM_KEY_ENTER, VTERM_KEY_TAB,    VTERM_KEY_BACKSPACE, VTERM_KEY_ESCAPE,   VTERM_KEY_UP,
        VTERM_KEY_DOWN,  VTERM_KEY_LEFT,   VTERM_KEY_RIGHT,     VTERM_KEY_INS,      VTERM_KEY_DEL,
        VTERM_KEY_HOME,  VTERM_KEY_END,    VTERM_KEY_PAGEUP,    VTERM_KEY_PAGEDOWN,
    };
    auto index = static_cast<int>(key);
    VTermKey k = index < static_cast<int>(std::size(keys)) ? keys[index]
                                                          : static_cast<VTermKey>(VTERM_KEY_FUNCTION(index - static_cast<int>(TerminalKey::f1) + 1));
    vterm_keyboard_key(vt_, k, static_cast<VTermModifier>(modifiers & 7));
}

void TerminalEmulator::sendCharacter(char32_t c, unsigned modifiers) {
    vterm_keyboard_unichar(vt_, c, static_cast<VTermModifier>(modifiers & 7));
}

void TerminalEmulator::mouseMove(int row, int column, unsigned modifiers) {
    vterm_mouse_move(vt_, row, column, static_cast<VTermModifier>(modifiers & 7));
}

void TerminalEmulator::mouseButton(int button, bool pressed, unsigned modifiers) {
    // The engine reports buttons even before a program asks; a shell must not get clicks as input.
    if (mouseMode_ == TerminalMouseMode::none) return;
    vterm_mouse_button(vt_, button, pressed, static_cast<VTermModifier>(modifiers & 7));
}

void TerminalEmulator::focus(bool in) {
    if (in) vterm_state_focus_in(state_);
    else vterm_state_focus_out(state_);
}

} // namespace tovak
