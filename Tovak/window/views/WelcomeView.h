#pragma once
// What fills the main content while no repository is loaded, and what the pane host shows when
// a project is open with every pane hidden (`panesClosed`). It names the app or the open project,
// offers the ways to start (open a local repository, try the demo, open one file) or to reopen a
// pane, and lists up to eight projects, each with its current branch, to open with one click.
// Branch labels are read from the projects' HEAD files off the main thread, again whenever the
// list of project paths changes; until the first read ends the rows show none.
#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace tovak {

class CompanionMark;
class TokenLabel;
class TovakModel;
class WaitingIndicator;
class WindowPeers;

class WelcomeView : public QWidget {
    Q_OBJECT
public:
    WelcomeView(TovakModel& model, WindowPeers& peers, bool panesClosed, QWidget* parent = nullptr);
    bool panesClosed() const { return panesClosed_; }
    const std::map<std::string, std::string>& branches() const { return branches_; }
    // The rows shown now, in order (their object names are "welcome-project").
    std::vector<QPushButton*> rows() const;
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void readBranches();
    void rebuildList();

    TovakModel& model_;
    WindowPeers& peers_;
    bool panesClosed_;
    std::map<std::string, std::string> branches_;
    std::vector<std::string> readPaths_;
    std::uint64_t readSerial_ = 0;
    TokenLabel* title_;
    QWidget* list_;
    TokenLabel* heading_;
    QWidget* card_;
    QVBoxLayout* cardRows_;
    std::vector<QPushButton*> rows_;
    std::vector<QPushButton*> startButtons_;
    WaitingIndicator* waiting_;
};

} // namespace tovak
