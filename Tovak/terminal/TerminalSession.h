#pragma once
// The state of one terminal card: its emulator, the shell behind it and what the rest of the app
// asks about it (title, running or not, foreground program, folder). The shell runs either in the
// background terminal service, reached through TerminalService and a TerminalConnection, so that
// it survives the app and a later card with the same id can attach to it again; or as a local
// child on a pseudo-terminal, ending with the card. The card starts or attaches its shell from
// its constructor and never waits for it.
//
// Main thread only. The five observable properties (title, name, isRunning, folder, status)
// announce every change with `changed()`. Callbacks handed to the service and the connection hold
// the card weakly: a card that is gone ignores late answers.
#include "Tovak/terminal/TerminalConnection.h"
#include "Tovak/terminal/TerminalEmulator.h"
#include "Tovak/terminal/TerminalLinkPreview.h"
#include "Tovak/terminal/TerminalLocalProcess.h"
#include "Tovak/terminal/TerminalService.h"

#include <QObject>
#include <QRect>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovak {

class TerminalSession : public QObject {
    Q_OBJECT
public:
    static constexpr size_t titleLimit = 160;
    static constexpr size_t inputChunk = 32'768;

    struct Options {
        std::string root;                            // the project's root folder
        std::map<std::string, std::string> environment; // added to (or, for the demo, filtered into) the shell's
        bool demo = false;
        std::string name;
        std::string directory; // relative to root; empty for root
        const TerminalService* service = nullptr;
        std::optional<Uuid> id;
        std::optional<TerminalService::Opened> opened;
        // The shell's program and arguments in place of the default login shell (tests, settings).
        std::optional<std::vector<std::string>> shell;
        int rows = 24, columns = 80;
    };

    // How opening the service session went: true/false is whether the service shares the app's
    // resource group; an error is the failure the model turns into its notice.
    using ServiceStatus = std::variant<bool, TerminalService::OpenFailure>;

    explicit TerminalSession(Options options);
    ~TerminalSession() override;

    const Uuid& id() const { return id_; }
    const std::string& root() const { return root_; }
    std::chrono::system_clock::time_point createdAt() const { return createdAt_; }
    const std::string& title() const { return title_; }
    const std::string& name() const { return name_; }
    void setName(const std::string& name);
    bool isRunning() const { return isRunning_; }
    const std::string& folder() const { return folder_; }
    const std::optional<std::string>& status() const { return status_; }
    bool hasExited() const { return hasExited_; }
    std::optional<std::int32_t> exitCode() const { return exitCode_; }
    bool isStopped() const { return stopped_; }
    bool isLocal() const { return local_; }
    // A card of the throw-away demo repository (its shell sees only a filtered environment).
    bool isDemo() const { return demo_; }
    std::int32_t backgroundPID() const { return backgroundPID_; }
    const std::optional<Uuid>& backgroundID() const { return backgroundID_; }
    const std::string& startDirectory() const { return startDirectory_; }
    const std::map<std::string, std::string>& launchEnvironment() const { return launchEnvironment_; }
    const std::vector<std::string>& shellCommand() const { return shellCommand_; }
    const std::optional<std::string>& isolatedHome() const { return isolatedHome_; }
    const std::optional<std::string>& lastDirectory() const { return lastDirectory_; }
    const TerminalService* service() const { return service_; }
    bool isConnected() const { return connection_ != nullptr; }
    TerminalEmulator& emulator() { return emulator_; }
    const TerminalLocalProcess* localProcess() const { return process_.get(); }

    // The tab's label.
    std::string displayTitle() const;
    // The terminal's foreground process group; 0 when unknown.
    std::int32_t foregroundProcessGroup() const;
    bool hasRunningProgram() const;
    std::optional<std::string> runningProgram() const;
    std::optional<std::string> currentDirectory() const;

    // Pastes the text as one bracketed paste, with no line end, when the program switched
    // bracketed paste on; false (and nothing sent) otherwise. Controls other than tab and line
    // feed are removed first, so no text can end the paste early or reach the shell as a sequence.
    bool pasteBracketed(const std::string& text);
    void stop(bool kill);
    void detach();

    // The pseudo-terminal size, from the view that shows the card; without one, the emulator's grid.
    std::function<TerminalWindowSize()> windowSizeProvider;
    TerminalWindowSize windowSize() const;

    std::function<void(const ServiceStatus&)> onServiceStatus;
    // Links in the output, set by the model: the user opened one (Ctrl-click), or the link under
    // the pointer changed (nothing: it left the link; the rectangle is the cell's in the view).
    std::function<void(const std::string&)> onOpenLink;
    std::function<void(const std::optional<std::string>&, const QRect&)> onHoverLink;
    // The view that shows the card, set while it does: the link under its pointer now, and a
    // preview shown over a cell's rectangle. A preview that arrives late checks the first, so a
    // pointer that moved on gets nothing.
    std::function<std::optional<std::string>()> hoveredLinkProvider;
    std::function<void(const TerminalLinkPreview&, const QRect&)> linkPreviewPresenter;
    // Every chunk of output after it reached the emulator.
    std::function<void(std::string_view)> outputObserver;

    // The login shell: /bin/zsh where it is installed, else the user's own shell, else bash or sh.
    static std::string defaultShell();

signals:
    void changed();
    // At the start of destruction, while the emulator still exists: views over it go first.
    void destroying();

private:
    void setTitle(const std::string& text);
    void setStatus(const std::optional<std::string>& text);
    void setRunning(bool running);
    void launchFailed(const std::string& description);
    void startLocal();
    void markExited(std::optional<std::int32_t> code, bool showCode);
    void refreshFolder(bool force);
    void feed(std::string_view bytes);

    void openBackground(bool reattach);
    void finishOpening(TerminalService::OpenResult result);
    void attach(TerminalService::Opened opened);
    void handleFrame(const PTYProtocol::Frame& frame);
    void connectionLost(const std::string& text);
    void sendInput(std::string_view bytes);
    void sendResize();
    void dropConnection();
    PTYProtocol::Create createRequest() const;
    std::int32_t shellPid() const;

    Uuid id_;
    std::string root_;
    std::chrono::system_clock::time_point createdAt_ = std::chrono::system_clock::now();
    std::string title_, name_, folder_;
    bool isRunning_ = false;
    std::optional<std::string> status_;
    bool hasExited_ = false;
    std::optional<std::int32_t> exitCode_;
    std::chrono::steady_clock::time_point folderCheckedAt_{};
    std::map<std::string, std::string> launchEnvironment_;
    std::vector<std::string> shellCommand_; // program, then its arguments
    std::optional<std::string> isolatedHome_;
    bool stopped_ = false;
    bool local_ = false;
    bool demo_ = false;
    std::int32_t backgroundPID_ = 0;
    std::unique_ptr<TerminalConnection> connection_;
    const TerminalService* service_ = nullptr;
    std::optional<Uuid> backgroundID_;
    std::string startDirectory_;
    std::optional<std::string> lastDirectory_;
    TerminalEmulator emulator_;
    std::unique_ptr<TerminalLocalProcess> process_;
};

} // namespace tovak
