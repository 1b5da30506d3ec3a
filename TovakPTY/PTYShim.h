#pragma once
/* Starting a program on a new pseudo-terminal, and the SIGTERM flag, behind a plain C interface:
   the child side of the fork runs only these few system calls before exec. */
#include <sys/ioctl.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Forks `argv[0]` (an absolute path) on a new pseudo-terminal of the given size, in `cwd`, with
   exactly `envp`. Returns the child's pid and stores the master descriptor, or -1 with errno set.
   A child that cannot enter `cwd` or exec shows "Tovak: 终端程序无法启动" on its terminal and
   exits with 127. */
pid_t tovak_fork_pty(int* master, const char* cwd, char* const argv[], char* const envp[], const struct winsize* size);

/* SIGTERM only sets the flag; poll is not restarted, so the loop sees it at once. */
int tovak_install_pty_shutdown_handler(void);
int tovak_pty_shutdown_requested(void);

#ifdef __cplusplus
}
#endif
