// One agent whose get_data raises 10 traps while the peer's queue is filled
// to its last byte by another process (mail for a mailbox nobody reads, as a
// dead agent's unanswered SETs leave it), against the real tavpeer serve:
//   - the time of each of three polls with the queue full, from the signal
//     that makes the poll due until the agent has written the results of its
//     10 traps (goal: within 1.5 s, where a poll whose every trap waited the
//     one-second bound for room took 10 s);
//   - that polls go on: each of the three is made and raises its traps;
//   - once the queue drains, the traps of those polls and of the next at the
//     peer: every accepted one once, in the order raised, and how long after
//     the poll that follows the drain they were all in.
//
// Run as root inside the sandbox:
//   tests/sandbox/tav-sandbox build/normal/bench/full_queue_bench [TAVPEER AGENT]
// TAVPEER and AGENT name other builds of tavpeer and the burst agent, to set
// figures side by side.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "burst_output.h"
#include "peer_process.h"
#include "queue_filler.h"

using bench::Clock;

namespace {

constexpr int kTrapsPerPoll = 10;
constexpr int kFullPolls = 3;
const std::string kResults = "/var/tmp/full-queue-bench";

[[noreturn]] void fail(const std::string &what) { bench::fail("full_queue_bench", what); }

std::vector<std::pair<int, int>> results_of(pid_t pid) {
    return burst::results_in(bench::read_file(kResults + "/" + std::to_string(pid)));
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Makes a poll due and waits until the agent has written the results of its
// traps: the poll's time in milliseconds.
double poll_once(pid_t agent, std::size_t polls_before) {
    const std::size_t want = (polls_before + 1) * kTrapsPerPoll;
    auto start = Clock::now();
    kill(agent, SIGALRM);
    while (results_of(agent).size() < want) {
        if (ms_since(start) > 60000) fail("the poll did not end");
        usleep(500);
    }
    return ms_since(start);
}

}  // namespace

int main(int argc, char **argv) {
    std::string tavpeer_path = TAVPEER_PATH, agent_path = BURST_AGENT_PATH;
    if (argc >= 3) {
        tavpeer_path = argv[1];
        agent_path = argv[2];
    }
    mkdir(kResults.c_str(), 0755);
    bench::Peer peer(tavpeer_path, {});
    tavtest::Child agent_process = bench::start_burst_agent(agent_path, kResults, kTrapsPerPoll);
    const pid_t agent = agent_process.pid();
    bench::connect_all(peer, {agent});
    if (!tavtest::fill_to_the_last_byte(peer.queue())) fail("cannot fill the queue");

    std::printf("full queue: one agent, %d traps per poll, the queue filled to its last byte\n", kTrapsPerPoll);
    std::size_t polls = 0;
    for (; polls < kFullPolls; ++polls) {
        double ms = poll_once(agent, polls);
        std::printf("  poll %zu with the queue full   %8.1f ms   (goal: below 1500)\n", polls + 1, ms);
    }
    if (!tavtest::queue_full(peer.queue())) fail("the queue did not stay full");

    tavtest::take_dead_mail(peer.queue());
    auto drained = Clock::now();
    double ms = poll_once(agent, polls++);
    const std::size_t raised = polls * kTrapsPerPoll;
    auto all_in = [&](const std::string &seen) { return burst::traps_in(seen)[agent].size() >= raised; };
    if (!peer.wait_for(all_in, std::chrono::seconds(30))) fail("the kept traps did not arrive");
    double arrived = ms_since(drained);
    std::printf("  poll %zu after the drain        %8.1f ms\n", polls, ms);
    std::printf("  all %zu traps at the peer %8.1f ms after the drain\n", raised, arrived);

    std::vector<int> ids = burst::traps_in(peer.seen())[agent];
    std::map<int, int> seen;
    for (int id : ids) ++seen[id];
    long accepted = 0, once = 0, twice = 0, lost = 0;
    for (auto [id, result] : results_of(agent)) {
        if (result != 0) continue;
        ++accepted;
        int n = seen.count(id) != 0 ? seen[id] : 0;
        once += n == 1;
        twice += n >= 2;
        lost += n == 0;
    }
    std::printf("  accepted %ld   delivered once %ld   twice %ld   lost %ld   in order: %s\n", accepted, once, twice,
                lost, std::is_sorted(ids.begin(), ids.end()) ? "yes" : "no");

    agent_process.stop();
    return 0;
}
