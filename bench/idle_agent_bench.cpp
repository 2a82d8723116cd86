// An idle agent connected to its peer should wake only for its polls. Starts a
// minimal peer (the queue and CONNECT answers) and a real agent, lets it sit
// connected, and prints its voluntary context switches over the period and its
// resident memory.
//   idle_agent_bench [seconds [poll]]   (default 20 s at a poll time of 5 s)
// Needs the peer key path /opt/tarvos/brisa and a private IPC namespace, e.g.
//   tests/sandbox/tav-sandbox -- build/normal/bench/idle_agent_bench
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tavcommon.h"

namespace {

// A field of /proc/<pid>/status, as its number.
long status_field(pid_t pid, const std::string &field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    int poll = argc > 2 ? std::atoi(argv[2]) : 5;
    key_t key = ftok("/opt/tarvos/brisa", 90915);
    if (key == -1) {
        std::fprintf(stderr,
                     "idle_agent_bench: /opt/tarvos/brisa is missing; run it inside tests/sandbox/tav-sandbox\n");
        return 2;
    }
    int old = msgget(key, 0);
    if (old >= 0) msgctl(old, IPC_RMID, nullptr);
    int queue = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
    if (queue < 0) {
        std::perror("msgget");
        return 2;
    }

    // The peer: accepts every CONNECT.
    std::atomic<bool> stop{false};
    std::atomic<int> connects{0};
    std::thread peer([&] {
        struct {
            MailHeader header;
            char body[MAIL_MAX_BODY];
        } mail;
        while (!stop) {
            if (msgrcv(queue, &mail, MAIL_MAX_BODY, 1, IPC_NOWAIT | MSG_NOERROR) < 0) {
                usleep(1000);
                continue;
            }
            if (mail.header.cmd != MAIL_CONNECT) continue;
            MailHeader reply = mail.header;
            reply.mtype = mail.header.src_mbox;
            reply.src_mbox = 1;
            reply.cmd = MAIL_ACK;
            memcpy(&mail.header, &reply, sizeof reply);
            msgsnd(queue, &mail, MAIL_REPLY_LEN, 0);
            ++connects;
        }
    });

    std::string program = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/bench_idle_agent";
    pid_t agent_pid = fork();
    if (agent_pid == 0) {
        setenv("IDLE_POLL", std::to_string(poll).c_str(), 1);
        execl(program.c_str(), "idleagent", "-f", static_cast<char *>(nullptr));
        _exit(127);
    }
    while (connects == 0) usleep(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // settle into the wait for mail

    long before = status_field(agent_pid, "voluntary_ctxt_switches");
    long involuntary_before = status_field(agent_pid, "nonvoluntary_ctxt_switches");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    long after = status_field(agent_pid, "voluntary_ctxt_switches");
    long involuntary_after = status_field(agent_pid, "nonvoluntary_ctxt_switches");
    long rss = status_field(agent_pid, "VmRSS");

    std::printf("idle connected agent, poll time %d s, over %d s (%d polls due):\n", poll, seconds,
                poll > 0 ? seconds / poll : 0);
    std::printf("  voluntary context switches:    %ld\n", after - before);
    std::printf("  involuntary context switches:  %ld\n", involuntary_after - involuntary_before);
    std::printf("  resident memory:               %ld kB\n", rss);
    std::fflush(stdout);

    kill(agent_pid, SIGTERM);
    int status = 0;
    waitpid(agent_pid, &status, 0);
    stop = true;
    peer.join();
    msgctl(queue, IPC_RMID, nullptr);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
