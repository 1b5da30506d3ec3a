#pragma once
// The start-up screen the main window shows instead of its content while the start-up git check
// runs or after it found git unusable: what is missing and why, the check's details under a
// collapsed "检测详情", "重新检测", the page on installing git, the note on the optional AI
// adapters, and at the bottom "打开文件…", so that a single file can be read without git. It
// lays out `StartupScreenState` and follows the model's git state; the window hands in the
// actions.
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tovak {

class ModelObserver;
class TokenLabel;
class TovakModel;
class WaitingIndicator;

class StartupEnvironmentView final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> recheck;   // runs the git check again (and resumes when it passes)
        std::function<void()> openFile;  // the open-file panel
        std::function<void(const std::string& url)> openURL;
    };

    StartupEnvironmentView(TovakModel& model, Actions actions, QWidget* parent = nullptr);

    void refresh();

private:
    TovakModel& model_;
    Actions actions_;
    QWidget* column_;
    WaitingIndicator* spinner_;
    TokenLabel* status_;
    TokenLabel* headline_;
    TokenLabel* explanation_;
    QToolButton* detailsToggle_;
    QPlainTextEdit* details_;
    TokenLabel* installMessage_;
    QWidget* buttons_;
    TokenLabel* aiNote_;
    ModelObserver* observer_;
};

} // namespace tovak
