// The exported variables of the agent frame and its small controls.
#include <signal.h>

#include "agent/agent_state.h"
#include "tavcommon.h"

extern "C" {
char *agent;
int32_t main_pid;
int64_t agent_mbox = -1;
// Negative means no peer queue is known; the poll loop tries to connect only then.
int64_t peer_mbox = -1;
uint64_t poll_time = 30;
// The poll loop clears this before calling get_data, so a request raised during that call is kept
// for the next round.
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

namespace {
int store_state(int32_t &word, int state) {
    // A refused value leaves the word untouched; 1 is refused here, though state mail takes it as
    // enable.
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

}  // extern "C"
