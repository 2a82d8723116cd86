#include "agent/peer_link.h"

#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

#include "agent/agent_state.h"
#include "agent/mailbox.h"
#include "agent/pending_traps.h"
#include "agent/set_request.h"
#include "agent/signals.h"

namespace tav {

bool peer_connected;
uint64_t connect_calls;
uint64_t connect_backoff;

namespace {

std::optional<sig_atomic_t> lost_at;

constexpr uint64_t kLongestBackoffSeconds = 900;
// CONNECT and DISCONNECT carry the name and its zero byte; the whole message
// must fit one receive buffer, so a longer name is cut to this.
constexpr size_t kLongestSentName = kMailMax - MAIL_REPLY_LEN - 1;

MailHeader header_of(const MailBuffer &buffer) {
    MailHeader header;
    memcpy(&header, buffer.bytes, sizeof header);
    return header;
}

void drop_connection() {
    peer_mbox = -1;
    peer_connected = false;
}

// Only root or this agent's own user may have made the peer queue, and nobody
// else may use it: a writer could pose as the peer and send SETs, a reader
// could take the SETs and the replies meant for others.
bool queue_is_trusted(int64_t mbox) {
    struct msqid_ds attributes;
    if (mbox > INT_MAX || msgctl(static_cast<int>(mbox), IPC_STAT, &attributes) != 0) {
        agentlog_fprintf(stderr, "%s: WARNING: cannot check the peer queue %lld: %s; no peer\n", agent_name(),
                         static_cast<long long>(mbox), strerror(errno));
        return false;
    }
    uid_t self = geteuid();
    auto trusted = [self](uid_t uid) { return uid == 0 || uid == self; };
    if (!trusted(attributes.msg_perm.uid) || !trusted(attributes.msg_perm.cuid) ||
        (attributes.msg_perm.mode & 077) != 0) {
        agentlog_fprintf(
            stderr, "%s: WARNING: the peer queue %lld (owner %u, creator %u, mode %03o) is not trusted; no peer\n",
            agent_name(), static_cast<long long>(mbox), static_cast<unsigned>(attributes.msg_perm.uid),
            static_cast<unsigned>(attributes.msg_perm.cuid), static_cast<unsigned>(attributes.msg_perm.mode & 0777));
        return false;
    }
    return true;
}

enum class Received { Mail, Interrupted, Error };

// What ends a wait for mail besides mail: a shutdown or reopen request, a due
// poll (when the wait counts it), or any signal since the wait began.
struct WaitStart {
    sig_atomic_t generation = signal_generation;
    bool poll_ends_wait = false;
    bool over() const { return loop_work_pending(poll_ends_wait) || signal_generation != generation; }
};

// A receive that failed: the peer is lost (or was never there).
Received receive_failed(int error) {
    errno = error;
    agentlog_fprintf(stderr, "%s: Receive failed: %s  (PEER3004)\n", agent_name(), zyn_errmsg(0));
    return Received::Error;
}

// Receives one message for this agent into buffer; a failure is logged. A
// message too long for the buffer is taken off the queue and logged, and the
// wait goes on.
Received receive_mail(MailBuffer &buffer, long &length, const WaitStart &start) {
    if (peer_mbox < 0 || peer_mbox > INT_MAX) return receive_failed(EINVAL);
    int queue = static_cast<int>(peer_mbox);
    for (;;) {
        {
            SignalBlock blocked;
            if (start.over()) return Received::Interrupted;
            arm_mail_wake(queue);
        }
        // Fields a short message does not carry read as zero, never as an
        // earlier message's bytes.
        memset(buffer.bytes, 0, sizeof(MailHeader) + kMailFiller);
        ssize_t n = msgrcv(queue, buffer.bytes, kMailMax, main_pid, 0);
        int error = errno;
        disarm_mail_wake();
        if (n >= 0) {
            if (is_wake_message(buffer.bytes, n)) continue;  // the checks above decide
            length = n;
            return Received::Mail;
        }
        if (error == EINTR) return Received::Interrupted;
        if (error == E2BIG) {
            // The message stays first in our mailbox until taken; take it cut.
            msgrcv(queue, buffer.bytes, kMailMax, main_pid, IPC_NOWAIT | MSG_NOERROR);
            agentlog_fprintf(stderr, "%s: WARNING: discarded mail longer than %d bytes\n", agent_name(), kMailMax);
            continue;
        }
        return receive_failed(error);
    }
}

// CONNECT and DISCONNECT: the header, then the agent's name and a zero byte.
bool send_name(uint64_t cmd, uint32_t &seq) {
    MailBuffer buffer{};  // the header's reserved bytes and the 12 bytes of filler are zero
    std::string_view name = agent_name();
    if (name.size() > kLongestSentName) name = name.substr(0, kLongestSentName);
    memcpy(buffer.bytes + sizeof(MailHeader), name.data(), name.size());
    seq = static_cast<uint32_t>(next_msg_seq_id());
    int length = static_cast<int>(MAIL_REPLY_LEN + name.size() + 1);
    return send_msg(peer_mbox, cmd, buffer.bytes, length, seq, kPeerMailType) == 0;
}

// A reply is the request's own buffer with its header rewritten; the reserved
// bytes and bytes 40 to 51 stay as the request had them. It goes out on the
// queue the request came from.
void reply(MailBuffer &buffer, uint64_t code) {
    MailHeader header = header_of(buffer);
    header.mtype = header.src_mbox;
    header.src_mbox = agent_mbox;
    header.cmd = code;
    memcpy(buffer.bytes, &header, sizeof header);
    zyn_msgsnd(peer_mbox, buffer.bytes, MAIL_REPLY_LEN);
}

int32_t state_value(const MailBuffer &buffer) {
    int32_t value;
    memcpy(&value, buffer.bytes + sizeof(MailHeader), sizeof value);
    return value;
}

// MAIL_SET_STATE and MAIL_TRAP_STATE: above 0 enables, anything else disables.
void change_state(MailBuffer &buffer, int32_t &word) {
    int32_t state = state_value(buffer) > 0 ? kStateEnabled : kStateDisabled;
    reply(buffer, state == kStateEnabled ? MAIL_ACK : MAIL_NAK);
    word = state;
}

}  // namespace

const char *agent_name() { return agent != nullptr ? agent : ""; }

void lose_peer() {
    agentlog_fprintf(stderr, "%s: WARNING: the peer queue %lld is gone; connection dropped\n", agent_name(),
                     static_cast<long long>(peer_mbox));
    drop_connection();
    lost_at = signal_generation;
}

std::optional<sig_atomic_t> take_lost_peer() { return std::exchange(lost_at, std::nullopt); }

int try_peer_connect() {
    if (++connect_calls <= connect_backoff) return -1;
    connect_calls = 0;
    if (poll_time != 0 && connect_backoff < kLongestBackoffSeconds / poll_time) ++connect_backoff;

    peer_mbox = zyn_find("qx Mistral_Peer");
    if (peer_mbox < 0 || !queue_is_trusted(peer_mbox)) {
        drop_connection();
        return -1;
    }
    if (do_connect() != 0) {
        peer_mbox = -1;
        return -1;
    }
    peer_connected = true;
    connect_backoff = 0;
    flush_pending_traps();
    return 0;
}

int do_connect() {
    WaitStart start;
    uint32_t seq = 0;
    if (!send_name(MAIL_CONNECT, seq)) return -1;
    MailBuffer buffer;
    for (;;) {
        long length = 0;
        if (receive_mail(buffer, length, start) != Received::Mail) return -1;
        MailHeader header = header_of(buffer);
        if (header.seq_id != seq) continue;  // not the answer: thrown away
        return header.cmd == MAIL_ACK ? 0 : -1;
    }
}

void do_disconnect() {
    uint32_t seq = 0;
    send_name(MAIL_DISCONNECT, seq);
}

int read_mail() {
    WaitStart start;
    start.poll_ends_wait = true;
    MailBuffer buffer;
    long length = 0;
    switch (receive_mail(buffer, length, start)) {
        case Received::Error:
            return -1;
        case Received::Interrupted:
            return 0;
        case Received::Mail:
            break;
    }
    uint64_t cmd = header_of(buffer).cmd;
    switch (cmd) {
        case MAIL_PEER_STOP:
            // Whatever ignore_peer_stop says, the peer is going: wait for it anew.
            reply(buffer, MAIL_ACK);
            drop_connection();
            arm_poll_alarm(kPeerPauseSeconds);
            wait_for_signal_after(signal_generation);
            return 0;
        case MAIL_PING:
            reply(buffer, MAIL_ACK);
            return 0;
        case MAIL_DEBUG:
            debug = ~debug;
            fflush(stderr);
            return 0;
        case MAIL_ACK:
        case MAIL_NAK:
            return 0;
        case MAIL_DROP:
            return MAIL_DROP;
        case MAIL_SET_STATE:
            change_state(buffer, set_state);
            return 0;
        case MAIL_TRAP_STATE:
            change_state(buffer, trap_state);
            return 0;
        case MAIL_SET:
            reply(buffer, apply_set_request(buffer.bytes, length));
            return 0;
        default:
            agentlog_fprintf(stderr, "%s: Unknown mail command: %d  (PEER3006)\n", agent_name(), static_cast<int>(cmd));
            return -1;
    }
}

}  // namespace tav
