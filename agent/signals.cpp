#include "agent/signals.h"

#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "agent/mail_protocol.h"
#include "agent/mailbox.h"
#include "tavcommon.h"

namespace tav {

volatile sig_atomic_t shutdown_requested;
volatile sig_atomic_t reopen_requested;
volatile sig_atomic_t signal_generation;

namespace {

// The queue to wake, or -1 while no receive is guarded.
volatile sig_atomic_t wake_queue = -1;

// A wake-up message: cmd 0 (no command) from this agent, with a destination
// that never names a queue.
constexpr int64_t kWakeDestination = -2;
constexpr int kWakeLength = MAIL_REPLY_LEN;

struct WakeMessage {
    MailHeader header;
    unsigned char body[kMailFiller];
};

void note_signal() {
    int saved = errno;
    signal_generation = signal_generation + 1;
    int queue = wake_queue;
    if (queue >= 0) {
        wake_queue = -1;  // one wake-up per guarded receive is enough
        WakeMessage wake{};
        wake.header.mtype = main_pid;
        wake.header.dest_mbox = kWakeDestination;
        wake.header.src_mbox = agent_mbox;
        msgsnd(queue, &wake, kWakeLength, IPC_NOWAIT);
    }
    errno = saved;
}

unsigned alarm_seconds(uint64_t seconds) {
    if (seconds == 0) return 30;
    return seconds > UINT_MAX ? UINT_MAX : static_cast<unsigned>(seconds);
}

// The SIGALRM handler: a poll is due; the alarm runs on.
void request_poll(int) {
    int saved = errno;
    gather_data = 1;
    alarm(alarm_seconds(poll_time));
    errno = saved;
    note_signal();
}

void request_shutdown(int) {
    shutdown_requested = 1;
    note_signal();
}

void request_reopen(int) {
    reopen_requested = 1;
    note_signal();
}

// The library's signals, in the order their handlers are installed.
constexpr int kLibrarySignals[] = {SIGALRM, SIGINT, SIGTERM, SIGHUP, SIGUSR2};

void (*handler_of(int signal_number))(int) {
    switch (signal_number) {
        case SIGALRM:
            return request_poll;
        case SIGINT:
        case SIGTERM:
            return request_shutdown;
        case SIGUSR2:
            return request_reopen;
        default:
            return sighandler_sighup;  // read at installation: the agent may have set its own
    }
}

sigset_t library_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kLibrarySignals) sigaddset(&set, signal_number);
    return set;
}

}  // namespace

SignalBlock::SignalBlock() {
    sigset_t set = library_signals();
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalBlock::~SignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void arm_poll_alarm(uint64_t seconds) { alarm(alarm_seconds(seconds)); }

int install_signal_handlers() {
    for (int signal_number : kLibrarySignals) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = handler_of(signal_number);
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        if (sigaction(signal_number, &action, nullptr) != 0) return errno;
    }
    return 0;
}

bool loop_work_pending(bool poll) {
    return shutdown_requested != 0 || reopen_requested != 0 || (poll && gather_data != 0);
}

namespace {

// Sleeps until a signal, unless done() holds; done() is checked with the
// library's signals blocked, and sigsuspend unblocks them in the same step.
template <typename Done>
void suspend_unless(Done done) {
    SignalBlock blocked;
    if (done()) return;
    sigset_t during = blocked.previous();
    for (int signal_number : kLibrarySignals) sigdelset(&during, signal_number);
    sigsuspend(&during);
}

}  // namespace

void wait_for_signal() {
    suspend_unless([] { return loop_work_pending(); });
}

void wait_for_signal_after(sig_atomic_t since) {
    suspend_unless([since] { return loop_work_pending(false) || signal_generation != since; });
}

void arm_mail_wake(int queue) { wake_queue = queue; }

void disarm_mail_wake() { wake_queue = -1; }

bool is_wake_message(const void *message, long length) {
    if (length != kWakeLength) return false;
    MailHeader header;
    memcpy(&header, message, sizeof header);
    return header.cmd == 0 && header.dest_mbox == kWakeDestination && header.src_mbox == agent_mbox;
}

}  // namespace tav
