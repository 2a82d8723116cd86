// Reading what a burst (burst_agent.c) left: the results its agents wrote and
// the traps the peer printed. The peer restart test and the trap burst
// benchmark both count with these.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace burst
