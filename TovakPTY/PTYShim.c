/*
 * Starts programs on new pseudo-terminals and turns SIGTERM into a process-wide flag that, once
 * set, is never cleared.
 */
#include "TovakPTY/PTYShim.h"

#include <pty.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

static volatile sig_atomic_t shutdownRequested = 0;

static void onTerminate(int signal) {
    (void)signal;
    shutdownRequested = 1;
}

int tovak_install_pty_shutdown_handler(void) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return sigaction(SIGTERM, &action, NULL);
}

int tovak_pty_shutdown_requested(void) { return shutdownRequested ? 1 : 0; }

pid_t tovak_fork_pty(int* master, const char* cwd, char* const argv[], char* const envp[], const struct winsize* size) {
    pid_t pid = forkpty(master, NULL, NULL, size);
    /* The parent, or a failed fork with -1, leaves here; only the child sees 0. */
    if (pid != 0) return pid;

    /* The child: whatever the service ignored or blocked, the program starts from the defaults. */
    static const int resetSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD};
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    /* Exec resets caught signals but leaves ignored ones ignored. */
    for (size_t i = 0; i < sizeof resetSignals / sizeof resetSignals[0]; ++i) sigaction(resetSignals[i], &action, NULL);
    sigset_t none;
    sigemptyset(&none);
    /* The blocked mask survives exec too; clearing it after the reset lets a pending SIGTERM end
       the child instead of setting its copied flag. */
    sigprocmask(SIG_SETMASK, &none, NULL);

    if (chdir(cwd) == 0) execve(argv[0], argv, envp);
    static const char message[] = "Tovak: 终端程序无法启动\r\n";
    ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    /* Skips exit handlers and stdio buffers inherited from the parent, which exit would run and
       flush again. */
    _exit(127);
}
