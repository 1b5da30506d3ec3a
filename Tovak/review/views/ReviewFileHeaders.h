#pragma once
// The review page's own file headers, drawn over the header blocks of the diff list (which the
// page leaves to the list for their height alone): the fold chevron, the entry's state, its
// path and previous path, the risk badge, the added and removed counts with the change bar, the
// file-action button and, under them, the file's call-impact strip. The header of the file at
// the top of the list stays pinned there while its hunks scroll under it, pushed up by the next
// file's header. A press on a header folds or unfolds its file; on the action button or with the
// secondary button it opens the file's actions. The headers also watch the reading line, 6
// points below the top: the file whose header lies on it is the file being read.
//
// It is a layer of its own above the list's viewport, transparent for the pointer: presses reach
// it through a filter on the viewport, so the list keeps everything else the pointer does.
#include "Tovak/model/AllChangesPageData.h"
#include "Tovak/review/ReviewCallImpacts.h"
#include "Tovak/review/ReviewRisk.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class DiffListView;

class ReviewFileHeaders : public QWidget {
    Q_OBJECT
public:
    // What the page answers for its headers.
    struct Host {
        std::function<std::optional<AllChangesStop>()> currentStop;
        std::function<bool(const std::string& fileKey)> folded;
        std::function<ReviewRisk(const FileDiff&)> risk;
        std::function<std::vector<review::ImpactChip>(const FileDiff&)> impacts;
        // While one agent turn is shown: whether a later turn edited the file too.
        std::function<bool(const FileDiff&)> laterTurnEdited;
        std::function<void(const std::string& fileKey)> pressed;
        std::function<void(const FileDiff&, QPoint globalPosition)> showActions;
        // The header on the reading line changed from `left` to `reached` (either may be none).
        std::function<void(const std::optional<std::string>& left, const std::optional<std::string>& reached)> readingLine;
        // Folds or unfolds the file, leaving the keyboard focus where it is (assistive technology).
        std::function<void(const std::string& fileKey)> toggleFold;
        // While one agent turn is shown: whether the file's "只看这一轮" switch is on (none: no
        // switch), and turning it over.
        std::function<std::optional<bool>(const FileDiff&)> turnOnly;
        std::function<void(const std::string& fileKey)> toggleTurnOnly;
    };

    ReviewFileHeaders(DiffListView& list, Host host);

    static constexpr double readingLine = 6;

    // A header as drawn now, in viewport coordinates.
    struct Placed {
        size_t block = 0;
        std::string fileKey;
        const FileDiff* diff = nullptr;
        QRectF rect;
        bool pinned = false;
    };
    std::vector<Placed> placed() const;
    QRectF actionButton(const Placed& header) const;
    // Where the note "后面的轮次也改过" stands on a header (its tooltip explains it); none without it.
    std::optional<QRectF> laterTurnNote(const Placed& header) const;
    static constexpr const char* laterTurnText = "后面的轮次也改过";
    static constexpr const char* laterTurnTooltip =
        "这里显示的是文件现在的差异，混着后面轮次的改动；「只看这一轮」可以单独看这一轮改了什么。收下按文件现在的内容算。";
    // The fold state and fold action the headers' accessible buttons offer.
    bool isFolded(const std::string& fileKey) const { return host_.folded && host_.folded(fileKey); }
    void toggleFold(const std::string& fileKey) {
        if (host_.toggleFold) host_.toggleFold(fileKey);
    }
    // Where the switch "只看这一轮" stands on a header as last painted; none without it.
    std::optional<QRectF> turnOnlySwitch(const Placed& header) const;
    static constexpr const char* turnOnlyText = "只看这一轮";
    static constexpr const char* turnOnlyTooltip = "对比这一轮之前和这一轮刚结束时的文件（只读）";
    // The file whose header lies on the reading line now.
    std::optional<std::string> keyOnReadingLine() const;
    // Re-reads the reading line after the list scrolled; `report` false for the page's own
    // scrolls (the walk brought the current stop), which move the line without a report.
    void trackReadingLine(bool report);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const Placed* headerAt(QPointF viewportPoint, const std::vector<Placed>& headers) const;
    void paintHeader(QPainter& p, const Placed& header);
    // The height of the header's one line of controls (higher when the impact strip is under it).
    double mainLine(const Placed& header, bool withImpacts) const;

    DiffListView& list_;
    Host host_;
    std::optional<std::string> onLine_;
    std::map<std::string, QRectF> notes_;  // file key → the later-turn note as last painted
    std::map<std::string, QRectF> switches_;  // file key → the turn-only switch as last painted
};

} // namespace tovak
