// The agent's signals: handlers that only record what is due, the poll alarm,
// and waits that a signal arriving just before them still ends at once.
#pragma once

#include <signal.h>

#include <cstdint>

namespace tav {

// Set by SIGINT/SIGTERM and SIGUSR2; consumed by the poll loop.
extern volatile sig_atomic_t shutdown_requested;
extern volatile sig_atomic_t reopen_requested;
// Counts the signals taken by the library's handlers, so that a wait can tell
// whether one arrived since it began.
extern volatile sig_atomic_t signal_generation;

// Arms the poll alarm with seconds, or 30 when seconds is 0.
void arm_poll_alarm(uint64_t seconds);

// Installs the handlers of SIGALRM, SIGINT, SIGTERM, SIGHUP (sighandler_sighup)
// and SIGUSR2, in that order, with an empty mask and no flags (no restart).
// 0, or the error number of the first installation that failed.
int install_signal_handlers();

// True when the loop has something to serve: a shutdown or reopen request, or
// (with poll) a due poll.
bool loop_work_pending(bool poll = true);

// Waits until a signal arrives, unless work is already pending. The check and
// the wait are one step for the kernel (sigsuspend with the signals blocked
// around the check), so a signal that comes just before is never slept through.
void wait_for_signal();

// Guards a wait in msgrcv, which cannot unblock signals atomically. While armed
// with a queue, the library's handlers put one wake-up message for this agent on
// that queue, so a signal that lands between the last check and the kernel's
// wait still ends the receive. is_wake_message recognises that message.
void arm_mail_wake(int queue);
void disarm_mail_wake();
bool is_wake_message(const void *message, long length);

// Blocks the library's signals for the scope.
class SignalBlock {
public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock &) = delete;
    SignalBlock &operator=(const SignalBlock &) = delete;
    const sigset_t &previous() const { return previous_; }

private:
    sigset_t previous_;
};

}  // namespace tav
