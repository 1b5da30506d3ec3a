/*
 * Draws a session's transcript as a scrolled column of rows, one per entry, laying out only what
 * is needed. plan() turns an entry into positioned pieces, and painting, clicks, hover and
 * selection all read those same pieces through cachedPlan(). Row heights sit in rows_, their
 * running sums in offsets_, and exact_ tells measured heights from estimates. A change in the
 * transcript goes through remeasure() to the offsets and the scroll bar, and rows coming into view
 * are measured before they are painted. Anything that alters a height must therefore be followed
 * by updateOffsets().
 */
#include "Tovak/agents/views/AgentTranscriptView.h"

#include "Tovak/agents/AgentMessageText.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

namespace tovak {

namespace {

constexpr int margin = 10;
// Added below each row by both plan() and estimate(), so an estimated row and a measured one carry
// the same gap.
constexpr int spacing = 8;
constexpr size_t shownPaths = 4;
// Limit for each diff, not for each entry. A cut diff gets one more line for the ellipsis, which
// is why estimate() counts up to 13.
constexpr size_t shownDiffLines = 12;

QString q(const std::string& text) { return QString::fromStdString(text); }

QFont sized(const ThemeEnvironment& env, double points, QFont::Weight weight = QFont::Normal, bool mono = false) {
    if (mono) return ThemeFonts::themedFont(env.style(), ThemeFonts::systemFont(points, weight, ThemeStyle::Typeface::monospaced), points);
    return ThemeFonts::font(env.style(), points, weight);
}

} // namespace

// One thing to draw or to hit. The rectangle is relative to the row's top left corner, inside the
// margin, so a row can move without a new layout. Which of the other fields count depends on the
// kind.
struct AgentTranscriptView::Piece {
    enum class Kind { fill, text, symbol, button, link };
    Kind kind = Kind::fill;
    QRectF rect;
    QColor color;
    double radius = 0;
    std::shared_ptr<QTextLayout> layout;
    QString label;
    QFont font;
    bool prominent = false;
    int option = -1;          // button: the option's index
    std::optional<AgentLink> target;
};

// All that is needed to paint and hit-test one row at one width. Pieces are painted in their order
// here, so a background must come before what lies on it. The height already includes the spacing
// to the next row.
struct AgentTranscriptView::Plan {
    int height = 0;
    std::vector<Piece> pieces;
    QString tooltip;
};

namespace {

using Piece = AgentTranscriptView::Piece;

// Lays out `text` in `width`, at most `maxLines` lines (0: all); returns the layout's height.
std::shared_ptr<QTextLayout> layoutText(const QString& text, const QFont& font, double width, int maxLines,
                                        const QList<QTextLayout::FormatRange>& formats, double& height) {
    // A line feed is no break to a text layout: as a line separator it breaks the line where the
    // text has one (one character for one, so formats and selections keep their offsets).
    QString shown = text;
    shown.replace(QChar('\n'), QChar::LineSeparator);
    auto layout = std::make_shared<QTextLayout>(shown, font);
    QTextOption option;
    // A word longer than the line, such as a long path, is broken inside instead of running out of
    // the row.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setFormats(formats);
    // Keeps the layout data after endLayout(), which makes drawing the same layout again and again
    // faster.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    double y = 0;
    int lines = 0;
    while (true) {
        // Only the lines stop here. The layout still holds the whole text, so text offsets can lie
        // beyond the last visible line.
        if (maxLines && lines == maxLines) break;
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout->endLayout();
    height = y;
    return layout;
}

Piece textPiece(std::shared_ptr<QTextLayout> layout, QPointF at, double height, double width, QColor color) {
    Piece p;
    p.kind = Piece::Kind::text;
    p.layout = std::move(layout);
    p.rect = QRectF(at, QSizeF(width, height));
    p.color = color;
    return p;
}

// The status comes before the tool kind, so a completed edit shows the check mark and not the
// pencil. Comparing optionals makes a missing value simply not match.
QString symbolFor(const ACPTranscript::Entry& entry) {
    if (entry.status == std::optional<std::string>("completed")) return "checkmark.circle";
    if (entry.status == std::optional<std::string>("failed")) return "xmark.circle";
    if (entry.status == std::optional<std::string>("in_progress")) return "circle.dotted";
    if (entry.toolKind == std::optional<std::string>("edit")) return "pencil";
    if (entry.toolKind == std::optional<std::string>("execute")) return "terminal";
    return "circle";
}

void paintSymbol(QPainter& p, const QString& name, const QRectF& rect, const QColor& color) {
    // Maps symbol names to names in the theme's icon set. A name that is not mapped, or whose icon
    // the set lacks, is drawn by hand below: "circle.dotted" becomes a dotted ring, "terminal" a
    // box with a prompt sign, the others a plain circle.
    static const std::map<QString, QString> ownSet = {{"checkmark.circle", "checkmark.circle"},
                                                      {"xmark.circle", "xmark"},
                                                      {"info.circle", "exclamationmark.circle"},
                                                      {"hand.raised", "exclamationmark.circle"},
                                                      {"pencil", "doc"},
                                                      {"paperclip", "doc"}};
    auto found = ownSet.find(name);
    if (found != ownSet.end() && ThemeIcons::has(found->second)) return ThemeIcons::paint(p, found->second, rect, color);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.2);
    if (name == "circle.dotted") pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    QRectF r = rect.adjusted(2, 2, -2, -2);
    if (name == "terminal") {
        p.drawRoundedRect(r, 2, 2);
        p.drawText(r, Qt::AlignCenter, ">");
    } else {
        p.drawEllipse(r);
    }
    p.restore();
}

} // namespace

AgentTranscriptView::AgentTranscriptView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName("agent-transcript");
    setAccessibleName("agent-transcript");
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    // One entry more than there are rows: offsets_[i] is the top of row i and the last entry the
    // bottom of the whole content. With no rows that leaves a single 0.
    offsets_ = {0};
}

AgentTranscriptView::~AgentTranscriptView() = default;

void AgentTranscriptView::setSession(ACPAgentSession* session) {
    // Setting the same session again keeps the selection, the cached rows and the scroll position.
    if (session == session_) return;
    // Must come before the switch: a signal from the old session would carry a row number that
    // means nothing in the new transcript.
    disconnect(connection_);
    session_ = session;
    anchor_.reset();
    focus_.reset();
    dragging_ = false;
    // Plans and heights are stored by row number alone, so whatever stayed here would be taken for
    // rows of the new session.
    rows_.clear();
    exact_.clear();
    plans_.clear();
    offsets_ = {0};
    measured_ = 0;
    // The starting point for transcriptChanged(), so that entries already present do not count as
    // growth at the first signal.
    lastCount_ = session ? session->transcript().entries.size() : 0;
    lastTextSize_ = lastCount_ ? session->transcript().entries.back().text.size() : 0;
    if (session)
        connection_ = connect(session, &ACPAgentSession::transcriptChanged, this, &AgentTranscriptView::transcriptChanged);
    remeasure(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

// Lays out one entry without touching the view's state. The variable y is the running height: each
// case adds pieces at y and moves it down. estimate() follows the same cases with rough numbers,
// so a new element in a row belongs in both.
AgentTranscriptView::Plan AgentTranscriptView::plan(size_t index, int viewWidth) const {
    Plan out;
    if (!session_) return out;
    const ThemeEnvironment& env = themeEnvironment(this);
    // The floor of 40 keeps the layout widths positive while the view is very narrow or not yet
    // sized: 40 less the largest inset, 36, is still 4.
    const double width = std::max(40, viewWidth - 2 * margin);
    const auto& entry = session_->transcript().entries[index];
    using K = ACPTranscript::Kind;
    double y = 0;
    // Adds the text at the current y and returns its height but does not move y, so a caller can
    // advance by another amount, as the diff lines do. addPaths below moves y itself.
    auto addText = [&](const QString& text, const QFont& f, double x, double w, QColor color, int maxLines = 0,
                       const QList<QTextLayout::FormatRange>& formats = {}) {
        double h = 0;
        auto layout = layoutText(text, f, w, maxLines, formats, h);
        out.pieces.push_back(textPiece(std::move(layout), QPointF(x, y), h, w, color));
        return h;
    };
    auto addPaths = [&](double x) {
        if (entry.paths.empty()) return;
        QFont f = sized(env, 10, QFont::Normal, true);
        QFontMetricsF metrics(f);
        double px = x;
        std::string prefix = session_->root + "/";
        for (size_t i = 0; i < entry.paths.size() && i < shownPaths; ++i) {
            const std::string& path = entry.paths[i];
            std::string label = path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
            double w = std::min(metrics.horizontalAdvance(q(label)) + 2, width - (px - x));
            // Paths share one line: when less than 20 is left for a link, it and all later ones
            // are dropped.
            if (w < 20) break;
            Piece link;
            link.kind = Piece::Kind::link;
            link.rect = QRectF(px, y, w, metrics.height());
            link.label = q(label);
            link.font = f;
            link.color = env.color(ThemeToken::link);
            link.target = AgentLink{AgentLink::Kind::projectFile, label};
            out.pieces.push_back(link);
            px += w + 6;
        }
        y += metrics.height();
    };

    switch (entry.kind) {
    case K::user: {
        Piece fill;
        fill.kind = Piece::Kind::fill;
        fill.color = env.color(ThemeToken::accent, 0.08);
        fill.radius = 6;
        // The background has to be painted first, but its height is known only after the text. It
        // is added empty and its index kept, since a reference would not survive the vector
        // growing.
        size_t at = out.pieces.size();
        out.pieces.push_back(fill);
        y += 8;
        y += addText(q(entry.text), sized(env, 12), 8, width - 16, env.color(ThemeToken::foreground));
        y += 8;
        out.pieces[at].rect = QRectF(0, 0, width, y);
        break;
    }
    case K::agent: {
        // The spans are joined into one plain text, and formats and links are kept as ranges in
        // it. After "see ", a link reading "docs" gets start 4 and length 4.
        auto spans = parseInlineMarkdown(entry.text, session_->root);
        QString text;
        QList<QTextLayout::FormatRange> formats;
        std::vector<std::pair<std::pair<int, int>, AgentLink>> links;
        for (const auto& span : spans) {
            QString part = q(span.text);
            QTextCharFormat format;
            if (span.strong) format.setFontWeight(QFont::Bold);
            if (span.emphasis) format.setFontItalic(true);
            if (span.code) {
                // Takes over only the properties the monospaced font sets itself; the format's
                // others stay as they were.
                format.setFont(sized(env, 11, QFont::Normal, true), QTextCharFormat::FontPropertiesInheritanceBehavior::FontPropertiesSpecifiedOnly);
                format.setBackground(env.color(ThemeToken::secondaryText, 0.12));
            }
            if (span.link) {
                format.setForeground(env.color(ThemeToken::link));
                format.setFontUnderline(true);
                // Recorded before the part is appended, while the text's length is still the
                // part's start.
                links.push_back({{int(text.size()), int(part.size())}, *span.link});
            }
            if (span.strong || span.emphasis || span.code || span.link)
                formats.append({int(text.size()), int(part.size()), format});
            text += part;
        }
        double top = y;
        double h = addText(text, sized(env, 12), 0, width, env.color(ThemeToken::foreground), 0, formats);
        // The links' boxes, line by line, for clicks.
        const auto& layout = out.pieces.back().layout;
        for (const auto& [range, link] : links) {
            for (int l = 0; l < layout->lineCount(); ++l) {
                QTextLine line = layout->lineAt(l);
                int start = std::max(range.first, line.textStart());
                int end = std::min(range.first + range.second, line.textStart() + line.textLength());
                if (start >= end) continue;
                double x1 = line.cursorToX(start), x2 = line.cursorToX(end);
                Piece hit;
                hit.kind = Piece::Kind::link;
                // In right-to-left text the end can lie left of the start, hence the minimum and
                // the absolute width.
                hit.rect = QRectF(std::min(x1, x2), top + line.y(), std::abs(x2 - x1), line.height());
                hit.target = link;
                out.pieces.push_back(hit); // painted by the layout itself: label left empty
            }
        }
        y += h;
        break;
    }
    case K::thought:
        // At most three lines are shown; the tooltip set here gives the full text, and
        // viewportEvent() shows it.
        y += addText(q(entry.text), sized(env, 10), 0, width, env.color(ThemeToken::secondaryText), 3);
        out.tooltip = q(entry.text);
        break;
    case K::plan:
        y += addText(q(entry.text), sized(env, 10, QFont::Normal, true), 0, width, env.color(ThemeToken::secondaryText));
        break;
    case K::notice: {
        Piece symbol;
        symbol.kind = Piece::Kind::symbol;
        symbol.label = "info.circle";
        symbol.rect = QRectF(0, 1, 12, 12);
        symbol.color = env.color(ThemeToken::modified);
        out.pieces.push_back(symbol);
        // At least 14, so that the symbol, which ends at 13, fits beside a very low line of text.
        y += std::max(14.0, addText(q(entry.text), sized(env, 10), 16, width - 16, env.color(ThemeToken::modified)));
        break;
    }
    case K::tool: {
        Piece symbol;
        symbol.kind = Piece::Kind::symbol;
        symbol.label = symbolFor(entry);
        symbol.rect = QRectF(0, 1, 12, 12);
        symbol.color = env.color(ThemeToken::secondaryText);
        out.pieces.push_back(symbol);
        y += addText(q(entry.text), sized(env, 10), 18, width - 18, env.color(ThemeToken::foreground), 2);
        y += 2;
        addPaths(18);
        // Diffs are kept by the entry's id, not by row number, and an entry can have several, each
        // with its own frame.
        auto diffs = session_->toolDiffs().find(entry.id);
        if (diffs != session_->toolDiffs().end()) {
            QFont mono = sized(env, 10, QFont::Normal, true);
            double lineHeight = QFontMetricsF(mono).height();
            for (const auto& diff : diffs->second) {
                auto lines = agentDiffLines(diff, shownDiffLines);
                // A gap of 4 above the frame, then 3 of padding inside at top and bottom. Two
                // lines of height 14 give a frame of 34 and add 38 to the row.
                y += 4;
                Piece frame;
                frame.kind = Piece::Kind::fill;
                frame.color = env.color(ThemeToken::secondaryText, 0.06);
                frame.radius = 4;
                size_t at = out.pieces.size();
                out.pieces.push_back(frame);
                double top = y;
                y += 3;
                for (const auto& [marker, text] : lines.lines) {
                    bool added = marker == '+';
                    Piece wash;
                    wash.kind = Piece::Kind::fill;
                    wash.rect = QRectF(18, y, width - 18, lineHeight);
                    wash.color = env.color(added ? ThemeToken::added : ThemeToken::removed, 0.14);
                    out.pieces.push_back(wash);
                    // The returned height is left unused: y moves by lineHeight, the height of the
                    // tinted strip, so strips follow one another without gaps. Long lines are cut
                    // to one.
                    addText(QString(QChar(marker)) + " " + q(text), mono, 22, width - 26,
                            env.color(added ? ThemeToken::added : ThemeToken::removed), 1);
                    y += lineHeight;
                }
                if (lines.truncated) {
                    addText("…", mono, 22, width - 26, env.color(ThemeToken::secondaryText), 1);
                    y += lineHeight;
                }
                y += 3;
                out.pieces[at].rect = QRectF(18, top, width - 18, y - top);
            }
        }
        break;
    }
    case K::permission: {
        Piece fill;
        fill.kind = Piece::Kind::fill;
        fill.color = env.color(ThemeToken::modified, 0.08);
        fill.radius = 6;
        size_t at = out.pieces.size();
        out.pieces.push_back(fill);
        y += 8;
        Piece symbol;
        symbol.kind = Piece::Kind::symbol;
        symbol.label = "hand.raised";
        symbol.rect = QRectF(8, y + 1, 14, 14);
        symbol.color = env.color(ThemeToken::modified);
        out.pieces.push_back(symbol);
        y += addText(q(entry.text), sized(env, 12, QFont::Medium), 28, width - 36, env.color(ThemeToken::foreground));
        y += 6;
        if (!entry.paths.empty()) {
            addPaths(8);
            y += 6;
        }
        // A status on a permission entry is the answer already given. It replaces the buttons, so
        // an answered request offers nothing more to click.
        if (entry.status) {
            y += addText("已选：" + q(*entry.status), sized(env, 10), 8, width - 16, env.color(ThemeToken::secondaryText));
        } else {
            QFont f = sized(env, 11);
            QFontMetricsF metrics(f);
            double x = 8, h = metrics.height() + 8;
            for (size_t i = 0; i < entry.options.size(); ++i) {
                const auto& option = entry.options[i];
                double w = metrics.horizontalAdvance(q(option.name)) + 20;
                // Starts a new line of buttons, except for the first in a line, which stays even
                // if it is too wide. With width 200 and two buttons of 100, the first covers 8 to
                // 108; the second would run from 114 to 214, past 192, and so moves down to x 8.
                if (x + w > width - 8 && x > 8) {
                    x = 8;
                    y += h + 6;
                }
                Piece button;
                button.kind = Piece::Kind::button;
                button.rect = QRectF(x, y, w, h);
                button.label = q(option.name);
                button.font = f;
                button.prominent = option.kind == "allow_once";
                button.option = int(i);
                out.pieces.push_back(button);
                x += w + 6;
            }
            // Inside the loop y is the top of the current button line, so the last line's height
            // is still to be added.
            if (!entry.options.empty()) y += h;
        }
        y += 8;
        out.pieces[at].rect = QRectF(0, 0, width, y);
        break;
    }
    }
    // Rows stand at whole pixels. Rounding up keeps a fractional text from touching the next row:
    // 33.2 becomes 34, and 42 with the spacing.
    out.height = int(std::ceil(y)) + spacing;
    return out;
}

// Brings heights and offsets up to date from the first changed row on and keeps all rows before
// it. A new viewport width changes every line break, so then it starts again from row 0.
void AgentTranscriptView::remeasure(size_t first) {
    size_t count = session_ ? session_->transcript().entries.size() : 0;
    int width = viewport()->width();
    if (width != measuredWidth_) {
        measuredWidth_ = width;
        first = 0;
        plans_.clear();
        const ThemeEnvironment& env = themeEnvironment(this);
        QFontMetricsF big(sized(env, 12)), small(sized(env, 10));
        // An average over ten letters, at least 4, from which estimate() works out how many
        // columns fit in a line.
        charWidth_ = std::max(4.0, big.horizontalAdvance(QStringLiteral("abcdefghij")) / 10);
        lineHeight12_ = big.height();
        lineHeight10_ = small.height();
    }
    // Rows that do not exist yet must be included even if the caller names a later one: with 5
    // known rows, a first of 9 becomes 5.
    first = std::min(first, rows_.size());
    // Has to happen before the loop below: cachedPlan() returns a stored plan as it is and would
    // neither lay the row out again nor set exact_.
    plans_.erase(plans_.lower_bound(first), plans_.end());
    rows_.resize(count);
    exact_.resize(count);
    offsets_.resize(count + 1);
    // A few changed rows (a streamed chunk, a new entry) are measured at once; a whole transcript
    // gets estimates, and the rows in view are measured when they are painted.
    bool few = count - first <= 8;
    for (size_t i = first; i < count; ++i) {
        exact_[i] = false;
        rows_[i] = few ? cachedPlan(i).height : estimate(i);
    }
    updateOffsets(first);
}

// Heights of 30 and 50 give the offsets 0, 30 and 80. Sums up to the first changed row still hold,
// so the work starts there.
void AgentTranscriptView::updateOffsets(size_t first) {
    for (size_t i = first; i < rows_.size(); ++i) offsets_[i + 1] = offsets_[i] + rows_[i];
    updateScrollBar();
}

// Returns the row's plan, laying it out if needed. A new plan also corrects the row's height and
// marks it exact, but leaves the offsets alone; that is the caller's task. The reference lasts
// only until plans are dropped, and another call here can do that, so don't hold it across one.
const AgentTranscriptView::Plan& AgentTranscriptView::cachedPlan(size_t index) {
    auto found = plans_.find(index);
    if (found != plans_.end()) return *found->second;
    // Only rows near the view are kept; a scroll over a long session must not keep them all.
    if (plans_.size() > 400) plans_.clear();
    auto made = std::make_shared<Plan>(plan(index, viewport()->width()));
    ++measured_;
    if (index < rows_.size()) {
        rows_[index] = made->height;
        exact_[index] = true;
    }
    return *plans_.emplace(index, std::move(made)).first->second;
}

// Guesses a height from byte counts alone, so a long transcript can be opened without laying out
// its text. The guess only has to serve the scroll bar until the row comes into view.
int AgentTranscriptView::estimate(size_t index) const {
    const auto& entry = session_->transcript().entries[index];
    auto lines = [&](const std::string& text, double width) {
        int newlines = 0;
        double columns = 0, widest = 0;
        // Counts columns in UTF-8: continuation bytes are skipped, and a character of three or
        // more bytes, such as a Chinese one, counts as two columns. One Chinese character and one
        // Latin letter make 3.
        for (unsigned char c : text) {
            if (c == '\n') {
                ++newlines;
                widest = std::max(widest, columns);
                columns = 0;
            } else if ((c & 0xC0) != 0x80) {
                columns += c >= 0xE0 ? 2 : 1;
            }
            widest = std::max(widest, columns);
        }
        double perLine = std::max(1.0, width / charWidth_);
        // Only the widest line is checked for wrapping, and a share of the total length stands for
        // the others. With 50 columns to a line, 300 Latin letters without a line break give 0 + 1
        // + 6 + 2, or 9 lines.
        return newlines + 1 + int(widest / perLine) + int(double(text.size()) / 3 / perLine);
    };
    double width = std::max(40, viewport()->width() - 2 * margin);
    using K = ACPTranscript::Kind;
    double height = 0;
    switch (entry.kind) {
    case K::user: height = lines(entry.text, width - 16) * lineHeight12_ + 16; break;
    case K::agent: height = lines(entry.text, width) * lineHeight12_; break;
    case K::thought: height = std::min(3, lines(entry.text, width)) * lineHeight10_; break;
    case K::plan: height = (int(std::count(entry.text.begin(), entry.text.end(), '\n')) + 1) * lineHeight10_; break;
    case K::notice: height = lines(entry.text, width - 16) * lineHeight10_; break;
    case K::tool: {
        height = 2 * lineHeight10_ + 2 + (entry.paths.empty() ? 0 : lineHeight10_);
        // Each diff counts 10 for its gap and padding, as in plan(), and its lines by the line
        // feeds of both texts, up to the limit and the ellipsis line.
        auto diffs = session_->toolDiffs().find(entry.id);
        if (diffs != session_->toolDiffs().end())
            for (const auto& diff : diffs->second)
                height += 10 + lineHeight10_ * double(std::min<size_t>(shownDiffLines + 1,
                    size_t(std::count(diff.newText.begin(), diff.newText.end(), '\n') +
                           (diff.oldText ? std::count(diff.oldText->begin(), diff.oldText->end(), '\n') : 0))));
        break;
    }
    case K::permission:
        height = lines(entry.text, width - 36) * lineHeight12_ + 30 + lineHeight10_ * (entry.paths.empty() ? 1 : 2) + 8;
        break;
    }
    return int(std::ceil(height)) + spacing;
}

// Replaces estimates by real heights for the rows in view. A corrected height can bring other rows
// into view, so this is repeated, at most three times, and ends early once a pass changes nothing.
void AgentTranscriptView::measureVisibleRows() {
    if (!session_ || rows_.empty()) return;
    for (int pass = 0; pass < 3; ++pass) {
        // Taken before any height changes. A view resting at the end is put back there afterwards,
        // as the end itself moves when heights are corrected.
        bool atEnd = verticalScrollBar()->value() >= verticalScrollBar()->maximum() && lastCount_ > 0 &&
                     verticalScrollBar()->maximum() > 0;
        int scroll = verticalScrollBar()->value();
        int first = std::max(0, rowAt(std::max(0, scroll - margin)));
        std::optional<size_t> changed;
        for (size_t i = size_t(first); i < rows_.size(); ++i) {
            if (offsets_[i] + margin - scroll > viewport()->height()) break;
            if (exact_[i]) continue;
            int before = rows_[i];
            cachedPlan(i);
            // The lowest changed row is enough, since updateOffsets() redoes all sums after it.
            if (rows_[i] != before && !changed) changed = i;
        }
        if (!changed) return;
        updateOffsets(*changed);
        if (atEnd) scrollToEnd();
    }
}

void AgentTranscriptView::transcriptChanged(size_t first) {
    if (!session_) return;
    remeasure(first);
    const auto& entries = session_->transcript().entries;
    size_t count = entries.size();
    size_t textSize = count ? entries.back().text.size() : 0;
    // Only a new entry or a different length of the last text moves the view to the end. A changed
    // status or a diff in an earlier row leaves the reader's position alone.
    bool follows = count != lastCount_ || textSize != lastTextSize_;
    lastCount_ = count;
    lastTextSize_ = textSize;
    if (follows) scrollToEnd();
    viewport()->update();
}

void AgentTranscriptView::updateScrollBar() {
    // An empty transcript still needs some height for the introduction that paintEvent() draws in
    // its place.
    int total = contentHeight() + 2 * margin + (rows_.empty() ? 60 : 0);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(24);
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
}

void AgentTranscriptView::scrollToEnd() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

int AgentTranscriptView::rowAt(int y) const {
    // The row whose span holds content coordinate y; -1 outside every row.
    auto it = std::upper_bound(offsets_.begin(), offsets_.end(), y);
    // With offsets 0, 30 and 80, y 29 is row 0 and y 30 is row 1. A negative y finds the beginning
    // and y 80 the end, and both give -1.
    if (it == offsets_.begin() || it == offsets_.end()) return -1;
    return int(it - offsets_.begin()) - 1;
}

void AgentTranscriptView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Line breaks depend only on the width. A new height needs no new layout, just another page
    // step and range.
    if (viewport()->width() != measuredWidth_) remeasure(0);
    else updateScrollBar();
}

void AgentTranscriptView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const ThemeEnvironment& env = themeEnvironment(this);
    p.fillRect(viewport()->rect(), env.color(ThemeToken::card));
    if (!session_) return;
    int scroll = verticalScrollBar()->value();
    if (rows_.empty()) {
        QString intro = "这里就是和 " + q(agentDisplayName(session_->agent)) +
                        " 的对话：它改的文件会照常出现在改动列表里，收不收下仍由你决定。它能通过 MCP 读到你的审阅评论。";
        p.setFont(sized(env, 12));
        p.setPen(env.color(ThemeToken::secondaryText));
        p.drawText(QRectF(margin, margin + 8 - scroll, viewport()->width() - 2 * margin, 200),
                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, intro);
        return;
    }
    measureVisibleRows();
    // Read again, because measuring can change the scroll bar's range and value; the old number
    // would shift the rows against their offsets.
    scroll = verticalScrollBar()->value();
    p.setRenderHint(QPainter::Antialiasing);
    int top = scroll - margin;
    int first = std::max(0, rowAt(std::max(0, top)));
    for (size_t i = size_t(first); i < rows_.size(); ++i) {
        int rowTop = offsets_[i] + margin - scroll;
        if (rowTop > viewport()->height()) break;
        const Plan& row = cachedPlan(i);
        QPointF origin(margin, rowTop);
        // Numbers the row's text pieces from 0. textPointAt() and selectedText() count in the same
        // way, and the selection is drawn in the right place only while all three agree.
        int block = 0;
        for (const auto& piece : row.pieces) {
            QRectF r = piece.rect.translated(origin);
            switch (piece.kind) {
            case Piece::Kind::fill:
                p.setPen(Qt::NoPen);
                p.setBrush(piece.color);
                if (piece.radius > 0) p.drawPath(ThemePainter::roundedRect(r, piece.radius));
                else p.drawRect(r);
                break;
            case Piece::Kind::text: {
                p.setPen(piece.color);
                QList<QTextLayout::FormatRange> selection;
                auto [start, end] = selectedRange(i, block++, int(piece.layout->text().size()));
                if (start < end) {
                    QTextCharFormat format;
                    format.setBackground(env.color(ThemeToken::accent, 0.28));
                    selection.append({start, end - start, format});
                }
                piece.layout->draw(&p, r.topLeft(), selection);
                break;
            }
            case Piece::Kind::symbol: paintSymbol(p, piece.label, r, piece.color); break;
            case Piece::Kind::link:
                if (piece.label.isEmpty()) break;
                ThemePainter::drawLabel(p, r, piece.label, piece.font, piece.color, Qt::AlignLeft | Qt::AlignVCenter);
                break;
            case Piece::Kind::button: {
                QColor fill = piece.prominent ? env.color(ThemeToken::accent) : env.color(ThemeToken::canvas);
                p.setPen(piece.prominent ? Qt::NoPen : QPen(env.color(ThemeToken::border), 1));
                p.setBrush(fill);
                p.drawPath(ThemePainter::roundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5));
                ThemePainter::drawLabel(p, r, piece.label, piece.font,
                                        piece.prominent ? env.color(ThemeToken::onAccent) : env.color(ThemeToken::foreground));
                break;
            }
            }
        }
    }
}

// The button's place in viewport coordinates, or an empty rectangle if the entry is out of view,
// already answered or has no such option. Rows are measured first, so that the place fits what is
// painted.
QRect AgentTranscriptView::optionButtonRect(size_t entry, size_t option) {
    if (!session_ || entry >= rows_.size()) return {};
    measureVisibleRows();
    int rowTop = offsets_[entry] + margin - verticalScrollBar()->value();
    if (rowTop > viewport()->height() || rowTop + rows_[entry] < 0) return {};
    for (const auto& piece : cachedPlan(entry).pieces)
        if (piece.kind == Piece::Kind::button && piece.option == int(option))
            return piece.rect.translated(margin, rowTop).toAlignedRect();
    return {};
}

void AgentTranscriptView::mousePressEvent(QMouseEvent* event) {
    if (!session_ || event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    // Both ends start at the same point. A drag moves only focus_, and a release with nothing
    // selected is taken as a click.
    anchor_ = focus_ = textPointAt(event->position());
    dragging_ = anchor_.has_value();
    viewport()->update();
}

void AgentTranscriptView::mouseReleaseEvent(QMouseEvent* event) {
    if (!session_ || event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    dragging_ = false;
    // A drag that selected text ends here, so letting go over a link or button does not trigger
    // it.
    if (hasSelection()) {
        // The desktop's primary selection gets it too, as in every other text view.
        QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
        return;
    }
    clearSelection();
    clickAt(event->position());
}

void AgentTranscriptView::clickAt(QPointF position) {
    int y = position.toPoint().y() + verticalScrollBar()->value() - margin;
    int index = rowAt(y);
    if (index < 0) return;
    // The pieces' rectangles are relative to their row, so the point is moved there first, undoing
    // the margin, the scrolling and the row's top.
    QPointF local(position.x() - margin, y - offsets_[size_t(index)]);
    const auto& entry = session_->transcript().entries[size_t(index)];
    const Plan& row = cachedPlan(size_t(index));
    for (const auto& piece : row.pieces) {
        if (!piece.rect.contains(local)) continue;
        if (piece.kind == Piece::Kind::button && piece.option >= 0 && size_t(piece.option) < entry.options.size()) {
            // Copied before the call, because respond() may change the transcript that entry
            // refers to. Nothing of the row is used after it.
            std::string id = entry.id;
            ACPTranscript::Option option = entry.options[size_t(piece.option)];
            session_->respond(id, option);
            return;
        }
        if (piece.kind == Piece::Kind::link && piece.target) {
            // Both callbacks are optional; without one, the click is swallowed with no effect.
            if (piece.target->kind == AgentLink::Kind::projectFile) {
                if (openFile) openFile(piece.target->target);
            } else if (openURL) {
                openURL(piece.target->target);
            }
            return;
        }
    }
}

// Finds a text position for any point, also outside the rows, so a drag can go past either end:
// above the content it lands in the first row, below it in the last. Only an empty view gives
// none.
std::optional<AgentTranscriptView::TextPoint> AgentTranscriptView::textPointAt(QPointF position) {
    if (!session_ || rows_.empty()) return std::nullopt;
    measureVisibleRows();
    const double y = position.y() + verticalScrollBar()->value() - margin;
    const int last = int(rows_.size()) - 1;
    const int index = y < 0 ? 0 : std::min(std::max(rowAt(int(y)), 0), last);
    const bool below = y >= offsets_.back();
    // Below the content the point is put far under every piece, so the loop runs through and
    // yields the end of the last block; above it, -1 lies before the first piece.
    const QPointF local(position.x() - margin, below ? 1e9 : y < 0 ? -1 : y - offsets_[size_t(index)]);
    const Plan& row = cachedPlan(size_t(index));
    TextPoint point{size_t(index), 0, 0};
    int block = 0;
    for (const auto& piece : row.pieces) {
        if (piece.kind != Piece::Kind::text) continue;
        // Remembers the end of this block in case nothing further matches. A point in the gap
        // before a block goes to that block's start, and one below the last block to that block's
        // end.
        point = {size_t(index), block, int(piece.layout->text().size())};
        if (local.y() < piece.rect.top()) return TextPoint{size_t(index), block, 0};
        if (local.y() < piece.rect.bottom()) {
            const double inY = local.y() - piece.rect.top();
            for (int l = 0; l < piece.layout->lineCount(); ++l) {
                QTextLine line = piece.layout->lineAt(l);
                if (inY < line.y() + line.height())
                    return TextPoint{size_t(index), block, line.xToCursor(local.x() - piece.rect.left())};
            }
            return point;
        }
        ++block;
    }
    return point;
}

// Gives the selected part of one text block. With a selection from row 2, offset 5, to row 4,
// offset 3, row 2 is selected from 5 to its end, row 3 whole and row 4 from 0 to 3. Blocks outside
// give an empty range.
std::pair<int, int> AgentTranscriptView::selectedRange(size_t row, int block, int length) const {
    if (!hasSelection()) return {0, 0};
    const TextPoint from = std::min(*anchor_, *focus_), to = std::max(*anchor_, *focus_);
    const std::pair<size_t, int> here{row, block};
    if (here < std::pair(from.row, from.block) || here > std::pair(to.row, to.block)) return {0, 0};
    // The offset is clamped because it can exceed the text, after the text changed or when
    // everything is selected.
    int start = here == std::pair(from.row, from.block) ? std::clamp(from.offset, 0, length) : 0;
    int end = here == std::pair(to.row, to.block) ? std::clamp(to.offset, 0, length) : length;
    return {start, std::max(start, end)};
}

QString AgentTranscriptView::selectedText() {
    if (!session_ || !hasSelection()) return {};
    const TextPoint from = std::min(*anchor_, *focus_), to = std::max(*anchor_, *focus_);
    QStringList parts;
    for (size_t row = from.row; row <= to.row && row < rows_.size(); ++row) {
        // Copied at once: looking at many rows may drop older plans from the cache.
        std::vector<QString> texts;
        for (const auto& piece : cachedPlan(row).pieces)
            if (piece.kind == Piece::Kind::text) texts.push_back(piece.layout->text());
        for (int block = 0; block < int(texts.size()); ++block) {
            auto [start, end] = selectedRange(row, block, int(texts[size_t(block)].size()));
            if (start < end) parts << texts[size_t(block)].mid(start, end - start);
        }
    }
    // Blocks are joined by line feeds, and the separators that layoutText() put in are turned
    // back, so the copied text has ordinary line breaks.
    QString text = parts.join('\n');
    text.replace(QChar::LineSeparator, '\n');
    return text;
}

// The two points may come in either order, since the readers of the selection sort them first.
void AgentTranscriptView::selectRange(TextPoint from, TextPoint to) {
    anchor_ = from;
    focus_ = to;
    viewport()->update();
}

void AgentTranscriptView::clearSelection() {
    if (!anchor_ && !focus_) return;
    anchor_.reset();
    focus_.reset();
    viewport()->update();
}

void AgentTranscriptView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) && hasSelection()) {
        QApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll) && session_ && !rows_.empty()) {
        // The end lies beyond any real block and offset, so every block of the last row comes
        // before it and is taken whole, without the row being laid out here.
        selectRange({0, 0, 0}, {rows_.size() - 1, 1 << 20, 1 << 30});
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void AgentTranscriptView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        // Repaints only when the text position really changed, not at each pixel the mouse moves.
        if (std::optional<TextPoint> point = textPointAt(event->position()); point && point != focus_) {
            focus_ = point;
            viewport()->update();
        }
        return;
    }
    // Tests the same kinds of pieces as clickAt(), so the hand cursor appears where a click finds
    // a button or link.
    bool overTarget = false;
    if (session_) {
        int y = event->position().toPoint().y() + verticalScrollBar()->value() - margin;
        int index = rowAt(y);
        if (index >= 0) {
            QPointF local(event->position().x() - margin, y - offsets_[size_t(index)]);
            for (const auto& piece : cachedPlan(size_t(index)).pieces)
                if ((piece.kind == Piece::Kind::button || (piece.kind == Piece::Kind::link && piece.target)) &&
                    piece.rect.contains(local))
                    overTarget = true;
        }
    }
    viewport()->setCursor(overTarget ? Qt::PointingHandCursor : Qt::IBeamCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void AgentTranscriptView::contextMenuEvent(QContextMenuEvent* event) {
    if (!session_) return;
    int index = rowAt(event->pos().y() + verticalScrollBar()->value() - margin);
    if (index < 0) return;
    // A copy, as the transcript can change while the menu's event loop runs. The selected text
    // below is taken before the menu opens for the same reason.
    std::string text = session_->transcript().entries[size_t(index)].text;
    QMenu menu(this);
    if (hasSelection()) {
        QString selected = selectedText();
        menu.addAction("拷贝", [selected] { QApplication::clipboard()->setText(selected); });
    }
    menu.addAction("拷贝这一条", [text] { QApplication::clipboard()->setText(QString::fromStdString(text)); });
    menu.exec(event->globalPos());
}

bool AgentTranscriptView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && session_) {
        auto* help = static_cast<QHelpEvent*>(event);
        int index = rowAt(help->pos().y() + verticalScrollBar()->value() - margin);
        QString tip = index >= 0 ? cachedPlan(size_t(index)).tooltip : QString();
        // Hides a tip left over from another row; only entries that set a tooltip in plan() show
        // one.
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace tovak
