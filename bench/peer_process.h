// tavpeer serve run by a benchmark, its output read as it comes, and the
// agents it serves connected to it: shared by the trap benchmarks.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "burst_output.h"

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
    Peer(const std::string &path, const std::vector<std::string> &extra) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) fail("peer", "pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            std::vector<std::string> argv = {path, "serve"};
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
            fail("peer", "tavpeer did not start");
    }
    ~Peer() {
        if (pid_ > 0) stop();
        close(fd_);
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    pid_t pid() const { return pid_; }
    const std::string &seen() const { return seen_; }
    // The queue its ready line names.
    int queue() const { return std::atoi(seen_.c_str() + seen_.find("ready queue=") + 12); }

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

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string seen_;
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
inline pid_t start_burst_agent(const std::string &path, const std::string &results, int count) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(path.c_str(), path.c_str(), "-f", results.c_str(), std::to_string(count).c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

}  // namespace bench
