// tavpeer serve run by a benchmark, its output read as it comes, and the
// agents it serves connected to it: shared by the trap benchmarks.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "burst_output.h"
#include "child_process.h"

namespace bench {

using Clock = std::chrono::steady_clock;

[[noreturn]] inline void fail(const char *program, const std::string &what) {
    std::fprintf(stderr, "%s: %s\n", program, what.c_str());
    std::exit(1);
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// tavpeer serve (the program at path, with extra arguments), its standard
// output read into seen(); its standard error goes nowhere.
class Peer {
public:
    Peer(const std::string &path, const std::vector<std::string> &extra)
        : child_(argv_of(path, extra), {.out = tavtest::Output::pipe, .err = tavtest::Output::null}) {
        if (!wait_for([](const std::string &seen) { return seen.find("ready queue=") != std::string::npos; }))
            fail("peer", "tavpeer did not start");
    }
    ~Peer() { stop(); }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    pid_t pid() const { return child_.pid(); }
    const std::string &seen() const { return child_.output(); }
    // The queue its ready line names.
    int queue() const { return std::atoi(seen().c_str() + seen().find("ready queue=") + 12); }

    // Reads output until done(seen) holds; false when it ends or limit passes.
    bool wait_for(const std::function<bool(const std::string &)> &done,
                  std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return child_.wait_output(done, static_cast<int>(limit.count()));
    }
    // SIGTERM, then everything it printed until it ended.
    void stop() { child_.stop(); }

private:
    static std::vector<std::string> argv_of(const std::string &path, const std::vector<std::string> &extra) {
        std::vector<std::string> argv = {path, "serve"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    tavtest::Child child_;
};

// Every agent connected to peer; agents that rest in their pause after the
// old peer went away are woken with SIGUSR2 (which makes no poll), looking
// again every millisecond, since an agent may reach its pause only later.
inline void connect_all(Peer &peer, const std::vector<pid_t> &agents) {
    auto all_connected = [&](const std::string &seen) {
        for (pid_t pid : agents)
            if (!burst::connected(seen, pid)) return false;
        return true;
    };
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!peer.wait_for(all_connected, std::chrono::milliseconds(1))) {
        if (Clock::now() > deadline) fail("peer", "the agents did not all connect");
        for (pid_t pid : agents)
            if (!burst::connected(peer.seen(), pid) && burst::pausing_unwoken(pid)) kill(pid, SIGUSR2);
    }
}

// A burst agent (tests/tools/burst_agent.c) at path in the foreground, COUNT
// traps per poll, its results in directory results.
inline tavtest::Child start_burst_agent(const std::string &path, const std::string &results, int count) {
    return tavtest::Child({path, "-f", results, std::to_string(count)},
                          {.out = tavtest::Output::null, .err = tavtest::Output::merge});
}

}  // namespace bench
