#pragma once
// The release check and what the update panel and the toolbar's status item show. The feed is a
// setting (`feedURL`, by default the code host's list of the product's releases); a check runs
// 10 s after start and then every 6 hours on the injected clock, and on request. A newer release
// is offered when its version numbers are greater than the running app's.
//
// Linux has no self-install: a checksum from the same feed is no trust anchor, and the build is
// not a signed bundle that could be verified before it replaces itself. "Installing" opens the
// release's download in the user's browser (the .tar.gz, to be checked against its .sha256); the
// running program is never touched. The panel's and the status item's texts are values
// (`UpdatePanelState`, `UpdateStatusItemState`) that the views show as they are.
//
// Main thread only. Observers connect to `changed()`, emitted when a field's value changed.
#include "Tovak/model/Clock.h"
#include "Tovak/shell/AppRelease.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

class QNetworkAccessManager;

namespace tovak {

class AppUpdater final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view defaultFeedURL = "https://api.github.com/repos/vemok/Tovak/releases?per_page=10";
    static constexpr int timeoutMilliseconds = 15000;

    struct Phase {
        enum class Kind { idle, checking, installing, failed, installed };
        Kind kind = Kind::idle;
        std::string text; // installing: the progress; failed: the message
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    // Opens a web address with the desktop's handler (xdg-open in the app).
    using OpenURL = std::function<void(const std::string& url)>;

    // `currentVersion`: the running app's version, or nothing (then it never checks).
    // `feedURL`: the setting; nothing or empty means the default.
    AppUpdater(std::optional<std::string> currentVersion, std::optional<std::string> feedURL, Clock& clock,
               OpenURL openURL, QObject* parent = nullptr);
    ~AppUpdater() override;

    const std::optional<AppRelease>& available() const { return available_; }
    const Phase& phase() const { return phase_; }
    const std::optional<std::chrono::system_clock::time_point>& lastChecked() const { return lastChecked_; }
    bool showPanel() const { return showPanel_; }
    void setShowPanel(bool show);
    const std::optional<std::string>& currentVersion() const { return currentVersion_; }
    const std::string& feedURL() const { return feedURL_; }

    bool canUpdate() const { return currentVersion_.has_value(); }
    bool isBusy() const;

    // The periodic check: 10 s from now, then every 6 hours; once per updater.
    void startChecking();
    bool checking() const { return loopCall_.pending() || loopStarted_; }
    // One check; `silently` keeps a failure out of the phase. `done` runs when it ended (also
    // when it did not start).
    void check(bool silently, std::function<void()> done = {});
    // The Linux update flow: opens the release's download (its page when it has no archive URL).
    void install();
    // "在网页上看": opens the offered release's page.
    void openReleasePage();

signals:
    void changed();
    void checkFinished();

private:
    void setPhase(Phase phase);
    void setAvailable(std::optional<AppRelease> release);
    void loop();

    std::optional<std::string> currentVersion_;
    std::string feedURL_;
    Clock& clock_;
    OpenURL openURL_;
    QNetworkAccessManager* network_;

    std::optional<AppRelease> available_;
    Phase phase_;
    std::optional<std::chrono::system_clock::time_point> lastChecked_;
    bool showPanel_ = false;
    bool loopStarted_ = false;
    ScheduledCall loopCall_;
};

// What the update panel shows, row by row, for the updater's present state.
struct UpdatePanelState {
    std::string title;
    std::vector<std::string> subtitles; // secondary lines under the title, in order
    std::string notes;                  // empty: no notes area
    enum class Progress { none, spinner, failure, installed };
    Progress progress = Progress::none;
    std::string progressText;
    struct Button {
        std::string title;
        bool enabled = true;
        std::string tooltip;
        friend bool operator==(const Button&, const Button&) = default;
    };
    std::optional<Button> pageButton;   // "在网页上看": opens the release page
    std::optional<Button> checkButton;  // "检查更新" without a release
    std::optional<Button> installButton; // with a release: the Linux download

    // `formatTime` renders the last check's time in the short time style.
    static UpdatePanelState of(const AppUpdater& updater,
                               const std::function<std::string(std::chrono::system_clock::time_point)>& formatTime);
};

// What the toolbar's status item shows.
struct UpdateStatusItemState {
    bool dot = false;
    std::string tooltip;
    std::string accessibilityLabel;
    static UpdateStatusItemState of(const AppUpdater& updater);
};

} // namespace tovak
