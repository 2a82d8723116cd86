// `tavpeer serve`: the peer's side of the connection, for running agents on a
// development machine or in tests. It accepts agents, answers CONNECT, and
// prints every message it takes as one line.
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "agentx_serve.h"
#include "commands.h"
#include "peer_queue.h"
#include "text_escape.h"
#include "trap_decode.h"

namespace tavpeer {
namespace {

volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t queue_id = -1;

// Removing the queue ends the wait for mail at once, even when the signal
// came just before the wait began.
void on_stop(int) {
    int saved = errno;
    stop_requested = 1;
    if (queue_id >= 0) msgctl(queue_id, IPC_RMID, nullptr);
    errno = saved;
}

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void line(const std::string &text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Agent names are shown escaped and cut to a readable length.
std::string shown_name(const Mail &mail) {
    std::string name = escape(text_at(mail, sizeof(MailHeader), MAIL_MAX_BODY));
    if (name.size() > 200) name = name.substr(0, 200) + "...";
    return name;
}

class Peer {
public:
    Peer(PeerQueue queue, const ServeOptions &options) : queue_(queue), options_(options) {}

    void take(Mail &mail) {
        MailHeader header = mail.header();
        std::string from = "pid=" + std::to_string(header.src_mbox);
        if (mail.length() < sizeof(MailHeader) - 8) {
            line("malformed message of " + std::to_string(mail.length()) + " bytes, shorter than a header");
            return;
        }
        if (mail.truncated) {
            line("malformed " + from + " cmd=" + command_name(header.cmd) + ": longer than " +
                 std::to_string(kMaxReceive) + " bytes, cut");
            return;
        }
        switch (header.cmd) {
            case MAIL_CONNECT:
                connect(mail, header);
                break;
            case MAIL_DISCONNECT: {
                agents_.erase(header.src_mbox);
                line("disconnect " + from + " name=" + shown_name(mail) + " (" + std::to_string(agents_.size()) +
                     " connected)");
                break;
            }
            case MAIL_TRAP:
            case MAIL_COMPOUND_TRAP: {
                TrapResult result = decode_trap(mail.bytes);
                std::string kind = header.cmd == MAIL_TRAP ? "trap" : "compound-trap";
                if (result.ok)
                    line(kind + " " + from + " seq=" + std::to_string(header.seq_id) + " " + format_trap(result.trap));
                else
                    line("malformed " + from + " cmd=" + command_name(header.cmd) + ": " + result.error);
                break;
            }
            case MAIL_ACK:
            case MAIL_NAK:
                line("reply " + from + " cmd=" + command_name(header.cmd) + " seq=" + std::to_string(header.seq_id));
                break;
            default:
                line("unexpected " + from + " cmd=" + command_name(header.cmd) +
                     " length=" + std::to_string(mail.length()));
        }
    }

    void report_stop() const {
        std::string text = "stopped (" + std::to_string(agents_.size()) + " connected";
        for (const auto &[pid, name] : agents_) text += " " + name + "[" + std::to_string(pid) + "]";
        line(text + ")");
    }

private:
    void connect(Mail &mail, const MailHeader &header) {
        std::string name = shown_name(mail);
        std::string from = "pid=" + std::to_string(header.src_mbox);
        // The reply's mtype is src_mbox: 1 would come back to us, and the
        // queue takes no type below 1.
        if (header.src_mbox <= kPeerMailbox || header.src_mbox > INT32_MAX) {
            line("malformed " + from + " cmd=CONNECT: no mailbox to answer");
            return;
        }
        uint64_t answer = options_.refuse ? MAIL_NAK : MAIL_ACK;
        make_reply(mail, kPeerMailbox, answer);
        // Never block: the queue may be full of mail only this loop can take.
        if (!queue_.send(mail.bytes, false)) {
            line("connect " + from + " name=" + name + ": reply lost: " + std::strerror(errno));
            return;
        }
        std::string result = " -> " + command_name(answer);
        if (answer == MAIL_ACK) {
            agents_[header.src_mbox] = name;
            result += " (" + std::to_string(agents_.size()) + " connected)";
        } else {
            result += " (refused)";
        }
        line("connect " + from + " name=" + name + " seq=" + std::to_string(header.seq_id) + result);
    }

    PeerQueue queue_;
    ServeOptions options_;
    std::map<int64_t, std::string> agents_;
};

}  // namespace

int serve(const ServeOptions &options) {
    install_stop_handlers();
    auto queue = PeerQueue::create();
    if (!queue) {
        std::fprintf(stderr, "tavpeer: cannot create the peer queue\n");
        return kExitError;
    }
    queue_id = queue->id();
    line("ready queue=" + std::to_string(queue->id()) + " pid=" + std::to_string(getpid()) +
         (options.refuse ? " (refusing agents)" : ""));
    Peer peer(*queue, options);
    int status = kExitOk;
    if (options.agentx) {
        // The same mail and the subagent on one thread: see agentx/agentx_serve.h.
        agentx::SubagentOptions agentx_options{.socket = options.agentx_socket, .registry_dir = REGISTRY_DIR};
        auto take = [&](std::vector<unsigned char> &bytes, bool cut) {
            Mail mail;
            mail.bytes = std::move(bytes);
            mail.truncated = cut;
            peer.take(mail);
        };
        int ended = agentx::serve_with_agentx(queue->id(), agentx_options, take, stop_requested);
        if (ended == 1) line("queue removed by another process");
        if (ended == 2) line("cannot set up the AgentX subagent");
        status = ended == 1 ? kExitNak : ended == 2 ? kExitError : kExitOk;
    }
    while (!options.agentx && !stop_requested) {
        Mail mail;
        ReceiveStatus got = queue->receive(kPeerMailbox, mail, true);
        if (got == ReceiveStatus::received) {
            peer.take(mail);
        } else if (got == ReceiveStatus::removed) {
            if (!stop_requested) {
                line("queue removed by another process");
                status = kExitNak;
            }
            break;
        } else if (got == ReceiveStatus::failed) {
            line(std::string("receive failed: ") + std::strerror(errno));
            status = kExitError;
            break;
        }
    }
    queue_id = -1;
    queue->remove();
    peer.report_stop();
    return status;
}

}  // namespace tavpeer
