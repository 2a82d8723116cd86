// 100 agents raising 10 traps each at once, against the real tavpeer serve:
//   1. the burst drained with the peer running throughout, with the queue's
//      default byte limit and with 1 MiB (--queue-bytes): the time from the
//      signal that starts the burst until the peer has shown every trap, and
//      the peer's context switches per trap;
//   2. the same burst with tavpeer stopped and started again mid-burst, ten
//      times: every trap that send_trap accepted must reach the old or the
//      new peer exactly once. Traps accepted but shown by no peer are what
//      fell in the window between the stopping peer's last take and the
//      removal of its queue.
//
// Run as root inside the sandbox (a private queue namespace, whose
// kernel.msgmnb the benchmark may raise for the 1 MiB queue):
//   tests/sandbox/tav-sandbox build/normal/bench/trap_burst_bench [TAVPEER AGENT [plain]]
// TAVPEER and AGENT name other builds of tavpeer and the burst agent, to set
// figures side by side; "plain" for a tavpeer without --queue-bytes, whose
// 1 MiB queue then comes from kernel.msgmnb alone.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "burst_output.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAgents = 100;
constexpr int kTrapsPerBurst = 10;
constexpr int kDrainRounds = 5;
constexpr int kRestarts = 10;
constexpr unsigned long kLargeQueue = 1 << 20;
const std::string kResults = "/var/tmp/burst-bench";
std::string tavpeer_path = TAVPEER_PATH;
std::string agent_path = BURST_AGENT_PATH;

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "trap_burst_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Context switches of every thread of pid.
long switches_of(pid_t pid) {
    long total = 0;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(tasks.c_str()), closedir);
    while (dir && (errno = 0, true)) {
        dirent *entry = readdir(dir.get());
        if (entry == nullptr) break;
        if (entry->d_name[0] == '.') continue;
        std::istringstream status(read_file(tasks + "/" + entry->d_name + "/status"));
        std::string line;
        while (std::getline(status, line))
            if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// tavpeer serve with its output read into lines.
class Peer {
public:
    explicit Peer(const std::vector<std::string> &extra) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) fail("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            std::vector<std::string> argv = {tavpeer_path, "serve"};
            argv.insert(argv.end(), extra.begin(), extra.end());
            std::vector<char *> args;
            for (std::string &a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
        if (!wait_for([](const std::string &seen) { return seen.find("ready queue=") != std::string::npos; }))
            fail("tavpeer did not start");
    }
    ~Peer() {
        if (pid_ > 0) stop();
        close(fd_);
    }
    pid_t pid() const { return pid_; }
    const std::string &seen() const { return seen_; }

    // Reads output until done(seen) holds; false when it ends or limit passes.
    bool wait_for(const std::function<bool(const std::string &)> &done,
                  std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        auto deadline = Clock::now() + limit;
        while (!done(seen_)) {
            pollfd p{fd_, POLLIN, 0};
            int left = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0 || poll(&p, 1, left) <= 0) return done(seen_);
            char chunk[65536];
            ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) return false;
            seen_.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }
    // SIGTERM, then everything it printed until it ended.
    void stop() {
        kill(pid_, SIGTERM);
        wait_for([](const std::string &) { return false; });
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    long context_switches() const { return switches_of(pid_); }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string seen_;
};

pid_t start_agent() {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(agent_path.c_str(), agent_path.c_str(), "-f", kResults.c_str(), std::to_string(kTrapsPerBurst).c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

std::vector<std::pair<int, int>> results_of(pid_t pid) {
    return burst::results_in(read_file(kResults + "/" + std::to_string(pid)));
}

std::size_t count_of(const std::string &output, const std::string &text) {
    std::size_t n = 0;
    for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
    return n;
}

// Every agent connected to peer; agents that rest in their pause after the
// old peer went away are woken with SIGUSR2 (which makes no poll), looking
// again every millisecond, since an agent may reach its pause only later.
void connect_all(Peer &peer, const std::vector<pid_t> &agents) {
    auto all_connected = [&](const std::string &seen) {
        for (pid_t pid : agents)
            if (!burst::connected(seen, pid)) return false;
        return true;
    };
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!peer.wait_for(all_connected, std::chrono::milliseconds(1))) {
        if (Clock::now() > deadline) fail("the agents did not all connect");
        for (pid_t pid : agents)
            if (!burst::connected(peer.seen(), pid) && burst::pausing_unwoken(pid)) kill(pid, SIGUSR2);
    }
}

// The byte limit of the queue a peer's ready line names.
unsigned long queue_bytes(const std::string &output) {
    std::size_t at = output.find("ready queue=");
    msqid_ds attributes{};
    if (at == std::string::npos || msgctl(std::atoi(output.c_str() + at + 12), IPC_STAT, &attributes) != 0)
        fail("no queue");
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
    long switches = peer.context_switches(), agent_switches = agents_switches(agents);
    auto start = Clock::now();
    for (pid_t pid : agents) kill(pid, SIGALRM);
    if (!peer.wait_for([&](const std::string &seen) { return count_of(seen, "\ntrap pid=") >= want; }))
        fail("the burst did not arrive");
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double traps = kAgents * kTrapsPerBurst;
    return {ms, double(peer.context_switches() - switches) / traps,
            double(agents_switches(agents) - agent_switches) / traps};
}

Drain drain_figures(const std::vector<std::string> &peer_args, const std::vector<pid_t> &agents) {
    Peer peer(peer_args);
    connect_all(peer, agents);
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
    std::vector<pid_t> agents;
    Peer first({});
    std::string limit = std::to_string(queue_bytes(first.seen()));
    for (int i = 0; i < kAgents; ++i) agents.push_back(start_agent());
    connect_all(first, agents);
    first.stop();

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
    auto peer = std::make_unique<Peer>(std::vector<std::string>{});
    connect_all(*peer, agents);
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
        peer = std::make_unique<Peer>(std::vector<std::string>{});
        connect_all(*peer, agents);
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
    long accepted = 0, refused = 0, delivered = 0, twice = 0, lost = 0, out_of_order = 0;
    for (pid_t pid : agents) {
        std::map<int, int> seen;
        int last = 0;
        for (int id : traps[pid]) {
            if (id < first_id) continue;
            ++delivered;
            if (++seen[id] == 2) ++twice;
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
            if (seen.count(id) == 0) ++lost;
        }
    }
    std::printf("restarts: %d, each mid-burst (%d agents x %d traps)\n", kRestarts, kAgents, kTrapsPerBurst);
    std::printf("  accepted by send_trap   %6ld   refused (-1) %ld\n", accepted, refused);
    std::printf("  shown by the peer stopped  %5zu   kept by the agents, shown by the next peer %zu\n", shown_before,
                shown_after);
    std::printf("  delivered               %6ld   twice %ld   out of order %ld\n", delivered, twice, out_of_order);
    std::printf("  lost in the window between the last take and the removal: %ld  (goal: none)\n", lost);

    for (pid_t pid : agents) kill(pid, SIGTERM);
    for (pid_t pid : agents) waitpid(pid, nullptr, 0);
    return 0;
}
