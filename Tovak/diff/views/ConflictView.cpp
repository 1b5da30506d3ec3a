/*
 * Builds the page that settles one unmerged file, as a column of plain Qt widgets. setDiff reads
 * the file through the repository when its path or fingerprint changes, and setBusy and
 * setShowsAncestor change one piece of state; all three end in rebuild, which makes a whole new
 * page from the members instead of patching the old one. A click changes nothing here: it hands
 * the path, the choice and a copy of the shown file to the operations object, and the page changes
 * when the owner calls a setter again. Work that would delete the widget now sending an event is
 * queued for a later turn of the event loop.
 */
#include "Tovak/diff/views/ConflictView.h"

#include "Tovak/diff/DiffSearch.h"
#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovak {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The label has no parent yet; the layout it is added to gives it one. A secondary label takes a
// palette role, not a fixed colour, so it follows a palette change without a rebuild.
QLabel* small(const QString& text, bool secondary, bool medium = false) {
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setPointSizeF(10);
    if (medium) f.setWeight(QFont::Medium);
    l->setFont(f);
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QFont mono(double size) {
    QFont f("DejaVu Sans Mono");
    f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(size);
    return f;
}

// A filled panel: background and an optional inside border with the theme's corner radius, in
// the colours of the theme it is shown under, looked up when it paints.
struct PanelPaint {
    ThemeToken fill;
    double opacity = 1;
    std::optional<ThemeToken> border;
    bool rounded = false;  // the theme's control radius, else square
};

class FilledPanel final : public QWidget {
public:
    explicit FilledPanel(PanelPaint paint) : paint_(paint) {}
protected:
    // The theme is looked up at each paint, so a panel needs no rebuild when the theme changes,
    // unlike colours written into a label's text or palette.
    void paintEvent(QPaintEvent*) override {
        const ThemeEnvironment& env = themeEnvironment(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side: a panel 100 wide draws from 0.5 to 99.5, so the 1-wide
        // border falls on whole pixels and is not cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(paint_.border ? QPen(env.color(*paint_.border), 1) : Qt::NoPen);
        p.setBrush(env.color(paint_.fill, paint_.opacity));
        const double radius = paint_.rounded ? env.style().controlRadius : 0;
        p.drawRoundedRect(r, radius, radius);
    }
private:
    PanelPaint paint_;
};

// Rich text folds runs of spaces into one, which would lose indentation. The escaping has to come
// first, or the ampersand of each "&nbsp;" would itself be escaped and shown.
QString escaped(const QString& s) { return s.toHtmlEscaped().replace(' ', "&nbsp;"); }

// One side's lines as rich text, the words that differ from the other side on a background.
QString sideHtml(const std::vector<conflictpage::SideLine>& lines, const QColor& highlight) {
    QStringList out;
    for (const auto& line : lines) {
        const QString text = qs(line.text);
        if (!line.changed) {
            out << escaped(text);
            continue;
        }
        QString html;
        // End of the text already written. The loop copies the plain stretch from here to the next
        // range, so it relies on the ranges coming in ascending order without overlap.
        qsizetype at = 0;
        for (const auto& range : DiffSearch::changedRanges(line.text, line.partner)) {
            // Both ends are kept inside the text. With 5 characters and a range at 3 of length 9,
            // start is 3 and end is 5, so mid is never asked for a place past the end.
            const qsizetype start = std::clamp<qsizetype>(range.location, 0, text.size());
            const qsizetype end = std::clamp<qsizetype>(range.location + range.length, start, text.size());
            html += escaped(text.mid(at, start - at));
            // Both values go into one arg call on purpose: chained calls would also replace a "%2"
            // that happens to stand in the source line. HexArgb keeps the alpha, so the highlight
            // stays a light wash.
            html += QString("<span style=\"background-color:%1\">%2</span>").arg(highlight.name(QColor::HexArgb), escaped(text.mid(start, end - start)));
            at = end;
        }
        // The tail after the last range; with no ranges at all this is the whole line.
        html += escaped(text.mid(at));
        out << html;
    }
    return out.join("<br>");
}

QWidget* ancestorPanel(const QString& title, const std::optional<std::string>& text) {
    auto* panel = new FilledPanel({ThemeToken::hover, 0.55});
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(4);
    v->addWidget(small(title, false, true));
    auto* body = new QLabel(qs(conflictpage::ancestorText(text)));
    body->setFont(mono(12));
    body->setForegroundRole(QPalette::PlaceholderText);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(body);
    return panel;
}

} // namespace

// The operations object is kept by reference and must outlive the view. The first rebuild shows
// the reading note, as nothing has been loaded yet.
ConflictView::ConflictView(ConflictResolving& operations, std::shared_ptr<GitRepository> repository, QWidget* parent)
    : QScrollArea(parent), operations_(operations), repository_(std::move(repository)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    rebuild();
}

void ConflictView::setDiff(const std::string& path, const std::string& fingerprint,
                           const std::optional<RepositoryOperation>& operation) {
    names_ = ConflictSideNames::forOperation(operation);
    // Compared before the members are overwritten below. The loaded_ test makes the first call
    // read even when path and fingerprint are both empty like the initial members.
    const bool fresh = path != path_ || fingerprint != fingerprint_ || !loaded_;
    path_ = path;
    fingerprint_ = fingerprint;
    if (fresh) read();
    // Rebuilt even when nothing was read, because the side names depend on the operation and may
    // differ for the same file.
    rebuild();
}

// Buttons take their enabled state when they are made, so a changed flag needs a new page.
void ConflictView::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    rebuild();
}

// Also called by read to fetch the ancestor of a newly read file, so it does not return early when
// the switch already has this value.
void ConflictView::setShowsAncestor(bool on) {
    showsAncestor_ = on;
    // Dropped first, so that a failed lookup leaves no ancestor instead of the text of the file
    // shown before.
    ancestor_.reset();
    if (on && repository_) {
        try {
            ancestor_ = repository_->conflictAncestor(path_);
        } catch (const std::exception&) {
        }
    }
    rebuild();
}

void ConflictView::read() {
    file_.reset();
    if (repository_) {
        try {
            file_ = repository_->conflictFile(path_);
        } catch (const std::exception&) {
            // An unreadable file shows as deleted or not text.
        }
    }
    // Set after a failure too: rebuild then shows the deleted-or-not-text message, where an unset
    // flag would leave the reading note standing.
    loaded_ = true;
    if (showsAncestor_) setShowsAncestor(true);
}

// Needs file_ to be set, as it copies the file below; rebuild calls it just for a file with
// conflict blocks.
QWidget* ConflictView::card(const ConflictBlock& block, std::int64_t line) {
    const ThemeEnvironment& env = themeEnvironment(this);
    auto* card = new FilledPanel({ThemeToken::card, 1, ThemeToken::border, true});
    auto* v = new QVBoxLayout(card);
    // One pixel of margin keeps the header and the sides from covering the card's border.
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(0);

    auto* header = new FilledPanel({ThemeToken::accent, 0.06});
    header->setFixedHeight(34);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(10, 0, 10, 0);
    h->setSpacing(8);
    h->addWidget(small(qs(conflictpage::blockHeader(block, line)), false, true));
    h->addStretch(1);
    const std::int64_t index = block.index;
    // The handlers own copies, so a click sends the file this card was built from even if file_
    // has been reset or replaced since.
    const ConflictFile expected = *file_;
    const std::string path = path_;
    auto choose = [this, index, expected, path](ConflictFile::Choice choice) {
        operations_.resolveConflict(path, index, choice, expected);
    };
    for (const auto& [name, choice] : {std::pair{names_.ours, ConflictFile::Choice::ours}, std::pair{names_.theirs, ConflictFile::Choice::theirs}}) {
        auto* b = new QPushButton(qs(conflictpage::chooseLabel(name)));
        b->setEnabled(!busy_);
        const auto picked = choice;
        connect(b, &QPushButton::clicked, this, [choose, picked] { choose(picked); });
        h->addWidget(b);
    }
    auto* both = new QToolButton;
    both->setText(QString::fromUtf8("两边都要"));
    both->setPopupMode(QToolButton::InstantPopup);
    both->setEnabled(!busy_);
    // The menu belongs to the button and goes away with the page.
    auto* menu = new QMenu(both);
    menu->addAction(qs(conflictpage::bothFirstLabel(names_.ours)), this, [choose] { choose(ConflictFile::Choice::oursThenTheirs); });
    menu->addAction(qs(conflictpage::bothFirstLabel(names_.theirs)), this, [choose] { choose(ConflictFile::Choice::theirsThenOurs); });
    both->setMenu(menu);
    h->addWidget(both);
    v->addWidget(header);

    auto* sides = new QWidget;
    auto* row = new QHBoxLayout(sides);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Our side takes the colour of removed lines and stands left, theirs the colour of added lines
    // and stands right.
    for (bool ours : {true, false}) {
        const ThemeToken token = ours ? ThemeToken::removed : ThemeToken::added;
        auto* col = new FilledPanel({token, 0.07});
        auto* cv = new QVBoxLayout(col);
        cv->setContentsMargins(10, 10, 10, 10);
        cv->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        auto* mark = new FilledPanel({token, 0.65});
        mark->setFixedSize(5, 5);
        top->addWidget(mark);
        top->addWidget(small(qs(ours ? names_.ours : names_.theirs), false, true));
        auto* label = small(qs(ours ? block.oursLabel : block.theirsLabel), true);
        label->setFont(mono(10));
        top->addWidget(label, 1);
        cv->addLayout(top);
        const auto lines = conflictpage::sideLines(block, ours);
        auto* text = new QLabel;
        text->setFont(mono(12));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (lines.empty()) {
            text->setText(QString::fromUtf8("（这一边是空的）"));
            text->setForegroundRole(QPalette::PlaceholderText);
        } else {
            // Stated outright, because a label left to guess the format would show the escapes
            // literally for lines that do not look like markup.
            text->setTextFormat(Qt::RichText);
            text->setText(sideHtml(lines, env.color(token, 0.32)));
        }
        cv->addWidget(text, 1);
        row->addWidget(col, 1);
        if (ours) {
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::VLine);
            row->addWidget(divider);
        }
    }
    v->addWidget(sides);
    // A block without its own base gets no panel here; rebuild then shows the ancestor of the
    // whole file above the cards.
    if (showsAncestor_ && block.base) v->addWidget(ancestorPanel(QString::fromUtf8("共同祖先 · 这一处"), block.base));
    return card;
}

void ConflictView::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    // The word highlights and the warning mark carry colours of the theme the page was built
    // under; shown under another (a theme bound above, or the app's theme changed), build again.
    if (event->type() != QEvent::StyleChange && event->type() != QEvent::PaletteChange && event->type() != QEvent::ParentChange) return;
    // Later, not now: the restyle that tells us walks the widgets a rebuild would delete.
    QMetaObject::invokeMethod(this, [this] {
        const ThemeEnvironment& env = themeEnvironment(this);
        // One theme change can queue several of these calls. The first rebuild records the new
        // theme, and the others find it equal and do nothing.
        if (std::pair(env.theme().rawValue(), env.dark()) != builtWith_) rebuild();
    }, Qt::QueuedConnection);
}

// Makes the complete page for one of four states: not read yet, no readable text, conflict blocks
// left, or no blocks left.
void ConflictView::rebuild() {
    const ThemeEnvironment& env = themeEnvironment(this);
    builtWith_ = {env.theme().rawValue(), env.dark()};
    page_ = new QWidget;
    auto* v = new QVBoxLayout(page_);
    v->setContentsMargins(14, 14, 14, 14);
    v->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* icon = new QLabel(QString::fromUtf8("⚠"));
    QPalette pal = icon->palette();
    pal.setColor(QPalette::WindowText, themeEnvironment(this).color(ThemeToken::modified));
    icon->setPalette(pal);
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* path = new QLabel(qs(path_));
    QFont pf = mono(12);
    pf.setWeight(QFont::DemiBold);
    path->setFont(pf);
    titles->addWidget(path);
    titles->addWidget(small(qs(conflictpage::caption(loaded_ ? file_ : std::nullopt)), true));
    header->addLayout(titles);
    header->addStretch(1);
    const bool hasBlocks = file_ && !file_->blocks().empty();
    if (hasBlocks) {
        auto* base = new QCheckBox(QString::fromUtf8("共同祖先"));
        base->setObjectName("conflict-show-base");
        base->setAccessibleName("conflict-show-base");
        base->setToolTip(QString::fromUtf8("查看合并前两个版本共有的内容"));
        // Set before the signal is connected. The other way round, ticking the box here would call
        // setShowsAncestor, which rebuilds, which ticks the box again.
        base->setChecked(showsAncestor_);
        connect(base, &QCheckBox::toggled, this, [this](bool on) {
            // Queued because the rebuild deletes this very checkbox, which is still in the middle
            // of sending its signal.
            QMetaObject::invokeMethod(this, [this, on] { setShowsAncestor(on); }, Qt::QueuedConnection);
        });
        header->addWidget(base);
        auto* all = new QToolButton;
        all->setText(QString::fromUtf8("全部用…"));
        all->setPopupMode(QToolButton::InstantPopup);
        all->setEnabled(!busy_);
        auto* menu = new QMenu(all);
        const ConflictFile expected = *file_;
        const std::string p = path_;
        menu->addAction(QString::fromUtf8("全部用") + qs(names_.ours) + QString::fromUtf8("的"), this,
                        [this, p, expected] { operations_.resolveConflict(p, std::nullopt, ConflictFile::Choice::ours, expected); });
        menu->addAction(QString::fromUtf8("全部用") + qs(names_.theirs) + QString::fromUtf8("的"), this,
                        [this, p, expected] { operations_.resolveConflict(p, std::nullopt, ConflictFile::Choice::theirs, expected); });
        all->setMenu(menu);
        header->addWidget(all);
    }
    auto* edit = new QPushButton(QString::fromUtf8("在编辑器里改"));
    const std::string p = path_;
    connect(edit, &QPushButton::clicked, this, [this, p] { operations_.editPath(p); });
    header->addWidget(edit);
    v->addLayout(header);

    auto markButton = [this, p](bool prominent) {
        auto* b = new QPushButton(QString::fromUtf8("标记为已解决"));
        // Prominent once no conflict block is left; for a deleted or non-text file the user has to
        // decide something first, so the button stays plain.
        b->setDefault(prominent);
        b->setEnabled(!busy_);
        connect(b, &QPushButton::clicked, this, [this, p] { operations_.markConflictResolved(p); });
        return b;
    };
    if (!loaded_) {
        v->addWidget(small(QString::fromUtf8("正在读取…"), true));
    } else if (!file_) {
        auto* text = small(QString::fromUtf8("这个文件在一边被删除了，或者不是文本。用编辑器或终端决定留不留它，然后标记为已解决。"), true);
        text->setWordWrap(true);
        v->addWidget(text);
        v->addWidget(markButton(false), 0, Qt::AlignLeft);
    } else if (hasBlocks) {
        const auto blocks = file_->blocks();
        const auto lines = conflictpage::blockLines(*file_);
        // One block without a base is enough for the whole-file panel; blocks that have their own
        // base still show it in their cards.
        const bool someWithoutBase = std::any_of(blocks.begin(), blocks.end(), [](const ConflictBlock& b) { return !b.base; });
        if (showsAncestor_ && someWithoutBase) v->addWidget(ancestorPanel(QString::fromUtf8("共同祖先 · 整个文件"), ancestor_));
        // The line numbers run parallel to the blocks: entry i belongs to block i.
        for (size_t i = 0; i < blocks.size(); ++i) v->addWidget(card(blocks[i], lines[i]));
    } else {
        auto* text = small(QString::fromUtf8("冲突标记都没有了。在编辑器里看一眼结果，没问题就标记为已解决（会暂存这个文件）。"), true);
        text->setWordWrap(true);
        v->addWidget(text);
        v->addWidget(markButton(true), 0, Qt::AlignLeft);
    }
    v->addStretch(1);
    // The scroll area takes ownership of the new page and deletes the former one with all its
    // buttons and menus.
    setWidget(page_);
}

} // namespace tovak
