/*
 * Computes where the cursor of the all-changes page moves and which words its decisions and turns
 * carry. The functions keep no state: the caller passes the stop list and the current index, gets
 * an index back and moves the cursor itself. What counts as seen is likewise left to the caller's
 * predicate. Titles depend on the diff's area first, then on the kind of file, and last on the
 * hunk and the number of selected lines.
 */
#include "Tovak/review/AllChangesNavigator.h"

#include "TovakCore/base/Unicode.h"

#include <QDateTime>
#include <QLocale>

namespace tovak::review {

std::int64_t fileStopIndex(const std::vector<AllChangesStop>& stops, std::int64_t from, bool forward) {
    const auto n = static_cast<std::int64_t>(stops.size());
    // An empty list gives 0 in both directions, so the caller must check for stops before using
    // the result as an index.
    if (from < 0 || from >= n) return forward || n == 0 ? 0 : n - 1;
    const std::string& key = stops[from].fileKey;
    auto firstOf = [&](const std::string& k) {
        for (std::int64_t i = 0; i < n; ++i)
            if (stops[i].fileKey == k) return i;
        return from;
    };
    if (forward) {
        for (std::int64_t i = from + 1; i < n; ++i)
            if (stops[i].fileKey != key) return i;
        return from;
    }
    // Going back meets the last stop of the previous file first, hence firstOf. With files A A B B
    // and `from` 3, the scan stops at 1 and the result is 0.
    for (std::int64_t i = from - 1; i >= 0; --i)
        if (stops[i].fileKey != key) return firstOf(stops[i].fileKey);
    return firstOf(key);
}

std::optional<std::int64_t> nextUnseenStop(const std::vector<AllChangesStop>& stops, std::int64_t from, bool forward,
                                           const std::function<bool(const AllChangesStop&)>& seen) {
    const auto n = static_cast<std::int64_t>(stops.size());
    for (std::int64_t step = 1; step <= n; ++step) {
        // The remainder of a negative number is negative in C++, so n is added and the remainder
        // taken again: with n 5, from 1 and three steps back, -2 becomes 3.
        const std::int64_t i = (((from + (forward ? step : -step)) % n) + n) % n;
        if (!seen(stops[i])) return i;
    }
    return std::nullopt;
}

DecisionTitles actionTitles(const FileDiff& diff, const DiffHunk* hunk, std::int64_t selected) {
    const std::string n = std::to_string(selected);
    const bool partial = diff.isPartialSupported();
    if (diff.area() == ChangeArea::staged) {
        if (!hunk) return {"确认整个文件", "整个文件退回工作区"};
        if (selected == 0) return {"确认这处", partial ? "退回工作区" : "整个文件退回工作区"};
        return {"确认选中的 " + n + " 行", partial ? "选中的 " + n + " 行退回工作区" : "整个文件退回工作区"};
    }
    const FileChange& file = diff.file();
    if (file.isConflict() || file.isSubmodule()) return {"收下整个文件", std::nullopt};
    if (file.isNewInWorktree()) return {"收下整个文件", "删除新文件…"};
    if (!hunk || !partial) return {"收下整个文件", "丢弃整个文件的改动…"};
    if (selected == 0) return {"收下这处并暂存", "丢弃这处…"};
    return {"收下选中的 " + n + " 行", "丢弃选中的 " + n + " 行…"};
}

std::string cleanReason(const std::string& text) {
    QString s = QString::fromStdString(text).trimmed();
    // The pair is replaced before the single characters, or a Windows line break would turn into
    // two spaces.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s.toStdString();
}

std::string turnTitle(const AIBatch& turn) {
    std::string prompt = "（没有记下提示词）";
    if (turn.prompt) {
        prompt = graphemePrefix(*turn.prompt, 30);
        if (graphemeCount(*turn.prompt) > 30) prompt += "…";
    }
    // `started` is in seconds and Qt takes milliseconds. The time is shown in local time and in
    // the locale's short form.
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(turn.started * 1000));
    const QString time = QLocale().toString(started.time(), QLocale::ShortFormat);
    return time.toStdString() + "  " + prompt;
}

} // namespace tovak::review
