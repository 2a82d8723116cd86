// tavpeer serve stopped and started again while agents (burst_agent) send it
// bursts of traps: every trap that send_trap accepted reaches the old peer or
// the new one, exactly once and in the order raised. The stopping peer takes
// what is still in its queue and shows every line of it, even when the stop
// lands while its output waits on a full pipe; a send it holds up finds the
// queue gone and is kept by the agent for the next peer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "background.h"
#include "burst_output.h"
#include "test_support.h"

using tavtest::Background;

namespace {

constexpr int kAgents = 10;
constexpr int kTrapsPerBurst = 10;
constexpr int kRestarts = 3;
const std::string kResults = "/var/tmp/bursts";

// One agent process, its output in a file; stopped at the end.
class Agent : public tavtest::Child {
public:
    explicit Agent(int number)
        : Child({BURST_AGENT_PATH, "-f", kResults, std::to_string(kTrapsPerBurst)},
                {.out = tavtest::Output::file,
                 .err = tavtest::Output::merge,
                 .out_file = "/var/tmp/agent-" + std::to_string(number) + ".out"}) {}
    ~Agent() { stop(); }
};

std::vector<std::pair<int, int>> results_of(pid_t pid) {
    return burst::results_in(tavtest::read_file(kResults + "/" + std::to_string(pid)));
}

std::unique_ptr<Background> start_peer() {
    auto peer = std::make_unique<Background>(std::vector<std::string>{TAVPEER_PATH, "serve"});
    EXPECT_NE(peer->wait_line("ready queue="), "");
    return peer;
}

// After the peer went away every agent pauses until a signal. SIGUSR2 (a log
// reopen request) ends the pause without a poll; it is sent only while the
// agent rests in its wait, never while it waits for the answer to its CONNECT,
// which a signal would cut short, and again when an attempt was skipped. An
// agent may reach its pause only later: they are looked at every millisecond
// until the peer has accepted all of them.
bool reconnect(Background &peer, const std::vector<std::unique_ptr<Agent>> &agents) {
    auto all_connected = [&](const std::string &seen) {
        for (const auto &agent : agents)
            if (!burst::connected(seen, agent->pid())) return false;
        return true;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!peer.wait_seen(all_connected, 1)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        for (const auto &agent : agents)
            if (!burst::connected(peer.seen(), agent->pid()) && burst::pausing_unwoken(agent->pid()))
                kill(agent->pid(), SIGUSR2);
    }
    return true;
}

// Whether pid's main thread sleeps in write on a pipe that has no room.
bool waits_on_full_pipe(pid_t pid) {
    return tavtest::in_syscall(pid, SYS_write) &&
           tavtest::read_file("/proc/" + std::to_string(pid) + "/wchan").find("pipe_write") != std::string::npos;
}

bool all_connected(const std::string &seen, const std::vector<std::unique_ptr<Agent>> &agents) {
    for (const auto &agent : agents)
        if (!burst::connected(seen, agent->pid())) return false;
    return true;
}

// Whether the peers' outputs show as many traps of each agent as it had accepted.
bool all_arrived(const std::string &outputs, const std::vector<std::unique_ptr<Agent>> &agents) {
    std::map<pid_t, std::vector<int>> traps = burst::traps_in(outputs);
    for (const auto &agent : agents) {
        std::size_t accepted = 0;
        for (auto [id, result] : results_of(agent->pid())) accepted += result == 0;
        if (traps[agent->pid()].size() < accepted) return false;
    }
    return true;
}

// Stops the agents and checks the peers' outputs: each agent's accepted traps
// (every one it raised), each once, in the order raised.
void expect_each_accepted_trap_once_in_order(const std::string &outputs, std::vector<std::unique_ptr<Agent>> &agents,
                                             std::size_t raised) {
    std::map<pid_t, std::vector<int>> traps = burst::traps_in(outputs);
    for (auto &agent : agents) {
        pid_t pid = agent->pid();
        EXPECT_EQ(agent->stop(), 0);
        std::vector<int> accepted;
        for (auto [id, result] : results_of(pid)) {
            EXPECT_EQ(result, 0) << "agent " << pid << " trap " << id;
            if (result == 0) accepted.push_back(id);
        }
        EXPECT_EQ(accepted.size(), raised);
        EXPECT_EQ(traps[pid], accepted) << "agent " << pid;
    }
}

TEST(PeerRestart, EveryAcceptedTrapArrivesOnceAcrossRestartsMidBurst) {
    mkdir(kResults.c_str(), 0755);
    std::unique_ptr<Background> peer = start_peer();
    std::vector<std::unique_ptr<Agent>> agents;
    for (int i = 0; i < kAgents; ++i) agents.push_back(std::make_unique<Agent>(i));
    ASSERT_TRUE(peer->wait_seen([&](const std::string &seen) { return all_connected(seen, agents); })) << peer->seen();

    std::string outputs;  // of every peer, in the order they ran
    for (int restart = 0; restart < kRestarts; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        for (const auto &agent : agents) kill(agent->pid(), SIGALRM);
        // Mid-burst: the first trap of it has arrived, the rest is on its way.
        ASSERT_NE(peer->wait_line("trap pid="), "") << peer->seen();
        EXPECT_EQ(peer->stop(), 0);
        ASSERT_NE(peer->wait_line("stopped ("), "") << peer->seen();  // its last line
        outputs += peer->seen();

        peer = start_peer();
        ASSERT_TRUE(reconnect(*peer, agents)) << peer->seen();
        // Every agent has raised its whole burst and every accepted trap is in.
        ASSERT_TRUE(peer->wait_seen([&](const std::string &seen) {
            for (const auto &agent : agents)
                if (results_of(agent->pid()).size() < static_cast<std::size_t>(kTrapsPerBurst) * (restart + 1))
                    return false;
            return all_arrived(outputs + seen, agents);
        })) << peer->seen();
    }
    EXPECT_EQ(peer->stop(), 0);
    ASSERT_NE(peer->wait_line("stopped ("), "") << peer->seen();
    outputs += peer->seen();
    expect_each_accepted_trap_once_in_order(outputs, agents, kTrapsPerBurst * kRestarts);
}

// The stop comes while the peer's standard output is a full pipe that nobody
// reads for now, its line of a trap already taken from the queue waiting in
// write: the interrupted write is finished, so that no line is lost.
TEST(PeerRestart, StopWhileTheOutputPipeIsFullLosesNoLine) {
    mkdir(kResults.c_str(), 0755);
    constexpr int kPage = 4096;  // the smallest pipe: the burst's lines fill it
    auto slow = std::make_unique<Background>(std::vector<std::string>{TAVPEER_PATH, "serve"}, kPage);
    ASSERT_NE(slow->wait_line("ready queue="), "");
    std::vector<std::unique_ptr<Agent>> agents;
    for (int i = 0; i < kAgents; ++i) agents.push_back(std::make_unique<Agent>(i));
    ASSERT_TRUE(slow->wait_seen([&](const std::string &seen) { return all_connected(seen, agents); })) << slow->seen();

    // The burst's lines come to more than the pipe holds: with nothing read,
    // the peer's main thread ends up waiting in write.
    for (const auto &agent : agents) kill(agent->pid(), SIGALRM);
    ASSERT_TRUE(tavtest::eventually([&] { return waits_on_full_pipe(slow->pid()); })) << slow->seen();
    // To the writing thread itself: where a SIGTERM to the process lands
    // depends on what its threads are doing.
    syscall(SYS_tgkill, slow->pid(), slow->pid(), SIGTERM);
    // Only once the signal is taken is the pipe read: room made before would
    // let the write finish first.
    ASSERT_TRUE(tavtest::wait_not_pending(slow->pid(), SIGTERM));
    ASSERT_TRUE(slow->wait_seen([](const std::string &seen) { return seen.find("stopped (") != std::string::npos; }))
        << slow->seen();
    EXPECT_EQ(slow->wait_exit(), 0);
    std::string outputs = slow->seen();

    std::unique_ptr<Background> peer = start_peer();
    ASSERT_TRUE(reconnect(*peer, agents)) << peer->seen();
    // What is missing then is named below, agent by agent.
    EXPECT_TRUE(peer->wait_seen([&](const std::string &seen) {
        for (const auto &agent : agents)
            if (results_of(agent->pid()).size() < static_cast<std::size_t>(kTrapsPerBurst)) return false;
        return all_arrived(outputs + seen, agents);
    }));
    EXPECT_EQ(peer->stop(), 0);
    ASSERT_NE(peer->wait_line("stopped ("), "") << peer->seen();
    outputs += peer->seen();
    expect_each_accepted_trap_once_in_order(outputs, agents, kTrapsPerBurst);
}

}  // namespace
