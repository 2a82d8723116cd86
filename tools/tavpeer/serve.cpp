// `tavpeer serve`: the peer's side of the connection, for running agents on a
// development machine or in tests. It accepts agents, answers CONNECT, and
// prints every message it takes as one line. The serve loop (serve_loop.h)
// takes the mail, with the AgentX subagent as its part under --agentx; when
// told to stop, the peer closes its queue to senders and takes everything
// left in it before it removes the queue.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "agentx_serve.h"
#include "commands.h"
#include "output.h"
#include "peer_lock.h"
#include "peer_queue.h"
#include "queue_limit.h"
#include "serve_loop.h"
#include "serve_peer.h"
#include "text_escape.h"
#include "trap_decode.h"
#include "util/raii.h"

namespace tavpeer {
namespace {

// The receiver thread may take the signal as well as the main thread: the
// flags are atomics that stay lock-free.
std::atomic<int> stop_requested = 0;
std::atomic<int> stop_pipe = -1;
static_assert(std::atomic<int>::is_always_lock_free);

// A byte in the stop pipe wakes the loop's wait at once, even when the signal
// came just before the wait began.
void on_stop(int) {
    int saved = errno;
    stop_requested = 1;
    char byte = 1;
    if (const int pipe = stop_pipe; pipe >= 0) {
        [[maybe_unused]] ssize_t ignored = write(pipe, &byte, 1);
    }
    errno = saved;
}

void on_alarm(int) {}

// No SA_RESTART: the stop must end the waits (poll, and the wait for the lock
// of a peer that is asked to stop); the writes go on by themselves (output.h).
bool install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    struct sigaction alarm_action = action;
    alarm_action.sa_handler = on_alarm;
    // A reader that went away is a failed write, not the peer's end.
    struct sigaction ignore = action;
    ignore.sa_handler = SIG_IGN;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0 &&
           sigaction(SIGALRM, &alarm_action, nullptr) == 0 && sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

// Lines of output that could not be written: the peer then ends with a failure.
std::size_t lost_lines = 0;

// One line of the peer's record on standard output. about: the message the
// line reports, named when the line cannot be written, so that its pid and
// seq at least reach standard error (the journal, under the service).
void line(const std::string &text, const MailHeader *about = nullptr) {
    if (write_all(STDOUT_FILENO, text + "\n")) return;
    int error = errno;
    ++lost_lines;
    if (about != nullptr)
        complain("cannot write the line of the message of pid=%lld seq=%u (%s): %s: %s",
                 static_cast<long long>(about->src_mbox), about->seq_id, command_name(about->cmd).c_str(),
                 std::strerror(error), text.c_str());
    else
        complain("cannot write a line of output: %s: %s", std::strerror(error), text.c_str());
}

// Agent names are shown escaped and cut to a readable length.
std::string shown_name(const Mail &mail) {
    std::string name = escape(text_at(mail, sizeof(MailHeader), MAIL_MAX_BODY));
    if (name.size() > 200) name = name.substr(0, 200) + "...";
    return name;
}

}  // namespace

void ServePeer::take(Mail &mail, const TrapResult *trap) {
    MailHeader header = mail.header();
    std::string from = "pid=" + std::to_string(header.src_mbox);
    if (mail.length() < sizeof(MailHeader) - 8) {
        line("malformed message of " + std::to_string(mail.length()) + " bytes, shorter than a header", &header);
        return;
    }
    if (mail.truncated) {
        line("malformed " + from + " cmd=" + command_name(header.cmd) + ": longer than " + std::to_string(kMaxReceive) +
                 " bytes, cut",
             &header);
        return;
    }
    switch (header.cmd) {
        case MAIL_CONNECT:
            connect(mail, header);
            break;
        case MAIL_DISCONNECT: {
            agents_.erase(header.src_mbox);
            line("disconnect " + from + " name=" + shown_name(mail) + " (" + std::to_string(agents_.size()) +
                     " connected)",
                 &header);
            break;
        }
        case MAIL_TRAP:
        case MAIL_COMPOUND_TRAP: {
            // The loop decodes all trap mail of a header's length or more that was not cut.
            const TrapResult &result = *trap;
            std::string kind = header.cmd == MAIL_TRAP ? "trap" : "compound-trap";
            if (result.ok)
                line(kind + " " + from + " seq=" + std::to_string(header.seq_id) + " " + format_trap(result.trap),
                     &header);
            else
                line("malformed " + from + " cmd=" + command_name(header.cmd) + ": " + result.error, &header);
            break;
        }
        case MAIL_ACK:
        case MAIL_NAK:
            line("reply " + from + " cmd=" + command_name(header.cmd) + " seq=" + std::to_string(header.seq_id),
                 &header);
            break;
        default:
            line("unexpected " + from + " cmd=" + command_name(header.cmd) + " length=" + std::to_string(mail.length()),
                 &header);
    }
}

void ServePeer::report_stop() const {
    std::string text = "stopped (" + std::to_string(agents_.size()) + " connected";
    for (const auto &[pid, name] : agents_) text += " " + name + "[" + std::to_string(pid) + "]";
    line(text + ")");
}

void ServePeer::connect(Mail &mail, const MailHeader &header) {
    std::string name = shown_name(mail);
    std::string from = "pid=" + std::to_string(header.src_mbox);
    // The reply's mtype is src_mbox: 1 would come back to us, and the
    // queue takes no type below 1.
    if (!tav::is_agent_mailbox(header.src_mbox)) {
        line("malformed " + from + " cmd=CONNECT: no mailbox to answer", &header);
        return;
    }
    // An agent accepted now would send its traps into a queue about to go.
    if (stop_requested) {
        line("connect " + from + " name=" + name + " seq=" + std::to_string(header.seq_id) + ": not answered, stopping",
             &header);
        return;
    }
    uint64_t answer = options_.refuse ? MAIL_NAK : MAIL_ACK;
    make_reply(mail, kPeerMailbox, answer);
    // Never block: the queue may be full of mail only this loop can take.
    if (!queue_.send(mail.bytes, false)) {
        line("connect " + from + " name=" + name + ": reply lost: " + std::strerror(errno), &header);
        return;
    }
    std::string result = " -> " + command_name(answer);
    if (answer == MAIL_ACK) {
        agents_[header.src_mbox] = name;
        result += " (" + std::to_string(agents_.size()) + " connected)";
    } else {
        result += " (refused)";
    }
    line("connect " + from + " name=" + name + " seq=" + std::to_string(header.seq_id) + result, &header);
}

namespace {

// How long `serve --replace` waits for the serving peer it asked to stop: it
// takes what is left in its queue and removes it first.
constexpr unsigned kReplaceWaitSeconds = 10;

// Makes this process the one that serves the queue (peer_lock.h). A live
// peer that serves it is named, and without --replace left alone; with it,
// asked to stop (SIGTERM) and waited for.
bool become_server(bool replace) {
    ServeClaim claim = claim_serving();
    if (claim.held) return true;
    if (!claim.error.empty()) {
        complain("cannot use the peer's lock: %s", claim.error.c_str());
        return false;
    }
    const std::string who =
        claim.holder > 0 ? "pid " + std::to_string(claim.holder) : std::string("a process of another pid namespace");
    if (!replace) {
        complain("the agents' queue is served by %s; stop it first, or take over from it with --replace", who.c_str());
        return false;
    }
    if (claim.holder <= 0) {
        complain("the agents' queue is served by %s, which cannot be asked to stop from here", who.c_str());
        return false;
    }
    if (kill(claim.holder, SIGTERM) != 0) {
        complain("cannot ask %s to stop: %s", who.c_str(), std::strerror(errno));
        return false;
    }
    complain("asked %s, which serves the agents' queue, to stop; waiting for it", who.c_str());
    // SIGALRM, or a stop, ends the wait.
    alarm(kReplaceWaitSeconds);
    claim = wait_serving();
    alarm(0);
    if (claim.held) return true;
    if (stop_requested)
        complain("stopped while waiting for %s", who.c_str());
    else if (claim.interrupted)
        complain("%s did not stop within %u s", who.c_str(), kReplaceWaitSeconds);
    else
        complain("cannot use the peer's lock: %s", claim.error.c_str());
    return false;
}

}  // namespace

int serve(const ServeOptions &options) {
    // Everything that can refuse the start comes before the queue is touched.
    if (!key_path_present()) return kExitError;
    if (options.queue_bytes) {
        std::string refusal = try_queue_limit(*options.queue_bytes);
        if (!refusal.empty()) {
            complain("%s", refusal.c_str());
            return kExitError;
        }
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        complain("cannot make a pipe: %s", std::strerror(errno));
        return kExitError;
    }
    tav::UniqueFd stop_read(fds[0]), stop_write(fds[1]);
    stop_pipe = stop_write.get();
    if (!install_stop_handlers()) {
        complain("cannot install the signal handlers: %s", std::strerror(errno));
        return kExitError;
    }
    if (!become_server(options.replace)) return kExitError;
    auto queue = PeerQueue::create();
    if (!queue) {
        complain("cannot create the peer queue");
        return kExitError;
    }
    if (options.queue_bytes) {
        std::string refusal = set_queue_limit(*queue, *options.queue_bytes);
        if (!refusal.empty()) {
            complain("%s", refusal.c_str());
            queue->remove();
            return kExitError;
        }
    }
    std::optional<unsigned long> limit = queue->byte_limit();
    line("ready queue=" + std::to_string(queue->id()) + " pid=" + std::to_string(getpid()) +
         " bytes=" + (limit ? std::to_string(*limit) : "?") + (options.refuse ? " (refusing agents)" : ""));
    ServePeer peer(*queue, options);
    // The same mail and the subagent on one thread: see agentx/agentx_serve.h.
    std::optional<agentx::AgentxPart> agentx;
    if (options.agentx)
        agentx.emplace(agentx::SubagentOptions{
            .socket = options.agentx_socket, .registry_dir = REGISTRY_DIR, .refuse = options.refuse});
    auto take = [&](Mail &mail, const TrapResult *trap) { peer.take(mail, trap); };
    ServeResult ended = serve_loop(*queue, take, stop_requested, stop_read.get(), agentx ? &*agentx : nullptr);
    switch (ended.end) {
        case ServeEnd::stopped:
            break;
        case ServeEnd::queue_removed:
            line("queue removed by another process");
            break;
        case ServeEnd::receive_failed:
            line(std::string("receive failed: ") + std::strerror(ended.error));
            break;
        case ServeEnd::receiver_not_started:
            line(std::string("cannot start the receiver: ") + std::strerror(ended.error));
            break;
        case ServeEnd::part_not_started:
            line("cannot set up the AgentX subagent");
            break;
    }
    stop_pipe = -1;
    queue->remove();
    peer.report_stop();
    if (lost_lines > 0) {
        complain("%zu lines of output could not be written", lost_lines);
        return kExitError;
    }
    if (ended.end == ServeEnd::queue_removed) return kExitNak;
    return ended.end == ServeEnd::stopped ? kExitOk : kExitError;
}

}  // namespace tavpeer
