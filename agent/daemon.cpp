#include "agent/daemon.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tav {

int fork_daemon() {
    pid_t child = fork();
    if (child < 0) return -errno;
    if (child == 0) {
        setsid();
        setpgrp();
        pid_t grandchild = fork();
        if (grandchild < 0) _exit(errno);
        if (grandchild > 0) _exit(0);
        return 0;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -errno;
    }
    if (WIFSIGNALED(status)) return -4;
    int code = WEXITSTATUS(status);
    return code == 0 ? 1 : -code;
}

}  // namespace tav
