// A stand-in for `tavpeer serve --agentx` while the test drives the
// subagent module alone: it creates the agents' queue, accepts every
// CONNECT, and prints one line per message it takes.
//   agentx_harness SOCKET [REGISTRY_DIR]
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "agentx_serve.h"
#include "tavcommon.h"

namespace {

volatile sig_atomic_t stop_requested = 0;
void on_stop(int) { stop_requested = 1; }

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    std::signal(SIGTERM, on_stop);
    std::signal(SIGINT, on_stop);
    // The queue as the peer creates it (the library's zyn_msgget).
    key_t key = ftok("/opt/tarvos/brisa", 90915);
    int old = msgget(key, 0600);
    if (old >= 0) msgctl(old, IPC_RMID, nullptr);
    int queue = msgget(key, IPC_CREAT | 0600);
    if (queue < 0) return 2;
    tavpeer::agentx::SubagentOptions options;
    options.socket = argv[1];
    options.registry_dir = argc > 2 ? argv[2] : REGISTRY_DIR;
    options.ping_interval = 1;
    std::printf("ready queue=%lld\n", static_cast<long long>(queue));
    std::fflush(stdout);
    int status = tavpeer::agentx::serve_with_agentx(
        queue, options,
        [&](std::vector<unsigned char> &mail) {
            MailHeader header{};
            std::memcpy(&header, mail.data(), std::min(mail.size(), sizeof header));
            std::printf("mail cmd=%llu seq=%u from=%lld\n", static_cast<unsigned long long>(header.cmd),
                        header.seq_id, static_cast<long long>(header.src_mbox));
            std::fflush(stdout);
            if (header.cmd != MAIL_CONNECT || header.src_mbox <= 1) return;
            MailHeader reply = header;
            reply.mtype = header.src_mbox;
            reply.src_mbox = 1;
            reply.cmd = MAIL_ACK;
            unsigned char buffer[8 + MAIL_REPLY_LEN] = {};
            std::memcpy(buffer, &reply, sizeof reply);
            msgsnd(queue, buffer, MAIL_REPLY_LEN, IPC_NOWAIT);
        },
        stop_requested);
    msgctl(queue, IPC_RMID, nullptr);
    return status;
}
