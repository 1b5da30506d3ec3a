#pragma once
// The two views through which the user sees and drives the updater: `UpdateStatusItem`, a small
// button in the main window's toolbar (a download mark, with an accent dot while a newer release
// is offered), and `UpdatePanel`, which it opens in a popup under itself. Both only read the
// updater and call its operations, and lay out `UpdateStatusItemState` / `UpdatePanelState` as
// they are; the popup's visibility is the updater's `showPanel` (the item toggles it, closing
// the popup clears it). They redraw on the updater's `changed()`.
#include <QFrame>
#include <QPointer>
#include <QToolButton>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tovak {

class AppUpdater;
class TokenLabel;
class WaitingIndicator;

class UpdatePanel final : public QWidget {
    Q_OBJECT
public:
    explicit UpdatePanel(AppUpdater& updater, QWidget* parent = nullptr);
    void refresh();

private:
    AppUpdater& updater_;
    TokenLabel* title_;
    QWidget* subtitles_;  // the first secondary line, above the notes
    QPlainTextEdit* notes_;
    QWidget* afterNotes_; // the rest, below them
    QWidget* progress_;
    WaitingIndicator* spinner_;
    TokenLabel* progressText_;
    QPushButton* page_;
    QPushButton* check_;
    QPushButton* install_;
};

class UpdateStatusItem final : public QToolButton {
    Q_OBJECT
public:
    explicit UpdateStatusItem(AppUpdater& updater, QWidget* parent = nullptr);
    ~UpdateStatusItem() override;

    bool showsDot() const { return dot_; }
    QFrame* popup() const { return popup_; }
    UpdatePanel* panel() const { return panel_; }
    QSize sizeHint() const override;
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<AppUpdater> updater_;  // the window may outlive it
    QFrame* popup_;
    UpdatePanel* panel_;
    bool dot_ = false;
};

} // namespace tovak
