// The agent frame's controls and its exported variables: the poll period, the
// trap and SET states, the double fork that makes the daemon, the pid file,
// and die.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string>

#include "agent/agent_log.h"
#include "agent/agent_state.h"
#include "tavcommon.h"
#include "util/files.h"
#include "util/guard.h"

extern "C" {
char *agent;
int32_t main_pid;
int64_t agent_mbox = -1;
int64_t peer_mbox = -1;
uint64_t poll_time = 30;
volatile uint8_t gather_data;
void (*sighandler_sighup)(int) = SIG_IGN;
uint8_t ignore_peer_stop;
int32_t firstpoll;
int32_t debug;
FILE *fout;
char log_dir[80];
}

namespace tav {
int32_t trap_state = kStateEnabled;
int32_t set_state = kStateEnabled;

const char *agent_name() { return agent != nullptr ? agent : ""; }

namespace {
int store_state(int32_t &word, int state) {
    if (state != kStateEnabled && state != kStateDisabled) return -1;
    word = state;
    return 0;
}
}  // namespace
}  // namespace tav

extern "C" {

int set_poll_time(uint32_t seconds) noexcept {
    poll_time = seconds == 0 ? 1 : seconds;
    return 0;
}

int cfg_trap_state(int state) noexcept { return tav::store_state(tav::trap_state, state); }

int cfg_set_state(int state) noexcept { return tav::store_state(tav::set_state, state); }

int fork2(void) noexcept {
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

int remove_agent_file(void) noexcept {
    // The name is built to the agent's full length, so a long name removes its
    // own file and never a shorter namesake's.
    if (agent == nullptr || agent[0] == '\0') return 0;
    tav::guarded([] { tav::remove_file((std::string("/var/run/") + agent + ".pid").c_str()); });
    return 0;
}

// The format is the caller's, checked as printf's is.
TAV_PRINTF(1, 2) void die(const char *format, ...) noexcept {
    va_list args;
    va_start(args, format);
    tav::agentlog_vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    exit(1);
}

}  // extern "C"
