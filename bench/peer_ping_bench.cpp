// PING to ACK round trips per second: the peer tool's queue code against a
// real agent (the hostwatch example, answering through the library's mail
// loop), and a bare pair of processes doing the same msgsnd/msgrcv
// ping-pong with the same sizes (a 44-byte request, a 44-byte reply). Both are
// measured in the same run, in alternating trials, all processes on one CPU.
//
// Run as root inside the sandbox, which gives a private queue namespace and
// the fixed paths:  tests/sandbox/tav-sandbox build/normal/bench/peer_ping_bench
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "peer_queue.h"

using namespace tavpeer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTrips = 20000;
constexpr int kTrials = 5;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "peer_ping_bench: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

pid_t start_agent() {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // A poll period of an hour: nothing but mail wakes the agent.
        execl(HOSTWATCH_PATH, HOSTWATCH_PATH, "-f", "-i", "3600", static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

void accept_connect(const PeerQueue &queue) {
    Mail mail;
    for (;;) {
        if (queue.receive(kPeerMailbox, mail, true) != ReceiveStatus::received) fail("waiting for CONNECT");
        if (mail.header().cmd == MAIL_CONNECT) break;
    }
    make_reply(mail, kPeerMailbox, MAIL_ACK);
    if (!queue.send(mail.bytes, true)) fail("CONNECT reply");
}

double peer_trial(const PeerQueue &queue, pid_t agent) {
    Mail reply;
    auto start = Clock::now();
    for (int i = 1; i <= kTrips; ++i) {
        auto ping = make_command(agent, queue.id(), kPeerMailbox, static_cast<uint32_t>(i), MAIL_PING);
        if (!queue.send(ping, true)) fail("PING");
        if (queue.receive(kPeerMailbox, reply, true) != ReceiveStatus::received) fail("ACK");
        if (reply.header().cmd != MAIL_ACK || reply.header().seq_id != static_cast<uint32_t>(i))
            fail("unexpected reply");
    }
    return kTrips / std::chrono::duration<double>(Clock::now() - start).count();
}

struct Raw {
    long mtype;
    unsigned char body[MAIL_MAX_BODY];
};

// The bare echo: takes its own type, answers to the sender's type.
pid_t start_echo(int queue) {
    pid_t pid = fork();
    if (pid == 0) {
        Raw m;
        long own = getpid();
        for (;;) {
            if (msgrcv(queue, &m, MAIL_MAX_BODY, own, 0) < 0) _exit(0);
            m.mtype = 1;
            if (msgsnd(queue, &m, MAIL_REPLY_LEN, 0) < 0) _exit(0);
        }
    }
    return pid;
}

double bare_trial(int queue, pid_t echo) {
    Raw m{};
    auto start = Clock::now();
    for (int i = 1; i <= kTrips; ++i) {
        m.mtype = echo;
        if (msgsnd(queue, &m, MAIL_REPLY_LEN, 0) < 0) fail("bare send");
        if (msgrcv(queue, &m, MAIL_MAX_BODY, 1, 0) < 0) fail("bare receive");
    }
    return kTrips / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    if (access("/opt/tarvos/brisa", F_OK) != 0) {
        std::fprintf(stderr, "peer_ping_bench: run it inside tests/sandbox/tav-sandbox (as root)\n");
        return 2;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);   // inherited by both partners

    auto queue = PeerQueue::create();
    if (!queue) fail("creating the peer queue");
    pid_t agent = start_agent();
    accept_connect(*queue);

    int bare_queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (bare_queue < 0) fail("bare queue");
    pid_t echo = start_echo(bare_queue);

    double best_peer = 0, best_bare = 0;
    peer_trial(*queue, agent);   // warm-up
    bare_trial(bare_queue, echo);
    for (int t = 0; t < kTrials; ++t) {
        best_peer = std::max(best_peer, peer_trial(*queue, agent));
        best_bare = std::max(best_bare, bare_trial(bare_queue, echo));
    }

    kill(agent, SIGTERM);
    int status = 0;
    waitpid(agent, &status, 0);
    msgctl(bare_queue, IPC_RMID, nullptr);
    waitpid(echo, nullptr, 0);
    queue->remove();

    std::printf("PING to ACK round trips, 44-byte request and reply, %d per trial, best of %d, one CPU\n", kTrips,
                kTrials);
    std::printf("  peer code <-> hostwatch agent : %10.0f /s\n", best_peer);
    std::printf("  bare msgsnd/msgrcv pair       : %10.0f /s\n", best_bare);
    std::printf("  ratio                         : %10.2f (goal at least 0.80)\n", best_peer / best_bare);
    std::printf("  agent exit status after SIGTERM: %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
