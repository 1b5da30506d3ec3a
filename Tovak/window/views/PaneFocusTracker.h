#pragma once
// Tells the model which pane, and which column of a pane, the user pressed, and carries out the
// model's focus requests. Both work by geometry: a pane card (or a column view) registers itself
// as its pane's anchor, a press is tested against the anchors' rectangles in the press's window,
// and a focus request picks, among the focusable widgets whose centre lies inside the anchor,
// the largest that matches the pane's rules and gives it the keyboard focus. Registrations are
// weak; a widget that goes away leaves an entry the passes skip. The press monitor is an
// application event filter between `start()` and `stop()`; it never consumes a press.
#include "Tovak/workspace/PaneLayout.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tovak {

class PaneFocusTracker final : public QObject {
    Q_OBJECT
public:
    explicit PaneFocusTracker(QObject* parent = nullptr) : QObject(parent) {}
    ~PaneFocusTracker() override { stop(); }

    std::function<void(TovakPane)> onClick;
    std::function<void(TovakPane, const std::string&)> onColumnClick;
    std::function<std::optional<std::string>(TovakPane)> activeColumn;

    void registerPane(TovakPane pane, QWidget* anchor) { anchors_[pane] = anchor; }
    void registerColumn(QWidget* anchor, TovakPane pane, const std::string& column);
    QWidget* anchor(TovakPane pane) const;

    // A left or right press at `globalPos` in `window`.
    void handleClick(QWidget* window, QPoint globalPos);
    void focus(TovakPane pane, bool prefersCommitEditor);

    void start();
    void stop();
    bool monitoring() const { return monitoring_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool contains(QWidget* view, QWidget* window, QPoint globalPos);
    std::map<TovakPane, QPointer<QWidget>> anchors_;
    std::map<std::string, std::pair<TovakPane, QPointer<QWidget>>> columnAnchors_;
    bool monitoring_ = false;
    std::optional<std::pair<quint64, QPoint>> lastPress_;
};

} // namespace tovak
