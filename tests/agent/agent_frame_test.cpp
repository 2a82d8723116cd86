// The agent process from start to end: options, daemon, log, polls, signals
// and the shutdown sequence, with real agent processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "tavcommon.h"
#include "test_peer.h"
#include "test_support.h"

using namespace tavtest;

namespace {

// The test agent leaves its evidence here: the arguments init_agent received, each get_data call,
// the cleanup. Waits search the whole file for a substring, so a test that starts a second agent
// has to unlink it first, or the lines of the first run would satisfy them.
const std::string kRecord = "/tmp/agent.record";
const std::string kProgram = "/usr/sbin/testagent";  // argv[0]: the agent's name is testagent

// Polls the record until the needle appears and returns false on timeout instead of failing, so
// the caller must assert on the result.
bool record_has(const std::string &needle, int timeout_ms = 5000) {
    return eventually([&] { return read_file(kRecord).find(needle) != std::string::npos; }, timeout_ms);
}

// Works on a copy of the arguments, so a table row passed in keeps its own list without argv[0].
std::vector<std::string> with_program(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    return args;
}

// Ends a running agent as an operator does and expects a clean end.
void stop(pid_t pid, int signal_number = SIGTERM) {
    // Until the agent has installed its handler, the signal's default action would kill it and the
    // status would not be 0. SIGTERM's handler is the one waited for even when SIGINT is sent. A
    // failed assertion here leaves only this helper, not the calling test.
    ASSERT_TRUE(wait_handler(pid, SIGTERM));
    kill(pid, signal_number);
    EXPECT_EQ(wait_agent(pid), 0);
}

// One command line and what must follow from it. An empty output or log_file skips that check;
// init_line is compared only when status is 0.
struct OptionCase {
    std::string name;
    std::vector<std::string> args;
    int status;             // 0: it runs and is stopped
    std::string init_line;  // expected start of what init_agent received
    std::string output;     // expected in the agent's stdout/stderr
    std::string log_file;   // expected to exist
};

void PrintTo(const OptionCase &c, std::ostream *out) { *out << c.name; }

class Options : public ::testing::TestWithParam<OptionCase> {};

// The two sides of the length limit: "/tmp/" has 5 characters, so 5 + 122 = 127 is accepted and 5
// + 123 = 128 is refused.
const std::string kName127 = "/tmp/" + std::string(122, 'n');
const std::string kName128 = "/tmp/" + std::string(123, 'n');

// The agent takes the first -f, -l and -c with their values; repeats and other words go on to
// init_agent, with argc counting the program name. In SecondFAndCKept the first -f and "-c mibs"
// are taken, which leaves -f, y, -c and z: argc=5 and mibdir=mibs.
const OptionCase kOptionCases[] = {
    {"LogForegroundAndWords",
     {"-l", "/tmp/x.log", "-f", "a", "b"},
     0,
     "argc=3 [/usr/sbin/testagent] [a] [b] ",
     "",
     "/tmp/x.log"},
    {"LoneTrailingC", {"-f", "-c"}, 0, "argc=2 [/usr/sbin/testagent] [-c] ", "", ""},
    {"LogWithoutName", {"-f", "-l"}, 1, "", "Error: -l should be followed by the log file name\n", ""},
    {"LogName127", {"-f", "-l", kName127}, 0, "argc=1 [/usr/sbin/testagent] ", "", kName127},
    {"LogName128", {"-f", "-l", kName128}, 1, "", "Error: log file name exceeds 128 bytes\n", ""},
    {"RelativeLogAndSecondL",
     {"-f", "-l", "rel.log", "-l", "b.log", "x"},
     0,
     "argc=4 [/usr/sbin/testagent] [-l] [b.log] [x] ",
     "",
     "/var/spool/tarvos/brisa/registry/rel.log"},
    {"SecondFAndCKept",
     {"-f", "-f", "-c", "mibs", "y", "-c", "z"},
     0,
     "argc=5 [/usr/sbin/testagent] [-f] [y] [-c] [z] agent=testagent mibdir=mibs ",
     "",
     ""},
    {"LogFileCannotOpen",
     {"-l", "/missing/x.log", "-f"},
     0,
     "argc=1 ",
     "Error: Failed to open /missing/x.log, Error no: 2\n",
     ""},
};

}  // namespace

TEST_P(Options, AreTakenInTurnAndTheRestReachesInitAgent) {
    const OptionCase &c = GetParam();
    AgentRun run = start_agent("test_agent", with_program(c.args));
    if (c.status != 0) {
        EXPECT_EQ(wait_agent(run.pid()), c.status);
        EXPECT_FALSE(exists(kRecord)) << "init_agent ran";
    } else {
        ASSERT_TRUE(record_has("init ")) << read_file(run.output);
        stop(run.pid());
        std::string record = read_file(kRecord);
        EXPECT_NE(record.find(c.init_line), std::string::npos) << record;
        EXPECT_NE(record.find("cwd=/var/spool/tarvos/brisa/registry umask=027"), std::string::npos) << record;
        EXPECT_NE(record.find("cleanup"), std::string::npos);
    }
    if (!c.output.empty()) {
        EXPECT_NE(read_file(run.output).find(c.output), std::string::npos) << read_file(run.output);
    }
    if (!c.log_file.empty()) {
        EXPECT_TRUE(exists(c.log_file));
    }
}

INSTANTIATE_TEST_SUITE_P(Agent, Options, ::testing::ValuesIn(kOptionCases),
                         [](const auto &instance) { return instance.param.name; });

TEST(AgentStart, MissingMibDirectoryFallsBackUnlessGivenWithC) {
    ASSERT_EQ(rmdir("/opt/tarvos/bedrock/etc"), 0);
    AgentRun run = start_agent("test_agent", with_program({"-f"}));
    ASSERT_TRUE(record_has("init "));
    stop(run.pid());
    EXPECT_NE(read_file(kRecord).find("mibdir=/opt/qx/qx-snmp-agents/mibs "), std::string::npos);

    unlink(kRecord.c_str());
    run = start_agent("test_agent", with_program({"-c", "/nowhere", "-f"}));
    ASSERT_TRUE(record_has("init "));
    stop(run.pid());
    EXPECT_NE(read_file(kRecord).find("mibdir=/nowhere "), std::string::npos);
}

TEST(AgentStart, DaemonRunsOnAfterTheLauncherExitsZero) {
    TestPeer peer;
    AgentRun run = start_agent("test_agent", with_program({"a"}));
    EXPECT_EQ(wait_agent(run.pid()), 0);
    ASSERT_TRUE(peer.wait_count(MAIL_CONNECT, 1));
    Mail connect = peer.received().front();
    pid_t daemon = static_cast<pid_t>(connect.header.src_mbox);
    EXPECT_NE(daemon, run.pid());
    EXPECT_EQ(connect.text_at(40), "testagent");
    EXPECT_EQ(connect.length, 44 + 9 + 1);
    ASSERT_TRUE(record_has("init pid=" + std::to_string(daemon) + " argc=2 "));
    ASSERT_TRUE(peer.wait_connected(daemon));
    EXPECT_NE(getsid(daemon), getsid(0)) << "the daemon has a session of its own";

    ASSERT_TRUE(wait_handler(daemon, SIGTERM));
    kill(daemon, SIGTERM);
    ASSERT_TRUE(peer.wait_count(MAIL_DISCONNECT, 1));
    EXPECT_TRUE(eventually([&] { return kill(daemon, 0) != 0; }));
}

TEST(AgentStart, ProgramWithoutCallbacksIsRefused) {
    AgentRun run = start_agent("no_callbacks_agent", {"/usr/sbin/nocallbacks", "-f"});
    EXPECT_EQ(wait_agent(run.pid()), 1);
    EXPECT_NE(read_file(run.output).find("ERROR: The agent program does not define init_agent\n"), std::string::npos);
}

TEST(AgentLogFile, LinesGoToTheFileWhichReopensOnSigusr2) {
    AgentRun run =
        start_agent("test_agent", with_program({"-f", "-l", "/tmp/agent.log"}), {"AGENT_POLL=1", "AGENT_DATA_FAIL=1"});
    ASSERT_TRUE(record_has("get_data 1"));
    ASSERT_TRUE(eventually([] { return read_file("/tmp/agent.log").find("Broke for 1") != std::string::npos; }));
    // A line: time, host, program[pid of the launch]: message.
    std::regex line(
        R"([A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d tavtest testagent\[(\d+)\]: MAIN: Agents code Broke for 1)");
    std::smatch match;
    std::string log = read_file("/tmp/agent.log");
    ASSERT_TRUE(std::regex_search(log, match, line)) << log;
    EXPECT_EQ(match[1].str(), std::to_string(run.pid()));

    ASSERT_EQ(rename("/tmp/agent.log", "/tmp/agent.log.1"), 0);
    kill(run.pid(), SIGUSR2);
    ASSERT_TRUE(eventually([] { return exists("/tmp/agent.log"); }));
    ASSERT_TRUE(record_has("get_data 3"));
    stop(run.pid());
    std::string reopened = read_file("/tmp/agent.log");
    size_t first_end = reopened.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    EXPECT_NE(reopened.substr(0, first_end + 1).find("INFO: Re-initialized the logfile after log rotation\n"),
              std::string::npos)
        << reopened;
    EXPECT_NE(reopened.find("Broke for 3"), std::string::npos);
    EXPECT_EQ(read_file("/tmp/agent.log.1").find("Re-initialized"), std::string::npos);
}

TEST(AgentPoll, GetDataOncePerPollAndFailuresCounted) {
    AgentRun run =
        start_agent("test_agent", with_program({"-f", "-l", "/tmp/agent.log"}), {"AGENT_POLL=1", "AGENT_DATA_FAIL=1"});
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(record_has("get_data 3"));
    auto took = std::chrono::steady_clock::now() - started;
    stop(run.pid());
    // Three polls of one second: the first a period after start.
    EXPECT_GE(took, std::chrono::milliseconds(2500));
    std::string log = read_file("/tmp/agent.log");
    for (int n = 1; n <= 3; ++n)
        EXPECT_NE(log.find("MAIN: Agents code Broke for " + std::to_string(n)), std::string::npos) << log;
    std::string record = read_file(kRecord);
    EXPECT_EQ(record.find("get_data 4"), std::string::npos) << "calls beyond the polls: " << record;
}

TEST(AgentPoll, AlarmsDuringLongGetDataGiveOneCall) {
    AgentRun run = start_agent("test_agent", with_program({"-f"}), {"AGENT_POLL=1", "AGENT_DATA_SLEEP_MS=2600"});
    // The first get_data runs from 1 s to 3.6 s while the alarms of 2 s and 3 s
    // fire: they give one call at once, then the agent sleeps until the alarm
    // of 4 s gives the next. Had they given two calls, the third would be in
    // the record before the agent sleeps.
    ASSERT_TRUE(record_has("get_data 2"));
    ASSERT_TRUE(wait_in_syscall(run.pid(), SYS_rt_sigsuspend));
    EXPECT_EQ(read_file(kRecord).find("get_data 3"), std::string::npos);
    EXPECT_TRUE(record_has("get_data 3"));
    stop(run.pid());
}

class Shutdown : public ::testing::TestWithParam<int> {};

TEST_P(Shutdown, CleanupThenPidFileThenDisconnect) {
    TestPeer peer;
    write_file("/var/run/testagent.pid", "1\n");
    bool pid_file_at_disconnect = true;
    peer.on_mail([&](const Mail &mail) {
        if (mail.header.cmd == MAIL_DISCONNECT) pid_file_at_disconnect = exists("/var/run/testagent.pid");
    });
    AgentRun run = start_agent("test_agent", with_program({"-f"}));
    ASSERT_TRUE(peer.wait_connected(run.pid()));
    stop(run.pid(), GetParam());
    EXPECT_NE(read_file(kRecord).find("cleanup pidfile=1"), std::string::npos);
    EXPECT_FALSE(exists("/var/run/testagent.pid"));
    ASSERT_TRUE(peer.wait_count(MAIL_DISCONNECT, 1));
    EXPECT_FALSE(pid_file_at_disconnect);
    Mail bye = peer.received().back();
    EXPECT_EQ(bye.header.cmd, static_cast<uint64_t>(MAIL_DISCONNECT));
    EXPECT_EQ(bye.header.mtype, 1);
    EXPECT_EQ(bye.header.src_mbox, run.pid());
    EXPECT_EQ(bye.text_at(40), "testagent");
    EXPECT_EQ(bye.length, 44 + 9 + 1);
}

INSTANTIATE_TEST_SUITE_P(Agent, Shutdown, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto &instance) { return instance.param == SIGTERM ? "Sigterm" : "Sigint"; });

// A failed start is no success: the shutdown sequence runs and the agent ends
// with status 1, in the foreground and as a daemon, whose launching process
// has ended with 0 as soon as the daemon was made.
TEST(AgentShutdown, FailedInitAgentRunsTheSequenceAndEndsWithStatusOne) {
    TestPeer peer;
    write_file("/var/run/testagent.pid", "1\n");
    AgentRun run = start_agent("test_agent", with_program({"-f"}), {"AGENT_INIT_RESULT=3"});
    EXPECT_EQ(wait_agent(run.pid()), 1);
    EXPECT_NE(read_file(kRecord).find("cleanup pidfile=1"), std::string::npos);
    EXPECT_FALSE(exists("/var/run/testagent.pid"));
    // The peer was never looked for, so the DISCONNECT has nowhere to go.
    ASSERT_TRUE(peer.settle());
    EXPECT_EQ(peer.count(MAIL_DISCONNECT), 0u);
    EXPECT_EQ(peer.count(MAIL_CONNECT), 0u);

    // As a daemon, which this process, as the subreaper, reaps.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    unlink(kRecord.c_str());
    AgentRun launcher = start_agent("test_agent", with_program({}), {"AGENT_INIT_RESULT=3"});
    EXPECT_EQ(wait_agent(launcher.pid()), 0);
    ASSERT_TRUE(record_has("cleanup pidfile=0"));
    std::smatch init;
    std::string record = read_file(kRecord);
    ASSERT_TRUE(std::regex_search(record, init, std::regex("init pid=([0-9]+) "))) << record;
    pid_t daemon = std::stoi(init[1]);
    EXPECT_NE(daemon, launcher.pid());
    EXPECT_EQ(wait_agent(daemon), 1);
}

TEST(AgentSignals, SighupIsIgnoredUnlessTheAgentSetsAHandler) {
    for (bool handler : {false, true}) {
        unlink(kRecord.c_str());
        std::vector<std::string> env;
        if (handler) env.push_back("AGENT_SIGHUP=1");
        AgentRun run = start_agent("test_agent", with_program({"-f"}), env);
        ASSERT_TRUE(wait_handler(run.pid(), SIGTERM));
        kill(run.pid(), SIGHUP);
        ASSERT_TRUE(wait_not_pending(run.pid(), SIGHUP));  // taken (or ignored) before SIGTERM comes
        kill(run.pid(), SIGTERM);
        EXPECT_EQ(wait_agent(run.pid()), 0);
        EXPECT_NE(read_file(kRecord).find(handler ? "hups=1" : "hups=0"), std::string::npos) << read_file(kRecord);
    }
}
