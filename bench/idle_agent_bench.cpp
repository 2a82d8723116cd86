// What an agent costs before it does anything. Starts a minimal peer (the
// queue and CONNECT answers), then, in one run:
// - starts a minimal agent and a bare C program that makes the same CONNECT
//   with the C library alone, alternately, and prints the median time from
//   exec to CONNECT of each, their private memory once connected, and which of
//   the libraries loaded only on use (Net-SNMP, libssl, libcrypto) the agent
//   maps;
// - lets one agent sit connected and prints its context switches over the
//   period (an idle agent should wake only for its polls) and its resident
//   memory.
//   idle_agent_bench [seconds [poll [starts]]]   (default 20 s at a poll time of 5 s, 30 starts)
// Needs the peer key path /opt/tarvos/brisa and a private IPC namespace, e.g.
//   tests/sandbox/tav-sandbox -- build/normal/bench/idle_agent_bench
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tavcommon.h"

extern char **environ;

namespace {

// A field of /proc/<pid>/<file>, as its number (kB for the memory fields).
long proc_field(pid_t pid, const std::string &file, const std::string &field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

long private_dirty_kb(pid_t pid) { return proc_field(pid, "smaps_rollup", "Private_Dirty"); }
long private_kb(pid_t pid) { return proc_field(pid, "smaps_rollup", "Private_Clean") + private_dirty_kb(pid); }

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The peer: answers every CONNECT and notes when it came, by sender.
class Peer {
public:
    explicit Peer(int queue) : queue_(queue), thread_([this] { serve(); }) {}
    ~Peer() {
        msgctl(queue_, IPC_RMID, nullptr);  // ends the receive
        thread_.join();
    }
    // When pid's CONNECT arrived; waits for it.
    double connected_at(pid_t pid) {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return connects_.count(pid) != 0; });
        return connects_[pid];
    }

private:
    void serve() {
        struct {
            MailHeader header;
            char body[MAIL_MAX_BODY];
        } mail;
        while (msgrcv(queue_, &mail, sizeof mail - sizeof mail.header.mtype, 1, MSG_NOERROR) >= 0 || errno == EINTR) {
            if (mail.header.cmd != MAIL_CONNECT) continue;
            double at = now_ms();
            MailHeader reply = mail.header;
            reply.mtype = mail.header.src_mbox;
            reply.src_mbox = 1;
            reply.cmd = MAIL_ACK;
            memcpy(&mail.header, &reply, sizeof reply);
            msgsnd(queue_, &mail, MAIL_REPLY_LEN, 0);
            std::lock_guard lock(mutex_);
            connects_[static_cast<pid_t>(reply.mtype)] = at;
            arrived_.notify_all();
        }
    }

    int queue_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<pid_t, double> connects_;
    std::thread thread_;
};

// Starts program with its output thrown away (the agent logs that it has no
// MIB version file).
pid_t spawn(const std::string &program, const std::vector<std::string> &args, double &started) {
    std::vector<char *> argv;
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    started = now_ms();
    int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

bool stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return (WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

struct Start {
    double ms;
    long private_kb, private_dirty_kb;
    std::string maps;
};

Start start_once(Peer &peer, const std::string &program, const std::vector<std::string> &args) {
    double started = 0;
    pid_t pid = spawn(program, args, started);
    if (pid < 0) {
        std::perror(program.c_str());
        std::exit(2);
    }
    Start start{peer.connected_at(pid) - started, 0, 0, ""};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // settle into the wait for mail
    start.private_kb = private_kb(pid);
    start.private_dirty_kb = private_dirty_kb(pid);
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    start.maps.assign(std::istreambuf_iterator<char>(maps), {});
    stop(pid);
    return start;
}

void compare_starts(Peer &peer, const std::string &dir, int starts) {
    std::vector<double> bare_ms, agent_ms;
    std::vector<double> bare_kb, agent_kb, bare_dirty_kb, agent_dirty_kb;
    std::string agent_maps;
    for (int i = 0; i < starts; ++i) {
        Start bare = start_once(peer, dir + "/bare_connect", {"bareconnect"});
        Start agent = start_once(peer, dir + "/idle_agent", {"idleagent", "-f"});
        bare_ms.push_back(bare.ms);
        agent_ms.push_back(agent.ms);
        bare_kb.push_back(static_cast<double>(bare.private_kb));
        agent_kb.push_back(static_cast<double>(agent.private_kb));
        bare_dirty_kb.push_back(static_cast<double>(bare.private_dirty_kb));
        agent_dirty_kb.push_back(static_cast<double>(agent.private_dirty_kb));
        agent_maps = agent.maps;
    }
    double bare = median(bare_ms), agent = median(agent_ms);
    std::printf("exec to CONNECT, median of %d starts each, alternating:\n", starts);
    std::printf("  bare C program:  %6.2f ms\n", bare);
    std::printf("  agent:           %6.2f ms   %.2f times the bare program\n", agent, agent / bare);
    double bare_private = median(bare_kb), agent_private = median(agent_kb);
    double bare_dirty = median(bare_dirty_kb), agent_dirty = median(agent_dirty_kb);
    std::printf("private memory once connected (smaps_rollup), median:   clean + dirty      dirty\n");
    std::printf("  bare C program:                                        %6.0f kB  %6.0f kB\n", bare_private,
                bare_dirty);
    std::printf("  agent:                                                 %6.0f kB  %6.0f kB\n", agent_private,
                agent_dirty);
    std::printf("  agent beside the bare program:                         %+6.0f kB  %+6.0f kB\n",
                agent_private - bare_private, agent_dirty - bare_dirty);
    std::printf("libraries loaded only on use that the agent maps:");
    bool any = false;
    for (const char *name : {"/libnetsnmp", "/libssl", "/libcrypto"})
        if (agent_maps.find(name) != std::string::npos) {
            std::printf(" %s", name + 1);
            any = true;
        }
    std::printf("%s\n", any ? "" : " none");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    int poll = argc > 2 ? std::atoi(argv[2]) : 5;
    int starts = argc > 3 ? std::atoi(argv[3]) : 30;
    // A fresh queue under the agents' key, as a peer makes it.
    int queue = static_cast<int>(zyn_msgget());
    if (queue < 0) {
        std::fprintf(stderr,
                     "idle_agent_bench: no peer queue (is /opt/tarvos/brisa missing? run it inside "
                     "tests/sandbox/tav-sandbox)\n");
        return 2;
    }
    Peer peer(queue);
    std::string dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    setenv("IDLE_POLL", std::to_string(poll).c_str(), 1);
    if (starts > 0) compare_starts(peer, dir, starts);
    if (seconds <= 0) return 0;

    double started = 0;
    pid_t agent_pid = spawn(dir + "/idle_agent", {"idleagent", "-f"}, started);
    peer.connected_at(agent_pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // settle into the wait for mail

    long before = proc_field(agent_pid, "status", "voluntary_ctxt_switches");
    long involuntary_before = proc_field(agent_pid, "status", "nonvoluntary_ctxt_switches");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    long after = proc_field(agent_pid, "status", "voluntary_ctxt_switches");
    long involuntary_after = proc_field(agent_pid, "status", "nonvoluntary_ctxt_switches");
    long rss = proc_field(agent_pid, "status", "VmRSS");

    std::printf("idle connected agent, poll time %d s, over %d s (%d polls due):\n", poll, seconds,
                poll > 0 ? seconds / poll : 0);
    std::printf("  voluntary context switches:    %ld\n", after - before);
    std::printf("  involuntary context switches:  %ld\n", involuntary_after - involuntary_before);
    std::printf("  resident memory:               %ld kB\n", rss);
    std::fflush(stdout);
    return stop(agent_pid) ? 0 : 1;
}
