// tavpeer against a real agent on a real queue, inside the sandbox: connect,
// the commands and their replies, SETs of every item type, a decoded trap
// line, a refusing peer, a clean shutdown, and dumps of good and malformed
// registry files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <linux/capability.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "background.h"
#include "mail_pump.h"
#include "peer_queue.h"
#include "registry_record.h"
#include "test_support.h"

using tavtest::Background;
using tavtest::run;

namespace {

const std::string kRegistry = REGISTRY_DIR;

// Runs the tool as a process of its own. The statuses expected in these tests are 0 for success, 1
// for a refused SET or malformed files in a dump, 2 for a request the tool turns down itself and 3
// for no reply. The function can share the namespace's name because a name before :: is not looked
// up as a function.
tavtest::Result tavpeer(std::vector<std::string> args) {
    args.insert(args.begin(), TAVPEER_PATH);
    return run(args);
}

// Gives each test its own peer and a connected agent. A test may send commands right away, since
// SetUp succeeds only once the peer has reported the agent's CONNECT.
class PeerWithAgent : public ::testing::Test {
protected:
    void SetUp() override {
        // The peer must be ready before the agent starts, as the agent connects through the peer's
        // queue. Waiting for the line instead of a fixed time removes the race.
        peer_ = std::make_unique<Background>(std::vector<std::string>{TAVPEER_PATH, "serve"});
        ASSERT_NE(peer_->wait_line("ready queue="), "");
        agent_ = std::make_unique<Background>(std::vector<std::string>{TEST_AGENT_PATH, "-f"});
        pid_ = std::to_string(agent_->pid());
        connect_line_ = peer_->wait_line("connect pid=" + pid_);
        ASSERT_NE(connect_line_, "") << peer_->seen();
    }

    // Runs a new dump on each call, so a value seen here has reached the registry file and not
    // just the agent's memory.
    std::string dump_values() { return tavpeer({"dump", kRegistry + "/testagent/values"}).out; }

    // Members are destroyed in reverse order, so the agent goes before the peer it talks to, as in
    // the clean shutdown below.
    std::unique_ptr<Background> peer_, agent_;
    std::string pid_, connect_line_;
};

TEST_F(PeerWithAgent, ConnectCommandsAndCleanShutdown) {
    EXPECT_NE(connect_line_.find("name=peer_test_agent"), std::string::npos) << connect_line_;
    EXPECT_NE(connect_line_.find("-> ACK (1 connected)"), std::string::npos) << connect_line_;

    struct Step {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // The steps build on each other: a SET is refused after setstate 0 and accepted again after
    // setstate 1. A NAK to a disable is the expected answer and exits with 0, while a NAK to a SET
    // exits with 1. debug reports just that it was sent.
    std::vector<Step> steps = {
        {{"ping", pid_}, 0, "ACK\n"},
        {{"debug", pid_}, 0, "sent\n"},
        {{"setstate", pid_, "0"}, 0, "NAK: sets disabled\n"},           // the agent answers a disable with NAK
        {{"set", pid_, "testagent/values", "count", "5"}, 1, "NAK\n"},  // SETs are off
        {{"setstate", pid_, "1"}, 0, "ACK: sets enabled\n"},
        {{"set", pid_, "testagent/values", "count", "5"}, 0, "ACK\n"},
        {{"trapstate", pid_, "-3"}, 0, "NAK: traps disabled\n"},
        {{"trapstate", pid_, "1"}, 0, "ACK: traps enabled\n"},
        {{"ping", pid_}, 0, "ACK\n"},
    };
    for (const Step &s : steps) {
        auto r = tavpeer(s.args);
        EXPECT_EQ(r.status, s.status) << s.args[0] << ": " << r.err;
        EXPECT_EQ(r.out, s.out) << s.args[0];
    }

    // A clean shutdown: the agent says goodbye, then the peer stops and
    // takes its queue with it.
    EXPECT_EQ(agent_->stop(), 0);
    // The count falls to 0 before the peer is stopped, which shows that the goodbye was taken and
    // not merely sent.
    EXPECT_NE(peer_->wait_line("disconnect pid=" + pid_ + " name=peer_test_agent (0 connected)"), "") << peer_->seen();
    EXPECT_EQ(peer_->stop(), 0);
    EXPECT_NE(peer_->wait_line("stopped (0 connected)"), "");
    EXPECT_EQ(zyn_find("x"), -1);
}

TEST_F(PeerWithAgent, SetsEveryItemTypeFromTheRegistryFile) {
    struct Case {
        std::string item, value;
        int status;
        std::string shown;  // expected in the dump after the SET ("" if refused)
    };
    // Status 1 is the agent's NAK; status 2 means the tool turned the request down before sending,
    // as with 17 characters for a size of 16. An item may be given by name or by number, so 4
    // picks oid.
    std::vector<Case> cases = {
        {"count", "4000000000", 0, "[0] count UNSIGNED ENABLED RD/WR size=4 = 4000000000"},
        {"level", "-7", 0, "[1] level SIGNED ENABLED RD/WR size=4 = -7"},
        {"label", "hi there", 0, "[2] label STRING ENABLED RD/WR size=16 = \"hi there\""},
        {"blob", "de:ad:be:ef", 0, "[3] blob RAW ENABLED RD/WR size=4 = [de ad be ef]"},
        {"4", "1.3.6.1.4.1", 0, "[4] oid OID ENABLED RD/WR size=32 = \"1.3.6.1.4.1\""},
        {"fixed", "1", 1, ""},                  // read-only: the agent refuses
        {"off", "1", 1, ""},                    // disabled: the agent refuses
        {"count", "many", 2, ""},               // not a number: refused here
        {"label", "seventeen chars!!", 2, ""},  // does not fit the item
        {"nosuch", "1", 2, ""},
    };
    for (const Case &c : cases) {
        auto r = tavpeer({"set", pid_, "testagent/values", c.item, c.value});
        EXPECT_EQ(r.status, c.status) << c.item << " " << c.value << ": " << r.out << r.err;
        // The dump follows the ACK without a pause, so the agent must have written the value to
        // the file by the time it answers.
        if (!c.shown.empty()) {
            std::string dump = dump_values();
            EXPECT_NE(dump.find(c.shown), std::string::npos) << c.shown << "\n" << dump;
        }
    }
    // The refused SETs sent 1 to both of these items; they must still show 99 and 0.
    std::string dump = dump_values();
    EXPECT_NE(dump.find("[5] fixed UNSIGNED ENABLED RD size=4 = 99"), std::string::npos) << dump;
    EXPECT_NE(dump.find("[6] off UNSIGNED DISABLED RD/WR size=4 = 0"), std::string::npos) << dump;
    EXPECT_EQ(tavpeer({"set", pid_, "testagent/nosuch", "count", "1"}).status, 2);
}

TEST_F(PeerWithAgent, TrapIsPrintedDecodedOnOneLine) {
    // Setting trigger makes the agent send a trap with the value in its text. The trap reaches the
    // peer apart from the SET's ACK, so its line is waited for.
    auto r = tavpeer({"set", pid_, "testagent/values", "trigger", "9"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string line = peer_->wait_line("trap pid=" + pid_);
    EXPECT_NE(line.find("id=7 object=testagent/values index=[] varbinds=[0,1,2] "
                        "text=\"Trap-ID=7\\n\\ntrigger 9\""),
              std::string::npos)
        << line;
}

// A result that cannot be written (standard output full) is said on
// standard error, and the command fails, whatever it did.
TEST_F(PeerWithAgent, OutputThatCannotBeWrittenIsSaidAndFails) {
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"ping", pid_}, "tavpeer: cannot write the result (ACK): No space left on device\n"},
        {{"setstate", pid_, "1"}, "tavpeer: cannot write the result (ACK: sets enabled): No space left on device\n"},
        {{"debug", pid_}, "tavpeer: cannot write the result (sent): No space left on device\n"},
        {{"dump"}, "tavpeer: cannot write the listing: No space left on device\n"},
        {{"--help"}, "tavpeer: cannot write the usage: No space left on device\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", TAVPEER_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run(argv);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.err, c.said) << c.args[0];
    }
}

TEST_F(PeerWithAgent, MalformedMailDoesNotStopThePeer) {
    auto queue = tavpeer::PeerQueue::find();
    ASSERT_TRUE(queue);
    // Builds mail of length bytes after the 8-byte type. The copy is bounded because a length of
    // 10 gives 18 bytes, less than the 40-byte header; the peer then reports the length without a
    // sender.
    auto message = [](uint64_t cmd, std::size_t length, int64_t src) {
        std::vector<unsigned char> bytes(8 + length, 0);
        MailHeader h{};
        h.mtype = 1;
        h.src_mbox = src;
        h.cmd = cmd;
        std::memcpy(bytes.data(), &h, std::min(sizeof h, bytes.size()));
        return bytes;
    };
    // 300 bytes are enough for a whole trap message, so the length check passes and the count at
    // 280 is what the peer must catch.
    auto huge_count = message(MAIL_TRAP, 300, 4242);
    uint32_t count = 0xffffffffu;
    std::memcpy(huge_count.data() + 280, &count, 4);
    // The CONNECT comes from 1, the type that mail to the peer carries, so an answer sent there
    // would come back to the peer. Command 99 is well formed but unknown, and is reported as
    // unexpected, not malformed.
    const std::vector<std::pair<std::vector<unsigned char>, std::string>> cases = {
        {message(MAIL_TRAP, 10, 4242), "malformed message of 10 bytes"},
        {message(MAIL_TRAP, 100, 4242), "malformed pid=4242 cmd=TRAP: shorter than a trap message"},
        {huge_count, "malformed pid=4242 cmd=TRAP: varbind count 4294967295 beyond the message"},
        {message(MAIL_COMPOUND_TRAP, 70000, 4242), "malformed pid=4242 cmd=COMPOUND_TRAP: longer than"},
        {message(MAIL_CONNECT, 44, 1), "malformed pid=1 cmd=CONNECT: no mailbox to answer"},
        {message(99, 44, 4242), "unexpected pid=4242 cmd=99"},
    };
    // A message beyond the peer's limit needs larger queue limits than the
    // defaults; the sandbox's private queue namespace lets the test raise them.
    tavtest::write_file("/proc/sys/kernel/msgmax", "200000");
    tavtest::write_file("/proc/sys/kernel/msgmnb", "200000");
    // msgmnb sets the byte limit of queues created later; this queue already exists, so its own
    // limit has to be raised too. The attributes are read first because IPC_SET also writes owner
    // and mode.
    msqid_ds attributes{};
    ASSERT_EQ(msgctl(queue->id(), IPC_STAT, &attributes), 0);
    attributes.msg_qbytes = 200000;
    ASSERT_EQ(msgctl(queue->id(), IPC_SET, &attributes), 0);
    for (const auto &[bytes, expected] : cases) {
        ASSERT_TRUE(queue->send(bytes, true)) << expected << ": " << std::strerror(errno);
        // Waiting for the report before sending the next mail ties it to its message and shows
        // that the peer is still reading.
        EXPECT_NE(peer_->wait_line(expected), "") << peer_->seen();
    }
    EXPECT_EQ(tavpeer({"ping", pid_}).out, "ACK\n");
}

TEST(Peer, RefusedAgentGetsNoCommands) {
    Background peer({TAVPEER_PATH, "serve", "--refuse"});
    ASSERT_NE(peer.wait_line("ready queue="), "");
    Background agent({TEST_AGENT_PATH, "-f"});
    std::string pid = std::to_string(agent.pid());
    // The refusal has to be seen before the ping goes out, or the ping could be sent before the
    // agent's CONNECT was answered.
    EXPECT_NE(peer.wait_line("connect pid=" + pid + " name=peer_test_agent seq=1 -> NAK (refused)"), "") << peer.seen();
    // Unconnected, the agent reads no mail: the ping goes unanswered.
    auto r = tavpeer({"--timeout", "1", "ping", pid});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("no reply from " + pid), std::string::npos) << r.err;
}

// A command line that cannot be run says what was wrong in its first line,
// then how the command is called; nothing is sent and no queue is made.
TEST(Peer, CommandsWithoutAQueueOrWithBadArguments) {
    const struct {
        std::vector<std::string> args;
        std::string first_line, usage;  // usage: what the second line shows, "" for none
    } cases[] = {
        {{"ping", "1234"}, "tavpeer: no peer queue (is `tavpeer serve` running?)", ""},
        {{"ping", "1"}, "tavpeer: not an agent process id: 1", ""},
        {{"ping", "12x"}, "tavpeer: not an agent process id: 12x", ""},
        {{"ping", "2147483648"}, "tavpeer: not an agent process id: 2147483648", ""},
        {{"setstate", "1234", "many"}, "tavpeer: not a 32-bit number: many", ""},
        {{}, "tavpeer: no command given", "COMMAND ..."},
        {{"bogus"}, "tavpeer: unknown command bogus", "COMMAND ..."},
        {{"--bogus"}, "tavpeer: unknown option --bogus", "COMMAND ..."},
        {{"--timeout", "0", "ping", "1234"},
         "tavpeer: --timeout wants a number of seconds from 1 to 3600, not 0",
         "COMMAND ..."},
        {{"--timeout"}, "tavpeer: --timeout wants a number of seconds", "COMMAND ..."},
        {{"ping"}, "tavpeer: ping wants one PID, not 0 arguments", "ping PID"},
        {{"drop", "12", "13"}, "tavpeer: drop wants one PID, not 2 arguments", "drop PID"},
        {{"trapstate", "12"}, "tavpeer: trapstate wants PID and VALUE, not 1 argument", "trapstate PID VALUE"},
        {{"set", "1234", "a/b", "count"},
         "tavpeer: set wants PID, OBJECT, ITEM and VALUE, not 3 arguments",
         "set PID OBJECT ITEM VALUE"},
        {{"dump", "a", "b"}, "tavpeer: dump wants at most one OBJECT, not 2 arguments", "dump [OBJECT]"},
        {{"serve", "--bogus"}, "tavpeer: serve has no option --bogus", "serve [--refuse] [--replace]"},
        {{"serve", "--queue-bytes"}, "tavpeer: --queue-bytes wants a number of bytes", "serve [--refuse]"},
        {{"serve", "--queue-bytes", "1M"},
         "tavpeer: --queue-bytes wants a number of bytes from 1 to 2147483647, not 1M",
         "serve [--refuse]"},
    };
    for (const auto &c : cases) {
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        auto r = tavpeer(c.args);
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        std::istringstream err(r.err);
        std::string first, second;
        std::getline(err, first);
        std::getline(err, second);
        EXPECT_EQ(first, c.first_line) << shown << ": " << r.err;
        if (c.usage.empty())
            EXPECT_EQ(second, "") << shown << ": " << r.err;
        else
            EXPECT_EQ(second.rfind("usage: tavpeer [--timeout SECONDS] " + c.usage, 0), 0u) << shown << ": " << r.err;
    }
    EXPECT_EQ(zyn_find("x"), -1);
    auto help = tavpeer({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--replace"), std::string::npos) << help.out;
}

// Mail for the peer as an agent sends it: cmd from src, length bytes after mtype.
std::vector<unsigned char> peer_mail(uint64_t cmd, int64_t src, uint32_t seq, std::size_t length = 44,
                                     const std::string &text = "") {
    // length must be at least 32, because the 40-byte header, type included, is copied whole.
    std::vector<unsigned char> bytes(8 + length, 0);
    MailHeader h{};
    h.mtype = 1;
    h.src_mbox = src;
    h.seq_id = seq;
    h.cmd = cmd;
    std::memcpy(bytes.data(), &h, sizeof h);
    // The text is cut to the room behind the header: 44 - 40 + 8 = 12 bytes by default, 18 with a
    // length of 44 + 6. Shorter text is followed by zeros, which end it.
    std::memcpy(bytes.data() + sizeof h, text.data(), std::min(text.size(), length - sizeof h + 8));
    return bytes;
}

// A simple MAIL_TRAP: no object, no numbers.
std::vector<unsigned char> simple_trap(int64_t src, uint32_t seq, uint32_t id, const std::string &text) {
    // The length leaves out the 8-byte type and adds one zero to end the text and 12 bytes of
    // filler. For a text of 5 characters that is 296 - 8 + 5 + 13 = 306.
    std::vector<unsigned char> bytes = peer_mail(MAIL_TRAP, src, seq, sizeof(TrapMessage) - 8 + text.size() + 1 + 12);
    TrapMessage message{};
    // The header from peer_mail is copied in first because the whole struct is written back over
    // it below; without this the type, sender and command would become zero.
    std::memcpy(&message, bytes.data(), sizeof(MailHeader));
    std::strcpy(message.object.name, TRAP_NO_OBJECT);
    message.object.trap_id = id;
    message.object.length = static_cast<uint32_t>(bytes.size() - 8);
    std::memcpy(bytes.data(), &message, sizeof message);
    std::memcpy(bytes.data() + sizeof message, text.data(), text.size());
    return bytes;
}

// The mail pump's receiver thread keeps a descriptor table of its own: a
// pipe that the serving thread closes once the receiver runs is closed for
// good, and its reader sees the end.
TEST(Peer, DescriptorClosedWhileTheMailPumpRunsIsClosed) {
    auto queue = tavpeer::PeerQueue::create();
    ASSERT_TRUE(queue);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    {
        tavpeer::MailPump pump(queue->id());
        ASSERT_TRUE(pump.start());
        // Mail taken: the receiver is past its start.
        ASSERT_TRUE(
            queue->send(tavpeer::make_command(tavpeer::kPeerMailbox, queue->id(), getpid(), 1, MAIL_PING), true));
        ASSERT_TRUE(tavtest::eventually([&] { return !pump.take().empty(); }));
        ASSERT_EQ(close(fds[1]), 0);
        pollfd reader{.fd = fds[0], .events = POLLIN, .revents = 0};
        ASSERT_EQ(poll(&reader, 1, 10000), 1);
        char byte = 0;
        EXPECT_EQ(read(fds[0], &byte, 1), 0);
        EXPECT_FALSE(pump.ended());
    }
    close(fds[0]);
    queue->remove();
}

// A command's reply is a message with a whole header, the request's sequence
// number and ACK or NAK: a fragment of 25 bytes that carries the sequence
// number and the first byte of ACK is passed over. (The test stands for the
// agent: its own pid is the PID the command is sent to.)
TEST(Peer, CommandTakesOnlyAWholeReplyToItsRequest) {
    auto queue = tavpeer::PeerQueue::create();
    ASSERT_TRUE(queue);
    const int64_t self = getpid();
    Background client({TAVPEER_PATH, "ping", std::to_string(self)});
    tavpeer::Mail request;
    ASSERT_TRUE(
        tavtest::eventually([&] { return queue->receive(self, request, false) == tavpeer::ReceiveStatus::received; }));
    tavpeer::Mail answer = request;
    tavpeer::make_reply(answer, self, MAIL_ACK);
    const std::vector<unsigned char> fragment(answer.bytes.begin(), answer.bytes.begin() + 8 + 25);
    ASSERT_TRUE(queue->send(fragment, true));
    tavpeer::make_reply(request, self, MAIL_NAK);
    ASSERT_TRUE(queue->send(request.bytes, true));
    EXPECT_EQ(client.wait_exit(), 1);
    EXPECT_EQ(client.output(), "NAK\n");
    queue->remove();
}

// What is in the queue when the peer is told to stop is still taken and
// shown before the queue goes: here the peer cannot take anything before
// (it is stopped with SIGSTOP while the mail comes in). A CONNECT it sees
// while stopping is not answered.
TEST(Peer, StopTakesEverythingLeftInTheQueueFirst) {
    Background peer({TAVPEER_PATH, "serve"});
    ASSERT_NE(peer.wait_line("ready queue="), "");
    auto queue = tavpeer::PeerQueue::find();
    ASSERT_TRUE(queue);
    ASSERT_EQ(kill(peer.pid(), SIGSTOP), 0);
    const int64_t agent = 4242;
    std::vector<std::vector<unsigned char>> mails = {
        simple_trap(agent, 1, 11, "Trap-ID=11\n\nfirst"),      peer_mail(MAIL_CONNECT, 4343, 2, 44 + 6, "late"),
        simple_trap(agent, 3, 12, "Trap-ID=12\n\nsecond"),     peer_mail(99, agent, 4),
        peer_mail(MAIL_DISCONNECT, agent, 5, 44 + 6, "going"),
    };
    for (const auto &mail : mails) ASSERT_TRUE(queue->send(mail, false)) << std::strerror(errno);
    // SIGTERM is sent while the peer is still stopped and stays pending until SIGCONT. The other
    // way round, the peer could empty the queue before it is told to stop, and the test would
    // prove nothing.
    ASSERT_EQ(kill(peer.pid(), SIGTERM), 0);
    ASSERT_EQ(kill(peer.pid(), SIGCONT), 0);
    EXPECT_EQ(peer.wait_exit(), 0);
    ASSERT_NE(peer.wait_line("stopped (0 connected)"), "") << peer.seen();
    std::string out = peer.seen();
    std::vector<std::string> expected = {
        "trap pid=4242 seq=1 id=11 ",
        "connect pid=4343 name=late seq=2",  // answered or not, depending on when the stop is seen
        "trap pid=4242 seq=3 id=12 ",       "unexpected pid=4242 cmd=99",
        "disconnect pid=4242 name=going",   "stopped (0 connected)",
    };
    // Each search starts where the previous text was found, so the texts must appear in this
    // order. A missing one leaves the position unchanged, and the rest are still checked.
    std::size_t at = 0;
    for (const std::string &text : expected) {
        std::size_t found = out.find(text, at);
        EXPECT_NE(found, std::string::npos) << text << " in order in\n" << out;
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(zyn_find("x"), -1);
}

// tavpeer serve with its standard output a pipe of one page that the test
// reads only while the peer waits to write to it, and its standard error in a
// file.
class SlowReader : public tavtest::Child {
public:
    explicit SlowReader(const std::vector<std::string> &argv)
        : Child(argv,
                {.out = tavtest::Output::pipe, .err = tavtest::Output::file, .err_file = kErr, .pipe_bytes = 4096}) {}
    static constexpr const char *kErr = "/tmp/serve.err";
};

// Every message the peer took has its line, however slowly its standard output
// is read and however often a stop (SIGTERM, whose handler ends waits) lands
// while the peer waits to write: a write that a signal interrupts goes on, in
// the plain peer and with --agentx (here without an AgentX master).
TEST(Peer, EveryLineOfTakenMailReachesASlowOutputAcrossTheStop) {
    constexpr uint32_t kTraps = 500;
    for (const std::vector<std::string> &mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--agentx", "/tmp/no-master"}}) {
        SCOPED_TRACE(mode.empty() ? "plain" : "agentx");
        std::vector<std::string> argv = {TAVPEER_PATH, "serve"};
        argv.insert(argv.end(), mode.begin(), mode.end());
        SlowReader peer(argv);
        while (peer.output().find("ready queue=") == std::string::npos) ASSERT_TRUE(peer.read_some());
        auto queue = tavpeer::PeerQueue::find();
        ASSERT_TRUE(queue);
        for (uint32_t seq = 1; seq <= kTraps; ++seq)
            ASSERT_TRUE(queue->send(simple_trap(4242, seq, seq, "Trap-ID=" + std::to_string(seq) + "\n\nslow"), true))
                << std::strerror(errno);
        // The peer waits to write (its main thread is the one that prints):
        // stop it there, again and again, and make room only once the signal
        // is taken, so that it ends the write's wait rather than the room.
        int stops = 0;
        for (;;) {
            ASSERT_TRUE(
                tavtest::eventually([&] { return tavtest::in_syscall(peer.pid(), SYS_write) || peer.ended(); }, 10000));
            if (!peer.ended() && kill(peer.pid(), SIGTERM) == 0) {
                ++stops;
                EXPECT_TRUE(tavtest::wait_not_pending(peer.pid(), SIGTERM));
            }
            if (!peer.read_some()) break;
        }
        ASSERT_TRUE(tavtest::eventually([&] { return peer.ended(); }, 10000));
        EXPECT_EQ(peer.status(), 0) << tavtest::read_file(SlowReader::kErr);
        EXPECT_GT(stops, 5);
        std::map<uint32_t, int> seen;
        std::istringstream lines(peer.output());
        std::string line, last;
        while (std::getline(lines, line)) {
            unsigned seq = 0;
            if (std::sscanf(line.c_str(), "trap pid=4242 seq=%u id=", &seq) == 1) ++seen[seq];
            last = line;
        }
        std::vector<uint32_t> missing, repeated;
        for (uint32_t seq = 1; seq <= kTraps; ++seq) {
            if (seen[seq] == 0) missing.push_back(seq);
            if (seen[seq] > 1) repeated.push_back(seq);
        }
        EXPECT_EQ(missing, std::vector<uint32_t>{}) << "after " << stops << " stops";
        EXPECT_EQ(repeated, std::vector<uint32_t>{});
        EXPECT_EQ(last, "stopped (0 connected)");
        EXPECT_EQ(tavtest::read_file(SlowReader::kErr).find("cannot write"), std::string::npos)
            << tavtest::read_file(SlowReader::kErr);
    }
}

// A queue that another process removes ends serve the same way in both modes:
// what it took is shown, then the removal, and the status is 1.
TEST(Peer, QueueRemovedUnderServeEndsItWithStatusOneInBothModes) {
    for (const std::vector<std::string> &mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--agentx", "/tmp/no-master"}}) {
        SCOPED_TRACE(mode.empty() ? "plain" : "agentx");
        std::vector<std::string> argv = {TAVPEER_PATH, "serve"};
        argv.insert(argv.end(), mode.begin(), mode.end());
        Background peer(argv);
        ASSERT_NE(peer.wait_line("ready queue="), "");
        auto queue = tavpeer::PeerQueue::find();
        ASSERT_TRUE(queue);
        ASSERT_TRUE(queue->send(simple_trap(4242, 1, 6, "Trap-ID=6\n\nbefore"), false));
        ASSERT_NE(peer.wait_line("trap pid=4242 seq=1 id=6 "), "") << peer.seen();
        ASSERT_TRUE(queue->remove());
        EXPECT_NE(peer.wait_line("queue removed by another process"), "") << peer.seen();
        EXPECT_NE(peer.wait_line("stopped (0 connected)"), "") << peer.seen();
        EXPECT_EQ(peer.wait_exit(), 1);
    }
}

// A line of serve's record that cannot be written reaches standard error with
// the message's pid and seq, and the peer ends with a failure.
TEST(Peer, ServeLineThatCannotBeWrittenIsSaidWithItsMessage) {
    Background peer({"/bin/sh", "-c", "exec \"$0\" serve >/dev/full", TAVPEER_PATH});
    ASSERT_NE(peer.wait_line("tavpeer: cannot write a line of output: No space left on device: ready queue="), "")
        << peer.seen();
    auto queue = tavpeer::PeerQueue::find();
    ASSERT_TRUE(queue);
    ASSERT_TRUE(queue->send(simple_trap(4242, 3, 8, "Trap-ID=8\n\nfull"), false));
    EXPECT_NE(peer.wait_line("tavpeer: cannot write the line of the message of pid=4242 seq=3 (TRAP): No space left "
                             "on device: trap pid=4242 seq=3 id=8 "),
              "")
        << peer.seen();
    EXPECT_EQ(peer.stop(), 2);
    EXPECT_NE(peer.wait_line("lines of output could not be written"), "") << peer.seen();
}

// Messages waiting in the queue, for anyone.
msgqnum_t waiting(const tavpeer::PeerQueue &queue) {
    msqid_ds attributes{};
    return msgctl(queue.id(), IPC_STAT, &attributes) == 0 ? attributes.msg_qnum : msgqnum_t{~0UL};
}

// Whether /proc shows pid stopped by a signal.
bool stopped(pid_t pid) {
    std::string stat = tavtest::read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

// Commands that get no answer, here from an agent held with SIGSTOP, take
// their requests back off the queue: many at once, into a queue with room for
// fewer, leave nothing behind (nor do late replies once the agent goes on), and
// a healthy agent is reached at once after them. A command for a process that
// does not exist is refused before anything is sent.
TEST(Peer, UnansweredCommandsAreTakenBackSoTheQueueNeverFills) {
    Background peer({TAVPEER_PATH, "serve"});
    ASSERT_NE(peer.wait_line("ready queue="), "");
    Background hung({TEST_AGENT_PATH, "-f"}), healthy({TEST_AGENT_PATH, "-f"});
    const std::string hung_pid = std::to_string(hung.pid()), healthy_pid = std::to_string(healthy.pid());
    ASSERT_TRUE(peer.wait_seen([&](const std::string &seen) {
        return seen.find("connect pid=" + hung_pid) != std::string::npos &&
               seen.find("connect pid=" + healthy_pid) != std::string::npos;
    })) << peer.seen();
    auto queue = tavpeer::PeerQueue::find();
    ASSERT_TRUE(queue);
    constexpr unsigned kRoom = 20, kCommands = 40;
    ASSERT_TRUE(queue->set_byte_limit(kRoom * MAIL_REPLY_LEN)) << std::strerror(errno);
    ASSERT_EQ(kill(hung.pid(), SIGSTOP), 0);
    ASSERT_TRUE(tavtest::eventually([&] { return stopped(hung.pid()); }));

    std::vector<std::unique_ptr<Background>> pings;
    for (unsigned i = 0; i < kCommands; ++i)
        pings.push_back(
            std::make_unique<Background>(std::vector<std::string>{TAVPEER_PATH, "--timeout", "1", "ping", hung_pid}));
    unsigned taken_back = 0;
    for (auto &ping : pings) {
        EXPECT_EQ(ping->wait_exit(), 3);
        std::string said = ping->wait_line("tavpeer: ");
        if (said == "tavpeer: no reply from " + hung_pid + " within 1 s: the request was taken back, unread")
            ++taken_back;
        else
            EXPECT_EQ(said, "tavpeer: queue full, nothing sent within 1 s");
    }
    EXPECT_GE(taken_back, kRoom);
    EXPECT_EQ(waiting(*queue), 0u);
    EXPECT_EQ(tavpeer({"ping", healthy_pid}).out, "ACK\n");

    ASSERT_EQ(kill(hung.pid(), SIGCONT), 0);
    auto late = tavpeer({"ping", hung_pid});
    EXPECT_EQ(late.out, "ACK\n") << late.err;
    EXPECT_EQ(waiting(*queue), 0u);

    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    for (const std::vector<std::string> &args : {std::vector<std::string>{"ping", std::to_string(gone)},
                                                 {"trapstate", std::to_string(gone), "1"},
                                                 {"debug", std::to_string(gone)}}) {
        auto r = tavpeer(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err, "tavpeer: no process " + std::to_string(gone) + ": nothing sent\n") << args[0];
        EXPECT_EQ(waiting(*queue), 0u) << args[0];
    }
}

// Looks in this process's effective set. CapEff is a hex mask in which bit n stands for capability
// n, so bit 24 tells of CAP_SYS_RESOURCE. If there is no such line the answer is false, and the
// case that needs the capability is passed over.
bool has_capability(int capability) {
    std::istringstream status(tavtest::read_file("/proc/self/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0) return ((std::stoull(line.substr(7), nullptr, 16) >> capability) & 1) != 0;
    return false;
}

// --queue-bytes: the limit the queue gets, or a refusal that says why, and
// then no queue. Above kernel.msgmnb only CAP_SYS_RESOURCE may raise it; a
// limit below kernel.msgmax would leave a long message without room for good.
TEST(Peer, QueueByteLimitIsSetOrRefusedClearly) {
    tavtest::write_file("/proc/sys/kernel/msgmnb", "16384");
    const std::vector<std::string> without_resource = {"/usr/bin/setpriv", "--bounding-set", "-sys_resource",
                                                       "--inh-caps",       "-sys_resource",  "--"};
    struct Case {
        const char *what;
        std::vector<std::string> prefix;
        std::string bytes;
        std::string ready, refusal;
    } cases[] = {
        {"below msgmnb, without the capability", without_resource, "12000", "bytes=12000", ""},
        {"above msgmnb, with it", {}, "1048576", "bytes=1048576", ""},
        {"above msgmnb, without it", without_resource, "1048576", "",
         "tavpeer: cannot set the queue's byte limit to 1048576: Operation not permitted (a limit above "
         "kernel.msgmnb = 16384 needs CAP_SYS_RESOURCE)"},
        {"below msgmax",
         {},
         "4096",
         "",
         "tavpeer: a queue byte limit of 4096 is below the longest message (kernel.msgmax = 8192)"},
        {"not a number", {}, "1M", "", "--queue-bytes wants a number of bytes from 1 to 2147483647, not 1M"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Some machines give even root no CAP_SYS_RESOURCE.
        if (c.prefix.empty() && !c.ready.empty() && !has_capability(CAP_SYS_RESOURCE)) continue;
        std::vector<std::string> argv = c.prefix;
        for (const char *arg : {TAVPEER_PATH, "serve", "--queue-bytes"}) argv.push_back(arg);
        argv.push_back(c.bytes);
        if (c.ready.empty()) {
            auto r = tavtest::run(argv);
            EXPECT_EQ(r.status, 2) << r.out << r.err;
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
            EXPECT_EQ(zyn_find("x"), -1) << "a refused peer leaves no queue";
            continue;
        }
        Background peer(argv);
        EXPECT_NE(peer.wait_line(c.ready), "") << peer.seen();
        auto queue = tavpeer::PeerQueue::find();
        ASSERT_TRUE(queue);
        EXPECT_EQ(queue->byte_limit(), std::stoul(c.bytes));
        EXPECT_EQ(peer.stop(), 0);
    }
}

// The first line a command wrote to standard error.
std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

// A second serve, mistyped or not, leaves the live peer and its queue alone
// and names it; --replace asks it to stop (it takes what is left in its queue
// first) and takes over; a peer that died leaves no claim behind.
TEST(Peer, ServeLeavesALivePeersQueueAloneUnlessToldToReplaceIt) {
    Background live({TAVPEER_PATH, "serve"});
    ASSERT_NE(live.wait_line("ready queue="), "");
    auto queue = tavpeer::PeerQueue::find();
    ASSERT_TRUE(queue);
    const std::string served_by = "tavpeer: the agents' queue is served by pid " + std::to_string(live.pid()) +
                                  "; stop it first, or take over from it with --replace";
    const struct {
        std::vector<std::string> args;
        std::string said;
    } refused[] = {
        {{"serve"}, served_by},
        {{"serve", "--refuse", "--agentx", "/tmp/no-master"}, served_by},
        {{"serve", "--queue-bytes", "100"},
         "tavpeer: a queue byte limit of 100 is below the longest message (kernel.msgmax = 8192)"},
        {{"serve", "--refuse", "--bogus"}, "tavpeer: serve has no option --bogus"},
    };
    for (const auto &c : refused) {
        auto r = tavpeer(c.args);
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_EQ(r.out, "") << c.said;
        EXPECT_EQ(first_line(r.err), c.said) << r.err;
        auto now = tavpeer::PeerQueue::find();
        ASSERT_TRUE(now) << c.said << ": the live queue is gone";
        EXPECT_EQ(now->id(), queue->id()) << c.said;
    }
    ASSERT_TRUE(queue->send(simple_trap(4242, 9, 9, "Trap-ID=9\n\nstill served"), false));
    EXPECT_NE(live.wait_line("trap pid=4242 seq=9 id=9"), "") << live.seen();

    Background next({TAVPEER_PATH, "serve", "--replace"});
    EXPECT_NE(next.wait_line("ready queue="), "") << next.seen();
    EXPECT_NE(next.seen().find("tavpeer: asked pid " + std::to_string(live.pid()) +
                               ", which serves the agents' queue, to stop; waiting for it"),
              std::string::npos)
        << next.seen();
    EXPECT_EQ(live.wait_exit(), 0);
    EXPECT_NE(live.wait_line("stopped (0 connected)"), "") << live.seen();
    auto taken = tavpeer::PeerQueue::find();
    ASSERT_TRUE(taken);
    EXPECT_NE(taken->id(), queue->id());

    ASSERT_EQ(kill(next.pid(), SIGKILL), 0);
    EXPECT_EQ(next.wait_exit(), 128 + SIGKILL);
    Background after_crash({TAVPEER_PATH, "serve"});
    EXPECT_NE(after_crash.wait_line("ready queue="), "") << after_crash.seen();
    EXPECT_EQ(after_crash.stop(), 0);
}

// The peer's lock lives in the key directory, root's. What another user
// could have put there, or a directory he could write, is refused before
// any queue is made, and nothing planted is followed or changed.
TEST(Peer, ServeRefusesALockAnotherUserCouldHavePlanted) {
    const std::string dir = "/opt/tarvos/brisa", lock = dir + "/tavpeer.lock", victim = "/opt/tarvos/victim";
    tavtest::write_file(victim, "root's own\n", 0644);
    const uid_t other = tavtest::kIntruderUid;
    const struct {
        const char *what;
        std::function<int()> plant;
        std::string said;
    } cases[] = {
        {"directory writable by others", [&] { return chmod(dir.c_str(), 0777); },
         dir + " may be written by group or others (mode 0777)"},
        {"directory of another user", [&] { return chown(dir.c_str(), other, other); },
         dir + " belongs to uid " + std::to_string(other)},
        {"symbolic link", [&] { return symlink(victim.c_str(), lock.c_str()); },
         lock + ": Too many levels of symbolic links"},
        {"hard link", [&] { return link(victim.c_str(), lock.c_str()); },
         lock + " is not a plain file of uid 0 with one name"},
        {"another user's file",
         [&] {
             tavtest::write_file(lock, "", 0600);
             return chown(lock.c_str(), other, other);
         },
         lock + " is not a plain file of uid 0 with one name"},
        {"FIFO", [&] { return mkfifo(lock.c_str(), 0600); }, lock + " is not a plain file of uid 0 with one name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.plant(), 0) << std::strerror(errno);
        auto r = tavpeer({"serve"});
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(first_line(r.err), "tavpeer: cannot use the peer's lock: " + c.said) << r.err;
        EXPECT_EQ(zyn_find("x"), -1);
        struct stat st {};
        ASSERT_EQ(stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(tavtest::read_file(victim), "root's own\n");
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
        unlink(lock.c_str());
    }
    Background peer({TAVPEER_PATH, "serve"});
    EXPECT_NE(peer.wait_line("ready queue="), "") << peer.seen();
    struct stat st {};
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Without the path the queue is keyed by, the peer and the commands name it
// and say what to do.
TEST(Peer, MissingKeyPathIsNamed) {
    ASSERT_EQ(rmdir("/opt/tarvos/brisa"), 0);
    // The first list names its type because the loop deduces the element type from it; bare braces
    // give none. The three cover starting a peer and commands that need its queue.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"serve"}, {"ping", "1234"}, {"trapstate", "1234", "0"}}) {
        auto r = tavpeer(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("/opt/tarvos/brisa does not exist"), std::string::npos) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("install -d -m 0755 /opt/tarvos/brisa"), std::string::npos) << r.err;
    }
}

// A registry file as the library writes it, with one UNSIGNED item.
std::string registry_record(const char *name, uint32_t value) {
    return tavtest::RegistryRecord(name)
        .mailbox(77)
        .item({.name = "speed", .value = tavtest::u32_value(value), .access = REG_ACCESS_RD})
        .bytes();
}

TEST(Dump, DecodesGoodFilesAndReportsMalformedOnes) {
    std::string dir = kRegistry + "/agentA";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    tavtest::write_file(dir + "/good", registry_record("agentA/good", 1234));
    std::string bad = registry_record("agentA/bad", 1);
    // The data size is raised along with the total, to the total less 360, so the two still agree
    // and the file's length is what refuses the record.
    uint32_t huge = 0xfffffff0u, huge_data = huge - 360;
    std::memcpy(bad.data() + 236, &huge, 4);  // total size far beyond the file
    std::memcpy(bad.data() + 244, &huge_data, 4);
    tavtest::write_file(dir + "/bad", bad);
    tavtest::write_file(dir + "/short", std::string(100, 'x'));
    // The hidden file and the fifo below are neither decoded nor counted, so the summary has two
    // malformed files, bad and short.
    tavtest::write_file(dir + "/.hidden", "x");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);  // must not block the dump

    // Without a name the whole registry is dumped. Malformed files do not stop it: the good object
    // is still shown, and the status is 1.
    auto r = tavpeer({"dump"});
    EXPECT_EQ(r.status, 1) << r.err;
    for (const std::string &text : {
             std::string("object agentA/good file=" + dir +
                         "/good path=agentA/good mailbox=77 id=0 index=[] "
                         "items=1 data=4 size=364"),
             std::string("  [0] speed UNSIGNED ENABLED RD size=4 = 1234"),
             std::string("malformed " + dir + "/bad: record of 4294967280 bytes but the file has 364"),
             std::string("malformed " + dir + "/short: file has 100 bytes, fewer than a record header"),
             std::string("1 objects, 2 malformed"),
         })
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    EXPECT_EQ(r.out.find("hidden"), std::string::npos);
    EXPECT_EQ(r.out.find("fifo"), std::string::npos);

    // A name is looked up under the registry directory, as set does it.
    const struct {
        // A full path, an object's name and an agent's directory are all accepted. A directory
        // with malformed files gives 1, as the full dump does, and a name that matches no file
        // gives 2.
        std::string where;
        int status;
        std::string text;
    } picks[] = {
        {dir + "/good", 0, "object agentA/good file=" + dir + "/good "},
        {"agentA/good", 0, "object agentA/good file=" + dir + "/good "},
        {"agentA", 1, "1 objects, 2 malformed"},
        {dir + "/missing", 2, ""},
        {"agentA/missing", 2, ""},
    };
    for (const auto &pick : picks) {
        auto one = tavpeer({"dump", pick.where});
        EXPECT_EQ(one.status, pick.status) << pick.where << ": " << one.err;
        EXPECT_NE(one.out.find(pick.text), std::string::npos) << pick.where << "\n" << one.out;
    }
}

}  // namespace
