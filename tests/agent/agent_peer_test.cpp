// The agent and its peer: the CONNECT back-off, every mail command and its
// reply, lost and untrusted queues, over-long mail, and SIGTERM at any moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "tavcommon.h"
#include "test_peer.h"
#include "test_support.h"

using namespace tavtest;

namespace {

// The record and log paths are fixed, so tests that use them must not run side by side. The log
// counts below also start from zero in each test, which holds only while every agent begins with
// an empty log.
const std::string kRecord = "/tmp/agent.record";
const std::string kLog = "/tmp/agent.log";
const std::string kProgram = "/usr/sbin/testagent";

// The search resumes one character after each hit, not after the whole needle, so overlapping hits
// count too: "aa" is found twice in "aaa".
size_t occurrences(const std::string &text, const std::string &needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Each check reads the log afresh, as the agent writes it from another process. The count is a
// lower bound: further matching lines do not make it fail.
bool log_has(const std::string &needle, size_t times = 1) {
    return eventually([&] { return occurrences(read_file(kLog), needle) >= times; });
}

// Expects the agent to end with status 0, so its SIGTERM handler must already be in place; the
// signal's default action would kill it instead.
void stop(pid_t pid) {
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_agent(pid), 0);
}

// An agent in the foreground logging to kLog; waits until it is in its first wait.
AgentRun start_logging_agent(const std::vector<std::string> &env = {}) {
    AgentRun run = start_agent("test_agent", {kProgram, "-f", "-l", kLog}, env);
    EXPECT_TRUE(wait_handler(run.pid(), SIGTERM));
    return run;
}

bool connected(TestPeer &peer, pid_t pid, size_t connect_count = 1) { return peer.wait_connected(pid, connect_count); }

// Makes the agent's loop turn once (SIGUSR2 with a log file logs the reopen).
void turn(pid_t pid, size_t &reopens) {
    // The log keeps the lines of earlier turns, so the caller's counter rises with each turn and
    // the nth turn waits for the nth line. Waiting for a single line would succeed at once from
    // the second turn on.
    kill(pid, SIGUSR2);
    ASSERT_TRUE(log_has("Re-initialized the logfile", ++reopens));
}

// A turn after which the agent, still without a peer, waits for signals again.
void turn_unconnected(pid_t pid, size_t &reopens) {
    turn(pid, reopens);
    // The log line may appear before the turn is over. Only the return to rt_sigsuspend shows that
    // a CONNECT attempt belonging to this turn has been made, so that callers can count attempts.
    ASSERT_TRUE(wait_in_syscall(pid, SYS_rt_sigsuspend));
}

std::vector<unsigned char> with_state(uint64_t cmd, int32_t value) {
    std::vector<unsigned char> mail = make_mail(cmd, MAIL_REPLY_LEN);
    // The value goes right behind the 40 bytes of header. Offsets into the buffer include the
    // 8-byte message type, which the counted length leaves out: a length of 44 means 52 bytes
    // here.
    memcpy(mail.data() + 40, &value, sizeof value);
    return mail;
}

}  // namespace

TEST(PeerConnect, RefusedConnectBacksOffAtCalls1_3_6_10_15AndSuccessResetsIt) {
    TestPeer peer(TestPeer::Answer::Nak);
    AgentRun run = start_logging_agent();
    ASSERT_TRUE(peer.wait_count(MAIL_CONNECT, 1));
    ASSERT_TRUE(wait_in_syscall(run.pid(), SYS_rt_sigsuspend));

    // Start-up makes two calls: the first attempt, then the loop's first turn.
    // From then on every turn of the loop is one more call.
    const std::map<int, size_t> attempts_after = {{2, 1}, {3, 2}, {5, 2}, {6, 3}, {9, 3}, {10, 4}, {14, 4}};
    size_t reopens = 0;
    for (int call = 3; call <= 14; ++call) {
        turn_unconnected(run.pid(), reopens);
        if (auto expected = attempts_after.find(call); expected != attempts_after.end()) {
            EXPECT_EQ(peer.count(MAIL_CONNECT), expected->second) << "call " << call;
        }
    }
    // The 15th call attempts again; this time the peer accepts.
    peer.set_answer(TestPeer::Answer::Ack);
    turn(run.pid(), reopens);
    ASSERT_TRUE(connected(peer, run.pid(), 5));

    // Dropped by the peer, the agent tries again at its very next call.
    peer.send(run.pid(), make_mail(MAIL_DROP, MAIL_REPLY_LEN));
    ASSERT_TRUE(wait_in_syscall(run.pid(), SYS_rt_sigsuspend));
    turn(run.pid(), reopens);
    ASSERT_TRUE(connected(peer, run.pid(), 6));
    EXPECT_EQ(peer.count(MAIL_CONNECT), 6u);
    stop(run.pid());
}

TEST(PeerMail, EveryCommandGetsItsReply) {
    TestPeer peer;
    AgentRun run = start_logging_agent();
    ASSERT_TRUE(connected(peer, run.pid()));

    // A PING: 44-byte ACK in the ping's own bytes.
    std::vector<unsigned char> ping = make_mail(MAIL_PING, 60);
    for (size_t i = 40; i < ping.size(); ++i) ping[i] = static_cast<unsigned char>(i);
    ping[28] = 0xAB;  // reserved bytes
    Mail reply;
    ASSERT_TRUE(peer.request(run.pid(), ping, reply));
    EXPECT_EQ(reply.length, MAIL_REPLY_LEN);
    EXPECT_EQ(reply.header.cmd, static_cast<uint64_t>(MAIL_ACK));
    EXPECT_EQ(reply.header.mtype, TestPeer::kReplyType);
    EXPECT_EQ(reply.header.src_mbox, run.pid());
    EXPECT_EQ(reply.header.dest_mbox, peer.queue());
    EXPECT_EQ(reply.bytes[28], 0xAB);
    for (size_t i = 40; i < 52; ++i) EXPECT_EQ(reply.bytes[i], i) << "byte " << i;

    struct Case {
        std::vector<unsigned char> mail;
        int reply;  // 0: none
    };
    std::vector<unsigned char> set = make_mail(MAIL_SET, 400);
    strcpy(reinterpret_cast<char *>(set.data()) + 148, "no/such_object");
    const Case cases[] = {
        {make_mail(MAIL_ACK, 44), 0},
        {make_mail(MAIL_NAK, 44), 0},
        {make_mail(MAIL_DEBUG, 44), 0},
        {with_state(MAIL_SET_STATE, 0), MAIL_NAK},
        {set, MAIL_NAK},
        {with_state(MAIL_SET_STATE, -1), MAIL_NAK},
        {with_state(MAIL_SET_STATE, 5), MAIL_ACK},
        {set, MAIL_NAK},  // enabled, but no such object
        {with_state(MAIL_TRAP_STATE, -3), MAIL_NAK},
        {with_state(MAIL_TRAP_STATE, 0), MAIL_NAK},
        {with_state(MAIL_TRAP_STATE, 1), MAIL_ACK},
        {make_mail(MAIL_PING, 44), MAIL_ACK},
    };
    std::map<uint32_t, int> expected;
    for (const Case &c : cases) expected[peer.send(run.pid(), c.mail)] = c.reply;
    uint32_t last = std::prev(expected.end())->first;
    std::map<uint32_t, uint64_t> got;
    while (got.count(last) == 0) {
        ASSERT_TRUE(peer.reply_within(reply, 3000));
        got[reply.header.seq_id] = reply.header.cmd;
        EXPECT_EQ(reply.length, MAIL_REPLY_LEN);
    }
    for (const auto &[seq, code] : expected) {
        if (code == 0)
            EXPECT_EQ(got.count(seq), 0u) << "seq " << seq << " answered";
        else
            EXPECT_EQ(got[seq], static_cast<uint64_t>(code)) << "seq " << seq;
    }
    ASSERT_TRUE(wait_in_syscall(run.pid(), SYS_msgrcv));
    stop(run.pid());
    EXPECT_NE(read_file(kRecord).find("debug=-1"), std::string::npos) << read_file(kRecord);
    EXPECT_EQ(peer.count(MAIL_CONNECT), 1u) << "the connection held";
}

struct DropCase {
    const char *name;
    uint64_t cmd;
    int reply;        // 0: none
    const char *log;  // expected in the log, or empty
};

// gtest finds this overload by its argument type and shows the case name in failures instead of
// the bytes of the struct.
void PrintTo(const DropCase &c, std::ostream *out) { *out << c.name; }

class PeerDrops : public ::testing::TestWithParam<DropCase> {};

TEST_P(PeerDrops, ConnectionIsDroppedAndMadeAgain) {
    const DropCase &c = GetParam();
    TestPeer peer;
    AgentRun run = start_logging_agent();
    ASSERT_TRUE(connected(peer, run.pid()));
    uint32_t seq = peer.send(run.pid(), make_mail(c.cmd, MAIL_REPLY_LEN));
    ASSERT_TRUE(wait_in_syscall(run.pid(), SYS_rt_sigsuspend));
    Mail reply;
    if (c.reply != 0) {
        ASSERT_TRUE(peer.reply_within(reply, 1000));
        EXPECT_EQ(reply.header.seq_id, seq);
        EXPECT_EQ(reply.header.cmd, static_cast<uint64_t>(c.reply));
    } else {
        EXPECT_FALSE(peer.reply_within(reply, 100));
    }
    if (*c.log != '\0') {
        EXPECT_TRUE(log_has(c.log));
    }
    size_t reopens = 0;
    turn(run.pid(), reopens);
    ASSERT_TRUE(connected(peer, run.pid(), 2));
    EXPECT_EQ(peer.count(MAIL_CONNECT), 2u);
    stop(run.pid());
}

// The generator turns the case name into part of the test name, so names may hold only letters,
// digits and underscores and must differ from each other.
INSTANTIATE_TEST_SUITE_P(
    Agent, PeerDrops,
    ::testing::Values(DropCase{"PeerStop", MAIL_PEER_STOP, MAIL_ACK, ""}, DropCase{"Drop", MAIL_DROP, 0, ""},
                      DropCase{"Unknown", 4, 0, "testagent: Unknown mail command: 4  (PEER3006)\n"}),
    [](const auto &instance) { return std::string(instance.param.name); });

TEST(PeerConnect, RecreatedQueueIsFoundAgain) {
    TestPeer peer;
    AgentRun run = start_logging_agent();
    ASSERT_TRUE(connected(peer, run.pid()));
    ASSERT_TRUE(wait_in_syscall(run.pid(), SYS_msgrcv));  // back in its wait after the last answer
    int old_queue = peer.queue();
    peer.recreate();
    ASSERT_TRUE(log_has("testagent: Receive failed: Identifier removed  (PEER3004)\n"));
    ASSERT_TRUE(wait_in_syscall(run.pid(), SYS_rt_sigsuspend));
    size_t reopens = 0;
    turn(run.pid(), reopens);
    ASSERT_TRUE(connected(peer, run.pid(), 2));
    EXPECT_EQ(peer.received().back().header.dest_mbox, peer.queue());
    EXPECT_NE(peer.queue(), old_queue);
    Mail reply;
    ASSERT_TRUE(peer.request(run.pid(), make_mail(MAIL_PING, 44), reply));
    stop(run.pid());
    EXPECT_TRUE(peer.wait_count(MAIL_DISCONNECT, 1));
}

// A System V queue has a creator and an owner. The creator is fixed when the queue is made and
// keeps the right to change or remove it, so the cases vary the two separately.
struct TrustCase {
    const char *name;
    int mode;
    uid_t creator;  // 0: root
    uid_t owner;    // set afterwards
    uid_t agent;    // the agent's user
    bool trusted;
};

void PrintTo(const TrustCase &c, std::ostream *out) { *out << c.name; }

class PeerTrust : public ::testing::TestWithParam<TrustCase> {};

TEST_P(PeerTrust, OnlyQueuesOfRootOrTheAgentsUserClosedToEverybodyElse) {
    const TrustCase &c = GetParam();
    TestPeer peer(TestPeer::Answer::Ack, c.mode, c.creator);
    struct msqid_ds attributes;
    ASSERT_EQ(msgctl(peer.queue(), IPC_STAT, &attributes), 0);
    attributes.msg_perm.uid = c.owner;
    ASSERT_EQ(msgctl(peer.queue(), IPC_SET, &attributes), 0);

    AgentRun run = start_agent("test_agent", {kProgram, "-f", "-l", kLog}, {}, "/tmp/agent.out", c.agent);
    ASSERT_TRUE(wait_handler(run.pid(), SIGTERM));
    if (c.trusted) {
        EXPECT_TRUE(peer.wait_count(MAIL_CONNECT, 1));
    } else {
        ASSERT_TRUE(log_has("; no peer\n"));
        ASSERT_TRUE(wait_in_syscall(run.pid(), SYS_rt_sigsuspend));
        EXPECT_EQ(peer.count(MAIL_CONNECT), 0u);
    }
    stop(run.pid());
}

// The first case is the baseline. Each of the next six differs from it in one point: a single
// permission bit, such as 0604 for reading by others, or one of the two users. The last two run
// the agent as user 1234, with a queue of its own and with one of user 1235.
INSTANTIATE_TEST_SUITE_P(Agent, PeerTrust,
                         ::testing::Values(TrustCase{"RootPrivate", 0600, 0, 0, 0, true},
                                           // Readers could take SET requests and replies.
                                           TrustCase{"OthersMayRead", 0604, 0, 0, 0, false},
                                           TrustCase{"GroupMayRead", 0640, 0, 0, 0, false},
                                           TrustCase{"OthersMayWrite", 0602, 0, 0, 0, false},
                                           TrustCase{"GroupMayWrite", 0620, 0, 0, 0, false},
                                           TrustCase{"OwnedByAnother", 0600, 0, 1234, 0, false},
                                           TrustCase{"CreatedByAnother", 0600, 1234, 0, 0, false},
                                           TrustCase{"TheAgentsOwnUser", 0600, 1234, 1234, 1234, true},
                                           TrustCase{"AnotherUsersForNonRoot", 0600, 1235, 1235, 1234, false}),
                         [](const auto &instance) { return std::string(instance.param.name); });

TEST(PeerMail, OverLongMailIsTakenOffAndTheAgentGoesOn) {
    TestPeer peer;
    AgentRun run = start_logging_agent();
    ASSERT_TRUE(connected(peer, run.pid()));
    peer.send(run.pid(), make_mail(MAIL_PING, 3000));
    peer.send(run.pid(), make_mail(MAIL_PING, 2049));
    Mail reply;
    ASSERT_TRUE(peer.request(run.pid(), make_mail(MAIL_PING, MAIL_MAX_BODY), reply));
    EXPECT_EQ(reply.header.cmd, static_cast<uint64_t>(MAIL_ACK));
    EXPECT_TRUE(log_has("testagent: WARNING: discarded mail longer than 2048 bytes\n", 2));
    EXPECT_FALSE(peer.reply_within(reply, 100)) << "the over-long pings were answered";
    stop(run.pid());
}

TEST(PeerConnect, LongAgentNameIsCutToFitTheMessage) {
    TestPeer peer;
    std::string name(3000, 'a');
    AgentRun run = start_agent("test_agent", {"/usr/sbin/" + name, "-f"});
    ASSERT_TRUE(connected(peer, run.pid()));
    Mail connect = peer.received().front();
    EXPECT_EQ(connect.length, MAIL_MAX_BODY);
    EXPECT_EQ(connect.text_at(40), name.substr(0, MAIL_MAX_BODY - 45));
    ASSERT_TRUE(wait_handler(run.pid(), SIGTERM));
    stop(run.pid());
    ASSERT_TRUE(peer.wait_count(MAIL_DISCONNECT, 1));
    EXPECT_EQ(peer.received().back().length, MAIL_MAX_BODY);
}

// Bytes after the name's zero up to the counted length are filler: zero, never
// what the agent's stack held before.
TEST(PeerConnect, ConnectAndDisconnectCarryZeroFiller) {
    TestPeer peer;
    AgentRun run = start_logging_agent({"AGENT_DIRTY_STACK=1"});
    ASSERT_TRUE(connected(peer, run.pid()));
    stop(run.pid());
    ASSERT_TRUE(peer.wait_count(MAIL_DISCONNECT, 1));
    for (const Mail &mail : peer.received()) {
        if (mail.header.cmd != MAIL_CONNECT && mail.header.cmd != MAIL_DISCONNECT) continue;
        SCOPED_TRACE(mail.header.cmd == MAIL_CONNECT ? "CONNECT" : "DISCONNECT");
        ASSERT_EQ(mail.text_at(40), "testagent");
        ASSERT_EQ(mail.length, 44 + 9 + 1);
        EXPECT_EQ(mail.bytes[28] | mail.bytes[29] | mail.bytes[30] | mail.bytes[31], 0) << "reserved bytes";
        std::vector<unsigned char> filler(mail.bytes.begin() + 40 + 9 + 1, mail.bytes.end());
        EXPECT_EQ(filler, std::vector<unsigned char>(12, 0));
    }
}

// A signal that arrives while the agent checks whether to wait (its signals
// blocked for the check) must still end the wait that follows. The agent is
// traced until the first rt_sigprocmask(SIG_BLOCK) after a poke, SIGTERM is
// sent right there, and it must end within a second.
struct RaceCase {
    const char *name;
    // Has no effect when with_peer is false, because no peer is made then.
    TestPeer::Answer answer;
    bool with_peer;
    std::function<void(TestPeer *, pid_t)> poke;  // makes the agent leave its wait and come back
};

void PrintTo(const RaceCase &c, std::ostream *out) { *out << c.name; }

class SignalBeforeWait : public ::testing::TestWithParam<RaceCase> {};

// Traces pid from its next system calls until the exit of one that stop
// accepts; signals it gets meanwhile are passed on. Then runs at_stop and lets
// pid go (a signal sent by at_stop is taken as soon as that call returns).
bool at_syscall_exit(pid_t pid, const std::function<void()> &poke,
                     const std::function<bool(const user_regs_struct &)> &stop, const std::function<void()> &at_stop) {
    // PTRACE_SEIZE attaches without stopping the agent, so the interrupt below makes the first
    // stop. The option marks system call stops with 0x80, which tells them apart from a real
    // SIGTRAP.
    if (ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD) != 0) return false;
    if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, __WALL) != pid) return false;
    // The agent runs on under system call tracing before the poke is given, so no call that the
    // poke causes can slip by untraced.
    ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
    poke();
    // Bounds the search: if no exit meets the condition, the function gives up after 10000 stops.
    for (int stops = 0; stops < 10000; ++stops) {
        // Also covers an agent that ended or was killed while it was traced: its status is not a
        // stop.
        if (waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) return false;
        int deliver = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            struct user_regs_struct regs;
            ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
            // On x86-64 the kernel puts -ENOSYS into rax at the entry of a call and the result at
            // its exit. The call number stays readable in orig_rax at both stops.
            bool exiting = static_cast<long>(regs.rax) != -ENOSYS;
            if (exiting && stop(regs)) {
                // The agent is still stopped here, so a signal sent by at_stop is pending before
                // it executes another instruction. That fixes the moment which a plain kill would
                // hit only by luck.
                at_stop();
                return ptrace(PTRACE_DETACH, pid, nullptr, nullptr) == 0;
            }
        } else if (status >> 16 == 0) {
            // Stops made by ptrace itself, such as the one after PTRACE_INTERRUPT, carry an event
            // number in the bits from 16 up. They are no signals and must not be passed on.
            deliver = WSTOPSIG(status);  // a signal for the agent
        }
        // The last argument is the signal the agent receives on resuming; 0 means none. Without it
        // a SIGUSR2 used as the poke would be swallowed by the tracer.
        ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(deliver)));
    }
    return false;
}

// The first rt_sigprocmask that blocks signals after the poke.
bool at_next_signal_block(pid_t pid, const std::function<void()> &poke, const std::function<void()> &at_block) {
    return at_syscall_exit(
        pid, poke,
        [](const user_regs_struct &regs) {
            // rdi holds the first argument, the way the mask is changed. Calls that restore or
            // unblock are skipped, so the stop falls inside the stretch where signals are held
            // back.
            return static_cast<long>(regs.orig_rax) == SYS_rt_sigprocmask && regs.rdi == SIG_BLOCK;
        },
        at_block);
}

TEST_P(SignalBeforeWait, IsServedAtOnce) {
    const RaceCase &c = GetParam();
    std::unique_ptr<TestPeer> peer;
    if (c.with_peer) peer = std::make_unique<TestPeer>(c.answer);
    AgentRun run = start_agent("test_agent", {kProgram, "-f"});
    ASSERT_TRUE(wait_handler(run.pid(), SIGTERM));
    if (c.with_peer && c.answer == TestPeer::Answer::Ack) {
        ASSERT_TRUE(connected(*peer, run.pid()));
    } else if (c.with_peer) {
        ASSERT_TRUE(peer->wait_count(MAIL_CONNECT, 1));
    }
    ASSERT_TRUE(wait_in_syscall(run.pid(), c.with_peer ? SYS_msgrcv : SYS_rt_sigsuspend));
    ASSERT_TRUE(at_next_signal_block(
        run.pid(), [&] { c.poke(peer.get(), run.pid()); }, [&] { kill(run.pid(), SIGTERM); }));
    EXPECT_EQ(wait_agent(run.pid(), 1000), 0);
}

// Each case pokes with something that ends its own kind of wait: a PING for a connected agent, the
// missing ACK for one awaiting its answer, and SIGUSR2 for one without a peer.
INSTANTIATE_TEST_SUITE_P(Agent, SignalBeforeWait,
                         ::testing::Values(RaceCase{"WaitForMail", TestPeer::Answer::Ack, true,
                                                    [](TestPeer *peer, pid_t pid) {
                                                        peer->send(pid, make_mail(MAIL_PING, MAIL_REPLY_LEN));
                                                    }},
                                           RaceCase{"WaitForConnectAnswer", TestPeer::Answer::Silent, true,
                                                    [](TestPeer *peer, pid_t pid) {
                                                        peer->send(pid, make_mail(MAIL_ACK, MAIL_REPLY_LEN));
                                                    }},
                                           RaceCase{"WaitForSignal", TestPeer::Answer::Ack, false,
                                                    [](TestPeer *, pid_t pid) { kill(pid, SIGUSR2); }}),
                         [](const auto &instance) { return std::string(instance.param.name); });

// A poll that falls due while the agent answers MAIL_PEER_STOP (SIGALRM right
// as its ACK goes out) does not cut short the pause that follows: the agent
// looks for the peer again only after a later signal (or its 30 s alarm),
// never at once into the queue of the stopping peer.
TEST(PeerStop, PollDueDuringTheAnswerWaitsForTheNextSignal) {
    TestPeer peer;
    AgentRun run = start_logging_agent();
    ASSERT_TRUE(connected(peer, run.pid()));
    ASSERT_TRUE(wait_in_syscall(run.pid(), SYS_msgrcv));
    ASSERT_TRUE(at_syscall_exit(
        run.pid(), [&] { peer.send(run.pid(), make_mail(MAIL_PEER_STOP, MAIL_REPLY_LEN)); },
        [](const user_regs_struct &regs) { return static_cast<long>(regs.orig_rax) == SYS_msgsnd; },
        [&] { kill(run.pid(), SIGALRM); }));
    Mail reply;
    ASSERT_TRUE(peer.reply_within(reply, 2000));
    EXPECT_EQ(reply.header.cmd, static_cast<uint64_t>(MAIL_ACK));
    ASSERT_TRUE(wait_in_syscall(run.pid(), SYS_rt_sigsuspend));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(peer.count(MAIL_CONNECT), 1u) << "connected again without a new signal";
    kill(run.pid(), SIGALRM);
    ASSERT_TRUE(connected(peer, run.pid(), 2));
    stop(run.pid());
}

// SIGTERM at random moments of the agent's life (no poll alarm comes to the
// rescue of a missed one), from just after its handlers
// are in place: without a peer, waiting for a CONNECT answer, connected and
// idle, and answering a stream of PINGs that fills the queue.
TEST(AgentStress, SigtermAtRandomMomentsIsServedWithinASecond) {
    std::mt19937 random(12345);
    auto began = std::chrono::steady_clock::now();
    for (int round = 0; round < 200; ++round) {
        ASSERT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(90)) << "round " << round;
        int scenario = round % 4;
        std::unique_ptr<TestPeer> peer;
        if (scenario == 1) peer = std::make_unique<TestPeer>(TestPeer::Answer::Silent);
        if (scenario >= 2) peer = std::make_unique<TestPeer>(TestPeer::Answer::Ack);
        AgentRun run = start_agent("test_agent", {kProgram, "-f"}, {"AGENT_RECORD=/dev/null"});
        ASSERT_TRUE(wait_handler(run.pid(), SIGTERM));
        std::atomic<bool> flooding{scenario == 3};
        std::thread flood;
        if (scenario == 3) {
            int queue = peer->queue();
            flood = std::thread([&, queue] {
                std::vector<unsigned char> ping = make_mail(MAIL_PING, 44);
                MailHeader header{};
                header.mtype = run.pid();
                header.src_mbox = TestPeer::kReplyType;
                header.cmd = MAIL_PING;
                memcpy(ping.data(), &header, sizeof header);
                while (flooding) {
                    msgsnd(queue, ping.data(), 44, IPC_NOWAIT);
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        kill(run.pid(), SIGTERM);
        int status = wait_agent(run.pid(), 1000);
        flooding = false;
        if (flood.joinable()) flood.join();
        ASSERT_EQ(status, 0) << "round " << round << ", scenario " << scenario << ": " << read_file(run.output);
    }
}

namespace {

const std::string kObjectFile = "/var/spool/tarvos/brisa/registry/testagent/settable";
// Five item records follow the header, for items 0 to 4, and the data bytes start right after
// them.
constexpr size_t kDataOffset = REG_HEADER_LEN + 5 * REG_ITEM_LEN;  // in the registry file

// The defaults describe a request that is accepted and written to the file, so a case names only
// what differs.
struct SetCase {
    const char *name;
    std::string object = "testagent/settable";
    uint32_t item = 0;
    uint32_t opcode = REG_OP_SET;
    std::string value;
    long declared_extra = 0;  // added to the value length the request declares
    int reply = MAIL_ACK;
    bool rewritten = true;     // the registry file is written again
    std::string data = {};     // the file's 24 data bytes afterwards, "" when not rewritten
    std::string handler = {};  // expected in the agent's record
};

void PrintTo(const SetCase &c, std::ostream *out) { *out << c.name; }

// 20 zero bytes and four of 0xEE make up the 24 data bytes. The marked end shows whether a copy
// ran too far.
std::string initial_data() { return std::string(20, '\0') + std::string(4, '\xEE'); }

// Replaces as many bytes as it inserts, so the size stays the same: "abc" at 4 changes bytes 4 to
// 6 only. The string is taken by value and the caller's data is not changed.
std::string with_bytes(std::string data, size_t at, const std::string &bytes) {
    return data.replace(at, bytes.size(), bytes);
}

// The size is given explicitly because most of these values contain zero bytes, at which a plain C
// string would end.
std::string word(int32_t value) { return std::string(reinterpret_cast<const char *>(&value), sizeof value); }

std::vector<unsigned char> set_request(const SetCase &c) {
    // The counted length reaches 12 bytes past the value, as senders make it.
    long length = static_cast<long>(sizeof(SetRequest)) - 8 + static_cast<long>(c.value.size()) + 12;
    std::vector<unsigned char> mail = make_mail(MAIL_SET, length);
    strncpy(reinterpret_cast<char *>(mail.data()) + 148, c.object.c_str(), REG_NAME_LEN);
    // The declared length may differ from the real one. For "abc" with 13 extra it is 16, while
    // the message holds only 3 + 12 = 15 bytes from the start of the value, so it reaches one byte
    // too far.
    uint32_t declared = static_cast<uint32_t>(static_cast<long>(c.value.size()) + c.declared_extra);
    memcpy(mail.data() + 208, &c.opcode, 4);
    memcpy(mail.data() + 280, &c.item, 4);
    memcpy(mail.data() + 284, &declared, 4);
    memcpy(mail.data() + 296, c.value.data(), c.value.size());
    return mail;
}

class SetRequests : public ::testing::TestWithParam<SetCase> {};

// Item 0 takes 4 bytes at offset 0 and item 1 takes 8 bytes at offset 4, both copied without a
// handler. Item 4 has a handler, which decides by the word it gets: -1 refuses, 0 accepts with a
// write, 5 accepts without one. It also accepts values longer than the item, but a length reaching
// past the message is refused before it is called.
const SetCase kSetCases[] = {
    {.name = "CopiesIntoAnItemWithoutHandler",
     .item = 0,
     .value = word(0x11223344),
     .data = with_bytes(initial_data(), 0, word(0x11223344))},
    {.name = "ShorterValueForAWriteOnlyItem", .item = 1, .value = "abc", .data = with_bytes(initial_data(), 4, "abc")},
    {.name = "ValueFillingTheItem", .item = 1, .value = "12345678", .data = with_bytes(initial_data(), 4, "12345678")},
    {.name = "OtherOperationCopiesNothing", .item = 0, .opcode = REG_OP_GET, .value = word(7), .data = initial_data()},
    {.name = "UnknownObject", .object = "testagent/other", .value = word(1), .reply = MAIL_NAK, .rewritten = false},
    {.name = "IndexEqualToItemCount", .item = 5, .value = word(1), .reply = MAIL_NAK, .rewritten = false},
    {.name = "ReadOnlyItem", .item = 2, .value = word(1), .reply = MAIL_NAK, .rewritten = false},
    {.name = "DisabledItem", .item = 3, .value = word(1), .reply = MAIL_NAK, .rewritten = false},
    {.name = "ValueLongerThanTheItem", .item = 1, .value = "123456789", .reply = MAIL_NAK, .rewritten = false},
    {.name = "ValueReachingPastTheMessage",
     .item = 1,
     .value = "abc",
     .declared_extra = 13,
     .reply = MAIL_NAK,
     .rewritten = false},
    {.name = "HugeDeclaredLength",
     .item = 0,
     .value = word(1),
     .declared_extra = 0x7fff0000,
     .reply = MAIL_NAK,
     .rewritten = false},
    {.name = "HandlerRefuses",
     .item = 4,
     .value = word(-1),
     .reply = MAIL_NAK,
     .rewritten = false,
     .handler = "handler op=2 length=4 word=-1"},
    {.name = "HandlerAcceptsAndFileIsWritten",
     .item = 4,
     .value = word(0),
     .data = initial_data(),
     .handler = "handler op=2 length=4 word=0"},
    {.name = "HandlerAcceptsWithoutWrite",
     .item = 4,
     .value = word(5),
     .rewritten = false,
     .handler = "handler op=2 length=4 word=5"},
    {.name = "HandlerTakesAValueLongerThanTheItem",
     .item = 4,
     .value = word(0) + "X",
     .data = initial_data(),
     .handler = "handler op=2 length=5 word=0"},
    {.name = "HandlerRefusesAValueLongerThanTheItem",
     .item = 4,
     .value = word(-1) + "X",
     .reply = MAIL_NAK,
     .rewritten = false,
     .handler = "handler op=2 length=5 word=-1"},
    {.name = "HandlerNotCalledForAValueReachingPastTheMessage",
     .item = 4,
     .value = word(0),
     .declared_extra = 13,
     .reply = MAIL_NAK,
     .rewritten = false},
    {.name = "HandlerGetsOtherOperations",
     .item = 4,
     .opcode = REG_OP_RESET,
     .value = word(0),
     .data = initial_data(),
     .handler = "handler op=0 length=4 word=0"},
};

}  // namespace

TEST_P(SetRequests, AreAppliedToTheObjectAndItsFile) {
    const SetCase &c = GetParam();
    TestPeer peer;
    AgentRun run = start_logging_agent({"AGENT_OBJECTS=1"});
    ASSERT_TRUE(connected(peer, run.pid()));
    ASSERT_EQ(read_file(kObjectFile).substr(kDataOffset), initial_data());
    ASSERT_EQ(unlink(kObjectFile.c_str()), 0);  // to see whether it is written again

    Mail reply;
    ASSERT_TRUE(peer.request(run.pid(), set_request(c), reply));
    EXPECT_EQ(reply.header.cmd, static_cast<uint64_t>(c.reply));
    EXPECT_EQ(reply.length, MAIL_REPLY_LEN);
    EXPECT_EQ(exists(kObjectFile), c.rewritten);
    if (c.rewritten) {
        std::string file = read_file(kObjectFile);
        ASSERT_EQ(file.size(), kDataOffset + 24);
        EXPECT_EQ(file.substr(kDataOffset), c.data);
    }
    stop(run.pid());
    std::string record = read_file(kRecord);
    if (c.handler.empty()) {
        EXPECT_EQ(record.find("handler"), std::string::npos) << record;
    } else {
        EXPECT_NE(record.find(c.handler), std::string::npos) << record;
    }
}

INSTANTIATE_TEST_SUITE_P(Agent, SetRequests, ::testing::ValuesIn(kSetCases),
                         [](const auto &instance) { return std::string(instance.param.name); });

TEST(SetRequests, RefusedWhileSetsAreDisabled) {
    TestPeer peer;
    AgentRun run = start_logging_agent({"AGENT_OBJECTS=1"});
    ASSERT_TRUE(connected(peer, run.pid()));
    SetCase set{.name = "", .item = 0, .value = word(9)};
    Mail reply;
    ASSERT_TRUE(peer.request(run.pid(), with_state(MAIL_SET_STATE, 0), reply));
    ASSERT_TRUE(peer.request(run.pid(), set_request(set), reply));
    EXPECT_EQ(reply.header.cmd, static_cast<uint64_t>(MAIL_NAK));
    ASSERT_TRUE(peer.request(run.pid(), with_state(MAIL_SET_STATE, 1), reply));
    ASSERT_TRUE(peer.request(run.pid(), set_request(set), reply));
    EXPECT_EQ(reply.header.cmd, static_cast<uint64_t>(MAIL_ACK));
    EXPECT_EQ(read_file(kObjectFile).substr(kDataOffset, 4), word(9));
    stop(run.pid());
}
