#pragma once
// The rendered diff of one Markdown file on the diff page: the new version as a page in the
// reader, changed blocks marked with an edit button each, removed text in place as old blocks.
// The two versions are read and the page built off the main thread each time another file, area
// or version is shown; until the page for what is shown now arrives a waiting indicator stands in
// its place (an older page is kept but never shown), and when the versions cannot be read, a
// note to switch to the source view. The engine (the block renderer) and the reader view are
// the Markdown area's, handed in through `MarkdownDiffParts`.
#include "Tovak/model/TaskRunner.h"
#include "Tovak/window/MarkdownDiffPage.h"
#include "Tovak/window/WindowPeers.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace tovak {

struct MarkdownDiffParts {
    std::shared_ptr<const MarkdownBlockRenderer> renderer;
    // The reader over a built page; `onEdit` takes a 1-based line of the new text and is empty
    // when the page offers no edit buttons.
    std::function<QWidget*(const MarkdownDiffPage& page, std::function<void(std::int64_t)> onEdit, QWidget* parent)>
        readerView;
};

class MarkdownDiffView final : public QWidget {
    Q_OBJECT
public:
    MarkdownDiffView(WindowPeers& peers, FileDiff diff, MarkdownDiffParts parts, QWidget* parent = nullptr);

    struct Rendered {
        std::string key;
        MarkdownDiffPage page;
        std::string text;  // the new text the page was built from
    };
    // "page", "failed" or "waiting".
    QString shows() const;
    const std::optional<Rendered>& rendered() const { return rendered_; }
    QWidget* reader() const { return reader_; }
    // Shows another version of the file (a new fingerprint or area renders again).
    void setDiff(FileDiff diff);
    // Edits at a 1-based line of the new text, from the last hunk that starts at or before it.
    void edit(std::int64_t line);
    // Whether the page offers edit buttons: not for a binary, conflicted or deleted file.
    static bool editable(const FileDiff& diff);

private:
    void render();
    void showPage(const Rendered& rendered);

    WindowPeers& peers_;
    FileDiff diff_;
    MarkdownDiffParts parts_;
    std::optional<Rendered> rendered_;
    bool failed_ = false;
    TaskHandle task_;
    QStackedLayout* stack_;
    QWidget* waiting_;
    QWidget* failedNote_;
    QWidget* reader_ = nullptr;
};

} // namespace tovak
