// What the AgentX benchmarks share: the programs they start (snmpd, the
// subagents), quiet, the CPUs they run on, the system calls a subagent makes,
// and their manager's session to snmpd on the loopback.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace bench {

// Starts argv[0] from PATH with its output thrown away and no MIB files to
// load; its process id.
inline pid_t spawn_quietly(const std::vector<std::string> &argv) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("MIBS", "", 1);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// SIGTERM to a program spawned, and its end awaited.
inline void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Every thread of process pid (0: this one) moved to cpus; false when one
// could not be. Programs started later take this process's CPUs with them.
inline bool place(pid_t pid, const cpu_set_t &cpus) {
    if (pid == 0) return sched_setaffinity(0, sizeof cpus, &cpus) == 0;
    std::error_code error;
    bool all = true;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        all = sched_setaffinity(std::atoi(task.path().filename().c_str()), sizeof cpus, &cpus) == 0 && all;
    return all && !error;
}

// The time that every thread of process pid (0: this one) has run on a CPU,
// in microseconds, from the scheduler's statistics: a thread that ended is
// no longer counted.
inline double cpu_us(pid_t pid) {
    std::error_code error;
    double ns = 0;
    std::string tasks = "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/task";
    for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "schedstat");
        double run = 0;
        if (in >> run) ns += run;
    }
    return ns / 1000;
}

// "NAME T us: CPU subagent S, snmpd M, manager C": a time and the CPU time in
// it of each process (S < 0: snmpd answers itself).
inline std::string time_line(const char *name, double us, double subagent, double snmpd, double manager) {
    char line[160], own[48] = "";
    if (subagent >= 0) std::snprintf(own, sizeof own, "subagent %.1f, ", subagent);
    std::snprintf(line, sizeof line, "%-8s %5.1f us: CPU %ssnmpd %.1f, manager %.1f", name, us, own, snmpd, manager);
    return line;
}

// The median of the figures, which it sorts.
inline double median(std::vector<double> figures) {
    std::sort(figures.begin(), figures.end());
    return figures.empty() ? 0 : figures[figures.size() / 2];
}

// The system calls of a process, every thread of it, from the construction to
// stop(), counted by strace -c attached to it. strace slows the process many
// times over: a counted run is never a timed one.
class SyscallCount {
public:
    // Calls by name, the most frequent first.
    using Calls = std::vector<std::pair<std::string, long>>;

    SyscallCount(pid_t pid, const std::string &output) : output_(output) {
        std::filesystem::remove(output_);
        tracer_ = spawn_quietly({"strace", "-c", "-f", "-q", "-o", output_, "-p", std::to_string(pid)});
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!traced(pid)) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "strace does not attach to process %d\n", static_cast<int>(pid));
                std::exit(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    SyscallCount(const SyscallCount &) = delete;
    SyscallCount &operator=(const SyscallCount &) = delete;
    ~SyscallCount() {
        if (tracer_ > 0) stop();
    }

    // Detaches strace; the calls it counted, and their total in *total.
    Calls stop(long *total = nullptr) {
        kill(tracer_, SIGINT);
        waitpid(tracer_, nullptr, 0);
        tracer_ = -1;
        Calls calls;
        long sum = 0;
        std::ifstream in(output_);
        // Rows: % time, seconds, usecs/call, calls, [errors], name.
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string word; words >> word;) w.push_back(word);
            if (w.size() < 5 || w[0].find_first_not_of("0123456789.") != std::string::npos) continue;
            long count = std::atol(w[3].c_str());
            if (w.back() == "total")
                sum = count;
            else
                calls.emplace_back(w.back(), count);
        }
        std::stable_sort(calls.begin(), calls.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        if (total != nullptr) *total = sum;
        return calls;
    }

    // "read 1.00, sendto 1.00" for the calls made at least once in 20 units.
    static std::string per_unit(const Calls &calls, long units) {
        std::string text;
        char figure[64];
        for (const auto &[name, count] : calls) {
            double each = static_cast<double>(count) / static_cast<double>(units);
            if (each < 0.05) continue;
            std::snprintf(figure, sizeof figure, "%s%s %.2f", text.empty() ? "" : ", ", name.c_str(), each);
            text += figure;
        }
        return text;
    }

private:
    // Whether every thread of pid has a tracer.
    static bool traced(pid_t pid) {
        std::error_code error;
        int tasks = 0;
        for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::ifstream status(task.path() / "status");
            std::string line;
            while (std::getline(status, line) && line.rfind("TracerPid:", 0) != 0) {
            }
            if (std::atoi(line.c_str() + std::string("TracerPid:").size()) == 0) return false;
            ++tasks;
        }
        return !error && tasks > 0;
    }

    std::string output_;
    pid_t tracer_ = -1;
};

// An SNMPv2c session with community (a literal) to address, without
// retries; null when it cannot be opened.
inline netsnmp_session *open_manager_session(const char *address, long timeout_us, const char *community = "public") {
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_2c;
    session.peername = const_cast<char *>(address);
    session.community = reinterpret_cast<u_char *>(const_cast<char *>(community));
    session.community_len = std::strlen(community);
    session.timeout = timeout_us;
    session.retries = 0;
    return snmp_open(&session);
}

}  // namespace bench
