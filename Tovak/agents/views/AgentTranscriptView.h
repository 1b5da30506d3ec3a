#pragma once
// The conversation of one agent session: one row per transcript entry, drawn by its kind (the
// user's prompts, the agent's messages as inline Markdown, thoughts, tool calls with their diffs,
// plans, permission requests with their option buttons, notices), in a column that follows the
// end while the agent writes. Long sessions stay fast: row heights are kept as prefix sums and
// only the rows that changed are measured again, and only the visible rows are laid out and
// painted. Permission requests are answered from their buttons here. Text is selected across rows
// with the mouse, as in a text view, and Ctrl+C copies it; a row's menu copies the whole entry.
#include "Tovak/agents/ACPAgentSession.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tovak {

class AgentTranscriptView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit AgentTranscriptView(QWidget* parent = nullptr);
    ~AgentTranscriptView() override;

    // The session shown; none shows nothing.
    void setSession(ACPAgentSession* session);
    ACPAgentSession* session() const { return session_; }

    // Where links and paths go: project files (repository-relative), web pages and app links.
    std::function<void(const std::string& path)> openFile;
    std::function<void(const std::string& url)> openURL;

    // For tests and the screenshot: the button of an option of a permission entry, in viewport
    // coordinates (empty when the row is not on screen), and the total content height.
    QRect optionButtonRect(size_t entry, size_t option);
    int contentHeight() const { return rows_.empty() ? 0 : offsets_.back(); }
    // Rows measured since the session was set (a changed row is measured again).
    size_t measuredRows() const { return measured_; }

    // Text selected with the mouse, across rows: a point is a row, a text block of that row (in
    // drawing order) and a character in it. Ctrl+C copies the selection.
    struct TextPoint {
        size_t row = 0;
        int block = 0;
        int offset = 0;
        friend auto operator<=>(const TextPoint&, const TextPoint&) = default;
    };
    bool hasSelection() const { return anchor_ && focus_ && *anchor_ != *focus_; }
    // The selected text: the blocks' selected parts, one line feed between blocks and rows.
    QString selectedText();
    void selectRange(TextPoint from, TextPoint to);
    void clearSelection();
    // The point under a viewport position (rows above the first or below the last clamp to it).
    std::optional<TextPoint> textPointAt(QPointF position);

    struct Piece;
    struct Plan;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void transcriptChanged(size_t first);
    void remeasure(size_t first);
    Plan plan(size_t index, int width) const;
    // The plan of a row, measured exactly; kept while the row is unchanged.
    const Plan& cachedPlan(size_t index);
    // A cheap height from the text's length, for rows nobody looked at yet.
    int estimate(size_t index) const;
    // Measures the rows in view exactly and moves the rows below when their heights change.
    void measureVisibleRows();
    void updateOffsets(size_t first);
    int rowAt(int y) const;
    void updateScrollBar();
    void scrollToEnd();
    // The selected characters of one block of a row; empty when none.
    std::pair<int, int> selectedRange(size_t row, int block, int length) const;
    void clickAt(QPointF position);

    QPointer<ACPAgentSession> session_;
    QMetaObject::Connection connection_;
    std::vector<int> rows_;     // height of each row, exact or estimated
    std::vector<bool> exact_;
    std::map<size_t, std::shared_ptr<Plan>> plans_;
    double charWidth_ = 7;
    double lineHeight12_ = 18;
    double lineHeight10_ = 15;
    std::vector<int> offsets_;  // offsets_[i] = top of row i; offsets_[n] = total
    int measuredWidth_ = -1;
    size_t measured_ = 0;
    size_t lastCount_ = 0;
    size_t lastTextSize_ = 0;
    std::optional<TextPoint> anchor_, focus_;
    bool dragging_ = false;
};

} // namespace tovak
