#pragma once
// The app's one entrance for requests to open something that come from outside the main window:
// what a second launch, the terminal command or the desktop's handlers forward through the
// instance socket (tovak: links, file: links, paths), and the "open a folder" action. Each request
// ends in one opening: the repository that contains a folder as a project (through the app-link
// handler), a standalone folder window, a standalone file window, or nothing.
//
// A repository that is not in the project list is opened only after the user agrees: a folder
// from a download can carry repository settings that make git run commands, and opening a project
// runs git in it at once. The decision is a value (`IntakeDecision`) so that the view shows the
// prompt (`OpenConfirmation`, which names the folder) and hands the agreement back here.
//
// Requests that arrive before the model is attached wait, in order, and are decided when it is.
#include "Tovak/shell/SingleInstance.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {



// The texts of the prompt before an unlisted repository is opened, and what agreeing opens.
struct OpenConfirmation {
    std::string folder;  // the repository's work-tree root
    std::string link;    // the open link handed to the app-link handler on agreement
    std::string title;   // "要在 Tovak 中打开「<name>」吗？"
    std::string message; // the folder's path, then why it asks
    std::string confirmTitle;
    std::string cancelTitle;
    friend bool operator==(const OpenConfirmation&, const OpenConfirmation&) = default;

    static OpenConfirmation forFolder(const std::string& root, const std::string& link);
};

struct IntakeDecision {
    enum class Kind {
        drop,            // ignored without a message
        activate,        // a plain relaunch: bring the main window forward
        openLink,        // `target` to the app-link handler
        folderWindow,    // `target` in a standalone folder window
        fileWindow,      // `target` in a standalone file window
        confirm,         // ask first (`confirmation`)
        openFolderPanel, // the open-folder panel
    };
    Kind kind = Kind::drop;
    std::string target;
    std::optional<OpenConfirmation> confirmation;
    friend bool operator==(const IntakeDecision&, const IntakeDecision&) = default;
};

// What the intake hands its decisions to; the workspace model implements it.
class IntakeTarget {
public:
    virtual ~IntakeTarget() = default;
    // Whether `rootPath` (a work-tree root, symbolic links resolved) is a listed project.
    virtual bool isListedProject(const std::string& rootPath) const = 0;
    virtual void activate() = 0;
    virtual void openLink(const std::string& url) = 0;
    virtual void openStandaloneFolder(const std::string& path) = 0;
    virtual void openStandaloneFile(const std::string& path) = 0;
    // Shows the prompt; agreeing calls `Intake::confirm` with it, refusing does nothing.
    virtual void askToOpen(const OpenConfirmation& prompt) = 0;
    virtual void showOpenFolderPanel() = 0;
};

class Intake {
public:
    using IsListed = std::function<bool(const std::string& rootPath)>;

    // One URL delivered from outside (tovak:, file: or any other scheme).
    static IntakeDecision decideURL(std::string_view url, const IsListed& isListed);
    // One file-system item (an absolute path).
    static IntakeDecision decideItem(const std::string& path, const IsListed& isListed);
    // Everything a forwarded launch asks for, in order.
    static std::vector<IntakeDecision> decide(const InstanceRequest& request, const IsListed& isListed);

    // Attaches the model: requests that waited are decided and carried out now, in order.
    void attach(IntakeTarget* target);
    void detach() { target_ = nullptr; }
    void receive(const InstanceRequest& request);
    void receiveURL(const std::string& url);
    // The user agreed to the prompt: open what it names.
    void confirm(const OpenConfirmation& prompt);

    std::size_t pendingCount() const { return pending_.size(); }

private:
    void apply(const IntakeDecision& decision);
    IsListed listed() const;

    IntakeTarget* target_ = nullptr;
    std::vector<InstanceRequest> pending_;
};

} // namespace tovak
