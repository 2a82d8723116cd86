// One-shot commands to an agent.
//
// The client shares the agents' queue with a running `tavpeer serve`, so it
// must not take type-1 mail. It uses its own process id as its mailbox: that
// is src_mbox in its requests, so the agent's reply comes back with the
// client's pid as mtype, a type no other reader takes (agents take only their
// own pid, the serving peer only 1). A request that got no answer in time is
// taken back off the queue (PeerQueue::take_back), so that an agent that
// takes no mail never fills it; one the agent took and answers too late
// leaves its reply under that pid, which the next client that gets the same
// pid throws away before it sends (replies are matched by seq_id). A command
// for a process that does not exist is refused before anything is sent.
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <map>

#include "commands.h"
#include "output.h"
#include "peer_queue.h"
#include "registry_view.h"
#include "set_message.h"

namespace tavpeer {
namespace {

volatile sig_atomic_t timed_out = 0;

void on_alarm(int) { timed_out = 1; }

// Ends every wait after the timeout; repeats so that an expiry that falls
// just before a wait still ends it. (No SA_RESTART: waits end. The writes go
// on by themselves, output.h.)
bool arm_timeout(int seconds) {
    timed_out = 0;
    struct sigaction action {};
    action.sa_handler = on_alarm;
    sigemptyset(&action.sa_mask);
    itimerval timer{};
    timer.it_value.tv_sec = seconds;
    timer.it_interval.tv_usec = 50000;
    if (sigaction(SIGALRM, &action, nullptr) == 0 && setitimer(ITIMER_REAL, &timer, nullptr) == 0) return true;
    complain("cannot arm the timeout: %s", std::strerror(errno));
    return false;
}

// Once the wait is over: no more interruptions.
void disarm_timeout() {
    itimerval none{};
    if (setitimer(ITIMER_REAL, &none, nullptr) != 0) complain("cannot disarm the timeout: %s", std::strerror(errno));
}

// The one line of a command's result on standard output.
int say(const std::string &text, int status) {
    if (write_all(STDOUT_FILENO, text + "\n")) return status;
    complain("cannot write the result (%s): %s", text.c_str(), std::strerror(errno));
    return kExitError;
}

uint32_t fresh_seq() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint32_t seq = static_cast<uint32_t>(now.tv_nsec ^ now.tv_sec ^ getpid()) & 0x7fffffff;
    return seq == 0 ? 1 : seq;
}

// The agents' queue, and an agent process that could take the request.
std::optional<PeerQueue> open_queue(long pid) {
    if (!key_path_present()) return std::nullopt;
    auto queue = PeerQueue::find();
    if (!queue) {
        complain("no peer queue (is `tavpeer serve` running?)");
        return std::nullopt;
    }
    if (!mailbox_owner_exists(pid)) {
        complain("no process %ld: nothing sent", pid);
        return std::nullopt;
    }
    return queue;
}

// A state command: the agent answers ACK when the state is now enabled and
// NAK when it is now disabled, whichever was asked.
struct StateChange {
    const char *what;  // "sets" or "traps"
    bool enable;
};

int report(uint64_t reply, const std::optional<StateChange> &state) {
    if (!state) return say(command_name(reply), reply == MAIL_ACK ? kExitOk : kExitNak);
    bool enabled = reply == MAIL_ACK;
    const char *asked = enabled == state->enable ? "" : state->enable ? " (asked to enable)" : " (asked to disable)";
    return say(command_name(reply) + ": " + state->what + (enabled ? " enabled" : " disabled") + asked,
               enabled == state->enable ? kExitOk : kExitNak);
}

// Sends message, waiting for room until the time-out: by trying again, since
// a send that waits in the queue would take room that a take-back frees
// (PeerQueue::take_back).
bool send_within_timeout(const PeerQueue &queue, const std::vector<unsigned char> &message) {
    constexpr std::chrono::milliseconds kLongestPause{50};
    for (std::chrono::milliseconds pause{1}; !timed_out; pause = std::min(pause * 2, kLongestPause)) {
        if (queue.send(message, false)) return true;
        if (errno != EAGAIN && errno != EINTR) return false;
        timespec nap{0, std::chrono::nanoseconds(pause).count()};
        // The time-out's signal ends the pause early.
        if (nanosleep(&nap, nullptr) != 0 && errno != EINTR) return false;
    }
    errno = EAGAIN;
    return false;
}

int exchange(const PeerQueue &queue, long pid, uint32_t seq, const std::vector<unsigned char> &message, bool reply_due,
             int timeout_seconds, const std::optional<StateChange> &state = std::nullopt) {
    int64_t own = getpid();
    Mail stale;
    while (queue.receive(own, stale, false) == ReceiveStatus::received) {
    }
    if (!arm_timeout(timeout_seconds)) return kExitError;
    if (!send_within_timeout(queue, message)) {
        int error = errno;
        disarm_timeout();
        if (timed_out) {
            complain("queue full, nothing sent within %d s", timeout_seconds);
            return kExitNoReply;
        }
        complain("send failed: %s", std::strerror(error));
        return kExitError;
    }
    if (!reply_due) {
        disarm_timeout();
        return say("sent", kExitOk);
    }
    while (!timed_out) {
        Mail reply;
        ReceiveStatus status = queue.receive(own, reply, true);
        if (status == ReceiveStatus::interrupted) continue;
        if (status != ReceiveStatus::received) {
            int error = errno;
            disarm_timeout();
            complain("receive failed: %s", std::strerror(error));
            return kExitError;
        }
        // A reply carries a whole header (as for the serving peer's receiver):
        // a shorter message's missing bytes would read as zero, and its seq_id
        // and the first byte of cmd could pass for an answer.
        MailHeader header = reply.header();
        if (reply.bytes.size() < sizeof header || header.seq_id != seq ||
            (header.cmd != MAIL_ACK && header.cmd != MAIL_NAK))
            continue;
        disarm_timeout();
        return report(header.cmd, state);
    }
    disarm_timeout();
    // Unanswered: a request the agent has not taken is taken back.
    MailHeader sent{};
    std::memcpy(&sent, message.data(), std::min(message.size(), sizeof sent));
    if (queue.take_back(pid, own, seq, sent.cmd).found)
        complain("no reply from %ld within %d s: the request was taken back, unread", pid, timeout_seconds);
    else
        complain("no reply from %ld within %d s: the agent took the request and may still act on it", pid,
                 timeout_seconds);
    return kExitNoReply;
}

bool usable_mailbox() {
    // Pid 1 (the first process of a namespace) would read the peer's mail.
    if (getpid() > kPeerMailbox) return true;
    complain("cannot run as process 1: its mailbox is the peer's");
    return false;
}

// Each command's code, and whether the agent replies to it.
const std::map<std::string, std::pair<uint64_t, bool>> kCommandCodes = {
    {"ping", {MAIL_PING, true}},      {"debug", {MAIL_DEBUG, false}},       {"drop", {MAIL_DROP, false}},
    {"stop", {MAIL_PEER_STOP, true}}, {"setstate", {MAIL_SET_STATE, true}}, {"trapstate", {MAIL_TRAP_STATE, true}},
};

}  // namespace

int command(const std::string &name, long pid, int value, int timeout_seconds) {
    if (kCommandCodes.find(name) == kCommandCodes.end() || !usable_mailbox()) return kExitError;
    auto queue = open_queue(pid);
    if (!queue) return kExitError;
    return command_on(*queue, name, pid, value, fresh_seq(), timeout_seconds);
}

int command_on(const PeerQueue &queue, const std::string &name, long pid, int value, uint32_t seq,
               int timeout_seconds) {
    auto code = kCommandCodes.find(name);
    if (code == kCommandCodes.end()) return kExitError;
    auto message = make_command(pid, queue.id(), getpid(), seq, code->second.first, value);
    std::optional<StateChange> state;
    // The agent enables for a value above 0 and disables for any other.
    if (name == "setstate") state = StateChange{"sets", value > 0};
    if (name == "trapstate") state = StateChange{"traps", value > 0};
    return exchange(queue, pid, seq, message, code->second.second, timeout_seconds, state);
}

int set(long pid, const std::string &file, const std::string &item_arg, const std::string &value, int timeout_seconds) {
    if (!usable_mailbox()) return kExitError;
    ObjectResult loaded = load_object_file(file);
    if (!loaded.object) {
        complain("%s: %s", file.c_str(), loaded.error.c_str());
        return kExitError;
    }
    const ObjectView &object = *loaded.object;
    const ItemView *item = object.item(item_arg);
    if (item == nullptr) {
        complain("%s has no item %s", object.name.c_str(), item_arg.c_str());
        return kExitError;
    }
    if (object.header.mailbox != pid)
        complain("note: %s belongs to mailbox %lld, not %ld", object.name.c_str(),
                 static_cast<long long>(object.header.mailbox), pid);
    EncodedValue encoded = encode_value(item->record, value);
    if (!encoded.ok) {
        complain("%s %s (%s): %s", object.name.c_str(), item->name.c_str(), type_name(item->record.type).c_str(),
                 encoded.error.c_str());
        return kExitError;
    }
    auto queue = open_queue(pid);
    if (!queue) return kExitError;
    uint32_t seq = fresh_seq();
    SetMessage message = make_set_request(pid, queue->id(), getpid(), seq, object.name, item->number, encoded.bytes);
    if (!message.ok) {
        complain("%s", message.error.c_str());
        return kExitError;
    }
    return exchange(*queue, pid, seq, message.bytes, true, timeout_seconds);
}

}  // namespace tavpeer
