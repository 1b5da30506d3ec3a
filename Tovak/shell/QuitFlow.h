#pragma once
// Whether the app may end now, when the user quits: refuses during a running operation, asks
// about unsaved editor changes in every project, saves the personal configuration, lets queued
// snapshot-cache writes finish, and ends or detaches the terminals, so that the next start finds
// the window, the projects and (when terminals keep running) the shells as they were.
//
// One deliberate difference from a plain "a failed save cancels the quit": when the configuration
// file could not be read at start, the store refuses every save (so that the unreadable file is
// never overwritten), which would refuse every quit for good. Then the save failure is reported
// and the quit goes on: nothing would have been saved anyway, and the file stays untouched. A
// configuration that merely cannot be written still keeps the app running.
//
// The model's side is `QuitHost`; its alerts are modal and answer at once.
#include <exception>
#include <string>

namespace tovak {

class QuitHost {
public:
    virtual ~QuitHost() = default;
    enum class UnsavedAnswer { saveAll, cancel, discard };

    virtual bool busy() const = 0;
    virtual void showBusyAlert(const std::string& message) = 0;
    // Any editor workspace of any project has unsaved changes.
    virtual bool hasUnsavedChanges() const = 0;
    virtual UnsavedAnswer askAboutUnsavedChanges(const std::string& message, const std::string& informativeText) = 0;
    // Saves every editor workspace; throws the first failure.
    virtual void saveAllEditors() = 0;
    virtual bool keepTerminalsRunning() const = 0;
    virtual void noteTerminalsKeepRunningAtQuit() = 0;
    // The configuration could not be read when the model was made (the store refuses to save).
    virtual bool configurationUnreadable() const = 0;
    // Writes the personal configuration now; throws the store's error.
    virtual void saveNow() = 0;
    // Waits until the snapshot-cache writes already queued are done.
    virtual void drainSnapshotCacheWrites() = 0;
    virtual bool hasTerminalService() const = 0;
    // Asks the background terminal service to end its shells and exit; throws on failure.
    virtual void shutDownTerminalService() = 0;
    // Whether a failure of the call above is the terminal protocol's "incompatible" one (also
    // shown in the terminal notice).
    virtual bool isIncompatibleTerminalService(const std::exception& error) const = 0;
    virtual void reportTerminalServiceError(const std::exception& error) = 0;
    virtual void cancelProjectSearch() = 0;
    // Detaches every terminal session (they live on in the service), or stops each without kill.
    virtual void detachTerminals() = 0;
    virtual void stopTerminals() = 0;
    // The failure report: errorMessage, an activity entry, a performance-log line.
    virtual void reportFailure(const std::string& title, const std::string& description) = 0;
};

class QuitFlow {
public:
    QuitFlow() = delete;

    static constexpr const char* busyMessage = "操作正在执行，请完成后再退出。";
    static constexpr const char* unsavedMessage = "有文件尚未保存";
    static constexpr const char* unsavedInformative = "包含其他项目中打开的编辑。";
    static constexpr const char* saveAllTitle = "保存全部并退出";
    static constexpr const char* cancelTitle = "取消";
    static constexpr const char* discardTitle = "放弃编辑并退出";
    static constexpr const char* saveFilesFailedTitle = "保存文件失败";
    static constexpr const char* quitFailedTitle = "退出 Tovak 失败";

    // True: the app may end now; false: the quit is cancelled (what was done stays done).
    static bool prepareToQuit(QuitHost& host);
};

} // namespace tovak
