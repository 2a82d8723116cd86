#include "agent/peer_link.h"

#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "agent/agent_log.h"
#include "agent/mail_commands.h"
#include "agent/signals.h"
#include "tavcommon.h"

namespace tav {
namespace {

constexpr uint64_t kLongestBackoffSeconds = 900;
// CONNECT and DISCONNECT carry the name and its zero byte; the whole message
// must fit one receive buffer, so a longer name is cut to this.
constexpr size_t kLongestSentName = kMailMax - MAIL_REPLY_LEN - 1;

// Only root or this agent's own user may have made the peer queue, and nobody
// else may use it: a writer could pose as the peer and send SETs, a reader
// could take the SETs and the replies meant for others.
bool queue_is_trusted(int64_t mbox) {
    struct msqid_ds attributes;
    if (mbox > INT_MAX || msgctl(static_cast<int>(mbox), IPC_STAT, &attributes) != 0) {
        agentlog(stderr, "%s: WARNING: cannot check the peer queue %lld: %s; no peer\n", agent_name(),
                 static_cast<long long>(mbox), strerror(errno));
        return false;
    }
    uid_t self = geteuid();
    auto trusted = [self](uid_t uid) { return uid == 0 || uid == self; };
    if (!trusted(attributes.msg_perm.uid) || !trusted(attributes.msg_perm.cuid) ||
        (attributes.msg_perm.mode & 077) != 0) {
        agentlog(stderr, "%s: WARNING: the peer queue %lld (owner %u, creator %u, mode %03o) is not trusted; no peer\n",
                 agent_name(), static_cast<long long>(mbox), static_cast<unsigned>(attributes.msg_perm.uid),
                 static_cast<unsigned>(attributes.msg_perm.cuid),
                 static_cast<unsigned>(attributes.msg_perm.mode & 0777));
        return false;
    }
    return true;
}

// CONNECT and DISCONNECT: the header, then the agent's name and a zero byte.
bool send_name(int64_t queue, uint64_t cmd, uint32_t &seq) {
    MailBuffer buffer{};  // the header's reserved bytes and the 12 bytes of filler are zero
    std::string_view name = agent_name();
    if (name.size() > kLongestSentName) name = name.substr(0, kLongestSentName);
    memcpy(buffer.bytes + sizeof(MailHeader), name.data(), name.size());
    seq = static_cast<uint32_t>(next_sequence_number());
    int length = static_cast<int>(MAIL_REPLY_LEN + name.size() + 1);
    return send_msg(queue, cmd, buffer.bytes, length, seq, kPeerMailType) == 0;
}

// Mail left for this agent (at most a stray wake-up) is of no use once it ends.
void drain_own_mailbox(int64_t queue) {
    if (queue < 0 || queue > INT_MAX) return;
    MailBuffer buffer;
    for (int i = 0; i < 64; ++i)
        if (msgrcv(static_cast<int>(queue), buffer.bytes, kMailMax, main_pid, IPC_NOWAIT | MSG_NOERROR) < 0) break;
}

}  // namespace

PeerLink &peer_link() {
    static PeerLink link;
    return link;
}

void PeerLink::enter(LinkState state, int64_t queue) {
    state_ = state;
    queue_ = queue;
    peer_mbox = queue;
}

void PeerLink::drop_and_pause() { enter(LinkState::paused, -1); }

int PeerLink::try_connect() {
    if (state_ != LinkState::absent) return connected() ? 0 : -1;
    if (++connect_calls_ <= connect_backoff_) return -1;
    connect_calls_ = 0;
    if (poll_time != 0 && connect_backoff_ < kLongestBackoffSeconds / poll_time) ++connect_backoff_;

    int64_t queue = find_peer_queue();
    if (queue < 0) return -1;
    return attempt(queue);
}

int PeerLink::attempt(int64_t queue) {
    if (state_ != LinkState::absent) return connected() ? 0 : -1;
    if (!queue_is_trusted(queue)) return -1;
    enter(LinkState::connecting, queue);
    if (!handshake()) {
        enter(LinkState::absent, -1);
        return -1;
    }
    connected_to(queue);
    return 0;
}

// Sends CONNECT and waits for the answer with its sequence number; other mail
// meanwhile is thrown away. A signal ends the wait, and the attempt.
bool PeerLink::handshake() {
    WaitStart start;
    uint32_t seq = 0;
    if (!send_name(queue_, MAIL_CONNECT, seq)) return false;
    MailBuffer buffer;
    for (;;) {
        long length = 0;
        switch (receive_own_mail(queue_, buffer, length, start)) {
            case Received::error:
                agentlog(stderr, "%s: Receive failed: %s  (PEER3004)\n", agent_name(), strerror(errno));
                return false;
            case Received::interrupted:
                return false;
            case Received::mail:
                break;
        }
        MailHeader header;
        memcpy(&header, buffer.bytes, sizeof header);
        if (header.seq_id != seq) continue;  // not the answer: thrown away
        return header.cmd == MAIL_ACK;
    }
}

void PeerLink::connected_to(int64_t queue) {
    enter(LinkState::connected, queue);
    connect_backoff_ = 0;
    flush();
}

void PeerLink::serve_mail() {
    if (!connected()) return;
    if (read_mail(queue_) != 0) drop_and_pause();
}

void PeerLink::queue_gone() {
    if (!connected()) return;
    agentlog(stderr, "%s: WARNING: the peer queue %lld is gone; connection dropped\n", agent_name(),
             static_cast<long long>(queue_));
    drop_and_pause();
}

void PeerLink::sit_out_pause() {
    if (state_ != LinkState::paused) return;
    arm_poll_alarm(kPeerPauseSeconds);
    wait_for_signal_after(signal_generation);
    end_pause();
}

void PeerLink::end_pause() {
    if (state_ == LinkState::paused) enter(LinkState::absent, -1);
}

void PeerLink::shut_down() {
    if (connected() && !pending_.empty()) {
        wait_spent_ = true;  // a stopping agent waits for no room
        flush();
        if (!pending_.empty())
            agentlog(stderr, "%s: WARNING: %zu pending traps not sent before the end\n", agent_name(), pending_.size());
    }
    if (queue_ >= 0) {
        uint32_t seq = 0;
        send_name(queue_, MAIL_DISCONNECT, seq);  // a failure is not looked at
    }
    drain_own_mailbox(queue_);
}

void PeerLink::poll_done() {
    if (connected() && !pending_.empty()) flush();
}

std::chrono::milliseconds PeerLink::send_wait() const {
    return wait_spent_ ? std::chrono::milliseconds(0) : kLongestSendWait;
}

PeerLink::Sent PeerLink::send(void *message, uint32_t length) {
    MailHeader header;
    memcpy(&header, message, sizeof header);
    const std::chrono::milliseconds wait = send_wait();
    if (send_msg(queue_, header.cmd, message, static_cast<int>(length), next_sequence_number(), kPeerMailType, wait) ==
        0)
        return Sent::yes;
    switch (send_fault(queue_, errno)) {
        case SendFault::peer_gone:
            return Sent::gone;
        case SendFault::never_fits:
            return Sent::never_fits;
        case SendFault::try_later:
            break;
    }
    if (wait.count() > 0) wait_spent_ = true;
    return Sent::no_room;
}

void PeerLink::flush() {
    while (connected() && !pending_.empty()) {
        PendingTraps::Trap &trap = pending_.front();
        const bool could_wait = !wait_spent_;
        switch (send(trap.message.data(), trap.length)) {
            case Sent::yes:
                pending_.drop_front();
                continue;
            case Sent::never_fits:
                // No queue takes it: kept, it would hold back every later trap.
                agentlog(stderr, "%s: WARNING: a pending trap of %u bytes is too long for the queue; dropped\n",
                         agent_name(), trap.length);
                pending_.drop_front();
                continue;
            case Sent::gone:
                queue_gone();
                say_kept();
                return;
            case Sent::no_room:
                if (could_wait) say_kept();
                return;
        }
    }
}

// Said when a bounded wait ran out or the queue went: once per wait, not at
// every try without one.
void PeerLink::say_kept() const {
    agentlog(stderr, "%s: WARNING: %zu pending traps kept for the next connection\n", agent_name(), pending_.size());
}

Offer PeerLink::offer(void *message, uint32_t length) {
    // Kept traps go first, so that a new trap never overtakes them; while
    // some are still kept, the new one joins them.
    flush();
    if (!connected()) return Offer::no_peer;
    if (!pending_.empty()) return keep(message, length) ? Offer::kept : Offer::not_kept;
    const bool could_wait = !wait_spent_;
    switch (send(message, length)) {
        case Sent::yes:
            return Offer::sent;
        case Sent::gone:
            queue_gone();
            return Offer::no_peer;
        case Sent::never_fits:
            return Offer::too_long;
        case Sent::no_room:
            break;
    }
    if (!keep(message, length)) return Offer::not_kept;
    if (could_wait) say_kept();
    return Offer::kept;
}

}  // namespace tav
