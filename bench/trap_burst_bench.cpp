// 100 agents raising 10 traps each at once, against the real tavpeer serve:
//   1. the burst drained with the peer running throughout, with the queue's
//      default byte limit and with 1 MiB (--queue-bytes): the time from the
//      signal that starts the burst until the peer has shown every trap, and
//      the peer's context switches per trap;
//   2. the same burst with tavpeer stopped (SIGTERM) and started again
//      mid-burst, ten times: every trap that send_trap accepted must reach
//      the old or the new peer exactly once, in each agent's order. It
//      prints the traps accepted, delivered once, twice, and lost (accepted
//      but shown by no peer), and those out of order.
//
// Run as root inside the sandbox (a private queue namespace, whose
// kernel.msgmnb the benchmark may raise for the 1 MiB queue):
//   tests/sandbox/tav-sandbox build/normal/bench/trap_burst_bench [TAVPEER AGENT [plain]]
// TAVPEER and AGENT name other builds of tavpeer and the burst agent, to set
// figures side by side; "plain" for a tavpeer without --queue-bytes, whose
// 1 MiB queue then comes from kernel.msgmnb alone.
#include <dirent.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "burst_output.h"
#include "peer_process.h"

using bench::Clock;
using bench::Peer;

namespace {

constexpr int kAgents = 100;
constexpr int kTrapsPerBurst = 10;
constexpr int kDrainRounds = 5;
constexpr int kRestarts = 10;
constexpr unsigned long kLargeQueue = 1 << 20;
const std::string kResults = "/var/tmp/burst-bench";
std::string tavpeer_path = TAVPEER_PATH;
std::string agent_path = BURST_AGENT_PATH;

[[noreturn]] void fail(const std::string &what) { bench::fail("trap_burst_bench", what); }

// Context switches of every thread of pid.
long switches_of(pid_t pid) {
    long total = 0;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(tasks.c_str()), closedir);
    while (dir && (errno = 0, true)) {
        dirent *entry = readdir(dir.get());
        if (entry == nullptr) break;
        if (entry->d_name[0] == '.') continue;
        std::istringstream status(bench::read_file(tasks + "/" + entry->d_name + "/status"));
        std::string line;
        while (std::getline(status, line))
            if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

std::unique_ptr<Peer> start_peer(const std::vector<std::string> &extra = {}) {
    return std::make_unique<Peer>(tavpeer_path, extra);
}

std::vector<std::pair<int, int>> results_of(pid_t pid) {
    return burst::results_in(bench::read_file(kResults + "/" + std::to_string(pid)));
}

std::size_t count_of(const std::string &output, const std::string &text) {
    std::size_t n = 0;
    for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
    return n;
}

// The byte limit of the peer's queue.
unsigned long queue_bytes(const Peer &peer) {
    msqid_ds attributes{};
    if (msgctl(peer.queue(), IPC_STAT, &attributes) != 0) fail("no queue");
    return attributes.msg_qbytes;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Drain {
    double ms;
    double peer_switches, agent_switches;  // per trap
};

long agents_switches(const std::vector<pid_t> &agents) {
    long total = 0;
    for (pid_t pid : agents) total += switches_of(pid);
    return total;
}

// One burst with the peer running throughout.
Drain drain_burst(Peer &peer, const std::vector<pid_t> &agents, std::size_t shown_before) {
    const std::size_t want = shown_before + kAgents * kTrapsPerBurst;
    long switches = switches_of(peer.pid()), agent_switches = agents_switches(agents);
    auto start = Clock::now();
    for (pid_t pid : agents) kill(pid, SIGALRM);
    if (!peer.wait_for([&](const std::string &seen) { return count_of(seen, "\ntrap pid=") >= want; }))
        fail("the burst did not arrive");
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double traps = kAgents * kTrapsPerBurst;
    return {ms, double(switches_of(peer.pid()) - switches) / traps,
            double(agents_switches(agents) - agent_switches) / traps};
}

Drain drain_figures(const std::vector<std::string> &peer_args, const std::vector<pid_t> &agents) {
    Peer peer(tavpeer_path, peer_args);
    bench::connect_all(peer, agents);
    std::vector<double> ms, peer_switches, agent_switches;
    for (int round = 0; round < kDrainRounds; ++round) {
        Drain d = drain_burst(peer, agents, count_of(peer.seen(), "\ntrap pid="));
        ms.push_back(d.ms);
        peer_switches.push_back(d.peer_switches);
        agent_switches.push_back(d.agent_switches);
    }
    peer.stop();
    return {median(ms), median(peer_switches), median(agent_switches)};
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3) {
        tavpeer_path = argv[1];
        agent_path = argv[2];
    }
    const bool plain = argc >= 4 && std::string(argv[3]) == "plain";
    mkdir(kResults.c_str(), 0755);
    std::vector<tavtest::Child> agent_processes;
    std::vector<pid_t> agents;
    std::unique_ptr<Peer> first = start_peer();
    std::string limit = std::to_string(queue_bytes(*first));
    for (int i = 0; i < kAgents; ++i) {
        agent_processes.push_back(bench::start_burst_agent(agent_path, kResults, kTrapsPerBurst));
        agents.push_back(agent_processes.back().pid());
    }
    bench::connect_all(*first, agents);
    first->stop();

    std::printf("trap burst: %d agents x %d traps (median of %d bursts)\n", kAgents, kTrapsPerBurst, kDrainRounds);
    std::printf("  queue bytes    drain time   context switches per trap (peer, agents)\n");
    Drain small = drain_figures({}, agents);
    std::printf("  %-12s %8.1f ms   %6.2f  %6.2f\n", limit.c_str(), small.ms, small.peer_switches,
                small.agent_switches);
    // A private queue namespace: room for the large queue without CAP_SYS_RESOURCE.
    std::ofstream("/proc/sys/kernel/msgmnb") << kLargeQueue << "\n";
    std::vector<std::string> large_args = {"--queue-bytes", std::to_string(kLargeQueue)};
    if (plain) large_args.clear();
    Drain large = drain_figures(large_args, agents);
    std::printf("  %-12lu %8.1f ms   %6.2f  %6.2f\n", kLargeQueue, large.ms, large.peer_switches, large.agent_switches);
    std::printf("  ratio (default / 1 MiB)          %8.2f\n", small.ms / large.ms);
    std::ofstream("/proc/sys/kernel/msgmnb") << limit << "\n";

    // Restarts mid-burst, with the default queue. Their traps are those with
    // ids after the drain rounds' bursts.
    const int first_id = kTrapsPerBurst * 2 * kDrainRounds + 1;
    auto accepted_since = [&](pid_t pid) {
        std::size_t n = 0;
        for (auto [id, result] : results_of(pid)) n += id >= first_id && result == 0;
        return n;
    };
    auto shown_since = [&](const std::vector<int> &ids) {
        return static_cast<std::size_t>(std::count_if(ids.begin(), ids.end(), [&](int id) { return id >= first_id; }));
    };
    std::string outputs;
    std::unique_ptr<Peer> peer = start_peer();
    bench::connect_all(*peer, agents);
    // Traps each peer showed: those of the burst before its stop, and those
    // the agents kept across the restart and sent after their CONNECT.
    std::size_t shown_before = 0, shown_after = 0, settled_at = 0;
    for (int restart = 0; restart < kRestarts; ++restart) {
        for (pid_t pid : agents) kill(pid, SIGALRM);
        if (!peer->wait_for([](const std::string &seen) { return seen.find("\ntrap pid=") != std::string::npos; }))
            fail("no trap of the burst arrived");
        peer->stop();
        shown_before += count_of(peer->seen(), "\ntrap pid=") - settled_at;
        outputs += peer->seen();
        peer = start_peer();
        bench::connect_all(*peer, agents);
        // Until every agent has raised its burst and the kept traps are in.
        bool settled = peer->wait_for([&](const std::string &seen) {
            std::map<pid_t, std::vector<int>> traps = burst::traps_in(outputs + seen);
            for (pid_t pid : agents) {
                if (results_of(pid).size() < std::size_t{kTrapsPerBurst} * (2 * kDrainRounds + restart + 1))
                    return false;
                if (shown_since(traps[pid]) < accepted_since(pid)) return false;
            }
            return true;
        });
        if (!settled) break;  // what is missing counts as lost below
        settled_at = count_of(peer->seen(), "\ntrap pid=");
        shown_after += settled_at;
    }
    peer->stop();
    outputs += peer->seen();

    std::map<pid_t, std::vector<int>> traps = burst::traps_in(outputs);
    long accepted = 0, refused = 0, once = 0, twice = 0, lost = 0, out_of_order = 0;
    for (pid_t pid : agents) {
        std::map<int, int> seen;
        int last = 0;
        for (int id : traps[pid]) {
            if (id < first_id) continue;
            ++seen[id];
            if (id < last) ++out_of_order;
            last = std::max(last, id);
        }
        for (auto [id, result] : results_of(pid)) {
            if (id < first_id) continue;
            if (result != 0) {
                ++refused;
                continue;
            }
            ++accepted;
            int n = seen.count(id) != 0 ? seen[id] : 0;
            once += n == 1;
            twice += n >= 2;
            lost += n == 0;
        }
    }
    std::printf("restarts: %d, each mid-burst (%d agents x %d traps)\n", kRestarts, kAgents, kTrapsPerBurst);
    std::printf("  accepted by send_trap   %6ld   refused (-1) %ld\n", accepted, refused);
    std::printf("  shown by the peer stopped  %5zu   kept by the agents, shown by the next peer %zu\n", shown_before,
                shown_after);
    std::printf(
        "  delivered once          %6ld   twice %ld   lost %ld   out of order %ld  (goal: all once, in order)\n", once,
        twice, lost, out_of_order);

    for (tavtest::Child &agent : agent_processes) agent.signal(SIGTERM);
    for (tavtest::Child &agent : agent_processes) agent.wait_exit();
    return 0;
}
