#pragma once
// The diff page of the editor card: the selected changes above a 34-point toolbar of file
// actions, in the conflict resolver, the rendered Markdown diff or the diff list; an empty area
// while the diffs load; the review-done panel for a clean working tree; the placeholder
// otherwise. A loading badge shows only once a read has taken 150 ms (on the model's clock) and
// never takes clicks; while diffs load the diff stack takes none either.
#include "Tovak/model/Clock.h"
#include "Tovak/window/WindowPeers.h"
#include "Tovak/window/views/MarkdownDiffView.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QAbstractScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tovak {

class DiffActions;
class FadePresence;
class ModelObserver;

struct DiffPaneParts {
    DiffActions* actions = nullptr;  // nothing: the pane's defaults over the window's peers
    std::function<QWidget*(const FileDiff& diff, QWidget* parent)> conflictView;
    // Another rendered Markdown diff; nothing: the pane's own over `markdown`.
    std::function<QWidget*(const FileDiff& diff, QWidget* parent)> markdownView;
    // The Markdown engine and reader for the pane's own rendered diff; without a renderer the
    // pane shows the source diff of a Markdown file.
    MarkdownDiffParts markdown;
    // Another review-done panel; nothing: the review area's.
    std::function<QWidget*(QWidget* parent)> doneState;
    // The diff list over the model, which follows the diffs, the selection and the layout itself;
    // nothing: the pane's own list over `actions` or the peers.
    std::function<QWidget*(QWidget* parent)> diffList;
};

class DiffToolbar final : public QWidget {
    Q_OBJECT
public:
    // `diff`: the single diff shown, or nothing when several files are.
    DiffToolbar(WindowPeers& peers, const FileDiff* diff, QWidget* parent = nullptr);
};

class DiffPane final : public QWidget {
    Q_OBJECT
public:
    DiffPane(WindowPeers& peers, DiffPaneParts parts = {}, QWidget* parent = nullptr);
    ~DiffPane() override;

    // What is shown now: "diffs", "loading", "done" or "placeholder".
    QString shows() const;
    bool showsLoadingBadge() const;
    QAbstractScrollArea* listView() const { return list_; }
    QWidget* toolbar() const { return toolbar_; }
    // The badge fades in and out with the disclosure spring (the short fade under reduce motion).
    FadePresence& badgeFade() const { return *badgeFade_; }
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void placeBadge();
    void loadingChanged();

    WindowPeers& peers_;
    DiffPaneParts parts_;
    QStackedWidget* stack_;
    QWidget* diffs_;
    QVBoxLayout* diffColumn_;
    QWidget* toolbar_ = nullptr;
    QWidget* special_ = nullptr;  // conflict or Markdown view
    QAbstractScrollArea* list_;
    QWidget* listWidget_;  // the list, or the owner's widget around it
    QWidget* loading_;
    QWidget* done_;
    QWidget* placeholder_;
    QWidget* badge_;
    FadePresence* badgeFade_;
    bool showsLoading_ = false;
    bool lastLoading_ = false;
    bool refreshing_ = false;
    std::string shownDiffs_;  // what the list shows, to lay it out again only for new diffs
    ScheduledCall loadingDelay_;
    ModelObserver* observer_;
};

} // namespace tovak
