/*
 * Sizes and paints a small card with a path and summary, optional lines of text, and a hint.
 * setPreview() stores the content and resizes the window from sizeHint(); paintEvent() then walks
 * down the same heights with a running y. The two calculations must stay in step, because the
 * window is exactly as tall as sizeHint() says and a row added to only one of them would be cut
 * off or leave a gap.
 */
#include "Tovak/terminal/views/TerminalLinkPreviewView.h"

#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QFontMetricsF>
#include <QPainter>

namespace tovak {

using namespace ThemePainter;

namespace {

// Shared by sizeHint() and paintEvent(), so a change here moves both the card's size and its
// drawing.
constexpr int padding = 12;
constexpr int spacing = 8;
constexpr int headerHeight = 16;
constexpr int hintHeight = 14;

QFont monospaced(const ThemeEnvironment& env, double points, QFont::Weight weight = QFont::Normal) {
    return ThemeFonts::themedFont(env.style(), ThemeFonts::systemFont(points, weight, ThemeStyle::Typeface::monospaced),
                                  points);
}

} // namespace

TerminalLinkPreviewView::TerminalLinkPreviewView(QWidget* parent) : QWidget(parent) {
    setObjectName("terminal-link-preview");
    // Tooltip windows are frameless and float above the others. Together with showing without
    // activation and refusing focus, this keeps the keyboard where it was; the translucent
    // background lets the rounded corners show what lies behind.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void TerminalLinkPreviewView::setPreview(const TerminalLinkPreview& preview) {
    preview_ = preview;
    // The height depends on the number of lines. The explicit update is still needed, since a
    // preview of the same size causes no resize and so no repaint.
    resize(sizeHint());
    update();
}

// Rounded up to whole pixels, with 2 added as air between lines. The font size here must match the
// lineFont of paintEvent().
int TerminalLinkPreviewView::lineHeight() const {
    return static_cast<int>(std::ceil(QFontMetricsF(monospaced(themeEnvironment(this), 11)).height())) + 2;
}

// Each line takes lineHeight() plus a gap of 1, less the gap after the last. With three lines of
// height 18 that is 36 for the top, 3 * 19 - 1 + 8 = 64 for the block, and 26 for hint and
// padding: 126. Without lines the block and its spacing drop out, leaving 62.
QSize TerminalLinkPreviewView::sizeHint() const {
    int height = padding + headerHeight + spacing;
    if (!preview_.lines.empty())
        height += static_cast<int>(preview_.lines.size()) * (lineHeight() + 1) - 1 + spacing;
    return {cardWidth, height + hintHeight + padding};
}

void TerminalLinkPreviewView::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintThemedBackground(p, card, env, env.color(ThemeToken::card), ThemeCorner::card);
    strokeInside(p, card, radius(env.style(), ThemeCorner::card), env.color(ThemeToken::border), 1);

    const double inner = cardWidth - 2 * padding;
    double y = padding;
    // Header: the path, cut in the middle, and the summary at the right.
    const QFont summaryFont = ThemeFonts::font(env.style(), 10);
    const QString summary = QString::fromStdString(preview_.summary);
    const double summaryWidth = labelWidth(summary, summaryFont);
    const QFont pathFont = monospaced(env, 12, QFont::DemiBold);
    // The summary gets its full width first and the path is elided into what remains. Of the inner
    // 416 pixels, a summary 60 wide leaves 348; a very wide one leaves 0, never a negative width.
    const double pathWidth = std::max(0.0, inner - summaryWidth - spacing);
    const QString path = QFontMetricsF(pathFont).elidedText(QString::fromStdString(preview_.path), Qt::ElideMiddle, pathWidth);
    drawLabel(p, QRectF(padding, y, pathWidth, headerHeight), path, pathFont, env.color(ThemeToken::foreground),
              Qt::AlignLeft | Qt::AlignVCenter);
    drawLabel(p, QRectF(padding + inner - summaryWidth, y, summaryWidth, headerHeight), summary, summaryFont,
              env.color(ThemeToken::secondaryText), Qt::AlignRight | Qt::AlignVCenter);
    y += headerHeight + spacing;

    if (!preview_.lines.empty()) {
        const int row = lineHeight();
        const double block = static_cast<double>(preview_.lines.size()) * (row + 1) - 1;
        paintThemedBackground(p, QRectF(padding, y, inner, block), env, env.color(ThemeToken::hover), ThemeCorner::control);
        const QFont lineFont = monospaced(env, 11);
        // One marker width, measured from the plus sign, serves all rows, so the text starts in
        // the same column for added, removed and plain lines.
        const double marker = QFontMetricsF(lineFont).horizontalAdvance(QStringLiteral("+"));
        for (const TerminalLinkPreview::Line& line : preview_.lines) {
            const QRectF rowRect(padding, y, inner, row);
            QString mark = QStringLiteral(" ");
            QColor markColor = env.color(ThemeToken::tertiaryText);
            if (line.kind == TerminalLinkPreview::Kind::added) {
                p.fillRect(rowRect, env.color(ThemeToken::added, 0.12));
                mark = QStringLiteral("+");
                markColor = env.color(ThemeToken::added);
            } else if (line.kind == TerminalLinkPreview::Kind::removed) {
                p.fillRect(rowRect, env.color(ThemeToken::removed, 0.12));
                mark = QString(QChar(0x2212));
                markColor = env.color(ThemeToken::removed);
            }
            drawLabel(p, QRectF(rowRect.left() + 6, y, marker, row), mark, lineFont, markColor, Qt::AlignLeft | Qt::AlignVCenter);
            const double textLeft = rowRect.left() + 6 + marker + 6;
            const QString text = line.text.empty() ? QStringLiteral(" ") : QString::fromStdString(line.text);
            drawLabel(p, QRectF(textLeft, y, rowRect.right() - 6 - textLeft, row), text, lineFont,
                      env.color(ThemeToken::foreground), Qt::AlignLeft | Qt::AlignVCenter);
            y += row + 1;
        }
        // The loop has already added a gap of 1 after the last row, which the block's height
        // leaves out; taking it off here puts the hint where sizeHint() expects it.
        y += spacing - 1;
    }
    drawLabel(p, QRectF(padding, y, inner, hintHeight), QString::fromStdString(preview_.hint),
              ThemeFonts::font(env.style(), 10), env.color(ThemeToken::secondaryText), Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace tovak
