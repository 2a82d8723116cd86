// Traps raised by a running agent (tests/agent/trap_test_agent.c) and received
// by a test peer: traps kept while the peer is absent, traps switched off by
// the peer, and a peer that restarts while traps keep coming.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/msg.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "queue_filler.h"
#include "tavcommon.h"
#include "trap_peer.h"
#include "test_support.h"

using traptest::Mail;
using traptest::TrapPeer;

namespace {

const std::string kResults = "/var/tmp/trap-results";
const std::string kMails = "/var/tmp/mails";

// The test agent, in the foreground, logging to /var/tmp/agent.log.
class Agent : public tavtest::Child {
public:
    explicit Agent(const std::string &mode)
        : Child({tavtest::self_dir() + "/trap_test_agent", "-f", "-l", "/var/tmp/agent.log", mode, kResults}) {}
    ~Agent() { stop(); }
    // SIGTERM, then the exit status; killed when it has not ended within 10 s.
    int stop() { return Child::stop(SIGTERM, 10000); }
};

std::string agent_log() { return tavtest::read_file("/var/tmp/agent.log"); }

// Waits, on file events in /var/tmp, until the results file satisfies done.
bool wait_for_results(const std::function<bool(const std::string &)> &done, int timeout_ms) {
    int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(fd, "/var/tmp", IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool ok = false;
    while (!(ok = done(tavtest::read_file(kResults)))) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
        char events[4096];
        while (read(fd, events, sizeof events) > 0) {
        }
    }
    close(fd);
    return ok;
}

struct Raised {
    int id;
    int result;
};
std::vector<Raised> raised_traps() {
    std::vector<Raised> all;
    std::istringstream lines(tavtest::read_file(kResults));
    Raised r;
    while (lines >> r.id >> r.result) all.push_back(r);
    return all;
}

// The trap id as the peer reads it: in the message's block, or the first compound block.
int trap_id(const Mail &mail) {
    return static_cast<int>(mail.cmd() == MAIL_COMPOUND_TRAP ? mail.u32(56 + 168) : mail.u32(208));
}
// The trap text, after the numbers (simple and full form).
std::string trap_text(const Mail &mail) { return mail.text(296 + 4 * mail.u32(280)); }

std::vector<int> ids_of(const std::vector<Mail> &traps) {
    std::vector<int> ids;
    for (const Mail &m : traps) ids.push_back(trap_id(m));
    return ids;
}

TEST(TrapAgent, TrapsRaisedWithoutPeerArriveAfterConnectInOrder) {
    traptest::install_mail_recorder(kMails);
    std::optional<TrapPeer> peer;  // no queue yet: the peer is absent
    Agent agent("pending");
    ASSERT_TRUE(wait_for_results([](const std::string &r) { return r.find("done\n") != std::string::npos; }, 10000))
        << tavtest::read_file(kResults) << agent_log();

    std::vector<Raised> raised = raised_traps();
    std::vector<std::pair<int, int>> results;
    for (Raised r : raised) results.emplace_back(r.id, r.result);
    EXPECT_EQ(results, (std::vector<std::pair<int, int>>{
                           {101, 0}, {102, 0}, {103, 0}, {104, 0}, {105, 0}, {106, -1}, {107, -1}}));
    // Mailed: the simple traps and the compound trap whose mail went out.
    std::vector<traptest::RecordedMail> mails = traptest::recorded_mails(kMails);
    ASSERT_EQ(mails.size(), 3u);
    EXPECT_EQ(mails[0].body, "Trap-ID=101\n\nfirst\n");
    EXPECT_EQ(mails[1].body, "Trap-ID=102\n\nsecond\n");
    EXPECT_EQ(mails[2].body, "Trap-ID=103\n\nthird\n");
    for (const auto &mail : mails) {
        EXPECT_EQ(mail.args, (std::vector<std::string>{"-s", "QX Agent Trap Alert", "root"}));
        EXPECT_EQ(mail.mode, "600");
        EXPECT_FALSE(tavtest::exists(mail.name));
    }

    peer.emplace();
    std::vector<Mail> early;
    int64_t mbox = peer->accept_connect(15000, &early);
    ASSERT_EQ(mbox, agent.pid()) << agent_log();
    EXPECT_TRUE(early.empty());
    std::vector<Mail> traps;
    peer->send(mbox, MAIL_PING, 9);  // everything flushed comes before its answer
    ASSERT_EQ(peer->await_reply(9, 10000, traps), static_cast<uint64_t>(MAIL_ACK));

    // Kept: both simple traps (mailed or not) and the compound trap whose mail failed.
    ASSERT_EQ(ids_of(traps), (std::vector<int>{101, 102, 106, 107}));
    EXPECT_EQ(traps[0].cmd(), static_cast<uint64_t>(MAIL_TRAP));
    EXPECT_EQ(traps[0].text(148), "NOOBJNEEDED");
    EXPECT_EQ(trap_text(traps[0]), "Trap-ID=101\n\nfirst");
    EXPECT_EQ(traps[1].cmd(), static_cast<uint64_t>(MAIL_TRAP));
    EXPECT_EQ(traps[1].text(148), "trapagent/disk.1");
    EXPECT_EQ(traps[1].u32(280), 3u);
    EXPECT_EQ(trap_text(traps[1]), "Trap-ID=102\n\nsecond");
    EXPECT_EQ(traps[2].cmd(), static_cast<uint64_t>(MAIL_COMPOUND_TRAP));
    EXPECT_EQ(traps[2].u32(40), 2u);  // objects
    EXPECT_EQ(traps[2].u32(44), 3u);  // numbers
    EXPECT_EQ(traps[3].cmd(), static_cast<uint64_t>(MAIL_TRAP));
    EXPECT_EQ(trap_text(traps[3]), "Trap-ID=107\n\nseventh");
    EXPECT_EQ(agent.stop(), 0);
}

TEST(TrapAgent, PeerSwitchesTrapsOffAndOn) {
    TrapPeer peer;
    Agent agent("state");
    int64_t mbox = peer.accept_connect(10000);
    ASSERT_EQ(mbox, agent.pid()) << agent_log();
    std::vector<Mail> before;
    ASSERT_TRUE(peer.accept_connect(0) == -1);
    std::optional<Mail> first = peer.receive(5000);
    ASSERT_TRUE(first) << agent_log();
    before.push_back(std::move(*first));

    peer.send(mbox, MAIL_TRAP_STATE, 50, -3);
    ASSERT_EQ(peer.await_reply(50, 5000, before), static_cast<uint64_t>(MAIL_NAK));
    // Two more polls, with traps off: nothing reaches the peer.
    size_t polls = raised_traps().size();
    ASSERT_TRUE(wait_for_results([&](const std::string &) { return raised_traps().size() >= polls + 2; }, 10000));
    std::vector<Mail> while_off;
    peer.send(mbox, MAIL_PING, 51);
    ASSERT_EQ(peer.await_reply(51, 5000, while_off), static_cast<uint64_t>(MAIL_ACK));
    EXPECT_TRUE(while_off.empty()) << ids_of(while_off).size();
    int last_off = raised_traps().back().id;

    peer.send(mbox, MAIL_TRAP_STATE, 52, 1);
    std::vector<Mail> after;
    ASSERT_EQ(peer.await_reply(52, 5000, after), static_cast<uint64_t>(MAIL_ACK));
    ASSERT_TRUE(after.empty());
    std::optional<Mail> next = peer.receive(5000);
    ASSERT_TRUE(next);
    EXPECT_GT(trap_id(*next), last_off);
    // Traps raised while off returned 0 and are never delivered later.
    for (Raised r : raised_traps()) EXPECT_EQ(r.result, 0);
    int last_before = trap_id(before.back());
    EXPECT_GE(last_off - last_before, 2);
    EXPECT_EQ(agent.stop(), 0);
}

// While nothing fits the queue, the agent's sends give up after their bounded
// wait instead of holding it: it goes on polling and raising traps, each kept
// for later and reported as accepted (0), since the peer is still there. Once
// the queue drains, every trap it raised reaches the peer, in order, once.
TEST(TrapAgent, FullQueueNeitherStopsThePollsNorLosesTraps) {
    TrapPeer peer;
    Agent agent("state");
    std::vector<Mail> traps;
    ASSERT_EQ(peer.accept_connect(10000, &traps), agent.pid()) << agent_log();
    const int queue = static_cast<int>(peer.queue());
    ASSERT_TRUE(tavtest::fill_to_the_last_byte(queue));
    size_t raised = raised_traps().size();
    ASSERT_TRUE(wait_for_results([&](const std::string &) { return raised_traps().size() >= raised + 3; }, 20000))
        << agent_log();
    EXPECT_TRUE(tavtest::queue_full(queue));

    tavtest::take_dead_mail(queue);
    int last = raised_traps().back().id;
    while (traps.empty() || trap_id(traps.back()) < last) {
        std::optional<Mail> mail = peer.receive(10000);
        ASSERT_TRUE(mail) << agent_log();
        if (mail->cmd() == MAIL_TRAP) traps.push_back(std::move(*mail));
    }
    EXPECT_EQ(agent.stop(), 0);
    std::vector<int> expected;
    for (Raised r : raised_traps()) {
        if (r.id <= trap_id(traps.back())) expected.push_back(r.id);
        EXPECT_EQ(r.result, 0) << "trap " << r.id;
    }
    EXPECT_EQ(ids_of(traps), expected);
    EXPECT_NE(agent_log().find("pending traps kept for the next connection"), std::string::npos) << agent_log();
}

// Traps kept while the queue was full are not lost with an agent that stops
// before its next poll: the ones the queue takes go before its DISCONNECT.
TEST(TrapAgent, KeptTrapsGoBeforeTheDisconnectOfAStoppingAgent) {
    TrapPeer peer;
    Agent agent("burst");
    std::vector<Mail> traps;
    ASSERT_EQ(peer.accept_connect(10000, &traps), agent.pid()) << agent_log();
    const int queue = static_cast<int>(peer.queue());
    ASSERT_TRUE(tavtest::fill_to_the_last_byte(queue));
    agent.signal(SIGALRM);
    ASSERT_TRUE(wait_for_results([&](const std::string &) { return raised_traps().size() >= 10; }, 10000))
        << agent_log();
    tavtest::take_dead_mail(queue);
    agent.signal(SIGTERM);
    for (;;) {
        std::optional<Mail> mail = peer.receive(10000);
        ASSERT_TRUE(mail) << agent_log();
        if (mail->cmd() == MAIL_DISCONNECT) break;
        if (mail->cmd() == MAIL_TRAP) traps.push_back(std::move(*mail));
    }
    EXPECT_EQ(agent.stop(), 0);
    std::vector<int> expected;
    for (Raised r : raised_traps()) {
        expected.push_back(r.id);
        EXPECT_EQ(r.result, 0) << "trap " << r.id;
    }
    EXPECT_EQ(ids_of(traps), expected);
}

// Whether the process sleeps in the system call number.
// The peer restarts in order five times (MAIL_PEER_STOP, drain, its queue gone
// for two polls, a new queue) while the agent raises three traps at every poll
// (firstpoll set: nothing is mailed). In every other restart the peer lets its
// new queue fill while the agent flushes the traps it kept, and a log rotation
// (SIGUSR2) makes the blocked send fail. Every trap for which the library
// returned 0 reaches the peer exactly once, in the order raised. The test
// drives the polls with SIGALRM and waits for what each one does.
TEST(TrapAgent, TrapsSurviveFivePeerRestartsExactlyOnceInOrder) {
    TrapPeer peer;
    Agent agent("storm");
    std::vector<Mail> traps;
    int64_t mbox = -1;
    uint32_t seq = 1000;
    auto keep = [&](Mail &&mail) {
        uint64_t cmd = mail.cmd();
        if (cmd == MAIL_CONNECT) {
            mbox = mail.src_mbox();
            peer.send(mbox, MAIL_ACK, mail.seq_id());
        } else if (cmd == MAIL_TRAP || cmd == MAIL_COMPOUND_TRAP) {
            traps.push_back(std::move(mail));
        }
        return cmd;
    };
    // One poll (SIGALRM makes it due; after MAIL_PEER_STOP it also ends the
    // agent's 30 s wait), done once its three traps are raised.
    auto poll = [&] {
        size_t want = raised_traps().size() + 3;
        agent.signal(SIGALRM);
        return wait_for_results([&](const std::string &) { return raised_traps().size() >= want; }, 10000);
    };
    // A poll while connected: its traps reach the peer, and the PING answered
    // after them shows that everything sent before has been taken.
    // The PING answered after what the agent sent before it: everything sent
    // has been taken, and the agent is connected (so a signal can no longer
    // cut short its wait for the CONNECT answer).
    auto ping = [&] {
        uint32_t ping_seq = ++seq;
        peer.send(mbox, MAIL_PING, ping_seq);
        return peer.await_reply(ping_seq, 5000, traps) == MAIL_ACK;
    };
    // A poll while connected, whose traps reach the peer.
    auto poll_connected = [&] { return poll() && ping(); };
    // What came before the stop was acknowledged; a stopping peer takes no
    // new connection (traps sent on one would be lost with its queue).
    auto drain_stopped = [&] {
        while (std::optional<Mail> left = peer.receive(0)) {
            EXPECT_NE(left->cmd(), static_cast<uint64_t>(MAIL_CONNECT)) << "CONNECT to a stopping peer";
            if (left->cmd() == MAIL_TRAP || left->cmd() == MAIL_COMPOUND_TRAP) traps.push_back(std::move(*left));
        }
    };
    // Polls until one makes the connection attempt that the back-off allows:
    // the agent then sends CONNECT and waits in msgrcv for the answer, which
    // the peer gives; any other poll ends with its traps raised and the agent
    // asleep again. No signal is sent while it waits for the answer: that
    // would end the attempt.
    auto connect = [&] {
        pid_t pid = agent.pid();
        for (int polls = 0; polls < 40; ++polls) {
            if (!tavtest::eventually(
                    [&] { return tavtest::in_syscall(pid, SYS_rt_sigsuspend) || tavtest::in_syscall(pid, SYS_msgrcv); },
                    10000))
                return false;
            if (tavtest::in_syscall(pid, SYS_msgrcv)) {
                while (std::optional<Mail> mail = peer.receive(5000))
                    if (keep(std::move(*mail)) == MAIL_CONNECT) return true;
                return false;
            }
            size_t want = raised_traps().size() + 3;
            agent.signal(SIGALRM);
            if (!tavtest::eventually(
                    [&] { return tavtest::in_syscall(pid, SYS_msgrcv) || raised_traps().size() >= want; }, 10000))
                return false;
        }
        return false;
    };

    mbox = peer.accept_connect(10000, &traps);  // the attempt at start-up
    ASSERT_EQ(mbox, agent.pid()) << agent_log();
    ASSERT_TRUE(ping()) << agent_log();
    int failed_flushes = 0;
    for (int restart = 0; restart < 5; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        ASSERT_TRUE(poll_connected()) << agent_log();
        uint32_t stop = ++seq;
        peer.send(mbox, MAIL_PEER_STOP, stop);
        ASSERT_EQ(peer.await_reply(stop, 5000, traps), static_cast<uint64_t>(MAIL_ACK)) << agent_log();
        drain_stopped();
        peer.remove();
        // Only a signal that comes once the agent pauses ends the pause.
        ASSERT_TRUE(tavtest::wait_in_syscall(agent.pid(), SYS_rt_sigsuspend)) << agent_log();
        for (int away = 0; away < 2; ++away) ASSERT_TRUE(poll()) << agent_log();  // kept for the next connection
        peer.recreate();
        bool fill = restart % 2 == 0;
        if (fill) peer.set_queue_bytes(1200);  // two or three traps
        ASSERT_TRUE(connect()) << agent_log();
        if (fill) {
            // The flush waits for room in the full queue, pausing between its
            // tries; the interrupted send fails.
            ASSERT_TRUE(tavtest::wait_in_syscall(agent.pid(), SYS_clock_nanosleep)) << agent_log();
            agent.signal(SIGUSR2);
            failed_flushes++;
            peer.set_queue_bytes(16384);
        }
        ASSERT_TRUE(ping()) << agent_log();
    }
    ASSERT_TRUE(poll_connected()) << agent_log();
    // One more restart delivers what a failed flush kept; the PING shows that
    // the agent is connected and its flush is done.
    uint32_t stop = ++seq;
    peer.send(mbox, MAIL_PEER_STOP, stop);
    ASSERT_EQ(peer.await_reply(stop, 5000, traps), static_cast<uint64_t>(MAIL_ACK));
    drain_stopped();
    peer.recreate();
    ASSERT_TRUE(connect()) << agent_log();
    ASSERT_TRUE(ping()) << agent_log();
    agent.signal(SIGTERM);
    for (;;) {  // DISCONNECT comes after everything the agent sent
        std::optional<Mail> mail = peer.receive(10000);
        ASSERT_TRUE(mail) << agent_log();
        if (keep(std::move(*mail)) == MAIL_DISCONNECT) break;
    }
    EXPECT_EQ(agent.stop(), 0);
    EXPECT_EQ(failed_flushes, 3);
    EXPECT_NE(agent_log().find("pending traps kept"), std::string::npos) << agent_log();

    std::vector<int> succeeded, all;
    for (Raised r : raised_traps()) {
        all.push_back(r.id);
        if (r.result == 0) succeeded.push_back(r.id);
    }
    std::vector<int> received = ids_of(traps);
    ASSERT_GE(succeeded.size(), 5u * 6u);
    std::map<int, int> seen;
    for (int id : received) ++seen[id];
    for (auto [id, n] : seen) EXPECT_EQ(n, 1) << "trap " << id;
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
    for (int id : succeeded) EXPECT_EQ(seen.count(id), 1u) << "trap " << id << " returned 0 but never arrived";
    for (int id : received) EXPECT_TRUE(std::find(all.begin(), all.end(), id) != all.end());
    // Each trap still has its own form; compound traps were raised while connected.
    int compound = 0;
    for (const Mail &m : traps) {
        int id = trap_id(m);
        if (m.cmd() == MAIL_COMPOUND_TRAP) {
            EXPECT_EQ((id - 1) % 3, 2) << "trap " << id;
            ++compound;
        } else {
            EXPECT_EQ(m.text(148), (id - 1) % 3 == 0   ? "NOOBJNEEDED"
                                   : (id - 1) % 3 == 1 ? "trapagent/disk.1"
                                                       : "trapagent/fan.2");
            EXPECT_EQ(m.u32(280), (id - 1) % 3 == 1 ? 3u : 0u) << "trap " << id;
        }
    }
    EXPECT_GT(compound, 0);
}

}  // namespace
