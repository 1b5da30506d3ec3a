/*
 * Asks the release feed at intervals whether a newer version exists and hands downloads to a
 * callback that opens an address. `startChecking` schedules `loop`, which runs `check` and
 * schedules itself again once that check has finished. `check` takes the phase from idle or failed
 * to checking and back, and keeps the newer release it found. The setters announce real changes
 * through `changed`, and the two `of` functions turn the updater's state into plain values for
 * display without altering it.
 */
#include "Tovak/shell/AppUpdater.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace tovak {

namespace {

using namespace std::chrono_literals;

constexpr auto firstCheckDelay = 10s;
constexpr auto checkInterval = 6h;

} // namespace

// An empty feed address counts as none and falls back to the default one.
AppUpdater::AppUpdater(std::optional<std::string> currentVersion, std::optional<std::string> feedURL, Clock& clock,
                       OpenURL openURL, QObject* parent)
    : QObject(parent),
      currentVersion_(std::move(currentVersion)),
      feedURL_(feedURL && !feedURL->empty() ? *feedURL : std::string(defaultFeedURL)),
      clock_(clock),
      openURL_(std::move(openURL)),
      network_(new QNetworkAccessManager(this)) {}

AppUpdater::~AppUpdater() = default;

// A failed check does not count as busy, so it can be tried again at once.
bool AppUpdater::isBusy() const {
    return phase_.kind == Phase::Kind::checking || phase_.kind == Phase::Kind::installing ||
           phase_.kind == Phase::Kind::installed;
}

void AppUpdater::setShowPanel(bool show) {
    if (show == showPanel_) return;
    showPanel_ = show;
    emit changed();
}

void AppUpdater::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = std::move(phase);
    emit changed();
}

void AppUpdater::setAvailable(std::optional<AppRelease> release) {
    if (release == available_) return;
    available_ = std::move(release);
    emit changed();
}

void AppUpdater::startChecking() {
    // The flag allows a single chain of scheduled checks, however often this is called.
    if (!canUpdate() || loopStarted_) return;
    loopStarted_ = true;
    loopCall_ = clock_.schedule(std::chrono::duration_cast<Clock::Duration>(firstCheckDelay), [this] { loop(); });
}

void AppUpdater::loop() {
    // The interval runs from the end of a check. `check` also calls back when it declines to
    // start, for instance while a manual check is running, so the chain goes on and tries again 6
    // hours later.
    check(true, [this] {
        loopCall_ = clock_.schedule(std::chrono::duration_cast<Clock::Duration>(checkInterval), [this] { loop(); });
    });
}

void AppUpdater::check(bool silently, std::function<void()> done) {
    // Checks start only from idle or failed, so two requests never run at the same time.
    if (!currentVersion_ || (phase_.kind != Phase::Kind::idle && phase_.kind != Phase::Kind::failed)) {
        if (done) done();
        return;
    }
    setPhase({Phase::Kind::checking, {}});
    QNetworkRequest request(QUrl(QString::fromStdString(feedURL_)));
    request.setTransferTimeout(timeoutMilliseconds);
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setRawHeader("User-Agent", QByteArray::fromStdString("Tovak/" + *currentVersion_));
    QNetworkReply* reply = network_->get(request);
    QPointer<AppUpdater> self(this);
    connect(reply, &QNetworkReply::finished, this, [this, self, reply, silently, done = std::move(done)] {
        // The reply is still emitting its signal here, so it is deleted later and not at once.
        reply->deleteLater();
        if (!self) return;
        QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        std::optional<std::string> failure;
        // The status is missing when no HTTP answer came, which separates a server's refusal from
        // a failed connection.
        if (status.isValid()) {
            if (status.toInt() == 200) {
                QByteArray body = reply->readAll();
                auto release = AppRelease::latest(std::string_view(body.constData(), static_cast<size_t>(body.size())));
                // If 1.4.2 is running and the feed's newest is 1.4.2, the release is dropped, and
                // `setAvailable` then clears any earlier offer.
                if (release && !AppRelease::isNewer(release->version, *currentVersion_)) release.reset();
                setAvailable(std::move(release));
                lastChecked_ = clock_.wallNow();
                // The check time has no setter of its own, so its change is announced here even
                // when the offer stayed the same.
                emit changed();
                setPhase({Phase::Kind::idle, {}});
            } else {
                failure = "GitHub 暂时没有响应，稍后再试";
            }
        } else {
            // No answer at all: the transport's own description (refused, time-out, no network).
            failure = reply->errorString().toStdString();
        }
        if (failure) {
            // A background failure returns to idle without a message; only a check the user asked
            // for shows the error. In both cases the earlier offer and check time remain.
            if (silently) setPhase({Phase::Kind::idle, {}});
            else setPhase({Phase::Kind::failed, "检查失败：" + *failure});
        }
        // Runs after the phase is settled, so the callback sees the final state and may start
        // another check.
        if (done) done();
        emit checkFinished();
    });
}

void AppUpdater::install() {
    // Opens the download and leaves the phase as it is; nothing is replaced on disk here.
    if (!available_ || isBusy() || !openURL_) return;
    openURL_(available_->archiveURL.empty() ? available_->pageURL.value_or("") : available_->archiveURL);
}

void AppUpdater::openReleasePage() {
    if (available_ && available_->pageURL && openURL_) openURL_(*available_->pageURL);
}

// The offered release decides the title, subtitles and buttons, and the phase decides the progress
// line. The two are independent, so a failed new check can appear beside a release found earlier.
UpdatePanelState UpdatePanelState::of(const AppUpdater& updater,
                                      const std::function<std::string(std::chrono::system_clock::time_point)>& formatTime) {
    UpdatePanelState state;
    const auto& release = updater.available();
    std::string current = updater.currentVersion().value_or("");
    if (!release) {
        state.title = "Tovak " + current;
        // The time is formatted only after a check has succeeded, as failures do not set it.
        if (!updater.lastChecked()) {
            state.subtitles.push_back("还没检查过更新");
        } else {
            state.subtitles.push_back("已是最新版本 · " + formatTime(*updater.lastChecked()) + " 检查过");
        }
    } else {
        state.title = "Tovak " + release->version + " 可以更新了";
        state.subtitles.push_back("现在是 " + current);
        state.notes = release->notes;
        state.subtitles.push_back("Linux 版不会自行替换：会在浏览器中下载 .tar.gz 安装包，"
                                  "请先用同名的 .sha256 文件校验，再换下现在的 Tovak。");
    }
    using Kind = AppUpdater::Phase::Kind;
    switch (updater.phase().kind) {
    case Kind::idle:
        break;
    case Kind::checking:
        state.progress = Progress::spinner;
        state.progressText = "正在检查…";
        break;
    case Kind::installing:
        state.progress = Progress::spinner;
        state.progressText = updater.phase().text;
        break;
    case Kind::failed:
        state.progress = Progress::failure;
        state.progressText = updater.phase().text;
        break;
    case Kind::installed:
        state.progress = Progress::installed;
        state.progressText = "新版本已装好，退出 Tovak 后会自动打开新版本。";
        break;
    }
    if (release && release->pageURL) state.pageButton = Button{"在网页上看", true, ""};
    // Exactly one of the two buttons exists: checking without an offer, downloading with one.
    // While the updater is busy it is still present but disabled.
    if (!release) {
        state.checkButton = Button{"检查更新", !updater.isBusy(), ""};
    } else {
        state.installButton = Button{"下载新版本", !updater.isBusy(), "在浏览器中下载 Tovak " + release->version};
    }
    return state;
}

// Depends on the offered release and not on the phase, so a running or failed check does not
// change the dot or the texts.
UpdateStatusItemState UpdateStatusItemState::of(const AppUpdater& updater) {
    UpdateStatusItemState state;
    if (const auto& release = updater.available()) {
        state.dot = true;
        state.tooltip = "Tovak " + release->version + " 可以更新了，点按查看";
        state.accessibilityLabel = "有新版本 " + release->version;
    } else {
        state.tooltip = "Tovak " + updater.currentVersion().value_or("") + "：检查更新";
        state.accessibilityLabel = "检查更新";
    }
    return state;
}

} // namespace tovak
