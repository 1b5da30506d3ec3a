/*
 * Sorts the snapshot's files by whether they have staged and working changes, and words the result
 * as up to two lines. refresh() does all the work: it fills the two path lists, decides whether
 * the note shows at all, then sets the labels and a tooltip with the full paths. lines() reads
 * back what refresh() left visible.
 */
#include "Tovak/review/views/CommitExclusionNote.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tovak {

namespace {
QString fileName(const std::string& path) {
    // "src/a.cpp" gives "a.cpp"; a path without a slash is returned whole.
    const auto slash = path.rfind('/');
    return QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
}
} // namespace

CommitExclusionNote::CommitExclusionNote(TovakModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("commit-exclusion-note"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    leftOut_ = new QLabel(this);
    partly_ = new QLabel(this);
    for (QLabel* l : {leftOut_, partly_}) {
        l->setFont(ThemeFonts::font(themeEnvironment(this).style(), 10));
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, themeEnvironment(this).color(ThemeToken::secondaryText));
        l->setPalette(p);
        column->addWidget(l);
    }
    observer_ = new ModelObserver(model_, {PropertyId::snapshot, PropertyId::amendLast}, [this] { refresh(); }, this);
    refresh();
}

QString CommitExclusionNote::names(const std::vector<std::string>& paths) {
    QStringList first;
    for (size_t i = 0; i < paths.size() && i < 2; ++i) first << fileName(paths[i]);
    return first.join(QStringLiteral("、")) + (paths.size() >= 3 ? QStringLiteral(" 等") : QString());
}

void CommitExclusionNote::refresh() {
    std::vector<std::string> leftOut, partly;
    std::int64_t staged = 0;
    if (const OptionalSnapshot& snapshot = model_.project.snapshot.get(); snapshot) {
        for (const FileChange& f : snapshot->files) {
            // Counted before the skip below, so a file with staged changes only still tells that
            // there is something to commit. With A staged, B staged and edited again, and C only
            // edited, staged is 2, partly holds B and leftOut holds C.
            staged += f.hasStaged();
            if (!f.hasWorking() || f.isConflict()) continue;
            (f.hasStaged() ? partly : leftOut).push_back(f.path);
        }
    }
    // The note needs a commit to talk about, either staged files or an amend, and at least one
    // path to name. Without a snapshot both lists are empty, so it hides.
    const bool hidden = (staged < 1 && !model_.commit.amendLast) || (leftOut.empty() && partly.empty());
    setVisible(!hidden);
    leftOut_->setVisible(!leftOut.empty());
    partly_->setVisible(!partly.empty());
    leftOut_->setText(QStringLiteral("本次不包含：工作区 ") + QString::number(leftOut.size()) + QStringLiteral(" 个文件（") + names(leftOut) +
                      QStringLiteral("）"));
    partly_->setText(QString::number(partly.size()) + QStringLiteral(" 个文件只提交已暂存的部分，其余留在工作区（") + names(partly) +
                     QStringLiteral("）"));
    QStringList tip;
    for (const auto& p : leftOut) tip << QString::fromStdString(p);
    for (const auto& p : partly) tip << QString::fromStdString(p);
    // The labels name at most two files per list and drop the folders; the tooltip gives each path
    // in full, left-out files first.
    setToolTip(tip.join(QLatin1Char('\n')));
}

QStringList CommitExclusionNote::lines() const {
    QStringList out;
    // isHidden() reports an explicit hide rather than on-screen visibility, so the lines can be
    // read even while the parent window is not shown.
    if (isHidden()) return out;
    for (QLabel* l : {leftOut_, partly_})
        if (!l->isHidden()) out << l->text();
    return out;
}

} // namespace tovak
