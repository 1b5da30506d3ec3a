/*
 * Works out from the diff list's layout and scroll position which file headers are in view, paints
 * them on a layer over the viewport and turns presses on them into calls to the host. placed() is
 * the common source: painting, clicks and tooltips each call it afresh, so they agree on where a
 * header stands. Painting also records where the later-turn note and the turn-only switch ended
 * up, in notes_ and switches_, and the event filter reads those, so the two react only once they
 * have been painted. The reading line is followed separately: trackReadingLine compares the file
 * now on it with the one kept in onLine_.
 */
#include "Tovak/review/views/ReviewFileHeaders.h"

#include "Tovak/diff/DiffKeys.h"
#include "Tovak/diff/views/DiffListView.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/review/ReviewFileHeader.h"
#include "Tovak/review/views/ReviewHeaderAccessibility.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

namespace tovak {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A capsule with text, its width fitted to the text; returns the right edge.
double capsule(QPainter& p, double left, double centreY, const QString& text, const QFont& font, const QColor& textColour,
               const QColor& fill, double padX = 6, double padY = 2) {
    // With a text 40 wide and 12 high, the default padding gives a capsule of 52 by 16 with a
    // corner radius of 8, half its height, which makes the ends round.
    const QFontMetricsF m(font);
    const QRectF r(left, centreY - m.height() / 2 - padY, m.horizontalAdvance(text) + 2 * padX, m.height() + 2 * padY);
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(path, fill);
    p.setFont(font);
    p.setPen(textColour);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
    return r.right();
}

} // namespace

ReviewFileHeaders::ReviewFileHeaders(DiffListView& list, Host host) : QWidget(&list), list_(list), host_(std::move(host)) {
    installReviewHeaderAccessibility();
    setObjectName(QStringLiteral("review-file-headers"));
    // Pointer events fall through to the viewport, where the filter installed below picks out
    // those that lie on a header.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Nothing is erased behind the layer, so the diff shows wherever no header is painted.
    setAttribute(Qt::WA_NoSystemBackground);
    list_.viewport()->installEventFilter(this);
    list_.installEventFilter(this);
    // The layer is a child of the list, as the viewport is, and takes the same rectangle. A point
    // in the viewport is therefore the same point here, and header rectangles serve both drawing
    // and hit tests.
    setGeometry(list_.viewport()->geometry());
    // Header positions depend on the scroll offset, so each scroll step needs a repaint of the
    // layer.
    connect(list_.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    raise();
}

// Headers come out in viewport coordinates, top to bottom, except that the header of the topmost
// file is appended last. The diff is a plain pointer into the list's layout, so use the result at
// once and do not keep it across a change of layout.
std::vector<ReviewFileHeaders::Placed> ReviewFileHeaders::placed() const {
    std::vector<Placed> out;
    const DiffListLayout& layout = list_.listLayout();
    const auto& blocks = layout.blocks();
    if (blocks.empty()) return out;
    const double scroll = list_.contentScroll();
    const double height = list_.viewport()->height();
    const double width = list_.viewport()->width();
    const auto [first, last] = layout.blocksIn(scroll, scroll + height);
    // Only the top varies: a header spans the full viewport width and takes its height from the
    // block that the list reserved for it.
    auto place = [&](size_t b, double top, bool pinned) {
        const auto& plan = *layout.file(blocks[b].file).plan;
        out.push_back({b, fileKey(*plan.diff), plan.diff.get(), QRectF(0, top, width, blocks[b].height), pinned});
    };
    // The header of the file at the top, pinned unless it is itself in full view.
    const size_t topFile = blocks[first].file;
    std::optional<size_t> topHeader;
    // Counts down from first to 0 without an unsigned index wrapping: with first = 3 it visits 3,
    // 2, 1 and 0. It leaves at the first block of another file, in which case topHeader stays
    // empty.
    for (size_t b = first + 1; b-- > 0;) {
        if (blocks[b].file != topFile) break;
        if (blocks[b].kind == DiffListLayout::Kind::fileHeader) {
            topHeader = b;
            break;
        }
    }
    // last is included. The top file's header is skipped here because it is placed below with its
    // own rule.
    for (size_t b = first; b <= last; ++b)
        if (blocks[b].kind == DiffListLayout::Kind::fileHeader && b != topHeader) place(b, layout.top(b) - scroll, false);
    if (topHeader) {
        const double h = blocks[*topHeader].height;
        // A header scrolled 50 above the edge is held at 0; one that still stands at 10 keeps its
        // place.
        double top = std::max(0.0, layout.top(*topHeader) - scroll);
        // The next file's header pushes the pinned one up.
        for (const Placed& next : out)
            if (next.rect.top() > 0) {
                // The headers in out run downwards, so the first one below the edge is the
                // nearest. With it at 20 and a pinned header 30 high, the pinned one moves to 20 -
                // 30 = -10 and the two just touch.
                top = std::min(top, next.rect.top() - h);
                break;
            }
        // The order matters: being last, it is painted over the others and found first by
        // headerAt. It counts as pinned only when its own block starts above the viewport.
        place(*topHeader, top, layout.top(*topHeader) - scroll < 0);
    }
    return out;
}

// Gives the centre line of the controls, not a height: 15 below the top when a strip follows, else
// the middle of the header.
double ReviewFileHeaders::mainLine(const Placed& header, bool withImpacts) const {
    return withImpacts ? header.rect.top() + 15 : header.rect.center().y();
}

QRectF ReviewFileHeaders::actionButton(const Placed& header) const {
    // The same test as in paintHeader, an empty list meaning no strip; if the two differed, the
    // clickable square would leave the drawn dots.
    const bool withImpacts = host_.impacts && !host_.impacts(*header.diff).empty();
    // A square of 22 with a margin of 10: in a header 800 wide it runs from x = 768 to 790.
    return QRectF(header.rect.right() - 10 - 22, mainLine(header, withImpacts) - 11, 22, 22);
}

// Any block of a file counts, not just its header block, since the header is pinned over the
// hunks. There is no file when the list is empty or the line falls past the content: with a height
// of 300, a scroll of 294 puts it at 300 and gives none.
std::optional<std::string> ReviewFileHeaders::keyOnReadingLine() const {
    const DiffListLayout& layout = list_.listLayout();
    const double y = list_.contentScroll() + readingLine;
    if (layout.blocks().empty() || y >= layout.height()) return std::nullopt;
    const auto block = layout.blockAt(y);
    if (!block) return std::nullopt;
    return fileKey(*layout.file(layout.blocks()[*block].file).plan->diff);
}

void ReviewFileHeaders::trackReadingLine(bool report) {
    auto now = keyOnReadingLine();
    if (now == onLine_) return;
    // onLine_ is updated before the host is told, so a call back into this method from the host
    // finds nothing changed. It is updated without a report too, so the next report names the
    // right file as left.
    const auto left = std::exchange(onLine_, std::move(now));
    if (report && host_.readingLine) host_.readingLine(left, onLine_);
}

// The result points into `headers`, so that vector must outlive any use of it.
const ReviewFileHeaders::Placed* ReviewFileHeaders::headerAt(QPointF point, const std::vector<Placed>& headers) const {
    // The pinned header is drawn last, over the others.
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (it->rect.contains(point)) return &*it;
    return nullptr;
}

bool ReviewFileHeaders::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &list_) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
            // The viewport has moved or changed size inside the list, and the layer must cover it
            // again. The event itself still goes on to the list.
            setGeometry(list_.viewport()->geometry());
            raise();
        }
        return false;
    }
    if (watched != list_.viewport()) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const auto headers = placed();
        const Placed* header = headerAt(mouse->position(), headers);
        if (!header) return false;
        // Presses and double clicks on a header are kept from the list, but the action waits for
        // the release and goes to the header under the pointer at that moment.
        if (event->type() != QEvent::MouseButtonRelease) return true;
        // The order decides: the switch comes first, or a click on it would fold the file. The
        // secondary button opens the actions anywhere on the header, the switch included.
        if (auto toggle = turnOnlySwitch(*header);
            toggle && mouse->button() == Qt::LeftButton && toggle->contains(mouse->position()) && host_.toggleTurnOnly) {
            host_.toggleTurnOnly(header->fileKey);
        } else if (mouse->button() == Qt::RightButton || actionButton(*header).contains(mouse->position())) {
            if (host_.showActions) host_.showActions(*header->diff, mouse->globalPosition().toPoint());
        } else if (mouse->button() == Qt::LeftButton && host_.pressed) {
            host_.pressed(header->fileKey);
        }
        return true;
    }
    case QEvent::ToolTip: {  // the layer lets the pointer through: the viewport asks for tooltips
        auto* help = static_cast<QHelpEvent*>(event);
        // Tests the rectangles of the last paint, but only for headers placed now, so an entry
        // left over from a file out of view is not consulted.
        for (const Placed& header : placed())
            if (auto note = laterTurnNote(header); note && note->contains(help->pos())) {
                QToolTip::showText(help->globalPos(), QString::fromUtf8(laterTurnTooltip), list_.viewport());
                return true;
            } else if (auto toggle = turnOnlySwitch(header); toggle && toggle->contains(help->pos())) {
                QToolTip::showText(help->globalPos(), QString::fromUtf8(turnOnlyTooltip), list_.viewport());
                return true;
            }
        return false;
    }
    case QEvent::ContextMenu: {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        // Over a header the event stops here, because the release of the secondary button opens
        // the file's actions instead.
        return headerAt(menu->pos(), placed()) != nullptr;
    }
    default:
        return false;
    }
}

// Empty when the last paint of this header drew no switch, either because the host offers none or
// because there was no room.
std::optional<QRectF> ReviewFileHeaders::turnOnlySwitch(const Placed& header) const {
    auto it = switches_.find(header.fileKey);
    if (it == switches_.end()) return std::nullopt;
    return it->second;
}

std::optional<QRectF> ReviewFileHeaders::laterTurnNote(const Placed& header) const {
    auto it = notes_.find(header.fileKey);
    if (it == notes_.end()) return std::nullopt;
    return it->second;
}

void ReviewFileHeaders::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Painted in the order of placed(), which puts the top file's header over its neighbours.
    for (const Placed& header : placed()) paintHeader(p, header);
}

void ReviewFileHeaders::paintHeader(QPainter& p, const Placed& h) {
    const ThemeEnvironment& env = themeEnvironment(this);
    const FileDiff& diff = *h.diff;
    const QRectF r = h.rect;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, env.color(ThemeToken::header));
    p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), env.color(ThemeToken::border));
    const auto stop = host_.currentStop ? host_.currentStop() : std::nullopt;
    // The accent edge marks a stop on the file as a whole; a stop on one of its hunks leaves the
    // header unmarked. It ends one point short to spare the border line.
    if (stop && stop->fileKey == h.fileKey && !stop->hunkID) p.fillRect(QRectF(r.left(), r.top(), 3, r.height() - 1), env.color(ThemeToken::accent));
    p.setRenderHint(QPainter::Antialiasing);

    const auto impacts = host_.impacts ? host_.impacts(diff) : std::vector<review::ImpactChip>{};
    // One line of header; the impact strip, when there is one, on a second line under it.
    const double line = mainLine(h, !impacts.empty());
    const QFont small = ThemeFonts::font(env.style(), 10, QFont::Medium);
    const QFont caption = ThemeFonts::font(env.style(), 11);
    const QFont path = ThemeFonts::systemFont(12, QFont::DemiBold, ThemeStyle::Typeface::monospaced);
    // x moves right as items are drawn and `right`, further down, moves left; the path takes what
    // remains between them. For a header at 0 that is 800 wide, the state capsule starts at 10 +
    // 12 + 8 = 30 and the counts end at 800 - 32 - 8 = 760.
    double x = r.left() + 10;

    // Chevron.
    const bool folded = host_.folded && host_.folded(h.fileKey);
    p.setPen(env.color(ThemeToken::secondaryText));
    p.setFont(small);
    p.drawText(QRectF(x, line - 8, 12, 16), Qt::AlignCenter, folded ? QStringLiteral("▸") : QStringLiteral("▾"));
    x += 12 + 8;

    // State capsule.
    const std::string state = review::fileStateLabel(diff);
    const ThemeToken stateToken = diff.area() == ChangeArea::staged ? ThemeToken::added : ThemeToken::modified;
    x = capsule(p, x, line, q(state), small, env.color(ThemeToken::foreground), env.color(stateToken, 0.15)) + 8;

    // Right side first, so that the path knows its room: action button, change bar, counts.
    double right = r.right() - 10 - 22;
    p.setPen(env.color(ThemeToken::secondaryText));
    p.setFont(caption);
    p.drawText(actionButton(h), Qt::AlignCenter, QStringLiteral("⋯"));
    right -= 8;
    const LineCount counts = changeCounts(diff);
    // A file without changed lines gets neither bar nor counts, which leaves that room to the
    // path.
    if (counts.added + counts.removed >= 1) {
        PerfLog::shared().countBody("ChangeBar");
        const auto cells = review::changeBarCells(counts.added, counts.removed);
        const double barWidth = review::changeBarCellCount * 6 + (review::changeBarCellCount - 1) * 1;
        double cx = right - barWidth;
        for (int i = 0; i < review::changeBarCellCount; ++i) {
            // Added cells come first, then removed ones, and the rest stay faint: with 3 and 1,
            // cells 0 to 2 are added, cell 3 is removed.
            const QColor colour = i < cells.added ? env.color(ThemeToken::added)
                                  : i < cells.added + cells.removed ? env.color(ThemeToken::removed)
                                                                    : env.color(ThemeToken::secondaryText, 0.25);
            QPainterPath cell;
            // A step of 7 is a cell of 6 and a gap of 1, matching barWidth.
            cell.addRoundedRect(QRectF(cx + i * 7, line - 3, 6, 6), 1, 1);
            p.fillPath(cell, colour);
        }
        right = cx - 8;
        QFont digits = caption;
        digits.setStyleHint(QFont::Monospace);
        const QFontMetricsF m(digits);
        // Laid out from right to left, so the removed count is placed first and the line reads
        // "+12 −3".
        const QString minus = QStringLiteral("−") + QString::number(counts.removed);
        const QString plus = QStringLiteral("+") + QString::number(counts.added);
        p.setFont(digits);
        p.setPen(env.color(ThemeToken::removed));
        const double mw = m.horizontalAdvance(minus);
        p.drawText(QRectF(right - mw, line - m.height() / 2, mw, m.height()), Qt::AlignRight | Qt::AlignVCenter, minus);
        right -= mw + 6;
        p.setPen(env.color(ThemeToken::added));
        const double pw = m.horizontalAdvance(plus);
        p.drawText(QRectF(right - pw, line - m.height() / 2, pw, m.height()), Qt::AlignRight | Qt::AlignVCenter, plus);
        right -= pw + 8;
    }

    // Risk badge, measured before the path so that the path gives way.
    const auto badge = review::riskBadgeWords(host_.risk ? host_.risk(diff) : ReviewRisk{});
    const QFont badgeFont = ThemeFonts::font(env.style(), 9, QFont::Medium);
    // The 12 is the capsule's default padding of 6 on both sides; it must change together with
    // capsule().
    const double badgeWidth = badge ? QFontMetricsF(badgeFont).horizontalAdvance(q(badge->symbol + " " + badge->text)) + 12 : 0;

    // Path and previous path.
    const QFontMetricsF pm(path);
    const QString original = diff.file().originalPath ? QStringLiteral("← ") + q(*diff.file().originalPath) : QString();
    const double originalWidth = original.isEmpty() ? 0 : std::min(200.0, QFontMetricsF(small).horizontalAdvance(original));
    // Example: from x = 100 to right = 600, with a badge of 80 and a previous path of 200, the
    // path gets 500 - 88 - 208 = 204. It is never given less than 40, however narrow the header.
    const double room = std::max(40.0, right - x - (badge ? badgeWidth + 8 : 0) - (original.isEmpty() ? 0 : originalWidth + 8));
    const QString shown = pm.elidedText(q(diff.file().path), Qt::ElideMiddle, room);
    p.setFont(path);
    p.setPen(env.color(ThemeToken::foreground));
    const double shownWidth = pm.horizontalAdvance(shown);
    p.drawText(QRectF(x, line - pm.height() / 2, shownWidth + 1, pm.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    x += shownWidth + 8;
    if (!original.isEmpty()) {
        p.setFont(small);
        p.setPen(env.color(ThemeToken::secondaryText));
        const QString o = QFontMetricsF(small).elidedText(original, Qt::ElideMiddle, originalWidth);
        p.drawText(QRectF(x, line - 8, originalWidth + 1, 16), Qt::AlignLeft | Qt::AlignVCenter, o);
        x += originalWidth + 8;
    }
    if (badge) {
        const ThemeToken token = host_.risk(diff).level == ReviewRisk::Level::high ? ThemeToken::removed : ThemeToken::modified;
        x = capsule(p, x, line, q(badge->symbol + " " + badge->text), badgeFont, env.color(token), env.color(token, 0.14)) + 8;
    }
    // Forget the old place first: if the note is not drawn this time, its tooltip must not answer
    // there.
    notes_.erase(h.fileKey);
    if (host_.laterTurnEdited && host_.laterTurnEdited(diff)) {
        const QString note = QString::fromUtf8(laterTurnText);
        const QFontMetricsF m(small);
        const QRectF at(x, line - m.height() / 2, m.horizontalAdvance(note) + 1, m.height());
        // The note is left out whole when it would reach the counts. x then stays put, and the
        // switch may use the place.
        if (at.right() < right) {
            p.setFont(small);
            p.setPen(env.color(ThemeToken::modified));
            p.drawText(at, Qt::AlignLeft | Qt::AlignVCenter, note);
            notes_[h.fileKey] = at;
            x = at.right() + 8;
        }
    }
    // As with the note, a stale rectangle would go on taking clicks meant for the header.
    switches_.erase(h.fileKey);
    // Three answers: none draws no switch, false draws an outlined one on the card colour, true
    // fills it with the accent and drops the outline.
    if (const std::optional<bool> on = host_.turnOnly ? host_.turnOnly(diff) : std::nullopt) {
        const QString label = QString::fromUtf8(turnOnlyText);
        const QRectF at(x, line - 9, QFontMetricsF(small).horizontalAdvance(label) + 14, 18);
        if (at.right() < right) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(*on ? Qt::NoPen : QPen(env.color(ThemeToken::border)));
            p.setBrush(*on ? env.color(ThemeToken::accent) : env.color(ThemeToken::card));
            p.drawRoundedRect(at, 5, 5);
            p.setBrush(Qt::NoBrush);
            p.setFont(small);
            p.setPen(*on ? env.color(ThemeToken::onAccent) : env.color(ThemeToken::foreground));
            p.drawText(at, Qt::AlignCenter, label);
            switches_[h.fileKey] = at;
        }
    }

    // Impact strip.
    if (!impacts.empty()) {
        // Starts under the state capsule, which also stands 30 from the left edge.
        double cx = r.left() + 30;
        // The strip's label runs from 29 to 45 below the top, so a header with impacts needs a
        // block at least that high.
        const double cy = r.top() + 37;
        p.setFont(small);
        p.setPen(env.color(ThemeToken::secondaryText));
        p.drawText(QRectF(cx, cy - 8, 30, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("影响"));
        cx += 30;
        for (const auto& chip : impacts) {
            // Chips that would start within 40 of the right edge are dropped: in a header 400
            // wide, drawing stops once cx passes 360.
            if (cx > r.right() - 40) break;
            const QColor text = chip.warns ? env.color(ThemeToken::removed) : env.color(ThemeToken::foreground);
            const QColor fill = chip.warns ? env.color(ThemeToken::removed, 0.14) : env.color(ThemeToken::selectedFill);
            cx = capsule(p, cx, cy, q(chip.text), small, text, fill) + 6;
        }
    }
}

} // namespace tovak
