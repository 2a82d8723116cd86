// Reading what a burst (burst_agent.c) left: the results its agents wrote,
// the traps and connections the peer printed, and whether an agent rests in
// its pause. The peer restart test and the trap burst benchmark both count
// with these.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "proc_state.h"

namespace burst {

// The "n result" lines of one agent's results file, in order.
inline std::vector<std::pair<int, int>> results_in(const std::string &text) {
    std::istringstream lines(text);
    std::vector<std::pair<int, int>> all;
    int id, result;
    while (lines >> id >> result) all.emplace_back(id, result);
    return all;
}

// The trap ids each agent's traps arrived with, in the order the peer printed them.
inline std::map<pid_t, std::vector<int>> traps_in(const std::string &output) {
    std::map<pid_t, std::vector<int>> traps;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        long pid = 0;
        int id = 0;
        if (std::sscanf(line.c_str(), "trap pid=%ld seq=%*u id=%d", &pid, &id) == 2)
            traps[static_cast<pid_t>(pid)].push_back(id);
    }
    return traps;
}

// Whether the peer's output shows pid connected and answered with ACK.
inline bool connected(const std::string &output, pid_t pid) {
    std::string connect = "connect pid=" + std::to_string(pid) + " ";
    for (std::size_t at = output.find(connect); at != std::string::npos; at = output.find(connect, at + 1)) {
        std::size_t end = output.find('\n', at);
        if (output.substr(at, end - at).find("-> ACK") != std::string::npos) return true;
    }
    return false;
}

// Whether pid rests in its pause (sigsuspend) with no SIGUSR2 on its way yet:
// one that a SIGUSR2 would now wake without a poll.
inline bool pausing_unwoken(pid_t pid) {
    return tavtest::in_syscall(pid, SYS_rt_sigsuspend) && !tavtest::signal_pending(pid, SIGUSR2);
}

}  // namespace burst
