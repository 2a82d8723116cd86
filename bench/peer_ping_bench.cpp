// PING to ACK round trips per second: the peer tool's queue code against a
// real agent (the hostwatch example, answering through the library's mail
// loop), and a bare pair of processes doing the same msgsnd/msgrcv
// ping-pong with the same sizes (a 44-byte request, a 44-byte reply). Both are
// measured in the same run, in alternating trials, with every process on one
// CPU so that the figures count work rather than scheduler placement. Two
// crossed pairs show which side any difference comes from.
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
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "child_process.h"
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

// A poll period of an hour: nothing but mail wakes the agent.
tavtest::Child start_agent() {
    return tavtest::Child({HOSTWATCH_PATH, "-f", "-i", "3600"},
                          {.out = tavtest::Output::null, .err = tavtest::Output::merge});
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

double rate(const std::function<void(int)> &trip) {
    auto start = Clock::now();
    for (int i = 1; i <= kTrips; ++i) trip(i);
    return kTrips / std::chrono::duration<double>(Clock::now() - start).count();
}

// The peer code: one PING message built once, its seq_id renewed per trip.
double peer_trial(const PeerQueue &queue, pid_t partner) {
    Mail ping, reply;
    ping.bytes = make_command(partner, queue.id(), kPeerMailbox, 0, MAIL_PING);
    return rate([&](int i) {
        MailHeader header = ping.header();
        header.seq_id = static_cast<uint32_t>(i);
        ping.set_header(header);
        if (!queue.send(ping.bytes, true)) fail("PING");
        if (queue.receive(kPeerMailbox, reply, true) != ReceiveStatus::received) fail("ACK");
        MailHeader answer = reply.header();
        if (answer.cmd != MAIL_ACK || answer.seq_id != header.seq_id) fail("unexpected reply");
    });
}

struct Raw {
    long mtype;
    unsigned char body[MAIL_MAX_BODY];
};

template <class T>
void put(Raw &m, std::size_t offset, T value) {
    std::memcpy(m.body + offset - sizeof m.mtype, &value, sizeof value);
}

// The bare echo: takes its own type, answers ACK with type 1.
pid_t start_echo(int queue) {
    pid_t pid = fork();
    if (pid == 0) {
        Raw m;
        long own = getpid();
        for (;;) {
            if (msgrcv(queue, &m, MAIL_MAX_BODY, own, 0) < 0) _exit(0);
            m.mtype = 1;
            put(m, offsetof(MailHeader, cmd), uint64_t{MAIL_ACK});
            if (msgsnd(queue, &m, MAIL_REPLY_LEN, 0) < 0) _exit(0);
        }
    }
    return pid;
}

// The bare sender: a PING with src_mbox 1, the reply taken as type 1.
double bare_trial(int queue, pid_t partner) {
    Raw m{};
    return rate([&](int) {
        m.mtype = partner;
        put(m, offsetof(MailHeader, src_mbox), int64_t{1});
        put(m, offsetof(MailHeader, cmd), uint64_t{MAIL_PING});
        if (msgsnd(queue, &m, MAIL_REPLY_LEN, 0) < 0) fail("bare send");
        if (msgrcv(queue, &m, MAIL_MAX_BODY, 1, 0) < 0) fail("bare receive");
    });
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
    sched_setaffinity(0, sizeof one, &one);  // inherited by every partner

    auto queue = PeerQueue::create();
    if (!queue) fail("creating the peer queue");
    tavtest::Child agent_process = start_agent();
    const pid_t hostwatch = agent_process.pid();
    accept_connect(*queue);
    pid_t peer_echo = start_echo(queue->id());

    int bare_queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (bare_queue < 0) fail("bare queue");
    pid_t bare_echo = start_echo(bare_queue);

    double peer_agent = 0, bare_bare = 0, peer_bare = 0, bare_agent = 0;
    peer_trial(*queue, hostwatch);  // warm-up
    bare_trial(bare_queue, bare_echo);
    for (int t = 0; t < kTrials; ++t) {
        peer_agent = std::max(peer_agent, peer_trial(*queue, hostwatch));
        bare_bare = std::max(bare_bare, bare_trial(bare_queue, bare_echo));
        peer_bare = std::max(peer_bare, peer_trial(*queue, peer_echo));
        bare_agent = std::max(bare_agent, bare_trial(queue->id(), hostwatch));
    }

    const int status = agent_process.stop();
    msgctl(bare_queue, IPC_RMID, nullptr);
    queue->remove();
    waitpid(bare_echo, nullptr, 0);
    waitpid(peer_echo, nullptr, 0);

    std::printf("PING to ACK round trips, 44-byte request and reply, %d per trial, best of %d, one CPU\n", kTrips,
                kTrials);
    std::printf("  peer code  <-> agent      : %9.0f /s\n", peer_agent);
    std::printf("  bare sender <-> bare echo : %9.0f /s\n", bare_bare);
    std::printf("  ratio                     : %9.2f (goal at least 0.80)\n", peer_agent / bare_bare);
    std::printf("  where the time goes:\n");
    std::printf("  peer code  <-> bare echo  : %9.0f /s (%.2f of bare)\n", peer_bare, peer_bare / bare_bare);
    std::printf("  bare sender <-> agent     : %9.0f /s (%.2f of bare)\n", bare_agent, bare_agent / bare_bare);
    std::printf("  agent exit status after SIGTERM: %d\n", status < 128 ? status : -1);
    return 0;
}
