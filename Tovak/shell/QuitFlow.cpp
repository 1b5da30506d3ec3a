/*
 * Decides whether the app may quit, calling the host's steps in a fixed order. Busy work and
 * unsaved edits can refuse first; then come the save, the cache writes and the terminal service's
 * shutdown. Search and terminals are ended last, so a refused quit leaves them untouched.
 */
#include "Tovak/shell/QuitFlow.h"

namespace tovak {

bool QuitFlow::prepareToQuit(QuitHost& host) {
    if (host.busy()) {
        host.showBusyAlert(busyMessage);
        return false;
    }
    if (host.hasUnsavedChanges()) {
        switch (host.askAboutUnsavedChanges(unsavedMessage, unsavedInformative)) {
        case QuitHost::UnsavedAnswer::cancel:
            return false;
        case QuitHost::UnsavedAnswer::saveAll:
            try {
                host.saveAllEditors();
            } catch (const std::exception& error) {
                host.reportFailure(saveFilesFailedTitle, error.what());
                return false;
            }
            break;
        // Nothing is saved or dropped here; the quit simply goes on.
        case QuitHost::UnsavedAnswer::discard:
            break;
        }
    }
    bool keep = host.keepTerminalsRunning();
    if (keep) host.noteTerminalsKeepRunningAtQuit();
    try {
        host.saveNow();
    } catch (const std::exception& error) {
        host.reportFailure(quitFailedTitle, error.what());
        // An unreadable configuration refuses every save; that must not refuse every quit.
        if (!host.configurationUnreadable()) return false;
    }
    host.drainSnapshotCacheWrites();
    if (!keep && host.hasTerminalService()) {
        try {
            host.shutDownTerminalService();
        } catch (const std::exception& error) {
            // An incompatible service gets its own report in addition to the general one, and the
            // quit is refused either way.
            if (host.isIncompatibleTerminalService(error)) host.reportTerminalServiceError(error);
            host.reportFailure(quitFailedTitle, error.what());
            return false;
        }
    }
    host.cancelProjectSearch();
    if (keep) host.detachTerminals();
    else host.stopTerminals();
    return true;
}

} // namespace tovak
